// The listing worker: one pass writes every listing file with exactly what
// the matching operation answers, each file replaced whole, and a failure on
// one file does not stop the others.

#include "workers/listing_worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "catalog/catalog_fixture.hpp"
#include "food/listing_files.hpp"
#include "food/produto_dao.hpp"
#include "food/group_tree.hpp"

namespace ordalo {
namespace {

// Each test starts from the catalog fixture with table 1 as the default and a group tree rebuilt
// from the fixture's database, which is handed to the worker.
class ListingWorkerTest : public testing::CatalogFixture {
 protected:
  void SetUp() override {
    CatalogFixture::SetUp();
    Config("[PDV_TOUCH]\nTABELA_PRECO_PADRAO=1\n");
    groups_.Rebuild(*conn_);
  }
  GroupTree groups_;

  // Worker errors go to log_. The factory gives the worker its own connection to the same database
  // file, apart from conn_.
  std::unique_ptr<ListingWorker> Worker() {
    auto params = testing::EmbeddedParams(db_path_);
    return std::make_unique<ListingWorker>(groups_, listed_, [this](const std::string& line) { log_.push_back(line); },
                                           [params] { return std::make_unique<db::Connection>(params); });
  }
  std::set<std::string> Files() const {
    std::set<std::string> names;
    std::error_code ec;
    // With the error_code overload, a missing Json folder yields an empty set instead of throwing.
    for (const auto& e : std::filesystem::directory_iterator(dir_ / "Json", ec)) names.insert(e.path().filename());
    return names;
  }
  // Four product listings, group 2 included, and two complement files per code for table 1: flag 1
  // for somente_ids true and flag 0 for false.
  static std::set<std::string> ExpectedFiles() {
    std::set<std::string> names = {"Listagem_Produtos_-99_0.txt", "Listagem_Produtos_1_0.txt",
                                   "Listagem_Produtos_1_10.txt", "Listagem_Produtos_2_0.txt"};
    // Every code listed, but not the one that is no file name.
    for (const char* code : {"100", "101", "102", "300", "301", "302"})
      for (const char* flag : {"1", "0"})
        names.insert(std::string("Listagem_Complementos_") + code + "_1_" + flag + ".txt");
    return names;
  }

  std::vector<std::string> log_;
};

TEST_F(ListingWorkerTest, APassWritesWhatTheOperationsAnswer) {
  StopFlag stop;
  // RunPass returns true when the pass reaches its end; a stop makes it return false.
  ASSERT_TRUE(Worker()->RunPass(stop));
  // The message is built only when the expectation fails, so front() is read only from a non-empty
  // log.
  EXPECT_TRUE(log_.empty()) << log_.front();
  EXPECT_EQ(Files(), ExpectedFiles());

  TProdutoDAO dao(conn_.get());
  const std::pair<int, int> listings[] = {{-99, 0}, {1, 0}, {1, 10}, {2, 0}};
  for (auto [grupo, subgrupo] : listings)
    EXPECT_EQ(testing::ReadFile(ProdutosListingPath(grupo, subgrupo)),
              dao.GetProdutoPorGrupoEhSubGrupo(grupo, subgrupo)->GetJsonDetails())
        << grupo << " " << subgrupo;
  // Group 2 has no shown product, yet its file is written and holds "[]".
  EXPECT_EQ(testing::ReadFile(ProdutosListingPath(2, 0)), "[]");
  for (const char* code : {"100", "300"})
    for (bool somente_ids : {true, false})
      EXPECT_EQ(testing::ReadFile(*ComplementosListingPath(code, "1", somente_ids)),
                dao.GetProdutoPorCodigo(code, "1", somente_ids)->GetJsonDetails())
          << code << " " << somente_ids;
}

// A folder at the target path makes that one replacement fail. The pass still returns true, logs
// one line naming the file and writes the rest. Files() lists the blocking folder under the same
// name, so any extra entry would be a file left aside.
TEST_F(ListingWorkerTest, AFailedFileIsLoggedAndTheNextPassWritesIt) {
  // A folder where the file should go: the rename cannot replace it.
  const auto blocked = ProdutosListingPath(1, 10);
  testing::WriteFile(blocked / "occupied", "x");

  auto worker = Worker();
  StopFlag stop;
  ASSERT_TRUE(worker->RunPass(stop));
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_NE(log_[0].find("Listagem_Produtos_1_10.txt"), std::string::npos) << log_[0];
  std::set<std::string> expected = ExpectedFiles();
  EXPECT_EQ(Files(), expected);  // the others were written, nothing left aside

  std::filesystem::remove_all(blocked);
  ASSERT_TRUE(worker->RunPass(stop));
  // The second pass of the same worker writes the file without logging again.
  EXPECT_EQ(log_.size(), 1u);
  EXPECT_EQ(testing::ReadFile(blocked), TProdutoDAO(conn_.get()).GetProdutoPorGrupoEhSubGrupo(1, 10)->GetJsonDetails());
}

TEST_F(ListingWorkerTest, WithoutADatabaseThePassLogsOnceAndWritesNothing) {
  // A connection factory over a database file that does not exist.
  auto params = testing::EmbeddedParams(dir_ / "missing.fdb");
  ListingWorker worker(groups_, listed_, [this](const std::string& line) { log_.push_back(line); },
                       [params] { return std::make_unique<db::Connection>(params); });
  StopFlag stop;
  EXPECT_TRUE(worker.RunPass(stop));
  EXPECT_EQ(log_.size(), 1u);
  EXPECT_TRUE(Files().empty());
}

TEST_F(ListingWorkerTest, AStopRequestEndsThePassBeforeTheNextFile) {
  StopFlag stop;
  // A stop set before the pass starts makes RunPass return false before any file is written.
  stop.Set();
  EXPECT_FALSE(Worker()->RunPass(stop));
  EXPECT_TRUE(Files().empty());
}

TEST_F(ListingWorkerTest, TheFirstPassRunsRightAfterStart) {
  {
    // WorkerThread runs a pass at once. The loop waits at most 60 s (600 × 100 ms).
    WorkerThread thread(Worker());
    for (int i = 0; i < 600 && Files() != ExpectedFiles(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Files(), ExpectedFiles());
  }  // stops and joins while the worker waits for its next pass
  EXPECT_TRUE(log_.empty());
}

TEST(ListingFileWrite, ReadersSeeTheOldOrTheNewFileWhole) {
  testing::TempDir dir;
  // The Json folder is not created here; WriteListingFile makes it.
  const auto path = dir / "Json" / "Listagem_Produtos_1_0.txt";
  const std::string a(256 * 1024, 'a'), b(256 * 1024, 'b');
  WriteListingFile(path, a);
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done) {
      std::string text = testing::ReadFile(path);
      // Any text other than all a's or all b's counts as torn.
      if (text != a && text != b) ++torn;
    }
  });
  // Two hundred alternating writes of 256 KiB each, raced by the reader.
  for (int i = 0; i < 200; ++i) WriteListingFile(path, i % 2 ? a : b);
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir / "Json")) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);  // nothing left aside
}

}  // namespace
}  // namespace ordalo
