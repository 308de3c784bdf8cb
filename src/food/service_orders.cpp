#include "food/service_tavolix.hpp"

// Operations of this area not built yet answer nothing, which reaches the
// front end as an empty object.

namespace ordalo {

StatusPtr TServiceTavolix::NovoPedido(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::TrocarClienteDoPedido(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::DesbloquearVenda(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::BuscarPedido(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::VerificarComandaAberta(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::Devolver_comandas_por_mesa(const std::string&) { return nullptr; }

}  // namespace ordalo
