#include "food/service_tavolix.hpp"

// Operations of this area not built yet answer nothing, which reaches the
// front end as an empty object.

namespace ordalo {

StatusPtr TServiceTavolix::ObterGrupos() { return nullptr; }
StatusPtr TServiceTavolix::ObterSubGrupos(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::ObterProdutoComplementos(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::ObterProduto(const std::string&, bool) { return nullptr; }
StatusPtr TServiceTavolix::ObterProdutoComplementosSomenteIds(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::ObterProdutoGrupoEhSubGrupo(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::ObterProdutosFracao(const std::string&) { return nullptr; }
StatusPtr TServiceTavolix::ObterProdutoPesquisa(const std::string&, bool) { return nullptr; }

}  // namespace ordalo
