// The text helpers of the receipts, the composition's edges that the
// database cases do not reach, and the converter settings of printer kind 3.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "common/ini_file.hpp"
#include "food/printer_factory.hpp"
#include "food/receipt_text.hpp"
#include "support/receipt_lines.hpp"
#include "support/test_db.hpp"

namespace ordalo {
namespace {

// Reads the whole file in binary mode, so line endings and spacing are compared exactly as
// written; a file that cannot be opened gives an empty string.
std::string Read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each helper returns its input unchanged when the input does not fit its layout. For example, an
// 11-digit CPF is grouped 3.3.3-2 and a 14-digit CNPJ 2.3.3/4-2, while "123" stays as it is; the
// access key gets a space after each full group of four, so "12345678" ends in a space and "123"
// is left alone.
TEST(ReceiptHelpers, TextHelpersStayInsideTheirText) {
  using namespace receipt;
  EXPECT_EQ(FormatarCPFCNPJ("123.456.789-09"), "123.456.789-09");
  EXPECT_EQ(FormatarCPFCNPJ("12345678909"), "123.456.789-09");
  EXPECT_EQ(FormatarCPFCNPJ("11222333000181"), "11.222.333/0001-81");
  EXPECT_EQ(FormatarCPFCNPJ("123"), "123");
  EXPECT_EQ(FormatarCPFCNPJ(""), "");
  EXPECT_EQ(FormatarChaveAcesso("12345678"), "1234 5678 ");
  EXPECT_EQ(FormatarChaveAcesso("123"), "123");
  EXPECT_EQ(FormatarChaveAcesso(""), "");
  // Padding goes to both sides with the odd space on the right: "ab" in 7 leaves 5 spaces, 2
  // before and 3 after. "ção" in 5 gets one space on each side, so width is counted in characters
  // and not in UTF-8 bytes.
  EXPECT_EQ(CentralizarTexto("ab", 7), "  ab   ");
  EXPECT_EQ(CentralizarTexto("abcdef", 3), "abcdef");
  EXPECT_EQ(CentralizarTexto("ção", 5), " ção ");
  EXPECT_EQ(AlinharDireita("ab", 4), "  ab");
  EXPECT_EQ(AlinharDireita("abcd", 2), "abcd");
  EXPECT_EQ(PreencherCom("ab", '-', 5), "ab---");
  EXPECT_EQ(PreencherCom("abcdef", '-', 3), "abcdef");
  // Only full lengths are punctuated: NCM with 8 digits becomes 4.2.2 and with 6 digits 4.2, and
  // CEST with 7 digits becomes 2.3.2. Shorter values come back unchanged.
  EXPECT_EQ(FormatarNCM("22021000"), "2202.10.00");
  EXPECT_EQ(FormatarNCM("220210"), "2202.10");
  EXPECT_EQ(FormatarNCM("2202"), "2202");
  EXPECT_EQ(FormatarCEST("0300700"), "03.007.00");
  EXPECT_EQ(FormatarCEST("03007"), "03007");
  // Codes 1 to 10 map to fixed labels whatever text is passed in. Codes outside that range, such
  // as 0 or 11, return the given text.
  EXPECT_EQ(DescricaoSAT(1, "DINHEIRO"), "Dinheiro");
  EXPECT_EQ(DescricaoSAT(10, "X"), "Outros");
  EXPECT_EQ(DescricaoSAT(0, "VALE"), "VALE");
  EXPECT_EQ(DescricaoSAT(11, "VALE"), "VALE");
  // Reads yyyymmddhhmmss. A bad month, an impossible day such as 30 February, a short, empty or
  // non-digit text all give the zero date 30/12/1899 00:00:00.
  EXPECT_EQ(DataSATTexto("20260131235959"), "31/01/2026 23:59:59");
  for (const char* bad : {"20261301000000", "20260230000000", "2026", "", "abcdefghijklmn"})
    EXPECT_EQ(DataSATTexto(bad), "30/12/1899 00:00:00") << bad;
}

// Fixes the receipt number and the clock so the header line is predictable: 7 prints as #000007
// and agora prints as 05/03/2026 - 14:07.
ReceiptInput Base(int colunas) {
  ReceiptInput in;
  in.colunas = colunas;
  in.numero_cupom = 7;
  in.agora = {2026, 3, 5, 14, 7, 0, 0};
  in.versao = "1.0";
  return in;
}

// The last field -1 on a 0,5 x 10,00 item shows up as a surcharge of 1,00, which is 20% of 5,00,
// and the subtotal becomes 6,00. Payments of 40,00 + 2,30 = 42,30 leave 36,30 in change.
TEST(ReceiptComposition, LongNamesAreCutAndSurchargesPrintTheirOwnLabel) {
  ReceiptInput in = Base(32);
  in.itens.push_back({"7891000001011", "PIZZA GRANDE MEIA CALABRESA MEIA MUSSARELA", "UN", 10, 0.5L, -1});
  in.itens.push_back({"1", "NEGATIVO", "UN", -5, 1, 0});  // a total below 0 prints nothing
  in.pagamentos.push_back({"C", "DINHEIRO", "", 1, 40});
  in.pagamentos.push_back({"C", "CARTAO", "", 3, 2.30L});
  const std::vector<std::string> l = testing::ReceiptLines(ComporTextoImpressao(in).texto);
  // The description line is cut at 32 columns: 19 columns of number and code plus "PIZZA GRANDE "
  // fill the width, and the rest of the name goes on the next line. The 37-character column header
  // is printed whole, even on a 32-column receipt.
  const std::vector<std::string> esperado = {
      "================================",
      "================================",
      "Cupom #000007 05/03/2026 - 14:07",
      "",
      "Item  Codigo       Descricao",
      "Quantidade x Vlr. unit. =  Vlr. tot.",
      "--------------------------------",
      "001 7891000001011  PIZZA GRANDE ",
      "MEIA CALABRESA MEIA MUSSARELA",
      "0,5 UN x      10,00 =       5,00",
      "acrescimo item 001: 20,00%  1,00",
      "                      ----------",
      "Subtotal (R$)               6,00",
      "--------------------------------",
      "TOTAL (R$)                  6,00",
      "DINHEIRO                   40,00",
      "CARTAO                      2,30",
      "                    SOMA   42,30",
      "Troco                      36,30",
      "________________________________",
      "    Ordalonet App Pocket  v. 1.0",
      "",
  };
  EXPECT_EQ(l, esperado);
}

TEST(PrinterAddress, OnlyFourNumbersUpTo255AreAnAddressAndNothingThrows) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"192.168.0.10", true},   {"192.168.0.10:9100", true}, {"0.0.0.0", true},      {"255.255.255.255:x", true},
      {"256.1.1.1", false},     {"1.2.3", false},            {"1.2.3.4.5", false},   {"1..2.3", false},
      {"a.b.c.d", false},       {"impressora01", false},     {"", false},            {"99999999999.1.1.1", false},
      {"-1.2.3.4", false},      {" 1.2.3.4", false},         {"1.2.3.4 ", false},    {":9100", false},
  };
  for (const auto& c : cases) {
    bool valid = false;
    EXPECT_NO_THROW(valid = EnderecoIPValido(c.text)) << c.text;
    EXPECT_EQ(valid, c.valid) << c.text;
  }
}

