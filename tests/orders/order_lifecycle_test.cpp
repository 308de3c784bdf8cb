// Opening, finding, releasing and listing orders of tables and tabs.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "food/cabecalho_venda.hpp"
#include "food/cabecalho_venda_dao.hpp"
#include "orders/food_fixture.hpp"

namespace ordalo {
namespace {

using testing::Exec;
using testing::FoodTest;
using json = nlohmann::ordered_json;

class OrderLifecycleTest : public FoodTest {
 protected:
  // An open order inserted directly: returns its number.
  int InsertOrder(int numero, const std::string& tipo, const std::string& mesa_cod, int area, int uso,
                  const std::string& serial = "", const std::string& status = "A") {
    // Committed at once so that the row is visible through other connections, such as the
    // fixture's ib_ handle and any connection opened later with Open.
    db::Transaction tx(*conn_);
    // The row carries the claim columns the service writes for the pocket terminal: terminal type
    // 4 and terminal 3, the TERMINAL_COD_POCKET in Config.ini. The uso argument sets VENDA_USO, so
    // 0 leaves the order free and 1 claims it.
    auto q = tx.Prepare(
        "INSERT INTO CABECALHO_VENDA (NUMERO_CUPOM, TIPO_VENDA, STATUS, TIPO_ATENDIMENTO, MESA_COD, PRACA_MESA_COD, "
        "VENDA_USO, SERIAL_HD_USO, TIPO_TERMINAL_USO, TERMINAL_USO) VALUES (:N, 1, :S, :T, :M, :A, :U, :SERIAL, 4, 3)");
    q.SetInt("N", numero).SetText("S", status).SetText("T", tipo).SetText("M", mesa_cod).SetInt("A", area);
    q.SetInt("U", uso);
    // An empty serial is stored as NULL, which Col reads back as "", the same as a cleared claim.
    if (serial.empty()) q.SetNull("SERIAL");
    else q.SetText("SERIAL", serial);
    q.Execute();
    tx.Commit();
    return numero;
  }
  // Reads one column of one order as text, with "" for NULL or for an order that does not exist.
  std::string Col(int order, const std::string& col) {
    return Scalar("SELECT " + col + " FROM CABECALHO_VENDA WHERE NUMERO_CUPOM = " + std::to_string(order));
  }
};

TEST_F(OrderLifecycleTest, NewTableOrderIsCreatedClaimedAndReopenedOnlyByItsHolder) {
  auto s = Service();
  // The new order's number comes back as a string in the document's ID field.
  auto r = s->NovoPedido(R"({"mesa":"12","dispositivo":"ABCDEF","idFuncionario":"7","idCliente":"1","cgc":"111"})");
  ASSERT_EQ(r->GetStatusCode(), 200) << r->GetMensagemErro();
  json doc = Details(r);
  const int order = std::stoi(doc["ID"].get<std::string>());
  // Besides returning it, the service keeps the number it created in FiIdNumeroCupom.
  EXPECT_EQ(s->FiIdNumeroCupom, order);
  // The whole document is compared: a new order has empty ITENS and PAGAMENTOS arrays, PRE_FECHADO
  // "0", an empty QTDE_PESSOAS, and NOME taken from client 1.
  EXPECT_EQ(doc, json::parse(R"({"ID":")" + std::to_string(order) +
                             R"(","CLIENTE_CONTROLE":"1","CPF_CNPJ_VALUE":"111","QTDE_PESSOAS":"","NOME":"ANA",)"
                             R"("PRE_FECHADO":"0","MSG":"","ITENS":[],"PAGAMENTOS":[]})"));
  EXPECT_EQ(Col(order, "TIPO_ATENDIMENTO"), "MESA");
  EXPECT_EQ(Col(order, "MESA_COD"), "12");
  // PRACA_MESA_COD holds the key of the area row for table 12, which is 8 in the fixture, not the
  // table number.
  EXPECT_EQ(Col(order, "PRACA_MESA_COD"), "8");
  EXPECT_EQ(Col(order, "FUNCIONARIO_COD"), "7");
  EXPECT_EQ(Col(order, "STATUS"), "A");
  EXPECT_EQ(Col(order, "VENDA_USO") + Col(order, "TIPO_TERMINAL_USO") + Col(order, "TERMINAL_USO"), "143");
  EXPECT_EQ(Col(order, "SERIAL_HD_USO"), "ABCDEF");

