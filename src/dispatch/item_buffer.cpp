/*
 * Keeps each order's waiting lines in a vector under mu_, mirrors every change into the durable
 * log once one is attached, and hands an order's lines out through a Flush object. Append writes
 * and syncs the log before the line joins open_; BeginFlush moves the order's entry into a Flush
 * and marks the order as flushing; Flush::End syncs the log and passes the unmarked lines to
 * EndFlush, which puts them back, clears the mark and wakes waiting flushes. DropExpired records
 * dropped lines as finished in the log and removes them. OpenDurable replays the log into open_
 * before it sets log_.
 */
#include "dispatch/item_buffer.hpp"

#include <iterator>
#include <stdexcept>

namespace ordalo {

ItemBuffer::ItemBuffer() : now_([] { return Clock::now(); }) {}

ItemBuffer::~ItemBuffer() = default;

ItemBuffer::Recovered ItemBuffer::OpenDurable(const std::filesystem::path& file) {
  if (Durable()) throw std::logic_error("ItemBuffer: already durable");
  DurableItemLog::Recovery recovery;
  // The file is opened and replayed before mu_ is taken, so no disk work happens under the
  // buffer's lock.
  auto log = DurableItemLog::Open(file, &recovery);
  std::lock_guard<std::mutex> lock(mu_);
  Recovered r;
  r.cut_bytes = recovery.cut_bytes;
  r.set_aside = recovery.set_aside;
  std::set<int> orders;
  // Recovered orders count as active now (on the steady clock Busy reads), so the release worker
  // waits a full `recent` window before judging them idle.
  const auto now = std::chrono::steady_clock::now();
  for (LoggedLine& l : recovery.lines) {
    // The log yields lines in arrival order, so each insert lands at the end of its entry.
    InsertInOrder(open_[l.order], Line{l.id, l.appended, std::move(l.payload), l.keys});
    last_activity_[l.order] = now;
    orders.insert(l.order);
    ++r.lines;
  }
  r.orders = orders.size();
  log_ = std::move(log);
  return r;
}

bool ItemBuffer::Durable() const {
  std::lock_guard<std::mutex> lock(mu_);
  return log_ != nullptr;
}

void ItemBuffer::SetClock(std::function<Clock::time_point()> now) {
  std::lock_guard<std::mutex> lock(mu_);
  now_ = std::move(now);
}

// Walks back from the end past every line with a larger id; e.g. inserting id 4 into ids 1, 2, 5
// stops after 2 and gives 1, 2, 4, 5. Inserting at the end, the usual case, costs one comparison.
void ItemBuffer::InsertInOrder(std::vector<Line>& entry, Line line) {
  auto pos = entry.end();
  while (pos != entry.begin() && std::prev(pos)->id > line.id) --pos;
  entry.insert(pos, std::move(line));
}

// --- Flush ------------------------------------------------------------------

ItemBuffer::Flush::Flush(ItemBuffer* owner, int order, bool found, std::vector<std::string> lines,
                         std::vector<Meta> meta)
    : owner_(owner), order_(order), found_(found), lines_(std::move(lines)), meta_(std::move(meta)),
      done_(lines_.size(), false) {}

ItemBuffer::Flush::Flush(Flush&& o) noexcept
    : owner_(o.owner_), order_(o.order_), found_(o.found_), lines_(std::move(o.lines_)), meta_(std::move(o.meta_)),
      done_(std::move(o.done_)) {
  // The moved-from Flush then does nothing in End, so only one object returns the lines and clears
  // the order's flushing mark.
  o.owner_ = nullptr;
}

void ItemBuffer::Flush::RecordKeys(size_t index, const LineKeys& keys) {
  Meta& m = meta_.at(index);
  // The record is written before m.keys changes; if the log raises, the in-memory keys stay as
  // they were.
  if (owner_ && owner_->log_) owner_->log_->RecordKeys(m.id, keys);
  m.keys = keys;
}

void ItemBuffer::Flush::MakeDurable() {
  if (owner_ && owner_->log_) owner_->log_->Sync();
}

void ItemBuffer::Flush::MarkDone(size_t index) {
  // A second mark of the same line is a no-op, so the log gets one finished record per line; if
  // the log raises, done_ stays false and End returns the line to the buffer.
  if (done_.at(index)) return;
  if (owner_ && owner_->log_) owner_->log_->MarkDone(meta_[index].id);
  done_[index] = true;
}

void ItemBuffer::Flush::End() {
  if (!owner_) return;
  ItemBuffer* owner = owner_;
  // Clearing owner_ first makes End run once, whether it is called explicitly or from the
  // destructor.
  owner_ = nullptr;
  if (owner->log_) {
    // Finished lines are made durable before the answer goes out, so a
    // restart does not write them again; should this fail, a restart only
    // rewrites the same rows.
    try {
      owner->log_->CompactIfWorthIt();
      owner->log_->Sync();
    } catch (const std::exception&) {
    }
  }
  std::vector<Line> unwritten;
  for (size_t i = 0; i < lines_.size(); ++i)
    if (!done_[i]) unwritten.push_back(Line{meta_[i].id, meta_[i].appended, std::move(lines_[i]), meta_[i].keys});
  owner->EndFlush(order_, std::move(unwritten));
}

// --- Buffer -----------------------------------------------------------------

void ItemBuffer::Append(int order, std::string line) {
  std::unique_lock<std::mutex> lock(mu_);
  // now_ is read under mu_ because SetClock can replace it.
  const Clock::time_point now = now_();
  DurableItemLog* log = log_.get();
  uint64_t id = 0;
  if (log) {
    // The log's own lock is taken after mu_, the lock order the header requires.
    id = log->Append(order, now, line);
    // The line joins the buffer once it is on disk: a flush never takes a
    // line the front end has not been told about, and one that cannot be
    // made durable is not kept.
    lock.unlock();
    try {
      log->Sync();
    } catch (...) {
      try {
        // Recording the line as finished removes it from the log's live lines; if that fails too,
        // the sync error is still the one rethrown.
        log->MarkDone(id);
      } catch (...) {
      }
      throw;
    }
    lock.lock();
  } else {
    id = next_id_++;
  }
  InsertInOrder(open_[order], Line{id, now, std::move(line), {}});
  last_activity_[order] = std::chrono::steady_clock::now();
}

bool ItemBuffer::Busy(int order, std::chrono::steady_clock::duration recent) const {
  std::lock_guard<std::mutex> lock(mu_);
  if (flushing_.count(order)) return true;
  auto it = last_activity_.find(order);
  if (it == last_activity_.end()) return false;
  if (std::chrono::steady_clock::now() - it->second < recent) return true;
  last_activity_.erase(it);
  return false;
}

ItemBuffer::Flush ItemBuffer::BeginFlush(int order) {
  std::unique_lock<std::mutex> lock(mu_);
  // Waits until any flush of this order has ended; EndFlush notifies every waiter.
  flush_done_.wait(lock, [&] { return flushing_.count(order) == 0; });
  // The mark is set even when the order has no entry, so a Flush with found() false must still end
  // to release it.
  flushing_.insert(order);
  auto it = open_.find(order);
  if (it == open_.end()) return Flush(this, order, false, {}, {});
  std::vector<std::string> lines;
  std::vector<Flush::Meta> meta;
  for (Line& l : it->second) {
    lines.push_back(std::move(l.payload));
    meta.push_back(Flush::Meta{l.id, l.appended, l.keys});
  }
  // Removing the entry sends lines appended during the flush to a new one; EndFlush later merges
  // the unwritten lines into it by id.
  open_.erase(it);
  return Flush(this, order, true, std::move(lines), std::move(meta));
}

void ItemBuffer::EndFlush(int order, std::vector<Line> unwritten) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!unwritten.empty()) {
      auto& entry = open_[order];
      for (Line& l : unwritten) InsertInOrder(entry, std::move(l));
    }
    flushing_.erase(order);
    // A finished flush counts as activity for Busy.
    last_activity_[order] = std::chrono::steady_clock::now();
  }
  // Waiters are woken after mu_ is released.
  flush_done_.notify_all();
}

