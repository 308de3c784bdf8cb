#include "food/service_tavolix.hpp"

// Operations of this area not built yet answer nothing, which reaches the
// front end as an empty object.

namespace ordalo {

StatusPtr TServiceTavolix::CancelarVendaItem(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::InserirOuAtualizarItem(const std::string&, bool) { return nullptr; }

}  // namespace ordalo
