/*
 * Tests the request journal and the WindowLogs memos it writes to. Each entry gets a tag taken
 * from the request's type and payload, and that tag heads a memo line. The same entry becomes a
 * key in a per-day INI file under the Log, Log_POS or Log_Erro folder. The fixture's journal uses
 * Held() options and a clock pinned to Moment, so every entry sits in the queue until Flush, Stop
 * or destruction, and every file name and key can be predicted. Results are read back through
 * IniFile and compared.
 */
#include "dispatch/request_journal.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "common/ini_file.hpp"
#include "common/pt_br.hpp"
#include "common/window_logs.hpp"
#include "support/test_db.hpp"
#include "support/local_time.hpp"

namespace ordalo {
namespace {

// 05/03/2024 14:22:07 local time.
std::chrono::system_clock::time_point Moment() { return testing::LocalTime(2024, 3, 5, 14, 22, 7); }

// Waits up to a generous deadline for `done`.
template <typename Done>
bool WaitUntil(Done done) {
  // A steady clock is used so that wall-clock changes cannot stretch or cut the wait. On timeout
  // the function returns false, so the caller's EXPECT fails instead of hanging.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Entries of a fixture's journal reach the disk only when a test flushes it.
IniLogWriterOptions Held() {
  IniLogWriterOptions o;
  // With a one-hour delay and retry, the background writer never fires during a test, so Flush
  // alone decides when files appear.
  o.delay = std::chrono::hours(1);
  o.retry = std::chrono::hours(1);
  o.durable = false;
  return o;
}

class JournalTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so dir_ and logs_ exist before journal_ uses them. The
  // pinned clock stamps every entry 05/03/2024 14:22:07.
  JournalTest() : journal_(dir_.path(), logs_, Held()) { journal_.SetClock(Moment); }
  // The day becomes the file name with underscores, and the folder argument picks which log's file
  // is meant.
  std::filesystem::path DayPath(const char* folder) const { return dir_.path() / folder / "05_03_2024.ini"; }
  IniFile Day(const char* folder) { return IniFile(DayPath(folder)); }
  testing::TempDir dir_;
  WindowLogs logs_;
  RequestJournal journal_;
};

// JSON types (2, 19) read porta and dispositivo. A numeric porta is accepted, and a missing
// dispositivo becomes N/A. A missing porta, invalid JSON or an empty payload gives [-99].
TEST(JournalTag, CallersTags) {
  struct Case {
    int tipo;
    const char* payload;
    const char* tag;
  } cases[] = {
      {2, R"({"porta":"8080","dispositivo":"ABC123"})", "[8080 ABC123] "},
      {2, R"({"porta":8080})", "[8080 N/A] "},
      {2, R"({"dispositivo":"ABC123"})", "[-99] "},
      {2, "not json", "[-99] "},
      {2, "", "[-99] "},
      {5, "u;p;1.0;a;b;SER123;0;9090", "[9090 SER123] "},
      {15, "u;p;1.0;a;b;SER9;0;81;extra", "[81 SER9] "},
      {5, "u;p;1.0", "[-999 Versão anterior]"},
      {18, "", "[-999 Versão anterior]"},
      {7, "120;5;x;y;SER7;z;7070", "[7070 SER7] "},
      {7, "120;5;x;y;SER7;z", "[-999 Versão anterior]"},
      {19, R"({"porta":"80","dispositivo":"Séri"})", "[80 Seri] "},
  };
  // Semicolon types read fixed positions: for 5 and 15, the serial is field 6 and the port field
  // 8; for 7, they are fields 5 and 7. Too few fields gives "[-999 Versão anterior]" with no
  // trailing space. The accent in "Séri" is dropped to "Seri".
  for (const auto& c : cases) EXPECT_EQ(JournalTag(c.tipo, c.payload), c.tag) << c.tipo << " " << c.payload;
}

TEST_F(JournalTest, WritesWindowLineAndDayFileSection) {
  journal_.Journal(2, R"({"porta":"8080","dispositivo":"ABC123"})");
  journal_.Journal(5, "u;p;1.0");
  journal_.Journal(40, "{}");
  // A memo line is the tag, then the timestamp, " - " and the operation's name. Unknown type 40
  // has an empty name.
  EXPECT_EQ(logs_.Lines(Memo::Requests), (std::vector<std::string>{
                                             "[8080 ABC123] 05/03/2024 14:22:07 - Insere pedido",
                                             "[-999 Versão anterior]05/03/2024 14:22:07 - Login",
                                             "[-99] 05/03/2024 14:22:07 - ",
                                         }));
  journal_.Flush();
  IniFile day = Day("Log");
  // The day-file section is the tag without its brackets and trailing space, the key is the
  // timestamp, and the value is the name.
  EXPECT_EQ(day.ReadString("8080 ABC123", "05/03/2024 14:22:07", "?"), "Insere pedido");
  EXPECT_EQ(day.ReadString("-999 Versão anterior", "05/03/2024 14:22:07", "?"), "Login");
  EXPECT_EQ(day.ReadString("-99", "05/03/2024 14:22:07", "?"), "");
}

// Type 99 still adds a [-99] request line, but nothing goes to the Log folder. The POS text
// reaches only the error memo and Log_POS.
TEST_F(JournalTest, PosTextGoesToThePosLogAndTheErrorMemoOnly) {
  journal_.Journal(99, "POS aberto");
  journal_.PosLog("POS aberto");
  EXPECT_EQ(logs_.Lines(Memo::Requests), (std::vector<std::string>{"[-99] 05/03/2024 14:22:07 - "}));
  EXPECT_EQ(logs_.Lines(Memo::Errors), (std::vector<std::string>{"05/03/2024 14:22:07 - POS aberto"}));
  journal_.Flush();
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "Log"));
  EXPECT_EQ(Day("Log_POS").ReadString("POS", "05/03/2024 14:22:07", "?"), "POS aberto");
}

