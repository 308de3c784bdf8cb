// The sale and cancellation XML the device takes: fixed element order, no
// declaration, no whitespace. The device validates the order, so it is kept
// exactly as the CF-e layout lists it.

#include <chrono>
#include <cstdio>

#include "common/text.hpp"
#include "fiscal/cfe.hpp"
#include "fiscal/cfe_exceptions.hpp"
#include "fiscal/cfe_xml.hpp"
#include "fiscal/sat_configuracoes.hpp"

namespace ordalo {

// Holds the two XML builders as static functions with no state: Venda writes a sale and
// Cancelamento writes a cancellation, both from a TCFe that must carry SAT settings, and TCFe::XML
// and TCFe::XMLCancelamento call them.
class CFeXmlWriter {
 public:
  // Takes a non-const document because it resets the totals' approximate tax value and sets each
  // item's rounding mode while writing.
  static std::string Venda(TCFe& cfe);
  // Writes the identification block and at most the buyer's document; the sale's items and
  // payments play no part.
  static std::string Cancelamento(const TCFe& cfe);
};

namespace {

// Appends the value as given, with no escaping, so callers pass free text through EscaparTextoXML
// first and pass only formatted numbers or fixed codes unescaped.
void Elemento(std::string& out, const char* tag, std::string_view value) {
  out += '<';
  out += tag;
  out += '>';
  out += value;
  out += "</";
  out += tag;
  out += '>';
}

// Both builders start here, so a document with no SAT settings throws ESAT before any XML is
// written.
const TSATConfiguracoes& Config(const TCFe& cfe) {
  if (!cfe.Configuracoes())
    throw ESAT("CF-e sem configuração do SAT.",
               "O documento CF-e precisa pertencer a um componente SAT para gerar o XML.");
  return *cfe.Configuracoes();
}

// Pads to at least three digits, e.g. 7 gives "007"; a value above 999 prints in full because the
// buffer holds any int.
std::string Tres(int value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%03d", value);
  return buf;
}

// Reads the current day from the system clock in UTC and returns true while that day is on or
// before the cut-off coded here.
bool AteFimDe2016() {
  using namespace std::chrono;
  return year_month_day{floor<days>(system_clock::now())} <= year{2016} / 12 / 31;
}

// Shared by sale and cancellation, so the software house CNPJ, signature and three-digit till
// number are the same in both.
void Ide(std::string& x, const TSATConfiguracoes& c) {
  x += "<ide>";
  Elemento(x, "CNPJ", c.CNPJSoftwareHouseXML());
  Elemento(x, "signAC", c.Assinatura());
  Elemento(x, "numeroCaixa", Tres(c.PDV()));
  x += "</ide>";
}

// An unset origin writes no element; otherwise the code is one less than the enum ordinal, e.g.
// ordinal 3 writes "2".
void Orig(std::string& x, TOrigemMercadoria o) {
  if (o == TOrigemMercadoria::omNaoInformado) return;
  Elemento(x, "Orig", std::to_string(Ordinal(o) - 1));
}

// An unset CST writes nothing at all, not even an empty ICMS group; any CST that no case lists
// writes an empty ICMS group.
void Icms(std::string& x, const TCFeItensItemICMS& icms, TVersaoXML v) {
  using T = TTributacaoICMS;
  T cst = icms.CST();
  if (cst == T::trbNaoInformado) return;
  x += "<ICMS>";
  switch (cst) {
    case T::trbICMS00: case T::trbICMS20: case T::trbICMS90:
      x += "<ICMS00>";
      Orig(x, icms.OrigemMercadoria());
      // CSTs 00, 20 and 90 share the ICMS00 group, with the CST text telling them apart and the
      // rate at two decimals.
      Elemento(x, "CST", cst == T::trbICMS00 ? "00" : cst == T::trbICMS20 ? "20" : "90");
      Elemento(x, "pICMS", FormatarNumeroXML(2, icms.Aliquota()));
      x += "</ICMS00>";
      break;
    case T::trbICMS40: case T::trbICMS41: case T::trbICMS50: case T::trbICMS60:
      x += "<ICMS40>";
      Orig(x, icms.OrigemMercadoria());
      if (cst == T::trbICMS40) Elemento(x, "CST", "40");
      if (cst == T::trbICMS41) Elemento(x, "CST", "41");
      if (cst == T::trbICMS60) Elemento(x, "CST", "60");
      // CST 50 is written only for layout 0.06; under other versions the ICMS40 group carries only
      // the origin.
      if (cst == T::trbICMS50 && v == TVersaoXML::vx006) Elemento(x, "CST", "50");
      x += "</ICMS40>";
      break;
    case T::trbSIMPLES102: case T::trbSIMPLES300: case T::trbSIMPLES400: case T::trbSIMPLES500:
      x += "<ICMSSN102>";
      Orig(x, icms.OrigemMercadoria());
      if (cst == T::trbSIMPLES102) Elemento(x, "CSOSN", "102");
      if (cst == T::trbSIMPLES300) Elemento(x, "CSOSN", "300");
      if (cst == T::trbSIMPLES500) Elemento(x, "CSOSN", "500");
      // CSOSN 400 is written only for layouts 0.07 and 0.08.
      if (cst == T::trbSIMPLES400 && (v == TVersaoXML::vx007 || v == TVersaoXML::vx008))
        Elemento(x, "CSOSN", "400");
      x += "</ICMSSN102>";
      break;
    case T::trbSIMPLES900:
      x += "<ICMSSN900>";
      Orig(x, icms.OrigemMercadoria());
      Elemento(x, "CSOSN", "900");
      Elemento(x, "pICMS", FormatarNumeroXML(2, icms.Aliquota()));
      x += "</ICMSSN900>";
      break;
    default:
      break;
  }
  x += "</ICMS>";
}

// Maps a PIS/COFINS CST ordinal to its two-digit code: 1 to 9 become "01" to "09", e.g. 4 gives
// "04", while 10 gives "49" and 11 gives "99".
std::string Cst2(int ordinal) {
  if (ordinal == 10) return "49";
  if (ordinal == 11) return "99";
  return "0" + std::to_string(ordinal);
}

// PIS and COFINS share their shape; `nome` is "PIS" or "COFINS".
template <typename Bloco>
void Contribuicao(std::string& x, const Bloco& b, const std::string& nome) {
  // Ordinal 0 means no CST, and the whole PIS or COFINS element is left out.
  int cst = Ordinal(b.Cst());
  const std::string p = "p" + nome;
  // Wraps the body in an element named by joining the tax name and the suffix, e.g. "PIS" and
  // "Aliq" give PISAliq.
  auto group = [&](const std::string& g, auto body) {
    std::string open = nome + g;
    x += "<" + open + ">";
    body();
    x += "</" + open + ">";
  };
  if (cst != 0) {
    x += "<" + nome + ">";
    if (cst == 1 || cst == 2) {
      group("Aliq", [&] {
        Elemento(x, "CST", Cst2(cst));
        Elemento(x, "vBC", FormatarNumeroXML(2, b.BaseCalculo()));
        Elemento(x, p.c_str(), FormatarNumeroXML(4, b.Aliquota()));
      });
    } else if (cst == 3) {
      group("Qtde", [&] {
        Elemento(x, "CST", "03");
        Elemento(x, "qBCProd", FormatarNumeroXML(4, b.BaseCalculo()));
        Elemento(x, "vAliqProd", FormatarNumeroXML(4, b.Aliquota()));
      });
    } else if (cst == 4 || (cst >= 6 && cst <= 9)) {
      group("NT", [&] { Elemento(x, "CST", Cst2(cst)); });
    } else if (cst == 10) {
      group("SN", [&] { Elemento(x, "CST", "49"); });
    } else if (cst == 11) {
      group("Outr", [&] {
        Elemento(x, "CST", "99");
        // Base type ordinal 1 selects the quantity form; any other base type writes the value form
        // with a two-decimal base.
        if (Ordinal(b.TipoBaseCalculo()) == 1) {
          Elemento(x, "qBCProd", FormatarNumeroXML(4, b.BaseCalculo()));
          Elemento(x, "vAliqProd", FormatarNumeroXML(4, b.Aliquota()));
        } else {
          Elemento(x, "vBC", FormatarNumeroXML(2, b.BaseCalculo()));
          Elemento(x, p.c_str(), FormatarNumeroXML(4, b.Aliquota()));
        }
      });
    }
    x += "</" + nome + ">";
  }
}

// Writes nothing unless ST() is set; the quantidade flag chosen by the caller picks between the
// quantity and value forms.
template <typename Bloco>
void ContribuicaoST(std::string& x, const Bloco& b, const std::string& nome, bool quantidade) {
  if (!b.ST()) return;
  x += "<" + nome + "ST>";
  if (quantidade) {
    Elemento(x, "qBCProd", FormatarNumeroXML(4, b.STBaseCalculo()));
    Elemento(x, "vAliqProd", FormatarNumeroXML(4, b.STAliquota()));
  } else {
    Elemento(x, "vBC", FormatarNumeroXML(2, b.STBaseCalculo()));
    Elemento(x, ("p" + nome).c_str(), FormatarNumeroXML(4, b.Aliquota()));
  }
  x += "</" + nome + "ST>";
}

// Any payment method not listed here is sent as "99".
const char* CodigoMP(TCodigoMP mp) {
  switch (mp) {
    case TCodigoMP::mpDinheiro: return "01";
    case TCodigoMP::mpCheque: return "02";
    case TCodigoMP::mpCartaoCredito: return "03";
    case TCodigoMP::mpCartaoDebito: return "04";
    case TCodigoMP::mpCreditoLoja: return "05";
    case TCodigoMP::mpValeAlimentacao: return "10";
    case TCodigoMP::mpValeRefeicao: return "11";
    case TCodigoMP::mpValePresente: return "12";
    case TCodigoMP::mpValeCombustivel: return "13";
    default: return "99";
  }
}

}  // namespace

std::string CFeXmlWriter::Venda(TCFe& cfe) {
  const TSATConfiguracoes& c = Config(cfe);
  TCFeTotais& totais = cfe.Totais();
  // Zeroed first because the item loop adds into it, so calling Venda twice does not double the
  // total.
  totais.valor_aprox_ = 0;
  const TVersaoXML v = c.VersaoXML();
  std::string x;
  // Reserves room ahead of time, allowing about 1 KB per item on top of 2 KB, to cut down on
  // reallocations.
  x.reserve(2048 + 1024 * static_cast<std::size_t>(cfe.Itens().Count()));
  x += "<CFe><infCFe versaoDadosEnt=\"";
  // The attribute follows the configured layout; any version other than 0.08 or 0.07 is sent as
  // "0.06".
  x += v == TVersaoXML::vx008 ? "0.08" : v == TVersaoXML::vx007 ? "0.07" : "0.06";
  x += "\">";
  Ide(x, c);

  x += "<emit>";
  Elemento(x, "CNPJ", c.CNPJEmitente());
  Elemento(x, "IE", c.IEEmitente());
  // The municipal registration goes out only when the sale has at least one service item.
  if (cfe.QuantidadeItensServico() > 0) Elemento(x, "IM", c.IMEmitente());
  // The regime code is the enum ordinal plus one, e.g. ordinal 0 gives "1".
  Elemento(x, "cRegTribISSQN", std::to_string(Ordinal(c.RegimeTributarioISSQN()) + 1));
  Elemento(x, "indRatISSQN", c.RateioDescontoServicos() ? "S" : "N");
  x += "</emit>";

  const TCFeDest& dest = cfe.Destinatario();
  if (!dest.Documento().empty() || !dest.Nome().empty()) {
    x += "<dest>";
    // The document's length picks the tag: 14 characters gives CNPJ and 11 gives CPF; any other
    // length writes only the name, if there is one.
    if (dest.Documento().size() == 14) Elemento(x, "CNPJ", dest.Documento());
    if (dest.Documento().size() == 11) Elemento(x, "CPF", dest.Documento());
    if (!dest.Nome().empty()) Elemento(x, "xNome", EscaparTextoXML(dest.Nome()));
    x += "</dest>";
  } else {
    // With neither document nor name, the empty dest element is still written, since the layout
    // fixes its place.
    x += "<dest />";
  }

  const TCFeEntrega& e = cfe.Entrega();
  // Delivery goes out only when all five required fields are filled; a missing one drops the whole
  // block, and the complement stays optional.
  if (!e.Logradouro().empty() && !e.Numero().empty() && !e.Bairro().empty() &&
      !e.Municipio().empty() && !e.UF().empty()) {
    x += "<entrega>";
    Elemento(x, "xLgr", EscaparTextoXML(e.Logradouro()));
    Elemento(x, "nro", EscaparTextoXML(e.Numero()));
    if (!e.Complemento().empty()) Elemento(x, "xCpl", EscaparTextoXML(e.Complemento()));
    Elemento(x, "xBairro", EscaparTextoXML(e.Bairro()));
    Elemento(x, "xMun", EscaparTextoXML(e.Municipio()));
    Elemento(x, "UF", EscaparTextoXML(e.UF()));
    x += "</entrega>";
  }

  // Read once before the loop, so every item in a sale uses the same decision.
  const bool cest_obs = AteFimDe2016();
  for (int i = 0; i < cfe.Itens().Count(); ++i) {
    TCFeItensItem& it = cfe.Itens().GetItem(i);
    // Item numbers start at 1, e.g. the third item gets nItem="3".
    x += "<det nItem=\"" + std::to_string(i + 1) + "\"><prod>";
    Elemento(x, "cProd", EscaparTextoXML(it.Codigo()));
    if (!it.GTIN().empty()) Elemento(x, "cEAN", EscaparTextoXML(it.GTIN()));
    Elemento(x, "xProd", EscaparTextoXML(it.Nome()));
    if (!it.NCM().empty()) Elemento(x, "NCM", EscaparTextoXML(it.NCM()));
    // A CEST element is written only for layout 0.08; the older layouts can carry the code in
    // obsFiscoDet instead, as shown below.
    if (!it.CEST().empty() && v == TVersaoXML::vx008) Elemento(x, "CEST", EscaparTextoXML(it.CEST()));
    Elemento(x, "CFOP", EscaparTextoXML(it.CFOP()));
    Elemento(x, "uCom", EscaparTextoXML(it.Unidade()));
    Elemento(x, "qCom", FormatarNumeroXML(4, it.Quantidade()));
    const bool combustivel = it.TipoProduto() == TTipoProduto::tpCombustiveis;
    // Stored on the item so later totals use the same rule: fuel truncates and shows a
    // three-decimal unit price, and every other product rounds at two decimals.
    it.precisao_ = combustivel ? TPrecisaoDecimal::pdTruncar : TPrecisaoDecimal::pdArredondar;
    Elemento(x, "vUnCom", FormatarMoedaXML(combustivel ? 3 : 2, it.Preco()));
    // indRegra matches the precision just set: T for truncation, A for rounding.
    Elemento(x, "indRegra", combustivel ? "T" : "A");
    if (it.Desconto() > 0) Elemento(x, "vDesc", FormatarMoedaXML(2, it.Desconto()));
    if (it.Acrescimo() > 0) Elemento(x, "vOutro", FormatarMoedaXML(2, it.Acrescimo()));
    if (!it.CodigoANP().empty()) {
      x += "<obsFiscoDet xCampoDet=\"Cod. Produto ANP\">";
      Elemento(x, "xTextoDet", EscaparTextoXML(it.CodigoANP()));
      x += "</obsFiscoDet>";
    } else if (combustivel && it.CFOP() == "5656" && v == TVersaoXML::vx008) {
      x += "<obsFiscoDet xCampoDet=\"Cod. Produto ANP\"><xTextoDet>999999999</xTextoDet></obsFiscoDet>";
    }
    if (cest_obs && !it.CEST().empty()) {
      x += "<obsFiscoDet xCampoDet=\"Cod. CEST\">";
      Elemento(x, "xTextoDet", EscaparTextoXML(it.CEST()));
      x += "</obsFiscoDet>";
    }
    x += "</prod><imposto>";
    // Each item's approximate tax is written and summed only when the setting asks for it; the sum
    // goes into vCFeLei12741 below.
    if (c.EnviarImpostosAprox()) {
      Elemento(x, "vItem12741", FormatarMoedaXML(2, it.ValorAproximadoImpostos()));
      totais.valor_aprox_ += it.ValorAproximadoImpostos();
    }
    if (it.TipoProduto() == TTipoProduto::tpServico) {
      const TCFeItensItemISSQN& s = it.ISSQN();
      x += "<ISSQN>";
      Elemento(x, "vDeducISSQN", FormatarMoedaXML(2, s.ValorDeducoesISSQN()));
      std::string aliq = FormatarNumeroXML(2, s.Aliquota());
      while (aliq.find('.') < 3) aliq.insert(aliq.begin(), '0');
      Elemento(x, "vAliq", aliq);
      if (s.CodigoMunicipioGerador() > 0) {
        char buf[16];
        // The municipality code is zero-padded to seven digits, and a zero or negative code is
        // left out.
        std::snprintf(buf, sizeof buf, "%07d", s.CodigoMunicipioGerador());
        Elemento(x, "cMunFG", buf);
      }
      if (!s.CodigoListaServico().empty()) Elemento(x, "cListServ", s.CodigoListaServico());
      if (!s.CodigoTribServMun().empty()) Elemento(x, "cServTribMun", EscaparTextoXML(s.CodigoTribServMun()));
      int nat = Ordinal(s.NaturezaOperacaoISSQN());
      // Only ordinals 1 to 8 are sent, as "01" to "08"; any other value leaves cNatOp out.
      if (nat >= 1 && nat <= 8) Elemento(x, "cNatOp", "0" + std::to_string(nat));
      Elemento(x, "indIncFisc", s.IncentivoFiscalISSQN() ? "1" : "2");
      x += "</ISSQN>";
    } else {
      Icms(x, it.ICMS(), v);
    }
    Contribuicao(x, it.PIS(), "PIS");
    ContribuicaoST(x, it.PIS(), "PIS", it.PIS().STTipoCalculo() == TPISTipoBaseCalculo::pisBCQuantidade);
    Contribuicao(x, it.COFINS(), "COFINS");
    // The COFINS-ST form follows the COFINS block's own base type.
    ContribuicaoST(x, it.COFINS(), "COFINS",
                   it.COFINS().TipoBaseCalculo() == TCOFINSTipoBaseCalculo::cofBCQuantidade);
    x += "</imposto>";
    if (!it.InformacoesAdicionais().empty())
      Elemento(x, "infAdProd", EscaparTextoXML(it.InformacoesAdicionais()));
    x += "</det>";
  }

  x += "<total>";
  // When both a discount and a surcharge are set, only the discount is written.
  if (totais.Acrescimo() > 0 || totais.Desconto() > 0) {
    x += "<DescAcrEntr>";
    if (totais.Desconto() > 0)
      Elemento(x, "vDescSubtot", FormatarMoedaXML(2, totais.Desconto()));
    else
      Elemento(x, "vAcresSubtot", FormatarMoedaXML(2, totais.Acrescimo()));
    x += "</DescAcrEntr>";
  }
  if (c.EnviarImpostosAprox()) Elemento(x, "vCFeLei12741", FormatarMoedaXML(2, totais.valor_aprox_));
  x += "</total>";

  if (cfe.Recebimentos().Count() > 0) {
    x += "<pgto>";
    for (int i = 0; i < cfe.Recebimentos().Count(); ++i) {
      const TCFeMPsMP& mp = cfe.Recebimentos().GetMP(i);
      x += "<MP>";
      Elemento(x, "cMP", CodigoMP(mp.CodigoMeioPagamento()));
      Elemento(x, "vMP", FormatarMoedaXML(2, mp.Valor()));
      // A card administrator code is written as three digits, and only when it is positive.
      if (mp.Administradora() > 0) Elemento(x, "cAdmC", Tres(mp.Administradora()));
      x += "</MP>";
    }
    x += "</pgto>";
  }

  std::string obs = cfe.InformacaoAdicionais().ObsContribuinte();
  if (!obs.empty()) {
    x += "<infAdic><infCpl>";
    // Newlines become "_BR_" before escaping, so the one-line XML keeps the line breaks as text.
    x += EscaparTextoXML(ReplaceAll(obs, "\n", "_BR_"));
    x += "</infCpl></infAdic>";
  }
  x += "</infCFe></CFe>";
  return x;
}

std::string CFeXmlWriter::Cancelamento(const TCFe& cfe) {
  const TSATConfiguracoes& c = Config(cfe);
  // The key goes into the attribute unescaped and taken as stored, so it must already be the full
  // access key of the sale being cancelled.
  std::string x = "<CFeCanc><infCFe chCanc=\"" + cfe.Chave() + "\">";
  Ide(x, c);
  x += "<emit />";
  const std::string& doc = cfe.Destinatario().Documento();
  // The buyer is identified only when there is a document and the setting allows it; otherwise an
  // empty dest is written.
  if (!doc.empty() && c.CancelamentoIdentitidicacao()) {
    x += "<dest>";
    // Unlike a sale, any length other than 14 is sent as CPF.
    Elemento(x, doc.size() == 14 ? "CNPJ" : "CPF", doc);
    x += "</dest>";
  } else {
    x += "<dest />";
  }
  x += "<total /><infAdic /></infCFe></CFeCanc>";
  return x;
}

// Writing the sale XML changes the document's totals and item precision, which is why XML is
// non-const and XMLCancelamento is const.
std::string TCFe::XML() { return CFeXmlWriter::Venda(*this); }
std::string TCFe::XMLCancelamento() const { return CFeXmlWriter::Cancelamento(*this); }

}  // namespace ordalo
