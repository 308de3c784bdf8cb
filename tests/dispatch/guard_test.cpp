#include "dispatch/terminal_guard.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "db/firebird.hpp"
#include "dispatch/open_order_register.hpp"
#include "support/test_db.hpp"

namespace ordalo {
namespace {

using json = nlohmann::json;

class GuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    params_ = testing::EmbeddedParams(testing::CopyTemplateDb(dir_.path()));
    conn_ = std::make_unique<db::Connection>(params_);
    conn_->Open();
  }
  void Order(int n, const char* tipo_atendimento, int uso = 0, const char* serial = nullptr, int tipo_terminal = 0,
             int terminal = 0) {
    db::Transaction tx(*conn_);
    auto q = tx.Prepare(
        "INSERT INTO CABECALHO_VENDA (NUMERO_CUPOM, TIPO_ATENDIMENTO, VENDA_USO, SERIAL_HD_USO, TIPO_TERMINAL_USO, "
        "TERMINAL_USO) VALUES (:N, :T, :U, :S, :TT, :TU)");
    q.SetInt("N", n).SetText("T", tipo_atendimento).SetInt("U", uso).SetInt("TT", tipo_terminal).SetInt("TU", terminal);
    serial ? q.SetText("S", serial) : q.SetNull("S");
    q.Execute();
    tx.Commit();
  }
  std::tuple<int, std::string, int, int> Claim(int n) {
    db::Transaction tx(*conn_);
    auto q = tx.Prepare(
        "SELECT VENDA_USO, SERIAL_HD_USO, TIPO_TERMINAL_USO, TERMINAL_USO FROM CABECALHO_VENDA WHERE NUMERO_CUPOM = :N");
    q.SetInt("N", n);
    q.Open();
    q.Next();
    return {q.Field(0).AsInt(), q.Field(1).AsString(), q.Field(2).AsInt(), q.Field(3).AsInt()};
  }
  static std::string Payload(int n, const std::string& device) {
    return json{{"numeroCupom", std::to_string(n)}, {"dispositivo", device}}.dump();
  }

  testing::TempDir dir_;
  db::ConnectParams params_;
  std::unique_ptr<db::Connection> conn_;
};

TEST_F(GuardTest, RefusesAnotherDeviceWithTheKindOfOrderAndTerminal) {
  Order(120, "MESA", 1, "ABCDEF", 1, 3);
  Order(122, "comanda", 1, "", 4, 2);
  Order(123, "DELIVERY", 1, "ABCDEF", 9, 1);
  struct Case {
    int order, tipo;
    const char* msg;
    const char* type;
  } cases[] = {
      {120, 19, "A mesa escolhida já está em uso por outro terminal #3 - ABCDEF (microterminal).", "2"},
      {120, 0, "A mesa escolhida já está em uso por outro terminal #3 - ABCDEF (microterminal).", "3"},
      {122, 19, "A comanda escolhida já está em uso por outro terminal #2 - Uso desconhecido (pocket app).", "2"},
      {123, 6, "A venda escolhida já está em uso por outro terminal #1 - ABCDEF (tipo desconhecido).", "2"},
  };
  for (const auto& c : cases) {
    GuardVerdict v = CheckTerminalUse(Payload(c.order, "XYZ"), c.tipo, *conn_, 7);
    ASSERT_FALSE(v.pass) << c.order;
    EXPECT_EQ(v.order, c.order);
    EXPECT_EQ(v.refusal->GetStatusCode(), 404);
    EXPECT_EQ(json::parse(v.refusal->GetJsonDetails()), (json{{"MSG_ERRO_SISTEMA", c.msg}, {"MSG_ERRO_TIPO", c.type}}));
  }
  EXPECT_EQ(Claim(120), std::make_tuple(1, std::string("ABCDEF"), 1, 3));  // nothing written
}

