/*
 * Composes the printed receipt texts: the bill and the SAT extract. Small helpers measure, cut and
 * pad text by UTF-8 characters. ComporTextoImpressao builds the header and footer strings first,
 * then sends every title, item, subtotal, adjustment and payment line through one ReceiptText.
 * ReceiptText holds the running text and the counters that later lines read back: item number,
 * payment count, subtotal and amount paid. So items must be added before the subtotal line, and
 * payments before the change or shortfall line. Every line goes through AdicionarLinha, which
 * splits over-wide lines and strips accents unless told not to.
 */
#include "food/receipt_text.hpp"

#include <cmath>

#include "common/pt_br_format.hpp"
#include "common/rounding.hpp"
#include "common/text.hpp"
#include "fiscal/cfe_text.hpp"

namespace ordalo {
namespace receipt {
namespace {

// Byte offset of character `index` (the size when past the end).
std::size_t OffsetOf(std::string_view s, std::size_t index) { return Utf8Prefix(s, index).size(); }

// Keeps the last n characters, or the whole text when it has n or fewer; "abcdef" with n 4 starts
// at character 2 and gives "cdef".
std::string_view LastChars(std::string_view s, std::size_t n) {
  const std::size_t total = Utf8Length(s);
  return total <= n ? s : s.substr(OffsetOf(s, total - n));
}

// Character count as a signed int, so widths such as n - Len(titulo) can go negative instead of
// wrapping.
int Len(std::string_view s) { return static_cast<int>(Utf8Length(s)); }

}  // namespace

// Text as wide as the width or wider is returned whole, never cut. Otherwise an odd leftover space
// goes to the right: "abc" in width 8 gets 2 spaces before it and 3 after.
std::string CentralizarTexto(std::string_view s, int width) {
  const int len = Len(s);
  if (len >= width) return std::string(s);
  const int left = (width - len) / 2;
  return std::string(left, ' ') + std::string(s) + std::string(width - len - left, ' ');
}

// Text already at or past the width comes back unchanged, because a negative pad is clamped to 0.
std::string PreencherCom(std::string_view s, char fill, int width) {
  const int pad = width - Len(s);
  return std::string(s) + std::string(pad > 0 ? pad : 0, fill);
}

// Works on the digits only. Eleven digits take the CPF layout ("12345678901" becomes
// "123.456.789-01") and fourteen take the CNPJ layout. Any other count returns the input text
// unchanged, not just its digits.
std::string FormatarCPFCNPJ(std::string_view s) {
  const std::string d = SomenteNumeros(s);
  if (d.size() == 11) return d.substr(0, 3) + "." + d.substr(3, 3) + "." + d.substr(6, 3) + "-" + d.substr(9, 2);
  if (d.size() == 14)
    return d.substr(0, 2) + "." + d.substr(2, 3) + "." + d.substr(5, 3) + "/" + d.substr(8, 4) + "-" + d.substr(12, 2);
  return std::string(s);
}

// Counts bytes, not characters, and puts a space after every fourth one, including after the last
// group. A 44-digit key therefore ends in a space, which CentralizarTexto counts as part of the
// width.
std::string FormatarChaveAcesso(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    out += s[i];
    if (i % 4 == 3) out += ' ';
  }
  return out;
}

// Codes 1 to 10 index the table at codigo - 1, so 3 gives "Cartao de credito"; 0 and anything else
// fall back to the given description.
std::string DescricaoSAT(int codigo_sat, std::string_view descricao) {
  static const char* const kNomes[] = {"Dinheiro",        "Cheque",           "Cartao de credito", "Cartao de debito",
                                       "Credito de loja", "Vale alimentacao", "Vale refeicao",     "Vale presente",
                                       "Vale combustivel", "Outros"};
  if (codigo_sat >= 1 && codigo_sat <= 10) return kNomes[codigo_sat - 1];
  return std::string(descricao);
}

std::string DataSATTexto(std::string_view stamp) {
  // pos counts from zero and one is added for CopyByPosition. A piece that is not a number reads
  // as 0, which then fails the check below.
  auto part = [&](std::size_t pos, std::size_t len) {
    const std::string piece(CopyByPosition(stamp, pos + 1, len));
    return IntegerOrDefault(piece, 0);
  };
  LocalDateTime t;
  t.year = part(0, 4);
  t.month = part(4, 2);
  t.day = part(6, 2);
  t.hour = part(8, 2);
  t.minute = part(10, 2);
  t.second = part(12, 2);
  // February is listed with 29 days; the leap test then rejects a 29 February in other years, for
  // example 1900, which is divisible by 100 but not by 400.
  static const int kDias[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
  const bool valid = t.year >= 1 && t.year <= 9999 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
                     t.day <= kDias[t.month - 1] && !(t.month == 2 && t.day == 29 && !leap) && t.hour >= 0 &&
                     t.hour < 24 && t.minute >= 0 && t.minute < 60 && t.second >= 0 && t.second < 60;
  // Any field out of range gives this fixed text instead of throwing.
  if (!valid) return "30/12/1899 00:00:00";
  return FormatDateTimeBr(t, "DD/MM/YYYY HH:MM:SS");
}

}  // namespace receipt

namespace {

using namespace receipt;

long double Round(int decimals, long double x) { return ArredondarDireto(decimals, x); }

// The text under construction with the counters of one composition.
class ReceiptText {
 public:
  // n_ is the column width that every split and alignment below uses.
  explicit ReceiptText(int colunas) : n_(colunas) {}