  // Another device, with or without the order's number, finds it claimed.
  r = Service()->NovoPedido(R"({"mesa":"12","dispositivo":"XYZ"})");
  // A claimed table is refused with 404, and the message names the holder's terminal number and
  // serial.
  EXPECT_EQ(r->GetStatusCode(), 404);
  const std::string emUso = "A mesa escolhida já está em uso pelo terminal #3 - ABCDEF (pocket app).";
  EXPECT_EQ(r->GetMensagemErro(), emUso);
  doc = Details(r);
  // On refusal the document keeps its keys but empties the order fields, and MSG repeats the
  // error.
  EXPECT_EQ(doc["ID"], "");
  EXPECT_EQ(doc["CLIENTE_CONTROLE"], "");
  EXPECT_EQ(doc["MSG"], emUso);
  EXPECT_EQ(Col(order, "SERIAL_HD_USO"), "ABCDEF");

  // The holder sends its order number: released, found free, claimed again.
  r = Service()->NovoPedido(R"({"mesa":"12","dispositivo":"ABCDEF","numeroCupom":")" + std::to_string(order) +
                            R"("})");
  ASSERT_EQ(r->GetStatusCode(), 200) << r->GetMensagemErro();
  EXPECT_EQ(Details(r)["ID"], std::to_string(order));
  // Reopening by the holder reuses the same row instead of creating another order.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM CABECALHO_VENDA"), 1);
  EXPECT_EQ(Col(order, "VENDA_USO"), "1");

  // A device identifier is kept as its first 13 characters (not bytes).
  struct Device {
    std::string sent, stored;
  };
  const Device devices[] = {
      {"12345678901234567890", "1234567890123"},
      {"ABCDEFGHIJKL\\u00c9XYZ", "ABCDEFGHIJKL\u00c9"},
  };
  for (const Device& d : devices) {
    SCOPED_TRACE(d.sent);
    // Releasing sets VENDA_USO to 0 and clears the serial, so the next NovoPedido from another
    // device finds the table free without sending numeroCupom.
    Service()->DesbloquearVenda(R"({"numeroCupom":")" + std::to_string(order) + R"("})");
    EXPECT_EQ(Col(order, "VENDA_USO"), "0");
    EXPECT_EQ(Col(order, "SERIAL_HD_USO"), "");
    r = Service()->NovoPedido(R"({"mesa":"12","dispositivo":")" + d.sent + R"("})");
    ASSERT_EQ(r->GetStatusCode(), 200);
    EXPECT_EQ(Col(order, "VENDA_USO"), "1");
    EXPECT_EQ(Col(order, "SERIAL_HD_USO"), d.stored);
  }
}

