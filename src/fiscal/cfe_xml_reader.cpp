// Loads the authorised CF-e (sale or cancellation) the device gives back. The
// search is by substring, tolerant of the differences between device makers;
// a refusal leaves what was read before it.

#include <chrono>
#include <type_traits>

#include "common/text.hpp"
#include "fiscal/cfe.hpp"
#include "fiscal/cfe_exceptions.hpp"
#include "fiscal/cfe_xml.hpp"
#include "fiscal/sat_configuracoes.hpp"

namespace ordalo {

// Static-only reader that writes straight into the fields of a TCFe. Venda and Cancelamento are
// reached through TCFe::SetXML and SetXMLCancelamento; Emitente, Item and InfAdic each fill one
// part of the document from an extracted element.
class CFeXmlReader {
 public:
  // Clears the document first, then fills it from a sale answer.
  static void Venda(TCFe& cfe, std::string_view xml);
  // Does not clear anything: it lays the cancellation fields over a document that already holds
  // the sale.
  static void Cancelamento(TCFe& cfe, std::string_view xml);

 private:
  static void Emitente(TCFe& cfe, const std::string& emit);
  static void Item(TCFe& cfe, const std::string& det);
  static void InfAdic(TCFe& cfe, const std::string& inf_adic, bool unescape_infcpl,
                      bool unescape_xtexto);
};

namespace {

// Tests only for a start tag beginning with the name. The element may still be empty or
// self-closed, and then reads give "" or 0.
bool Tem(const std::string& xml, std::string_view tag) {
  return xml.find("<" + std::string(tag)) != std::string::npos;
}

// Conteudo keeps entities as written and is used for codes and numbers. Texto unescapes them and
// is used for free text.
std::string Conteudo(const std::string& xml, std::string_view tag) { return ConteudoElemento(xml, tag); }
std::string Texto(const std::string& xml, std::string_view tag) {
  return DesescaparTextoXML(ConteudoElemento(xml, tag));
}

// Takes n characters from `from`. A start past the end gives an empty part, which is passed on to
// ParseInteger as it is. When ParseInteger returns no value, ECFe 100003 is thrown with `message`.
int ParteNumero(const std::string& text, std::size_t from, std::size_t n, const char* message) {
  std::string part = from < text.size() ? text.substr(from, n) : std::string();
  auto v = ParseInteger(part);
  if (!v)
    throw ECFe(message, "Não foi possível converter o valor '" + part + "' .", "", "", 100003);
  return *v;
}

// Days since 1899-12-30 plus the fraction of the day, as the date-time values
// of the document are kept.
double EncodeDateTime(const std::string& d, const std::string& h, bool venda) {
  // The date is read as fixed positions: year at 0 to 3, month at 4 to 5 and day at 6 to 7.
  int year = ParteNumero(d, 0, 4, "Erro de conversão.");
  int month = ParteNumero(d, 4, 2, "Erro de conversão.");
  int day = ParteNumero(d, 6, 2, "Erro de conversão.");
  // Only the message text of a bad time differs between the sale and the cancellation reading.
  const char* hmsg = venda ? "Erro de converão." : "Erro de conversão.";
  int hour = 0, minute = 0, second = 0;
  // A cancellation with an empty hEmi keeps midnight. The sale always parses the time, so an empty
  // one fails inside ParteNumero.
  if (venda || !h.empty()) {
    hour = ParteNumero(h, 0, 2, hmsg);
    minute = ParteNumero(h, 2, 2, hmsg);
    second = ParteNumero(h, 4, 2, hmsg);
  }
  using namespace std::chrono;
  year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                     std::chrono::day{static_cast<unsigned>(day)}};
  // ymd.ok() refuses month 13, or a day past the end of its month, before any time arithmetic
  // runs.
  if (!ymd.ok() || year < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 59)
    throw ECFe("Data ou hora de emissão inválida.",
               "Não foi possível converter a data '" + d + "' e hora '" + h +
                   "' de emissão.\r\nFormatação aceita data \"AAAAMMDD\" e hora \"HHMMSS\" da emissão.",
               "", "", 100002);
  auto days_since = (sys_days(ymd) - sys_days(std::chrono::year{1899} / 12 / 30)).count();
  // The time becomes a fraction of a day: 12:00:00 adds 43200 / 86400 = 0.5.
  return static_cast<double>(days_since) + (hour * 3600 + minute * 60 + second) / 86400.0;
}

// Bytes that are not UTF-8 came from a device that answered in its code
// page; they are taken as Latin-1 so that nothing is lost.
std::string ComoUtf8(std::string_view xml) {
  return IsValidUtf8(xml) ? std::string(xml) : Latin1ToUtf8(xml);
}

// Drops the three-character prefix of the Id and keeps at most 44 characters. An Id of three
// characters or fewer gives "".
std::string Digitos44(const std::string& chave) { return chave.size() > 3 ? chave.substr(3, 44) : ""; }

// Calls f with each open...close segment, both tags included, in document order. The search
// resumes after each close, so segments never overlap, and it stops at the first open that has no
// close after it.
template <typename F>
void Segmentos(const std::string& xml, std::string_view open, std::string_view close, F f) {
  std::size_t pos = 0;
  while (true) {
    std::size_t start = xml.find(open, pos);
    if (start == std::string::npos) return;
    std::size_t end = xml.find(close, start);
    if (end == std::string::npos) return;
    f(xml.substr(start, end + close.size() - start));
    pos = end + close.size();
  }
}

// Table position i maps to enum value i + 1, so TCodigoMP must list these codes in the same order,
// starting at 1. Any other text, empty included, gives mpOutros.
TCodigoMP CodigoMPDeTexto(const std::string& c) {
  static const char* const codes[] = {"01", "02", "03", "04", "05", "10", "11", "12", "13"};
  for (int i = 0; i < 9; ++i)
    if (c == codes[i]) return static_cast<TCodigoMP>(i + 1);
  return TCodigoMP::mpOutros;
}

}  // namespace

