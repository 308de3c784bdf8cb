// Fuzz target: every reader of a JSON payload from a front end. None may
// crash, hang or exhaust the stack, whatever the bytes.

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "common/bounded_json.hpp"
#include "common/text.hpp"
#include "dispatch/api_tavolix.hpp"
#include "dispatch/payload_fields.hpp"
#include "food/comanda_dto.hpp"
#include "food/venda_item.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string decoded = ordalo::DecodePayload(text);
  ordalo::ReadPayloadFields(decoded);
  ordalo::ConverterJsonStringToJsonArray(decoded);
  nlohmann::ordered_json j = ordalo::ParseBoundedJson(ordalo::ReduceToAscii(decoded));
  if (j.is_object()) {
    ordalo::TVendaItem item;
    item.SetJson(j);
    ordalo::TComandaDTO comanda;
    comanda.SetJson(j);
  }
  return 0;
}
