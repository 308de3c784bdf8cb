// The CF-e built from an order, read from the sale XML kept on the order
// (the stand-in rejects it, so the sale stays as it was sent): product code
// and GTIN rules, merged lines, the PIS/COFINS base without the ICMS,
// payments of each class, the consumer, and the observation text.

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "emission/emission_fixture.hpp"

namespace ordalo {
namespace {

using testing::Exec;
using json = nlohmann::ordered_json;

class SaleDocumentTest : public testing::EmissionTest {
 protected:
  // Closes with "sat" 1 against a rejecting device; the sale XML as sent.
  pugi::xml_document SentSale(int order, const json& pagamento) {
    SetDevice({{"FALHA", "rejeitar"}});
    EXPECT_NE(CloseSat(order, pagamento), "");
    pugi::xml_document doc;
    const std::string xml = Col(order, "ARQUIVO_DECODE_BASE_64");
    EXPECT_TRUE(doc.load_string(xml.c_str())) << xml;
    return doc;
  }
  static std::vector<pugi::xml_node> Items(const pugi::xml_document& doc) {
    std::vector<pugi::xml_node> v;
    for (pugi::xml_node det : doc.child("CFe").child("infCFe").children("det")) v.push_back(det);
    return v;
  }
};

TEST_F(SaleDocumentTest, ProductCodeAndGtin) {
  struct Case {
    const char* name;
    const char* setup;   // SQL run before the sale (product 10, code 2003)
    const char* config;  // extra [SAT] lines
    const char* cprod;
    const char* cean;    // "" when the item has none
  };
  const Case cases[] = {
      {"GTIN_TRIBUTACAO sent, own code as product code",
       "UPDATE PRODUTO SET GTIN_TRIBUTACAO = '7891000315507' WHERE CODIGO_INTERNO = 10", "", "2003", "7891000315507"},
      {"another code of the product that is an EAN becomes the GTIN",
       "INSERT INTO TBL_PRODUTO_CODIGO (TBL_PRODUTO_CODIGO_ID, TBL_PRODUTO_ID, CODIGO_BARRAS, TIPO_CODIGO, STATUS) "
       "VALUES (500, 10, '7891000315507', 2, 1)",
       "", "2003", "7891000315507"},
      {"GERAR_TAG_GTIN 0: no GTIN at all",
       "INSERT INTO TBL_PRODUTO_CODIGO (TBL_PRODUTO_CODIGO_ID, TBL_PRODUTO_ID, CODIGO_BARRAS, TIPO_CODIGO, STATUS) "
       "VALUES (500, 10, '7891000315507', 2, 1)",
       "", "2003", ""},
      {"EAN8 no cProd 1 takes the product's 8-digit EAN",
       "INSERT INTO TBL_PRODUTO_CODIGO (TBL_PRODUTO_CODIGO_ID, TBL_PRODUTO_ID, CODIGO_BARRAS, TIPO_CODIGO, STATUS) "
       "VALUES (500, 10, '96385074', 2, 1)",
       "EAN8 no cProd=1\n", "96385074", "96385074"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reconfigure(c.config);
    Exec(*conn_, "DELETE FROM TBL_PRODUTO_CODIGO WHERE TBL_PRODUTO_CODIGO_ID = 500");
    Exec(*conn_, "UPDATE PRODUTO SET GTIN_TRIBUTACAO = NULL, GERAR_TAG_GTIN = NULL");
    Exec(*conn_, c.setup);
    if (std::string(c.name).rfind("GERAR", 0) == 0) Exec(*conn_, "UPDATE PRODUTO SET GERAR_TAG_GTIN = 0");
    // The previous case's order (left open by the rejection) frees the table.
    Exec(*conn_, "UPDATE CABECALHO_VENDA SET STATUS = 'C'");
    const int order = NewOrder();
    AddLine(order, 10, "2003", "1", "34.90");
    Service()->CalcularAtendimento(order);
    pugi::xml_document doc = SentSale(order, Cash("34.90"));
    auto items = Items(doc);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_STREQ(items[0].child("prod").child_value("cProd"), c.cprod);
    EXPECT_STREQ(items[0].child("prod").child_value("cEAN"), c.cean);
  }
}

TEST_F(SaleDocumentTest, MergedLinesTaxBaseAndPayments) {
  Exec(*conn_, "UPDATE PRODUTO SET PERMITIR_AGRUPAR_FECHAMENTO = 1 WHERE CODIGO_INTERNO = 12");
  Exec(*conn_, "UPDATE PRODUTO SET SITUACAO_TRIBUTARIA = '000', ICMS_SAIDA = 18, PIS_CST = '01', PIS = 1.65, "
               "COFINS_CST = '01', COFINS = 7.6 WHERE CODIGO_INTERNO = 10");
  Exec(*conn_, "UPDATE PARAMETRO SET VALOR_STRING = 'S' WHERE DESCRICAO = 'ICMS_PIS_COFINS'");
  Exec(*conn_, "INSERT INTO PARAMETRO (DESCRICAO, TIPO_VALOR, VALOR_STRING) VALUES ('ICMS_PIS_COFINS', 'S', 'S')");
  const int order = NewOrder();
  AddLine(order, 10, "2003", "1", "100.00");
  AddLine(order, 12, "7891", "1", "7.40");
  AddLine(order, 12, "7891", "2", "7.40");
  Service()->CalcularAtendimento(order);
  // 122.20 due: 100 in cash, 22.20 on credit (sent as a payment and counted as credit).
  pugi::xml_document doc = SentSale(order, json::array({{{"idPay", "1"}, {"price", "100"}},
                                                        {{"idPay", "6"}, {"price", "22.20"}, {"idCliente", "1"}}}));
  auto items = Items(doc);
  ASSERT_EQ(items.size(), 2u);
  std::map<std::string, pugi::xml_node> by_code;
  for (auto& it : items) by_code[it.child("prod").child_value("cProd")] = it;
  ASSERT_TRUE(by_code.count("7891") && by_code.count("2003"));
  EXPECT_STREQ(by_code["7891"].child("prod").child_value("qCom"), "3.0000");
  pugi::xml_node imposto = by_code["2003"].child("imposto");
  EXPECT_STREQ(imposto.child("PIS").child("PISAliq").child_value("vBC"), "82.00");
  EXPECT_STREQ(imposto.child("COFINS").child("COFINSAliq").child_value("vBC"), "82.00");
  EXPECT_TRUE(imposto.child("ICMS").child("ICMS00"));
  int payments = 0;
  for (pugi::xml_node mp : doc.child("CFe").child("infCFe").child("pgto").children("MP")) {
    (void)mp;
    ++payments;
  }
  EXPECT_EQ(payments, 2);
  // The item rows keep the tax data sent.
  EXPECT_EQ(Scalar("SELECT ICMS_CST || ' ' || PIS_CST || ' ' || CAST(ALIQUOTA_ICMS AS NUMERIC(18,2)) FROM VENDA WHERE "
                   "NUMERO_CUPOM = " + Str(order) + " AND TBL_PRODUTO_ID = 10"),
            "000 01 18.00");
}

// The consumer: the stored name goes with the stored document, or alone when
// the order's identification has a name and no document and none is sent;
// a document sent at the closing that is not the stored one goes unnamed.
TEST_F(SaleDocumentTest, ConsumerNamedOnlyWithItsOwnDocument) {
  struct Case {
    const char* name;
    const char* cliente;  // the order's client (nullptr: none)
    const char* cgc;      // the order's document (nullptr: none)
    const char* enviado;  // "documento" sent with the closing
    const char* dest;     // the dest element's children, as "tag=value;"
  };
  const Case cases[] = {
      {"client with a document", "MARIA SILVA", "52998224725", "", "CPF=52998224725;xNome=MARIA SILVA;"},
      {"client without a document", "RICARDO PRADO", nullptr, "", "xNome=RICARDO PRADO;"},
      {"another document sent", "MARIA SILVA", "52998224725", "11144477735", "CPF=11144477735;"},
      {"no client", nullptr, nullptr, "", ""},
      // Written as handhelds type them: the identification keeps the digits
      // (the formatted CNPJ is longer than its column).
      {"formatted CNPJ", "PADARIA NOVA", "11.222.333/0001-81", "", "CNPJ=11222333000181;xNome=PADARIA NOVA;"},
      {"formatted CPF", "MARIA SILVA", "529.982.247-25", "", "CPF=52998224725;xNome=MARIA SILVA;"},
  };
  int mesa = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++mesa;
    Exec(*conn_, "INSERT INTO PRACA_MESA (PRACA_MESA_COD, PRACA_COD, MESA) VALUES (" + Str(100 + mesa) + ", 1, " +
                     Str(mesa) + ")");
    const int order = NewOrder(mesa);
    AddLine(order, 12, "7891", "1", "7.40");
    Service()->CalcularAtendimento(order);
    if (c.cliente) {
      Exec(*conn_, "INSERT INTO CLIENTE (CODIGO, NOME) VALUES (" + Str(900 + mesa) + ", '" + c.cliente + "')");
      Exec(*conn_, "UPDATE CABECALHO_VENDA SET CLIENTE_COD = " + Str(900 + mesa) +
                       (c.cgc ? ", CGC = '" + std::string(c.cgc) + "'" : std::string()) +
                       " WHERE NUMERO_CUPOM = " + Str(order));
    }
    SetDevice({{"FALHA", "rejeitar"}});
    json body = json::parse(SatBody(order, Cash("7.40")));
    body["documento"] = c.enviado;
    auto s = Service();
    s->FiPausaTentativaMs = 10;
    ASSERT_TRUE(s->FinalizarVenda(body.dump()));
    pugi::xml_document doc;
    const std::string xml = Col(order, "ARQUIVO_DECODE_BASE_64");
    ASSERT_TRUE(doc.load_string(xml.c_str())) << xml;
    std::string dest;
    for (pugi::xml_node n : doc.child("CFe").child("infCFe").child("dest").children())
      dest += std::string(n.name()) + "=" + n.child_value() + ";";
    EXPECT_EQ(dest, c.dest);
  }
}

TEST_F(SaleDocumentTest, ObservationText) {
  Reconfigure(
      "[IMPRESSAO.FECHAMENTO_PEDIDO]\nIMP_TRIBUTOS=2\nIMP_NUMERO_ATENDIMENTO=3\n[IMPRESSORA]\nCOLUNAS=60\n"
      "[ECF]\nMENSAGEM_1=VOLTE SEMPRE\n");
  const int order = OrderOf4230();
  Exec(*conn_, "UPDATE CABECALHO_VENDA SET ITEM_FEDERAL = 1, ITEM_ESTADUAL = 1, ITEM_MUNICIPAL = 1, "
               "VALOR_FEDERAL_TOTAL = 1, VALOR_ESTADUAL_TOTAL = 2, VALOR_MUNICIPAL_TOTAL = 3, FONTE = 'IBPT', "
               "CHAVE = 'K1' WHERE NUMERO_CUPOM = " + Str(order));
  pugi::xml_document doc = SentSale(order, Cash("42.30"));
  const std::string obs = doc.child("CFe").child("infCFe").child("infAdic").child_value("infCpl");
  EXPECT_NE(obs.find("Trib. aprox.: R$ 1,00 fed., R$ 2,00 est., R$ 3,00 mun."), std::string::npos) << obs;
  EXPECT_NE(obs.find("Praca: SALAO Mesa: 12"), std::string::npos) << obs;
  EXPECT_NE(obs.find("No do atendimento: " + Str(order % 1000 + 1000).substr(1)), std::string::npos) << obs;
  EXPECT_NE(obs.find("VOLTE SEMPRE"), std::string::npos) << obs;
}

}  // namespace
}  // namespace ordalo