TEST_F(OrderLifecycleTest, RefusalsAndTabRules) {
  struct Case {
    std::string config, payload;
    int status;
    std::string message;
    std::string mesa_cod;  // of the order created, when one is
  };
  const std::string indisponivel =
      "Comanda não existe ou já está em uso e não pode ser reaberta por este terminal.";
  // Each case gives extra Config.ini lines, a payload, the expected status and message, and the
  // MESA_COD of the order it must create, or "" when nothing may be written. Table 99 has no area
  // row, so it is refused even when a tab is also sent.
  const Case cases[] = {
      {"", R"({"mesa":"99"})", 404, "Mesa inválida para venda.", ""},
      {"", R"({"comanda":"30","mesa":"99"})", 404, "Mesa inválida para venda.", ""},
      // A table that does not read as a whole number never becomes table 0.
      {"", R"({"mesa":"12a","dispositivo":"D3"})", 404, "Mesa inválida para venda.", ""},
      {"", R"({"mesa":"1.5","dispositivo":"D3"})", 404, "Mesa inválida para venda.", ""},
      {"", R"({"mesa":"-","dispositivo":"D3"})", 404, "Mesa inválida para venda.", ""},
      {"", R"(mesa=12)", 404, "Arquivo JSON inválido: { mesa=12 }.", ""},
      {"[ATENDIMENTO]\nABRE_COMANDA=N\n", R"({"comanda":"31"})", 404,
       "Comanda não esta aberta. O sistema não está configurado para permitir a abertura de comandas.", ""},
      // A tab that is not a number is never checked against the register.
      {"[ATENDIMENTO]\nCOMANDA_VALIDA=S\nABRE_COMANDA=N\n", R"({"comanda":"A7"})", 404,
       "Comanda não esta aberta. O sistema não está configurado para permitir a abertura de comandas.", ""},
      {"[ATENDIMENTO]\nCOMANDA_VALIDA=S\n", R"({"comanda":"A7","dispositivo":"D1"})", 200, "", "A7"},
      {"[ATENDIMENTO]\nCOMANDA_VALIDA=S\nABRE_COMANDA=N\n", R"({"comanda":"15"})", 404, indisponivel, ""},
      // Without COMANDA_VALIDA the register is not consulted.
      {"[ATENDIMENTO]\nABRE_COMANDA=S\n", R"({"comanda":"15","mesa":"4"})", 200, "", "15"},
      // Neither table nor tab: a table order for table "0".
      {"", R"({"dispositivo":"D2"})", 200, "", "0"},
  };
  // All cases share one database, so orders made by earlier cases stay; this is why the count is
  // taken again before each call.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config + c.payload);
    WriteConfig(c.config);
    const int antes = Count("SELECT COUNT(*) FROM CABECALHO_VENDA");
    auto r = Service()->NovoPedido(c.payload);
    EXPECT_EQ(r->GetStatusCode(), c.status);
    EXPECT_EQ(r->GetMensagemErro(), c.message);
    // Payloads that do not parse are answered with the literal "[]" instead of an order document.
    if (c.message.rfind("Arquivo", 0) == 0) {
      EXPECT_EQ(r->GetJsonDetails(), "[]");
    } else {
      json doc = Details(r);
      EXPECT_EQ(doc["MSG"], c.message);
      EXPECT_TRUE(doc["ITENS"].is_array());
    }
    if (c.mesa_cod.empty()) {
      EXPECT_EQ(Count("SELECT COUNT(*) FROM CABECALHO_VENDA"), antes);
    } else {
      // MESA_COD stores the table or tab text as sent: "A7", "15", or "0" when neither is given.
      const int order = std::stoi(Details(r)["ID"].get<std::string>());
      EXPECT_EQ(Col(order, "MESA_COD"), c.mesa_cod);
    }
  }
  // The tab at table 4 took that table's area and the kind "COMANDA".
  EXPECT_EQ(Scalar("SELECT TIPO_ATENDIMENTO || PRACA_MESA_COD FROM CABECALHO_VENDA WHERE MESA_COD = '15'"),
            "COMANDA4");
}

// Tab 40 is still held in the register, and tab 41 was released and closed the same day.
TEST_F(OrderLifecycleTest, TabRegisterDecidesWhenTabsAreChecked) {
  Exec(*conn_, "INSERT INTO COMANDA (COMANDA_COD, DESCRICAO, STATUS) VALUES (1, 'SALAO', 1)");
  // Tab 40 is in use today (not released); tab 41 was used and closed today.
  Exec(*conn_,
       "INSERT INTO COMANDA_DETALHE (COMANDA_DETALHE_COD, COMANDA_COD, COMANDA_NUMERO, LIBERADO, DATA) "
       "VALUES (1, 1, '40', 0, CURRENT_TIMESTAMP)");
  Exec(*conn_,
       "INSERT INTO COMANDA_DETALHE (COMANDA_DETALHE_COD, COMANDA_COD, COMANDA_NUMERO, LIBERADO, DATA, "
       "DATA_FECHAMENTO) VALUES (2, 1, '41', 1, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP)");
  struct Case {
    std::string config, tab;
    bool opens;
  };
  // With COMANDA_VALIDA=S, a held tab opens only with ABRE_COMANDA=S and a closed tab only with
  // REAPROVEITA_COMANDA=S. With COMANDA_VALIDA=N the register is ignored, so tab 41 opens although
  // reuse is off.
  const Case cases[] = {
      {"COMANDA_VALIDA=S\nABRE_COMANDA=S\n", "40", true},
      {"COMANDA_VALIDA=S\nABRE_COMANDA=N\n", "40", false},
      {"COMANDA_VALIDA=S\nREAPROVEITA_COMANDA=S\n", "41", true},
      {"COMANDA_VALIDA=S\nREAPROVEITA_COMANDA=N\n", "41", false},
      {"COMANDA_VALIDA=N\nABRE_COMANDA=S\nREAPROVEITA_COMANDA=N\n", "41", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config + c.tab);
    WriteConfig("[ATENDIMENTO]\n" + c.config);
    // Orders are deleted between cases so that an open order left by a previous case cannot decide
    // this one.
    Exec(*conn_, "DELETE FROM CABECALHO_VENDA");
    auto r = Service()->NovoPedido(R"({"comanda":")" + c.tab + R"(","dispositivo":"D"})");
    EXPECT_EQ(r->GetStatusCode() == 200, c.opens) << r->GetMensagemErro();
  }
}