  // fold strips accents and quebra appends the line mark. A line whose trimmed length exceeds n_
  // is cut into chunks of n_ characters joined by the mark, measured on the untrimmed text: 50
  // characters at width 48 become 48 characters, the mark and 2 characters. Lines that already
  // contain a mark pass through unsplit. n_ <= 0 skips splitting, because a zero offset would
  // never shorten rest.
  void AdicionarLinha(std::string_view text, bool fold = true, bool quebra = true) {
    std::string line(text);
    if (Len(Trim(line)) > n_ && line.find(kQuebraLinha) == std::string::npos && n_ > 0) {
      std::string cut;
      std::string_view rest = line;
      while (!rest.empty()) {
        // A byte offset found by character count, so a multi-byte character is never split between
        // chunks.
        const std::size_t off = OffsetOf(rest, static_cast<std::size_t>(n_));
        if (!cut.empty()) cut += kQuebraLinha;
        cut.append(rest.substr(0, off));
        rest.remove_prefix(off);
      }
      line = cut;
    }
    texto_ += fold ? RemoverAcentos(line) : line;
    if (quebra) texto_ += kQuebraLinha;
  }

  // Prints a numbered code-and-name line, a quantity x price = total line, and an optional
  // discount or surcharge line, then adds the net amount to subtotal_.
  void AdicionarItem(const ReceiptItemLine& it) {
    // Halves away from zero, as the receipt amounts are rounded everywhere.
    const long double preco = Round(2, it.preco);
    const long double quantidade = Round(3, it.quantidade);
    const long double desconto = Round(2, it.desconto);
    // The total is taken from the already rounded quantity and price and rounded again: 1.5 x 3.33
    // = 4.995 gives 5.00.
    long double total = Round(2, quantidade * preco);
    // A negative total leaves no line, no item number and nothing in the subtotal.
    if (total < 0) return;
    ++item_;
    AdicionarLinha(FormatPtBr("%.3d %-14s %s", {item_, it.codigo, it.nome}));
    AdicionarLinha(AlinharDireita(
        FormatPtBr("%g %-2s x %10.*n = %10.2n", {quantidade, it.unidade, 2, preco, total}), n_));
    if (desconto != 0) {
      // A line of total 0 (a price typed as 0) has no percentage to show.
      const long double p = total != 0 ? std::fabs(desconto * 100 / total) : 0;
      const std::string pct = FormatNumberPtBr(p, 2);
      const std::string rotulo = FormatPtBr(desconto > 0 ? "desconto item %.3d: %5s%% " : "acréscimo item %.3d: %5s%% ",
                                            {item_, pct});
      AdicionarLinha(rotulo + AlinharDireita(FormatNumberPtBr(-desconto, 2, true), n_ - Len(rotulo)));
      // Subtracting a negative desconto (a surcharge) raises the line's net amount.
      total -= desconto;
    }
    subtotal_ += total;
  }

  // The amount is right-aligned into the width left after the name and one space; every call
  // counts toward the SOMA line and adds to pago_.
  void AdicionarPagamento(const std::string& nome, long double valor) {
    ++pagamentos_;
    const long double v = Round(2, valor);
    AdicionarLinha(FormatPtBr("%s %*.2n", {nome, n_ - Len(nome) - 1, v}));
    pago_ += v;
  }

