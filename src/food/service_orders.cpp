// Operations that open, find, release and list orders, and the change of an
// order's client.

#include <optional>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "common/error_reporter.hpp"
#include "common/ini_file.hpp"
#include "common/text.hpp"
#include "food/cabecalho_venda.hpp"
#include "food/cabecalho_venda_dao.hpp"
#include "food/comanda_dao.hpp"
#include "food/keyed_lock.hpp"
#include "food/record_json.hpp"
#include "food/service_tavolix.hpp"

namespace ordalo {

namespace {

using json = nlohmann::ordered_json;


// Details text of an object; a payload quoted in a message may hold bytes
// that are not text, which are written as the replacement character.
std::string Texto(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

StatusPtr Status(int code, const std::string& mensagem, const std::string& details) {
  StatusPtr s;
  if (code == 200) s = std::make_unique<THttpStatus200>(details);
  else {
    s = std::make_unique<THttpStatus404>();
    s->SetJsonDetails(details);
  }
  s->SetMensagemErro(mensagem);
  return s;
}

// The open order a request names, found by tab or by table; `recusa` is set
// when the request cannot have one.
struct Busca {
  int area = 0;
  int order = 0;
  std::optional<std::string> recusa;
};

Busca FindNamedOrder(TCabecalhoVendaDAO& dao, const TComandaDTO& c, bool regraAbreComanda) {
  Busca b;
  if (!c.FComandaId.empty()) {
    b.area = dao.GetPracaMesaIdByMesaId(c.FMesaId);
    b.order = dao.GetAtendimentoIdByComanda(c.FComandaId, "", "COMANDA", "COMANDA");
    if (regraAbreComanda && b.order < 1 && dao.ConfigLocais().ReadString("ATENDIMENTO", "ABRE_COMANDA", "S") == "N") {
      b.recusa =
          "Comanda não esta aberta. O sistema não está configurado para permitir a abertura de comandas.";
      return b;
    }
    if (b.area < 1 && c.FMesaId > 0) b.recusa = "Mesa inválida para venda.";
  } else if (c.FMesaId > 0) {
    b.area = dao.GetPracaMesaIdByMesaId(c.FMesaId);
    if (b.area < 1) {
      b.recusa = "Mesa inválida para venda.";
      return b;
    }
    b.order = dao.GetAtendimentoIdByComanda(std::to_string(b.area), "", "MESA", "");
  }
  return b;
}

// Holds the table-area row locked in a transaction of its own while the order
// of a table is found or created, so that other servers on the same database
// wait for the order instead of opening a second one. The lock is given back
// by rolling the transaction back. A lock that cannot be taken (the row
// changed meanwhile) leaves the in-process lock as the only guard; the error
// goes to the log.
class TableRowLock {
 public:
  TableRowLock(db::Connection& conn, int area, ErrorReporter* reporter) : reporter_(reporter) {
    if (area <= 0) return;
    try {
      tx_.emplace(conn);
      auto q = tx_->Prepare("SELECT PM.PRACA_MESA_COD FROM PRACA_MESA PM WHERE PM.PRACA_MESA_COD = :AREA WITH LOCK");
      q.SetInt("AREA", area);
      q.Open();
      q.Next();
      q.Close();
    } catch (const db::DbError& e) {
      tx_.reset();
      ReportErrorTo(reporter_, std::string("Erro: TableRowLock: ") + e.what());
    }
  }
  ~TableRowLock() {
    if (!tx_) return;
    try {
      tx_->Rollback();
    } catch (const db::DbError& e) {
      // The transaction ends with its object anyway; a destructor must not
      // throw.
      ReportErrorTo(reporter_, std::string("Erro: TableRowLock: ") + e.what());
    }
  }

 private:
  ErrorReporter* reporter_;
  std::optional<db::Transaction> tx_;
};

}  // namespace

StatusPtr TServiceTavolix::NovoPedido(const std::string& AJson) {
  json j = ReadPayloadJson(AJson);
  if (!j.is_object()) return Status(404, InvalidJsonMessage(AJson), "[]");

  TCabecalhoVendaDAO dao(FADConnection, FReporter);
  TComandaDAO comandas(FADConnection, FReporter);
  comandas.GetComanda().SetJson(j);
  const TComandaDTO& c = comandas.GetComanda();
  auto recusa = [&](int order, const std::string& msg) {
    return Status(404, msg, dao.ToJsonDTO(order, true, FIBDatabase, msg).dump());
  };

  // A table that does not read as a whole number is refused before anything
  // is released or opened: it must not become the order of "table 0".
  if (const std::string mesa = JsonMemberText(j, "mesa"); !Trim(mesa).empty() && !ParseInteger(mesa))
    return recusa(0, "Mesa inválida para venda.");

  if (!c.FComandaId.empty()) {
    auto liberada = comandas.ComandaStatusLiberado(c.FComandaId);
    if (liberada->GetStatusCode() != 204) return recusa(0, liberada->GetMensagemErro());
  }

  // Finding the open order of a table or tab, creating it when there is none
  // and claiming it are one step per table or tab: two devices opening the
  // same free table at once get the same order, and the later one finds it
  // claimed.
  std::optional<KeyedMutex::Guard> vez;
  if (!c.FComandaId.empty()) vez.emplace(KeyedMutex::Atendimentos().Lock("COMANDA:" + c.FComandaId));
  else if (c.FMesaId > 0) vez.emplace(KeyedMutex::Atendimentos().Lock("MESA:" + std::to_string(c.FMesaId)));

  if (c.FVendaId > 0 && !dao.DesbloquearVenda(c.FVendaId))
    return recusa(c.FVendaId, "Erro ao desbloquear atendimento id: " + std::to_string(c.FVendaId) + ".");

  std::optional<TableRowLock> travaBanco;
  if (c.FComandaId.empty() && c.FMesaId > 0)
    travaBanco.emplace(*FADConnection, dao.GetPracaMesaIdByMesaId(c.FMesaId), FReporter);

  Busca b = FindNamedOrder(dao, c, true);
  if (b.recusa) return recusa(0, *b.recusa);

  int order = b.order;
  if (order > 0) {
    std::string msg;
    if (!dao.VerificarVendaEmUso(order, msg)) return recusa(0, msg);
    if (!dao.AtualizarPracaMesa(order, b.area))
      return recusa(order, "Erro ao tentar atualizar atendimento id: " + std::to_string(order) + " e comanda " +
                               c.FComandaId + ".");
  } else {
    std::unique_ptr<TCabecalhoVenda> novo = dao.GetNewCabecalhoVenda();
    novo->SetFuncionarioId(c.FFuncionarioId);
    novo->SetTipoAtendimento(!c.FComandaId.empty() ? TTipoAtendimento::taComanda : TTipoAtendimento::taMesa);
    novo->SetTerminalUso(0);
    novo->SetDocumento(c.FDocumento);
    novo->SetClienteId(c.FClienteId);
    novo->SetPracaMesaId(b.area);
    novo->SetMesaId(!c.FComandaId.empty() ? c.FComandaId : std::to_string(c.FMesaId));
    if (!dao.Salvar(*novo)) return recusa(0, "Erro ao tentar salvar novo atendimento.");
    order = novo->GetAtendimentoId();
  }

  FiIdNumeroCupom = order;
  dao.BloquearVenda(order, c.FDispositivo);
  travaBanco.reset();
  if (vez && FManterVez) FVezAteConfirmar = std::make_unique<KeyedMutex::Guard>(std::move(*vez));
  vez.reset();
  return Status(200, "", dao.ToJsonDTO(order, true, FIBDatabase, "").dump());
}

StatusPtr TServiceTavolix::BuscarPedido(const std::string& AJson) {
  json j = ReadPayloadJson(AJson);
  if (!j.is_object()) return Status(404, InvalidJsonMessage(AJson), "[]");

  TCabecalhoVendaDAO dao(FADConnection, FReporter);
  TComandaDAO comandas(FADConnection, FReporter);
  comandas.GetComanda().SetJson(j);
  const TComandaDTO& c = comandas.GetComanda();
  auto recusa = [&](int order, const std::string& msg) {
    return Status(404, msg, dao.ToJsonDTO(order, false, FIBDatabase, msg).dump());
  };

  if (!c.FComandaId.empty()) {
    auto liberada = comandas.ComandaStatusLiberado(c.FComandaId);
    if (liberada->GetStatusCode() != 204) return recusa(0, liberada->GetMensagemErro());
  }
  if (c.FVendaId > 0 && !dao.DesbloquearVenda(c.FVendaId))
    return recusa(c.FVendaId, "Erro ao desbloquear atendimento id: " + std::to_string(c.FVendaId) + ".");

  Busca b = FindNamedOrder(dao, c, false);
  if (b.recusa) return recusa(0, *b.recusa);
  if (b.order == 0) return Status(200, "", R"({"ID":"0"})");
  std::string msg;
  if (!dao.VerificarVendaEmUso(b.order, msg)) return recusa(0, msg);
  if (!dao.AtualizarPracaMesa(b.order, b.area))
    return recusa(b.order, "Erro ao tentar atualizar atendimento id: " + std::to_string(b.order) + " e comanda " +
                               c.FComandaId + ".");
  return Status(200, "", dao.ToJsonDTO(b.order, false, FIBDatabase, "").dump());
}

StatusPtr TServiceTavolix::DesbloquearVenda(const std::string& AJson) {
  json j = ReadPayloadJson(AJson);
  if (!j.is_object()) return Status(404, InvalidJsonMessage(AJson), "[]");
  TComandaDTO c;
  c.SetJson(j);
  TCabecalhoVendaDAO dao(FADConnection, FReporter);
  dao.DesbloquearVenda(c.FVendaId);
  return Status(404, "", R"({"MSG":""})");
}

StatusPtr TServiceTavolix::VerificarComandaAberta(const std::string& AJson) {
  json j = ReadPayloadJson(AJson);
  if (!j.is_object()) {
    const std::string msg = InvalidJsonMessage(AJson);
    return Status(404, msg, Texto(json{{"MSG", RemoverAspasEBarras(msg)}}));
  }
  const std::string numero = JsonMemberText(j, "numeroCupom");
  const int order = numero.empty() ? 0 : TextToInteger(numero);
  int uso = 0;
  if (order >= 1) {
    auto tx = ConfigurarTransaction();
    auto q = tx.Prepare("SELECT CV.VENDA_USO     FROM CABECALHO_VENDA CV     WHERE CV.NUMERO_CUPOM = :AtendimentoId ");
    q.SetInt("AtendimentoId", order);
    q.Open();
    if (q.Next()) uso = q.Field("VENDA_USO").AsInt(0);
    q.Close();
    tx.Commit();
  }
  return Status(404, "", json{{"ABERTO", std::to_string(uso)}}.dump());
}

StatusPtr TServiceTavolix::Devolver_comandas_por_mesa(const std::string& AJson) {
  json j = ReadPayloadJson(AJson);
  if (!j.is_object()) {
    const std::string msg = InvalidJsonMessage(AJson);
    return Status(404, msg, Texto(json{{"MSG", RemoverAspasEBarras(msg)}}));
  }
  const std::string texto = JsonMemberText(j, "mesa");
  const int mesa = texto.empty() ? 0 : TextToInteger(texto);
  std::string comandas;
  auto tx = ConfigurarTransaction();
  auto q = tx.Prepare(
      "SELECT CV.MESA_COD     FROM CABECALHO_VENDA CV     LEFT JOIN PRACA_MESA PM ON PM.PRACA_MESA_COD = "
      "CV.PRACA_MESA_COD     WHERE CV.VENDA_USO = 0     AND CV.STATUS = 'A'     AND PM.MESA = :MESA     GROUP BY "
      "CV.MESA_COD     ORDER BY CV.MESA_COD ");
  q.SetInt("MESA", mesa);
  q.Open();
  while (q.Next()) {
    if (!comandas.empty()) comandas += ';';
    comandas += RemoverAspasEBarras(q.Field("MESA_COD").AsString());
  }
  q.Close();
  tx.Commit();
  if (comandas.empty()) comandas = "SEM";
  return Status(404, "", json{{"COMANDAS", comandas}}.dump());
}

StatusPtr TServiceTavolix::TrocarClienteDoPedido(const std::string& AParams) {
  std::vector<std::string> campos = SplitLoose(AParams, ';');
  if (campos.size() < 3)
    throw std::out_of_range("Índice de lista fora dos limites (" + std::to_string(campos.size()) + ")");
  const int order = TextToInteger(campos[0]);
  int cliente = TextToInteger(campos[1]);
  // An empty entry or 0 clears the client; anything else must be a number.
  const bool cliente_legivel = Trim(campos[1]).empty() || ParseInteger(campos[1]).has_value();
  TCabecalhoVendaDAO dao(FADConnection, FReporter);
  StatusPtr s;
  if (cliente_legivel && dao.TrocarClienteDoPedido(order, cliente, campos[2], 0)) {
    s = std::make_unique<THttpStatus200>("");
  } else {
    s = std::make_unique<THttpStatus404>();
    s->SetMensagemErro("Erro ao trocar cliente na venda (" + std::to_string(cliente) + ")");
    cliente = 0;
  }
  s->SetJsonDetails(json{{"CLIENTE_CONTROLE", std::to_string(cliente)}}.dump());
  return s;
}

}  // namespace ordalo
