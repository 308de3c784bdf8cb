#include "db/firebird.hpp"

#include <gtest/gtest.h>

#include <thread>

#include <functional>

#include "db/connection_pool.hpp"
#include "support/test_db.hpp"

namespace ordalo::db {
namespace {

using ordalo::testing::CopyTemplateDb;
using ordalo::testing::EmbeddedParams;
using ordalo::testing::ServerParams;
using ordalo::testing::TempDir;

TEST(RewriteNamedParams, LeavesLiteralsAndCommentsAlone) {
  struct Case {
    const char* sql;
    const char* positional;
    std::vector<std::string> names;
  } cases[] = {
      {"SELECT * FROM T WHERE A = :A AND B = :b", "SELECT * FROM T WHERE A = ? AND B = ?", {"A", "B"}},
      {"SELECT ':X' FROM T WHERE A = :Id OR B = :ID", "SELECT ':X' FROM T WHERE A = ? OR B = ?", {"ID", "ID"}},
      {"SELECT 'it''s :no' FROM T WHERE A=:P1", "SELECT 'it''s :no' FROM T WHERE A=?", {"P1"}},
      {"SELECT \"col:x\" FROM T -- :C\nWHERE /* :D */ A=:E", "SELECT \"col:x\" FROM T -- :C\nWHERE /* :D */ A=?", {"E"}},
      {"UPDATE T SET A = :A_1, B = :B$2 WHERE C =:C", "UPDATE T SET A = ?, B = ? WHERE C =?", {"A_1", "B$2", "C"}},
      {"SELECT CAST('10:30' AS TIME) FROM T", "SELECT CAST('10:30' AS TIME) FROM T", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> names;
    EXPECT_EQ(RewriteNamedParams(c.sql, &names), c.positional) << c.sql;
    EXPECT_EQ(names, c.names) << c.sql;
  }
}

// Each connection path runs the same checks: embedded (plain path) and
// through the local server (host:path).
class FirebirdTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    bool server = GetParam();
    auto path = CopyTemplateDb(dir_.path(), "t.fdb", server);
    params_ = server ? ServerParams(path) : EmbeddedParams(path);
    conn_ = std::make_unique<Connection>(params_);
    conn_->Open();
    conn_->ExecuteOnce(
        "CREATE TABLE T_PROBE (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(40), CODIGO CHAR(6), "
        "VALOR NUMERIC(15,2), PRECO NUMERIC(18,4), FATOR DOUBLE PRECISION, TEXTO BLOB SUB_TYPE TEXT, "
        "QUANDO TIMESTAMP, ATIVO BOOLEAN)");
    conn_->ExecuteOnce(
        "CREATE PROCEDURE P_PROBE (A INTEGER, B VARCHAR(20)) RETURNS (DOBRO INTEGER, ECO VARCHAR(40)) AS "
        "BEGIN DOBRO = A * 2; ECO = B || '!'; END");
  }
  TempDir dir_;
  ConnectParams params_;
  std::unique_ptr<Connection> conn_;
};

TEST_P(FirebirdTest, WritesAndReadsEveryTypeWithNulls) {
  {
    Transaction tx(*conn_);
    auto ins = tx.Prepare(
        "INSERT INTO T_PROBE (ID, NOME, CODIGO, VALOR, PRECO, FATOR, TEXTO, QUANDO, ATIVO) "
        "VALUES (:ID, :NOME, :CODIGO, :VALOR, :PRECO, :FATOR, :TEXTO, :QUANDO, :ATIVO)");
    ins.SetInt("ID", 1)
        .SetText("NOME", "Feijão à moda")
        .SetText("CODIGO", "AB")
        .SetDecimal("VALOR", "1.005")
        .SetDecimal("PRECO", "-12.3456")
        .SetDouble("FATOR", 0.25L)
        .SetText("TEXTO", std::string(70000, 'x') + "ç")
        .SetTimestamp("QUANDO", Timestamp{2024, 3, 5, 14, 22, 7, 1230})
        .SetBool("ATIVO", true);
    ins.Execute();
    EXPECT_EQ(ins.RowsAffected(), 1);
    ins.SetInt("ID", 2);
    for (auto n : {"NOME", "CODIGO", "VALOR", "PRECO", "FATOR", "TEXTO", "QUANDO", "ATIVO"}) ins.SetNull(n);
    ins.Execute();
    tx.Commit();
  }
  Transaction tx(*conn_);
  auto q = tx.Prepare("SELECT * FROM T_PROBE ORDER BY ID");
  q.Open();
  ASSERT_TRUE(q.Next());
  EXPECT_EQ(q.Field("id").AsInt(), 1);
  EXPECT_EQ(q.Field("NOME").AsString(), "Feijão à moda");
  EXPECT_EQ(q.Field("CODIGO").AsString(), "AB");  // CHAR padding trimmed
  // Bound as text, 1.005 rounds as a decimal would; a binary double would store 1.00.
  EXPECT_EQ(q.Field("VALOR").AsString(), "1.01");
  EXPECT_EQ(q.Field("PRECO").AsString(), "-12.3456");
  EXPECT_DOUBLE_EQ(q.Field("FATOR").AsDouble(), 0.25);
  EXPECT_EQ(q.Field("TEXTO").AsString().size(), 70000u + 2u);
  EXPECT_EQ(q.Field("QUANDO").AsTimestamp(), (Timestamp{2024, 3, 5, 14, 22, 7, 1230}));
  EXPECT_TRUE(q.Field("ATIVO").AsBool());
  ASSERT_TRUE(q.Next());
  for (auto n : {"NOME", "CODIGO", "VALOR", "PRECO", "FATOR", "TEXTO", "QUANDO", "ATIVO"})
    EXPECT_TRUE(q.Field(n).IsNull()) << n;
  EXPECT_EQ(q.Field("VALOR").AsInt(7), 7);
  EXPECT_FALSE(q.Next());
}

TEST_P(FirebirdTest, SameNameTwiceAndProcedureOutputs) {
  conn_->ExecuteOnce("INSERT INTO T_PROBE (ID, NOME) VALUES (5, 'cinco')");
  Transaction tx(*conn_);
  auto q = tx.Prepare("SELECT COUNT(*) AS N FROM T_PROBE WHERE ID = :K OR ID = :K + 100");
  q.SetInt("K", 5);
  q.Open();
  ASSERT_TRUE(q.Next());
  EXPECT_EQ(q.Field("N").AsInt(), 1);
  q.Close();

  auto p = tx.Prepare("EXECUTE PROCEDURE P_PROBE(:A, :B)");
  p.SetInt("A", 21).SetText("B", "oi");
  p.Execute();
  EXPECT_EQ(p.Field("DOBRO").AsInt(), 42);
  EXPECT_EQ(p.Field("ECO").AsString(), "oi!");
  tx.Commit();
}

TEST_P(FirebirdTest, RollbackDiscardsAndErrorsCarryFirebirdsMessage) {
  {
    Transaction tx(*conn_);
    tx.Prepare("INSERT INTO T_PROBE (ID) VALUES (9)").Execute();
    tx.Rollback();
  }
  {
    Transaction tx(*conn_);
    tx.Prepare("INSERT INTO T_PROBE (ID) VALUES (10)").Execute();
    // destroyed without commit: rolled back
  }
  Transaction tx(*conn_);
  auto q = tx.Prepare("SELECT COUNT(*) FROM T_PROBE");
  q.Open();
  ASSERT_TRUE(q.Next());
  EXPECT_EQ(q.Field(0).AsInt(), 0);
  q.Close();
  try {
    tx.Prepare("SELECT NO_SUCH_COLUMN FROM T_PROBE");
    FAIL() << "no error";
  } catch (const DbError& e) {
    EXPECT_NE(std::string(e.what()).find("NO_SUCH_COLUMN"), std::string::npos) << e.what();
  }
  EXPECT_THROW(tx.Prepare("SELECT ID FROM T_PROBE WHERE ID = :X").SetInt("Y", 1), DbError);
}

TEST_P(FirebirdTest, NestedUseOfTheSameStatementText) {
  for (int i = 1; i <= 3; ++i)
    conn_->ExecuteOnce("INSERT INTO T_PROBE (ID, NOME) VALUES (" + std::to_string(i) + ", 'n')");
  Transaction tx(*conn_);
  const char* sql = "SELECT ID FROM T_PROBE WHERE ID >= :I ORDER BY ID";
  auto outer = tx.Prepare(sql);
  outer.SetInt("I", 1);
  outer.Open();
  int pairs = 0;
  while (outer.Next()) {
    auto inner = tx.Prepare(sql);
    inner.SetInt("I", outer.Field("ID").AsInt());
    inner.Open();
    while (inner.Next()) ++pairs;
  }
  EXPECT_EQ(pairs, 3 + 2 + 1);
}

// Rows of T_PROBE as another attachment sees them: only what was committed.
class AmbientTransactionTest : public FirebirdTest {
 protected:
  std::string Committed() {
    Connection other(params_);
    other.Open();
    Transaction tx(other);
    auto q = tx.Prepare("SELECT COALESCE(LIST(ID, ','), '') FROM (SELECT ID FROM T_PROBE ORDER BY ID)");
    q.Open();
    std::string ids = q.Next() ? q.Field(0).AsString() : "";
    q.Close();
    tx.Commit();
    return ids;
  }
  void Insert(int id) {
    Transaction tx(*conn_);
    tx.Prepare("INSERT INTO T_PROBE (ID) VALUES (" + std::to_string(id) + ")").Execute();
    tx.Commit();
  }
};

TEST_P(AmbientTransactionTest, UnitsJoinOneTransactionThatEndsWithTheGroup) {
  int writes = 0;
  {
    AmbientTransaction group(*conn_, [&] { ++writes; });
    Insert(1);  // its Commit does not end the group's transaction
    EXPECT_TRUE(group.Started());
    EXPECT_EQ(Committed(), "");
    {
      // A later unit reads what the group wrote.
      Transaction tx(*conn_);
      auto q = tx.Prepare("SELECT COUNT(*) FROM T_PROBE WHERE ID = 1");
      q.Open();
      ASSERT_TRUE(q.Next());
      EXPECT_EQ(q.Field(0).AsInt(), 1);
    }  // a unit that ends without committing lets go only of itself
    // A statement that fails inside is undone alone; the unit that catches
    // it leaves the rest of the group intact.
    try {
      Insert(1);
      ADD_FAILURE() << "duplicate key accepted";
    } catch (const DbError&) {
    }
    Insert(2);
    group.Commit();
  }
  EXPECT_EQ(Committed(), "1,2");
  EXPECT_EQ(writes, 3);  // two inserts and the commit; the failed insert is none
  // Afterwards every Transaction is its own again.
  {
    Transaction tx(*conn_);
    tx.Prepare("INSERT INTO T_PROBE (ID) VALUES (3)").Execute();
  }
  EXPECT_EQ(Committed(), "1,2");
  EXPECT_EQ(writes, 3);
}

TEST_P(AmbientTransactionTest, AGroupThatDoesNotCommitLeavesNothing) {
  const std::function<void(AmbientTransaction&)> endings[] = {
      [](AmbientTransaction&) {},  // destroyed, as when an exception leaves
      [](AmbientTransaction& g) { g.Rollback(); },
  };
  for (const auto& end : endings) {
    {
      AmbientTransaction group(*conn_);
      Insert(1);
      Insert(2);
      end(group);
    }
    EXPECT_EQ(Committed(), "");
  }
  // A group that never touched the database has nothing to commit.
  int writes = 0;
  AmbientTransaction idle(*conn_, [&] { ++writes; });
  EXPECT_FALSE(idle.Started());
  idle.Commit();
  EXPECT_EQ(writes, 0);
}

TEST_P(AmbientTransactionTest, ALostAttachmentLosesTheGroupLoudly) {
  {
    AmbientTransaction group(*conn_);
    Insert(1);
    EXPECT_THROW(AmbientTransaction{*conn_}, std::logic_error);  // one group per connection
    conn_->Close();  // as when the server drops the attachment
    // Later units must not go on in a fresh transaction that would commit
    // only the second half of the group.
    EXPECT_THROW(Insert(2), DbError);
    EXPECT_THROW(group.Commit(), DbError);
  }
  EXPECT_EQ(Committed(), "");
  Insert(3);  // the connection is usable again
  EXPECT_EQ(Committed(), "3");
}

// A request that only reads shares the attachment's read-only transaction:
// no transaction of its own per request, what others committed meanwhile is
// seen, a write in it fails, and a write of its own can still be made apart.
TEST_P(AmbientTransactionTest, ReadOnlyRequestsShareOneTransactionAndSeeTheLatestCommits) {
  const AmbientTransaction::Options read_only{{}, false, /*read_only=*/true};
  auto read = [&] {
    Transaction tx(*conn_);
    auto q = tx.Prepare("SELECT CURRENT_TRANSACTION, (SELECT COALESCE(LIST(ID, ','), '') FROM "
                        "(SELECT ID FROM T_PROBE ORDER BY ID)) FROM RDB$DATABASE");
    q.Open();
    EXPECT_TRUE(q.Next());
    std::pair<int64_t, std::string> r{q.Field(0).AsInt64(0), q.Field(1).AsString()};
    q.Close();
    tx.Commit();
    return r;
  };
  std::pair<int64_t, std::string> first, second;
  {
    AmbientTransaction request(*conn_, read_only);
    EXPECT_TRUE(conn_->ReadOnlyAmbient());
    first = read();
    Connection other(params_);
    other.Open();
    other.ExecuteOnce("INSERT INTO T_PROBE (ID) VALUES (1)");
    EXPECT_EQ(read().second, "1");  // committed by another attachment meanwhile
    {
      Transaction tx(*conn_);
      EXPECT_THROW(tx.Prepare("INSERT INTO T_PROBE (ID) VALUES (2)").Execute(), DbError);
    }
    {
      Transaction own = Transaction::Own(*conn_);
      own.Prepare("INSERT INTO T_PROBE (ID) VALUES (3)").Execute();
      own.Commit();
    }
    request.Commit();
  }
  EXPECT_FALSE(conn_->ReadOnlyAmbient());
  EXPECT_EQ(Committed(), "1,3");
  {
    AmbientTransaction request(*conn_, read_only);
    second = read();
    request.Rollback();
  }
  EXPECT_EQ(second.first, first.first);  // the same transaction, request after request
  EXPECT_EQ(second.second, "1,3");
  // Without it, units get transactions of their own again, and write.
  Insert(4);
  EXPECT_NE(read().first, first.first);
  EXPECT_EQ(Committed(), "1,3,4");
  // An attachment lost under it: the next request reads in a fresh one.
  {
    AmbientTransaction request(*conn_, read_only);
    read();
    conn_->Close();
    EXPECT_THROW(read(), DbError);
    EXPECT_NO_THROW(request.Commit());
  }
  {
    AmbientTransaction request(*conn_, read_only);
    EXPECT_EQ(read().second, "1,3,4");
  }
}

// A request's transaction: every unit joins with a savepoint, so a unit that
// rolls back undoes its own statements alone (as its own transaction did) and
// the rest of the request is committed once at the end.
TEST_P(AmbientTransactionTest, ARequestUnitRolledBackAloneLeavesTheRestOfTheRequest) {
  auto insert_in = [](Transaction& tx, int id) {
    tx.Prepare("INSERT INTO T_PROBE (ID) VALUES (" + std::to_string(id) + ")").Execute();
  };
  {
    AmbientTransaction request(*conn_, AmbientTransaction::Options{{}, true});
    Insert(1);
    {
      // Two statements, then the unit rolls back: both undone.
      Transaction tx(*conn_);
      insert_in(tx, 2);
      insert_in(tx, 3);
      tx.Rollback();
    }
    {
      // Destroyed without a commit, as when an exception leaves the unit.
      Transaction tx(*conn_);
      insert_in(tx, 4);
    }
    {
      // A unit whose second statement fails and which goes on: its first
      // statement stays when it commits.
      Transaction tx(*conn_);
      insert_in(tx, 5);
      EXPECT_THROW(insert_in(tx, 1), DbError);
      tx.Commit();
    }
    {
      // A line group inside the request is one unit: its rollback undoes
      // the group alone, its commit keeps it for the request's commit.
      AmbientTransaction failed_group(*conn_);
      Insert(6);
      Insert(7);
    }
    AmbientTransaction group(*conn_);
    Insert(8);
    group.Commit();
    {
      // A unit that was open while a later unit committed keeps that unit's
      // work when it rolls back (that work was committed on its own before).
      Transaction outer(*conn_);
      insert_in(outer, 9);
      Insert(10);
      outer.Rollback();
    }
    Insert(11);
    EXPECT_EQ(Committed(), "");  // nothing is visible before the request ends
    request.Commit();
  }
  EXPECT_EQ(Committed(), "1,5,8,9,10,11");
}

INSTANTIATE_TEST_SUITE_P(Paths, AmbientTransactionTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Server" : "Embedded"; });

INSTANTIATE_TEST_SUITE_P(Paths, FirebirdTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Server" : "Embedded"; });

TEST(FirebirdLatin1Handle, Dialect1ReadsAccentsThroughIso8859_1) {
  TempDir dir;
  auto path = CopyTemplateDb(dir.path(), "t.fdb", true);
  {
    Connection utf8(ServerParams(path));
    utf8.ExecuteOnce("CREATE TABLE T_L1 (NOME VARCHAR(20), VALOR NUMERIC(15,2))");
    Transaction tx(utf8);
    tx.Prepare("INSERT INTO T_L1 VALUES (:N, :V)").SetText("N", "Ação").SetDecimal("V", "2.5").Execute();
    tx.Commit();
  }
  auto params = ServerParams(path, "ISO8859_1");
  params.dialect = 1;
  Connection latin1(params);
  Transaction tx(latin1);
  auto q = tx.Prepare("SELECT NOME, VALOR FROM T_L1");
  q.Open();
  ASSERT_TRUE(q.Next());
  EXPECT_EQ(q.Field("NOME").AsString(), "A\xe7\xe3o");  // Latin-1 bytes
  EXPECT_DOUBLE_EQ(q.Field("VALOR").AsDouble(), 2.5);
}

TEST(ConnectionPool, ReusesIdleConnections) {
  TempDir dir;
  auto params = EmbeddedParams(CopyTemplateDb(dir.path()));
  ConnectionPool pool;
  for (int i = 0; i < 5; ++i) {
    auto lease = pool.Acquire(params);
    Transaction tx(*lease);
    auto q = tx.Prepare("SELECT 1 FROM RDB$DATABASE");
    q.Open();
    EXPECT_TRUE(q.Next());
  }
  EXPECT_EQ(pool.AttachCount(), 1u);
  {
    auto a = pool.Acquire(params);
    auto b = pool.Acquire(params);  // both busy: a second attachment
    EXPECT_NE(a.get(), b.get());
  }
  EXPECT_EQ(pool.AttachCount(), 2u);
  EXPECT_EQ(pool.IdleCount(), 2u);
  pool.Clear();
  EXPECT_EQ(pool.IdleCount(), 0u);
  ConnectParams bad = params;
  bad.database = (dir.path() / "missing.fdb").string();
  EXPECT_THROW(pool.Acquire(bad), DbError);
  EXPECT_THROW(pool.Check(bad), DbError);
  // A check with an attachment open, leased or idle, attaches nothing more.
  pool.Check(params);
  EXPECT_EQ(pool.AttachCount(), 3u);
  {
    auto held = pool.Acquire(params);
    pool.Check(params);
  }
  EXPECT_EQ(pool.AttachCount(), 3u);
}

// Under a steady load of as many requests at once as the pool keeps, a warm
// pool attaches nothing more; more at once than it keeps costs attachments.
TEST(ConnectionPool, KeepsAsManyAttachmentsAsItsLimitWithoutChurn) {
  TempDir dir;
  auto params = EmbeddedParams(CopyTemplateDb(dir.path()));
  ConnectionPool pool(2);
  pool.SetMaxIdle(4);
  EXPECT_EQ(pool.MaxIdle(), 4u);
  auto burst = [&](int n) {
    std::vector<ConnectionPool::Lease> held;
    for (int i = 0; i < n; ++i) held.push_back(pool.Acquire(params));
  };
  burst(4);
  EXPECT_EQ(pool.AttachCount(), 4u);
  for (int round = 0; round < 5; ++round) burst(4);
  EXPECT_EQ(pool.AttachCount(), 4u);
  EXPECT_EQ(pool.IdleCount(), 4u);
  burst(6);  // two beyond the limit: attached, then let go
  EXPECT_EQ(pool.AttachCount(), 6u);
  EXPECT_EQ(pool.IdleCount(), 4u);
}

// At its limit of open attachments the pool hands over a returned one
// instead of attaching; with no wait allowed, it attaches beyond the limit.
TEST(ConnectionPool, AtItsOpenLimitWaitsForAReturnedAttachment) {
  TempDir dir;
  auto params = EmbeddedParams(CopyTemplateDb(dir.path()));
  ConnectionPool pool;
  pool.SetMaxOpen(2);
  EXPECT_EQ(pool.MaxOpen(), 2u);
  auto a = pool.Acquire(params);
  auto b = pool.Acquire(params);
  Connection* given_back = a.get();
  Connection* third = nullptr;
  std::thread waiting([&] {
    auto c = pool.Acquire(params);
    third = c.get();
  });
  a = ConnectionPool::Lease();  // returned: the waiting request takes it
  waiting.join();
  EXPECT_EQ(third, given_back);
  EXPECT_EQ(pool.AttachCount(), 2u);

  pool.SetMaxOpen(2, std::chrono::milliseconds(0));
  auto c = pool.Acquire(params);  // from the idle one
  auto d = pool.Acquire(params);  // the limit is reached and waiting is not allowed
  EXPECT_EQ(pool.AttachCount(), 3u);
}

// A server restart or a killed attachment must not leave a dead connection in
// the pool, where every later request would fail with it.
TEST(ConnectionPool, DropsAConnectionWhoseAttachmentWasKilled) {
  TempDir dir;
  auto params = ServerParams(CopyTemplateDb(dir.path(), "t.fdb", true));
  ConnectionPool pool;
  int64_t victim = 0;
  {
    auto lease = pool.Acquire(params);
    Transaction tx(*lease);
    auto q = tx.Prepare("SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
    q.Open();
    ASSERT_TRUE(q.Next());
    victim = q.Field(0).AsInt64();
  }
  {
    Connection admin(params);
    admin.Open();
    Transaction tx(admin);
    tx.Prepare("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = :ID").SetInt("ID", victim).Execute();
    tx.Commit();
  }
  {
    auto lease = pool.Acquire(params);  // the pooled one, idle for less than the ping delay
    try {
      Transaction tx(*lease);
      tx.Prepare("SELECT 1 FROM RDB$DATABASE").Open();
      FAIL() << "the killed attachment still answered";
    } catch (const DbError& e) {
      EXPECT_TRUE(e.ConnectionLost()) << e.what();
    }
    EXPECT_FALSE(lease->Connected());
    // The same object attaches again on its next use.
    Transaction tx(*lease);
    auto q = tx.Prepare("SELECT 1 FROM RDB$DATABASE");
    q.Open();
    EXPECT_TRUE(q.Next());
  }
  EXPECT_EQ(pool.AttachCount(), 1u);  // the reattachment happened inside the connection
  auto lease = pool.Acquire(params);
  Transaction tx(*lease);
  EXPECT_NO_THROW(tx.Prepare("SELECT 1 FROM RDB$DATABASE"));
}

}  // namespace
}  // namespace ordalo::db
