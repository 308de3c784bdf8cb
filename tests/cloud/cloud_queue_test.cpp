// The cloud queue against a real MariaDB server (private to this test
// program): rows drained in order, answers written, a row never run twice.

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "support/cloud_services.hpp"
#include "workers/cloud_queue_worker.hpp"
#include "workers/queue_answer_record.hpp"

namespace ordalo {
namespace {

using testing::PrivateMariaDb;

// One private MariaDB server serves the whole suite. It is created before the first test and
// deleted after the last, and each test prepares POCKET_JSON through the admin account.
class CloudQueueTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { maria_ = new PrivateMariaDb(); }
  static void TearDownTestSuite() {
    delete maria_;
    maria_ = nullptr;
  }
  void SetUp() override {
    admin_ = maria_->Open(maria_->Admin());
    testing::CreateQueueTable(*admin_);
  }

  // STATUS defaults to 1. The tests show that only rows with STATUS 1 and no JSON_RETORNO are run.
  void Insert(int64_t id, int tipo, const std::string& texto, const std::string& datahora, int status = 1) {
    db::MariaStatement s = admin_->Prepare(
        "INSERT INTO POCKET_JSON (POCKET_JSON_CONTROLE, STATUS, TIPO, TEXTO_ENVIO, DATAHORA) "
        "VALUES (:ID, :STATUS, :TIPO, :TEXTO, :DH)");
    s.SetInt("ID", id).SetInt("STATUS", status).SetInt("TIPO", tipo).SetText("TEXTO", texto).SetText("DH", datahora);
    s.Execute();
  }
  // Maps each row id to JSON_RETORNO, with nullopt for an SQL NULL, that is, an unanswered row.
  std::map<int64_t, std::optional<std::string>> Answers() {
    std::map<int64_t, std::optional<std::string>> out;
    db::MariaStatement s = admin_->Prepare("SELECT POCKET_JSON_CONTROLE, JSON_RETORNO FROM POCKET_JSON");
    s.Open();
    while (s.Next()) out[s.FieldInt("POCKET_JSON_CONTROLE")] = s.Field("JSON_RETORNO");
    return out;
  }

  // A worker whose method echoes the request, counts the calls per payload
  // and raises for operation 13.
  std::unique_ptr<CloudQueueWorker> Worker() {
    // Each worker connects with the queue account, separate from admin. FilaNuvem_teste.dat
    // records which rows started and their answers, and it outlives a single worker instance.
    auto params = maria_->Queue();
    return std::make_unique<CloudQueueWorker>(
        nullptr,
        [params] {
          auto c = std::make_unique<db::MariaConnection>(params);
          c->Open();
          return c;
        },
        [this](int tipo, const std::string& sql) -> std::string {
          calls_.push_back(sql);
          if (tipo == 13) throw std::runtime_error("Operação recusada: " + sql);
          // The answer is 11 characters of prefix, 70000 x's and 2 closing characters, 70013 bytes
          // in all.
          if (tipo == 14) return "{\"grande\":\"" + std::string(70000, 'x') + "\"}";
          // Echoing the type and payload shows which row produced which answer.
          return nlohmann::ordered_json{{"tipo", std::to_string(tipo)}, {"eco", sql}}.dump();
        },
        dir_ / "FilaNuvem_teste.dat", [this](const std::string& line) { errors_.push_back(line); });
  }

