#pragma once
// The process-wide item buffer: item lines that front ends send one by one
// (operation 3) wait here per order number until the order goes to the
// kitchen (operation 6) or closes (operation 21).
//
// Durable once OpenDurable has run (the host does it at the first start): a
// line is in the buffer's file (durable_item_log.hpp) before Append returns,
// and so is every change of its state, so a restart after a crash or a kill
// starts with the same lines, per order in arrival order, with the keys they
// drew. Without OpenDurable (tests, benchmarks) it lives in memory only.
//
// Threading: every method may be called from any thread; mu_ guards the
// entries and is never held across a database call or a wait for the disk
// (the log has locks of its own, taken after mu_ when both are held). A flush
// of an order is exclusive for that order while its lines are being written
// (a second flush of the same order waits); lines that arrive meanwhile go to
// a new entry and wait for the next flush. The closing operation runs after
// the flush has ended, so no lock is held while a receipt prints or a fiscal
// receipt goes out.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "dispatch/durable_item_log.hpp"

namespace ordalo {

class ItemBuffer {
 public:
  using Clock = std::chrono::system_clock;

  ItemBuffer();
  ~ItemBuffer();
  ItemBuffer(const ItemBuffer&) = delete;
  ItemBuffer& operator=(const ItemBuffer&) = delete;

  struct Recovered {
    size_t lines = 0;
    size_t orders = 0;
    uint64_t cut_bytes = 0;           // a torn end of the file was cut off
    std::filesystem::path set_aside;  // an unreadable file moved aside
  };
  // Makes the buffer durable on `file` (created when missing) and takes back
  // the lines the file holds. Call once, before the first Append. Raises when
  // the file cannot be opened, read or written.
  Recovered OpenDurable(const std::filesystem::path& file);
  bool Durable() const;

  // The lines of one order taken for writing. Mark each line once it has
  // been written (or refused): lines not marked when the flush ends (after an
  // exception, say) go back to the front of the order's entry, with the keys
  // recorded for them, so no line is lost and a line written again rewrites
  // its own row.
  class Flush {
   public:
    Flush(Flush&& o) noexcept;
    Flush& operator=(Flush&&) = delete;
    ~Flush() { End(); }

    // True when the order had an open entry.
    bool found() const { return found_; }
    const std::vector<std::string>& lines() const { return lines_; }
    // The keys recorded for a line at an earlier attempt (none drawn: zeros).
    const LineKeys& keys(size_t index) const { return meta_.at(index).keys; }
    // Records the keys a line drew; on disk at the next MakeDurable.
    void RecordKeys(size_t index, const LineKeys& keys);
    // Makes every key recorded so far durable; a group's keys must be on disk
    // before its rows can be.
    void MakeDurable();
    // The line was written or refused; raises when the file cannot record it
    // (the line then stays buffered).
    void MarkDone(size_t index);
    // Ends the exclusive phase (the finished lines made durable); the
    // destructor calls it too.
    void End();

   private:
    friend class ItemBuffer;
    struct Meta {
      uint64_t id = 0;
      Clock::time_point appended;
      LineKeys keys;
    };
    Flush(ItemBuffer* owner, int order, bool found, std::vector<std::string> lines, std::vector<Meta> meta);
    ItemBuffer* owner_;
    int order_;
    bool found_;
    std::vector<std::string> lines_;
    std::vector<Meta> meta_;
    std::vector<bool> done_;
  };

  // Operation 3: appends the line to the order's open entry, opening one when
  // there is none; when durable, returns once the line is on disk (raises
  // when it cannot be, and the line is not buffered).
  void Append(int order, std::string line);

  // Takes the order's open entry for writing; waits while another flush of the
  // same order is writing.
  Flush BeginFlush(int order);

  // Lines waiting for the order (for tests and diagnostics).
  std::vector<std::string> Pending(int order) const;

  // True while the order has lines being written, or had a line buffered or
  // written within `recent`: buffering never touches the database, so the
  // order's row alone would look idle to the release worker while a device
  // is still taking its lines. Lines that only wait (their device went
  // quiet) do not keep the order: they stay buffered for the next send.
  bool Busy(int order, std::chrono::steady_clock::duration recent) const;

  struct Dropped {
    int order = 0;
    std::string payload;
  };
  // Drops the waiting lines (not those being written) that arrived more than
  // `max_wait` ago, and those of every order for which `order_open` answers
  // false (it runs without the buffer's lock and must not raise: when it
  // cannot tell, it answers true). Returns what was dropped, for the error log.
  std::vector<Dropped> DropExpired(Clock::duration max_wait, const std::function<bool(int order)>& order_open);

  // For tests: the clock that stamps arriving lines and judges their age.
  void SetClock(std::function<Clock::time_point()> now);

 private:
  struct Line {
    uint64_t id = 0;
    Clock::time_point appended;
    std::string payload;
    LineKeys keys;
  };
  void EndFlush(int order, std::vector<Line> unwritten);
  // Keeps an entry in arrival order (lines reach it after the disk, not
  // necessarily in the order they were numbered).
  static void InsertInOrder(std::vector<Line>& entry, Line line);

  mutable std::mutex mu_;
  std::condition_variable flush_done_;
  std::map<int, std::vector<Line>> open_;
  std::set<int> flushing_;
  uint64_t next_id_ = 1;  // in memory only
  std::unique_ptr<DurableItemLog> log_;
  std::function<Clock::time_point()> now_;
  // The last buffering or flush of each order; an entry older than every
  // window asked about is dropped when the order is looked at.
  mutable std::map<int, std::chrono::steady_clock::time_point> last_activity_;
};

}  // namespace ordalo