TEST_F(OrderLifecycleTest, BuscarPedidoFindsWithoutCreatingOrClaiming) {
  auto r = Service()->BuscarPedido(R"({"mesa":"12"})");
  EXPECT_EQ(r->GetStatusCode(), 200);
  // With no open order the answer is 200 with ID "0", and BuscarPedido writes no row.
  EXPECT_EQ(r->GetJsonDetails(), R"({"ID":"0"})");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM CABECALHO_VENDA"), 0);

  InsertOrder(50, "MESA", "12", 8, 0);
  r = Service()->BuscarPedido(R"({"mesa":"12"})");
  EXPECT_EQ(r->GetStatusCode(), 200);
  // The document of a found order has no ITENS or PAGAMENTOS, and VENDA_USO stays 0, so finding an
  // order does not claim it.
  EXPECT_EQ(r->GetJsonDetails(),
            R"({"ID":"50","CLIENTE_CONTROLE":"","CPF_CNPJ_VALUE":"","QTDE_PESSOAS":"","NOME":"","PRE_FECHADO":"0"})");
  EXPECT_EQ(Col(50, "VENDA_USO"), "0");

  // A blank serial and an unknown terminal type 9 give the fallback words in the message, while
  // the number still comes from TERMINAL_USO 3.
  Exec(*conn_, "UPDATE CABECALHO_VENDA SET VENDA_USO = 1, SERIAL_HD_USO = ' ', TIPO_TERMINAL_USO = 9");
  r = Service()->BuscarPedido(R"({"mesa":"12"})");
  EXPECT_EQ(r->GetStatusCode(), 404);
  EXPECT_EQ(r->GetMensagemErro(), "A mesa escolhida já está em uso pelo terminal #3 - Uso desconhecido (tipo desconhecido).");
  EXPECT_EQ(Details(r)["ID"], "");
  // Unlike a refused NovoPedido, which carries ITENS, this refusal document has no ITENS key.
  EXPECT_FALSE(Details(r).contains("ITENS"));

  r = Service()->BuscarPedido(R"({"mesa":"99"})");
  EXPECT_EQ(r->GetMensagemErro(), "Mesa inválida para venda.");
}