TEST_F(GuardTest, SameDevicePassesAndAFreeOrderIsClaimed) {
  Order(120, "MESA", 1, "ABCDEF", 1, 3);
  Order(121, "MESA");
  EXPECT_TRUE(CheckTerminalUse(Payload(120, "ABCDEF"), 19, *conn_, 7).pass);
  EXPECT_EQ(Claim(120), std::make_tuple(1, std::string("ABCDEF"), 1, 3));

  GuardVerdict v = CheckTerminalUse(Payload(121, "XYZ"), 19, *conn_, 7);
  EXPECT_TRUE(v.pass);
  EXPECT_EQ(v.order, 121);
  EXPECT_EQ(Claim(121), std::make_tuple(1, std::string("XYZ"), 4, 7));
}

// A buffered line reads in the attachment's read-only transaction: the claim
// of a free order is still written (apart), and another device is refused.
TEST_F(GuardTest, AFreeOrderIsClaimedFromARequestThatOnlyReads) {
  Order(125, "MESA");
  {
    db::AmbientTransaction request(*conn_, db::AmbientTransaction::Options{{}, false, /*read_only=*/true});
    EXPECT_TRUE(CheckTerminalUse(Payload(125, "XYZ"), 3, *conn_, 7).pass);
    EXPECT_FALSE(CheckTerminalUse(Payload(125, "OTHER"), 3, *conn_, 7).pass);
    request.Commit();
  }
  EXPECT_EQ(Claim(125), std::make_tuple(1, std::string("XYZ"), 4, 7));
}

TEST_F(GuardTest, FreeOrMissingOrderNamedByCodeZeroIsReportedClosed) {
  Order(130, "MESA");
  for (int order : {130, 9999}) {  // a missing order reads as free
    GuardVerdict v = CheckTerminalUse(Payload(order, "XYZ"), 0, *conn_, 7);
    ASSERT_FALSE(v.pass) << order;
    EXPECT_EQ(json::parse(v.refusal->GetJsonDetails()),
              (json{{"MSG_ERRO_SISTEMA", "Venda fechada automaticamente."}, {"MSG_ERRO_TIPO", "3"}}));
  }
  EXPECT_EQ(std::get<0>(Claim(130)), 0);
}

TEST_F(GuardTest, LongSerialsAreKeptAndComparedByTheirFirst13Characters) {
  Order(140, "MESA");
  EXPECT_TRUE(CheckTerminalUse(Payload(140, "12345678901234567890"), 19, *conn_, 1).pass);
  EXPECT_EQ(std::get<1>(Claim(140)), "1234567890123");
  EXPECT_TRUE(CheckTerminalUse(Payload(140, "1234567890123-other"), 19, *conn_, 1).pass);
  EXPECT_FALSE(CheckTerminalUse(Payload(140, "123456789012"), 19, *conn_, 1).pass);

  // The 13th character may be accented (an escape survives the ASCII
  // reduction): it is kept whole, never cut in half.
  Order(141, "MESA");
  EXPECT_TRUE(CheckTerminalUse(R"({"numeroCupom":"141","dispositivo":"ABCDEFGHIJKL\u00c9XYZ"})", 19, *conn_, 1).pass);
  EXPECT_EQ(std::get<1>(Claim(141)), "ABCDEFGHIJKL\xc3\x89");
}

TEST_F(GuardTest, PayloadsWithoutAnOrderPass) {
  for (const char* p : {"", "joao;senha;1.0", "{}", R"({"numeroCupom":"abc"})", R"({"numeroCupom":"9999"})"})
    EXPECT_TRUE(CheckTerminalUse(p, 19, *conn_, 1).pass) << p;
}