// The address is built as "xLgr, nro - xCpl", each part added only when present: "Rua A", "10" and
// "Sala 2" give "Rua A, 10 - Sala 2".
void CFeXmlReader::Emitente(TCFe& cfe, const std::string& emit) {
  TCFeEmitente& e = cfe.emitente_;
  e.cnpj_ = Conteudo(emit, "CNPJ");
  e.nome_fantasia_ = Texto(emit, "xFant");
  e.razao_social_ = Texto(emit, "xNome");
  std::string ender = ExtrairElemento(emit, "enderEmit");
  e.endereco_ = Texto(ender, "xLgr");
  if (Tem(ender, "nro")) e.endereco_ += ", " + Texto(ender, "nro");
  if (Tem(ender, "xCpl")) e.endereco_ += " - " + Texto(ender, "xCpl");
  e.ie_ = Conteudo(emit, "IE");
  e.im_ = Conteudo(emit, "IM");
}

void CFeXmlReader::Item(TCFe& cfe, const std::string& det) {
  // The item is appended before anything is read, so a throw below leaves a partly filled item in
  // the list.
  TCFeItensItem& it = cfe.itens_.Add();
  std::string prod = ExtrairElemento(det, "prod");
  std::string imposto = ExtrairElemento(det, "imposto");
  it.codigo_ = Texto(prod, "cProd");
  it.gtin_ = Texto(prod, "cEAN");
  it.nome_ = Texto(prod, "xProd");
  it.unidade_ = Texto(prod, "uCom");
  it.ncm_ = Conteudo(prod, "NCM");
  it.cest_ = Conteudo(prod, "CEST");
  it.cfop_ = Conteudo(prod, "CFOP");
  // qCom is looked for as a bare substring of prod, and its absence is refused with 100320.
  if (prod.find("qCom") == std::string::npos)
    throw ECFe("Tag qCom não encontrada.",
               "Não foi possível capturar o valor da quantidade comercial tag 'qCom' não encontrada.",
               "", "", 100320);
  it.quantidade_ = TextoParaValor(Conteudo(prod, "qCom"));
  if (Tem(prod, "vUnCom")) it.preco_ = TextoParaMoeda(Conteudo(prod, "vUnCom"));
  if (Tem(prod, "vProd")) it.valor_total_ = TextoParaMoeda(Conteudo(prod, "vProd"));
  // Discount and addition fall back to 0 when missing, while vUnCom, vProd and the two shares keep
  // the new item's own values.
  it.desconto_ = Tem(prod, "vDesc") ? TextoParaMoeda(Conteudo(prod, "vDesc")) : 0;
  it.acrescimo_ = Tem(prod, "vOutro") ? TextoParaMoeda(Conteudo(prod, "vOutro")) : 0;
  if (Tem(prod, "vRatAcr")) it.acrescimo_rateio_ = TextoParaMoeda(Conteudo(prod, "vRatAcr"));
  if (Tem(prod, "vRatDesc")) it.desconto_rateio_ = TextoParaMoeda(Conteudo(prod, "vRatDesc"));
  it.codigo_anp_ = TextoObsFiscoDet(prod, "Cod. Produto ANP");
  // A "Cod. CEST" observation, when not empty, replaces the CEST tag read above.
  std::string cest_obs = TextoObsFiscoDet(prod, "Cod. CEST");
  if (!cest_obs.empty()) it.cest_ = cest_obs;
  it.info_adicionais_ = Texto(det, "infAdProd");
  // Only "T" truncates; any other value, missing included, rounds.
  it.precisao_ = Conteudo(prod, "indRegra") == "T" ? TPrecisaoDecimal::pdTruncar
                                                   : TPrecisaoDecimal::pdArredondar;
  // Fuel needs both an ANP code and truncation. Otherwise the mere presence of ISSQN in imposto
  // chooses between service and goods.
  if (!it.codigo_anp_.empty() && it.precisao_ == TPrecisaoDecimal::pdTruncar)
    it.tipo_ = TTipoProduto::tpCombustiveis;
  else if (imposto.find("ISSQN") == std::string::npos)
    it.tipo_ = TTipoProduto::tpMercadoria;
  else
    it.tipo_ = TTipoProduto::tpServico;

  // Each item's value adds to the document total, which Venda zeroes before the items are read and
  // may replace afterwards with vCFeLei12741.
  if (Tem(imposto, "vItem12741")) {
    it.valor_aprox_ = TextoParaMoeda(Conteudo(imposto, "vItem12741"));
    cfe.totais_.valor_aprox_ += it.valor_aprox_;
  }

  if (it.tipo_ == TTipoProduto::tpServico) {
    std::string g = ExtrairElemento(imposto, "ISSQN");
    TCFeItensItemISSQN& s = it.issqn_;
    s.base_calculo_ = static_cast<float>(TextoParaValor(Conteudo(g, "vBC")));
    if (Tem(g, "vISSQN")) s.valor_servico_ = TextoParaMoeda(Conteudo(g, "vISSQN"));
    s.deducoes_ = TextoParaMoeda(Conteudo(g, "vDeducISSQN"));
    s.aliquota_ = static_cast<float>(TextoParaValor(Conteudo(g, "vAliq")));
    // A cMunFG that is not an integer leaves 0.
    s.municipio_ = IntegerOrDefault(Conteudo(g, "cMunFG"), 0);
    s.SetCodigoListaServico(Conteudo(g, "cListServ"));
    s.SetCodigoTribServMun(Texto(g, "cServTribMun"));
    s.ColocarNaturezaOperacaoISSQNPorCodigo(Conteudo(g, "cNatOp"));
    s.incentivo_ = Conteudo(g, "indIncFisc") == "1";
  } else {
    // Groups are tried in this order and the first found wins. Indexes 2 and 3 carry CSOSN, the
    // others CST; Orig "0" with CST "00" gives "000".
    const char* grupos[] = {"ICMS00", "ICMS40", "ICMSSN102", "ICMSSN900"};
    std::string g;
    int which = -1;
    for (int i = 0; i < 4 && which < 0; ++i)
      if (imposto.find(grupos[i]) != std::string::npos) {
        which = i;
        g = ExtrairElemento(imposto, grupos[i]);
      }
    if (which < 0)
      throw ECFe("Tag ICMS não encontrada.",
                 "Não foi possível capturar o imposto da tag ICMS não encontrada.", "", "", 100418);
    std::string code = Conteudo(g, "Orig") + Conteudo(g, which >= 2 ? "CSOSN" : "CST");
    it.icms_.ColocarCSTPorCodigo(code);
    if (Tem(g, "pICMS")) it.icms_.aliquota_ = static_cast<float>(TextoParaValor(Conteudo(g, "pICMS")));
    if (Tem(g, "vICMS")) it.icms_.valor_icms_ = TextoParaMoeda(Conteudo(g, "vICMS"));
  }

  // PIS and COFINS read alike; only their names and refusal codes differ.
  auto contribuicao = [&](auto& b, const std::string& nome, int nao_encontrada, int invalida,
                          int st_invalida) {
    const std::string p = "p" + nome;
    const std::string v = "v" + nome;
    // Index 0 is based on value and index 1 on quantity; indexes 2 and 3 carry only the CST, and
    // index 4 may take either form.
    const std::string grupos[] = {nome + "Aliq", nome + "Qtde", nome + "NT", nome + "SN", nome + "Outr"};
    int which = -1;
    for (int i = 0; i < 5 && which < 0; ++i)
      if (imposto.find(grupos[i]) != std::string::npos) which = i;
    if (which < 0)
      throw ECFe("Tag " + nome + " não encontrada.",
                 "Não foi possível capturar o imposto da tag " + nome + " não encontrada.", "", "",
                 nao_encontrada);
    std::string g = ExtrairElemento(imposto, grupos[which]);
    b.ColocarCSTPorCodigo(Conteudo(g, "CST"));
    using BaseT = std::remove_reference_t<decltype(b.tipo_)>;
    auto valor = [&] {
      // tipo_ 0 means by value and 1 by quantity. The rate is scaled by 100, so a pPIS of "0.0165"
      // is stored as 1.65.
      b.tipo_ = static_cast<BaseT>(0);
      b.base_ = TextoParaValor(Conteudo(g, "vBC"));
      b.aliquota_ = TextoParaValor(Conteudo(g, p)) * 100;
    };
    auto quantidade = [&] {
      b.tipo_ = static_cast<BaseT>(1);
      b.base_ = TextoParaValor(Conteudo(g, "qBCProd"));
      b.aliquota_ = TextoParaValor(Conteudo(g, "vAliqProd")) * 100;
    };
    if (which == 0) valor();
    if (which == 1) quantidade();
    // The value form wins when vBC and the rate are both present, then the quantity form; with
    // neither, `invalida` is raised.
    if (which == 4) {
      if (Tem(g, "vBC") && Tem(g, p))
        valor();
      else if (Tem(g, "qBCProd") && Tem(g, "vAliqProd"))
        quantidade();
      else
        throw ECFe("Tag " + nome + " inválida.", "Não foi possível capturar o imposto da tag " + nome + ".",
                   "", "", invalida);
    }
    // The NT and SN groups leave valor_ as it was.
    if (which == 0 || which == 1 || which == 4) {
      if (Tem(g, v)) b.valor_ = TextoParaMoeda(Conteudo(g, v));
    }
    // The ST group is searched for across the whole imposto text, not only inside the group found
    // above.
    b.st_ = imposto.find(nome + "ST") != std::string::npos;
    if (b.st_) {
      std::string st = ExtrairElemento(imposto, nome + "ST");
      // The same preference as for Outr applies: value form first, then quantity form, otherwise
      // `st_invalida` is raised.
      if (Tem(st, "vBC") && Tem(st, p)) {
        b.st_tipo_ = static_cast<BaseT>(0);
        b.st_base_ = TextoParaValor(Conteudo(st, "vBC"));
        b.st_aliquota_ = TextoParaValor(Conteudo(st, p));
      } else if (Tem(st, "qBCProd") && Tem(st, "vAliqProd")) {
        b.st_tipo_ = static_cast<BaseT>(1);
        b.st_base_ = TextoParaValor(Conteudo(st, "qBCProd"));
        b.st_aliquota_ = TextoParaValor(Conteudo(st, "vAliqProd"));
      } else {
        throw ECFe("Tag " + nome + "ST inválida.",
                   "Não foi possível capturar o imposto da tag " + nome + "ST.", "", "", st_invalida);
      }
      if (Tem(st, v)) b.st_valor_ = TextoParaMoeda(Conteudo(st, v));
    }
  };
  // Each tax has its own refusal codes: group missing, Outr group unreadable, ST group unreadable.
  contribuicao(it.pis_, "PIS", 100435, 100436, 100437);
  contribuicao(it.cofins_, "COFINS", 100455, 100456, 100457);
}

