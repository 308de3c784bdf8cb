/*
 * Handles the handheld log-in. TratarParametros splits the sent payload into login, password and
 * version. BuscarUsuario looks that pair up in USUARIO joined with FUNCIONARIO and answers with
 * the single matching row plus the count of payment types allowed to give change. Each query runs
 * in its own transaction and is committed once its rows are read.
 */
#include "food/usuario_dao.hpp"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "common/ini_file.hpp"
#include "common/text.hpp"
#include "food/row_json.hpp"

namespace ordalo {

TUsuario TUsuarioDAO::TratarParametros(const std::string& AParametros) {
  const auto lista = SplitStrict(AParametros, ';');
  if (lista.size() < 2)
    throw std::out_of_range("Índice de lista fora dos limites (" + std::to_string(lista.size()) + ")");
  TUsuario usuario;
  usuario.Usuario = lista[0];
  usuario.Senha = lista[1];
  // Only the current apps send the full list of 8; older ones are told to update.
  usuario.Versao = lista.size() == 8 ? lista[2] : kVersaoSemInformacao;
  return usuario;
}

std::unique_ptr<TCustomHttpStatus> TUsuarioDAO::BuscarUsuario(const std::string& AUsuario,
                                                              const std::string& ASenha) {
  nlohmann::ordered_json usuario;
  int linhas = 0;
  // A login or password longer than its column (30) matches no user: it is
  // refused as unknown, not sent to the database to fail there.
  constexpr std::size_t kColuna = 30;
  if (Utf8Length(AUsuario) <= kColuna && Utf8Length(ASenha) <= kColuna) {
    auto tx = ConfigurarTransaction();
    auto q = tx.Prepare(
        "SELECT U.USUARIO_COD AS USUARIO_CONTROLE, U.FUNCIONARIO_COD AS PESSOA_CONTROLE, U.NOME_USUARIO AS NOME, "
        "U.PERMISSAO_ITEM_DESCONTO, U.DESCONTO_MAXIMO_CAIXA, U.PERMISSAO_ITEM_ALTERAR_QTDE, "
        "U.PERMISSAO_ITEM_ALTERAR_PRECO, F.NOME_USUAL AS NOMEUSUAL, F.CPF CPF_CNPJ FROM USUARIO U "
        "LEFT JOIN FUNCIONARIO F ON F.CODIGO = U.FUNCIONARIO_COD "
        "WHERE U.USUARIO_POCKETPC =:USUARIO_POCKET AND U.SENHA_POCKETPC =:SENHA_POCKET");
    q.SetText("USUARIO_POCKET", AUsuario).SetText("SENHA_POCKET", ASenha);
    q.Open();
    while (q.Next()) {
      // Every row is counted so duplicates can be detected, but only the first is kept; two rows
      // give linhas 2 and the blocking 404 below.
      if (++linhas == 1) usuario = RowToJson(q);
    }
    q.Close();
    tx.Commit();
  }

  if (linhas == 0) {
    auto status = std::make_unique<THttpStatus404>();
    status->SetMensagemErro("O login ou senha não é válido. Tente novamente.");
    return status;
  }
  // The login is cleaned by RemoverAspasEBarras before it goes into the message.
  if (linhas > 1) {
    auto status = std::make_unique<THttpStatus404>();
    status->SetMensagemErro(
        "Contate o suporte foi encontrado mais de uma ocorrência com o mesmo login ou senha. Operação bloqueada "
        "para o usuário [" +
        RemoverAspasEBarras(AUsuario) + "].");
    return status;
  }
  // The count goes out as a JSON string, e.g. "2", not as a number.
  usuario["QTDE_PAGAMENTOS"] = std::to_string(QuantidadePagamentosComTroco());
  // Invalid UTF-8 in the row's texts is replaced rather than making dump throw.
  return std::make_unique<THttpStatus200>(
      usuario.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

int TUsuarioDAO::QuantidadePagamentosComTroco() {
  auto tx = ConfigurarTransaction();
  auto q = tx.Prepare(
      "SELECT TR.TIPOPAGAMENTO_ID AS CODIGO, TR.DESCRICAO, TR.SINAL AS OPERACAO FROM TIPOPAGAMENTO TR "
      "WHERE SINAL = 'C' AND ( ( STATUS IS NULL ) OR ( STATUS = 1 ) ) ORDER BY TR.DESCRICAO");
  q.Open();
  int quantidade = 0;
  while (q.Next()) {
    // A type counts when Config.ini's REST section has PERMITIR_TROCO_<CODIGO>=S, e.g.
    // PERMITIR_TROCO_3=S for type 3. A missing key reads as N, and only an upper-case S matches.
    if (ConfigLocais().ReadString("REST", "PERMITIR_TROCO_" + q.Field("CODIGO").AsString(), "N") == "S") ++quantidade;
  }
  q.Close();
  tx.Commit();
  return quantidade;
}

}  // namespace ordalo
