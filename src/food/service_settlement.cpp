#include "food/service_tavolix.hpp"

// Operations of this area not built yet: the dispatcher's operation table
// marks them unavailable and answers its refusal, so these bodies are not
// reached from a request.

namespace ordalo {

StatusPtr TServiceTavolix::BuscarNumerarios(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::FinalizarVenda(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::InserirPagamentoAvulso(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::ExcluirPagamento(const std::string&) { return nullptr; }

}  // namespace ordalo
