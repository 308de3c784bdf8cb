// The item buffer's file: what a restart gives back, torn ends, rewriting,
// failed writes, and lines that waited too long.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

#include "dispatch/durable_item_log.hpp"
#include "dispatch/item_buffer.hpp"
#include "support/test_db.hpp"

namespace ordalo {
namespace {

using Clock = std::chrono::system_clock;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Prints "order:payload", plus "#codigo/numero_item/complemento" when keys were drawn, with a
// space after every line. An empty list prints "", and every expected string ends in a space.
std::string Lines(const std::vector<LoggedLine>& lines) {
  std::string out;
  for (const LoggedLine& l : lines) {
    out += std::to_string(l.order) + ":" + l.payload;
    if (l.keys.Drawn())
      out += "#" + std::to_string(l.keys.codigo) + "/" + std::to_string(l.keys.numero_item) + "/" +
             std::to_string(l.keys.complemento);
    out += " ";
  }
  return out;
}

// Replays the file into a Recovery and drops the returned log at once. The drop matters because a
// second Open while a log is still alive throws.
std::vector<LoggedLine> Reopen(const std::filesystem::path& file, DurableItemLog::Recovery* r = nullptr) {
  DurableItemLog::Recovery local;
  DurableItemLog::Recovery& rec = r ? *r : local;
  DurableItemLog::Open(file, &rec);
  return rec.lines;
}

// "a" is marked done, "b" gets keys and "c" is left alone. On reopening, only b (with its keys)
// and c return, in append order, with their append times equal to the millisecond. A cleanly
// written file has no bytes cut.
TEST(DurableItemLog, ReopeningGivesBackTheLiveLinesWithTheirKeys) {
  TempDir dir;
  const auto file = dir / "Itens.dat";
  const Clock::time_point t0 = Clock::time_point(std::chrono::milliseconds(1'700'000'000'123));
  {
    auto log = DurableItemLog::Open(file, nullptr);
    const uint64_t a = log->Append(5, t0, "a");
    const uint64_t b = log->Append(5, t0, "b");
    log->Append(6, t0 + std::chrono::hours(1), "c");
    log->RecordKeys(b, {101, 2, 1});
    log->MarkDone(a);
    log->Sync();
  }
  DurableItemLog::Recovery r;
  const auto lines = Reopen(file, &r);
  EXPECT_EQ(Lines(lines), "5:b#101/2/1 6:c ");
  EXPECT_EQ(r.cut_bytes, 0u);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].appended, t0);
  EXPECT_EQ(lines[1].appended, t0 + std::chrono::hours(1));
  // Ids are never reused, not even those of finished lines.
  auto log = DurableItemLog::Open(file, nullptr);
  // The next id comes after every id used so far, even though "a" is finished and gone.
  EXPECT_GT(log->Append(5, t0, "d"), lines[1].id);
  // A second server on the same program folder would interleave its records.
  EXPECT_THROW(DurableItemLog::Open(file, nullptr), std::runtime_error);
}

// A crash can cut the last record anywhere. The replay stops before it, the
// file is cut there, and a line appended afterwards is found again.
TEST(DurableItemLog, ATornLastRecordIsCutAndLaterAppendsSurvive) {
  // For each kind of final record, the file is cut at every length inside that record, and once
  // more with a bit flipped in its last byte. Recovery must return just the earlier line, report
  // the cut, and keep a later append.
  struct Case {
    const char* last_record;
    std::function<void(DurableItemLog&, uint64_t)> write;
    const char* without_it;
  } cases[] = {
      {"appended", [](DurableItemLog& l, uint64_t) { l.Append(7, Clock::now(), "novo"); }, "7:a "},
      {"keys", [](DurableItemLog& l, uint64_t id) { l.RecordKeys(id, {9, 1, 0}); }, "7:a "},
      {"done", [](DurableItemLog& l, uint64_t id) { l.MarkDone(id); }, "7:a "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last_record);
    TempDir dir;
    const auto file = dir / "Itens.dat";
    uint64_t before = 0, after = 0;
    {
      auto log = DurableItemLog::Open(file, nullptr);
      const uint64_t id = log->Append(7, Clock::now(), "a");
      // before and after bracket the bytes of the final record written by c.write.
      before = log->FileSize();
      c.write(*log, id);
      after = log->FileSize();
    }
    const std::string whole = ReadFile(file);
    // Every cut inside the record, and the whole record with one bit flipped.
    std::vector<std::string> torn;
    for (uint64_t size = before + 1; size < after; ++size) torn.push_back(whole.substr(0, size));
    std::string flipped = whole;
    // The flipped copy keeps its full length, so recovery must reject the record by its content,
    // and cut_bytes equals after - before.
    flipped[after - 1] ^= 0x10;
    torn.push_back(flipped);
    for (const std::string& content : torn) {
      WriteFile(file, content);
      DurableItemLog::Recovery r;
      EXPECT_EQ(Lines(Reopen(file, &r)), c.without_it) << content.size();
      // cut_bytes counts everything after the last whole record, which is always content.size() -
      // before.
      EXPECT_EQ(r.cut_bytes, content.size() - before);
      {
        // Scoped so the log closes before Reopen opens the file again.
        auto log = DurableItemLog::Open(file, nullptr);
        log->Append(8, Clock::now(), "depois");
      }
      EXPECT_EQ(Lines(Reopen(file)), std::string(c.without_it) + "8:depois ");
    }
  }
}

