// The catalog the handhelds build their ordering screens from: groups,
// subgroups, products, complements and flavours. Group listings and product
// lookups are answered from the listing files when the listing worker has
// written them.

#include <optional>

#include <nlohmann/json.hpp>

#include "common/text.hpp"
#include "food/catalog_text.hpp"
#include "food/grupo_dao.hpp"
#include "food/listing_files.hpp"
#include "food/produto_complemento_dao.hpp"
#include "food/produto_dao.hpp"
#include "food/record_json.hpp"
#include "food/service_tavolix.hpp"
#include "food/sub_grupo_dao.hpp"

namespace ordalo {

namespace {

using json = nlohmann::ordered_json;

// The payload as a JSON object, read as the dispatcher reads payloads
// (reduced to ASCII first); nothing when it is not an object.
std::optional<json> ReadPayloadObject(const std::string& AJsonString) {
  // A payload that fails to parse (discarded) or is any JSON other than an object, such as an
  // array, gives nothing, and each handler then answers with InvalidJsonAnswer.
  json j = ReadPayloadJson(AJsonString);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

// Always a 404 naming the payload. The handlers for complements, complement ids and fractions pass
// true, so a bad payload carries the same "[]" that ListAnswer gives an empty result.
StatusPtr InvalidJsonAnswer(const std::string& AJsonString, bool AComListaVazia) {
  auto status = std::make_unique<THttpStatus404>();
  status->SetMensagemErro(InvalidJsonMessage(AJsonString));
  if (AComListaVazia) status->SetJsonDetails("[]");
  return status;
}

// An array answer: status 200 with the array, or 404 with "[]" when empty.
StatusPtr ListAnswer(const json& lista) {
  // An empty array, or a null value, counts as nothing found.
  if (lista.empty()) {
    auto status = std::make_unique<THttpStatus404>();
    status->SetJsonDetails("[]");
    return status;
  }
  return std::make_unique<THttpStatus200>(JsonText(lista));
}

// The answer of a listing file, when there is one for these values.
StatusPtr AnswerFromListingFile(const std::optional<std::filesystem::path>& arquivo) {
  // nullptr from either step (no path for these values, or no text read from the file) tells the
  // caller to fall back to the database.
  if (!arquivo) return nullptr;
  if (auto texto = ReadListingFile(*arquivo)) return std::make_unique<THttpStatus200>(std::move(*texto));
  return nullptr;
}

}  // namespace

// Groups are read from the database on each call, and there is no payload.
StatusPtr TServiceTavolix::ObterGrupos() {
  // The connection is pooled; it stays open for the next request.
  TGrupoDAO dao(FADConnection, FReporter);
  return dao.GetAll();
}

StatusPtr TServiceTavolix::ObterSubGrupos(const std::string& AJsonString) {
  auto payload = ReadPayloadObject(AJsonString);
  if (!payload) return InvalidJsonAnswer(AJsonString, false);
  int grupo = 0;
  // A missing or empty IdGrupo leaves 0, which is passed on as the group id.
  if (std::string v = JsonMemberText(*payload, "IdGrupo"); !v.empty()) grupo = TextToInteger(v);
  TSubGrupoDAO dao(FADConnection, FReporter);
  return dao.GetSubGrupoByGrupoId(grupo);
}

StatusPtr TServiceTavolix::ObterProdutoComplementos(const std::string& AJsonString) {
  auto payload = ReadPayloadObject(AJsonString);
  if (!payload) return InvalidJsonAnswer(AJsonString, true);
  std::string codigo = JsonMemberText(*payload, "Codigo");
  // Here IdProd, when present, wins over Codigo, while ObterProduto and ObterProdutoPesquisa do
  // the reverse. For {"Codigo":"12","IdProd":"7"} this handler looks up 7 and those two look up
  // 12.
  if (std::string v = JsonMemberText(*payload, "IdProd"); !v.empty()) codigo = v;
  const std::string tabela = JsonMemberText(*payload, "IdTabela");
  TProdutoComplementoDAO dao(FADConnection, FReporter);
  return ListAnswer(dao.GetProdutoComplementos(codigo, tabela));
}

StatusPtr TServiceTavolix::ObterProduto(const std::string& AJsonString, bool ASomenteIdsDosComplementos) {
  auto payload = ReadPayloadObject(AJsonString);
  if (!payload) return InvalidJsonAnswer(AJsonString, false);
  std::string codigo = JsonMemberText(*payload, "Codigo");
  if (codigo.empty()) codigo = JsonMemberText(*payload, "IdProd");
  const std::string tabela = JsonMemberText(*payload, "IdTabela");
  // When a listing file exists for the code, table and ids-only flag, its text is the answer and
  // no DAO is built.
  if (auto resposta = AnswerFromListingFile(ComplementosListingPath(codigo, tabela, ASomenteIdsDosComplementos)))
    return resposta;
  TProdutoDAO dao(FADConnection, FReporter);
  // Each product DAO in this file gets the service's FListedCodes before its query.
  dao.FListedCodes = FListedCodes;
  return dao.GetProdutoPorCodigo(codigo, tabela, ASomenteIdsDosComplementos);
}

StatusPtr TServiceTavolix::ObterProdutoComplementosSomenteIds(const std::string& AJsonString) {
  auto payload = ReadPayloadObject(AJsonString);
  if (!payload) return InvalidJsonAnswer(AJsonString, true);
  // Only IdProd names the product here, and Codigo is not read.
  const std::string codigo = JsonMemberText(*payload, "IdProd");
  const std::string tabela = JsonMemberText(*payload, "IdTabela");
  TProdutoComplementoDAO dao(FADConnection, FReporter);
  return ListAnswer(dao.GetProdutoComplementosIdsToJson(codigo, tabela));
}

StatusPtr TServiceTavolix::ObterProdutoGrupoEhSubGrupo(const std::string& AJsonString) {
  auto payload = ReadPayloadObject(AJsonString);
  if (!payload) return InvalidJsonAnswer(AJsonString, false);
  int grupo = 0, subgrupo = 0;
  if (std::string v = JsonMemberText(*payload, "IdGrupo"); !v.empty()) grupo = TextToInteger(v);
  if (std::string v = JsonMemberText(*payload, "IdSubGrupo"); !v.empty()) subgrupo = TextToInteger(v);
  // The listing file is looked up by the group and subgroup pair, each 0 when absent.
  if (auto resposta = AnswerFromListingFile(ProdutosListingPath(grupo, subgrupo))) return resposta;
  TProdutoDAO dao(FADConnection, FReporter);
  dao.FListedCodes = FListedCodes;
  return dao.GetProdutoPorGrupoEhSubGrupo(grupo, subgrupo);
}

StatusPtr TServiceTavolix::ObterProdutosFracao(const std::string& AJsonString) {
  auto payload = ReadPayloadObject(AJsonString);
  if (!payload) return InvalidJsonAnswer(AJsonString, true);
  const std::string codigo = JsonMemberText(*payload, "IdProd");
  const std::string tabela = JsonMemberText(*payload, "IdTabela");
  TProdutoDAO dao(FADConnection, FReporter);
  dao.FListedCodes = FListedCodes;
  // The DAO's answer goes back as it is, without ListAnswer, while a bad payload still gets the
  // 404 with "[]".
  return dao.GetProdutosFracao(codigo, tabela);
}

StatusPtr TServiceTavolix::ObterProdutoPesquisa(const std::string& AJsonString, bool ASomenteIdsDosComplementos) {
  auto payload = ReadPayloadObject(AJsonString);
  if (!payload) return InvalidJsonAnswer(AJsonString, false);
  std::string codigo = JsonMemberText(*payload, "Codigo");
  if (codigo.empty()) codigo = JsonMemberText(*payload, "IdProd");
  const std::string nome = JsonMemberText(*payload, "Nome");
  const std::string tabela = JsonMemberText(*payload, "IdTabela");
  // The file lookup uses only the code and table, with the ids-only flag off whatever the caller
  // asked. Nome reaches only the database query, which runs when no file answers.
  if (auto resposta = AnswerFromListingFile(ComplementosListingPath(codigo, tabela, false))) return resposta;
  TProdutoDAO dao(FADConnection, FReporter);
  dao.FListedCodes = FListedCodes;
  return dao.GetProdutoPorCodigoNome(codigo, nome, tabela, ASomenteIdsDosComplementos);
}

}  // namespace ordalo
