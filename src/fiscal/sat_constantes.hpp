#pragma once
// The shared enumerations of the fiscal library (CF-e document, SAT driver).
// Plain values; any thread may use them.

#include <cstdint>

namespace ordalo {

// Money in the fiscal library: a signed count of ten-thousandths (4 decimals),
// so that sums and roundings match the fixed-point arithmetic of the CF-e.
using Currency = std::int64_t;
constexpr Currency kCurrencyScale = 10000;

enum class TTipoProduto { tpMercadoria, tpCombustiveis, tpServico };
enum class TPrecisaoDecimal { pdArredondar, pdTruncar };
// omNaoInformado, then omOrigem0..omOrigem8 (origin digit = ordinal - 1).
enum class TOrigemMercadoria {
  omNaoInformado, omOrigem0, omOrigem1, omOrigem2, omOrigem3, omOrigem4,
  omOrigem5, omOrigem6, omOrigem7, omOrigem8
};
enum class TTributacaoICMS {
  trbNaoInformado,
  trbICMS00, trbICMS10, trbICMS20, trbICMS30, trbICMS40, trbICMS41, trbICMS50,
  trbICMS51, trbICMS60, trbICMS70, trbICMS90,
  trbSIMPLES101, trbSIMPLES102, trbSIMPLES103, trbSIMPLES201, trbSIMPLES202,
  trbSIMPLES203, trbSIMPLES300, trbSIMPLES400, trbSIMPLES500, trbSIMPLES900
};
enum class TNaturezaOperacaoISSQN {
  nosNaoInformado, nosTributacaoNoMunicipio, nosTributacaoForaDoMunicipio, nosIsencao,
  nosImune, nosSuspensoDecisaoJusticial, nosSuspensoProcessoAdministrativo,
  nosNaoTributavel, nosExportacaoServico
};
enum class TPISCST {
  pisNaoInformado, pis01, pis02, pis03, pis04, pis05, pis06, pis07, pis08, pis09, pis49, pis99
};
enum class TPISTipoBaseCalculo { pisBCValor, pisBCQuantidade };
enum class TCOFINSCST {
  cofNaoInformado, cof01, cof02, cof03, cof04, cof05, cof06, cof07, cof08, cof09, cof49, cof99
};
enum class TCOFINSTipoBaseCalculo { cofBCValor, cofBCQuantidade };
enum class TCodigoMP {
  mpNaoInformado, mpDinheiro, mpCheque, mpCartaoCredito, mpCartaoDebito, mpCreditoLoja,
  mpValeAlimentacao, mpValeRefeicao, mpValePresente, mpValeCombustivel, mpOutros
};
enum class TAmbienteSAT { taProducao, taHomologacao };
enum class TVersaoXML { vxAutomatico, vx006, vx007, vx008 };
enum class TCodigoImpressao { ciProd, ciEAN };

enum class TSATDriver {
  satNenhum, satEmulador, satDIMEP, satUrano, satSweda, satELGIN, satTANCA, satBematech,
  satSATRemoto, satGERTEC, satKryptus, satNitere, satDaruma, satControliD
};
enum class TSATRegimeTributarioISSQN {
  rtsMEMunicipal, rtsEstimativa, rtsSociedadeProfissionais, rtsCooperativa, rtsMEI
};
enum class TSATModeloCupom { mcCompleto, mcResumido };

template <typename E>
constexpr int Ordinal(E e) { return static_cast<int>(e); }

}  // namespace ordalo