// The unreadable file is moved to r.set_aside with its bytes intact, and a new log starts in its
// place.
TEST(DurableItemLog, AFileItCannotReadIsSetAsideNotLost) {
  TempDir dir;
  const auto file = dir / "Itens.dat";
  WriteFile(file, "not a buffer file at all");
  DurableItemLog::Recovery r;
  {
    auto log = DurableItemLog::Open(file, &r);
    log->Append(1, Clock::now(), "x");
  }
  ASSERT_FALSE(r.set_aside.empty());
  EXPECT_EQ(ReadFile(r.set_aside), "not a buffer file at all");
  EXPECT_EQ(Lines(Reopen(file)), "1:x ");
}

// 700 lines of about 2000 bytes each are appended, spread over orders 0 to 2. Only the 7 with i %
// 100 == 7 (7, 107, ..., 607) stay live with keys; the rest are marked done. Compaction must bring
// the file under a tenth of its size and keep exactly those 7 lines, and a line appended
// afterwards must survive.
TEST(DurableItemLog, RewritingKeepsTheLiveLinesAndShrinksTheFile) {
  TempDir dir;
  const auto file = dir / "Itens.dat";
  const std::string big(2000, 'p');
  std::string expected;
  {
    auto log = DurableItemLog::Open(file, nullptr);
    for (int i = 0; i < 700; ++i) {
      const uint64_t id = log->Append(i % 3, Clock::now(), big + std::to_string(i));
      if (i % 100 == 7) {
        log->RecordKeys(id, {i, i + 1, 0});
        expected += std::to_string(i % 3) + ":" + big + std::to_string(i) + "#" + std::to_string(i) + "/" +
                    std::to_string(i + 1) + "/0 ";
      } else {
        log->MarkDone(id);
      }
    }
    const uint64_t grown = log->FileSize();
    ASSERT_GT(grown, DurableItemLog::kCompactAbove);
    log->CompactIfWorthIt();
    EXPECT_LT(log->FileSize(), grown / 10);
    EXPECT_EQ(log->LiveCount(), 7u);
    log->Append(9, Clock::now(), "depois");
  }
  EXPECT_EQ(Lines(Reopen(file)), expected + "9:depois ");
  // After compaction, no file with the ".novo" suffix may remain next to the log.
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".novo"));
}

// A write the disk refuses halfway is taken back: the line is not buffered,
// and the next line does not end up behind half a record, where no replay
// would reach it.
TEST(DurableItemBuffer, ALineTheFileCannotTakeIsRefusedAndLeavesNoTrace) {
  TempDir dir;
  const auto file = dir / "Itens.dat";
  auto items = std::make_unique<ItemBuffer>();
  items->OpenDurable(file);
  items->Append(3, "primeira");

  // The file size limit becomes the current size plus 100 bytes, too small for a 500-byte line.
  // SIGXFSZ is ignored so that exceeding the limit makes the write fail rather than end the
  // process. The old limit and handler are restored afterwards.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto previous = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = std::filesystem::file_size(file) + 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  EXPECT_THROW(items->Append(3, std::string(500, 'x')), std::system_error);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, previous);

  // The refused line leaves no trace in memory or on disk: "terceira" is appended after it and is
  // still replayed on reopening.
  EXPECT_EQ(items->Pending(3), std::vector<std::string>{"primeira"});
  items->Append(3, "terceira");
  // Releases the first buffer before the second one opens the same file.
  items.reset();
  ItemBuffer again;
  again.OpenDurable(file);
  EXPECT_EQ(again.Pending(3), (std::vector<std::string>{"primeira", "terceira"}));
}