// The sale unescapes infCpl and turns "_BR_" into line feeds through SetObsContribuinte, and keeps
// xTexto raw. The cancellation stores infCpl raw and unescapes xTexto.
void CFeXmlReader::InfAdic(TCFe& cfe, const std::string& inf_adic, bool unescape_infcpl,
                           bool unescape_xtexto) {
  const bool has_cpl = inf_adic.find("infCpl") != std::string::npos;
  if (has_cpl) {
    std::string cpl = Conteudo(inf_adic, "infCpl");
    if (unescape_infcpl)
      cfe.inf_adic_.SetObsContribuinte(ReplaceAll(DesescaparTextoXML(cpl), "_BR_", "\n"));
    else
      cfe.inf_adic_.obs_ = cpl;
  }
  // The sale rebuilds the fiscal observations whether or not the taxpayer
  // wrote a text; the cancellation only together with it.
  if (!has_cpl && !unescape_infcpl) return;
  TCFeObsFisco& obs = cfe.inf_adic_.obs_fisco_;
  // Cleared before it is refilled, so loading again does not duplicate the observations.
  obs.Clear();
  Segmentos(inf_adic, "<obsFisco", "</obsFisco>", [&](const std::string& seg) {
    TCFeObsFiscoItens& o = obs.Add();
    o.Codigo = ValorAtributo(seg, "obsFisco", "xCampo");
    o.Descricao = unescape_xtexto ? Texto(seg, "xTexto") : Conteudo(seg, "xTexto");
  });
}

