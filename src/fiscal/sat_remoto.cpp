/*
 * Each SAT call becomes one row of TBL_SAT_REQUISICAO driven through RESPONDIDO: written as 0,
 * read as answered at 2, and set to 4 here when collected or withdrawn. Requisitar writes the row,
 * or for a sale takes up an earlier one named by ColetarRequisicao, polls until an answer or the
 * poll limit, then has Finalizar close it. Each step opens and commits its own transaction on the
 * one connection. Database errors become runtime_error through Falha. A wait that runs out raises
 * ESAT only after the row's state has been recorded in pendente_.
 */
#include "fiscal/sat_remoto.hpp"

#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "common/error_reporter.hpp"
#include "db/firebird.hpp"
#include "fiscal/cfe_exceptions.hpp"

namespace ordalo {

namespace {

// Separates the step message from the fixed database text in the exception Falha throws.
constexpr const char* kQuebra = "\r\n";

// A request row's state and answer; nullopt when the row is gone.
struct Estado {
  int respondido = 0;
  std::string resposta;
};
// Reads inside the caller's transaction, so Finalizar sees the row as it stands after its own
// conditional update.
std::optional<Estado> LerEstado(db::Transaction& tx, int id) {
  auto q = tx.Prepare(
      "SELECT RESPONDIDO, RESPOSTA FROM TBL_SAT_REQUISICAO WHERE TBL_SAT_REQUISICAO_ID = :TBL_SAT_REQUISICAO_ID");
  q.SetInt("TBL_SAT_REQUISICAO_ID", id);
  q.Open();
  std::optional<Estado> e;
  if (q.Next()) e = Estado{static_cast<int>(q.Field(0).AsInt(0)), q.Field(1).AsString()};
  q.Close();
  return e;
}

void MarcarColetada(db::Transaction& tx, int id) {
  // Unconditional: used only on a row already known to be answered.
  auto u = tx.Prepare("UPDATE TBL_SAT_REQUISICAO SET RESPONDIDO = 4 WHERE TBL_SAT_REQUISICAO_ID = :TBL_SAT_REQUISICAO_ID");
  u.SetInt("TBL_SAT_REQUISICAO_ID", id);
  u.Execute();
}

// The step's message reaches the front end with the fixed database text; the
// database's own message (tables, values) goes to the error log only.
[[noreturn]] void Falha(const char* mensagem, const db::DbError& e, ErrorReporter* reporter) {
  // The step text together with the database's own message goes to the error log before the throw.
  ReportErrorTo(reporter, std::string("SAT remoto: ") + mensagem + " " + e.what());
  throw std::runtime_error(std::string(mensagem) + kQuebra + "Erro ao acessar o banco de dados.");
}

}  // namespace

TSATRemoto::TSATRemoto(db::Connection& connection, int terminal_id, TSATRemotoEspera espera)
    : connection_(connection), terminal_id_(terminal_id), espera_(espera) {}

void TSATRemoto::Gravar(int operacao, const std::string& xml_envio) {
  try {
    db::Transaction tx(connection_);
    auto sp = tx.Prepare("EXECUTE PROCEDURE SP_GEN_TBL_SAT_REQUISICAO_ID");
    sp.Execute();
    // The id comes from the stored procedure before the insert, so it is known both for the row
    // and for requisicao_.
    const int id = static_cast<int>(sp.Field("ID").AsInt(0));
    auto q = tx.Prepare(
        "INSERT INTO TBL_SAT_REQUISICAO (TBL_SAT_REQUISICAO_ID, OPERACAO, XML_ENVIO, TERMINAL_ID, RESPONDIDO) "
        "VALUES (:TBL_SAT_REQUISICAO_ID, :OPERACAO, :XML_ENVIO, :TERMINAL_ID, :RESPONDIDO)");
    q.SetInt("TBL_SAT_REQUISICAO_ID", id)
        .SetInt("OPERACAO", operacao)
        .SetText("XML_ENVIO", xml_envio)
        .SetInt("TERMINAL_ID", terminal_id_)
        .SetInt("RESPONDIDO", 0);
    q.Execute();
    tx.Commit();
    // Set only after the commit: a failed insert leaves requisicao_ as it was while Falha throws.
    requisicao_ = id;
  } catch (const db::DbError& e) {
    Falha("Erro ao inserir uma requisição.", e, reporter_);
  }
}

bool TSATRemoto::Retomar(int id, std::string& resposta, bool& coletada) {
  coletada = false;
  try {
    db::Transaction tx(connection_);
    const std::optional<Estado> estado = LerEstado(tx, id);
    tx.Commit();
    // A vanished row is reported and treated as never sent, so Requisitar writes a new one.
    if (!estado) {
      ReportErrorTo(reporter_, "SAT remoto: a requisição " + std::to_string(id) +
                                   " não existe mais; a venda vai em uma nova requisição.");
      return false;
    }
    if (estado->respondido == 4) {
      // Closed without an answer: the other terminal never took it.
      if (estado->resposta.empty()) return false;
      // Collected by an earlier attempt whose closing did not finish.
      resposta = estado->resposta;
      coletada = true;
    }
    // Any other state (waiting, taken or answered) is polled again under this id.
    return true;
  } catch (const db::DbError& e) {
    // Falha never returns, so no value is needed after it.
    Falha("Erro ao resgatar uma requisição.", e, reporter_);
  }
}

bool TSATRemoto::Consultar(std::string& resposta) {
  try {
    db::Transaction tx(connection_);
    auto q = tx.Prepare(
        "SELECT TBL_SAT_REQUISICAO_ID, OPERACAO, XML_ENVIO, TERMINAL_ID, RESPOSTA, EXCECAO FROM TBL_SAT_REQUISICAO "
        "WHERE TBL_SAT_REQUISICAO_ID = :TBL_SAT_REQUISICAO_ID AND RESPONDIDO = 2");
    q.SetInt("TBL_SAT_REQUISICAO_ID", requisicao_);
    q.Open();
    // Only a row whose RESPONDIDO is 2 matches; a zero id counts as unanswered.
    const bool respondida = q.Next() && q.Field(0).AsInt(0) > 0;
    if (respondida) resposta = q.Field("RESPOSTA").AsString();
    q.Close();
    tx.Commit();
    return respondida;
  } catch (const db::DbError& e) {
    Falha("Erro ao resgatar uma requisição.", e, reporter_);
  }
}

void TSATRemoto::Finalizar(bool& respondida, std::string& resposta) {
  try {
    db::Transaction tx(connection_);
    if (respondida) {
      // An answered row is closed whatever its state.
      MarcarColetada(tx, requisicao_);
    } else {
      // Closed only while nobody has taken it: a request the other terminal
      // is working on may still be authorised there, and its answer is
      // collected by a later attempt instead of sending the sale again.
      auto u = tx.Prepare(
          "UPDATE TBL_SAT_REQUISICAO SET RESPONDIDO = 4 WHERE TBL_SAT_REQUISICAO_ID = :TBL_SAT_REQUISICAO_ID "
          "AND RESPONDIDO = 0");
      u.SetInt("TBL_SAT_REQUISICAO_ID", requisicao_);
      u.Execute();
      // No row changed means the row was already past 0 or is gone; its current state decides the
      // outcome.
      if (u.RowsAffected() == 0) {
        const std::optional<Estado> estado = LerEstado(tx, requisicao_);
        if (estado && estado->respondido == 2) {
          // Answered between the last poll and now.
          resposta = estado->resposta;
          MarcarColetada(tx, requisicao_);
          respondida = true;
        } else if (estado) {
          // Any state besides 0 and 2 is recorded as pending; a gone row leaves pendente_ at 0.
          pendente_ = requisicao_;
        }
      }
    }
    tx.Commit();
  } catch (const db::DbError& e) {
    Falha("Erro ao finalizar uma requisição.", e, reporter_);
  }
}

std::string TSATRemoto::Requisitar(int operacao, const std::string& xml_envio) {
  // Per-call state is reset so that RequisicaoPendente, Respondida and Tentativas describe only
  // this call.
  pendente_ = 0;
  tentativas_ = 0;
  respondida_ = false;
  std::string resposta;
  // std::exchange consumes the collect request, so it applies to one call only, even when that
  // call is not a sale.
  const int coletar = std::exchange(coletar_, 0);
  bool coletada = false;
  // Only sales take up an earlier request; when Retomar returns false, the else branch writes a
  // new row.
  if (operacao == opEnviarDadosVenda && coletar > 0 && Retomar(coletar, resposta, coletada)) {
    requisicao_ = coletar;
    // Already collected by an earlier attempt: returned without polling or Finalizar, since the
    // row is at 4.
    if (coletada) {
      respondida_ = true;
      return resposta;
    }
  } else {
    Gravar(operacao, xml_envio);
    if (operacao == opEnviarDadosVenda && ao_gravar_venda_) {
      try {
        // Runs after the commit, so the id handed over names a stored row.
        ao_gravar_venda_(requisicao_);
      } catch (...) {
        // Not kept: a late answer could not be found again, so the request
        // is withdrawn while nobody has taken it.
        std::string ignorada;
        bool respondida = false;
        try {
          Finalizar(respondida, ignorada);
        } catch (const std::exception& e) {
          ReportErrorTo(reporter_, std::string("SAT remoto: ") + e.what());
        }
        if (pendente_ != 0)
          ReportErrorTo(reporter_, "SAT remoto: a requisição " + std::to_string(pendente_) +
                                       " já foi recebida pelo terminal do SAT e não pôde ser guardada.");
        // The callback's own exception is rethrown once the withdrawal has been attempted.
        throw;
      }
    }
  }
  // At least one poll is made; with the defaults, 200 polls and 500 ms pauses wait about 99.5 s,
  // since no pause follows the last poll.
  const int limite = espera_.Tentativas > 0 ? espera_.Tentativas : 1;
  bool respondida = false;
  for (;;) {
    respondida = Consultar(resposta);
    ++tentativas_;
    if (respondida || tentativas_ >= limite) break;
    // The injected pause replaces sleeping when it is set.
    if (pausa_) pausa_(espera_.Intervalo);
    else std::this_thread::sleep_for(espera_.Intervalo);
  }
  // Finalizar may still find a late answer and flip respondida to true.
  Finalizar(respondida, resposta);
  respondida_ = respondida;
  // Raised only after Finalizar, so pendente_ is already set for the caller.
  if (!respondida) throw ESAT("Timeout", "Servidor não responde.");
  return resposta;
}

std::string TSATRemoto::AssociarAssinatura(int, const std::string&, const std::string&, const std::string&) {
  // The session number, activation code and other arguments are ignored; only the operation code
  // is written, with an empty XML.
  return Requisitar(opAssociarAssinatura, "");
}
std::string TSATRemoto::AtualizarSoftwareSAT(int, const std::string&) { return Requisitar(opAtualizarSoftwareSAT, ""); }
std::string TSATRemoto::BloquearSAT(int, const std::string&) { return Requisitar(opBloquearSAT, ""); }
std::string TSATRemoto::ConsultarSAT(int) { return Requisitar(opConsultarSAT, ""); }
std::string TSATRemoto::ConsultarStatusOperacionalSAT(int, const std::string&) {
  return Requisitar(opConsultarStatusOperacionalSAT, "");
}
std::string TSATRemoto::DesbloquearSAT(int, const std::string&) { return Requisitar(opDesbloquearSAT, ""); }
std::string TSATRemoto::ExtrairLogs(int, const std::string&) { return Requisitar(opExtrairLogs, ""); }
std::string TSATRemoto::TesteFimAFim(int, const std::string&, const std::string&) {
  return Requisitar(opTesteFimAFim, "");
}
std::string TSATRemoto::EnviarDadosVenda(int, const std::string&, const std::string& dados_venda) {
  // Only the sale XML is written; the session and activation code are not sent.
  return Requisitar(opEnviarDadosVenda, dados_venda);
}
std::string TSATRemoto::CancelarUltimaVenda(int, const std::string&, const std::string&,
                                            const std::string& dados_cancelamento) {
  // Only the cancellation XML is written; the key is not sent.
  return Requisitar(opCancelarUltimaVenda, dados_cancelamento);
}
std::string TSATRemoto::ConsultarNumeroSessao(int, const std::string&, int sessao_consultada) {
  // The consulted session travels as decimal text in XML_ENVIO, e.g. 42 as "42".
  return Requisitar(opConsultarNumeroSessao, std::to_string(sessao_consultada));
}

}  // namespace ordalo