TEST_F(OrderLifecycleTest, TabsOpenAtATableAndTheInUseFlag) {
  InsertOrder(60, "COMANDA", "7", 4, 0);
  InsertOrder(61, "COMANDA", "21", 4, 0);
  InsertOrder(62, "COMANDA", "21", 4, 0);         // the same tab twice is listed once
  InsertOrder(63, "COMANDA", "5", 4, 1, "DEV");   // claimed: not offered
  InsertOrder(64, "COMANDA", "3", 4, 0, "", "F");  // closed
  InsertOrder(65, "COMANDA", "9", 8, 0);           // another table
  struct Case {
    std::string payload, details;
  };
  // For area 4 only open, unclaimed COMANDA orders count: 21 and 7, joined by ';'. The table may
  // be sent as a string or a number. An unknown table or an empty payload gives "SEM".
  const Case cases[] = {
      {R"({"mesa":"4"})", R"({"COMANDAS":"21;7"})"},
      {R"({"mesa":4})", R"({"COMANDAS":"21;7"})"},
      {R"({"mesa":"13"})", R"({"COMANDAS":"SEM"})"},
      {R"({})", R"({"COMANDAS":"SEM"})"},
  };
  for (const Case& c : cases) {
    auto r = Service()->Devolver_comandas_por_mesa(c.payload);
    // The status is 404 even when tabs are listed.
    EXPECT_EQ(r->GetStatusCode(), 404);
    EXPECT_EQ(r->GetJsonDetails(), c.details) << c.payload;
  }
  // Unreadable payloads, a byte that is not text included, are answered
  // with the message, never with a failed request.
  const Case invalidos[] = {
      {"x\"y", R"({"MSG":"Arquivo JSON inválido: { xy }."})"},
      {"x\xffy", R"({"MSG":"Arquivo JSON inválido: { x\ufffdy }."})"},
  };
  // The message quotes the payload with its double quote dropped and the invalid byte replaced by
  // U+FFFD; details hold only MSG.
  for (const Case& c : invalidos) {
    SCOPED_TRACE(c.payload);
    // A pointer to member runs the same payloads through both operations, each time on a fresh
    // service.
    for (auto op : {&TServiceTavolix::Devolver_comandas_por_mesa, &TServiceTavolix::VerificarComandaAberta}) {
      StatusPtr bad;
      ASSERT_NO_THROW(bad = ((*Service()).*op)(c.payload));
      EXPECT_EQ(bad->GetStatusCode(), 404);
      EXPECT_EQ(Details(bad), json::parse(c.details));
    }
  }

  // ABERTO is "1" only for order 63, the claimed one. The free order 60, even sent as a JSON
  // number, and a missing, empty or non-numeric number all give "0".
  const Case aberta[] = {
      {R"({"numeroCupom":""})", R"({"ABERTO":"0"})"},
      {R"({"numeroCupom":"63"})", R"({"ABERTO":"1"})"},
      {R"({"numeroCupom":60})", R"({"ABERTO":"0"})"},
      {R"({"numeroCupom":"999"})", R"({"ABERTO":"0"})"},
      {R"({"numeroCupom":"abc"})", R"({"ABERTO":"0"})"},
  };
  for (const Case& c : aberta) EXPECT_EQ(Service()->VerificarComandaAberta(c.payload)->GetJsonDetails(), c.details);

  // The release reports 404 with an empty MSG, yet the claim is cleared: VENDA_USO 0 and the
  // serial read back as "".
  auto r = Service()->DesbloquearVenda(R"({"numeroCupom":"63"})");
  EXPECT_EQ(r->GetStatusCode(), 404);
  EXPECT_EQ(r->GetJsonDetails(), R"({"MSG":""})");
  EXPECT_EQ(Col(63, "VENDA_USO") + Col(63, "SERIAL_HD_USO"), "0");
  // A payload that is a JSON array instead of an object gives "[]".
  EXPECT_EQ(Service()->DesbloquearVenda("[1]")->GetJsonDetails(), "[]");
}

