// Fuzz target: the ";"-separated payloads (login, client list and save,
// client change) as the journal, the register and the request copy read them.

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/text.hpp"
#include "dispatch/api_tavolix.hpp"
#include "dispatch/open_order_register.hpp"
#include "dispatch/request_journal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ordalo::SplitStrict(text, ';');
  ordalo::SplitLoose(text, ';');
  ordalo::OpenOrderRegister reg;
  for (int tipo : {2, 5, 7, 15, 18, 21}) {
    ordalo::JournalTag(tipo, text);
    ordalo::MaskedRequestCopy(tipo, text);
    reg.Update(0, tipo, text);
  }
  reg.WaitingTurnMs();
  return 0;
}
