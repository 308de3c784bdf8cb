#pragma once
// The three fields that the journal, the guard and the open-order register
// read from any JSON payload: "dispositivo", "porta" and "numeroCupom".
// Pure functions; any thread.

#include <string>
#include <string_view>

namespace ordalo {

struct PayloadFields {
  bool is_object = false;    // the payload parsed as a JSON object
  std::string dispositivo;   // the device's serial; empty when absent
  std::string porta;         // the front end's port; empty when absent
  int numeroCupom = 0;       // 0 when absent or not an integer
  int itemCaixa = 0;         // the line a request names; 0 when absent or not an integer
};

// Reads the payload as JSON after reducing it to US-ASCII.
PayloadFields ReadPayloadFields(std::string_view payload);

}  // namespace ordalo
