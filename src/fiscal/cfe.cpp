/*
 * Validating setters for the parts of an electronic fiscal coupon: identification, emitter,
 * consumer, delivery address, each item's ICMS, ISSQN, PIS and COFINS taxes, item data, totals,
 * payments and additional information. Each setter normalizes its input (digits only, trimmed,
 * length-limited, accents removed). A value that breaks its rule is thrown through Recusar as an
 * ECFe carrying an error number, field codes, an id, a message and a description. PIS and COFINS
 * share the TCFeContribuicao template, whose last parameter picks their refusal texts. Each part's
 * Limpar restores its defaults, and TCFe::Limpar calls them in turn.
 */
#include "fiscal/cfe.hpp"

#include <cstdio>

#include "common/text.hpp"
#include "fiscal/cfe_exceptions.hpp"
#include "fiscal/cfe_text.hpp"

namespace ordalo {

namespace {

// Every refusal in this file ends here: the ECFe carries the message, the description, the field
// codes (several are joined by ';'), the id and the number, and the setter that called it does not
// return.
[[noreturn]] void Recusar(int erro_id, const char* campo, const char* id, const char* message,
                          const std::string& descricao) {
  throw ECFe(message, descricao, campo, id, erro_id);
}

// Texts of at most `n` characters that must keep at least two when not empty.
std::string TextoMinimo(std::string_view value, std::size_t n, int erro_id, const char* campo,
                        const char* id, const char* message, const char* descricao,
                        bool fold) {
  // The length test runs on the already limited text and before accents are removed. An empty
  // value is accepted, while one that keeps a single character is refused.
  std::string s = LimitarTexto(value, n);
  if (!s.empty() && TamanhoTexto(s) < 2) Recusar(erro_id, campo, id, message, descricao);
  return fold ? RemoverAcentos(s) : s;
}

template <typename T>
void NaoNegativo(T& field, T value, int erro_id, const char* campo, const char* message,
                 const char* descricao) {
  // The field is zeroed before the check, so a refused negative leaves it at 0, never at the value
  // it held before. Zero itself is accepted.
  field = 0;
  if (value < 0) Recusar(erro_id, campo, "", message, descricao);
  field = value;
}

// Spaces are normalized before the length limit, so the limit counts the normalized text.
std::string ItemTexto(std::string_view value, std::size_t n) {
  return LimitarTexto(NormalizarEspacos(value), n);
}

}  // namespace

// ---- identification, emitter, consumer, delivery ----

void TCFeIdentificacao::Limpar() { *this = TCFeIdentificacao(); }

// Clearing first means a refused CNPJ leaves the emitter with no CNPJ. The check and the stored
// value both use the digits only, and an empty result is stored without a check.
void TCFeEmitente::SetCNPJ(std::string_view value) {
  cnpj_.clear();
  std::string d = SomenteNumeros(value);
  // The one literal compared here is stored without the ValidarCPFCNPJ test.
  if (!d.empty() && d != "11111111111111" && !ValidarCPFCNPJ(d))
    Recusar(100051, "C02", "C02", "Número de documento (CNPJ) inválido.",
            "O número do CNPJ do emitente informado é inválido.");
  cnpj_ = d;
}

// Each piece is taken only from the digits that exist. A short or empty CNPJ gives just its
// separators: an empty one gives "../-", and "12345678000190" gives "12.345.678/0001-90".
std::string TCFeEmitente::CNPJFormatado() const {
  auto part = [&](std::size_t from, std::size_t n) {
    return from < cnpj_.size() ? cnpj_.substr(from, n) : std::string();
  };
  return part(0, 2) + "." + part(2, 3) + "." + part(5, 3) + "/" + part(8, 4) + "-" + part(12, 2);
}

void TCFeEmitente::Limpar() { *this = TCFeEmitente(); }

// The document is checked as it is received but stored as its digits only. An empty value is
// accepted and clears it.
void TCFeDest::SetDocumento(std::string_view value) {
  documento_.clear();
  if (!value.empty() && !ValidarCPFCNPJ(value))
    Recusar(100101, "G30;G31", "E02;E03", "Número de documento (CPF ou CNPJ) inválido.",
            "O número do CPF ou CNPJ do destinatário informado é inválido.");
  documento_ = SomenteNumeros(value);
}

void TCFeDest::SetNome(std::string_view value) {
  nome_.clear();
  // The name is cut to 60, refused when one character is left, and stored without accents.
  nome_ = TextoMinimo(value, 60, 100111, "G32", "E04", "Nome do destinatário inválido.",
                      "O nome do destinatário é muito curto (inferior a duas letras).", true);
}

std::string TCFeDest::DocumentoFormatado() const {
  const std::string& d = documento_;
  // Only the stored digit counts are formatted: 11 digits as in "123.456.789-01", 14 as in the
  // CNPJ layout. Any other length gives an empty text.
  if (d.size() == 11) return d.substr(0, 3) + "." + d.substr(3, 3) + "." + d.substr(6, 3) + "-" + d.substr(9, 2);
  if (d.size() == 14)
    return d.substr(0, 2) + "." + d.substr(2, 3) + "." + d.substr(5, 3) + "/" + d.substr(8, 4) + "-" + d.substr(12, 2);
  return "";
}

void TCFeDest::Limpar() { *this = TCFeDest(); }

void TCFeEntrega::SetLogradouro(std::string_view value) {
  logradouro_.clear();
  logradouro_ = TextoMinimo(value, 60, 100211, "G02", "", "Logradouro de entrega inválido.",
                            "O logradouro de entrega informado é muito curto (Menor que dois caracteres).",
                            true);
}

// Unlike the other address fields, the number has no minimum and keeps its accents.
void TCFeEntrega::SetNumero(std::string_view value) { numero_ = LimitarTexto(value, 60); }

void TCFeEntrega::SetComplemento(std::string_view value) {
  complemento_ = RemoverAcentos(LimitarTexto(value, 60));
}

void TCFeEntrega::SetBairro(std::string_view value) { bairro_ = RemoverAcentos(LimitarTexto(value, 60)); }

void TCFeEntrega::SetMunicipio(std::string_view value) {
  municipio_.clear();
  municipio_ = TextoMinimo(value, 60, 100212, "G06", "", "Município de entrega inválido.",
                           "O nome do município informado no endereço de entrega é muito curto (Menor que dois caracteres).",
                           true);
}

// The two-character rule is tested on what LimitarTexto returns for a limit of 2, not on the raw
// input. An empty UF is accepted.
void TCFeEntrega::SetUF(std::string_view value) {
  uf_.clear();
  std::string s = LimitarTexto(value, 2);
  if (!s.empty() && TamanhoTexto(s) != 2)
    Recusar(100213, "G07", "", "UF de entrega inválida.",
            "A UF informada no endereço de entrega é inválida (Diferente de dois caracteres).");
  uf_ = s;
}

void TCFeEntrega::Limpar() { *this = TCFeEntrega(); }

// ---- taxes ----

namespace {
// The 21 ICMS tax-situation codes, in the order whose position plus one gives the TTributacaoICMS
// value in ColocarCSTPorCodigo.
const char* const kCstIcms[] = {"00", "10", "20", "30", "40", "41", "50", "51", "60", "70", "90",
                                "101", "102", "103", "201", "202", "203", "300", "400", "500", "900"};
}

// The first character is the origin digit, from '0' to '8'. Up to the next three characters, once
// trimmed, must be one of the listed codes, so "000" and "0102" pass and "9000" fails.
bool TCFeItensItemICMS::VerificarSeCSTICMSValida(std::string_view code) {
  if (code.empty() || code[0] < '0' || code[0] > '8') return false;
  std::string rest = Trim(code.substr(1, 3));
  if (rest.size() != 2 && rest.size() != 3) return false;
  for (const char* c : kCstIcms)
    if (rest == c) return true;
  return false;
}

void TCFeItensItemICMS::SetOrigemMercadoria(TOrigemMercadoria value) {
  if (value == TOrigemMercadoria::omNaoInformado || Ordinal(value) > 9)
    Recusar(100326, "N06", "N06", "O código de origem da mercadoria inválido.",
            "O código de origem da mercadoria informado é inválido.");
  origem_ = value;
}

// Origin and tax situation are reset first, so an empty code leaves both unset without a refusal,
// and a refused code leaves them unset too.
void TCFeItensItemICMS::ColocarCSTPorCodigo(std::string_view code) {
  origem_ = TOrigemMercadoria::omNaoInformado;
  cst_ = TTributacaoICMS::trbNaoInformado;
  if (code.empty()) return;
  if (!VerificarSeCSTICMSValida(code))
    Recusar(100414, "N07;N10", "", "CST do ICMS inválido.", "O CST do ICMS informado não é válido.");
  // The origin digit plus one is the enum value: '0' gives ordinal 1, and '8' gives 9, the highest
  // SetOrigemMercadoria accepts.
  SetOrigemMercadoria(static_cast<TOrigemMercadoria>(code[0] - '0' + 1));
  std::string rest = Trim(code.substr(1, 3));
  // The match's position plus one becomes the enum value: "0102" finds "102" at position 12 and
  // stores ordinal 13.
  for (int i = 0; i < 21; ++i)
    if (rest == kCstIcms[i]) cst_ = static_cast<TTributacaoICMS>(i + 1);
}

void TCFeItensItemICMS::SetAliquota(float value) {
  NaoNegativo(aliquota_, value, 100417, "N08", "Alíquota de ICMS inválida.",
              "A alíquota do ICMS do produto não pode ser inferior a zero.");
}

void TCFeItensItemICMS::Limpar() { *this = TCFeItensItemICMS(); }

void TCFeItensItemISSQN::SetValorDeducoesISSQN(Currency value) {
  NaoNegativo(deducoes_, value, 100421, "U02", "Valor das deduções para o ISSQN inválido.",
              "Não é permitido valor inferior a zero para deduções do ISSQN.");
}

void TCFeItensItemISSQN::SetAliquota(float value) {
  NaoNegativo(aliquota_, value, 100422, "U04", "Alíquota de ISS inválida.",
              "Alíquota do ISSQN do serviço inválido (Não é permitido alíquota inferior a zero).");
}

// Accepted are 0 or below, 1100015 through 5300108, and 9999999. Anything else is refused with the
// field left at 0.
void TCFeItensItemISSQN::SetCodigoMunicipioGerador(int value) {
  municipio_ = 0;
  if ((value > 0 && value < 1100015) || (value > 5300108 && value != 9999999))
    Recusar(100423, "U06", "", "Código do municipio do fato gerador inválido.",
            "Código do municipio do fato gerador do serviço inválido.");
  municipio_ = value;
}

bool TCFeItensItemISSQN::VerificarSeCodigoDoServicoValido(std::string_view code) {
  return CodigoServicoNaLista(NormalizarCodigoServico(code));
}

// The same normalization is used for the check and for the value stored, so what is kept is
// exactly what was found in the list.
void TCFeItensItemISSQN::SetCodigoListaServico(std::string_view value) {
  lista_servico_.clear();
  if (!VerificarSeCodigoDoServicoValido(value))
    Recusar(100424, "U07", "", "Código do serviço inválido.",
            "O código informado não faz parte da lista de códigos de serviços da Lei Complementar 116/2003.");
  lista_servico_ = NormalizarCodigoServico(value);
}

// Line breaks are dropped, not replaced, before the 20-character limit.
void TCFeItensItemISSQN::SetCodigoTribServMun(std::string_view value) {
  std::string s;
  for (char c : value)
    if (c != '\r' && c != '\n') s += c;
  trib_serv_mun_ = LimitarTexto(s, 20);
}

// Exactly two characters after trimming, whose integer is 1 to 8, so "01" passes and "1" or "09"
// do not.
bool TCFeItensItemISSQN::VerificarSeNaturezaOperacaoISSQNValida(std::string_view code) {
  std::string s = Trim(code);
  if (s.size() != 2) return false;
  auto v = ParseInteger(s);
  return v && *v >= 1 && *v <= 8;
}

void TCFeItensItemISSQN::ColocarNaturezaOperacaoISSQNPorCodigo(std::string_view code) {
  natureza_ = TNaturezaOperacaoISSQN::nosNaoInformado;
  if (!VerificarSeNaturezaOperacaoISSQNValida(code))
    Recusar(100428, "U01", "", "Natureza da operação do ISSQN inválida.",
            "O natureza da operação do ISSQN informado não é válido.");
  // The code's integer is the enum value as it is: "03" stores ordinal 3.
  natureza_ = static_cast<TNaturezaOperacaoISSQN>(*ParseInteger(Trim(code)));
}

void TCFeItensItemISSQN::Limpar() { *this = TCFeItensItemISSQN(); }

namespace {

// The numbers, field codes, messages and descriptions of the five refusals a contribution can
// raise: CST, base, rate, and substitution base and rate.
struct ContribuicaoTextos {
  int cst_id; const char* cst_campo; const char* cst_msg; const char* cst_desc;
  int base_id; const char* base_campo; const char* base_msg; const char* base_desc;
  int aliq_id; const char* aliq_campo; const char* aliq_msg; const char* aliq_desc;
  int stbase_id; const char* stbase_campo; const char* stbase_msg; const char* stbase_desc;
  int staliq_id; const char* staliq_campo; const char* staliq_msg; const char* staliq_desc;
};

const ContribuicaoTextos kPis = {
    100432, "Q07", "CST do PIS inválido.", "O CST do PIS informado não é válido.",
    100433, "Q08;Q11", "Base de cálculo do PIS inválido.",
    "Não é permitido um valor inferior a zero para a base de cálculo do PIS.",
    100434, "Q09;Q12", "Alíquota do PIS inválido.",
    "Não é permitido um valor inferior a zero para a alíquota do PIS.",
    100441, "R02;R04", "Valor da base de cálculo do PIS em ST inválido.",
    "Não é permitido um valor inferior a zero para a base de cálculo do PIS em substituição tributária",
    100442, "R03;R05", "Alíquota do PIS em ST inválido.",
    "Não é permitido um valor inferior a zero para a alíquota do PIS em substituição tributária"};

const ContribuicaoTextos kCofins = {
    100452, "S07", "CST do COFINS inválido.", "O CST do COFINS informado não é válido.",
    100453, "S08;S11", "Valor da base de cálculo do COFINS inválido.",
    "Não é permitido um valor inferior a zero para a base de cálculo do COFINS.",
    100454, "S09;S12", "Alíquota do COFINS inválido.",
    "Não é permitido o valor inferior a zero para a alíquota do COFINS.",
    100461, "T02;T04", "Valor da base de cálculo do COFINS em ST inválido.",
    "Não é permitido um valor inferior a zero para a base de cálculo do COFINS em substituição tributária.",
    100462, "T03;T05", "Alíquota do COFINS em ST inválido.",
    "Não é permitido um valor inferior a zero para a alíquota do COFINS em substituição tributária."};

// The template's number picks the texts: 100432 gives the PIS table, and any other number the
// COFINS one.
template <int kFirstCode>
const ContribuicaoTextos& Textos() {
  return kFirstCode == 100432 ? kPis : kCofins;
}

}  // namespace

// Two characters after trimming, with no leading sign, whose value is 1 to 9, 49 or 99. So "05"
// and "49" pass, while "5" and "10" fail.
template <typename CST, typename Base, int K>
bool TCFeContribuicao<CST, Base, K>::VerificarSeCSTValida(std::string_view code) {
  std::string s = Trim(code);
  if (s.size() != 2) return false;
  auto v = ParseInteger(s);
  return v && ((*v >= 1 && *v <= 9) || *v == 49 || *v == 99) && s[0] != '+' && s[0] != '-';
}

template <typename CST, typename Base, int K>
void TCFeContribuicao<CST, Base, K>::ColocarCSTPorCodigo(std::string_view code) {
  cst_ = CST{};
  const ContribuicaoTextos& t = Textos<K>();
  if (!VerificarSeCSTValida(code)) Recusar(t.cst_id, t.cst_campo, "", t.cst_msg, t.cst_desc);
  int v = *ParseInteger(Trim(code));
  // 1 to 9 are stored as they are, 49 becomes ordinal 10 and 99 becomes 11. Since the CST is reset
  // first, a refused code leaves it at its default.
  cst_ = static_cast<CST>(v == 49 ? 10 : v == 99 ? 11 : v);
}

template <typename CST, typename Base, int K>
void TCFeContribuicao<CST, Base, K>::SetBaseCalculo(long double value) {
  const ContribuicaoTextos& t = Textos<K>();
  NaoNegativo(base_, value, t.base_id, t.base_campo, t.base_msg, t.base_desc);
}

template <typename CST, typename Base, int K>
void TCFeContribuicao<CST, Base, K>::SetAliquota(long double value) {
  const ContribuicaoTextos& t = Textos<K>();
  NaoNegativo(aliquota_, value, t.aliq_id, t.aliq_campo, t.aliq_msg, t.aliq_desc);
}

template <typename CST, typename Base, int K>
void TCFeContribuicao<CST, Base, K>::SetSTBaseCalculo(long double value) {
  const ContribuicaoTextos& t = Textos<K>();
  NaoNegativo(st_base_, value, t.stbase_id, t.stbase_campo, t.stbase_msg, t.stbase_desc);
}

template <typename CST, typename Base, int K>
void TCFeContribuicao<CST, Base, K>::SetSTAliquota(long double value) {
  const ContribuicaoTextos& t = Textos<K>();
  NaoNegativo(st_aliquota_, value, t.staliq_id, t.staliq_campo, t.staliq_msg, t.staliq_desc);
}

template <typename CST, typename Base, int K>
void TCFeContribuicao<CST, Base, K>::Limpar() {
  *this = TCFeContribuicao();
}

// Only these two instantiations exist, one with each table of refusal texts.
template class TCFeContribuicao<TPISCST, TPISTipoBaseCalculo, 100432>;
template class TCFeContribuicao<TCOFINSCST, TCOFINSTipoBaseCalculo, 100452>;

// ---- item ----

void TCFeItensItem::SetCodigo(std::string_view value) { codigo_ = ItemTexto(value, 60); }
void TCFeItensItem::SetCodigoANP(std::string_view value) { codigo_anp_ = ItemTexto(value, 60); }
void TCFeItensItem::SetInformacoesAdicionais(std::string_view value) {
  info_adicionais_ = ItemTexto(value, 500);
}

void TCFeItensItem::SetNome(std::string_view value) {
  // A name that is blank after trimming is refused, and the stored name is the normalized text cut
  // to 120.
  if (Trim(value).empty())
    Recusar(100324, "I02", "", "Descrição do produto inválida.",
            "A descrição do produto informado esta em branco.");
  nome_ = ItemTexto(value, 120);
}

void TCFeItensItem::SetUnidade(std::string_view value) {
  if (Trim(value).empty())
    Recusar(100325, "I07", "", "Unidade do produto inválida.",
            "A unidade do produto informado esta em branco.");
  unidade_ = ItemTexto(value, 6);
}

// Accepted lengths after normalizing and cutting to 14 are 0, 8, 12, 13 and 14. Anything else is
// refused and leaves the GTIN empty.
void TCFeItensItem::SetGTIN(std::string_view value) {
  gtin_.clear();
  std::string s = ItemTexto(value, 14);
  std::size_t n = TamanhoTexto(s);
  if (n != 0 && n != 8 && n != 12 && n != 13 && n != 14)
    Recusar(100302, "I03", "", "GTIN inválido.", "Código de barras do produto inválido.");
  gtin_ = s;
}

// Only digits count: a value whose digits number 0, 2 or 8 is stored as those digits.
void TCFeItensItem::SetNCM(std::string_view value) {
  ncm_.clear();
  std::string d = SomenteNumeros(value);
  if (!d.empty() && d.size() != 2 && d.size() != 8)
    Recusar(100304, "I05", "", "NCM inválido.", "O NCM informado para o produto é inválido.");
  ncm_ = d;
}

void TCFeItensItem::SetCEST(std::string_view value) {
  cest_.clear();
  std::string d = SomenteNumeros(value);
  // The refusal shares number 100304 with the NCM and is told apart by the field code I05w.
  if (!d.empty() && d.size() != 7)
    Recusar(100304, "I05w", "", "CEST inválido.", "O CEST informado para o produto é inválido.");
  cest_ = d;
}

void TCFeItensItem::SetCFOP(std::string_view value) {
  cfop_.clear();
  std::string d = SomenteNumeros(value);
  // Unlike most fields, an empty CFOP is refused. Exactly four digits starting with 5 or 6 are
  // needed, as in "5102".
  if (d.size() != 4 || (d[0] != '5' && d[0] != '6'))
    Recusar(100309, "I06", "", "CFOP do item incorreto.", "CFOP informado é inválido.");
  cfop_ = d;
}

void TCFeItensItem::SetQuantidade(long double value) {
  NaoNegativo(quantidade_, value, 100311, "I08", "Quantidade inválida.",
              "Não é permitida uma quantidade de produto ou serviços inferior a zero.");
}

void TCFeItensItem::SetPreco(Currency value) {
  NaoNegativo(preco_, value, 100312, "I09", "Preço unitário do produto inválido.",
              "Não é permitido preço inferior a zero como preço unitário dos produtos ou serviços.");
}

void TCFeItensItem::SetValorTotal(Currency value) {
  NaoNegativo(valor_total_, value, 100321, "I10", "Valor total do produto inválido.",
              "Não é permitido preço inferior a zero como valor total dos produtos ou serviços.");
}

void TCFeItensItem::SetDesconto(Currency value) {
  NaoNegativo(desconto_, value, 100314, "I12", "Valor de desconto inválido.",
              "Valor do desconto informado inferior a zero não é permitido.");
}

void TCFeItensItem::SetAcrescimo(Currency value) {
  NaoNegativo(acrescimo_, value, 100315, "I13", "Acréscimo inválido.",
              "O acréscimo informado é inferior a 0. Só é permitido valores positivos.");
}

void TCFeItensItem::SetValorAproximadoImpostos(Currency value) {
  NaoNegativo(valor_aprox_, value, 100317, "M02", "Valor aproximado de impostos inválido.",
              "Não é permitido um valor inferior a zero para o valor aproximado de impostos.");
}

void TCFeItensItem::Limpar() { *this = TCFeItensItem(); }

// ---- totals, payments, additional information ----

void TCFeTotais::SetAcrescimo(Currency value) {
  // Totals keep one running adjustment: each addition adds to it and each discount subtracts. So
  // SetAcrescimo(5) then SetDesconto(2) leaves 3 until Limpar resets it.
  if (value < 0)
    Recusar(100501, "W21", "", "Acréscimo inválido.",
            "Não é permitido um valor de acréscimo inferior a zero.");
  ajuste_ += value;
}

void TCFeTotais::SetDesconto(Currency value) {
  if (value < 0)
    Recusar(100502, "W20", "", "Desconto inválido.",
            "Não é permitido um valor de desconto inferior a zero.");
  ajuste_ -= value;
}

void TCFeTotais::Limpar() { *this = TCFeTotais(); }

void TCFeMPsMP::SetValor(Currency value) {
  NaoNegativo(valor_, value, 100602, "W04", "Valor de recebimento inválido.",
              "Não é permitido um valor de recebimento inferior a zero.");
}

void TCFeMPsMP::SetAdministradora(int value) {
  administradora_ = 0;
  // Codes 0 to 999 are accepted, and the refusal quotes the code received.
  if (value < 0 || value > 999)
    Recusar(100603, "W05", "", "Código de administradora inválido.",
            "A administradora informada (" + std::to_string(value) + ") não é válida.");
  administradora_ = value;
}

std::string TCFeInfAdic::ObsContribuinte() const {
  // The line-break markers stored by SetObsContribuinte turn back into line breaks, and accents
  // are removed on the way out.
  return RemoverAcentos(ReplaceAll(obs_, "_BR_", "\n"));
}

// Carriage returns become blanks, repeated blanks collapse to one, and line breaks become "_BR_"
// before the 5000 limit. So "a\r\nb" is stored as "a _BR_b", and the markers count toward the
// limit.
void TCFeInfAdic::SetObsContribuinte(std::string_view value) {
  std::string s(value);
  for (char& c : s)
    if (c == '\r') c = ' ';
  while (s.find("  ") != std::string::npos) s = ReplaceAll(s, "  ", " ");
  s = ReplaceAll(s, "\n", "_BR_");
  obs_ = LimitarTexto(s, 5000);
}

void TCFeInfAdic::Limpar() {
  obs_.clear();
  obs_fisco_.Clear();
}

// ---- document ----

TCFe::TCFe(TSATConfiguracoes* configuracoes) : configuracoes_(configuracoes) {}
TCFe::~TCFe() = default;

// An empty key is accepted and leaves the key empty. Otherwise every character from the fourth on
// must be a digit, and a refusal quotes the key received.
void TCFe::SetChave(std::string_view value) {
  chave_.clear();
  bool ok = true;
  if (!value.empty()) {
    if (value.size() != 47 && value.size() != 46 && value.substr(0, 3) != "CFe") ok = false;
    for (std::size_t i = 3; ok && i < value.size(); ++i)
      if (value[i] < '0' || value[i] > '9') ok = false;
  }
  if (!ok)
    Recusar(100001, "A06", "", "Chave de acesso inválida.",
            "A chave de acesso informada (" + std::string(value) +
                ") não é uma chave de cupom fiscal eletrônico válida.");
  chave_ = std::string(value);
}

// Each part is reset in place, which keeps the configuration pointer given at construction.
void TCFe::Limpar() {
  chave_.clear();
  chave_cancelamento_.clear();
  qr_venda_.clear();
  qr_cancelamento_.clear();
  identificacao_.Limpar();
  emitente_.Limpar();
  destinatario_.Limpar();
  entrega_.Limpar();
  itens_.Clear();
  totais_.Limpar();
  recebimentos_.Clear();
  inf_adic_.Limpar();
}

// Counts the items whose product type is tpServico; an empty list gives 0.
int TCFe::QuantidadeItensServico() const {
  int n = 0;
  for (int i = 0; i < itens_.Count(); ++i)
    if (itens_.GetItem(i).TipoProduto() == TTipoProduto::tpServico) ++n;
  return n;
}

}  // namespace ordalo