void CFeXmlReader::Venda(TCFe& cfe, std::string_view input) {
  // Limpar runs first, so any field missing from the answer comes back empty rather than keeping
  // an earlier sale's value.
  cfe.Limpar();
  // Converted before any search, so every helper works on UTF-8.
  const std::string xml = ComoUtf8(input);
  const std::string inf = ExtrairElemento(xml, "infCFe");
  // The version is set only when settings are attached; a missing or unknown version gives
  // vxAutomatico.
  if (cfe.configuracoes_) {
    std::string versao = ValorAtributo(inf, "infCFe", "versaoDadosEnt");
    TVersaoXML v = EqualsIgnoreCase(versao, "0.06")   ? TVersaoXML::vx006
                   : EqualsIgnoreCase(versao, "0.07") ? TVersaoXML::vx007
                   : EqualsIgnoreCase(versao, "0.08") ? TVersaoXML::vx008
                                                      : TVersaoXML::vxAutomatico;
    cfe.configuracoes_->SetVersaoXML(v);
  }
  const std::string ide = ExtrairElemento(inf, "ide");
  const std::string d_emi = Conteudo(ide, "dEmi");
  const std::string h_emi = Conteudo(ide, "hEmi");
  // An empty dEmi leaves the emission time as Limpar left it.
  if (!d_emi.empty()) cfe.identificacao_.emissao_ = EncodeDateTime(d_emi, h_emi, true);
  cfe.identificacao_.serial_sat_ = Conteudo(ide, "nserieSAT");
  if (Tem(ide, "nCFe")) cfe.identificacao_.numero_cfe_ = Conteudo(ide, "nCFe");
  // The whole Id, prefix included, is kept as the key; Digitos44 strips the prefix for the QR
  // text.
  cfe.chave_ = ValorAtributo(inf, "infCFe", "Id");
  const std::string assinatura_qr = Conteudo(ide, "assinaturaQRCODE");

  Emitente(cfe, ExtrairElemento(inf, "emit"));

  const std::string dest = ExtrairElemento(inf, "dest");
  // CNPJ is preferred over CPF; with neither, the document is "".
  cfe.destinatario_.documento_ = Tem(dest, "CNPJ") ? Conteudo(dest, "CNPJ") : Conteudo(dest, "CPF");
  cfe.destinatario_.nome_ = Texto(dest, "xNome");
  const std::string entrega = ExtrairElemento(inf, "entrega");
  TCFeEntrega& e = cfe.entrega_;
  e.logradouro_ = Texto(entrega, "xLgr");
  e.numero_ = Texto(entrega, "nro");
  e.complemento_ = Texto(entrega, "xCpl");
  e.bairro_ = Texto(entrega, "xBairro");
  e.municipio_ = Texto(entrega, "xMun");
  e.uf_ = Texto(entrega, "UF");

  // Zeroed because Item adds each item's value to it.
  cfe.totais_.valor_aprox_ = 0;
  Segmentos(inf, "<det", "</det>", [&](const std::string& det) { Item(cfe, det); });

  const std::string total = ExtrairElemento(inf, "total");
  const std::string icms_tot = ExtrairElemento(total, "ICMSTot");
  TCFeTotais& t = cfe.totais_;
  if (Tem(icms_tot, "vProd")) t.bruto_ = TextoParaMoeda(Conteudo(icms_tot, "vProd"));
  const std::string v_cfe = Conteudo(total, "vCFe");
  t.liquido_ = TextoParaMoeda(v_cfe);
  // The side that is missing reads as 0: vOutro "1.00" without vDesc gives +1.00.
  if (Tem(icms_tot, "vDesc") || Tem(icms_tot, "vOutro"))
    t.ajuste_itens_ = TextoParaMoeda(Conteudo(icms_tot, "vOutro")) - TextoParaMoeda(Conteudo(icms_tot, "vDesc"));
  const std::string desc_acr = ExtrairElemento(total, "DescAcrEntr");
  // The subtotal adjustment is the addition minus the discount, so a vDescSubtot of "2.50" alone
  // gives -2.50.
  t.ajuste_ = TextoParaMoeda(Conteudo(desc_acr, "vAcresSubtot")) -
              TextoParaMoeda(Conteudo(desc_acr, "vDescSubtot"));
  // When present, the document's own total replaces the sum Item built.
  if (Tem(total, "vCFeLei12741")) t.valor_aprox_ = TextoParaMoeda(Conteudo(total, "vCFeLei12741"));

  cfe.recebimentos_.Clear();
  const std::string pgto = ExtrairElemento(inf, "pgto");
  Segmentos(pgto, "<MP", "</MP>", [&](const std::string& seg) {
    TCFeMPsMP& mp = cfe.recebimentos_.Add();
    mp.codigo_ = CodigoMPDeTexto(Conteudo(seg, "cMP"));
    mp.valor_ = TextoParaMoeda(Conteudo(seg, "vMP"));
  });
  // A missing vTroco gives 0.
  t.troco_ = TextoParaMoeda(Conteudo(pgto, "vTroco"));

  // QR text fields are joined by '|' exactly as written in the XML, without reformatting: the 44
  // key digits, dEmi followed by hEmi, vCFe, the customer document and the signature.
  cfe.qr_venda_ = Digitos44(cfe.chave_) + "|" + d_emi + h_emi + "|" + v_cfe + "|" +
                  cfe.destinatario_.documento_ + "|" + assinatura_qr;

  InfAdic(cfe, ExtrairElemento(inf, "infAdic"), true, false);
}

