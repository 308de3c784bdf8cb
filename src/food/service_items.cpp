// Item entry (the lines the item buffer writes during a flush) and the
// cancellation of a line.

#include <cmath>

#include <nlohmann/json.hpp>

#include "common/error_reporter.hpp"
#include "common/text.hpp"
#include "food/cabecalho_venda_dao.hpp"
#include "food/record_json.hpp"
#include "food/service_tavolix.hpp"
#include "food/venda_item.hpp"
#include "food/venda_item_dao.hpp"

namespace ordalo {

namespace {

using json = nlohmann::ordered_json;

StatusPtr Refusal(const std::string& mensagem, const std::string& details) {
  auto s = std::make_unique<THttpStatus404>();
  s->SetMensagemErro(mensagem);
  s->SetJsonDetails(details);
  return s;
}

// The flush discards the answer of a refused line; the error log keeps it,
// with the order and the line as sent, so that nothing disappears unseen. A
// line that failed on a database error is logged the same way, though it
// stays buffered.
void ReportRefusedLine(ErrorReporter* reporter, int order, const std::string& reason, const std::string& payload) {
  ReportErrorTo(reporter, "Item não gravado na venda " + std::to_string(order) + ": " + reason + " " + payload);
}

// Sums compared at the precision the front end sends (thousandths).
bool NearlyEqual(long double a, long double b) { return std::fabs(a - b) < 1e-9L; }

}  // namespace

StatusPtr TServiceTavolix::InserirOuAtualizarItem(const std::string& AItemJson, bool Fechar) {
  (void)Fechar;
  json j = ReadPayloadJson(AItemJson);
  if (!j.is_object()) {
    const std::string msg = InvalidJsonMessage(AItemJson);
    ReportRefusedLine(FReporter, 0, msg, "");
    return Refusal(msg, "[]");
  }
  auto item = std::make_shared<TVendaItem>();
  item->SetJson(j);
  const int order = item->FAtendimentoId;
  auto recusa = [&](const std::string& msg, const std::string& motivo) {
    ReportRefusedLine(FReporter, order, motivo.empty() ? msg : msg + " (" + motivo + ")", AItemJson);
    return Refusal(msg, "[]");
  };

  // A database error is not a refusal (unless the values themselves are
  // refused): it leaves this call, so that the flush fails and the line stays
  // buffered for the next one. The log gets the database's message with the
  // line.
  try {
    TVendaItemDAO dao(FADConnection, FReporter);
    TCabecalhoVendaDAO cabecalho(FADConnection, FReporter);
    int id = item->FAtendimentoItemId;
    if (id != 0) {
      std::unique_ptr<TVendaItem> guardado = dao.GetVendaItem(id);
      if (!guardado) return recusa("Erro ao obter item do banco de dados.", "");
      if (!cabecalho.VendaAberta(guardado->FAtendimentoId))
        return recusa("Erro ao tentar salvar item.", "a venda " + std::to_string(guardado->FAtendimentoId) +
                                                          " não está aberta");
      if (guardado->FProdutoId == item->FProdutoId) {
        guardado->FQuantidade = item->FQuantidade;
        guardado->FValorTotal = item->FQuantidade * guardado->FValorUnitario;
        if (!dao.AtualizarQuantidade(*guardado)) return recusa("Erro ao tentar salvar item.", "");
      }
    } else {
      if (!cabecalho.VendaAberta(order))
        return recusa("Erro ao tentar salvar item.", "a venda " + std::to_string(order) + " não está aberta");
      // The fractions of one split item listed so far in this flush: a new
      // one that completes the unit takes what is left of it.
      TVendaItemList* fracoes = FVendaItens;
      if (fracoes && !fracoes->empty()) {
        long double s = 0;
        for (const auto& f : *fracoes) s += Arredondar(3, f->FQuantidade2);
        const long double total = item->FQuantidade + s + 0.01L;
        if (NearlyEqual(total, 1)) {
          item->FQuantidade = s + 0.01L;
          fracoes = nullptr;
        } else if (total > 1) {
          fracoes = nullptr;
        }
      }
      dao.PreencheDadosDoProduto(*item, FIBDatabase ? FIBDatabase : FADConnection);
      if (!dao.SaveRaisingDatabaseErrors(*item, FChavesDaLinha)) return recusa("Erro ao tentar salvar item.", "");
      id = item->FAtendimentoItemId;
      if (fracoes && item->FTipoItem == TTipoItemLancado::tilFracao) fracoes->push_back(item);
    }

    // Past this point the line is written: a failed read-back only costs
    // the answer, which the flush discards anyway.
    std::unique_ptr<TVendaItem> gravado;
    try {
      gravado = dao.GetVendaItem(id);
    } catch (const db::DbError& e) {
      dao.ReportDatabaseError("TServiceTavolix.InserirOuAtualizarItem", e);
    }
    return std::make_unique<THttpStatus200>(gravado ? gravado->ToJsonResposta().dump() : "{}");
  } catch (const db::DbError& e) {
    // Values the database refuses (a text longer than its column, say) would
    // fail every later flush the same way and hold the order's other lines
    // back: such a line is refused like any other.
    if (e.BadData()) return recusa("Erro ao tentar salvar item.", e.what());
    ReportRefusedLine(FReporter, order, e.what(), AItemJson);
    throw;
  }
}

StatusPtr TServiceTavolix::CancelarVendaItem(const std::string& AJsonVendaItem) {
  // The message may quote a payload with bytes that are not text: they are
  // written as the replacement character.
  auto mensagem = [](const std::string& msg) {
    return json::array({json{{"MENSAGEM", msg}}}).dump(-1, ' ', false, json::error_handler_t::replace);
  };
  json j = ReadPayloadJson(AJsonVendaItem);
  if (!j.is_object()) {
    const std::string msg = InvalidJsonMessage(AJsonVendaItem);
    return Refusal(msg, mensagem(msg));
  }
  auto inteiro = [&](const char* key) {
    const std::string v = JsonMemberText(j, key);
    return v.empty() ? 0 : TextToInteger(v);
  };
  const int linha = inteiro("itemCaixa");
  const int garcom = inteiro("idFuncionario");

  TVendaItemDAO dao(FADConnection, FReporter);
  if (!dao.CancelarVendaItem(linha, garcom, 0, "")) {
    const std::string msg = "Erro ao tentar cancelar item {" + std::to_string(linha) + "}.";
    return Refusal(msg, mensagem(msg));
  }
  dao.CalcularAtendimentoItem(linha, FIBDatabase ? FIBDatabase : FADConnection);
  return std::make_unique<THttpStatus200>(json{{"MENSAGEM", ""}}.dump());
}

}  // namespace ordalo