  static PrivateMariaDb* maria_;
  std::unique_ptr<db::MariaConnection> admin_;
  testing::TempDir dir_;
  std::vector<std::string> calls_;
  std::vector<std::string> errors_;
  // Never set, so a Pass runs until nothing waits.
  StopFlag no_stop_;
};

PrivateMariaDb* CloudQueueTest::maria_ = nullptr;

// Rows run in DATAHORA order, not id order, and the emoji payload survives the round trip
// unchanged. Pass returns the number of rows answered: four, since row 4 has status 2 and row 6
// already holds an answer.
TEST_F(CloudQueueTest, DrainsWaitingRowsInTimeOrderAndWritesEachAnswer) {
  Insert(1, 2, "terceiro", "2026-03-01 10:00:03");
  Insert(2, 2, "primeiro", "2026-03-01 10:00:01");
  Insert(3, 2, "segundo", "2026-03-01 10:00:02");
  Insert(4, 2, "outro status", "2026-03-01 10:00:00", /*status=*/2);
  Insert(5, 6, "Pão de queijo 😀 !@$ x", "2026-03-01 10:00:05");
  admin_->Execute("INSERT INTO POCKET_JSON VALUES (6, 1, 2, 'respondido', '2026-03-01 09:00:00', '{\"ja\":1}')");

  auto worker = Worker();
  EXPECT_EQ(worker->Pass(no_stop_), 4);
  EXPECT_EQ(calls_, (std::vector<std::string>{"primeiro", "segundo", "terceiro", "Pão de queijo 😀 !@$ x"}));
  auto answers = Answers();
  EXPECT_EQ(answers[2], R"({"tipo":"2","eco":"primeiro"})");
  EXPECT_EQ(answers[5], R"({"tipo":"6","eco":"Pão de queijo 😀 !@$ x"})");
  EXPECT_FALSE(answers[4].has_value());
  EXPECT_EQ(answers[6], R"({"ja":1})");
  EXPECT_TRUE(errors_.empty());

  // Nothing waits any more: the next pass runs nothing and the record is empty.
  EXPECT_EQ(worker->Pass(no_stop_), 0);
  EXPECT_EQ(calls_.size(), 4u);
  EXPECT_EQ(testing::ReadFile(dir_ / "FilaNuvem_teste.dat"), "");
  // The queue's own account cannot have changed STATUS: row 4 is as it was.
  db::MariaStatement s = admin_->Prepare("SELECT STATUS FROM POCKET_JSON WHERE POCKET_JSON_CONTROLE = 4");
  s.Open();
  ASSERT_TRUE(s.Next());
  EXPECT_EQ(s.FieldInt("STATUS"), 2);
}

// An exception from the method answers that row with {"error": message} and logs it once prefixed
// by "Erro: ". The next row still runs, and the failed row is not tried again on the next pass.
TEST_F(CloudQueueTest, ARowThatFailsIsAnsweredOnceWithTheErrorObject) {
  Insert(1, 13, "falha", "2026-03-01 10:00:01");
  Insert(2, 2, "depois", "2026-03-01 10:00:02");
  auto worker = Worker();
  EXPECT_EQ(worker->Pass(no_stop_), 2);
  EXPECT_EQ(worker->Pass(no_stop_), 0);
  EXPECT_EQ(calls_, (std::vector<std::string>{"falha", "depois"}));
  EXPECT_EQ(Answers()[1], R"({"error":"Operação recusada: falha"})");
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "Erro: Operação recusada: falha");
}

TEST_F(CloudQueueTest, AnAnswerLostWithTheConnectionIsWrittenLaterWithoutRunningAgain) {
  Insert(1, 21, "fecha a venda", "2026-03-01 10:00:01");
  Insert(2, 2, "seguinte", "2026-03-01 10:00:02");
  auto worker = Worker();
  // The connection drops after the row ran and before its answer is written.
  bool dropped = false;
  // before_write runs after the method returned and before the answer is written. Killing the
  // worker's own connection there loses the write, so Pass returns 0 and logs an error.
  worker->before_write = [&](int64_t id) {
    if (dropped) return;
    dropped = true;
    // ThreadId gives the server's id for the worker's connection, which KILL CONNECTION takes.
    admin_->Execute("KILL CONNECTION " + std::to_string(worker->connection()->ThreadId()));
  };
  EXPECT_EQ(worker->Pass(no_stop_), 0);
  EXPECT_FALSE(Answers()[1].has_value());
  EXPECT_FALSE(errors_.empty());

  // A new worker (as after a restart of the program) reads the record.
  worker.reset();
  worker = Worker();
  // The new worker writes row 1's answer from the record without calling the method again, so
  // "fecha a venda" appears once in calls_ and Pass counts both rows.
  EXPECT_EQ(worker->Pass(no_stop_), 2);
  EXPECT_EQ(calls_, (std::vector<std::string>{"fecha a venda", "seguinte"}));
  EXPECT_EQ(Answers()[1], R"({"tipo":"21","eco":"fecha a venda"})");
}

TEST_F(CloudQueueTest, ARowStartedButNeverAnsweredIsNotRunAgain) {
  Insert(7, 21, "interrompida", "2026-03-01 10:00:01");
  // The row is marked started with no answer saved.
  QueueAnswerRecord(dir_ / "FilaNuvem_teste.dat").Started(7);  // as left by a crash while it ran
  auto worker = Worker();
  // The row is answered with an error object instead of being run, and Pass still counts it.
  EXPECT_EQ(worker->Pass(no_stop_), 1);
  EXPECT_TRUE(calls_.empty());
  auto answer = nlohmann::json::parse(Answers()[7].value());
  EXPECT_TRUE(answer.contains("error"));
}

TEST_F(CloudQueueTest, AnAnswerTooLongForTheColumnIsReplacedOnceByAnErrorObject) {
  Insert(1, 14, "grande", "2026-03-01 10:00:01");
  auto worker = Worker();
  // Writing 70013 bytes fails, so the row gets an error object naming its id and size. The next
  // pass finds nothing waiting, and the method ran only once.
  EXPECT_EQ(worker->Pass(no_stop_), 1);
  EXPECT_EQ(worker->Pass(no_stop_), 0);
  EXPECT_EQ(calls_.size(), 1u);
  auto answer = nlohmann::json::parse(Answers()[1].value());
  ASSERT_TRUE(answer.contains("error"));
  EXPECT_EQ(answer["error"], "A resposta da requisição 1 (70013 bytes) não pôde ser gravada na fila.");
}

