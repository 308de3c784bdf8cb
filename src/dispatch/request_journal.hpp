#pragma once
// The request journal, the POS log and the error log: one INI file per day
// in "Log", "Log_POS" and "Log_Erro" of the program folder, and lines in the
// window's memos.
//
// Threading: all methods may be called from any thread. Entries of one file
// are serialised by the settings-file writer's per-file lock, so concurrent
// requests never corrupt a day file; a file that cannot be written raises
// and fails the caller.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace ordalo {

class WindowLogs;

// The caller's tag of a journal entry, with its brackets and trailing blank
// ("[8080 ABC123] ", "[-99] ", "[-999 Versão anterior]").
std::string JournalTag(int tipo, const std::string& payload);

class RequestJournal {
 public:
  RequestJournal(std::filesystem::path program_dir, WindowLogs& logs);

  void Journal(int tipo, const std::string& payload);
  void PosLog(const std::string& payload);
  void ErrorLog(const std::string& text);

  // For tests: the clock used for time stamps and file dates.
  void SetClock(std::function<std::chrono::system_clock::time_point()> now) { now_ = std::move(now); }

 private:
  void WriteEntry(const char* folder, const std::string& section, const std::string& key, const std::string& value,
                  std::chrono::system_clock::time_point when);

  std::filesystem::path dir_;
  WindowLogs& logs_;
  std::function<std::chrono::system_clock::time_point()> now_ = [] { return std::chrono::system_clock::now(); };
};

}  // namespace ordalo