TEST_F(JournalTest, FrontEndTextsCannotBreakTheDayFile) {
  journal_.PosLog("linha 1\r\n[Erro]\nchave=valor");
  journal_.Journal(2, R"({"porta":"80]\n[x","dispositivo":"D"})");
  journal_.ErrorLog("Erro: falhou\nna linha 2");
  journal_.Flush();
  IniFile pos = Day("Log_POS");
  EXPECT_EQ(pos.ReadSections(), std::vector<std::string>{"POS"});
  // Each CR and each LF becomes one space, so "\r\n" gives two. Bracketed text stays inside the
  // value rather than opening a section.
  EXPECT_EQ(pos.ReadString("POS", "05/03/2024 14:22:07", "?"), "linha 1  [Erro] chave=valor");
  // The "]\n[" inside porta does not split the entry into a second section.
  EXPECT_EQ(Day("Log").ReadSections().size(), 1u);
  EXPECT_EQ(Day("Log_Erro").ReadString("Erro", "05/03/2024 14:22:07", "?"), "Erro: falhou na linha 2");
}

TEST_F(JournalTest, ConcurrentEntriesAllLand) {
  // Every entry a second of its own, so none replaces another.
  std::atomic<int> tick{0};
  // The atomic tick gives each of the 200 entries its own second across the threads, so no key is
  // written twice.
  journal_.SetClock([&] { return Moment() + std::chrono::seconds(tick++); });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        journal_.Journal(2, R"({"porta":"80)" + std::to_string(t) + R"(","dispositivo":"D"})");
        if (i % 10 == 0) journal_.Flush();  // flushes race with entries too
      }
    });
  for (auto& th : threads) th.join();
  journal_.Flush();
  IniFile day = Day("Log");
  // The four ports 800 to 803 each give one section, "80t D".
  ASSERT_EQ(day.ReadSections().size(), 4u);
  for (const std::string& section : day.ReadSections()) EXPECT_EQ(day.ReadSection(section).size(), 50u) << section;
  EXPECT_EQ(logs_.Lines(Memo::Requests).size(), 200u);
}