TEST_F(OrderLifecycleTest, ChangingTheClientTouchesOnlyTheClientAndItsAddress) {
  InsertOrder(70, "DELIVERY", "", 0, 1, "DEV");
  Exec(*conn_,
       "UPDATE CABECALHO_VENDA SET CLIENTE_COD = 1, CGC = '111', VALOR_ENTREGA = 5, VALOR_ENTREGA_COBRADO = 5, "
       "TBL_CLIENTE_ENDERECO_ID_ENTREGA = 3, ENTREGA_LOGRADOURO = 'RUA A', ENTREGA_BAIRRO = 'CENTRO', "
       "ENDERECO = 'RUA A, 10', NUM_ATENDIMENTO = 12 WHERE NUMERO_CUPOM = 70");

  // The same client with another document keeps the address.
  auto r = Service()->TrocarClienteDoPedido("70;1;999");
  EXPECT_EQ(r->GetStatusCode(), 200);
  EXPECT_EQ(r->GetJsonDetails(), R"({"CLIENTE_CONTROLE":"1"})");
  EXPECT_EQ(Col(70, "CGC") + "|" + Col(70, "ENTREGA_LOGRADOURO"), "999|RUA A");

  // A different client clears the four delivery address columns checked below.
  r = Service()->TrocarClienteDoPedido("70;2;222");
  EXPECT_EQ(r->GetStatusCode(), 200);
  EXPECT_EQ(r->GetJsonDetails(), R"({"CLIENTE_CONTROLE":"2"})");
  EXPECT_EQ(Col(70, "CLIENTE_COD") + "|" + Col(70, "CGC"), "2|222");
  for (const char* col : {"TBL_CLIENTE_ENDERECO_ID_ENTREGA", "ENTREGA_LOGRADOURO", "ENTREGA_BAIRRO", "ENDERECO"})
    EXPECT_EQ(Col(70, col), "") << col;
  // Kind, fees, attendance number and claim are as they were.
  EXPECT_EQ(Col(70, "TIPO_ATENDIMENTO"), "DELIVERY");
  // Money columns come back as text with four decimals.
  EXPECT_EQ(Col(70, "VALOR_ENTREGA_COBRADO"), "5.0000");
  EXPECT_EQ(Col(70, "VALOR_ENTREGA"), "5.0000");
  EXPECT_EQ(Col(70, "NUM_ATENDIMENTO"), "12");
  EXPECT_EQ(Col(70, "SERIAL_HD_USO") + Col(70, "TIPO_TERMINAL_USO"), "DEV4");
  // The document carries the new client's name without its quotes.
  TCabecalhoVendaDAO dao(conn_.get());
  // NOME_USUAL of client 2 is 'BRUNO "B"'; the document's NOME drops the double quotes.
  EXPECT_EQ(dao.ToJsonDTO(70, false, nullptr, "")["NOME"], "BRUNO B");

  // An order that does not exist: refused, nothing written.
  r = Service()->TrocarClienteDoPedido("71;2;222");
  // A missing order gives 404 with CLIENTE_CONTROLE "0", and no row is added.
  EXPECT_EQ(r->GetStatusCode(), 404);
  EXPECT_EQ(r->GetMensagemErro(), "Erro ao trocar cliente na venda (2)");
  EXPECT_EQ(r->GetJsonDetails(), R"({"CLIENTE_CONTROLE":"0"})");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM CABECALHO_VENDA"), 1);

  // A client entry that is not a number changes nothing; an empty one clears it.
  r = Service()->TrocarClienteDoPedido("70;abc;333");
  // A non-numeric client is refused and leaves CLIENTE_COD and CGC as they were.
  EXPECT_EQ(r->GetStatusCode(), 404);
  EXPECT_EQ(r->GetJsonDetails(), R"({"CLIENTE_CONTROLE":"0"})");
  EXPECT_EQ(Col(70, "CLIENTE_COD") + "|" + Col(70, "CGC"), "2|222");
  r = Service()->TrocarClienteDoPedido("70;;444");
  EXPECT_EQ(r->GetStatusCode(), 200);
  EXPECT_EQ(Col(70, "CGC"), "444");

  // With fewer than three fields the service throws instead of returning a status.
  EXPECT_THROW(Service()->TrocarClienteDoPedido("70;2"), std::out_of_range);
}

TEST_F(OrderLifecycleTest, SaveLoadRoundTripAndFailedNumberDraw) {
  TCabecalhoVendaDAO dao(conn_.get());
  auto c = dao.GetNewCabecalhoVenda();
  c->SetTipoAtendimento(TTipoAtendimento::taDelivery);
  c->SetClienteId(2);
  c->SetValorEntrega(7.5L);
  c->SetTelefone("119");
  // A delivery does not store a table, so it reads back as "".
  c->SetMesaId("33");  // not written for a delivery
  TPessoaEndereco e;
  e.SetPessoaEnderecoId(4);
  e.SetCEP(5422012);
  e.SetLogradouro("RUA B");
  e.SetMunicipioId(3550308);
  c->SetEnderecoEntrega(e);
  // An address of 150 characters reads back with 142.
  c->SetEndereco(std::string(150, 'x'));
  ASSERT_TRUE(dao.Salvar(*c));
  const int order = c->GetAtendimentoId();
  ASSERT_GT(order, 0);

  auto l = dao.GetCabecalhoVenda(order);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->GetTipoAtendimento(), TTipoAtendimento::taDelivery);
  EXPECT_EQ(l->GetClienteId(), 2);
  EXPECT_EQ(l->GetValorEntrega(), 7.5L);
  EXPECT_EQ(l->GetMesaId(), "");
  EXPECT_EQ(l->GetEnderecoEntrega().GetLogradouro(), "RUA B");
  EXPECT_EQ(l->GetEnderecoEntrega().GetMunicipioId(), 3550308);
  EXPECT_EQ(l->GetEndereco().size(), 142u);
  // The emission date is filled in on save, although none was set.
  EXPECT_NE(l->GetDataEmissao().year, 0);
  // An order number that does not exist gives an empty pointer.
  EXPECT_FALSE(dao.GetCabecalhoVenda(order + 1));

  // With no order number to draw the save fails and writes nothing.
  Exec(*conn_,
       "ALTER PROCEDURE SP_CABECALHO_VENDA_ID RETURNS (RESULTADO INTEGER) AS BEGIN RESULTADO = 1 / 0; SUSPEND; END");
  auto fresh = Open(db_);  // statements prepared before the change keep the old procedure
  TCabecalhoVendaDAO dao2(fresh.get());
  auto n = dao2.GetNewCabecalhoVenda();
  // A failed save returns false and leaves the order's number at 0.
  EXPECT_FALSE(dao2.Salvar(*n));
  EXPECT_EQ(n->GetAtendimentoId(), 0);
  // The service on the same connection reports the save error, and the count stays at the one
  // delivery saved above.
  auto r = Service(fresh.get())->NovoPedido(R"({"mesa":"4"})");
  EXPECT_EQ(r->GetMensagemErro(), "Erro ao tentar salvar novo atendimento.");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM CABECALHO_VENDA"), 1);
}