std::vector<std::string> ItemBuffer::Pending(int order) const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> out;
  auto it = open_.find(order);
  if (it != open_.end())
    for (const Line& l : it->second) out.push_back(l.payload);
  return out;
}

std::vector<ItemBuffer::Dropped> ItemBuffer::DropExpired(Clock::duration max_wait,
                                                         const std::function<bool(int order)>& order_open) {
  // Only orders with an entry at this moment are checked for closing; lines that arrive later are
  // judged only by their age.
  std::vector<int> orders;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& [order, lines] : open_) orders.push_back(order);
  }
  std::set<int> closed;
  if (order_open)
    for (int order : orders)
      if (!order_open(order)) closed.insert(order);

  std::vector<Dropped> dropped;
  DurableItemLog* log = nullptr;
  {
    std::lock_guard<std::mutex> lock(mu_);
    log = log_.get();
    // With max_wait of 10 minutes, a line appended 11 minutes ago is before the cutoff and is
    // dropped. Lines being flushed are not in open_ and are never touched.
    const Clock::time_point cutoff = now_() - max_wait;
    for (auto it = open_.begin(); it != open_.end();) {
      std::vector<Line>& lines = it->second;
      const bool order_closed = closed.count(it->first) > 0;
      std::vector<Line> kept;
      for (Line& l : lines) {
        // Every line of a closed order goes, whatever its age.
        if (order_closed || l.appended < cutoff) {
          // Should the file refuse the record, the line stays: it is dropped
          // at a later pass, never lost from the file while still in memory.
          try {
            if (log) log->MarkDone(l.id);
          } catch (const std::exception&) {
            kept.push_back(std::move(l));
            continue;
          }
          dropped.push_back(Dropped{it->first, std::move(l.payload)});
        } else {
          kept.push_back(std::move(l));
        }
      }
      if (kept.empty()) {
        it = open_.erase(it);
      } else {
        lines = std::move(kept);
        ++it;
      }
    }
  }
  // The sync runs after mu_ is released, so appends are not held up by the disk.
  if (log && !dropped.empty()) {
    try {
      log->CompactIfWorthIt();
      log->Sync();
    } catch (const std::exception&) {
      // Not yet durable: a restart drops them again.
    }
  }
  return dropped;
}

}  // namespace ordalo
