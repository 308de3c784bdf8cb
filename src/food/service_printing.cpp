#include "food/service_tavolix.hpp"

// Operations of this area not built yet answer nothing, which reaches the
// front end as an empty object.

namespace ordalo {

StatusPtr TServiceTavolix::Imprimir(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::BuscarImpressao(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::ImprimirTexto(const std::string&) { return nullptr; }

}  // namespace ordalo
