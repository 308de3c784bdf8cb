#pragma once
// The process-wide item buffer: item lines that front ends send one by one
// (operation 3) wait here per order number until the order goes to the
// kitchen (operation 6) or closes (operation 21).
//
// Threading: every method may be called from any thread; one mutex guards the
// entries and is never held across a database call. A flush of an order is
// exclusive for that order while its lines are being written (a second flush
// of the same order waits); lines that arrive meanwhile go to a new entry and
// wait for the next flush. The closing operation runs after the flush has
// ended, so no lock is held while a receipt prints or a fiscal receipt goes out.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace ordalo {

class ItemBuffer {
 public:
  // The lines of one order taken for writing. Mark each line once it has
  // been written (or refused): lines not marked when the flush ends (after an
  // exception, say) go back to the front of the order's entry, so no line is
  // lost and no written line is written again.
  class Flush {
   public:
    Flush(Flush&& o) noexcept;
    Flush& operator=(Flush&&) = delete;
    ~Flush() { End(); }

    // True when the order had an open entry.
    bool found() const { return found_; }
    const std::vector<std::string>& lines() const { return lines_; }
    void MarkDone(size_t index) { done_.at(index) = true; }
    // Ends the exclusive phase; the destructor calls it too.
    void End();

   private:
    friend class ItemBuffer;
    Flush(ItemBuffer* owner, int order, bool found, std::vector<std::string> lines);
    ItemBuffer* owner_;
    int order_;
    bool found_;
    std::vector<std::string> lines_;
    std::vector<bool> done_;
  };

  // Operation 3: appends the line to the order's open entry, opening one when
  // there is none.
  void Append(int order, std::string line);

  // Takes the order's open entry for writing; waits while another flush of the
  // same order is writing.
  Flush BeginFlush(int order);

  // Lines waiting for the order (for tests and diagnostics).
  std::vector<std::string> Pending(int order) const;

  // True while the order has lines waiting or being written, or had a line
  // buffered or written within `recent`: buffering never touches the
  // database, so the order's row alone would look idle to the release
  // worker while a device is still taking its lines.
  bool Busy(int order, std::chrono::steady_clock::duration recent) const;

 private:
  void EndFlush(int order, std::vector<std::string> unwritten);

  mutable std::mutex mu_;
  std::condition_variable flush_done_;
  std::map<int, std::vector<std::string>> open_;
  std::set<int> flushing_;
  // The last buffering or flush of each order; an entry older than every
  // window asked about is dropped when the order is looked at.
  mutable std::map<int, std::chrono::steady_clock::time_point> last_activity_;
};

}  // namespace ordalo
