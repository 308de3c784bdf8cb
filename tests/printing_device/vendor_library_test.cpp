// The drivers that print through a maker's library, run against the
// stand-in libraries of sim/printers in the library host: the exact calls a
// receipt makes (with every tag, a barcode, a QR code, the cut and the
// drawer) and every error code reached through scripted results.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>

#include "printing/cfe_impressora_bema_mp2032.hpp"
#include "printing/cfe_impressora_daruma.hpp"
#include "printing/cfe_impressora_diebold.hpp"
#include "printing/cfe_impressora_epson.hpp"
#include "printing/cfe_impressora_sweda.hpp"
#include "support/test_db.hpp"

namespace ordalo {
namespace {

// Runs the library-backed drivers against the libraries under ORDALO_SIM_DIR, loaded through the
// ordalo-libhost helper, and compares the calls recorded in a log. StandIn names the log and a
// control file through the environment. Script writes the control lines and empties the log, so
// Calls returns only what was called since then. A control line Function=value makes that function
// return value, Function#N=value does so only on its N-th call, counting calls made while opening,
// and =hang makes it never answer. Make builds a driver for a Maker with its library settings and
// address.
enum class Maker { epson, sweda, daruma, bematech, diebold };

// Gives the word used both in the library file name and in the trace.
const char* Name(Maker m) {
  switch (m) {
    case Maker::epson: return "epson";
    case Maker::sweda: return "sweda";
    case Maker::daruma: return "daruma";
    case Maker::bematech: return "bematech";
    case Maker::diebold: return "diebold";
  }
  return "";
}

// The stand-in's log and control files, named through the environment (read by each new helper).
class StandIn {
 public:
  // The variables are set before any driver exists, because each new helper reads them when it
  // starts; Script("") then creates both files empty.
  StandIn() {
    setenv("ORDALO_PRINTER_SIM_LOG", log().c_str(), 1);
    setenv("ORDALO_PRINTER_SIM_CONTROL", control().c_str(), 1);
    Script("");
  }
  std::filesystem::path log() const { return dir_.path() / "chamadas.log"; }
  std::filesystem::path control() const { return dir_.path() / "controle.ini"; }
  void Script(const std::string& lines) {
    testing::WriteFile(control(), lines);
    testing::WriteFile(log(), "");
  }
  // One entry per log line, in logged order.
  std::vector<std::string> Calls() const {
    std::vector<std::string> out;
    std::istringstream in(testing::ReadFile(log()));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  testing::TempDir dir_;
};

// The library file is printers/libordalo_printer_<name>.so under ORDALO_SIM_DIR, and the helper
// sits beside the server binary. limit goes to TempoLimite and is 5 seconds unless given.
PrinterLibrarySettings Library(Maker m, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  PrinterLibrarySettings s;
  s.Caminho = std::filesystem::path(ORDALO_SIM_DIR) / "printers" / ("libordalo_printer_" + std::string(Name(m)) + ".so");
  s.Auxiliar = std::filesystem::path(ORDALO_SERVER_BIN).parent_path() / "ordalo-libhost";
  s.TempoLimite = limit;
  return s;
}

// The driver comes back as a DevicePrinter with its address set; opening is left to the caller.
std::unique_ptr<DevicePrinter> Make(Maker m, const std::string& address,
                                    std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  std::unique_ptr<DevicePrinter> p;
  switch (m) {
    case Maker::epson: p = std::make_unique<TCFeImpressoraEpson>(Library(m, limit)); break;
    case Maker::sweda: p = std::make_unique<TCFeImpressoraSweda>(Library(m, limit)); break;
    case Maker::daruma: p = std::make_unique<TCFeImpressoraDaruma>(Library(m, limit)); break;
    case Maker::bematech: p = std::make_unique<TCFeImpressoraBemaMP2032>(Library(m, limit)); break;
    case Maker::diebold: p = std::make_unique<TCFeImpressoraDiebold>(Library(m, limit)); break;
  }
  p->Configuracoes().Endereco = address;
  return p;
}

const std::string kTexto =
    "<centralizado><negrito>Café</negrito></centralizado>\n<compactado>a<direita>1</direita></compactado>\n"
    "<expandido>T</expandido><guilhotina></guilhotina><gaveta></gaveta>";
const std::string kChave = "35150212345678000195590000012340001234567890";

// The barcode height of 0 appears as 70 in the Epson, Sweda and Bematech barcode settings.
void PrintReceipt(TCFeImpressora& p, const std::string& texto = kTexto) {
  EXPECT_TRUE(p.AbrirPorta());
  EXPECT_TRUE(p.ImprimirTexto(texto));
  EXPECT_TRUE(p.ImprimirBarras128(kChave, 0, TLarguraBarras::lbMedias, 600, TBarrasPosicaoTexto::bptBase,
                                  TBarrasTipoTexto::bttNormal));
  EXPECT_TRUE(p.ImprimirQRCode("abc", TQRCodeRestauracao::qrr30, 2, TQRCodeTipo::qrtNormal, 2,
                               TQRCodeModo::qrmAlfanumerico));
  EXPECT_TRUE(p.AcionarGuilhotina(TGuilhotinaTipo::guiParcial));
  EXPECT_TRUE(p.AcionarGaveta());
  EXPECT_TRUE(p.FecharPorta());
}

// The form in which the log shows kTexto reaching the libraries. Each tag is shortened:
// <centralizado> to <ce>, <negrito> to <b>, <compactado> to <c>, <direita> to <ad>, <expandido> to
// <e>, <guilhotina> to <gui> and <gaveta> to <g>. é and the newlines are logged as \xE9 and \x0A,
// and the raw string keeps the backslashes.
const std::string kTags = R"(<ce><b>Caf\xE9</b></ce>\x0A<c>a<ad>1</ad></c>\x0A<e>T</e><gui></gui><g></g>)";

struct ReceiptCase {
  Maker maker;
  std::string address;
  std::string texto;
  std::vector<std::string> calls;
};

// Several calls carry their text's byte count. For Daruma, kTags with é as one byte is 66, and the
// cut text <sl>05</sl><confgui>P</confgui><gui></gui> is 42. Bematech's ComandoTX takes its
// command's count and streams plain runs through BematechTX. Diebold's barcode write is 54: 8
// bytes before the key, 44 digits and 2 after.
TEST(VendorLibrary, ReceiptMakesExactlyTheseCalls) {
  // Epson splits the 44-digit key into two centered 22-digit halves and sends the drawer as a
  // <g></g> tag. Sweda sends barcode height, width and margin as three tag calls before the code.
  // Daruma appends :2000 to an address without a port and makes no call when closing.
  const ReceiptCase cases[] = {
      {Maker::epson, "COM1", kTexto,
       {R"(IniciaPorta("COM1"))", R"(ComandoTX("", 0))", "ImprimeTextoTag(\"" + kTags + "\")",
        "ConfiguraCodigoBarras(70, 1, 2, 0, 10)", R"(ImprimeTextoTag("<ce><code128>3515021234567800019559</code128></ce>"))",
        R"(ImprimeTextoTag("<ce><code128>0000012340001234567890</code128></ce>"))",
        R"(ImprimeCodigoQRCODE(3, 2, 0, 2, 1, "abc"))", "AcionaGuilhotina(0)", R"(ImprimeTextoTag("<g></g>"))",
        "FechaPorta()"}},
      {Maker::sweda, "COM1", kTexto,
       {"SI300_eBuscarPortaVelocidade()", "SI300_iImprimirTexto(\"" + kTags + "\", 0)",
        R"(SI300_iImprimirTexto("<altbarras>70</altbarras>", 0))", R"(SI300_iImprimirTexto("<largbarras>1</largbarras>", 0))",
        R"(SI300_iImprimirTexto("<mg>10;10</mg>", 0))",
        "SI300_iImprimirTexto(\"<ce><n><code128>" + kChave + "</code128></n></ce>\", 0)",
        R"(SI300_iImprimirTexto("<ce><qrcode>abc</qrcode></ce>", 0))", R"(SI300_iImprimirTexto("<gui></gui>", 0))",
        R"(SI300_iImprimirTexto("<g></g>", 0))", "SI300_fecharPorta()"}},
      {Maker::daruma, "192.168.0.9", kTexto,
       {R"(regAlterarValor_Daruma("DUAL\x5CControleAutomatico", "1"))",
        R"(regAlterarValor_Daruma("DUAL\x5CEncontrarDUAL", "0"))", R"(eDefinirProduto_Daruma("DUAL"))",
        R"(regPortaComunicacao_DUAL_DarumaFramework("192.168.0.9:2000"))",
        "iImprimirTexto_DUAL_DarumaFramework(\"" + kTags + "\", 66)",
        "iImprimirTexto_DUAL_DarumaFramework(\"<ce><code128><h70><w3>" + kChave + "</w3></h70></code128></ce>\", 92)",
        R"(iImprimirTexto_DUAL_DarumaFramework("<ce><qrcode>abc<lmodulo>2</lmodulo></qrcode></ce>", 49))",
        R"(iImprimirTexto_DUAL_DarumaFramework("<sl>05</sl><confgui>P</confgui><gui></gui>", 42))",
        "iAcionarGaveta_DUAL_DarumaFramework()"}},
      {Maker::bematech, "COM3", kTexto,
       {"ConfiguraModeloImpressora(7)", R"(IniciaPorta("COM3"))", R"(ComandoTX("\x1B@", 2))",
        R"(ComandoTX("\x1D\xF9 \x00\x1Bt\x08", 7))", R"(ComandoTX("\x1D\xF97\x02", 4))", "SelecionaQualidadeImpressao(4)",
        // the text, streamed
        R"(ComandoTX("\x1Ba\x01", 3))", R"(ComandoTX("\x1BE", 2))", R"(BematechTX("Caf\xE9"))", R"(ComandoTX("\x1BF", 2))",
        R"(ComandoTX("\x1Ba\x00", 3))", R"(BematechTX("\x0A"))", R"(ComandoTX("\x1Ba\x00", 3))",
        R"(ComandoTX("\x1Ba\x00\x1B\x0F", 5))", R"(BematechTX("a"))", R"(ComandoTX("\x1Ba\x02", 3))", R"(BematechTX("1"))",
        R"(ComandoTX("\x1Ba\x00", 3))", R"(ComandoTX("\x1BH", 2))", R"(BematechTX("\x0A"))", R"(ComandoTX("\x1Ba\x00", 3))",
        R"(ComandoTX("\x1BW\x01", 3))", R"(BematechTX("T"))", R"(ComandoTX("\x1BW\x00", 3))", R"(ComandoTX("\x1Bi", 2))",
        R"(ComandoTX("\x1Bv}", 3))", R"(ComandoTX("\x1B\x80}", 3))",
        // barcode, QR code, cut, drawer, close
        "ConfiguraCodigoBarras(70, 1, 2, 0, 10)", R"(ComandoTX("\x1Ba\x01", 3))",
        "ImprimeCodigoBarrasCODE128(\"" + kChave + "\")", R"(ComandoTX("\x0A", 1))",
        R"(ImprimeCodigoQRCODE(3, 4, 0, 2, 1, "abc"))", "AcionaGuilhotina(0)", R"(ComandoTX("\x1Bv\x8C", 3))",
        "FechaPorta()"}},
      {Maker::diebold, "COM2", "<negrito>Oi</negrito>\n<gaveta>",
       {R"(MEGENCOM32_AbrirDispositivo("COM2", 115200, 78, 8, 1, 1))",
        R"(MEGENCOM32_EscrevernoDispositivo("COM2", "\x1BEOi\x1BF\x0A", 7))",
        R"(MEGENCOM32_EscrevernoDispositivo("COM2", "\x1B&0\x0C0\x0A", 6))",
        "MEGENCOM32_EscrevernoDispositivo(\"COM2\", \"\\x0F\\x1B|3F\\x02\\x02," + kChave + "\\x12\\x0A\", 54)",
        R"(MEGENCOM32_EscrevernoDispositivo("COM2", "\x1B(k\x03\x001E\x03\x1B(k\x03\x001C\x05\x1B(k\x06\x001P0abc\x1B(k\x03\x001B1\x1B(k\x03\x001Q0\x0A\x0A", 45))",
        R"(MEGENCOM32_EscrevernoDispositivo("COM2", "\x1Bw", 2))",
        R"(MEGENCOM32_EscrevernoDispositivo("COM2", "\x1B&0\x0C0", 5))", R"(MEGENCOM32_FecharDispositivo("COM2"))"}},
  };
  StandIn sim;
  for (const ReceiptCase& c : cases) {
    SCOPED_TRACE(Name(c.maker));
    sim.Script("");
    {
      auto p = Make(c.maker, c.address);
      PrintReceipt(*p, c.texto);
    }
    // Read only after the block has destroyed the driver.
    const auto calls = sim.Calls();
    EXPECT_EQ(calls.size(), c.calls.size());
    // The counts are compared separately and each common index is checked with its number shown,
    // so one missing call does not hide the later matches.
    for (std::size_t i = 0; i < std::min(calls.size(), c.calls.size()); ++i) EXPECT_EQ(calls[i], c.calls[i]) << i;
  }
}

// Daruma searches for the port on usb and passes an address such as Com4 unchanged. Diebold opens
// USB and lower-case com1 with all zeros, where COM2 in the receipt test got 115200 and line
// settings.
TEST(VendorLibrary, AddressChoosesHowThePortIsOpened) {
  struct Case {
    Maker maker;
    std::string address;
    std::string call;
  };
  const Case cases[] = {
      {Maker::daruma, "usb", "eBuscarPortaVelocidade_DUAL_DarumaFramework()"},
      {Maker::daruma, "Com4", R"(regPortaComunicacao_DUAL_DarumaFramework("Com4"))"},
      {Maker::diebold, "USB", R"(MEGENCOM32_AbrirDispositivo("USB", 0, 0, 0, 0, 0))"},
      {Maker::diebold, "com1", R"(MEGENCOM32_AbrirDispositivo("com1", 0, 0, 0, 0, 0))"},
  };
  StandIn sim;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    sim.Script("");
    auto p = Make(c.maker, c.address);
    p->AbrirPorta();
    // Only the last call made while opening is checked.
    EXPECT_EQ(sim.Calls().back(), c.call);
  }
}

enum class Op { open, close, text, barcode, qr, drawer, cut };

void RunOp(TCFeImpressora& p, Op op) {
  switch (op) {
    case Op::open: p.AbrirPorta(); break;
    case Op::close: p.FecharPorta(); break;
    // Two lines, so that a failing early write inside the text can be scripted.
    case Op::text: p.ImprimirTexto("<negrito>x</negrito>\nz"); break;
    case Op::barcode:
      p.ImprimirBarras128(kChave, 50, TLarguraBarras::lbFinas, 0, TBarrasPosicaoTexto::bptNenhum,
                          TBarrasTipoTexto::bttNormal);
      break;
    case Op::qr:
      p.ImprimirQRCode("x", TQRCodeRestauracao::qrr30, 2, TQRCodeTipo::qrtNormal, 2, TQRCodeModo::qrmAlfanumerico);
      break;
    case Op::drawer: p.AcionarGaveta(); break;
    case Op::cut: p.AcionarGuilhotina(TGuilhotinaTipo::guiTotal); break;
  }
}

// A code of 0 means the operation must not throw; retorno is the library result as the exception
// reports it.
struct ErrorCase {
  Maker maker;
  std::string script;
  Op op;
  int code;
  int retorno;
};

// Bematech gives each result its own code and reports the scripted value as RetornoImpressora.
// Diebold reports 1 whatever it got, as FecharDispositivo=-1 shows, and the other makers report 0.
// Sweda's three barcode setting calls fail with 100401, and the fourth, the code itself, fails
// with 100301.
TEST(VendorLibrary, ScriptedFailuresRaiseEveryErrorCode) {
  const ErrorCase cases[] = {
      {Maker::epson, "IniciaPorta=0", Op::open, 100101, 0},
      {Maker::epson, "FechaPorta=0", Op::close, 100201, 0},
      {Maker::epson, "ImprimeTextoTag=0", Op::text, 100301, 0},
      {Maker::epson, "ComandoTX=0", Op::text, 0, 0},  // its result is ignored
      {Maker::epson, "ConfiguraCodigoBarras=0", Op::barcode, 100401, 0},
      {Maker::epson, "ImprimeTextoTag#2=0", Op::barcode, 100301, 0},
      {Maker::epson, "ImprimeCodigoQRCODE=2", Op::qr, 100501, 0},
      {Maker::epson, "ImprimeTextoTag=0", Op::drawer, 100301, 0},
      {Maker::epson, "AcionaGuilhotina=0", Op::cut, 100601, 0},
      {Maker::sweda, "SI300_eBuscarPortaVelocidade=0", Op::open, 100101, 0},
      {Maker::sweda, "SI300_fecharPorta=0", Op::close, 100201, 0},
      {Maker::sweda, "SI300_iImprimirTexto=0", Op::text, 100301, 0},
      {Maker::sweda, "SI300_iImprimirTexto#1=0", Op::barcode, 100401, 0},
      {Maker::sweda, "SI300_iImprimirTexto#2=0", Op::barcode, 100401, 0},
      {Maker::sweda, "SI300_iImprimirTexto#3=0", Op::barcode, 100401, 0},
      {Maker::sweda, "SI300_iImprimirTexto#4=0", Op::barcode, 100301, 0},
      {Maker::sweda, "SI300_iImprimirTexto=0", Op::qr, 100401, 0},
      {Maker::sweda, "SI300_iImprimirTexto=0", Op::drawer, 100301, 0},
      {Maker::sweda, "SI300_iImprimirTexto=0", Op::cut, 100601, 0},
      {Maker::daruma, "eDefinirProduto_Daruma=0", Op::open, 100101, 0},
      {Maker::daruma, "regPortaComunicacao_DUAL_DarumaFramework=-1", Op::open, 100101, 0},
      {Maker::daruma, "regAlterarValor_Daruma=0", Op::open, 0, 0},  // its result is ignored
      {Maker::daruma, "iImprimirTexto_DUAL_DarumaFramework=0", Op::text, 100301, 0},
      {Maker::daruma, "iImprimirTexto_DUAL_DarumaFramework=0", Op::barcode, 100301, 0},
      {Maker::daruma, "iImprimirTexto_DUAL_DarumaFramework=0", Op::qr, 100501, 0},
      {Maker::daruma, "iAcionarGaveta_DUAL_DarumaFramework=0", Op::drawer, 100301, 0},
      {Maker::daruma, "iImprimirTexto_DUAL_DarumaFramework=0", Op::cut, 100601, 0},
      {Maker::bematech, "ConfiguraModeloImpressora=-2", Op::open, 100001, -2},
      {Maker::bematech, "ConfiguraModeloImpressora=0", Op::open, 100002, 0},
      {Maker::bematech, "IniciaPorta=0", Op::open, 100102, 0},
      {Maker::bematech, "IniciaPorta=-5", Op::open, 100103, -5},
      {Maker::bematech, "ComandoTX#1=0", Op::open, 100302, 0},
      {Maker::bematech, "FechaPorta=0", Op::close, 100202, 0},
      {Maker::bematech, "FechaPorta=-1", Op::close, 100203, -1},
      {Maker::bematech, "BematechTX=0", Op::text, 100302, 0},
      {Maker::bematech, "BematechTX=3", Op::text, 100302, 3},
      {Maker::bematech, "ComandoTX#4=-1", Op::text, 100302, -1},
      {Maker::bematech, "ConfiguraCodigoBarras=0", Op::barcode, 100402, 0},
      {Maker::bematech, "ConfiguraCodigoBarras=-1", Op::barcode, 100403, -1},
      {Maker::bematech, "ConfiguraCodigoBarras=-2", Op::barcode, 100404, -2},
      {Maker::bematech, "ConfiguraCodigoBarras=9", Op::barcode, 100405, 9},
      {Maker::bematech, "ImprimeCodigoBarrasCODE128=0", Op::barcode, 100406, 0},
      {Maker::bematech, "ImprimeCodigoBarrasCODE128=-1", Op::barcode, 100407, -1},
      {Maker::bematech, "ImprimeCodigoBarrasCODE128=-2", Op::barcode, 100408, -2},
      {Maker::bematech, "ImprimeCodigoBarrasCODE128=9", Op::barcode, 100409, 9},
      {Maker::bematech, "ImprimeCodigoQRCODE=0", Op::qr, 100502, 0},
      {Maker::bematech, "ImprimeCodigoQRCODE=-1", Op::qr, 100503, -1},
      {Maker::bematech, "ImprimeCodigoQRCODE=-2", Op::qr, 100504, -2},
      {Maker::bematech, "ImprimeCodigoQRCODE=9", Op::qr, 100505, 9},
      {Maker::bematech, "ComandoTX#4=0", Op::drawer, 100702, 0},
      {Maker::bematech, "ComandoTX#4=2", Op::drawer, 100703, 2},
      {Maker::bematech, "AcionaGuilhotina=0", Op::cut, 100602, 0},
      {Maker::bematech, "AcionaGuilhotina=-2", Op::cut, 100603, -2},
      {Maker::bematech, "AcionaGuilhotina=-1", Op::cut, 100604, -1},
      {Maker::diebold, "MEGENCOM32_AbrirDispositivo=1", Op::open, 100101, 1},
      {Maker::diebold, "MEGENCOM32_FecharDispositivo=-1", Op::close, 100201, 1},
      {Maker::diebold, "MEGENCOM32_EscrevernoDispositivo=1", Op::text, 100301, 1},
      {Maker::diebold, "MEGENCOM32_EscrevernoDispositivo#1=1", Op::text, 100301, 1},  // an early line fails too
      {Maker::diebold, "MEGENCOM32_EscrevernoDispositivo=1", Op::barcode, 100301, 1},
      {Maker::diebold, "MEGENCOM32_EscrevernoDispositivo=1", Op::qr, 100502, 1},
      {Maker::diebold, "MEGENCOM32_EscrevernoDispositivo=1", Op::drawer, 100301, 1},
      {Maker::diebold, "MEGENCOM32_EscrevernoDispositivo=1", Op::cut, 100601, 1},
  };
  StandIn sim;
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(std::string(Name(c.maker)) + " " + c.script);
    // Bematech's opening makes three ComandoTX calls, so ComandoTX#4 hits the first one sent by
    // the text or the drawer.
    sim.Script(c.script + "\n");
    auto p = Make(c.maker, "COM1");
    // Every operation except opening runs on an opened driver, and opening must not throw. With
    // Epson's ComandoTX=0, the scripted call is made while opening.
    if (c.op != Op::open) ASSERT_NO_THROW(p->AbrirPorta());
    try {
      RunOp(*p, c.op);
      // Reached only without an exception, which passes only when no code was expected.
      EXPECT_EQ(c.code, 0) << "no error";
    } catch (const ECFeImpressora& e) {
      EXPECT_EQ(e.CodigoErro(), c.code) << e.what() << " / " << e.Descricao();
      EXPECT_EQ(e.RetornoImpressora(), c.retorno);
      EXPECT_FALSE(e.Descricao().empty());
    }
  }
}

TEST(VendorLibrary, BematechDescriptionsNameTheCallAndItsResult) {
  StandIn sim;
  sim.Script("ImprimeCodigoQRCODE=-2\n");
  TCFeImpressoraBemaMP2032 p(Library(Maker::bematech));
  p.Configuracoes().Endereco = "COM1";
  p.AbrirPorta();
  try {
    p.ImprimirQRCode("abc", TQRCodeRestauracao::qrr15, 0, TQRCodeTipo::qrtReduzido, 50, TQRCodeModo::qrmBinario);
    FAIL();
  } catch (const ECFeImpressora& e) {
    // The QR failure's message speaks of the barcode, while Descricao names the library function,
    // its arguments as the driver passes them, the result and that result's text.
    EXPECT_EQ(std::string(e.what()), "Não foi possível imprimir o código de barras.");
    EXPECT_EQ(e.Descricao(),
              "Falha na execução da função BemaMP2032_ImprimeCodigoQRCode(1, 3, 1, 1, 2, 'abc'): -2 (Parâmetro inválido).");
  }
}

TEST(VendorLibrary, HungOrMissingLibraryFailsTheCallWithItsCode) {
  StandIn sim;
  // A library that never answers: the call is cut at the time limit and reported.
  sim.Script("ImprimeTextoTag=hang\n");
  {
    // The 300 ms limit cuts off the hung call.
    auto p = Make(Maker::epson, "COM1", std::chrono::milliseconds(300));
    p->AbrirPorta();
    try {
      p->ImprimirTexto("x");
      FAIL();
    } catch (const ECFeImpressora& e) {
      EXPECT_EQ(e.CodigoErro(), 100301);
    }
    // The next call gets a fresh helper and works.
    sim.Script("");
    EXPECT_TRUE(p->AcionarGuilhotina(TGuilhotinaTipo::guiTotal));
  }
  // No library configured: opening fails, and so does every later operation, each with its code.
  TCFeImpressoraEpson none;
  // none is built without library settings, so no library can be loaded.
  none.Configuracoes().Endereco = "COM1";
  try {
    none.AbrirPorta();
    FAIL();
  } catch (const ECFeImpressora& e) {
    EXPECT_EQ(e.CodigoErro(), 100101);
  }
  // These match the first Epson codes of the scripted test: text and drawer 100301, barcode
  // 100401, QR 100501 and cut 100601.
  const std::pair<Op, int> later[] = {{Op::text, 100301}, {Op::barcode, 100401}, {Op::qr, 100501},
                                      {Op::drawer, 100301}, {Op::cut, 100601}};
  for (const auto& [op, code] : later) {
    try {
      RunOp(none, op);
      ADD_FAILURE() << "no error";
    } catch (const ECFeImpressora& e) {
      EXPECT_EQ(e.CodigoErro(), code);
    }
  }
}

}  // namespace
}  // namespace ordalo
