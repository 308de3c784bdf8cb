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
  // What the journal tells of the receipt's sending under `ASessao` (the
  // first row of its latest run of rows under that session; later ones are
  // consultations). Read errors raise.
  struct EnvioDaSessao {
    // The sending left a row (a failed journal write leaves none).
    bool registrado = false;
    // The device refused the sale (06001 to 06098): it was not issued.
    bool recusado = false;
    // Another receipt's sending under the session (the first row of one of
    // its runs) came after this one: the device's record of the session may
    // be another's since.
    bool reutilizada = false;
    // Journal rows of every receipt after the sending's: each stands for at
    // most three session numbers (the closing's preparation, a consultation
    // and a status query), so a few hundred of them may hide a lap of the
    // counter that no journalled sending shows.
    long long linhas_depois = 0;
  };
  EnvioDaSessao ConsultarEnvioDaSessao(int ACupomId, int ASessao);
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
