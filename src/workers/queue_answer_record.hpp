#pragma once
// The cloud queue's own durable record, a file in the program folder: the id
// of a queue row is on disk before the row runs, and its answer after it
// ran, until the answer is safely in the row. So a row is never run twice,
// even when the process dies or the cloud connection drops between running
// a row and writing its answer: the next pass writes the recorded answer.
//
// The file is a log of lines "S id" (started), "A id answer" (answered; the
// answer is one line of JSON) and "D id" (done), each flushed to disk before
// the call returns; it is rewritten compactly when opened and emptied when
// nothing is pending. A torn last line (a crash mid-write) is ignored.
//
// Threading: one thread at a time (the queue worker's).

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace ordalo {

class QueueAnswerRecord {
 public:
  struct Entry {
    bool answered = false;
    std::string answer;
  };

  // Reads (and compacts) the file; raises std::runtime_error when it cannot
  // be read or written.
  explicit QueueAnswerRecord(std::filesystem::path file);
  ~QueueAnswerRecord();
  QueueAnswerRecord(const QueueAnswerRecord&) = delete;
  QueueAnswerRecord& operator=(const QueueAnswerRecord&) = delete;

  std::optional<Entry> Find(int64_t id) const;
  // Each raises std::runtime_error when the line cannot be made durable.
  void Started(int64_t id);
  void Answered(int64_t id, const std::string& answer);
  void Done(int64_t id);
  // Forgets the entries whose rows are no longer waiting in the queue (they
  // were answered, or the service took them back).
  void KeepOnly(const std::set<int64_t>& waiting);
  size_t Pending() const { return entries_.size(); }

 private:
  void Append(const std::string& line);
  void Rewrite();

  std::filesystem::path file_;
  int fd_ = -1;
  std::map<int64_t, Entry> entries_;
};

}  // namespace ordalo
