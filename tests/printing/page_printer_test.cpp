// The page printer: the elements a receipt is laid out as (positions in
// report pixels), and the PDF it writes, checked with pdftotext and, for the
// QR code and the barcode, pdftoppm and zbarimg on the band the layout gives.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "printing/impressao_windows.hpp"
#include "support/test_db.hpp"

namespace ordalo {
namespace {

using E = TElementoPagina;

// Lays receipts out with the page printer and checks both the element list it builds and the PDF
// it writes. Shell runs a command through popen and returns all it printed to standard output, or
// an empty string when the pipe cannot be opened; the PDF tests read pdftotext, pdfinfo, pdftoppm
// and zbarimg through it. Each text, barcode, QR or logo call appends elements at a running top
// position. FecharPorta, or a cut, writes the collected elements to Endereco and clears them, and
// writes nothing when none are laid out.
std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

TEST(PagePrinter, TextLinesBecomeElementsWithTheirSpansAndPositions) {
  TImpressaoWindows w;
  // Here the upper-case <NEGRITO> is bold, the brackets around 12 disappear, unknown tags are
  // escaped as text, the cut and drawer tags leave nothing, and the inner <direita> wins over
  // <centralizado>.
  ASSERT_TRUE(w.ImprimirTexto("<centralizado>Loja <b> & \"Cia\"\nSuco <laranja> 1</centralizado>\n\n"
                              "<NEGRITO>Total</NEGRITO> [12]\n<centralizado><direita>R$ 5</direita></centralizado>\n"
                              "<expandido>BIG</expandido><guilhotina></guilhotina><gaveta>\n"
                              "<negrito>a\nb</negrito> c"));
  struct Want {
    std::string markup;
    E::Alinhamento align;
    int size;
  };
  // A bold span that crosses a newline is closed and reopened on each line, as the last two
  // entries show; <expandido> becomes bold at size 11 against the default 7.
  const Want want[] = {
      {"Loja &lt;b&gt; &amp; \"Cia\"", E::Alinhamento::centro, 7},
      {"Suco &lt;laranja&gt; 1", E::Alinhamento::centro, 7},
      {".", E::Alinhamento::esquerda, 2},  // a blank line keeps the spacing
      {"<b>Total</b> 12", E::Alinhamento::esquerda, 7},
      {"R$ 5", E::Alinhamento::direita, 7},
      {"<b>BIG</b>", E::Alinhamento::esquerda, 11},
      {"<b>a</b>", E::Alinhamento::esquerda, 7},
      {"<b>b</b> c", E::Alinhamento::esquerda, 7},
  };
  const auto& el = w.Elementos();
  ASSERT_EQ(el.size(), std::size(want));
  for (std::size_t i = 0; i < el.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(el[i].tipo, E::Tipo::texto);
    EXPECT_EQ(el[i].conteudo, want[i].markup);
    EXPECT_EQ(el[i].alinhamento, want[i].align);
    EXPECT_EQ(el[i].tamanho_fonte, want[i].size);
    // Every line is 11 high whatever its size, plus a gap of 1, so the fourth line (i = 3) starts
    // at 36.
    EXPECT_EQ(el[i].top, 12.0 * static_cast<double>(i));  // height 7 + 4, one unit between lines
    EXPECT_EQ(el[i].height, 11);
    EXPECT_EQ(el[i].left, 1);
    EXPECT_EQ(el[i].width, 249);
  }
}

TEST(PagePrinter, BlocksFollowEachOtherWithTheirGaps) {
  TImpressaoWindows w;
  EXPECT_TRUE(w.ImprimirTexto(""));
  EXPECT_TRUE(w.Elementos().empty());
  w.Configuracoes().TamanhoFonte = 8;
  w.ImprimirTexto("a");  // 0..12
  w.ImprimirBarras128("123", 0, TLarguraBarras::lbFinas, 0, TBarrasPosicaoTexto::bptNenhum, TBarrasTipoTexto::bttNormal);
  w.ImprimirQRCode("q", TQRCodeRestauracao::qrr30, 2, TQRCodeTipo::qrtNormal, 2, TQRCodeModo::qrmAlfanumerico);
  w.ImprimirQRCode("q", TQRCodeRestauracao::qrr30, 5, TQRCodeTipo::qrtNormal, 2, TQRCodeModo::qrmAlfanumerico);
  w.ImprimirQRCode("q", TQRCodeRestauracao::qrr30, 3, TQRCodeTipo::qrtNormal, 2, TQRCodeModo::qrmAlfanumerico);
  w.ImprimirTexto("z");
  const auto& el = w.Elementos();
  ASSERT_EQ(el.size(), 6u);
  EXPECT_EQ(el[0].height, 12);
  EXPECT_EQ(el[1].tipo, E::Tipo::barras);
  // Font size 8 gives a text height of 12. The barcode starts after the gap of 1 plus 5 more, at
  // 18, and is 30 high for height 0.
  EXPECT_EQ(el[1].top, 13 + 5);
  EXPECT_EQ(el[1].height, 30);
  EXPECT_EQ(el[2].tipo, E::Tipo::qrcode);
  // A barcode is followed by 15 below it and the gap of 5.
  EXPECT_EQ(el[2].top, 18 + 30 + 15 + 5);
  EXPECT_EQ(el[2].left, 60);
  EXPECT_EQ(el[2].height, 160);
  EXPECT_EQ(el[3].top, 68 + 160 + 5);  // no extra gap below a QR code
  EXPECT_EQ(el[3].left, 0);
  // The QR size argument sets the square: 2 gives 160 at left 60, 3 gives 220 at left 25, and 5
  // gives 280 at left 0.
  EXPECT_EQ(el[3].height, 280);
  EXPECT_EQ(el[4].left, 25);
  EXPECT_EQ(el[4].height, 220);
  // Element 4 starts at 233 + 280 + 5 = 518, and the text after it at 518 + 220 + 5 = 743.
  EXPECT_EQ(el[5].top, 233 + 280 + 5 + 220 + 5);
}

TEST(PagePrinter, LogoStandsBesideItsText) {
  testing::TempDir dir;
  const auto png = dir.path() / "logo.png";
  testing::WriteFile(png, "not read at layout");
  TImpressaoWindows w;
  w.Configuracoes().ImagemLogo = png.string();
  EXPECT_TRUE(w.ImprimirImagemLogo(png.string(), "Loja\nRua"));
  ASSERT_EQ(w.Elementos().size(), 3u);
  EXPECT_EQ(w.Elementos()[0].tipo, E::Tipo::logo);
  // The two text lines stand to the right of the picture at left 80 with width 199; PosTop 81 lies
  // below the picture, and the next text goes back to left 1.
  EXPECT_EQ(w.Elementos()[1].left, 80);
  EXPECT_EQ(w.Elementos()[1].width, 199);
  EXPECT_EQ(w.PosTop(), 81);  // below the picture
  w.ImprimirTexto("x");
  EXPECT_EQ(w.Elementos()[3].left, 1);
  // A missing picture prints only the text.
  TImpressaoWindows sem;
  EXPECT_TRUE(sem.ImprimirImagemLogo((dir.path() / "nao.png").string(), "Loja"));
  ASSERT_EQ(sem.Elementos().size(), 1u);
  EXPECT_EQ(sem.Elementos()[0].left, 1);
}

TEST(PagePrinter, WritesAPdfWhoseTextAndCodesReadBack) {
  testing::TempDir dir;
  const auto pdf = dir.path() / "cupom.pdf";
  const std::string key = "35150212345678000195590000012340001234567890";
  const std::string qr = "https://www.fazenda.sp.gov.br/sat/consulta?chave=" + key.substr(0, 10);
  TImpressaoWindows w;
  w.Configuracoes().Endereco = pdf.string();
  w.AbrirPorta();
  w.ImprimirTexto("<centralizado><negrito>Padaria São João</negrito></centralizado>\n"
                  "1 Suco <laranja> & limão   R$ 7,50\n<direita>TOTAL R$ 7,50</direita>");
  w.ImprimirBarras128(key, 0, TLarguraBarras::lbFinas, 0, TBarrasPosicaoTexto::bptNenhum, TBarrasTipoTexto::bttNormal);
  w.ImprimirQRCode(qr, TQRCodeRestauracao::qrr30, 2, TQRCodeTipo::qrtNormal, 2, TQRCodeModo::qrmAlfanumerico);
  w.ImprimirTexto("Obrigado");
  // Elements 0 to 2 are the three text lines, so 3 is the barcode and 4 the QR code; they are
  // copied because closing clears the list.
  const E bar = w.Elementos()[3], code = w.Elementos()[4];
  ASSERT_TRUE(w.FecharPorta());
  ASSERT_TRUE(std::filesystem::exists(pdf));
  EXPECT_TRUE(w.Elementos().empty());  // a new receipt starts

  // pdftotext shows <, & and the accents literally, since the entities exist only in the element
  // markup.
  const std::string text = Shell("pdftotext -layout '" + pdf.string() + "' - 2>/dev/null");
  for (const char* s : {"Padaria São João", "1 Suco <laranja> & limão", "TOTAL R$ 7,50", "Obrigado"})
    EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;

  // The page is 70 mm wide; at 288 dpi a report pixel (1/96 in) is 3 image pixels.
  const std::string info = Shell("pdfinfo '" + pdf.string() + "'");
  // 198.425 points is 70 mm: 70 / 25.4 * 72.
  EXPECT_NE(info.find("198.425 x"), std::string::npos) << info;
  // The band for an element starts at (top - slack) * 3, clamped at 0, and is (height + 2 * slack)
  // * 3 high. Its 900 image pixels cover the page, which is about 794 wide at 288 dpi.
  auto decode = [&](const E& e, double slack) {
    const int y = static_cast<int>((e.top - slack) * 3), h = static_cast<int>((e.height + 2 * slack) * 3);
    const std::string png = (dir.path() / "band").string();
    Shell("pdftoppm -r 288 -png -singlefile -x 0 -y " + std::to_string(std::max(0, y)) + " -W 900 -H " +
        std::to_string(h) + " '" + pdf.string() + "' '" + png + "' 2>/dev/null");
    return Shell("zbarimg --quiet --raw '" + png + ".png' 2>/dev/null");
  };
  // zbarimg --raw prints each decoded symbol's data followed by a newline.
  EXPECT_EQ(decode(code, 6), qr + "\n");
  EXPECT_EQ(decode(bar, 4), key + "\n");
}

// A receipt of 48 columns (the width operation 22 lays out by default)
// keeps every line on one line of the page, at the normal and the bold size.
TEST(PagePrinter, FortyEightColumnsFitOneLine) {
  testing::TempDir dir;
  const auto pdf = dir.path() / "colunas.pdf";
  const std::string cheia(48, '=');
  // 13 + 29 + 6 = 48 characters.
  const std::string linha = "Subtotal (R$)" + std::string(48 - 13 - 6, ' ') + "152,70";
  TImpressaoWindows w;
  w.Configuracoes().Endereco = pdf.string();
  w.AbrirPorta();
  w.ImprimirTexto(cheia + "\n" + linha + "\n<negrito>" + cheia + "</negrito>");
  ASSERT_TRUE(w.FecharPorta());
  const std::string text = Shell("pdftotext -layout '" + pdf.string() + "' - 2>/dev/null");
  EXPECT_NE(text.find(cheia + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Subtotal (R$)"), std::string::npos) << text;
  EXPECT_NE(text.find("152,70"), std::string::npos) << text;
  // Three lines laid out, three lines on the page.
  std::size_t lines = 0;
  // Each pass skips spaces, newlines and form feeds to the next printed character, counts one
  // line, and moves on to that line's newline.
  for (std::size_t p = 0; (p = text.find_first_not_of(" \n\f", p)) != std::string::npos; p = text.find('\n', p)) ++lines;
  EXPECT_EQ(lines, 3u) << text;
}

TEST(PagePrinter, NothingLaidOutPrintsNothing) {
  testing::TempDir dir;
  const auto pdf = dir.path() / "vazio.pdf";
  TImpressaoWindows w;
  w.Configuracoes().Endereco = pdf.string();
  w.AbrirPorta();
  EXPECT_TRUE(w.FecharPorta());
  EXPECT_FALSE(std::filesystem::exists(pdf));
  // Cutting prints; closing right after prints nothing more.
  w.ImprimirTexto("um");
  EXPECT_TRUE(w.AcionarGuilhotina(TGuilhotinaTipo::guiTotal));
  ASSERT_TRUE(std::filesystem::exists(pdf));
  std::filesystem::remove(pdf);
  // The cut already wrote the page and cleared the elements, so this close writes no new file.
  EXPECT_TRUE(w.FecharPorta());
  EXPECT_FALSE(std::filesystem::exists(pdf));
}

}  // namespace
}  // namespace ordalo
