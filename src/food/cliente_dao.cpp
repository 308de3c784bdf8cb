#include "food/cliente_dao.hpp"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "common/text.hpp"
#include "food/row_json.hpp"

namespace ordalo {

namespace {
// The CPF/CNPJ, telephone and name entries of a client payload, trimmed, in
// what the Latin-1 columns can hold (a phone keyboard's curly apostrophe in a
// name would otherwise fail the whole statement).
struct Pesquisa {
  std::string cgc, telefone, nome;
};

Pesquisa SearchEntries(const std::vector<std::string>& lista) {
  if (lista.size() < 3)
    throw std::out_of_range("Índice de lista fora dos limites (" + std::to_string(lista.size()) + ")");
  return {Trim(FoldToLatin1(lista[0])), Trim(FoldToLatin1(lista[1])), Trim(FoldToLatin1(lista[2]))};
}
}  // namespace

std::unique_ptr<TCustomHttpStatus> TClienteDAO::GetAll(const std::string& APesq) {
  std::string sql =
      "SELECT P.CODIGO AS PESSOA_CONTROLE, P.NOME, P.NOME_USUAL AS NOMEUSUAL, P.CGC AS CPF_CNPJ, P.TELEFONE "
      "FROM CLIENTE P WHERE P.STATUS = 1";
  Pesquisa p;
  if (!APesq.empty()) {
    p = SearchEntries(SplitLoose(APesq, ';'));
    std::string condicoes;
    auto junta = [&condicoes](const char* condicao) {
      if (!condicoes.empty()) condicoes += " AND ";
      condicoes += condicao;
    };
    // The patterns carry a "%" at each end: two characters wider than the
    // column they are compared with, or an entry that fills it would not fit.
    if (!p.cgc.empty()) junta(" UPPER( P.CGC ) LIKE UPPER( CAST( :CGC AS VARCHAR(22) ) ) ");
    if (!p.telefone.empty()) junta(" UPPER( P.TELEFONE ) LIKE UPPER( CAST( :TELEFONE AS VARCHAR(22) ) ) ");
    if (!p.nome.empty())
      junta(" ( UPPER( P.NOME ) LIKE UPPER( CAST( :NOME AS VARCHAR(102) ) ) OR UPPER( P.NOME_USUAL ) LIKE "
            "UPPER( CAST( :NOME AS VARCHAR(102) ) ) ) ");
    if (!condicoes.empty()) sql += " AND ( " + condicoes + " ) ";
  }
  sql += " ORDER BY P.NOME_USUAL ";

  nlohmann::ordered_json clientes = nlohmann::ordered_json::array();
  // An entry longer than its column (CGC and TELEFONE of 20, the names of
  // 100) is longer than any value there: no client matches it.
  const bool cabe = Utf8Length(p.cgc) <= 20 && Utf8Length(p.telefone) <= 20 && Utf8Length(p.nome) <= 100;
  if (cabe) {
    auto tx = ConfigurarTransaction();
    auto q = tx.Prepare(sql);
    if (!p.cgc.empty()) q.SetText("CGC", "%" + p.cgc + "%");
    if (!p.telefone.empty()) q.SetText("TELEFONE", "%" + p.telefone + "%");
    if (!p.nome.empty()) q.SetText("NOME", "%" + p.nome + "%");
    q.Open();
    while (q.Next()) clientes.push_back(RowToJson(q));
    q.Close();
    tx.Commit();
  }
  if (clientes.empty()) return std::make_unique<THttpStatus404>();
  return std::make_unique<THttpStatus200>(
      clientes.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

std::unique_ptr<TCustomHttpStatus> TClienteDAO::Save(const std::string& APesq) {
  const Pesquisa p = SearchEntries(SplitStrict(APesq, ';'));
  const std::string cgc = SomenteNumeros(p.cgc);
  const std::string telefone = SomenteNumeros(p.telefone);

  // The client is looked up by the very digits that are stored, so that
  // registering the same client again finds the row written the first time.
  // A client given by name only has no key to be found by: an empty one
  // would match every earlier client without a document or telephone.
  bool existe = false;
  if (!cgc.empty() || !telefone.empty()) {
    auto tx = ConfigurarTransaction();
    std::string sql = "SELECT P.CODIGO AS PESSOA_CONTROLE FROM CLIENTE P WHERE P.STATUS = 1";
    sql += !cgc.empty() ? " AND UPPER( P.CGC ) = UPPER( :CGC ) " : " AND UPPER( P.TELEFONE ) = UPPER( :TELEFONE ) ";
    auto q = tx.Prepare(sql);
    if (!cgc.empty()) q.SetText("CGC", cgc);
    else q.SetText("TELEFONE", telefone);
    q.Open();
    existe = q.Next();
    q.Close();
    tx.Commit();
  }

  if (!existe) {
    auto tx = ConfigurarTransaction();
    auto q = tx.Prepare(
        "INSERT INTO CLIENTE ( NOME, NOME_USUAL, PESSOA, CGC, TELEFONE ) "
        "VALUES ( :NOME, :NOME, :PESSOA, :CGC, :TELEFONE )");
    q.SetText("NOME", p.nome)
        .SetText("PESSOA", cgc.size() == 14 ? "J" : "F")
        .SetText("CGC", cgc)
        .SetText("TELEFONE", telefone);
    q.Execute();
    tx.Commit();
  }
  return std::make_unique<THttpStatus404>();
}

}  // namespace ordalo