// A server module that cannot reach the Food database runs no row: the rows
// wait, unanswered and not recorded as started, and run once it can. The
// failure is logged once for the outage.
TEST_F(CloudQueueTest, RowsWaitWhileTheServerModuleCannotBeMade) {
  Insert(1, 2, "primeiro", "2026-03-01 10:00:01");
  Insert(2, 2, "segundo", "2026-03-01 10:00:02");
  auto worker = Worker();
  bool fora = true;
  // prepare runs before any row. While it throws, Pass returns 0 and no row is called, answered or
  // recorded, and the repeated failure is logged only once.
  worker->prepare = [&] {
    if (fora) throw std::runtime_error("Erro ao acessar o banco de dados.");
  };
  EXPECT_EQ(worker->Pass(no_stop_), 0);
  EXPECT_EQ(worker->Pass(no_stop_), 0);
  EXPECT_TRUE(calls_.empty());
  EXPECT_FALSE(Answers()[1].has_value());
  EXPECT_EQ(errors_, std::vector<std::string>{"Erro: Erro ao acessar o banco de dados."});
  fora = false;
  EXPECT_EQ(worker->Pass(no_stop_), 2);
  EXPECT_EQ(Answers()[1], R"({"tipo":"2","eco":"primeiro"})");
  EXPECT_EQ(Answers()[2], R"({"tipo":"2","eco":"segundo"})");
}

TEST_F(CloudQueueTest, StoppingLeavesTheRestOfTheQueueForTheNextStart) {
  for (int i = 1; i <= 3; ++i) Insert(i, 2, "r" + std::to_string(i), "2026-03-01 10:00:0" + std::to_string(i));
  auto worker = Worker();
  StopFlag stop;
  // The stop is set after the first row ran, yet that row's answer is still written.
  worker->before_write = [&](int64_t) { stop.Set(); };
  EXPECT_EQ(worker->Pass(stop), 1);
  auto answers = Answers();
  EXPECT_TRUE(answers[1].has_value());
  EXPECT_FALSE(answers[2].has_value());
  EXPECT_FALSE(answers[3].has_value());

  // Running on its own thread, the worker serves the rest and ends when asked.
  worker->before_write = nullptr;
  {
    // WorkerThread takes ownership of the worker. The loop waits at most 10 s (500 × 20 ms) for
    // row 3, and leaving the block stops and joins the thread.
    WorkerThread thread(std::move(worker));
    for (int i = 0; i < 500 && !Answers()[3].has_value(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(Answers()[3].has_value());
  // Three calls in total: rows 2 and 3 ran on the thread and row 1 did not run again.
  EXPECT_EQ(calls_.size(), 3u);
}

TEST_F(CloudQueueTest, AnUnreachableDatabaseIsLoggedOnceAndTriedAgain) {
  db::MariaParams bad = maria_->Queue();
  bad.password = "errada";
  // Counts how many times the factory was asked for a connection.
  int attempts = 0;
  CloudQueueWorker worker(
      nullptr,
      [&] {
        ++attempts;
        auto c = std::make_unique<db::MariaConnection>(bad);
        c->Open();
        return c;
      },
      [](int, const std::string&) -> std::string { return "{}"; }, dir_ / "FilaNuvem_teste.dat",
      [this](const std::string& line) { errors_.push_back(line); });
  worker.Pass(no_stop_);
  worker.Pass(no_stop_);
  // Each Pass tries to connect again, but the failure is logged once. The logged line starts with
  // "Erro: " and does not contain the password.
  EXPECT_EQ(attempts, 2);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].rfind("Erro: ", 0), 0u);
  EXPECT_EQ(errors_[0].find("errada"), std::string::npos);
}

TEST_F(CloudQueueTest, TheConnectionIsStrictAndSpeaksUtf8mb4) {
  auto c = maria_->Open(maria_->Queue());
  // The same named parameter is bound once and used twice. The emoji checks the four-byte range
  // that utf8mb4 carries.
  db::MariaStatement s = c->Prepare("SELECT @@SESSION.sql_mode AS MODO, @@character_set_connection AS CS, :A AS A, :A AS B");
  s.SetText("A", "ção 😀");
  s.Open();
  ASSERT_TRUE(s.Next());
  EXPECT_NE(s.Field("MODO")->find("STRICT_ALL_TABLES"), std::string::npos);
  EXPECT_EQ(s.Field("CS"), "utf8mb4");
  EXPECT_EQ(s.Field("B"), "ção 😀");

  // A value the column cannot take is refused, never cut short.
  admin_->Execute("CREATE TABLE IF NOT EXISTS CURTA (T VARCHAR(3))");
  db::MariaStatement ins = admin_->Prepare("INSERT INTO CURTA (T) VALUES (:T)");
  ins.SetText("T", "longo demais");
  try {
    ins.Execute();
    // FAIL ends the test, so reaching it means the insert was accepted.
    FAIL() << "accepted";
  } catch (const db::MariaError& e) {
    // Even through the admin connection, twelve characters into VARCHAR(3) raise a MariaError with
    // ValueRejected set instead of being truncated.
    EXPECT_TRUE(e.ValueRejected()) << e.what();
  }
}

}  // namespace
}  // namespace ordalo
