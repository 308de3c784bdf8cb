#pragma once
// IniFile reads and writes a Windows-style INI file (Config.ini is shared with
// the shop's other programs, so the semantics follow GetPrivateProfileString /
// WritePrivateProfileString as Delphi's TIniFile uses them):
//  - sections and keys are found ignoring ASCII case; the first section and the
//    first key of a name win when a file repeats one;
//  - a key line is "key=value"; the key and the value are trimmed of blanks and
//    returned as written otherwise (bytes pass through, UTF-8 or Latin-1; no
//    quote handling); lines starting with ';' are comments;
//  - a missing file, section or key gives the caller's default.
// Writes change only the line of that key (or add the key at the end of its
// section, or a new section at the end of the file), keeping every other byte:
// comments, blank lines, line endings (new lines use CRLF when the file does).
// The new content is written to a temporary file in the same folder and renamed
// into place, so a reader never sees a half-written file. A missing folder is
// not created: the write raises std::runtime_error.
//
// Thread safety: every method may be called from any thread at any time. All
// IniFile objects on the same file (the same canonical path) share one
// process-wide lock; a write re-reads the file under that lock before changing
// it, so concurrent writers of this process never lose each other's keys.
// Writers in other processes are not coordinated (each rename is atomic, but the
// last one wins). Reads always see the file as it is on disk: its bytes are
// cached per path and read again when the file's identity, size or times change
// (one stat per call, or per file and request inside a ReadScope; a file
// changed within the last two seconds is read again on every check, since file
// times are too coarse to tell two quick rewrites of the same size apart).
// Absolute paths are resolved once per process and their cached bytes outlive
// the objects, so a short-lived IniFile per request costs a stat, not a read.
// Each lookup scans the cached bytes, which is cheap for settings files. A
// write rewrites the whole file, as Windows does: fine for settings and daily
// logs, not meant for files of many megabytes.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ordalo {

namespace ini_detail {
struct PathState;
}

class IniFile {
 public:
  // `durable`: flush each write to the disk before the rename (fdatasync).
  // Settings files want it; high-volume log files may turn it off.
  explicit IniFile(std::filesystem::path path, bool durable = true);

  // While one is open on a thread, that thread's reads check each file on
  // disk once (again only after 100 ms) instead of on every call: one request
  // reads dozens of settings and must not pay a stat for each. A write of the
  // same thread is seen by its next read. Scopes nest.
  class ReadScope {
   public:
    ReadScope();
    ~ReadScope();
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;
  };

  // The path as given to the constructor.
  const std::filesystem::path& path() const { return path_; }

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view default_value) const;
  // Delphi ReadInteger: the value as a 32-bit integer (optional sign, decimal
  // digits, or hexadecimal after "0x" or "$"); anything else gives the default.
  int ReadInteger(std::string_view section, std::string_view key, int default_value) const;

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  // Section names in file order.
  std::vector<std::string> ReadSections() const;
  // Key names of the section in file order (empty when the section is missing).
  std::vector<std::string> ReadSection(std::string_view section) const;
  // (key, value) pairs of the section in file order.
  std::vector<std::pair<std::string, std::string>> ReadSectionValues(std::string_view section) const;

  // Sets the key's value. Line breaks in the section, key or value are written
  // as blanks (a value cannot span lines). Raises std::runtime_error when the
  // file cannot be written.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int value);
  // Removes the key's line; nothing happens when the key is missing.
  void EraseKey(std::string_view section, std::string_view key);

 private:
  std::filesystem::path path_;
  bool durable_;
  std::shared_ptr<ini_detail::PathState> state_;
};

}  // namespace ordalo
