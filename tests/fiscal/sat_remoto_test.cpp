// The remote SAT broker against a real database, with this test playing the
// terminal that owns the device: one request row per call, the polls and
// pauses, the collection mark, a request the other side takes but answers
// late, and the database failures.

#include <gtest/gtest.h>

#include <optional>

#include "common/error_reporter.hpp"
#include "db/firebird.hpp"
#include "fiscal/cfe_exceptions.hpp"
#include "fiscal/sat_remoto.hpp"
#include "support/test_db.hpp"

namespace ordalo {
namespace {

class SatRemotoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = testing::CopyTemplateDb(dir_.path());
    conn_.emplace(testing::EmbeddedParams(db_, "ISO8859_1", 1));
    conn_->Open();
    other_.emplace(testing::EmbeddedParams(db_));
    other_->Open();
    remoto_.emplace(*conn_, 7, TSATRemotoEspera{5, std::chrono::milliseconds(500)});
    remoto_->SetPausa([this](std::chrono::milliseconds d) {
      pauses_.push_back(d);
      if (on_pause_) on_pause_(static_cast<int>(pauses_.size()));
    });
  }

  std::string Scalar(const std::string& sql) {
    db::Transaction tx(*other_);
    auto q = tx.Prepare(sql);
    q.Open();
    std::string v = q.Next() ? q.Field(0).AsString() : "<none>";
    q.Close();
    tx.Commit();
    return v;
  }
  void Exec(const std::string& sql) { other_->ExecuteOnce(sql); }
  // The other terminal: takes the newest request and optionally answers it.
  void Take() { Exec("UPDATE TBL_SAT_REQUISICAO SET RESPONDIDO = 1 WHERE RESPONDIDO = 0"); }
  void Answer(const std::string& text) {
    Exec("UPDATE TBL_SAT_REQUISICAO SET RESPOSTA = '" + text + "', RESPONDIDO = 2 WHERE RESPONDIDO IN (0, 1)");
  }
  std::string Row(int id) {
    return Scalar("SELECT OPERACAO || '|' || COALESCE(XML_ENVIO, '<null>') || '|' || TERMINAL_ID || '|' || "
                  "RESPONDIDO FROM TBL_SAT_REQUISICAO WHERE TBL_SAT_REQUISICAO_ID = " + std::to_string(id));
  }

  testing::TempDir dir_;
  std::filesystem::path db_;
  std::optional<db::Connection> conn_, other_;
  std::optional<TSATRemoto> remoto_;
  std::vector<std::chrono::milliseconds> pauses_;
  std::function<void(int)> on_pause_;
};

TEST_F(SatRemotoTest, EachOperationWritesItsCodeAndPayloadAndCollectsTheAnswer) {
  struct Case {
    std::function<std::string(TSATRemoto&)> call;
    std::string row;
  };
  const Case cases[] = {
      {[](TSATRemoto& r) { return r.AssociarAssinatura(3, "ativ", "cnpj", "sig"); }, "1||7|4"},
      {[](TSATRemoto& r) { return r.ConsultarSAT(3); }, "4||7|4"},
      {[](TSATRemoto& r) { return r.TesteFimAFim(3, "ativ", "<CFe/>"); }, "8||7|4"},
      {[](TSATRemoto& r) { return r.EnviarDadosVenda(3, "ativ", "<CFe>venda</CFe>"); }, "9|<CFe>venda</CFe>|7|4"},
      {[](TSATRemoto& r) { return r.CancelarUltimaVenda(3, "ativ", "CFe1", "<CFeCanc chCanc=\"CFe1\"/>"); },
       "10|<CFeCanc chCanc=\"CFe1\"/>|7|4"},
      {[](TSATRemoto& r) { return r.ConsultarNumeroSessao(3, "ativ", 1005); }, "11|1005|7|4"},
  };
  for (const Case& c : cases) {
    pauses_.clear();
    on_pause_ = [this](int) { Answer("123|08000|Resposta"); };
    EXPECT_EQ(c.call(*remoto_), "123|08000|Resposta");
    EXPECT_EQ(Row(remoto_->Requisicao()), c.row);
    EXPECT_EQ(remoto_->Tentativas(), 2);
    EXPECT_EQ(pauses_.size(), 1u);
    EXPECT_TRUE(remoto_->Respondida());
  }
}

TEST_F(SatRemotoTest, AnAnswerBeforeTheFirstPollTakesOnePollAndNoPause) {
  remoto_->SetAoGravarVenda([this](int) { Answer("1|06000|0000|ok"); });
  EXPECT_EQ(remoto_->EnviarDadosVenda(1, "a", "<CFe/>"), "1|06000|0000|ok");
  EXPECT_EQ(remoto_->Tentativas(), 1);
  EXPECT_TRUE(pauses_.empty());
}

