#pragma once
// The item buffer's file in the program folder: a line answered {} by
// operation 3 is on disk before the answer, so a crash or a kill -9 loses
// none. The server never creates tables in a shop's database, so the buffer
// keeps a file of its own.
//
// The file is an append-only log of records, each length-prefixed and
// checksummed: a line appended (its order, arrival time and payload), the
// keys drawn for it when it was first written (line id, line number, main
// line), and a line finished (written, refused or dropped). Opening the file
// replays it; a record cut short by a crash at the end is cut off. When the
// file has grown well past what is still live, it is rewritten aside with
// the live records only, synced and renamed over the old one.
//
// Threading: every method may be called from any thread. mu_ guards the file
// descriptor, the counters and the live lines; sync_mu_ serialises the
// fdatasync calls (one call makes durable every record written before it, so
// concurrent appends share it) and the rewrite. Lock order: sync_mu_, then
// mu_. No method calls out of this class while holding either.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ordalo {

// The keys a buffered line drew when it was first written (all 0 before).
struct LineKeys {
  int32_t codigo = 0;       // VENDA.CODIGO
  int32_t numero_item = 0;  // VENDA.NUMERO_ITEM
  int32_t complemento = 0;  // NUMERO_ITEM of the main line it hangs on, or 0
  bool Drawn() const { return codigo > 0; }
  bool operator==(const LineKeys&) const = default;
};

// A live line as the log knows it.
struct LoggedLine {
  uint64_t id = 0;  // increasing in arrival order, never reused
  int order = 0;
  std::chrono::system_clock::time_point appended;
  std::string payload;
  LineKeys keys;
};

class DurableItemLog {
 public:
  struct Recovery {
    std::vector<LoggedLine> lines;  // live lines in arrival order
    uint64_t cut_bytes = 0;         // a torn end that was cut off
    // A file that could not be read at all is moved here (and a new one
    // started) rather than lost; empty when none.
    std::filesystem::path set_aside;
  };

  // Opens the file (creating it and its folder when missing), locks it for
  // this process alone and replays it. Raises std::system_error (or
  // std::runtime_error) when it cannot be read or written, or another
  // process holds it.
  static std::unique_ptr<DurableItemLog> Open(const std::filesystem::path& file, Recovery* recovered);
  ~DurableItemLog();
  DurableItemLog(const DurableItemLog&) = delete;
  DurableItemLog& operator=(const DurableItemLog&) = delete;

  // Record writes: none of them waits for the disk, Sync() does. They raise
  // when the file cannot be written; a record cut short is taken back, and a
  // file that cannot be trusted any more refuses every later write.
  uint64_t Append(int order, std::chrono::system_clock::time_point appended, const std::string& payload);
  void RecordKeys(uint64_t id, const LineKeys& keys);
  void MarkDone(uint64_t id);
  // Makes every record written so far durable (fdatasync).
  void Sync();
  // Test seam: while set, every sync in the process fails as a disk error
  // would (EIO), and the file refuses later writes as after a real one.
  static void FailSyncsForTests(bool fail);

  // Rewrites the file when it holds more than twice its live records and
  // more than kCompactAbove bytes. Compact() does it unconditionally.
  void CompactIfWorthIt();
  void Compact();

  uint64_t FileSize() const;
  size_t LiveCount() const;
  const std::filesystem::path& path() const { return path_; }

  static constexpr uint64_t kCompactAbove = 1 << 20;

 private:
  explicit DurableItemLog(std::filesystem::path path);
  void Write(const std::string& record);  // mu_ held
  void CompactLocked();                   // sync_mu_ and mu_ held

  const std::filesystem::path path_;
  mutable std::mutex sync_mu_;
  mutable std::mutex mu_;
  int fd_ = -1;
  bool broken_ = false;
  uint64_t size_ = 0;        // bytes in the file
  uint64_t written_ = 0;     // bytes ever written (across rewrites)
  uint64_t synced_ = 0;      // of written_, durable
  uint64_t live_bytes_ = 0;  // what a rewrite would write
  uint64_t next_id_ = 1;
  std::map<uint64_t, LoggedLine> live_;
};

}  // namespace ordalo