  // These fields are read directly by ComporTextoImpressao after items and payments are added.
  int n_;
  std::string texto_;
  int item_ = 0, pagamentos_ = 0;
  long double subtotal_ = 0, pago_ = 0;
};

}  // namespace

ReceiptOutput ComporTextoImpressao(const ReceiptInput& in) {
  const int n = in.colunas;
  ReceiptText t(n);
  const std::string br(kQuebraLinha);

  // Company header.
  std::string cabecalho(n > 0 ? n : 0, '=');
  // Each header row is stripped of accents, cut to n characters, centred, and prefixed with the
  // line mark. The header therefore already contains marks and reaches AdicionarLinha unsplit.
  auto centro = [&](std::string_view s) { return br + CentralizarTexto(Utf8Prefix(RemoverAcentos(s), static_cast<std::size_t>(n)), n); };
  if (in.dados_empresa) {
    cabecalho += centro(in.nome_fantasia);
    cabecalho += centro(in.endereco + " - " + in.bairro);
    cabecalho += centro(in.cidade + " - " + in.estado + " - " + in.cep);
    if (in.cnpj_empresa) cabecalho += centro("CNPJ: " + in.cnpj);
  }
  if (!in.telefone.empty()) cabecalho += centro(in.telefone);
  cabecalho += br + std::string(n > 0 ? n : 0, '=');
  // The whole header, from the top rule to the bottom rule, goes in as a single line.
  t.AdicionarLinha(cabecalho);

  // Footer.
  std::string versao = "Ordalonet App Pocket  v. " + in.versao;
  // The shorter name is used only when the first does not fit. LastChars then keeps the tail, so
  // the version number stays visible even if the line is still too wide.
  if (Len(versao) > n) versao = "Ordalo App Pocket  v. " + in.versao;
  const std::string rodape =
      std::string(n > 0 ? n : 0, '_') + br + AlinharDireita(LastChars(versao, n > 0 ? n : 0), n);

  // Title.
  if (!in.fiscal) {
    // The receipt number is padded to six digits, and the date and time fill the rest of the width
    // to the right.
    const std::string titulo = FormatPtBr("Cupom #%.6d ", {in.numero_cupom});
    t.AdicionarLinha(titulo + AlinharDireita(FormatDateTimeBr(in.agora, "dd/mm/yyyy - HH:nn"), n - Len(titulo)));
    if (!Trim(in.cgc).empty()) t.AdicionarLinha(FormatPtBr("CPF/CNPJ do consumidor: %s", {in.cgc}));
    if (!Trim(in.consumidor).empty()) t.AdicionarLinha(FormatPtBr("Consumidor: %s", {in.consumidor}));
    if (!Trim(in.endereco_consumidor).empty())
      t.AdicionarLinha(FormatPtBr("End. cons.: %s", {in.endereco_consumidor}));
  } else {
    t.AdicionarLinha(CentralizarTexto("CUPOM FISCAL ELETRONICO - SAT", n));
    t.AdicionarLinha(CentralizarTexto("Extrato No " + std::to_string(in.numero_cupom), n));
  }

  t.AdicionarLinha("");
  // The column caption carries its own line mark, so it prints as two rows without being split;
  // "Código" and "Descrição" lose their accents through fold.
  t.AdicionarLinha("Item  Código       Descrição" + br + AlinharDireita("Quantidade x Vlr. unit. =  Vlr. tot.", n));
  t.AdicionarLinha(std::string(n > 0 ? n : 0, '-'));

  for (const ReceiptItemLine& it : in.itens) t.AdicionarItem(it);

  // Dashes only under the last 10 columns: at width 48 that is 38 spaces followed by 10 '-'.
  t.AdicionarLinha(PreencherCom(std::string(n > 10 ? n - 10 : 0, ' '), '-', n));
  // The field width n - 14 matches the 14 characters of "Subtotal (R$) ", so the amount ends at
  // the right margin.
  t.AdicionarLinha(FormatPtBr("Subtotal (R$) %*.2n", {n - 14, t.subtotal_}));

  // The extract always uses SAT names. The bill uses the ECF code only when ecf is set and the
  // code is not empty; otherwise it uses the description.
  auto nome_pagamento = [&](const ReceiptPaymentLine& p, bool ecf) {
    if (in.fiscal) return DescricaoSAT(p.codigo_sat, p.descricao);
    return ecf && !p.codigo_ecf.empty() ? p.codigo_ecf : p.descricao;
  };
  // Sign "A" adds to the subtotal and "B" subtracts from it, rounded with ArredondarMeioAcima
  // rather than Round. Every other sign is a payment, handled after TOTAL.
  for (const ReceiptPaymentLine& p : in.pagamentos) {
    if (p.sinal != "A" && p.sinal != "B") continue;
    const std::string d = nome_pagamento(p, false);
    const long double v = ArredondarMeioAcima(2, p.valor);
    // Two columns go to ": ", so the amount ends at the right margin.
    t.AdicionarLinha(d + FormatPtBr(": %*.2n", {n - Len(d) - 2, v}));
    t.subtotal_ += p.sinal == "A" ? v : -v;
  }

  t.AdicionarLinha(std::string(n > 0 ? n : 0, '-'));
  t.AdicionarLinha(FormatPtBr("TOTAL (R$) %*.2n", {n - 11, t.subtotal_}));

  for (const ReceiptPaymentLine& p : in.pagamentos) {
    if (p.sinal == "A" || p.sinal == "B") continue;
    t.AdicionarPagamento(nome_pagamento(p, true), p.valor);
  }
  // The sum line appears only when more than one payment was printed.
  if (t.pagamentos_ > 1) t.AdicionarLinha(AlinharDireita(FormatPtBr("SOMA %7.2n", {t.pago_}), n));
  // Both sides are rounded to cents before comparing, so an exact payment prints "Troco" with
  // 0,00.
  const long double total = Round(2, t.subtotal_), pago = Round(2, t.pago_);
  if (total <= pago)
    t.AdicionarLinha(FormatPtBr("Troco %*.2n", {n - 6, pago - total}));
  else
    t.AdicionarLinha(FormatPtBr("Falta %*.2n", {n - 6, total - pago}));

  ReceiptOutput out;
  if (!in.fiscal) {
    if (!Trim(in.vendedor).empty()) {
      t.AdicionarLinha("");
      t.AdicionarLinha("Vendedor: " + RemoverAcentos(in.vendedor));
    }
    t.AdicionarLinha(rodape);
    // Printer kinds 7 and 8 get two extra blank lines after the footer.
    if (in.impressora == 7 || in.impressora == 8) {
      t.AdicionarLinha("");
      t.AdicionarLinha("");
    }
  } else {
    t.AdicionarLinha("SAT No: " + in.numero_cupom_sat);
    t.AdicionarLinha("Emissao: " + DataSATTexto(in.data_emissao));
    const std::string doc = Trim(in.cpf_cnpj);
    // The label depends on the length of the trimmed text, 14 giving CNPJ; FormatarCPFCNPJ then
    // lays out its digits.
    if (!doc.empty())
      t.AdicionarLinha((doc.size() == 14 ? "Consumidor CNPJ " : "Consumidor CPF ") +
                       FormatarCPFCNPJ(SomenteNumeros(doc)));
    if (in.homologacao) t.AdicionarLinha(CentralizarTexto("EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL", n));
    t.AdicionarLinha("");
    t.AdicionarLinha(CentralizarTexto("CHAVE DE ACESSO", n));
    // Key digits are grouped by four and centred; a grouped key wider than n prints unchanged.
    t.AdicionarLinha(CentralizarTexto(FormatarChaveAcesso(SomenteNumeros(in.chave_consulta)), n));
    t.AdicionarLinha("");
    // The last line of the extract, added without a trailing line mark.
    t.AdicionarLinha(CentralizarTexto("Consulta via leitor de Qr Code", n), true, false);
    // Only the extract returns the footer separately, since the bill has it inside its text
    // already. The QR text joins the key's digits, emission stamp, total, consumer document and
    // the signature cut to 344 characters, separated by '|'.
    out.rodape = rodape;
    // The QR code carries the key's digits alone, as the device's own receipt does.
    out.qrcode = SomenteNumeros(in.chave_consulta) + "|" + in.data_emissao + "|" + in.valor_total_cfe + "|" +
                 in.cpf_cnpj + "|" + Utf8Prefix(in.assinatura_qrcode, 344);
  }
  // The text is moved out; t is not used after this.
  out.texto = std::move(t.texto_);
  return out;
}

}  // namespace ordalo