TEST_F(OrderLifecycleTest, AttendanceNumbersGoToOrdersWithoutTableOrTab) {
  WriteConfig("[IMPRESSAO.FECHAMENTO_PEDIDO]\nCONTROL_NUM_ATENDIMENTO=S\n");
  // Opens an order and returns its NUM_ATENDIMENTO.
  auto numero = [&](const std::string& payload) {
    auto r = Service()->NovoPedido(payload);
    EXPECT_EQ(r->GetStatusCode(), 200);
    return Col(std::stoi(Details(r)["ID"].get<std::string>()), "NUM_ATENDIMENTO");
  };
  // With CONTROL_NUM_ATENDIMENTO=S, only orders with neither table nor tab draw numbers: 1, then
  // 2. Table and tab orders get 0 and do not advance the counter.
  EXPECT_EQ(numero(R"({"dispositivo":"A"})"), "1");
  EXPECT_EQ(numero(R"({"mesa":"12","dispositivo":"A"})"), "0");
  EXPECT_EQ(numero(R"({"comanda":"8","dispositivo":"A"})"), "0");
  EXPECT_EQ(numero(R"({"dispositivo":"B"})"), "2");
  // The counter in PARAMETRO holds the last number handed out.
  EXPECT_EQ(Scalar("SELECT VALOR_INTEIRO FROM PARAMETRO WHERE DESCRICAO = 'CONTROL_NUM_ATENDIMENTO'"), "2");

  WriteConfig("");
  // With the option off, no number is drawn.
  EXPECT_EQ(numero(R"({"dispositivo":"C"})"), "0");
}

TEST_F(OrderLifecycleTest, TwentyDevicesOpeningOneFreeTableShareOneOrder) {
  constexpr int kDevices = 20;
  // Each device gets its own pair of connections, so the twenty calls can run concurrently.
  std::vector<std::unique_ptr<db::Connection>> conns, ibs;
  for (int i = 0; i < kDevices; ++i) {
    conns.push_back(Open(db_));
    ibs.push_back(std::make_unique<db::Connection>(testing::EmbeddedParams(db_, "ISO8859_1", 1)));
  }
  std::atomic<int> ready{0}, opened{0}, refused{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kDevices; ++i) {
    threads.emplace_back([&, i] {
      auto s = Service(conns[i].get(), ibs[i].get());
      // A spin barrier: each thread waits until all twenty services are built, so the NovoPedido
      // calls start together.
      ++ready;
      while (ready < kDevices) std::this_thread::yield();
      auto r = s->NovoPedido(R"({"mesa":"12","dispositivo":"DEV)" + std::to_string(i) + R"("})");
      if (r->GetStatusCode() == 200) ++opened;
      else if (r->GetMensagemErro().rfind("A mesa escolhida já está em uso pelo terminal #3 - DEV", 0) == 0) ++refused;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(refused, kDevices - 1);
  // Exactly one open order exists for area 8, the area of table 12.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM CABECALHO_VENDA WHERE STATUS = 'A' AND PRACA_MESA_COD = 8"), 1);
}

}  // namespace
}  // namespace ordalo
