/*
 * Decides whether a tab number may be used for an order. The public entry answers 204 or 404. The
 * check behind it counts today's rows of the tab register and, by the Config.ini "ATENDIMENTO"
 * settings ABRE_COMANDA and REAPROVEITA_COMANDA, lets a tab be opened, reused or refused. Each
 * count and lookup runs in its own transaction.
 */
#include "food/comanda_dao.hpp"

#include "common/ini_file.hpp"
#include "common/text.hpp"

namespace ordalo {

namespace {

const char* const kComandaIndisponivel =
    "Comanda não existe ou já está em uso e não pode ser reaberta por este terminal.";

// Tab numbers that are not whole numbers (letters allowed) are not kept in
// the register and are never checked against it.
bool IsWholeNumber(const std::string& s) { return ParseInteger(s).has_value(); }

std::unique_ptr<TCustomHttpStatus> ReleasedAnswer() { return std::make_unique<THttpStatus204>(); }

std::unique_ptr<TCustomHttpStatus> RefusedAnswer(const std::string& mensagem) {
  auto s = std::make_unique<THttpStatus404>();
  s->SetMensagemErro(mensagem);
  return s;
}

// Matches rows with no date, or dated on today's calendar day by the server clock at any hour; it
// is appended after the WHERE of both queries.
const char* const kDataDeHoje =
    "  AND (CD.DATA IS NULL OR (EXTRACT(DAY FROM CD.DATA) = EXTRACT(DAY FROM CURRENT_TIMESTAMP)   AND "
    "EXTRACT(MONTH FROM CD.DATA) = EXTRACT(MONTH FROM CURRENT_TIMESTAMP)   AND EXTRACT(YEAR FROM CD.DATA) = "
    "EXTRACT(YEAR FROM CURRENT_TIMESTAMP)))";

}  // namespace

std::unique_ptr<TCustomHttpStatus> TComandaDAO::ComandaStatusLiberado(const std::string& AComandaId) {
  if (AComandaId.empty()) return RefusedAnswer("Comanda não encontrada ou inválida.");
  auto r = VerificarComandaLiberada(AComandaId);
  // The check has already run, so its queries, and any error they raise, happen even when this
  // setting lets every tab through.
  if (ConfigLocais().ReadString("ATENDIMENTO", "COMANDA_VALIDA", "N") == "N") return ReleasedAnswer();
  return r;
}

int TComandaDAO::ContarDetalhesDeHoje(const std::string& AComandaId, bool AApenasBloqueadas) {
  std::string sql =
      "SELECT COUNT(CD.COMANDA_DETALHE_COD) AS BLOQUEADO FROM COMANDA_DETALHE CD LEFT JOIN COMANDA CC ON "
      "CC.COMANDA_COD = CD.COMANDA_COD  WHERE CD.COMANDA_NUMERO = :NUMERO_COMANDA ";
  // The COMANDA join is a LEFT JOIN: a detail row with no series row has a null STATUS and counts
  // only when LIBERADO is 0.
  if (AApenasBloqueadas) sql += " AND (CD.LIBERADO = 0 OR CC.STATUS =:STATUS) ";
  sql += kDataDeHoje;
  auto tx = ConfigurarTransaction();
  auto q = tx.Prepare(sql);
  q.SetText("NUMERO_COMANDA", AComandaId);
  if (AApenasBloqueadas) q.SetInt("STATUS", 0);
  q.Open();
  int n = q.Next() ? q.Field("BLOQUEADO").AsInt(0) : 0;
  q.Close();
  tx.Commit();
  return n;
}

std::unique_ptr<TCustomHttpStatus> TComandaDAO::VerificarComandaLiberada(const std::string& AComandaId) {
  if (!IsWholeNumber(AComandaId)) return ReleasedAnswer();
  const bool abre = ConfigLocais().ReadString("ATENDIMENTO", "ABRE_COMANDA", "S") == "S";

  // Any blocked row today, or no row today at all, leaves the choice to ABRE_COMANDA alone.
  if (ContarDetalhesDeHoje(AComandaId, true) > 0) return abre ? ReleasedAnswer() : RefusedAnswer(kComandaIndisponivel);
  if (ContarDetalhesDeHoje(AComandaId, false) == 0) return abre ? ReleasedAnswer() : RefusedAnswer(kComandaIndisponivel);
  if (ConfigLocais().ReadString("ATENDIMENTO", "REAPROVEITA_COMANDA", "S") == "S") return ReleasedAnswer();

  auto tx = ConfigurarTransaction();
  auto q = tx.Prepare(std::string(
                          " SELECT FIRST 1 CD.DATA_FECHAMENTO FROM COMANDA_DETALHE CD  LEFT JOIN COMANDA CC ON "
                          "CC.COMANDA_COD = CD.COMANDA_COD  WHERE CD.COMANDA_NUMERO = :NUMERO_COMANDA ") +
                      kDataDeHoje);
  q.SetText("NUMERO_COMANDA", AComandaId);
  q.Open();
  // Only the first row the query returns is looked at; a null DATA_FECHAMENTO counts as still
  // open.
  bool fechada = q.Next() && !q.Field("DATA_FECHAMENTO").IsNull();
  q.Close();
  tx.Commit();
  // With ABRE_COMANDA "N" every path past the counts ends refused; for example, tab "12" with
  // today's rows all released and REAPROVEITA_COMANDA "N" is refused.
  if (!fechada && abre) return ReleasedAnswer();
  return RefusedAnswer(kComandaIndisponivel);
}

}  // namespace ordalo
