#pragma once
// The request journal, the POS log and the error log: one INI file per day
// in "Log", "Log_POS" and "Log_Erro" of the program folder, and lines in the
// window's memos.
//
// An entry costs its caller the window line and a place in the writer's queue,
// whatever the size of the day file: the writer (IniLogWriter) keeps the day
// files parsed in memory and writes each one out in the background, whole,
// within a second of its entries. A day file that cannot be written does not
// fail the caller: the failure goes to standard error and to the error memo,
// and the writer keeps the entries and tries again.
//
// Threading: Journal, PosLog, ErrorLog, Flush and Stop may be called from any
// thread at once. The window lines are added under WindowLogs' own lock; the
// files' queues, documents and key choice are guarded by the writer (see
// ini_log_writer.hpp). SetClock is for tests, before any entry.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "common/ini_log_writer.hpp"

namespace ordalo {

class WindowLogs;

// The caller's tag of a journal entry, with its brackets and trailing blank
// ("[8080 ABC123] ", "[-99] ", "[-999 Versão anterior]").
std::string JournalTag(int tipo, const std::string& payload);

class RequestJournal {
 public:
  RequestJournal(std::filesystem::path program_dir, WindowLogs& logs, IniLogWriterOptions options = {});
  // Stops the writer (see Stop). The owner of `logs` stops the journal first
  // when the logs go before it, since a final failure is reported there.
  ~RequestJournal();

  void Journal(int tipo, const std::string& payload);
  void PosLog(const std::string& payload);
  void ErrorLog(const std::string& text);

  // Every entry made before the call is on disk (or its failure reported).
  void Flush();
  // Flushes and ends the writer's thread; later entries are written at once on
  // their caller's thread.
  void Stop();

  // For tests: the clock used for time stamps and file dates.
  void SetClock(std::function<std::chrono::system_clock::time_point()> now) { now_ = std::move(now); }

 private:
  void WriteEntry(const char* folder, const std::string& section, const std::string& key, const std::string& value,
                  std::chrono::system_clock::time_point when);
  void ReportWriteFailure(const std::string& text);

  std::filesystem::path dir_;
  WindowLogs& logs_;
  std::function<std::chrono::system_clock::time_point()> now_ = [] { return std::chrono::system_clock::now(); };
  IniLogWriter writer_;  // last: its thread ends before the members it reports through
};

}  // namespace ordalo