TEST(ConverterSettings, CommunicationFollowsTheAddressAndTheFileIsReplacedWhole) {
  testing::TempDir dir;
  const auto file = dir.path() / "CONVERSOR.ini";
  // Each read opens the file again, so it sees what is on disk now. The "-" default tells a
  // missing key apart from one written as "NULL".
  auto metodo = [&] { return IniFile(file).ReadString("SI300", "METODO_DE_COMUNICACAO", "-"); };
  auto porta = [&] { return IniFile(file).ReadString("SI300", "PORTA", "-"); };
  auto ip = [&] { return IniFile(file).ReadString("SI300", "IP_E_PORTA", "-"); };

  ConfigurarINIPadraoSweda(file, "com3");
  EXPECT_EQ(metodo(), "SERIAL");
  EXPECT_EQ(porta(), "com3");
  EXPECT_EQ(ip(), "NULL");
  const std::string texto = Read(file);
  // Searched in the raw text because these keys are written with a space before '=', a layout that
  // reading through IniFile would hide.
  EXPECT_NE(texto.find("CODEPAGE_AUTOMATICO =1"), std::string::npos);
  EXPECT_NE(texto.find("ENTERAUTOMATICO =0"), std::string::npos);
  IniFile ini(file);
  EXPECT_EQ(ini.ReadString("SI300", "VELOCIDADE", ""), "115200");
  EXPECT_EQ(ini.ReadString("NFCE", "URL_CONSULTA", ""), "NULL");
  EXPECT_EQ(ini.ReadString("SAT", "VALOR_TRIBUTOS", ""), "NULL");

  ConfigurarINIPadraoSweda(file, "192.168.0.50:9100");
  EXPECT_EQ(metodo(), "ETHERNET");
  EXPECT_EQ(porta(), "NULL");
  EXPECT_EQ(ip(), "192.168.0.50:9100");

  // A name, or parts that are not numbers, leave the communication alone.
  for (const char* other : {"impressora01", "1a.2.3.4", "NULL"}) {
    ConfigurarINIPadraoSweda(file, other);
    EXPECT_EQ(metodo(), "ETHERNET") << other;
    EXPECT_EQ(ip(), "192.168.0.50:9100") << other;
  }
  // No temporary file is left behind, because the settings are written in full and then put in
  // place of the old file.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "CONVERSOR.ini.tmp"));

  // Requests writing at once leave one whole file of one of them.
  std::vector<std::thread> threads;
  // Eight writers alternate between a serial port and an address. The file left at the end must
  // hold one writer's keys only, never a mix of both.
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] { ConfigurarINIPadraoSweda(file, i % 2 ? "COM1" : "10.0.0.1"); });
  for (auto& t : threads) t.join();
  const std::string m = metodo();
  EXPECT_TRUE((m == "SERIAL" && porta() == "COM1" && ip() == "NULL") ||
              (m == "ETHERNET" && porta() == "NULL" && ip() == "10.0.0.1"))
      << Read(file);
}

}  // namespace
}  // namespace ordalo