// What a crash in the middle of a kitchen send leaves: the file as it stands
// is what the next start reads.
TEST(DurableItemBuffer, ARestartGivesBackTheSameLinesPerOrderWithTheirKeys) {
  // Order 1's flush records keys for "a" and "b" and commits "a". "d" arrives during the flush,
  // and the file is copied while the flush is still open. Both the copy and the file left after
  // the buffer closes must give back b, c and d, with b's keys and none for c.
  TempDir dir;
  const auto file = dir / "Itens.dat";
  const auto crashed = dir / "crashed.dat";
  {
    ItemBuffer items;
    EXPECT_FALSE(items.Durable());
    items.OpenDurable(file);
    EXPECT_TRUE(items.Durable());
    for (const char* l : {"a", "b", "c"}) items.Append(1, l);
    items.Append(2, "x");
    ItemBuffer::Flush flush = items.BeginFlush(1);
    ASSERT_EQ(flush.lines(), (std::vector<std::string>{"a", "b", "c"}));
    flush.RecordKeys(0, {11, 1, 0});
    flush.RecordKeys(1, {12, 2, 1});
    flush.MakeDurable();
    flush.MarkDone(0);  // the group of "a" committed
    items.Append(1, "d");  // arrives during the send
    std::filesystem::copy_file(file, crashed);
  }  // (here the send failed: "b" and "c" go back, and the server stops)

  for (const auto& f : {file, crashed}) {
    SCOPED_TRACE(f.filename().string());
    ItemBuffer again;
    ItemBuffer::Recovered r = again.OpenDurable(f);
    // b, c and d for order 1, plus x for order 2: four lines in two orders.
    EXPECT_EQ(r.lines, 4u);
    EXPECT_EQ(r.orders, 2u);
    EXPECT_EQ(again.Pending(2), std::vector<std::string>{"x"});
    ItemBuffer::Flush flush = again.BeginFlush(1);
    ASSERT_EQ(flush.lines(), (std::vector<std::string>{"b", "c", "d"}));
    EXPECT_EQ(flush.keys(0), (LineKeys{12, 2, 1}));
    EXPECT_FALSE(flush.keys(1).Drawn());
  }
}

// SetClock lets the test move time forward. At 12 h plus 1 s, the lines appended at t0 are past
// the 12 h window and are dropped, and open_orders reports order 3 as closed. "nova 1", appended
// at 11 h, is kept. Order 4's line is under a running flush and is left alone.
TEST(DurableItemBuffer, LinesThatWaitedTooLongOrWhoseOrderClosedAreDropped) {
  TempDir dir;
  const auto file = dir / "Itens.dat";
  Clock::time_point now = Clock::now();
  const Clock::time_point t0 = now;
  auto open_orders = [](int order) { return order != 3; };
  {
    ItemBuffer items;
    items.OpenDurable(file);
    items.SetClock([&] { return now; });
    items.Append(1, "velha 1");
    items.Append(2, "velha 2");
    items.Append(3, "fechada");
    items.Append(4, "sendo gravada");
    now = t0 + std::chrono::hours(11);
    items.Append(1, "nova 1");
    now = t0 + std::chrono::hours(12) + std::chrono::seconds(1);
    ItemBuffer::Flush writing = items.BeginFlush(4);  // a send under way is left alone

    std::vector<std::string> dropped;
    for (const auto& d : items.DropExpired(std::chrono::hours(12), open_orders))
      dropped.push_back(std::to_string(d.order) + ":" + d.payload);
    std::sort(dropped.begin(), dropped.end());
    EXPECT_EQ(dropped, (std::vector<std::string>{"1:velha 1", "2:velha 2", "3:fechada"}));
    EXPECT_EQ(items.Pending(1), std::vector<std::string>{"nova 1"});
    // Dropping is done once: a second pass over the same buffer finds nothing.
    EXPECT_TRUE(items.DropExpired(std::chrono::hours(12), open_orders).empty());
  }
  // writing ended before items was destroyed, without marking anything done, so "sendo gravada"
  // went back to the buffer. The drops were also written to the file, so a reopened buffer sees
  // the same result.
  ItemBuffer again;
  again.OpenDurable(file);
  EXPECT_EQ(again.Pending(1), std::vector<std::string>{"nova 1"});
  EXPECT_TRUE(again.Pending(2).empty());
  EXPECT_TRUE(again.Pending(3).empty());
  EXPECT_EQ(again.Pending(4), std::vector<std::string>{"sendo gravada"});
}

}  // namespace
}  // namespace ordalo
