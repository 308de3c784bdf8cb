// Fuzz target: what a SAT device hands back — the "|"-separated answers and
// the authorised CF-e the reader takes apart by substring search. No input
// may crash it or read outside the text; refusals are ECFe/ESAT.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fiscal/cfe_exceptions.hpp"
#include "fiscal/cfe_xml.hpp"
#include "fiscal/sat.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  using ordalo::TSATLayoutResposta;
  for (auto layout : {TSATLayoutResposta::Comum, TSATLayoutResposta::Assinatura, TSATLayoutResposta::Status,
                      TSATLayoutResposta::Logs, TSATLayoutResposta::TesteFimAFim, TSATLayoutResposta::Venda})
    ordalo::LerRespostaSAT(text, layout);
  ordalo::DecodificarBase64SAT(text);
  for (const char* tag : {"infCFe", "det", "prod", "obsFiscoDet", "a"}) {
    ordalo::ExtrairElemento(text, tag);
    ordalo::ConteudoElemento(text, tag);
    ordalo::ValorAtributo(text, tag, "Id");
  }
  ordalo::TextoObsFiscoDet(text, "Cod. Produto ANP");
  ordalo::TSAT sat;
  try {
    sat.CFe().SetXML(text);
  } catch (const ordalo::ESAT&) {
  }
  try {
    sat.CFe().SetXMLCancelamento(text);
  } catch (const ordalo::ESAT&) {
  }
  return 0;
}
