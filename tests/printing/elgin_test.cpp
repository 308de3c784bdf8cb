// The ESC/POS driver (printer type 6): exact bytes per operation, one job per
// operation, code page 860, and the error code of each operation when the
// printer cannot be reached.

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <functional>

#include "byte_capture.hpp"
#include "printing/cfe_impressora_elgin.hpp"

namespace ordalo {
namespace {

using namespace std::string_literals;
using printing_test::ByteCapture;
using printing_test::Hex;

// Drives the ESC/POS driver against a ByteCapture listener, a pseudo-terminal and unreachable
// addresses, and compares each job byte for byte through Hex. A driver gets its address in
// Configuracoes().Endereco and needs AbrirPorta before any operation. Each later operation becomes
// its own job, and the text, barcode and QR jobs start with the two bytes \x1b\x40. Opening
// succeeds even for an address nobody answers. The failure surfaces on the first operation as an
// ECFeImpressora carrying a code, a message and a description, and kFailures holds what each
// operation must raise.
const std::string kTexto =
    "<centralizado><negrito>Café & Cia</negrito></centralizado>\n"
    "<compactado>item <b> 1<direita>1,00</direita></compactado>\r\n"
    "<expandido>TOTAL</expandido>#10<NEGRITO>x<guilhotina></guilhotina><gaveta></gaveta>";

// Read side by side with kTexto: each known tag opens and closes with its own byte sequence, é
// becomes the single byte 0x82, unknown tags such as <b> and the upper-case <NEGRITO> pass through
// as text, "#10" becomes the single byte 10, and "\r\n" is kept. The text's cut bytes match the
// cut job, while the drawer tag ends in 0x92 where AcionarGaveta sends 0xc8.
const std::string kTextoBytes =
    "\x1b\x61\x01\x1b\x45\x01" "Caf\x82 & Cia" "\x1b\x45\x00\x1b\x61\x00\n"s
    "\x1b\x21\x01" "item <b> 1" "\x1b\x61\x02" "1,00" "\x1b\x61\x00\x1b\x21\x00\r\n"s
    "\x1b\x21\x02" "TOTAL" "\x1b\x21\x00\n" "<NEGRITO>x" "\x1d\x56\x41\x30" "\x1b\x70\x00\x64\x92"s;

TEST(Elgin, ReceiptWithEveryTagBarcodeQrCutAndDrawerGivesExactBytesOneJobPerOperation) {
  ByteCapture printer;
  {
    TCFeImpressoraElgin elgin;
    elgin.Configuracoes().Endereco = printer.address();
    EXPECT_EQ(elgin.Configuracoes().ColunasCompactado, 64);
    EXPECT_EQ(elgin.Configuracoes().ColunasNormal, 42);
    ASSERT_TRUE(elgin.AbrirPorta());
    EXPECT_TRUE(elgin.ImprimirTexto(kTexto));
    // Height 0 gives 70 (0x46) after \x1d\x68. The length byte 0x2e is 46: the 44 digits plus the
    // two characters {A in front of them.
    EXPECT_TRUE(elgin.ImprimirBarras128("35150212345678000195590000012340001234567890", 0, TLarguraBarras::lbMedias, 5,
                                        TBarrasPosicaoTexto::bptBase, TBarrasTipoTexto::bttNormal));
    // The store command's length bytes are 0x06 0x00: three content bytes plus three, low byte
    // first.
    EXPECT_TRUE(elgin.ImprimirQRCode("abc", TQRCodeRestauracao::qrr30, 2, TQRCodeTipo::qrtNormal, 2,
                                     TQRCodeModo::qrmAlfanumerico));
    EXPECT_TRUE(elgin.AcionarGuilhotina(TGuilhotinaTipo::guiParcial));
    EXPECT_TRUE(elgin.AcionarGaveta());
    EXPECT_TRUE(elgin.FecharPorta());
  }
  // The driver was destroyed at the end of the block above, before the jobs are read.
  const auto jobs = printer.Jobs(5);
  ASSERT_EQ(jobs.size(), 5u);
  EXPECT_EQ(Hex(jobs[0]), Hex("\x1b\x40"s + kTextoBytes));
  EXPECT_EQ(Hex(jobs[1]), Hex("\x1b\x40\x1b\x61\x01\x1d\x68\x46\x1d\x77\x02\x1d\x66\x00\x1d\x48\x02\x1d\x6b\x49\x2e"
                              "{A35150212345678000195590000012340001234567890\x0a\x1b\x61\x00\x0a"s));
  EXPECT_EQ(Hex(jobs[2]), Hex("\x1b\x40\x1b\x61\x01\x1d\x28\x6b\x04\x00\x31\x41\x32\x00"
                              "\x1d\x28\x6b\x03\x00\x31\x43\x03\x1d\x28\x6b\x03\x00\x31\x45\x33"
                              "\x1d\x28\x6b\x06\x00\x31\x50\x30" "abc" "\x1d\x28\x6b\x03\x00\x31\x51\x30\x0a\x1b\x61\x00"s));
  // The cut and drawer jobs carry no \x1b\x40 prefix.
  EXPECT_EQ(Hex(jobs[3]), Hex("\x1d\x56\x41\x30"s));
  EXPECT_EQ(Hex(jobs[4]), Hex("\x1b\x70\x00\x64\xc8"s));
}

TEST(Elgin, ArgumentsChangeOnlyTheirOwnBytes) {
  ByteCapture printer;
  TCFeImpressoraElgin elgin;
  elgin.Configuracoes().Endereco = printer.address();
  elgin.AbrirPorta();
  // Height 300 falls back to 70; thick bars, digits above and below in font B.
  elgin.ImprimirBarras128("12", 300, TLarguraBarras::lbGrossas, 0, TBarrasPosicaoTexto::bptTopoEBase,
                          TBarrasTipoTexto::bttCondensado);
  // A reduced symbol, 7 % correction, and a content longer than 255 bytes (two length bytes).
  const std::string longo(300, 'Z');
  // 300 Z's give a store length of 303 = 0x012f, written \x2f\x01. qrr7 turns the correction byte
  // into 0x30, and the model bytes \x32\x00 stay as they were for qrtNormal.
  elgin.ImprimirQRCode(longo, TQRCodeRestauracao::qrr7, 9, TQRCodeTipo::qrtReduzido, 1, TQRCodeModo::qrmBinario);
  const auto jobs = printer.Jobs(2);
  ASSERT_EQ(jobs.size(), 2u);
  // Compared with the first test, \x1d\x77 and \x1d\x48 both become 3 and \x1d\x66 becomes 1. The
  // length byte is 4: the two digits plus {A.
  EXPECT_EQ(Hex(jobs[0]), Hex("\x1b\x40\x1b\x61\x01\x1d\x68\x46\x1d\x77\x03\x1d\x66\x01\x1d\x48\x03\x1d\x6b\x49\x04"
                              "{A12\x0a\x1b\x61\x00\x0a"s));
  EXPECT_EQ(Hex(jobs[1]), Hex("\x1b\x40\x1b\x61\x01\x1d\x28\x6b\x04\x00\x31\x41\x32\x00"
                              "\x1d\x28\x6b\x03\x00\x31\x43\x01\x1d\x28\x6b\x03\x00\x31\x45\x30"
                              "\x1d\x28\x6b\x2f\x01\x31\x50\x30"s + longo + "\x1d\x28\x6b\x03\x00\x31\x51\x30\x0a\x1b\x61\x00"s));
}

TEST(Elgin, TextToSerialDeviceGoesThroughTermios) {
  int master = -1, slave = -1;
  char name[128];
  // openpty gives a connected pair. The driver opens the slave's path, given with :9600 after it,
  // and its bytes are read back from the master.
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  {
    TCFeImpressoraElgin elgin;
    elgin.Configuracoes().Endereco = std::string(name) + ":9600";
    elgin.AbrirPorta();
    EXPECT_TRUE(elgin.ImprimirTexto("<negrito>Olá</negrito>"));
  }
  // á becomes 0xa0 under code page 860, and the job has no trailing line feed.
  const std::string want = "\x1b\x40\x1b\x45\x01Ol\xa0\x1b\x45\x00"s;
  std::string got;
  char buf[256];
  // Reads until every expected byte has arrived. A read of zero or an error ends the loop early,
  // and the shorter result then fails the comparison.
  while (got.size() < want.size()) {
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(Hex(got), Hex(want));
  ::close(slave);
  ::close(master);
}

using Operation = std::function<void(TCFeImpressora&)>;

struct FailureCase {
  const char* name;
  Operation op;
  int code;
  const char* message;
};

// Text, barcode and drawer share code 100301 and differ only in the message; the QR code raises
// 100502 and the cutter 100601.
const FailureCase kFailures[] = {
    {"text", [](TCFeImpressora& p) { p.ImprimirTexto("x"); }, 100301, "Não foi possível imprimir o texto formatado."},
    {"barcode",
     [](TCFeImpressora& p) {
       p.ImprimirBarras128("1", 50, TLarguraBarras::lbFinas, 0, TBarrasPosicaoTexto::bptNenhum,
                           TBarrasTipoTexto::bttNormal);
     },
     100301, "Não foi possível imprimir o código de barras."},
    {"qr",
     [](TCFeImpressora& p) {
       p.ImprimirQRCode("x", TQRCodeRestauracao::qrr30, 2, TQRCodeTipo::qrtNormal, 2, TQRCodeModo::qrmAlfanumerico);
     },
     100502, "Não foi possível imprimir o QRCode."},
    {"drawer", [](TCFeImpressora& p) { p.AcionarGaveta(); }, 100301,
     "Não foi possível enviar o texto para a impressora."},
    {"cutter", [](TCFeImpressora& p) { p.AcionarGuilhotina(TGuilhotinaTipo::guiTotal); }, 100601,
     "Erro ao acionar a guilhotina."},
};

TEST(Elgin, EveryOperationRaisesItsOwnCodeWhenThePrinterCannotBeReached) {
  // A closed TCP port, a device that does not exist, a CUPS queue that does not exist.
  for (const std::string& address :
       {printing_test::ClosedAddress(), std::string("/dev/ordalo-sem-impressora"), std::string("fila-que-nao-existe")}) {
    for (const FailureCase& c : kFailures) {
      SCOPED_TRACE(address + " " + c.name);
      TCFeImpressoraElgin elgin(std::chrono::seconds(2));
      elgin.Configuracoes().Endereco = address;
      // Opening does not contact the printer, so it succeeds for all three addresses and only the
      // operation fails.
      ASSERT_TRUE(elgin.AbrirPorta());
      try {
        c.op(elgin);
        ADD_FAILURE() << "no error";
      } catch (const ECFeImpressora& e) {
        EXPECT_EQ(e.CodigoErro(), c.code);
        EXPECT_EQ(std::string(e.what()), c.message);
        EXPECT_EQ(e.RetornoImpressora(), 1);
      }
    }
  }
}

TEST(Elgin, OperationsBeforeOpeningRaiseTheirCodesAndSendNothing) {
  ByteCapture printer;
  for (const FailureCase& c : kFailures) {
    SCOPED_TRACE(c.name);
    TCFeImpressoraElgin elgin;
    elgin.Configuracoes().Endereco = printer.address();
    try {
      // Without AbrirPorta each operation must throw; only the code is checked here.
      c.op(elgin);
      ADD_FAILURE() << "no error";
    } catch (const ECFeImpressora& e) {
      EXPECT_EQ(e.CodigoErro(), c.code);
    }
  }
  // Jobs arrive in order: the first one the printer sees is this later text.
  TCFeImpressoraElgin elgin;
  elgin.Configuracoes().Endereco = printer.address();
  elgin.AbrirPorta();
  elgin.ImprimirTexto("ok");
  const auto jobs = printer.Jobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0], "\x1b\x40ok");
}

TEST(Elgin, QrFailureNamesTheStoreCommand) {
  TCFeImpressoraElgin elgin(std::chrono::seconds(2));
  elgin.Configuracoes().Endereco = printing_test::ClosedAddress();
  elgin.AbrirPorta();
  try {
    elgin.ImprimirQRCode("abc", TQRCodeRestauracao::qrr30, 2, TQRCodeTipo::qrtNormal, 2, TQRCodeModo::qrmAlfanumerico);
    FAIL();
  } catch (const ECFeImpressora& e) {
    // The description starts with the failed store command, with non-printing bytes written as #
    // and their decimal value: #29 is 0x1d, and #6#0 are the length bytes 0x06 0x00 for abc. rfind
    // from position 0 returning 0 is a prefix test.
    EXPECT_EQ(e.Descricao().rfind("A função ImprimirQRCode('#29(k#6#0" "1P0') falhou.", 0), 0u) << e.Descricao();
  }
}

}  // namespace
}  // namespace ordalo
