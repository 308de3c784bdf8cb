/*
 * Keeps the queue record as an append-only file mirrored by the in-memory entries. The constructor
 * replays the file's complete lines into entries_ and calls Rewrite, which writes a compact copy
 * aside, moves it into place and opens it for appending. Started, Answered and Done each append
 * one line, synced to disk, before changing entries_, so memory never runs ahead of the file.
 * KeepOnly rewrites the file when it drops entries.
 */
#include "workers/queue_answer_record.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ordalo {

namespace {

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& file) {
  throw std::runtime_error("Registro da fila " + file.string() + ": " + what + ": " + std::strerror(errno));
}

void WriteAll(int fd, const std::string& data, const std::filesystem::path& file) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("escrita", file);
    }
    done += static_cast<size_t>(n);
  }
}

bool ParseId(const std::string& text, int64_t& id) {
  // At most 19 characters of digits and '-'; a value past the int64 range, such as
  // 9223372036854775808, makes stoll raise and the line is skipped.
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789-") != std::string::npos) return false;
  try {
    id = std::stoll(text);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

QueueAnswerRecord::QueueAnswerRecord(std::filesystem::path file) : file_(std::move(file)) {
  std::ifstream in(file_, std::ios::binary);
  if (in) {
    std::string content((std::istreambuf_iterator<char>(in)), {});
    size_t pos = 0;
    // Only complete lines count: a torn last line was never acknowledged.
    for (size_t end; (end = content.find('\n', pos)) != std::string::npos; pos = end + 1) {
      const std::string line = content.substr(pos, end - pos);
      // A line needs a kind letter, a space and at least one id character; anything else is
      // skipped.
      if (line.size() < 3 || line[1] != ' ') continue;
      const size_t sp = line.find(' ', 2);
      int64_t id = 0;
      if (!ParseId(line.substr(2, sp == std::string::npos ? std::string::npos : sp - 2), id)) continue;
      switch (line[0]) {
        case 'S':
          // operator[] keeps an answer already read for this id and otherwise makes an unanswered
          // entry.
          entries_[id];
          break;
        case 'A':
          // An 'A' line without a space after the id carries no answer and is ignored.
          if (sp != std::string::npos) entries_[id] = Entry{true, line.substr(sp + 1)};
          break;
        case 'D':
          entries_.erase(id);
          break;
      }
    }
  }
  Rewrite();
}

QueueAnswerRecord::~QueueAnswerRecord() {
  if (fd_ >= 0) ::close(fd_);
}

void QueueAnswerRecord::Rewrite() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  const std::filesystem::path tmp = file_.string() + ".tmp";
  std::string content;
  for (const auto& [id, e] : entries_) {
    content += "S " + std::to_string(id) + "\n";
    // The S line comes before the A line, so a reload rebuilds the same entry.
    if (e.answered) content += "A " + std::to_string(id) + " " + e.answer + "\n";
  }
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) Fail("criação", tmp);
  try {
    WriteAll(fd, content, tmp);
    // The copy is synced before the rename, so after a crash the file's name holds either the old
    // content or the complete new one.
    if (::fsync(fd) != 0) Fail("fsync", tmp);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  if (::rename(tmp.c_str(), file_.c_str()) != 0) Fail("renomear", file_);
  // The directory is synced so that the rename itself is on disk; a directory that cannot be
  // opened is passed over.
  if (int dir = ::open(file_.parent_path().empty() ? "." : file_.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
      dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  fd_ = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd_ < 0) Fail("abertura", file_);
}

void QueueAnswerRecord::Append(const std::string& line) {
  // fd_ is -1 after a Rewrite that failed before reopening the file; the next append tries the
  // whole rewrite again.
  if (fd_ < 0) Rewrite();
  WriteAll(fd_, line, file_);
  if (::fdatasync(fd_) != 0) Fail("fdatasync", file_);
}

std::optional<QueueAnswerRecord::Entry> QueueAnswerRecord::Find(int64_t id) const {
  auto it = entries_.find(id);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void QueueAnswerRecord::Started(int64_t id) {
  Append("S " + std::to_string(id) + "\n");
  entries_[id];
}

void QueueAnswerRecord::Answered(int64_t id, const std::string& answer) {
  // An answer is one line of JSON; a raw line break would split the record.
  if (answer.find('\n') != std::string::npos || answer.find('\r') != std::string::npos)
    throw std::logic_error("queue answer with a line break");
  Append("A " + std::to_string(id) + " " + answer + "\n");
  entries_[id] = Entry{true, answer};
}

void QueueAnswerRecord::Done(int64_t id) {
  // An unknown id writes nothing.
  if (!entries_.count(id)) return;
  Append("D " + std::to_string(id) + "\n");
  entries_.erase(id);
  // Nothing pending: the file starts empty again instead of growing.
  if (entries_.empty() && fd_ >= 0 && ::ftruncate(fd_, 0) == 0) ::fdatasync(fd_);
}

void QueueAnswerRecord::KeepOnly(const std::set<int64_t>& waiting) {
  bool changed = false;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (waiting.count(it->first)) {
      ++it;
    } else {
      it = entries_.erase(it);
      changed = true;
    }
  }
  // The file is rewritten only when an entry was dropped.
  if (changed) Rewrite();
}

}  // namespace ordalo
