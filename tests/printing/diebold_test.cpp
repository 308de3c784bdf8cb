// The byte-building driver of printer type 4: its own layout of alignment
// with spaces, the exact command bytes, the byte sink as the default path
// and the error code of each operation when the printer cannot be reached.

#include <gtest/gtest.h>

#include <functional>

#include "byte_capture.hpp"
#include "printing/cfe_impressora_diebold.hpp"

namespace ordalo {
namespace {

using namespace std::string_literals;
using printing_test::ByteCapture;
using printing_test::Hex;

// Builds a run of n spaces, so the expected padding in each case is counted rather than typed out.
std::string Sp(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// One layout case: the input text, the width in columns, and the lines Linhas should return, each
// still carrying its own line ending.
struct LayoutCase {
  const char* name;
  std::string text;
  int width;
  std::vector<std::string> lines;
};

TEST(DieboldLayout, AlignmentIsLaidOutWithSpaces) {
  const std::string ten = "0123456789";
  // Sixty characters is more than the width of 56 used with it, so centring must leave this text
  // as it is.
  const std::string long_text(60, 'x');
  const LayoutCase cases[] = {
      {"centred segment", "<centralizado>" + ten + "</centralizado>", 56, {Sp(23) + ten + Sp(23) + "\n"}},
      {"odd remainder goes after", "<centralizado>abc</centralizado>", 10, {Sp(3) + "abc" + Sp(4) + "\n"}},
      {"longer than the width is untouched", "<centralizado>" + long_text + "</centralizado>", 56, {long_text + "\n"}},
      {"closing right tag right-aligns the line", "<direita>1,00</direita>", 10, {Sp(6) + "1,00\n"}},
      {"empty line prints as a space", "a\n\nb", 10, {"a\n", " \n", "b\n"}},
      {"three line feeds", "a\n\n\nb", 10, {"a\n", " \n", "\n", "b\n"}},
      {"centre span over lines, not after its end", "<centralizado>ab\ncd</centralizado>ef\ngh", 6,
       {"  ab  \n", "  cd  ef\n", "gh\n"}},
      {"tags become bytes, others stay text",
       "<negrito>B</negrito><compactado>c</compactado><expandido>E</expandido><b>x<guilhotina></guilhotina>"
       "<gaveta></gaveta><NEGRITO>",
       10,
       {"\x1b\x45" "B\x1b\x46\x0f" "c\x0f\x1b\x57\x31" "E\x1b\x57\x30<b>x\x1b\x77\x1b\x26\x30\x0c\x30<NEGRITO>\n"s}},
      {"umlaut marks a space, text in CP1252", "a\u00a8b ção", 0, {"a b \xe7\xe3o\n"}},
      {"SAT number in bold centred as one piece",
       "<centralizado>SAT No. <negrito>123456789</negrito></centralizado>", 21,
       {Sp(2) + "SAT No. \x1b\x45" "123456789" + Sp(2) + "\x1b\x46\n"}},
      {"SAT number in plain text centred whole", "<centralizado>SAT No. 12</centralizado>", 14,
       {Sp(2) + "SAT No. 12" + Sp(2) + "\n"}},
      {"empty text prints nothing", "", 10, {}},
      {"CR LF ends a line without being laid out", "<direita>1,00</direita>\r\n<centralizado>ab\r\ncd</centralizado>", 8,
       {Sp(4) + "1,00\r\n", "   ab   \r\n", "   cd   \n"}},
      {"empty CR LF line prints as a space", "a\r\n\r\nb", 10, {"a\r\n", " \r\n", "b\n"}},
  };
  // Each case runs on its own, and SCOPED_TRACE puts the case name on any failure inside it.
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Linhas is called on the class with no driver object, taking the text, the column width and
    // the target encoding.
    const auto got = TCFeImpressoraDiebold::Linhas(c.text, c.width, "CP1252");
    // ASSERT rather than EXPECT, so a case with the wrong number of lines stops before the loop
    // reads past the end of the shorter vector.
    ASSERT_EQ(got.size(), c.lines.size());
    // Compared as hex pairs, so a wrong or missing control byte shows its position in the failure
    // message.
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(Hex(got[i]), Hex(c.lines[i])) << i;
  }
}

TEST(Diebold, ReceiptOverTheNetworkSinkGivesExactBytesInOneConnection) {
  // The capture listens on a loopback port and stores the bytes of each connection as one job once
  // that connection ends.
  ByteCapture printer;
  {
    // The driver is kept in an inner scope, so its lifetime ends before the captured jobs are
    // read.
    TCFeImpressoraDiebold d;
    d.Configuracoes().Endereco = printer.address();
    // This width of 8 matches the first expected line "   Oi   ": (8 - 2) / 2 = 3 spaces go on
    // each side of the two letters.
    d.Configuracoes().ColunasCompactado = 8;
    ASSERT_TRUE(d.AbrirPorta());
    EXPECT_TRUE(d.ImprimirTexto("<centralizado>Oi</centralizado>\n<gaveta>"));
    EXPECT_TRUE(d.ImprimirBarras128("123", 0, TLarguraBarras::lbGrossas, 9, TBarrasPosicaoTexto::bptBase,
                                    TBarrasTipoTexto::bttNormal));
    EXPECT_TRUE(d.ImprimirBarras128("45", 80, TLarguraBarras::lbFinas, 9, TBarrasPosicaoTexto::bptNenhum,
                                    TBarrasTipoTexto::bttCondensado));
    EXPECT_TRUE(d.ImprimirQRCode("abc", TQRCodeRestauracao::qrr25, 2, TQRCodeTipo::qrtNormal, 2,
                                 TQRCodeModo::qrmAlfanumerico));
    EXPECT_TRUE(d.AcionarGuilhotina(TGuilhotinaTipo::guiParcial));
    EXPECT_TRUE(d.AcionarGaveta());
    EXPECT_TRUE(d.FecharPorta());
  }
  // Jobs waits up to 10 s for one ended connection. A count of exactly 1 means every operation
  // between AbrirPorta and FecharPorta went through the same connection.
  const auto jobs = printer.Jobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  // The <gaveta> tag and AcionarGaveta give the same bytes as in the layout test. The partial cut
  // is the same "\x1b\x77" that the <guilhotina> tag produces there.
  const std::string want = "   Oi   \n" "\x1b\x26\x30\x0c\x30\n"s
                           "\x0f\x1b\x7c\x33\x46\x03\x02\x03" "123\x12\x0a"s
                           "\x1b\x7c\x33\x50\x01\x00\x02" "45\x1b\x48\x0a"s
                           "\x1b\x28\x6b\x03\x00\x31\x45\x02\x1b\x28\x6b\x03\x00\x31\x43\x05"
                           "\x1b\x28\x6b\x06\x00\x31\x50\x30" "abc"
                           "\x1b\x28\x6b\x03\x00\x31\x42\x31\x1b\x28\x6b\x03\x00\x31\x51\x30\x0a\x0a"s
                           "\x1b\x77"s "\x1b\x26\x30\x0c\x30"s;
  EXPECT_EQ(Hex(jobs[0]), Hex(want));
}

using Operation = std::function<void(TCFeImpressora&)>;

TEST(Diebold, UnreachablePrinterFailsOpeningAndThenEveryOperationWithItsCode) {
  struct Case {
    const char* name;
    Operation op;
    int code;
  };
  // Barcode, text and drawer all report the same code. The QR code and the cutter each have their
  // own.
  const Case cases[] = {
      {"text", [](TCFeImpressora& p) { p.ImprimirTexto("x"); }, 100301},
      {"barcode",
       [](TCFeImpressora& p) {
         p.ImprimirBarras128("1", 50, TLarguraBarras::lbFinas, 0, TBarrasPosicaoTexto::bptNenhum,
                             TBarrasTipoTexto::bttNormal);
       },
       100301},
      {"qr",
       [](TCFeImpressora& p) {
         p.ImprimirQRCode("x", TQRCodeRestauracao::qrr30, 2, TQRCodeTipo::qrtNormal, 2, TQRCodeModo::qrmAlfanumerico);
       },
       100502},
      {"drawer", [](TCFeImpressora& p) { p.AcionarGaveta(); }, 100301},
      {"cutter", [](TCFeImpressora& p) { p.AcionarGuilhotina(TGuilhotinaTipo::guiTotal); }, 100601},
  };
  TCFeImpressoraDiebold d;
  // The address comes from a loopback port that was bound and then released, so nothing is
  // listening there.
  d.Configuracoes().Endereco = printing_test::ClosedAddress();
  // Opening must throw ECFeImpressora. FAIL ends the test at once if it returns instead.
  try {
    d.AbrirPorta();
    FAIL() << "opened";
  } catch (const ECFeImpressora& e) {
    EXPECT_EQ(e.CodigoErro(), 100101);
    EXPECT_EQ(std::string(e.what()), "Não foi possível abrir a porta de impressão");
    // An rfind at position 0 that returns 0 checks that the description starts with this message,
    // whatever text follows it.
    EXPECT_EQ(e.Descricao().rfind("Não foi possível conectar-se a impressora no endereço '" +
                                      d.Configuracoes().Endereco +
                                      "'.\r\nVerifique se ela está ligada e em linha, e se os cabos estão bem firmes e "
                                      "conectados.",
                                  0),
              0u);
  }
  // A failed open leaves the port closed, so each operation below runs on a driver whose port is
  // not open.
  EXPECT_FALSE(d.PortaAberta());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.op(d);
      // ADD_FAILURE rather than FAIL, so an operation that does not throw is reported and the loop
      // still goes on to the next case.
      ADD_FAILURE() << "no error";
    } catch (const ECFeImpressora& e) {
      EXPECT_EQ(e.CodigoErro(), c.code);
      // Every one of these operations is expected to report a printer return of 1 as well as its
      // own error code.
      EXPECT_EQ(e.RetornoImpressora(), 1);
    }
  }
}

}  // namespace
}  // namespace ordalo
