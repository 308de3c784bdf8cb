#pragma once
// Test support for the receipt texts: the settlement fixture plus the shop's
// registration record, a fixed clock, a product priced 5,00, and a recording
// receipt printer.

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "common/text.hpp"
#include "printing/cfe_impressora.hpp"
#include "settlement/settlement_fixture.hpp"
#include "support/receipt_lines.hpp"

namespace ordalo::testing {

// Keeps every call the service makes on the server's printer.
class RecordingPrinter : public TCFeImpressora {
 public:
  bool AbrirPorta() override { return Log("abrir"); }
  bool FecharPorta() override { return Log("fechar"); }
  bool ImprimirTexto(const std::string& texto) override { return Log("texto:" + texto); }
  bool ImprimirQRCode(const std::string& conteudo, TQRCodeRestauracao restauracao, std::int8_t modulo,
                      TQRCodeTipo tipo, std::int8_t versao, TQRCodeModo modo) override {
    return Log("qrcode:" + conteudo + ":" + std::to_string(static_cast<int>(restauracao)) + std::to_string(modulo) +
               std::to_string(static_cast<int>(tipo)) + std::to_string(versao) +
               std::to_string(static_cast<int>(modo)));
  }
  bool Log(const std::string& s) {
    calls.push_back(s);
    return true;
  }
  std::vector<std::string> calls;
};

class ReceiptsTest : public SettlementTest {
 protected:
  void SetUp() override {
    SettlementTest::SetUp();
    Exec(*conn_,
         "INSERT INTO EMPRESA (EMPRESA_COD, RAZAO_SOCIAL, NOME_FANTASIA, CNPJ, LOGRADOURO, NUMERO, BAIRRO, MUNICIPIO, "
         "UF, CEP, TELEFONE) VALUES (1, 'BELLA LTDA', 'Pizzaria Bella', '11.222.333/0001-81', 'Rua das Flores', "
         "'100', 'Centro', 'Sao Paulo', 'SP', '01001000', '1133334444')");
    Exec(*conn_,
         "INSERT INTO PRODUTO (CODIGO_INTERNO, CODIGO_DE_BARRA, NOME, NOME_REDUZIDO, TIPO, PRECO_DE_VENDA) VALUES "
         "(40, '4004', 'SUCO NATURAL', 'SUCO NATURAL', 'P', 5.00)");
    Exec(*conn_,
         "INSERT INTO TBL_PRODUTO_CODIGO (TBL_PRODUTO_CODIGO_ID, TBL_PRODUTO_ID, CODIGO_BARRAS, TIPO_CODIGO, STATUS) "
         "VALUES (40, 40, '4004', 1, 1)");
  }

  // The settlement settings with more keys in the pre-closing section, and
  // more sections after them.
  void Config(const std::string& pre_fechamento, const std::string& extra = "") {
    WriteConfig(ReplaceAll(kConfig, "IMPRESSORA_PRE_FECHAMENTO=1\n", "IMPRESSORA_PRE_FECHAMENTO=1\n" + pre_fechamento) +
                extra);
  }

  // A service whose clock reads 05/03/2026 14:07 local time and whose
  // receipt printer is `printer` (the base driver when null).
  std::unique_ptr<TServiceTavolix> ReceiptService(std::shared_ptr<RecordingPrinter> printer = nullptr) {
    auto s = Service();
    s->FRelogio = [] {
      std::tm tm{};
      tm.tm_year = 2026 - 1900;
      tm.tm_mon = 2;
      tm.tm_mday = 5;
      tm.tm_hour = 14;
      tm.tm_min = 7;
      tm.tm_isdst = -1;
      return std::chrono::system_clock::from_time_t(std::mktime(&tm));
    };
    if (printer) s->FCriarImpressora = [printer](int) { return printer; };
    return s;
  }

  // A line of the terminal with its extra keys ("desconto", ...).
  void Line(int order, json j) {
    j["numeroCupom"] = std::to_string(order);
    j["idFuncionario"] = "7";
    if (!j.contains("type")) j["type"] = "0";
    auto r = Service()->InserirOuAtualizarItem(j.dump(), false);
    EXPECT_EQ(r->GetStatusCode(), 200) << r->GetJsonDetails();
  }

  void Pay(int order, const std::string& tipo, const std::string& valor) {
    Exec(*conn_, "INSERT INTO VENDA_NUMERARIO (VENDA_CABECALHO_COD, TIPO_RECEBIMENTO_COD, VALOR_RECEBIDO) VALUES (" +
                     Str(order) + ", '" + tipo + "', " + valor + ")");
  }

  // Operation 22's answer object.
  json Fetch(const json& body, TServiceTavolix* s = nullptr) {
    auto owned = s ? nullptr : ReceiptService();
    auto r = (s ? *s : *owned).BuscarImpressao(body.dump());
    EXPECT_TRUE(r);
    if (!r) return json();
    return json::parse(r->GetJsonDetails());
  }

  static std::vector<std::string> Lines(const std::string& text) { return ReceiptLines(text); }
};

}  // namespace ordalo::testing