TEST_F(JournalTest, EntriesOfTheSameSecondAllStayWithASuffix) {
  for (int i = 0; i < 3; ++i) journal_.Journal(2, R"({"porta":"8080","dispositivo":"A"})");
  for (int i = 0; i < 2; ++i) journal_.ErrorLog("Erro: " + std::to_string(i));
  journal_.Flush();
  EXPECT_EQ(Day("Log").ReadSection("8080 A"),
            (std::vector<std::string>{"05/03/2024 14:22:07", "05/03/2024 14:22:07 #2", "05/03/2024 14:22:07 #3"}));
  IniFile errors = Day("Log_Erro");
  EXPECT_EQ(errors.ReadString("Erro", "05/03/2024 14:22:07", ""), "Erro: 0");
  EXPECT_EQ(errors.ReadString("Erro", "05/03/2024 14:22:07 #2", ""), "Erro: 1");
  // Logs hold devices and payloads: their owner alone reads them.
  EXPECT_EQ(std::filesystem::status(DayPath("Log")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}


// The suffixes go on from one write of the file to the next, and a suffix that
// someone else removed from the file in between is the first one used again.
TEST_F(JournalTest, SuffixesOfOneSecondGoOnAcrossWritesAndReuseWhatWasRemoved) {
  const std::string t = "05/03/2024 14:22:07";
  for (int i = 0; i < 3; ++i) journal_.Journal(2, R"({"porta":"8080","dispositivo":"A"})");
  journal_.Flush();
  journal_.Journal(2, R"({"porta":"8080","dispositivo":"A"})");
  journal_.Flush();
  // The count goes on from the file: the fourth entry, written by a later flush, gets " #4".
  EXPECT_EQ(Day("Log").ReadSection("8080 A"), (std::vector<std::string>{t, t + " #2", t + " #3", t + " #4"}));
  IniFile(DayPath("Log")).EraseKey("8080 A", t + " #2");
  journal_.Journal(2, R"({"porta":"8080","dispositivo":"A"})");
  journal_.Journal(2, R"({"porta":"8080","dispositivo":"A"})");
  journal_.Flush();
  // After " #2" is erased, the next entry takes the lowest free suffix, " #2", and the one after
  // that goes past the highest, " #5". New keys are appended at the section's end.
  EXPECT_EQ(Day("Log").ReadSection("8080 A"),
            (std::vector<std::string>{t, t + " #3", t + " #4", t + " #2", t + " #5"}));
}
TEST_F(JournalTest, HugeDeviceAndPortFieldsAreCut) {
  // This is 1 MiB per field.
  const std::string huge(1 << 20, 'x');
  journal_.Journal(2, R"({"porta":")" + huge + R"(","dispositivo":")" + huge + R"("})");
  journal_.Journal(5, "u;p;v;a;b;" + huge + ";0;" + huge);
  journal_.Flush();
  for (const std::string& line : logs_.Lines(Memo::Requests)) EXPECT_LT(line.size(), 200u);
  // Port and device are each cut to 64 bytes and joined by a space, so every section name is 129
  // bytes.
  for (const std::string& section : Day("Log").ReadSections()) EXPECT_EQ(section.size(), 64u + 1 + 64u);
}

// The day files keep the bytes that writing each entry with IniFile gave,
// also when the day's file already exists with other line breaks.
TEST(JournalFormat, DayFilesEqualWhatIniFileWrote) {
  struct Call {
    int tipo;
    std::string payload;
    int second;
    std::string section, name;  // as IniFile got them
    // Entry 6 at second 1 gets " #2" although its device is in lowercase. The expected file counts
    // it against 8080 ABC123's key at that second.
    std::string suffix = "";      // of a key a second entry of the same second gets
  };
  const std::vector<Call> calls = {
      {2, R"({"porta":"8080","dispositivo":"ABC123"})", 0, "8080 ABC123", "Insere pedido"},
      {19, R"({"porta":"8080","dispositivo":"XYZ"})", 0, "8080 XYZ", "Buscar pedido"},
      {21, R"({"porta":"8080","dispositivo":"ABC123"})", 1, "8080 ABC123", "Finalizar venda"},
      {5, "u;p;1.0", 1, "-999 Versão anterior", "Login"},
      {40, "{}", 1, "-99", ""},
      {6, R"({"porta":"8080","dispositivo":"abc123"})", 1, "8080 abc123", "Lançar itens de venda", " #2"},  // same second
      {3, R"({"porta":"8080","dispositivo":"XYZ"})", 2, "8080 XYZ", "Insere item do pedido"},
  };
  // There are two runs: one with no day file, and one where the file already exists with CRLF
  // breaks and a Login key at 14:22:06.
  for (const std::string existing : {"", "[8080 XYZ]\r\n05/03/2024 14:22:06=Login\r\n"}) {
    testing::TempDir journal_dir, ini_dir;
    if (!existing.empty()) {
      testing::WriteFile(journal_dir / "Log/05_03_2024.ini", existing);
      testing::WriteFile(ini_dir / "Log/05_03_2024.ini", existing);
    }
    WindowLogs logs;
    {
      // The journal is scoped so that its destruction writes its queue before the files are
      // compared.
      RequestJournal journal(journal_dir.path(), logs, Held());
      int second = 0;
      journal.SetClock([&] { return Moment() + std::chrono::seconds(second); });
      for (const Call& c : calls) {
        second = c.second;
        journal.Journal(c.tipo, c.payload);
      }
      // Second 3 stamps both texts at 14:22:10, and the POS text's newline becomes a space.
      second = 3;
      journal.PosLog("POS 1234\naprovado");
      journal.ErrorLog("Erro: sem papel");
    }  // the journal's end writes its entries
    for (const char* folder : {"Log", "Log_POS", "Log_Erro"}) std::filesystem::create_directories(ini_dir / folder);
    IniFile ini(ini_dir / "Log/05_03_2024.ini", false);
    for (const Call& c : calls)
      ini.WriteString(c.section, LogTimeStamp(Moment() + std::chrono::seconds(c.second)) + c.suffix, c.name);
    IniFile(ini_dir / "Log_POS/05_03_2024.ini").WriteString("POS", "05/03/2024 14:22:10", "POS 1234 aprovado");
    IniFile(ini_dir / "Log_Erro/05_03_2024.ini").WriteString("Erro", "05/03/2024 14:22:10", "Erro: sem papel");
    // The files must match byte for byte, line breaks included.
    for (const char* file : {"Log/05_03_2024.ini", "Log_POS/05_03_2024.ini", "Log_Erro/05_03_2024.ini"})
      EXPECT_EQ(testing::ReadFile(journal_dir / file), testing::ReadFile(ini_dir / file)) << file << " " << existing;
  }
}

TEST(JournalTiming, AnEntryReachesTheDiskWithoutAFlush) {
  testing::TempDir dir;
  WindowLogs logs;
  // No Held() here, so the default writer must reach the disk by itself within WaitUntil's 20
  // seconds.
  RequestJournal journal(dir.path(), logs);
  journal.SetClock(Moment);
  journal.Journal(2, R"({"porta":"8080","dispositivo":"ABC123"})");
  const auto day = dir.path() / "Log" / "05_03_2024.ini";
  EXPECT_TRUE(WaitUntil([&] {
    return IniFile(day).ReadString("8080 ABC123", "05/03/2024 14:22:07", "") == "Insere pedido";
  }));
}

TEST_F(JournalTest, StopAndTheJournalsEndWriteWhatIsQueued) {
  journal_.Journal(2, R"({"porta":"8080"})");
  EXPECT_FALSE(std::filesystem::exists(DayPath("Log")));  // held by the fixture's long delay
  // Stop writes the queued entry at once, despite the one-hour delay.
  journal_.Stop();
  EXPECT_EQ(Day("Log").ReadString("8080 N/A", "05/03/2024 14:22:07", "?"), "Insere pedido");
  // After the stop an entry is written at once.
  journal_.ErrorLog("Erro: depois da parada");
  EXPECT_EQ(Day("Log_Erro").ReadString("Erro", "05/03/2024 14:22:07", "?"), "Erro: depois da parada");

  {
    // This nested folder does not exist yet. The journal's destruction must create Log_POS inside
    // it and write the entry there.
    RequestJournal other(dir_.path() / "other", logs_, Held());
    other.SetClock(Moment);
    other.PosLog("POS fechado");
  }
  EXPECT_EQ(IniFile(dir_.path() / "other/Log_POS/05_03_2024.ini").ReadString("POS", "05/03/2024 14:22:07", "?"),
            "POS fechado");
}

// A change someone else made to today's file since the journal last wrote it
// is kept: the journal reads the file again before adding its entries.
TEST_F(JournalTest, KeepsWhatOthersWroteToTheDayFile) {
  journal_.ErrorLog("Erro: um");
  journal_.Flush();
  // Another writer adds a section between the two flushes.
  IniFile(DayPath("Log_Erro")).WriteString("Outro", "chave", "valor");
  journal_.SetClock([] { return Moment() + std::chrono::seconds(1); });
  journal_.ErrorLog("Erro: dois");
  journal_.Flush();
  IniFile day = Day("Log_Erro");
  EXPECT_EQ(day.ReadString("Outro", "chave", "?"), "valor");
  // The second entry, one second later, is added beside the first, and the other writer's section
  // survives.
  EXPECT_EQ(day.ReadSection("Erro"), (std::vector<std::string>{"05/03/2024 14:22:07", "05/03/2024 14:22:08"}));
}

// A day file that cannot be written no longer fails the request: the failure
// goes to standard error and to the error memo, once, and the entry is
// written when the obstacle is gone.
TEST_F(JournalTest, AWriteFailureIsReportedAndDoesNotFailTheCaller) {
  struct Case {
    const char* name;
    std::function<void(RequestJournal&)> entry;
    std::filesystem::path obstacle;  // made a file or a folder
    bool folder;
  } cases[] = {
      {"a file where the folder should be", [](RequestJournal& j) { j.ErrorLog("Erro: x"); },
       dir_.path() / "Log_Erro", false},
      {"a folder where the day file should be", [](RequestJournal& j) { j.PosLog("POS x"); },
       DayPath("Log_POS"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.folder) {
      std::filesystem::create_directories(c.obstacle);
    } else {
      testing::WriteFile(c.obstacle, "in the way");
    }
    // The memo is cleared so that each case counts only its own lines.
    logs_.Clear(Memo::Errors);
    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW(c.entry(journal_));
    journal_.Flush();
    journal_.Flush();  // still failing: reported once
    const std::string err = ::testing::internal::GetCapturedStderr();
    auto memo = logs_.Lines(Memo::Errors);
    ASSERT_EQ(memo.size(), 2u);  // the entry's line and the failure
    EXPECT_EQ(memo[1].rfind("05/03/2024 14:22:07 - Erro: Não foi possível gravar \"", 0), 0u) << memo[1];
    EXPECT_NE(memo[1].find("05_03_2024.ini"), std::string::npos) << memo[1];
    // The 22 skipped bytes are "05/03/2024 14:22:07 - ", so standard error holds the report
    // without the memo's timestamp prefix.
    EXPECT_NE(err.find(memo[1].substr(22)), std::string::npos) << err;

    // With the obstacle gone, the next flush writes the entry that was kept through the failures.
    std::filesystem::remove_all(c.obstacle);
    journal_.Flush();
    const bool pos = c.folder;
    EXPECT_EQ(Day(pos ? "Log_POS" : "Log_Erro").ReadString(pos ? "POS" : "Erro", "05/03/2024 14:22:07", "?"),
              pos ? "POS x" : "Erro: x");
    // A successful retry adds no memo line.
    EXPECT_EQ(logs_.Lines(Memo::Errors).size(), 2u);
  }
}

TEST(WindowLogs, KeepsTheLast1000LinesInArrivalOrder) {
  WindowLogs logs;
  std::vector<std::string> seen;
  logs.SetSink([&](Memo m, const std::string& l) {
    if (m == Memo::Errors) seen.push_back(l);
  });
  // Adding 1001 lines to a memo that keeps 1000 drops "1", the oldest.
  for (int i = 1; i <= 1001; ++i) logs.Add(Memo::Errors, std::to_string(i));
  auto lines = logs.Lines(Memo::Errors);
  ASSERT_EQ(lines.size(), 1000u);
  EXPECT_EQ(lines.front(), "2");
  EXPECT_EQ(lines.back(), "1001");
  // The sink sees every added line, including the one the memo dropped.
  EXPECT_EQ(seen.size(), 1001u);
  EXPECT_TRUE(logs.Lines(Memo::Requests).empty());
}

TEST(WindowLogs, LinesAndMemosAreCappedInBytes) {
  WindowLogs logs;
  logs.Add(Memo::Errors, std::string(100000, 'a'));
  ASSERT_EQ(logs.Lines(Memo::Errors).size(), 1u);
  // The extra 3 bytes allow for the "..." appended to a cut line.
  EXPECT_LE(logs.Lines(Memo::Errors)[0].size(), WindowLogs::kMaxLineBytes + 3);
  const std::string accented = "\xc3\xa9";  // two bytes a character: cut at a boundary
  std::string many;
  for (int i = 0; i < 5000; ++i) many += accented;
  logs.Add(Memo::Errors, many);
  const std::string cut = logs.Lines(Memo::Errors).back();
  EXPECT_LE(cut.size(), WindowLogs::kMaxLineBytes + 3);
  // Each "é" is two bytes, and the cut falls between characters, so the line ends with a whole "é"
  // and then "...".
  EXPECT_EQ(cut.substr(cut.size() - 5), accented + "...");
  for (int i = 0; i < 1000; ++i) logs.Add(Memo::Requests, std::string(4000, 'r'));
  size_t bytes = 0;
  for (const std::string& line : logs.Lines(Memo::Requests)) bytes += line.size();
  EXPECT_LE(bytes, WindowLogs::kMaxBytes);
  // 1000 lines of 4000 bytes exceed kMaxBytes, so the oldest are dropped until the total fits,
  // while more than 200 lines remain.
  EXPECT_GT(logs.Lines(Memo::Requests).size(), 200u);
}

}  // namespace
}  // namespace ordalo
