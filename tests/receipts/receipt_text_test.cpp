// Operation 22: the pre-closing bill and the fiscal receipt extract as a
// handheld prints them, compared line by line with texts written by hand;
// printer kind 6 and operation 23 printing on the server's printer.

#include <typeinfo>
#include <gtest/gtest.h>

#include <filesystem>

#include "common/files.hpp"
#include "common/ini_file.hpp"
#include "food/printer_factory.hpp"
#include "receipts/receipts_fixture.hpp"

namespace ordalo {
namespace {

using testing::Exec;
using testing::RecordingPrinter;
using json = nlohmann::ordered_json;
using Texto = std::vector<std::string>;

// An authorised sale as the device returns it, emitted in homologation.
const char kCFe[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<CFe><infCFe versao=\"0.08\" Id=\"CFe35260311222333000181590009000040000123456780\" versaoDadosEnt=\"0.08\" "
    "versaoSB=\"010000\"><ide><cUF>35</cUF><cNF>345678</cNF><mod>59</mod><nserieSAT>900004000</nserieSAT>"
    "<nCFe>000123</nCFe><dEmi>20260305</dEmi><hEmi>140700</hEmi><cDV>0</cDV><tpAmb>2</tpAmb>"
    "<CNPJ>16716114000172</CNPJ><signAC>SGR</signAC><assinaturaQRCODE>QRSIG==</assinaturaQRCODE>"
    "<numeroCaixa>003</numeroCaixa></ide><emit><CNPJ>11222333000181</CNPJ><xNome>BELLA LTDA</xNome>"
    "<enderEmit><xLgr>Rua das Flores</xLgr><nro>100</nro><xBairro>Centro</xBairro></enderEmit>"
    "<IE>111111111111</IE></emit><dest><CNPJ>11222333000181</CNPJ></dest>"
    "<det nItem=\"1\"><prod><cProd>2003</cProd><xProd>X-BURGUER</xProd><CFOP>5102</CFOP><uCom>UN</uCom>"
    "<qCom>1.0000</qCom><vUnCom>34.90</vUnCom><vProd>34.90</vProd><indRegra>A</indRegra><vItem>34.90</vItem></prod>"
    "<imposto><ICMS><ICMSSN102><Orig>0</Orig><CSOSN>102</CSOSN></ICMSSN102></ICMS>"
    "<PIS><PISNT><CST>04</CST></PISNT></PIS><COFINS><COFINSNT><CST>04</CST></COFINSNT></COFINS></imposto></det>"
    "<total><ICMSTot><vICMS>0.00</vICMS><vProd>34.90</vProd><vDesc>0.00</vDesc><vOutro>0.00</vOutro></ICMSTot>"
    "<vCFe>42.30</vCFe></total><pgto><MP><cMP>01</cMP><vMP>50.00</vMP></MP><vTroco>7.70</vTroco></pgto>"
    "</infCFe><Signature/></CFe>";

// Fixture for operation 22's printed texts. It builds orders on top of the shared receipts
// fixture, marks them as emitted, and compares the returned text line by line with the expected
// lines.
class ReceiptTextTest : public testing::ReceiptsTest {
 protected:
  // The order of 42,30 (burger and soda), table 12, seller GARCOM.
  int Order4230() { return OrderOf4230(); }

  // A juice line of 2 x 5,00 with a discount of 1,00, under the discount mode.
  int JuiceWithDiscount(const std::string& modo) {
    // The discount mode goes into PARAMETRO before the line exists, so inserting, calculating and
    // printing the order all run under the same mode.
    Exec(*conn_, "UPDATE PARAMETRO SET VALOR_STRING = '" + modo + "' WHERE DESCRICAO = 'TIPO_DESCONTO_ITENS'");
    const int order = NewOrder();
    // Id 40 and code 4004 are the juice the receipts fixture registers at 5,00. Two units give
    // 10,00 before the 1,00 discount and 9,00 after it.
    Line(order, {{"Id", "40"}, {"code", "4004"}, {"quantity", "2"}, {"price", "5.00"}, {"desconto", "1.00"}});
    // Recalculates the order after the insert; both discount tests expect a subtotal and total of
    // 9,00 from this step.
    Service()->CalcularAtendimento(order);
    return order;
  }

  // Turns the order into one with a fiscal receipt. It stores the kCFe XML and copies its number,
  // emission time, consumer CNPJ, access key, total 42.30 and QR signature into the header
  // columns, which the extract and QR code assertions expect verbatim.
  void Emitted(int order) {
    // The update runs in a transaction and is committed before returning, so a later Fetch on the
    // same database sees the emitted state.
    db::Transaction tx(*conn_);
    auto u = tx.Prepare(
        "UPDATE CABECALHO_VENDA SET SAT = 1, ARQUIVO_DECODE_BASE_64 = :XML, NUMERO_CUPOM_SAT = '000123', "
        "DATA_DE_EMISSAO = '20260305140700', CPF_CNPJ_VALUE = '11222333000181', CHAVE_CONSULTA = "
        "'CFe35260311222333000181590009000040000123456780', VALOR_TOTAL_CFE = '42.30', ASSINATURA_QRCODE = "
        "'QRSIG==' WHERE NUMERO_CUPOM = :ID");
    u.SetText("XML", kCFe).SetInt("ID", order);
    u.Execute();
    tx.Commit();
    // Gives payment kind 01 a SAT code. In the fiscal extract this payment prints as "Dinheiro",
    // where the bill prints "DINHEIRO".
    Exec(*conn_, "UPDATE TIPOPAGAMENTO SET CODIGO_SAT = 1 WHERE CODIGO = '01'");
  }
};

// With both header flags on, the bill opens with the shop's name, street and number, city, state
// and CEP, CNPJ and phone. The CEP stored as 01001000 prints as 01001-000, and the CNPJ stored
// with punctuation prints as bare digits. The width defaults to 48 columns.
TEST_F(ReceiptTextTest, TheBillAt48ColumnsWithTheCompanyHeader) {
  Config("DADOS_EMPRESA_CABECALHO=S\nCNPJ_EMPRESA_CABECALHO=S\n");
  // Two lines, 34,90 and 7,40, for a total of 42,30.
  const int order = Order4230();
  // Paying 50,00 against 42,30 gives the "Troco 7,70" line.
  Pay(order, "01", "50");
  const json r = Fetch({{"numeroCupom", Str(order)}});
  EXPECT_EQ(Lines(r["texto"]), (Texto{
      "================================================",
      "                 Pizzaria Bella                 ",
      "          Rua das Flores, 100 - Centro          ",
      "           Sao Paulo - SP - 01001-000           ",
      "              CNPJ: 11222333000181              ",
      "                   1133334444                   ",
      "================================================",
      "Cupom #000001                 05/03/2026 - 14:07",
      "",
      "Item  Codigo       Descricao",
      "            Quantidade x Vlr. unit. =  Vlr. tot.",
      "------------------------------------------------",
      "001 2003           X-BURGUER",
      "                  1 UN x      34,90 =      34,90",
      "002 7891           REFRI",
      "                  1 UN x       7,40 =       7,40",
      "                                      ----------",
      "Subtotal (R$)                              42,30",
      "------------------------------------------------",
      "TOTAL (R$)                                 42,30",
      "DINHEIRO                                   50,00",
      "Troco                                       7,70",
      "",
      "Vendedor: GARCOM",
      "________________________________________________",
      "                Ordalonet App Pocket  v. 1.0.8.4",
      "",
  }));
  // A plain bill leaves qrcode and rodape empty; only the fiscal extract fills them.
  EXPECT_EQ(r["qrcode"], "");
  EXPECT_EQ(r["rodape"], "");
}

// Without header flags, only the phone sits between the rules. Payment 09 (4,23) prints as SERVICO
// and 07 (2,00) as DESCONTO, so the total is 42,30 + 4,23 − 2,00 = 44,53. The two tenders of 30 +
// 20 add to 50,00, which leaves 5,47 of change.
TEST_F(ReceiptTextTest, TheBillAt56ColumnsWithServiceDeductionAndTwoPayments) {
  Config("");
  // The ECF code of payment 02 becomes its printed name, hence the "CREDITO" line.
  Exec(*conn_, "UPDATE TIPOPAGAMENTO SET CODIGO_ECF = 'CREDITO' WHERE CODIGO = '02'");
  const int order = Order4230();
  Pay(order, "09", "4.23");
  Pay(order, "07", "2.00");
  Pay(order, "01", "30");
  Pay(order, "02", "20");
  // Kind 7 ends the text with two empty lines.
  const json r = Fetch({{"numeroCupom", Str(order)}, {"colunas", "56"}, {"impressora", "7"}});
  // A SOMA line appears here, where the bills paid with a single tender have none. It carries the
  // sum of the two tenders.
  EXPECT_EQ(Lines(r["texto"]), (Texto{
      "========================================================",
      "                       1133334444                       ",
      "========================================================",
      "Cupom #000001                         05/03/2026 - 14:07",
      "",
      "Item  Codigo       Descricao",
      "                    Quantidade x Vlr. unit. =  Vlr. tot.",
      "--------------------------------------------------------",
      "001 2003           X-BURGUER",
      "                          1 UN x      34,90 =      34,90",
      "002 7891           REFRI",
      "                          1 UN x       7,40 =       7,40",
      "                                              ----------",
      "Subtotal (R$)                                      42,30",
      "SERVICO:                                            4,23",
      "DESCONTO:                                           2,00",
      "--------------------------------------------------------",
      "TOTAL (R$)                                         44,53",
      "DINHEIRO                                           30,00",
      "CREDITO                                            20,00",
      "                                            SOMA   50,00",
      "Troco                                               5,47",
      "",
      "Vendedor: GARCOM",
      "________________________________________________________",
      "                        Ordalonet App Pocket  v. 1.0.8.4",
      "",
      "",
      "",
  }));
}

// Under mode B the line keeps its full 10,00 and the discount gets its own line. That line shows
// the 1,00 both as a share of the line, 1,00 / 10,00 = 10,00%, and as −1,00.
TEST_F(ReceiptTextTest, ALineDiscountPrintsItsOwnLineUnderModeB) {
  Config("");
  const int order = JuiceWithDiscount("B");
  // With no payment recorded, the bill ends with "Falta 9,00", the amount still owed, in place of
  // tenders and change.
  EXPECT_EQ(Lines(Fetch({{"numeroCupom", Str(order)}})["texto"]), (Texto{
      "================================================",
      "                   1133334444                   ",
      "================================================",
      "Cupom #000001                 05/03/2026 - 14:07",
      "",
      "Item  Codigo       Descricao",
      "            Quantidade x Vlr. unit. =  Vlr. tot.",
      "------------------------------------------------",
      "001 4004           SUCO NATURAL",
      "                  2 UN x       5,00 =      10,00",
      "desconto item 001: 10,00%                  -1,00",
      "                                      ----------",
      "Subtotal (R$)                               9,00",
      "------------------------------------------------",
      "TOTAL (R$)                                  9,00",
      "Falta                                       9,00",
      "",
      "Vendedor: GARCOM",
      "________________________________________________",
      "                Ordalonet App Pocket  v. 1.0.8.4",
      "",
  }));
}

TEST_F(ReceiptTextTest, UnderModeATheLineShowsThePriceItIsCharged) {
  // The receipt price already has the discount taken off: it is printed as
  // stored, so the line and the total are what the customer pays.
  Config("");
  // Under mode A the unit price printed is (10,00 − 1,00) / 2 = 4,50, and no discount line
  // follows.
  const int order = JuiceWithDiscount("A");
  EXPECT_EQ(Lines(Fetch({{"numeroCupom", Str(order)}})["texto"]), (Texto{
      "================================================",
      "                   1133334444                   ",
      "================================================",
      "Cupom #000001                 05/03/2026 - 14:07",
      "",
      "Item  Codigo       Descricao",
      "            Quantidade x Vlr. unit. =  Vlr. tot.",
      "------------------------------------------------",
      "001 4004           SUCO NATURAL",
      "                  2 UN x       4,50 =       9,00",
      "                                      ----------",
      "Subtotal (R$)                               9,00",
      "------------------------------------------------",
      "TOTAL (R$)                                  9,00",
      "Falta                                       9,00",
      "",
      "Vendedor: GARCOM",
      "________________________________________________",
      "                Ordalonet App Pocket  v. 1.0.8.4",
      "",
  }));
}

// With sat=1 the order's date line gives way to the fiscal title and extract number. After the
// totals come the SAT number, the emission time, the formatted consumer CNPJ and the homologation
// notice. The access key follows without "CFe", in groups of four, and then the QR code hint.
TEST_F(ReceiptTextTest, TheFiscalExtractAt56ColumnsInHomologation) {
  Config("");
  const int order = Order4230();
  Pay(order, "01", "50");
  Emitted(order);
  // Asks for 56 columns, so every rule and centred line in the extract is 56 wide.
  const json r = Fetch({{"numeroCupom", Str(order)}, {"colunas", "56"}, {"sat", "1"}});
  EXPECT_EQ(Lines(r["texto"]), (Texto{
      "========================================================",
      "                       1133334444                       ",
      "========================================================",
      "             CUPOM FISCAL ELETRONICO - SAT              ",
      "                      Extrato No 1                      ",
      "",
      "Item  Codigo       Descricao",
      "                    Quantidade x Vlr. unit. =  Vlr. tot.",
      "--------------------------------------------------------",
      "001 2003           X-BURGUER",
      "                          1 UN x      34,90 =      34,90",
      "002 7891           REFRI",
      "                          1 UN x       7,40 =       7,40",
      "                                              ----------",
      "Subtotal (R$)                                      42,30",
      "--------------------------------------------------------",
      "TOTAL (R$)                                         42,30",
      "Dinheiro                                           50,00",
      "Troco                                               7,70",
      "SAT No: 000123",
      "Emissao: 05/03/2026 14:07:00",
      "Consumidor CNPJ 11.222.333/0001-81",
      " EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL  ",
      "",
      "                    CHAVE DE ACESSO                     ",
      "3526 0311 2223 3300 0181 5900 0900 0040 0001 2345 6780  ",
      "",
      "             Consulta via leitor de Qr Code             ",
  }));
  // In the fiscal extract the footer moves out of texto into rodape. Its rule and version line are
  // joined by the literal "{<br>}" marker, not by a newline, and the rule follows the requested
  // width.
  EXPECT_EQ(r["rodape"], std::string(56, '_') + "{<br>}                        Ordalonet App Pocket  v. 1.0.8.4");
  // The QR code carries the key's 44 digits, without "CFe".
  EXPECT_EQ(r["qrcode"], "35260311222333000181590009000040000123456780|20260305140700|42.30|11222333000181|QRSIG==");
}

// Kind 6 sends the extract to the server's own printer and answers three empty strings. The text
// goes out in three pieces with the QR code between them.
TEST_F(ReceiptTextTest, KindSixPrintsOnTheServerAndAnswersEmptyTexts) {
  Config("");
  const int order = Order4230();
  Pay(order, "01", "50");
  Emitted(order);
  auto printer = std::make_shared<RecordingPrinter>();
  auto s = ReceiptService(printer);
  // No colunas is sent, so the server-side print uses 48 columns, as the 48-wide rules in the
  // recorded calls show.
  const json r = Fetch({{"numeroCupom", Str(order)}, {"sat", "1"}, {"impressora", "6"}}, s.get());
  EXPECT_EQ(r, json::parse(R"({"texto":"","qrcode":"","rodape":""})"));
  // The calls come in a fixed order: open, body text, QR code, footer text, close.
  ASSERT_EQ(printer->calls.size(), 5u);
  EXPECT_EQ(printer->calls[0], "abrir");
  EXPECT_EQ(printer->calls[1].rfind("texto:================================================\r\n", 0), 0u);
  // Before the body reaches the printer, each "{<br>}" marker becomes CRLF, so none is left in the
  // printed text.
  EXPECT_EQ(printer->calls[1].find("{<br>}"), std::string::npos);
  EXPECT_NE(printer->calls[1].find("\r\nSAT No: 000123\r\n"), std::string::npos);
  // The trailing digits are the five QR parameters the service chose, concatenated in the form
  // RecordingPrinter logs them.
  EXPECT_EQ(printer->calls[2],
            "qrcode:35260311222333000181590009000040000123456780|20260305140700|42.30|11222333000181|QRSIG==:32021");
  // The footer is sent as its own text, with CRLF between the 48-character rule and the version
  // line.
  EXPECT_EQ(printer->calls[3], "texto:" + std::string(48, '_') + "\r\n                Ordalonet App Pocket  v. 1.0.8.4");
  EXPECT_EQ(printer->calls[4], "fechar");
}

// Covers the answers operation 22 gives to bad requests, and the fallback for widths no printer
// has.
TEST_F(ReceiptTextTest, RefusalsAndEdgesOfTheRequest) {
  Config("");
  const int order = Order4230();
  struct Case {
    const char* body;
    const char* msg;
  } cases[] = {
      {R"({"numeroCupom":"999"})", "O pedido 999 nao foi encontrado."},
      {R"({"numeroCupom":"1","sat":"1"})", "O pedido 1 nao tem cupom fiscal emitido."},
  };
  for (const Case& c : cases) {
    // Each refusal still returns a response object, with status 404 and a JSON MSG. ReduceToAscii
    // drops accents so the message can be compared with plain ASCII.
    auto r = ReceiptService()->BuscarImpressao(c.body);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetStatusCode(), 404) << c.body;
    EXPECT_EQ(ReduceToAscii(json::parse(r->GetJsonDetails())["MSG"].get<std::string>()), c.msg);
  }
  // A body that parses but is not an object still answers 404, with "[]" as its details.
  auto invalid = ReceiptService()->BuscarImpressao("[1]");
  EXPECT_EQ(invalid->GetStatusCode(), 404);
  EXPECT_EQ(invalid->GetJsonDetails(), "[]");
  // Widths no printer has fall back to 48 columns instead of building a huge text.
  for (const char* colunas : {"abc", "0", "-5", "100000000"}) {
    // The text, letters, zero, a negative number and a huge count all produce a first rule of 48
    // '=' characters.
    const Texto t = Lines(Fetch({{"numeroCupom", Str(order)}, {"colunas", colunas}})["texto"]);
    EXPECT_EQ(t[0], std::string(48, '=')) << colunas;
  }
}

// A line whose stored total is zero drops out of the bill, unless PRECO_MANUAL marks its price as
// typed by hand.
TEST_F(ReceiptTextTest, ALineOfTotalZeroIsLeftOutUnlessItsPriceWasTyped) {
  Config("");
  const int order = Order4230();
  // Zeroes the soda's total directly in VENDA, with no recalculation afterwards, so the printing
  // reads the stored zero.
  Exec(*conn_, "UPDATE VENDA SET CUPOM_VALOR_TOTAL = 0 WHERE CODIGO_BARRA = '7891' AND NUMERO_CUPOM = " + Str(order));
  std::string texto = Fetch({{"numeroCupom", Str(order)}})["texto"];
  EXPECT_EQ(texto.find("REFRI"), std::string::npos);
  Exec(*conn_, "UPDATE VENDA SET PRECO_MANUAL = 1 WHERE CODIGO_BARRA = '7891' AND NUMERO_CUPOM = " + Str(order));
  texto = Fetch({{"numeroCupom", Str(order)}})["texto"];
  // Once the price is marked as typed, the soda line is back under its usual number 002.
  EXPECT_NE(texto.find("002 7891           REFRI"), std::string::npos);
}

// Operation 23 prints the sent text as it stands on the server's printer. Tags such as <negrito>
// pass through untouched, and only the "{<br>}" marker is turned into CRLF.
TEST_F(ReceiptTextTest, OperationTwentyThreePrintsTheSentTextOnTheServer) {
  Config("");
  auto printer = std::make_shared<RecordingPrinter>();
  auto s = ReceiptService(printer);
  auto r = s->ImprimirTexto(R"({"texto":"<negrito>Mesa 12</negrito>{<br>}Total 42,30"})");
  EXPECT_EQ(r->GetJsonDetails(), R"({"MSG":""})");
  EXPECT_EQ(printer->calls, (Texto{"abrir", "texto:<negrito>Mesa 12</negrito>\r\nTotal 42,30", "fechar"}));
  printer->calls.clear();
  // An empty text answers an empty MSG without opening the port, so no call at all reaches the
  // printer.
  r = s->ImprimirTexto(R"({"texto":""})");
  EXPECT_EQ(r->GetJsonDetails(), R"({"MSG":""})");
  EXPECT_TRUE(printer->calls.empty());
  // A body that is not JSON answers "[]" rather than throwing.
  EXPECT_EQ(s->ImprimirTexto("texto")->GetJsonDetails(), "[]");
}

// Failing overrides only ImprimirTexto, so opening and closing are still logged.
TEST_F(ReceiptTextTest, PrinterErrorsCloseThePortAndReachTheCaller) {
  Config("");
  struct Failing : RecordingPrinter {
    bool ImprimirTexto(const std::string&) override {
      throw ECFeImpressora("Erro ao enviar", "detalhe", codigo_impressora::kEnviar, 1);
    }
  };
  auto printer = std::make_shared<Failing>();
  auto s = ReceiptService(printer);
  // The printer's exception reaches the caller unchanged, and the port is still closed, as the
  // "fechar" entry after "abrir" shows.
  EXPECT_THROW(s->ImprimirTexto(R"({"texto":"x"})"), ECFeImpressora);
  EXPECT_EQ(printer->calls, (Texto{"abrir", "fechar"}));
}

TEST_F(ReceiptTextTest, ThePrinterIsConfiguredFromTheSatSection) {
  // Every printer setting comes from the [SAT] section. The logo key contains spaces and is read
  // as written.
  Config("", "[SAT]\nTIPO_IMPRESSORA=5\nIP_IMPRESSORA=COM3\nACIONAR_GAVETA_IMPRESSORA=S\nGUILHOTINAR_IMPRESSORA=2\n"
             "TAMANHO_QRCODE=4\nQTDE_COLUNAS=42\nTAMANHO_FONTE=9\nCaminho do logo SAT=/tmp/logo.png\n");
  auto printer = std::make_shared<RecordingPrinter>();
  int tipo = -1;
  auto s = ReceiptService();
  // Replaces the factory so the test can see which kind the service asks for and hand back its own
  // printer.
  s->FCriarImpressora = [&](int t) {
    tipo = t;
    return printer;
  };
  s->PrepararImpressao(false);
  // TIPO_IMPRESSORA=5 is the kind passed to the factory.
  EXPECT_EQ(tipo, 5);
  ASSERT_EQ(s->FFImpressoraSAT.get(), printer.get());
  const TCFeImpressoraConfiguracoes& c = printer->Configuracoes();
  EXPECT_EQ(c.Endereco, "COM3");
  EXPECT_TRUE(c.AcionarGaveta);
  // GUILHOTINAR_IMPRESSORA=2 maps to guiTotal, and QTDE_COLUNAS fills ColunasCompactado.
  EXPECT_EQ(c.GuilhotinaTipo, TGuilhotinaTipo::guiTotal);
  EXPECT_EQ(c.TamanhoQRCode, 4);
  EXPECT_EQ(c.ColunasCompactado, 42);
  EXPECT_EQ(c.TamanhoFonte, 9);
  EXPECT_EQ(c.ImagemLogo, "/tmp/logo.png");
  // The same preparation loads the shop's data. The address joins street and number with a comma,
  // the CNPJ loses its punctuation, and the CEP gains a hyphen.
  EXPECT_EQ(s->FsNomeFantasiaEmp, "Pizzaria Bella");
  EXPECT_EQ(s->FsEnderecoEmp, "Rua das Flores, 100");
  EXPECT_EQ(s->FsCNPJEmp, "11222333000181");
  EXPECT_EQ(s->FsCepEmp, "01001-000");
  // Kinds without a printer get the driver that prints nothing and succeeds;
  // the others their own driver.
  const IniFile none(dir_.path() / "nenhum.ini");
  // Kinds 0, 8 and 99 get exactly the base driver, whose open, print and close all return true.
  // typeid on the dereferenced pointer gives the dynamic type because the class has virtual
  // members.
  for (int kind : {0, 8, 99}) {
    auto d = CriarImpressoraRecibo(kind, none);
    ASSERT_TRUE(d);
    EXPECT_EQ(typeid(*d), typeid(TCFeImpressora)) << kind;
    EXPECT_TRUE(d->AbrirPorta() && d->ImprimirTexto("x") && d->FecharPorta());
  }
  // Every kind from 1 to 7 gets a driver of some derived type.
  for (int kind = 1; kind <= 7; ++kind) {
    auto d = CriarImpressoraRecibo(kind, none);
    ASSERT_TRUE(d);
    EXPECT_NE(typeid(*d), typeid(TCFeImpressora)) << kind;
  }
}

TEST_F(ReceiptTextTest, ThePagePrinterWritesTheTextToAPdfInTheProgramFolder) {
  const auto pdf = dir_.path() / "Cupom.pdf";
  // For kind 7 the configured address is a file path, and printing writes a non-empty PDF there.
  Config("", "[SAT]\nTIPO_IMPRESSORA=7\nIP_IMPRESSORA=" + pdf.string() + "\n");
  auto s = ReceiptService();
  s->PrepararImpressao(false);
  ASSERT_TRUE(s->FFImpressoraSAT);
  ImprimirNaImpressora(*s->FFImpressoraSAT, "Mesa 12\nObrigado", "", "");
  EXPECT_TRUE(std::filesystem::exists(pdf));
  EXPECT_GT(std::filesystem::file_size(pdf), 0u);
}

// Kind 3 writes CONVERSOR.ini in the test folder, with cutting set to "1" in the SI300 section.
TEST_F(ReceiptTextTest, KindThreeRewritesTheConverterFileAndABadAddressIsNoError) {
  const auto file = dir_.path() / "CONVERSOR.ini";
  Config("", "[SAT]\nTIPO_IMPRESSORA=3\nIP_IMPRESSORA=192.168.1.x\n");
  auto s = ReceiptService();
  // An address that is not usable is no error. Preparation goes on but writes no
  // METODO_DE_COMUNICACAO key, so the read falls back to "-".
  EXPECT_NO_THROW(s->PrepararImpressao(false));
  EXPECT_EQ(IniFile(file).ReadString("SI300", "GUILHOTINA_CUPOM", ""), "1");
  EXPECT_EQ(IniFile(file).ReadString("SI300", "METODO_DE_COMUNICACAO", "-"), "-");
  // With LPT1 the converter file gets SERIAL as its method and LPT1 as its port.
  Config("", "[SAT]\nTIPO_IMPRESSORA=3\nIP_IMPRESSORA=LPT1\n");
  ReceiptService()->PrepararImpressao(false);
  EXPECT_EQ(IniFile(file).ReadString("SI300", "METODO_DE_COMUNICACAO", "-"), "SERIAL");
  EXPECT_EQ(IniFile(file).ReadString("SI300", "PORTA", "-"), "LPT1");
}

TEST_F(ReceiptTextTest, TableAreaAndRelatedTabs) {
  auto s = ReceiptService();
  // An area code with no record yields an empty name.
  EXPECT_EQ(s->Praca(8), "SALAO");
  EXPECT_EQ(s->Praca(99), "");
  // Each check builds a new service after Config has rewritten the settings.
  const int order = NewOrder(12);
  Config("", "[COMANDA]\nIMPRIMIR_COMANDAS_RELACIONADAS=0\n");
  EXPECT_EQ(ReceiptService()->RetornarMsgComandasRelacionadas(order), "");
  Config("", "[COMANDA]\nIMPRIMIR_COMANDAS_RELACIONADAS=1\n");
  Exec(*conn_, "UPDATE CABECALHO_VENDA SET MESA_COD = 10 WHERE NUMERO_CUPOM = " + Str(order));
  // With the flag on and only the order itself, the message lists its MESA_COD, 10, and ends with
  // a full stop.
  EXPECT_EQ(ReceiptService()->RetornarMsgComandasRelacionadas(order), "Comandas: 10.");
  // Each pass adds a PRACA_MESA row (31, then 32) and a new order on it. That order's MESA_COD
  // becomes the tab number and its CABECALHO_VENDA_COD_PRINCIPAL points at the first order.
  for (int tab : {11, 12}) {
    Exec(*conn_, "INSERT INTO PRACA_MESA (PRACA_MESA_COD, PRACA_COD, MESA) VALUES (" + Str(20 + tab) + ", 1, " +
                     Str(20 + tab) + ")");
    const int other = NewOrder(20 + tab, "TAB0" + Str(tab));
    Exec(*conn_, "UPDATE CABECALHO_VENDA SET MESA_COD = " + Str(tab) + ", CABECALHO_VENDA_COD_PRINCIPAL = " +
                     Str(order) + " WHERE NUMERO_CUPOM = " + Str(other));
  }
  // The related orders are listed by MESA_COD (11 and 12), not by their PRACA_MESA numbers. The
  // items are joined by commas, with "e" before the last.
  EXPECT_EQ(ReceiptService()->RetornarMsgComandasRelacionadas(order), "Comandas: 10, 11 e 12.");
}

}  // namespace
}  // namespace ordalo
