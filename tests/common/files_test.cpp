/*
 * Tests the file helpers: reading and writing text, saving only into folders that exist,
 * timestamped backup copies with unique names that only the owner can read, pruning the oldest
 * copies, and a BackupCopyFolder kept per folder. It also covers reading a file as base64.
 * Failures either throw or, for the save helpers, do nothing, as each test states.
 */
#include "common/files.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <stdexcept>

#include "common/base64.hpp"
#include "common/temp_dir.hpp"
#include "support/local_time.hpp"

namespace ordalo {
namespace {

using common_test::GetFile;
using common_test::PutFile;
using common_test::TempDir;

TEST(Files, WriteAppendAndReadWithoutLineBreaks) {
  TempDir dir;
  const auto path = dir / "a.txt";
  WriteTextFile(path, "linha 1\r\n", false);
  WriteTextFile(path, "linha 2\nfim", true);
  EXPECT_EQ(GetFile(path), "linha 1\r\nlinha 2\nfim");
  // ReadTextFile drops both CR and LF, so the lines run together.
  EXPECT_EQ(ReadTextFile(path), "linha 1linha 2fim");
  WriteTextFile(path, "novo", false);  // overwrites
  EXPECT_EQ(ReadTextFile(path), "novo");
  WriteTextFile(dir / "b.txt", "x", true);  // append to a missing file creates it
  EXPECT_EQ(GetFile(dir / "b.txt"), "x");
}

TEST(Files, FailuresRaise) {
  TempDir dir;
  EXPECT_THROW(ReadTextFile(dir / "missing.txt"), std::runtime_error);
  EXPECT_THROW(ReadTextFile(dir.path()), std::runtime_error);
  // A missing parent folder is not created; the write throws.
  EXPECT_THROW(WriteTextFile(dir / "no" / "a.txt", "x", false), std::runtime_error);
}

TEST(Files, SalvarArquivoOnlyIntoAnExistingFolder) {
  TempDir dir;
  SalvarArquivo("{}", dir.path(), "pedido", ".json");
  EXPECT_EQ(GetFile(dir / "pedido.json"), "{}");
  // Saving into a missing folder neither creates it nor throws.
  SalvarArquivo("{}", dir / "missing", "pedido", ".json");
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(Files, BackupFileNameFormat) {
  const auto tp = testing::LocalTime(2024, 3, 5, 14, 22, 7) + std::chrono::milliseconds(123);
  // The name uses local day-month-year, then hours, minutes, seconds and milliseconds joined by
  // '-'.
  EXPECT_EQ(BackupFileName(tp, ".json"), "backup 05-03-2024 14-22-07-123.json");
  // Worked carry: 14:22:07.123 plus 877 ms plus one hour gives exactly 15:22:08.000.
  EXPECT_EQ(BackupFileName(tp + std::chrono::milliseconds(877 + 3600 * 1000), ".txt"),
            "backup 05-03-2024 15-22-08-000.txt");
}

TEST(Files, SalvarBackupArquivoWritesATimestampedCopy) {
  TempDir dir;
  SalvarBackupArquivo("{\"a\":1}", dir.path(), ".json");
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(std::regex_match(files[0].filename().string(),
                               std::regex(R"(backup \d\d-\d\d-\d{4} \d\d-\d\d-\d\d-\d{3}\.json)")))
      << files[0];
  EXPECT_EQ(GetFile(files[0]), "{\"a\":1}");
}

TEST(Files, BackupCopiesNeverReplaceEachOtherAndOnlyTheirOwnerReadsThem) {
  TempDir dir;
  // Copies whose names collide in one millisecond get a " #n" suffix, so all 200 distinct contents
  // survive.
  constexpr int kCopies = 200;  // many land in the same millisecond
  for (int i = 0; i < kCopies; ++i) SalvarBackupArquivo(std::to_string(i), dir.path(), ".txt");
  std::set<std::string> contents;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    contents.insert(GetFile(e.path()));
    EXPECT_TRUE(std::regex_match(e.path().filename().string(),
                                 std::regex(R"(backup \d\d-\d\d-\d{4} \d\d-\d\d-\d\d-\d{3}( #\d+)?\.txt)")))
        << e.path();
    // Every copy has mode 0600, owner read and write only.
    EXPECT_EQ(std::filesystem::status(e.path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  EXPECT_EQ(contents.size(), static_cast<size_t>(kCopies));
}

// Only files named "backup ..." are pruned, oldest modification time first. File i is 10-i hours
// old, so keeping 2 leaves files 3 and 4, and other.txt is untouched.
TEST(Files, PruningKeepsTheNewestCopiesAndNothingElseIsTouched) {
  TempDir dir;
  for (int i = 0; i < 5; ++i) {
    std::filesystem::path p = dir / ("backup " + std::to_string(i) + ".txt");
    WriteTextFile(p, std::to_string(i), false);
    std::filesystem::last_write_time(p, std::filesystem::file_time_type::clock::now() - std::chrono::hours(10 - i));
  }
  WriteTextFile(dir / "other.txt", "x", false);
  PruneBackupCopies(dir.path(), 2);
  std::set<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"backup 3.txt", "backup 4.txt", "other.txt"}));
}

TEST(Files, ACopyFolderKeepsItsLimitFromTheFirstCopyOnAndListsAFolderThatCameBack) {
  TempDir dir;
  const auto folder = dir / "JSON";
  std::filesystem::create_directories(folder);
  // Copies a previous life left, older than anything written now.
  for (int i = 0; i < 4; ++i) {
    std::filesystem::path p = folder / ("backup old " + std::to_string(i) + ".txt");
    WriteTextFile(p, "old" + std::to_string(i), false);
    std::filesystem::last_write_time(p, std::filesystem::file_time_type::clock::now() - std::chrono::hours(10 - i));
  }
  WriteTextFile(folder / "other.txt", "x", false);
  // For returns the same object for the same folder.
  auto& copies = BackupCopyFolder::For(folder);
  EXPECT_EQ(&copies, &BackupCopyFolder::For(folder));
  auto contents = [&] {
    std::set<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(folder)) found.insert(GetFile(e.path()));
    return found;
  };
  // The first Save counts the four old copies along with its own and keeps the newest three: old2,
  // old3 and new0.
  copies.Save("new0", ".txt", 3);
  EXPECT_EQ(contents(), (std::set<std::string>{"old2", "old3", "new0", "x"}));
  // Copies with another extension count toward the same limit, so five .json saves leave only new3
  // to new5.
  for (int i = 1; i < 6; ++i) copies.Save("new" + std::to_string(i), ".json", 3);
  EXPECT_EQ(contents(), (std::set<std::string>{"new3", "new4", "new5", "x"}));