TEST_F(SatRemotoTest, NoAnswerPollsTheWholeWaitClosesTheRowAndTimesOut) {
  try {
    remoto_->ConsultarSAT(1);
    FAIL() << "no time-out";
  } catch (const ESAT& e) {
    EXPECT_STREQ(e.what(), "Timeout");
    EXPECT_EQ(e.Descricao(), "Servidor não responde.");
  }
  EXPECT_EQ(remoto_->Tentativas(), 5);
  ASSERT_EQ(pauses_.size(), 4u);
  EXPECT_EQ(pauses_[0], std::chrono::milliseconds(500));
  EXPECT_EQ(Row(remoto_->Requisicao()), "4||7|4");
  EXPECT_EQ(remoto_->RequisicaoPendente(), 0);
  // A late answer to a closed request is never taken: the row stays closed.
  Answer("late");
  EXPECT_EQ(Row(remoto_->Requisicao()), "4||7|4");
}

TEST_F(SatRemotoTest, AnEmptyAnswerIsReturnedAsIs) {
  on_pause_ = [this](int) { Answer(""); };
  EXPECT_EQ(remoto_->ConsultarSAT(1), "");
  EXPECT_TRUE(remoto_->Respondida());
}

TEST_F(SatRemotoTest, ARequestTakenButNotAnsweredIsKeptAndCollectedByTheNextSale) {
  int gravada = 0;
  remoto_->SetAoGravarVenda([&](int id) {
    gravada = id;
    Take();
  });
  EXPECT_THROW(remoto_->EnviarDadosVenda(1, "a", "<CFe/>"), ESAT);
  EXPECT_EQ(remoto_->RequisicaoPendente(), gravada);
  EXPECT_FALSE(remoto_->Respondida());
  EXPECT_EQ(Row(gravada), "9|<CFe/>|7|1");  // left to the terminal working on it

  // Answered later; the next sending of that receipt collects it, writing nothing.
  Answer("9|06000|0000|autorizada");
  remoto_->ColetarRequisicao(gravada);
  EXPECT_EQ(remoto_->EnviarDadosVenda(2, "a", "<CFe/>"), "9|06000|0000|autorizada");
  EXPECT_EQ(remoto_->Requisicao(), gravada);
  EXPECT_EQ(Row(gravada), "9|<CFe/>|7|4");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TBL_SAT_REQUISICAO"), "1");

  // Collected already (the closing after it failed): the same answer again.
  remoto_->ColetarRequisicao(gravada);
  EXPECT_EQ(remoto_->EnviarDadosVenda(3, "a", "<CFe/>"), "9|06000|0000|autorizada");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TBL_SAT_REQUISICAO"), "1");
}

TEST_F(SatRemotoTest, ACollectionOfARequestThatNeverReachedTheDeviceWritesANewOne) {
  EXPECT_THROW(remoto_->EnviarDadosVenda(1, "a", "<CFe/>"), ESAT);  // closed untaken
  const int fechada = remoto_->Requisicao();
  for (int id : {fechada, 999}) {  // closed without an answer; gone
    on_pause_ = [this](int) { Answer("ok"); };
    remoto_->ColetarRequisicao(id);
    EXPECT_EQ(remoto_->EnviarDadosVenda(2, "a", "<CFe/>"), "ok");
    EXPECT_NE(remoto_->Requisicao(), id);
  }
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TBL_SAT_REQUISICAO"), "3");
}

TEST_F(SatRemotoTest, DatabaseFailuresNameTheStep) {
  struct Case {
    int fail_at;  // statement counted from the call
    const char* message;
  };
  // insert: procedure (1) and insert (2); poll (3); mark (4).
  const Case cases[] = {{1, "Erro ao inserir uma requisição.\r\n"},
                        {2, "Erro ao inserir uma requisição.\r\n"},
                        {3, "Erro ao resgatar uma requisição.\r\n"},
                        {4, "Erro ao finalizar uma requisição.\r\n"}};
  struct Log : ErrorReporter {
    std::string text;
    void ReportError(const std::string& t) override { text += t + "\n"; }
  } log;
  remoto_->SetErrorReporter(&log);
  for (const Case& c : cases) {
    remoto_->SetAoGravarVenda([this](int) { Answer("x"); });
    conn_->FailStatements(c.fail_at, 1, "falha simulada");
    try {
      remoto_->EnviarDadosVenda(1, "a", "<CFe/>");
      ADD_FAILURE() << c.fail_at;
    } catch (const ESAT&) {
      ADD_FAILURE() << "ESAT at " << c.fail_at;
    } catch (const std::exception& e) {
      // The database's own text goes to the error log, not to the front end.
      EXPECT_EQ(std::string(e.what()), std::string(c.message) + "Erro ao acessar o banco de dados.");
      EXPECT_NE(log.text.find("falha simulada"), std::string::npos) << c.fail_at;
      log.text.clear();
    }
    conn_->FailStatements(0, 0, "");
  }
  remoto_->SetErrorReporter(nullptr);
  // The requests whose poll or mark failed were answered and stay so, for a
  // later collection: neither answer was lost.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TBL_SAT_REQUISICAO WHERE RESPONDIDO = 2"), "2");
}

}  // namespace
}  // namespace ordalo
