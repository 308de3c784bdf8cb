/*
 * Tests IniFile against the layout the shop's configuration files use. Lookup ignores case, trims
 * values, and takes the first of repeated sections and keys. Integers are parsed strictly. A write
 * changes only its own line and keeps the line ending, BOM, comments and permissions. Reads pick
 * up changes made outside, inside a per-thread ReadScope and across short-lived objects. Writes
 * into a missing folder throw. No temporary files are left, and concurrent writers lose no key.
 */
#include "common/ini_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/temp_dir.hpp"

namespace ordalo {
namespace {

using common_test::GetFile;
using common_test::PutFile;
using common_test::TempDir;

// A Config.ini as the shop's Windows programs leave it: CRLF, comments, blank
// lines, dotted section names and keys with blanks, Latin-1 bytes.
const std::string kConfig =
    "; Configuracao local\r\n"
    "[CONEXAO]\r\n"
    "CAMINHO_BD = C:\\dados\\Tavolix.fdb \r\n"
    "SERVIDOR=srv01\r\n"
    "\r\n"
    "[IMPRESSAO.FECHAMENTO_PEDIDO]\r\n"
    "IMP_NUMERO_ATENDIMENTO=S\r\n"
    "; comentario\r\n"
    "\r\n"
    "[FECHAMENTO]\r\n"
    "Mostrar Spread=true\r\n"
    "Descri\xE7\xE3o=caf\xE9\r\n"
    "VAZIO=\r\n"
    "ASPAS=\"entre aspas\"\r\n";

TEST(IniFile, FindsSectionsAndKeysIgnoringCaseAndTrimsValues) {
  TempDir dir;
  PutFile(dir / "Config.ini", kConfig);
  IniFile ini(dir / "Config.ini");
  // The blank after the path is trimmed.
  EXPECT_EQ(ini.ReadString("conexao", "caminho_bd", "x"), "C:\\dados\\Tavolix.fdb");
  EXPECT_EQ(ini.ReadString("Impressao.Fechamento_Pedido", "imp_numero_atendimento", "N"), "S");
  EXPECT_EQ(ini.ReadString("fechamento", "MOSTRAR SPREAD", "false"), "true");
  EXPECT_EQ(ini.ReadString("FECHAMENTO", "Descri\xE7\xE3o", ""), "caf\xE9");  // bytes pass through
  EXPECT_EQ(ini.ReadString("FECHAMENTO", "VAZIO", "d"), "");                  // present but empty
  EXPECT_EQ(ini.ReadString("FECHAMENTO", "ASPAS", ""), "\"entre aspas\"");     // no quote handling
  EXPECT_EQ(ini.ReadString("FECHAMENTO", "SERVIDOR", "default"), "default");   // other section's key
  EXPECT_EQ(ini.ReadString("NADA", "SERVIDOR", "default"), "default");
  // A comment line is never a key, even when asked for by its exact text.
  EXPECT_EQ(ini.ReadString("IMPRESSAO.FECHAMENTO_PEDIDO", "; comentario", "c"), "c");
  EXPECT_TRUE(ini.SectionExists("impressao.fechamento_pedido"));
  EXPECT_FALSE(ini.SectionExists("IMPRESSAO"));
  EXPECT_TRUE(ini.ValueExists("FECHAMENTO", "vazio"));
  // ReadSections and ReadSection keep file order and the names as spelled in the file.
  EXPECT_EQ(ini.ReadSections(),
            (std::vector<std::string>{"CONEXAO", "IMPRESSAO.FECHAMENTO_PEDIDO", "FECHAMENTO"}));
  EXPECT_EQ(ini.ReadSection("conexao"), (std::vector<std::string>{"CAMINHO_BD", "SERVIDOR"}));
  const auto pairs = ini.ReadSectionValues("FECHAMENTO");
  // Four pairs come back; blank lines and comments are not counted.
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"Mostrar Spread", "true"}));
}