// Nothing is cleared: the items, payments and totals of the sale stay, and only the fields read
// here are overwritten.
void CFeXmlReader::Cancelamento(TCFe& cfe, std::string_view input) {
  const std::string xml = ComoUtf8(input);
  const std::string inf = ExtrairElemento(xml, "infCFe");
  const std::string ide = ExtrairElemento(inf, "ide");
  const std::string d_emi = Conteudo(ide, "dEmi");
  const std::string h_emi = Conteudo(ide, "hEmi");
  // The date-time goes to canc_emissao_, and hEmi may be empty here.
  if (!d_emi.empty()) cfe.identificacao_.canc_emissao_ = EncodeDateTime(d_emi, h_emi, false);
  // The cancellation's own Id becomes chave_cancelamento_, while chCanc, the sale's key, goes
  // through SetChave.
  cfe.chave_cancelamento_ = ValorAtributo(inf, "infCFe", "Id");
  cfe.SetChave(ValorAtributo(inf, "infCFe", "chCanc"));
  cfe.identificacao_.canc_serial_sat_ = Conteudo(ide, "nserieSAT");
  cfe.identificacao_.canc_numero_ = Conteudo(ide, "nCFe");
  const std::string emit = ExtrairElemento(inf, "emit");
  // The issuer is read only when present, so otherwise the sale's issuer stays.
  if (!emit.empty()) Emitente(cfe, emit);
  const std::string dest = ExtrairElemento(inf, "dest");
  // This is overwritten even without a dest element, which leaves the document "".
  cfe.destinatario_.documento_ = Tem(dest, "CNPJ") ? Conteudo(dest, "CNPJ") : Conteudo(dest, "CPF");
  const std::string total = ExtrairElemento(inf, "total");
  const std::string v_cfe = Conteudo(total, "vCFe");
  cfe.totais_.liquido_ = TextoParaMoeda(v_cfe);
  cfe.qr_cancelamento_ = Digitos44(cfe.chave_cancelamento_) + "|" + d_emi + h_emi + "|" + v_cfe +
                         "|" + cfe.destinatario_.documento_ + "|" + Conteudo(ide, "assinaturaQRCODE");
  // The fiscal observations are rebuilt only when infCpl is present.
  InfAdic(cfe, ExtrairElemento(inf, "infAdic"), false, true);
}

void TCFe::SetXML(std::string_view xml) { CFeXmlReader::Venda(*this, xml); }
void TCFe::SetXMLCancelamento(std::string_view xml) { CFeXmlReader::Cancelamento(*this, xml); }

}  // namespace ordalo
