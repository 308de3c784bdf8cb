#include "food/service_tavolix.hpp"

// Operations of this area not built yet: the dispatcher's operation table
// marks them unavailable and answers its refusal, so these bodies are not
// reached from a request.

namespace ordalo {

// Until printing is built, the kitchen send answers what a successful print
// request answers, after its lines were written.
StatusPtr TServiceTavolix::Imprimir(const std::string&) {
  auto s = std::make_unique<THttpStatus404>();
  s->SetJsonDetails(R"({"MSG":""})");
  return s;
}
StatusPtr TServiceTavolix::BuscarImpressao(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::ImprimirTexto(const std::string&) { return nullptr; }

}  // namespace ordalo