TEST(IniFile, FirstOfRepeatedSectionsAndKeysWins) {
  TempDir dir;
  // "[s]" repeats "[S]" when case is ignored, so its L=4 is never reached. Within the first
  // section, K=1 wins over k=2.
  PutFile(dir / "a.ini", "[S]\nK=1\nk=2\n[s]\nK=3\nL=4\n");
  IniFile ini(dir / "a.ini");
  EXPECT_EQ(ini.ReadString("S", "K", ""), "1");
  EXPECT_EQ(ini.ReadString("S", "L", "none"), "none");
}

TEST(IniFile, ReadIntegerFollowsDelphi) {
  TempDir dir;
  PutFile(dir / "a.ini",
          "[N]\nA=42\nB= -7 \nC=+5\nD=0x1F\nE=$10\nF=12abc\nG=\nH=3.5\nI=99999999999\nJ=0xFFFFFFFF\nK=-\n");
  IniFile ini(dir / "a.ini");
  const struct {
    const char* key;
    int expected;
  } cases[] = {{"A", 42}, {"B", -7}, {"C", 5},   {"D", 31}, {"E", 16},  {"F", -1},
               {"G", -1}, {"H", -1}, {"I", -1},  {"J", -1}, {"K", -1}, {"MISSING", -1}};
  for (const auto& c : cases) EXPECT_EQ(ini.ReadInteger("N", c.key, -1), c.expected) << c.key;
  // With default 0, the -1 shows that 0xFFFFFFFF is read as a 32-bit pattern. The decimal
  // 99999999999, by contrast, fell back to the default.
  EXPECT_EQ(ini.ReadInteger("N", "J", 0), -1);  // hex covers the 32 bits
}

TEST(IniFile, MissingFileReadsAsEmptyAndFirstWriteCreatesIt) {
  TempDir dir;
  IniFile ini(dir / "Rest.ini");
  EXPECT_EQ(ini.ReadString("CONEXAO", "PORTA_1", "211"), "211");
  EXPECT_EQ(ini.ReadInteger("CONEXAO", "ORDALO", 0), 0);
  EXPECT_FALSE(ini.SectionExists("CONEXAO"));
  ini.WriteString("CONEXAO", "PORTA_1", "8080");
  ini.WriteInteger("CONEXAO", "ORDALO", 1);
  // A new file uses LF and has no blank line before its first section.
  EXPECT_EQ(GetFile(dir / "Rest.ini"), "[CONEXAO]\nPORTA_1=8080\nORDALO=1\n");
  EXPECT_EQ(ini.ReadInteger("CONEXAO", "ORDALO", 0), 1);
}

TEST(IniFile, WriteChangesOnlyThatLineAndKeepsEverythingElse) {
  TempDir dir;
  PutFile(dir / "Config.ini", kConfig);
  IniFile ini(dir / "Config.ini");
  ini.WriteString("conexao", "servidor", "localhost");
  std::string expected = kConfig;
  // 14 is the length of "SERVIDOR=srv01"; the CRLF and every other byte stay as they were.
  expected.replace(expected.find("SERVIDOR=srv01"), 14, "SERVIDOR=localhost");
  EXPECT_EQ(GetFile(dir / "Config.ini"), expected);

  // A key keeps its spelling and its blanks before the value.
  ini.WriteString("CONEXAO", "caminho_bd", "x.fdb");
  const auto at = expected.find("CAMINHO_BD");
  // The blank before '=' is kept, while the blank after it and the trailing blank are replaced
  // along with the value.
  expected.replace(at, expected.find("\r\n", at) - at, "CAMINHO_BD = x.fdb");
  EXPECT_EQ(GetFile(dir / "Config.ini"), expected);
}

