#include "common/ini_document.hpp"

#include <gtest/gtest.h>

#include <random>
#include <tuple>

#include "common/ini_file.hpp"
#include "temp_dir.hpp"

namespace ordalo {
namespace {

using common_test::GetFile;
using common_test::PutFile;
using common_test::TempDir;

// Files as the journal or a person may have left them.
const char* const kStartingFiles[] = {
    "",
    "[A]\nk=1\n",
    "; journal\r\n[Fixo]\r\nA=1\r\n",
    "[A]\nk = 1 \n\n; note\n\n[B]\n",
    "[A]",
    "[A]\nx=1",
    "\xEF\xBB\xBF[A]\nk=1\n",
    "top=1\n[a]\nK=1\n[A]\nk=2\n",
    "abc\r",
    "  \n",
    "[A]\ntext line\n;c\n\n",
};

using Write = std::tuple<std::string, std::string, std::string>;

// Names that find each other ignoring case or not at all, blanks that are
// trimmed on reading, line breaks, and keys that read back as a comment, a
// section header or another key.
std::vector<Write> RandomWrites(unsigned seed, int count) {
  const char* sections[] = {"A", "a", "B", "Fixo", " C", "", "D]x", "[E"};
  const char* keys[] = {"k", "K", "x", " k ", "a=b", "a", ";c", "[G]", "", "05/03/2024 14:22:07", "new\nline"};
  const char* values[] = {"1", "", " v ", "x=y", "]", "Insere pedido", "two\r\nlines"};
  std::mt19937 rng(seed);
  auto pick = [&](const auto& options) { return std::string(options[rng() % std::size(options)]); };
  std::vector<Write> writes;
  for (int i = 0; i < count; ++i) writes.emplace_back(pick(sections), pick(keys), pick(values));
  return writes;
}

TEST(IniDocument, WritesTheSameBytesAsIniFile) {
  TempDir dir;
  int file_number = 0;
  for (const char* start : kStartingFiles) {
    const auto path = dir / ("f" + std::to_string(file_number++) + ".ini");
    if (*start) PutFile(path, start);
    IniFile file(path, /*durable=*/false);
    IniDocument doc(start);
    std::vector<Write> writes = {{"A", "k", "2"},  {"a", "K", "2"},   {"A", "new", "v"},
                                 {"B", "k", "v"},  {"Zed", "k", "1"}, {"zed", "k2", "2"}};
    auto more = RandomWrites(static_cast<unsigned>(file_number), 150);
    writes.insert(writes.end(), more.begin(), more.end());
    for (size_t i = 0; i < writes.size(); ++i) {
      const auto& [section, key, value] = writes[i];
      file.WriteString(section, key, value);
      doc.WriteString(section, key, value);
      ASSERT_EQ(doc.Bytes(), GetFile(path)) << "file " << file_number - 1 << " write " << i << " [" << section
                                            << "] " << key << "=" << value;
      ASSERT_EQ(doc.size(), doc.Bytes().size());
      ASSERT_EQ(doc.ValueExists(section, key), file.ValueExists(section, key));
    }
  }
}

}  // namespace
}  // namespace ordalo
