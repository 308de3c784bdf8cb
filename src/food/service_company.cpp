#include "food/service_tavolix.hpp"

// Operations of this area not built yet answer nothing, which reaches the
// front end as an empty object.

namespace ordalo {

StatusPtr TServiceTavolix::ObterDadosEmpresa() { return nullptr; }
StatusPtr TServiceTavolix::BuscarUsuario(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::ObterClientes(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::SalvarCliente(const std::string&) { return nullptr; }

}  // namespace ordalo
