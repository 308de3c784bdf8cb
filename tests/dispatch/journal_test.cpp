#include "dispatch/request_journal.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "common/ini_file.hpp"
#include "common/window_logs.hpp"
#include "support/test_db.hpp"

namespace ordalo {
namespace {

// 05/03/2024 14:22:07 local time.
std::chrono::system_clock::time_point Moment() {
  std::tm tm{};
  tm.tm_year = 124;
  tm.tm_mon = 2;
  tm.tm_mday = 5;
  tm.tm_hour = 14;
  tm.tm_min = 22;
  tm.tm_sec = 7;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(mktime(&tm));
}

class JournalTest : public ::testing::Test {
 protected:
  JournalTest() : journal_(dir_.path(), logs_) { journal_.SetClock(Moment); }
  IniFile Day(const char* folder) { return IniFile(dir_.path() / folder / "05_03_2024.ini"); }
  testing::TempDir dir_;
  WindowLogs logs_;
  RequestJournal journal_;
};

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
  for (const auto& c : cases) EXPECT_EQ(JournalTag(c.tipo, c.payload), c.tag) << c.tipo << " " << c.payload;
}

TEST_F(JournalTest, WritesWindowLineAndDayFileSection) {
  journal_.Journal(2, R"({"porta":"8080","dispositivo":"ABC123"})");
  journal_.Journal(5, "u;p;1.0");
  journal_.Journal(40, "{}");
  EXPECT_EQ(logs_.Lines(Memo::Requests), (std::vector<std::string>{
                                             "[8080 ABC123] 05/03/2024 14:22:07 - Insere pedido",
                                             "[-999 Versão anterior]05/03/2024 14:22:07 - Login",
                                             "[-99] 05/03/2024 14:22:07 - ",
                                         }));
  IniFile day = Day("Log");
  EXPECT_EQ(day.ReadString("8080 ABC123", "05/03/2024 14:22:07", "?"), "Insere pedido");
  EXPECT_EQ(day.ReadString("-999 Versão anterior", "05/03/2024 14:22:07", "?"), "Login");
  EXPECT_EQ(day.ReadString("-99", "05/03/2024 14:22:07", "?"), "");
}

TEST_F(JournalTest, PosTextGoesToThePosLogAndTheErrorMemoOnly) {
  journal_.Journal(99, "POS aberto");
  journal_.PosLog("POS aberto");
  EXPECT_EQ(logs_.Lines(Memo::Requests), (std::vector<std::string>{"[-99] 05/03/2024 14:22:07 - "}));
  EXPECT_EQ(logs_.Lines(Memo::Errors), (std::vector<std::string>{"05/03/2024 14:22:07 - POS aberto"}));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "Log"));
  EXPECT_EQ(Day("Log_POS").ReadString("POS", "05/03/2024 14:22:07", "?"), "POS aberto");
}

TEST_F(JournalTest, FrontEndTextsCannotBreakTheDayFile) {
  journal_.PosLog("linha 1\r\n[Erro]\nchave=valor");
  journal_.Journal(2, R"({"porta":"80]\n[x","dispositivo":"D"})");
  journal_.ErrorLog("Erro: falhou\nna linha 2");
  IniFile pos = Day("Log_POS");
  EXPECT_EQ(pos.ReadSections(), std::vector<std::string>{"POS"});
  EXPECT_EQ(pos.ReadString("POS", "05/03/2024 14:22:07", "?"), "linha 1  [Erro] chave=valor");
  EXPECT_EQ(Day("Log").ReadSections().size(), 1u);
  EXPECT_EQ(Day("Log_Erro").ReadString("Erro", "05/03/2024 14:22:07", "?"), "Erro: falhou na linha 2");
}

TEST_F(JournalTest, ConcurrentWritersLoseNothing) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i)
        journal_.Journal(2, R"({"porta":")" + std::to_string(t * 100 + i) + R"(","dispositivo":"D"})");
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(Day("Log").ReadSections().size(), 100u);
  EXPECT_EQ(logs_.Lines(Memo::Requests).size(), 100u);
}

TEST_F(JournalTest, AnUnwritableFolderFailsTheCaller) {
  testing::WriteFile(dir_.path() / "Log_Erro", "a file where the folder should be");
  EXPECT_ANY_THROW(journal_.ErrorLog("x"));
}

TEST(WindowLogs, KeepsTheLast1000LinesInArrivalOrder) {
  WindowLogs logs;
  std::vector<std::string> seen;
  logs.SetSink([&](Memo m, const std::string& l) {
    if (m == Memo::Errors) seen.push_back(l);
  });
  for (int i = 1; i <= 1001; ++i) logs.Add(Memo::Errors, std::to_string(i));
  auto lines = logs.Lines(Memo::Errors);
  ASSERT_EQ(lines.size(), 1000u);
  EXPECT_EQ(lines.front(), "2");
  EXPECT_EQ(lines.back(), "1001");
  EXPECT_EQ(seen.size(), 1001u);
  EXPECT_TRUE(logs.Lines(Memo::Requests).empty());
}

}  // namespace
}  // namespace ordalo
