#pragma once
// IniLogWriter writes entries (section, key, value) into INI log files, the
// journal's day files, without making the caller pay for the file's size:
// Write() only queues the entry. The writer's thread keeps each file parsed in
// memory (IniDocument), applies the queued entries and writes the whole file
// aside and renames it into place, flushed to the disk first, so the file on
// disk is always whole, even after a crash. After the same entries a file holds
// exactly the bytes IniFile::WriteString would have left.
//
// Timing: an entry is on disk within `delay` of its Write() plus the time of one
// write of the file; Flush() writes everything queued before it at once.
//
// Failures: a file that cannot be written (a folder that cannot be made, a full
// disk, no permission, an existing file that cannot be read) keeps its entries
// in memory and is tried again every `retry`; the failure goes to the error sink
// once until a write of that file succeeds again. Write() itself never fails.
// A file that someone else changed on disk since the writer's last look is read
// again and the entries not yet written are applied on top of it.
//
// Threading: Write, Flush and Stop may be called from any thread at once.
// `mu_` guards the table of files and their queues and the schedule; it is held
// only to push or take entries, never during file work. `pass_mu_` serialises
// the passes that apply and write entries; it guards each file's parsed
// document and the choice of each entry's key (ChooseKey). The error sink is
// called with no lock held, from the writer's thread or from a thread in
// Flush/Stop (or in Write after Stop); it must not call back into the writer.
// After Stop() the thread is gone and each Write() is written at once on the
// caller's thread.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace ordalo {

class IniDocument;

struct IniLogWriterOptions {
  std::chrono::milliseconds delay{250};   // entries that arrive meanwhile share one write
  std::chrono::milliseconds retry{1000};  // a failed file is tried again after this
  bool durable = true;                    // fdatasync before each rename
};

class IniLogWriter {
 public:
  using ErrorSink = std::function<void(const std::string& text)>;

  explicit IniLogWriter(ErrorSink on_error, IniLogWriterOptions options = {});
  ~IniLogWriter();  // Stop()
  IniLogWriter(const IniLogWriter&) = delete;
  IniLogWriter& operator=(const IniLogWriter&) = delete;

  // Queues the entry for the file (its folder is created, with its parents,
  // when it is written).
  void Write(const std::filesystem::path& file, std::string section, std::string key, std::string value);
  // Writes every entry queued before the call; failures go to the sink.
  void Flush();
  // Flushes and ends the writer's thread; entries still unwritten after that
  // final try are reported to the sink as lost. Idempotent.
  void Stop();

 private:
  struct Entry {
    std::string section, key, value;
  };
  struct FileState;

  void Loop();
  // One pass over every file with entries: apply, write, report.
  void Pass(bool final_pass = false);
  void Save(FileState& file);
  // The key an entry is stored under, chosen under pass_mu_ with the file's
  // document as it stands, entries before it applied.
  std::string ChooseKey(FileState& file, const Entry& entry) const;

  ErrorSink on_error_;
  IniLogWriterOptions options_;

  std::mutex mu_;
  std::condition_variable wake_;
  std::unordered_map<std::string, std::unique_ptr<FileState>> files_;  // by path; mu_
  std::optional<std::chrono::steady_clock::time_point> due_;          // next pass; mu_
  bool stopping_ = false;                                             // mu_
  bool stopped_ = false;                                              // mu_

  std::mutex pass_mu_;
  std::mutex stop_mu_;  // one Stop at a time
  std::thread thread_;
};

}  // namespace ordalo