TEST(IniFile, NewKeyGoesToTheEndOfItsSectionAndNewSectionToTheEndOfTheFile) {
  TempDir dir;
  PutFile(dir / "Config.ini", kConfig);
  IniFile ini(dir / "Config.ini");
  ini.WriteString("IMPRESSAO.FECHAMENTO_PEDIDO", "IMP_TRIBUTOS", "1");
  ini.WriteString("DESBLOQUEIO", "TEMPO", "1");
  std::string expected = kConfig;
  // A new key goes after the section's last key and before its trailing comment and blank lines. A
  // new section follows a blank line and uses the file's CRLF.
  expected.insert(expected.find("; comentario"), "IMP_TRIBUTOS=1\r\n");
  expected += "\r\n[DESBLOQUEIO]\r\nTEMPO=1\r\n";
  EXPECT_EQ(GetFile(dir / "Config.ini"), expected);
  EXPECT_EQ(ini.ReadString("impressao.fechamento_pedido", "IMP_TRIBUTOS", ""), "1");
  EXPECT_EQ(ini.ReadString("desbloqueio", "tempo", ""), "1");
}

TEST(IniFile, LastLineWithoutLineBreakAndLfFiles) {
  TempDir dir;
  PutFile(dir / "a.ini", "[A]\nX=1");
  IniFile ini(dir / "a.ini");
  ini.WriteString("A", "Y", "2");
  // The missing final line break is added before appending, and LF is used as in the rest of the
  // file.
  EXPECT_EQ(GetFile(dir / "a.ini"), "[A]\nX=1\nY=2\n");
  PutFile(dir / "a.ini", "[A]\nX=1");
  ini.WriteString("B", "Z", "3");
  EXPECT_EQ(GetFile(dir / "a.ini"), "[A]\nX=1\n\n[B]\nZ=3\n");
}

// (file before, section, key, value, file after)
TEST(IniFile, WritesIntoOtherLayouts) {
  const struct {
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
  } cases[] = {
      {"\xEF\xBB\xBF[A]\r\nX=1\r\n", "a", "x", "2", "\xEF\xBB\xBF[A]\r\nX=2\r\n"},        // BOM kept
      {"[A]\n[B]\nY=1\n", "A", "X", "1", "[A]\nX=1\n[B]\nY=1\n"},                        // empty section
      {"[A]\nX=1\n\n; B\n[B]\n", "A", "Z", "2", "[A]\nX=1\nZ=2\n\n; B\n[B]\n"},       // before blanks
      {"[A]\nURL=http://h/?a=b\n", "A", "URL", "x=y", "[A]\nURL=x=y\n"},              // '=' in values
      {"[A]\nX=1\n[a]\nX=2\n", "A", "X", "3", "[A]\nX=3\n[a]\nX=2\n"},              // first section
      {"x=1\n[A]\n", "A", "x", "2", "x=1\n[A]\nx=2\n"},                              // keys before sections
      {"\n", "A", "X", "1", "\n[A]\nX=1\n"},
  };
  // Each case starts from its own file, so the cases never affect each other.
  for (const auto& c : cases) {
    TempDir dir;
    PutFile(dir / "a.ini", c.before);
    IniFile ini(dir / "a.ini");
    ini.WriteString(c.section, c.key, c.value);
    EXPECT_EQ(GetFile(dir / "a.ini"), c.after) << c.before;
    EXPECT_EQ(ini.ReadString(c.section, c.key, "?"), c.value) << c.before;
  }
}

TEST(IniFile, LineBreaksInValuesAreWrittenAsBlanks) {
  TempDir dir;
  IniFile ini(dir / "a.ini");
  ini.WriteString("POS", "05/03/2024 14:22:07", "linha 1\r\nlinha 2");
  // CR and LF each become a blank, so "\r\n" turns into two blanks and the value stays on one
  // line.
  EXPECT_EQ(ini.ReadString("POS", "05/03/2024 14:22:07", ""), "linha 1  linha 2");
  EXPECT_EQ(ini.ReadSection("POS").size(), 1u);
}