  std::filesystem::remove_all(folder);
  // Saving into a folder that has been removed does not throw.
  EXPECT_NO_THROW(copies.Save("lost", ".txt", 3));
  std::filesystem::create_directories(folder);
  WriteTextFile(folder / "backup put back.txt", "back", false);
  std::filesystem::last_write_time(folder / "backup put back.txt",
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  for (int i = 0; i < 3; ++i) copies.Save("again" + std::to_string(i), ".txt", 3);
  // The file put back into the recreated folder is pruned as well, so the folder is read afresh
  // and not only from the copies this object wrote.
  EXPECT_EQ(contents(), (std::set<std::string>{"again0", "again1", "again2"}));
}

TEST(Files, SalvarBackupArquivoIntoAMissingFolderDoesNothing) {
  TempDir dir;
  EXPECT_NO_THROW(SalvarBackupArquivo("x", dir / "Log" / "JSON", ".txt"));
  EXPECT_FALSE(std::filesystem::exists(dir / "Log"));
  // No folder named: nothing lands in the working folder either.
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // An empty folder name returns an empty result and writes nothing into the working folder.
  EXPECT_TRUE(SalvarBackupArquivo("x", "", ".txt").empty());
  std::filesystem::current_path(before);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(Files, ArquivoParaBase64) {
  TempDir dir;
  PutFile(dir / "img.jpg", std::string("\xFF\xD8\xFF\x00\x01", 5));
  EXPECT_EQ(ArquivoParaBase64(dir / "img.jpg"), EncodeBase64(std::string("\xFF\xD8\xFF\x00\x01", 5)));
  // A missing file, a folder and an empty file all give an empty string.
  EXPECT_EQ(ArquivoParaBase64(dir / "missing.jpg"), "");
  EXPECT_EQ(ArquivoParaBase64(dir.path()), "");  // a folder is not readable as a file
  PutFile(dir / "empty.jpg", "");
  EXPECT_EQ(ArquivoParaBase64(dir / "empty.jpg"), "");
}

}  // namespace
}  // namespace ordalo
