#pragma once
// The INI line syntax and the file primitives that IniFile and IniDocument
// share, so that both see a file's lines, and change its bytes, in exactly the
// same way. Internal to src/common: other code uses IniFile or IniDocument.
//
// Threading: free functions without state; safe from any thread.

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ordalo::ini_detail {

bool IsIniBlank(char c);
std::string_view TrimBlanks(std::string_view s);

// One line of the file as GetPrivateProfileString sees it. Offsets are into the
// file's bytes: the text is [begin, text_end), its line break [text_end, end).
struct IniLine {
  enum Kind { kIgnored, kSection, kKey, kText };  // kIgnored: blank or comment
  Kind kind = kIgnored;
  std::size_t begin = 0;
  std::size_t text_end = 0;
  std::size_t end = 0;
  std::string_view name;     // section name, or the key (trimmed)
  std::string_view value;    // the value (trimmed)
  std::size_t value_start = 0;  // after '=' and the blanks that follow it
};

// Reads the line starting at `pos`; false at the end of the bytes.
bool NextLine(std::string_view bytes, std::size_t pos, IniLine& line);

// The line break that lines added to this file get: the file's first one.
std::string_view NewlineOf(std::string_view bytes);

// Line breaks written as blanks.
std::string OneLine(std::string_view text);

// The bytes of a file holding `bytes` after IniFile::WriteString(section, key,
// value), or nothing when they would not change. The three texts are already
// on one line (OneLine).
std::optional<std::string> WriteStringBytes(std::string_view bytes, std::string_view section,
                                            std::string_view key, std::string_view value);

// Identity of one version of a file.
struct Stamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};
  bool exists = false;

  static Stamp Of(const struct stat& st) {
    Stamp s;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime = st.st_mtim;
    s.ctime = st.st_ctim;
    s.exists = true;
    return s;
  }
  bool operator==(const Stamp& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
           ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

// The stamp of a regular file; a missing stamp when there is none.
Stamp StatFile(const std::filesystem::path& path);

// Reads the file: its stamp and bytes, or a missing stamp and no bytes when it
// does not exist or cannot be read (Windows reads such a file as empty).
std::pair<Stamp, std::string> ReadFile(const std::filesystem::path& path);

// Writes `bytes` beside the file and renames it into place (fdatasync first
// when `durable`), so a reader or a crash never sees a half-written file. A
// missing folder is not created. Returns the stamp of the new file, or a
// missing stamp when it cannot be known for sure; raises std::runtime_error.
// A new file gets `new_mode` (an existing one keeps its own permissions).
Stamp ReplaceFile(const std::filesystem::path& path, const std::string& bytes, bool durable,
                  unsigned new_mode = 0666);

}  // namespace ordalo::ini_detail