TEST(IniFile, EraseKeyRemovesOnlyItsLine) {
  TempDir dir;
  PutFile(dir / "a.ini", "[A]\r\nX=1\r\nY=2\r\n");
  IniFile ini(dir / "a.ini");
  // Erasing a missing key leaves the file unchanged.
  ini.EraseKey("a", "x");
  ini.EraseKey("a", "missing");
  EXPECT_EQ(GetFile(dir / "a.ini"), "[A]\r\nY=2\r\n");
}

TEST(IniFile, ReadsSeeChangesMadeByOthers) {
  TempDir dir;
  PutFile(dir / "a.ini", "[A]\nX=1\n");
  IniFile reader(dir / "a.ini");
  EXPECT_EQ(reader.ReadString("A", "X", ""), "1");
  // The same reader object sees a write through another object, an in-place rewrite and a removal.
  IniFile(dir / "a.ini").WriteString("A", "X", "2");
  EXPECT_EQ(reader.ReadString("A", "X", ""), "2");
  PutFile(dir / "a.ini", "[A]\nX=three\n");  // rewritten in place by another program
  EXPECT_EQ(reader.ReadString("A", "X", ""), "three");
  std::filesystem::remove(dir / "a.ini");
  EXPECT_EQ(reader.ReadString("A", "X", "gone"), "gone");
}

// Objects made one after another (each request makes its own) share what was
// read before: a change of the same size, a replaced file, a removed and a
// recreated one are all seen by the next object, exactly as a fresh read.
TEST(IniFile, ShortLivedObjectsSeeEveryKindOfChange) {
  TempDir dir;
  const auto path = std::filesystem::absolute(dir / "c.ini");
  // A new object is made for every read, so whatever the objects share must still reflect the
  // file. The same-size step shows that size alone does not decide whether the file changed.
  auto read = [&] { return IniFile(path).ReadString("A", "X", "default"); };
  PutFile(path, "[A]\nX=1\n");
  EXPECT_EQ(read(), "1");
  struct Step {
    const char* what;
    std::function<void()> change;
    std::string expected;
  };
  const std::vector<Step> steps = {
      {"same size, in place", [&] { PutFile(path, "[A]\nX=2\n"); }, "2"},
      {"replaced by rename",
       [&] {
         PutFile(dir / "new.ini", "[A]\nX=3\n");
         std::filesystem::rename(dir / "new.ini", path);
       },
       "3"},
      {"removed", [&] { std::filesystem::remove(path); }, "default"},
      {"recreated", [&] { PutFile(path, "[A]\nX=four\n"); }, "four"},
      {"written through another object", [&] { IniFile(path).WriteString("A", "X", "5"); }, "5"},
  };
  for (const Step& step : steps) {
    step.change();
    EXPECT_EQ(read(), step.expected) << step.what;
    // The second read checks that the refreshed result stays right, rather than going back to a
    // stale one.
    EXPECT_EQ(read(), step.expected) << step.what << " (read again)";
  }
}