TEST_F(GuardTest, TwoDevicesClaimingTheSameFreeOrderAtOnceOnlyOnePasses) {
  for (int round = 0; round < 5; ++round) {
    int order = 200 + round;
    Order(order, "MESA");
    std::atomic<int> passed{0};
    std::vector<std::thread> threads;
    for (int d = 0; d < 4; ++d) {
      threads.emplace_back([&, d] {
        db::Connection c(params_);
        c.Open();
        if (CheckTerminalUse(Payload(order, "DEV" + std::to_string(d)), 19, c, 1).pass) ++passed;
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(passed.load(), 1) << order;
  }
}

TEST_F(GuardTest, AClosedOrderIsNeverClaimedAndRefusesWhatWouldChangeIt) {
  Order(300, "MESA");
  conn_->ExecuteOnce("UPDATE CABECALHO_VENDA SET STATUS = 'F' WHERE NUMERO_CUPOM = 300");
  struct Case {
    int tipo;
    bool pass;
  } cases[] = {{3, false}, {6, false}, {8, false}, {24, false}, {25, false},  // writes, a line too
               {19, true}, {22, true},  {26, true},  {27, true},                // read
               {21, true}, {17, true}};  // the closing answers for itself
  for (const auto& c : cases) {
    GuardVerdict v = CheckTerminalUse(Payload(300, "XYZ"), c.tipo, *conn_, 7);
    EXPECT_EQ(v.pass, c.pass) << c.tipo;
    if (!v.pass) {
      EXPECT_EQ(json::parse(v.refusal->GetJsonDetails()),
                (json{{"MSG_ERRO_SISTEMA", "A venda escolhida já está fechada."}, {"MSG_ERRO_TIPO", "2"}}))
          << c.tipo;
    }
  }
  EXPECT_EQ(std::get<0>(Claim(300)), 0);  // nobody claimed it
  EXPECT_FALSE(CheckTerminalUse(Payload(300, "XYZ"), 0, *conn_, 7).pass);
}

// A line the kitchen send could only drop is refused before it is buffered:
// one for an order that does not exist, or changing a line that does not.
TEST_F(GuardTest, ALineForNoOrderOrNoLineIsRefused) {
  Order(320, "MESA");
  struct Case {
    std::string payload;
    bool pass;
    const char* message;
  } cases[] = {
      {Payload(9999, "XYZ"), false, "A venda escolhida não existe."},
      {json{{"numeroCupom", "320"}, {"itemCaixa", "8888"}}.dump(), false, "Erro ao obter item do banco de dados."},
      {Payload(320, "XYZ"), true, ""},
      {json{{"Id", "7"}}.dump(), true, ""},  // no order named: buffered under order 0
  };
  for (const auto& c : cases) {
    GuardVerdict v = CheckTerminalUse(c.payload, 3, *conn_, 7);
    EXPECT_EQ(v.pass, c.pass) << c.payload;
    if (!v.pass)
      EXPECT_EQ(json::parse(v.refusal->GetJsonDetails()),
                (json{{"MSG_ERRO_SISTEMA", c.message}, {"MSG_ERRO_TIPO", "2"}}))
          << c.payload;
  }
  // Only a line's own reads: the missing order is not claimed nor made.
  EXPECT_TRUE(CheckTerminalUse(Payload(9999, "XYZ"), 19, *conn_, 7).pass);
}

TEST_F(GuardTest, ARequestAboutALineIsGuardedOnTheLinesOrder) {
  Order(310, "MESA", 1, "HOLDER", 4, 2);
  Order(311, "MESA");
  conn_->ExecuteOnce("INSERT INTO VENDA (CODIGO, NUMERO_CUPOM, NUMERO_ITEM) VALUES (5001, 310, 1)");
  auto line = [](const char* order, const std::string& device) {
    json j{{"itemCaixa", "5001"}, {"dispositivo", device}};
    if (order) j["numeroCupom"] = order;
    return j.dump();
  };
  struct Case {
    const char* order;  // named in the request, or none
    std::string device;
    int tipo;
    bool pass;
    int guarded;  // the order the verdict carries
  } cases[] = {
      {nullptr, "OTHER", 8, false, 310},  // cancelling another device's line
      {nullptr, "OTHER", 3, false, 310},  // changing its quantity
      {"311", "OTHER", 8, false, 311},    // naming an order the line is not in
      {nullptr, "HOLDER", 8, true, 310},
      {nullptr, "HOLDER", 3, true, 310},  // the change waits in the line's own order
      {"310", "HOLDER", 3, true, 310},
  };
  for (const auto& c : cases) {
    GuardVerdict v = CheckTerminalUse(line(c.order, c.device), c.tipo, *conn_, 7);
    EXPECT_EQ(v.pass, c.pass) << c.device << " " << c.tipo << " " << (c.order ? c.order : "-");
    EXPECT_EQ(v.order, c.guarded) << c.device << " " << c.tipo;
  }
  EXPECT_EQ(std::get<0>(Claim(311)), 0);
}

TEST_F(GuardTest, AClientChangeIsGuardedAndRefusedWithItsOwnAnswer) {
  Order(320, "MESA", 1, "HOLDER", 4, 2);
  Order(321, "MESA");
  conn_->ExecuteOnce("UPDATE CABECALHO_VENDA SET STATUS = 'F' WHERE NUMERO_CUPOM = 321");
  // order;client;document;x;device;y;port
  for (const char* p : {"320;5;;x;OTHER;y;8080", "321;5;;x;HOLDER;y;8080"}) {
    GuardVerdict v = CheckTerminalUse(p, 7, *conn_, 7);
    ASSERT_FALSE(v.pass) << p;
    EXPECT_EQ(v.refusal->GetStatusCode(), 404);
    EXPECT_EQ(v.refusal->GetMensagemErro(), "Erro ao trocar cliente na venda (5)");
    EXPECT_EQ(v.refusal->GetJsonDetails(), R"({"CLIENTE_CONTROLE":"0"})");
  }
  EXPECT_TRUE(CheckTerminalUse("320;5;;x;HOLDER;y;8080", 7, *conn_, 7).pass);
}

TEST(OpenOrderRegister, UpdatesAndWaitingTurn) {
  OpenOrderRegister reg;
  reg.Update(0, 2, R"({"numeroCupom":10})");
  reg.Update(0, 5, "u;p;v;a;b;SER;11;8080");  // field 6 of a login
  reg.Update(0, 7, "12;5;x;y;SER;z;8080");     // field 0 of a client change
  reg.Update(0, 19, R"({"numeroCupom":"x"})");  // not a number: nothing
  reg.Update(0, 5, "u;p");                       // too few fields: nothing
  EXPECT_EQ(reg.Orders(), (std::vector<int>{10, 11, 12}));
  EXPECT_LE(reg.WaitingTurnMs(), 0);

  // Three orders closing at once: each waits 5000 ms per other closing one.
  reg.Update(10, 21, "");
  EXPECT_EQ(reg.WaitingTurnMs(), 0);
  reg.Update(11, 21, "");
  reg.Update(12, 21, "");
  EXPECT_EQ(reg.WaitingTurnMs(), 10000);

  reg.Update(12, 6, "");   // sent to the kitchen: leaves the register
  reg.Update(11, 17, "");  // released: leaves the register
  EXPECT_EQ(reg.Orders(), (std::vector<int>{10}));
  reg.Update(13, 6, "");   // not listed: enters, whatever the code
  EXPECT_EQ(reg.Orders(), (std::vector<int>{10, 13}));
  reg.Update(10, 19, "");
  EXPECT_EQ(reg.Snapshot()[0].Temporizador, -5000);
}

TEST(OpenOrderRegister, FinishedClosingsStopCounting) {
  OpenOrderRegister reg;
  for (int order : {1, 2, 3}) reg.Update(order, 21, "");
  EXPECT_EQ(reg.WaitingTurnMs(), 10000);  // three at once: 5000 per other closing
  reg.ClosingEnded(1);                     // closed
  reg.ClosingEnded(2);                     // failed
  EXPECT_EQ(reg.WaitingTurnMs(), 0);       // the one still closing waits for nobody
  reg.Update(4, 21, "");
  EXPECT_EQ(reg.WaitingTurnMs(), 5000);
  EXPECT_EQ(reg.Orders(), (std::vector<int>{1, 2, 3, 4}));  // ended closings stay listed
}

}  // namespace
}  // namespace ordalo
