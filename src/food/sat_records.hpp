#pragma once
// TDMSAT, the records module of SAT emission: the journal of device exchanges
// (DETALHE_SAT), the session stored on a receipt, and the fiscal-document
// tables (TBL_DF, TBL_DF_ITEM, TBL_DF_NUMERARIO) filed from an authorised CF-e.
//
// Threading: works on the connection it is given, which belongs to one SAT
// device; the caller holds that device's lock, so no two requests use a
// records module (or its connection) at the same time.

#include <string>

#include "db/firebird.hpp"

namespace ordalo {

class ErrorReporter;

class TDMSAT {
 public:
  TDMSAT(db::Connection& connection, ErrorReporter* reporter) : conn_(connection), reporter_(reporter) {}

  // The session counter the receipt was last sent under (CABECALHO_DO_CUPOM
  // keyed by the receipt id the closing stored); 0 when none. Read errors raise.
  int ConsultarNumeroSessao(int ACupomId);
  // True when the journal proves that the receipt's sending under `ASessao`
  // was answered without an authorisation: the first row of its latest run
  // of rows under that session (the sending's; later ones are consultations)
  // carries a code that is neither empty nor 06000. No row, a lost answer or
  // an authorisation give false. Read errors raise.
  bool EnvioDaSessaoRecusado(int ACupomId, int ASessao);
  // True when another receipt's row under `ASessao` came after this
  // receipt's sending under it: the device's record of that session may be
  // another sale's since. Read errors raise.
  bool SessaoReutilizada(int ACupomId, int ASessao);
  // One journal row, committed at once; a database error is reported and
  // rolled back (the journal never stops a closing).
  void SalvarDadosAdicionaisSAT(int ACupomId, int AAcao, int ASessao, const std::string& ACodigoMensagem,
                                const std::string& AMensagem, const std::string& AXml);
  // Files the authorised CF-e of the order in one transaction: true when every
  // row was written; otherwise rolled back, reported with the order and the
  // key, and false.
  bool SalvarTributosSAT(int ANumeroAtendimentoId, const std::string& AXMLSAT);
  // The order's TBL_DF row exists.
  bool DocumentoArquivado(int ANumeroAtendimentoId);

 private:
  db::Connection& conn_;
  ErrorReporter* reporter_;
};

}  // namespace ordalo