// A request reads its settings inside a read scope (one check of each file):
// its own writes, a change it waits for, and the next request still see the
// file as it is.
TEST(IniFile, ReadScopeStillSeesOwnWritesWaitedChangesAndTheNextScope) {
  TempDir dir;
  const auto path = std::filesystem::absolute(dir / "s.ini");
  PutFile(path, "[A]\nX=1\n");
  IniFile ini(path);
  {
    // Within a scope, a write through any object re-reads the file first, so the outside change to
    // 22 appears together with the object's own key.
    IniFile::ReadScope scope;
    EXPECT_EQ(ini.ReadString("A", "X", ""), "1");
    PutFile(path, "[A]\nX=22\n");  // another program, meanwhile
    IniFile(path).WriteString("A", "Y", "own");
    EXPECT_EQ(ini.ReadString("A", "Y", ""), "own");
    EXPECT_EQ(ini.ReadString("A", "X", ""), "22") << "the write re-read the file first";
    PutFile(path, "[A]\nX=333\n");
    // Inside a scope, an outside change shows up once the pause has passed, here 150 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(ini.ReadString("A", "X", ""), "333") << "a request polling the file sees the change";
    {
      IniFile::ReadScope nested;
      PutFile(path, "[A]\nX=4444\n");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(ini.ReadString("A", "X", ""), "4444") << "a nested scope's end keeps the outer one working";
  }
  PutFile(path, "[A]\nX=55555\n");
  EXPECT_EQ(ini.ReadString("A", "X", ""), "55555") << "outside the scope every read checks the file";
  // A scope opened on another thread does not stop this read from checking the file, so it sees
  // 55555.
  std::thread other([&] {
    IniFile::ReadScope scope;
    EXPECT_EQ(IniFile(path).ReadString("A", "X", ""), "55555") << "scopes are per thread";
  });
  other.join();
}

TEST(IniFile, MissingFolderRaisesAndIsNotCreated) {
  TempDir dir;
  IniFile ini(dir / "Log" / "05_03_2024.ini");
  // Reading with a missing folder returns the default. Writing throws and does not create the
  // folder.
  EXPECT_EQ(ini.ReadString("A", "B", "d"), "d");
  EXPECT_THROW(ini.WriteString("A", "B", "c"), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(dir / "Log"));
}

TEST(IniFile, LeavesNoTemporaryFilesBehind) {
  TempDir dir;
  IniFile ini(dir / "a.ini");
  // None of the five writes may leave a temporary file beside a.ini.
  for (int i = 0; i < 5; ++i) ini.WriteInteger("A", "K" + std::to_string(i), i);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"a.ini"});
}

// Several threads, each with its own IniFile objects on the same file (one
// through another spelling of the path), write distinct keys at once.
TEST(IniFile, ConcurrentWritersLoseNothing) {
  TempDir dir;
  PutFile(dir / "Log.ini", "; journal\r\n[Fixo]\r\nA=1\r\n");
  constexpr int kThreads = 8;
  constexpr int kKeys = 40;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Odd threads spell the path with "/./", so objects naming the file differently must still
      // lose no write.
      const auto path = (t % 2 == 0) ? dir / "Log.ini" : dir.path() / "." / "Log.ini";
      for (int k = 0; k < kKeys; ++k) {
        IniFile ini(path, /*durable=*/false);
        // Eight threads share three sections, T0 to T2, and each thread writes its own keys.
        // Reading Fixo between writes mixes reads in with the writes.
        ini.WriteString("T" + std::to_string(t % 3), "key " + std::to_string(t) + "-" + std::to_string(k),
                        std::to_string(k));
        (void)ini.ReadString("Fixo", "A", "");
      }
    });
  }
  for (auto& thread : threads) thread.join();

  IniFile ini(dir / "Log.ini");
  int found = 0;
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < kKeys; ++k) {
      found += ini.ReadString("T" + std::to_string(t % 3), "key " + std::to_string(t) + "-" + std::to_string(k),
                              "") == std::to_string(k);
    }
  }
  // All 8 × 40 = 320 keys are present, and the file still starts with its original journal lines.
  EXPECT_EQ(found, kThreads * kKeys);
  EXPECT_EQ(ini.ReadString("Fixo", "A", ""), "1");
  EXPECT_EQ(GetFile(dir / "Log.ini").rfind("; journal\r\n[Fixo]\r\nA=1\r\n", 0), 0u);
}

TEST(IniFile, KeepsPermissionsOfTheFile) {
  TempDir dir;
  PutFile(dir / "a.ini", "[A]\nX=1\n");
  // After the write the file still has mode 0640, not a default mode.
  std::filesystem::permissions(dir / "a.ini", std::filesystem::perms(0640));
  IniFile(dir / "a.ini").WriteString("A", "X", "2");
  EXPECT_EQ(std::filesystem::status(dir / "a.ini").permissions(), std::filesystem::perms(0640));
}

}  // namespace
}  // namespace ordalo
