#include "food/service_tavolix.hpp"

// Operations of this area not built yet answer nothing, which reaches the
// front end as an empty object.

namespace ordalo {

StatusPtr TServiceTavolix::BuscarNumerarios(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::FinalizarVenda(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::InserirPagamentoAvulso(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::ExcluirPagamento(const std::string&) { return nullptr; }

}  // namespace ordalo
