/*
 * File services over POSIX calls: whole-file reads that accept only regular files, writes that
 * loop until every byte is out and report a failing close, and backup copies created exclusively
 * so none overwrites another. BackupCopyFolder lists a folder once, keeps the copies it wrote in a
 * deque under a mutex, and deletes the oldest outside the lock; one object per path lives in a
 * static registry for the whole process.
 */
#include "common/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/base64.hpp"
#include "common/pt_br.hpp"

namespace ordalo {
namespace {

std::string ErrorText(int err) { return std::strerror(err); }

// Reads the whole regular file; nothing when it cannot be opened or read.
std::optional<std::string> ReadAll(const std::filesystem::path& path, int& err) {
  // O_NONBLOCK: opening a FIFO must not hang; it has no effect on regular files.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    err = errno;
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    err = errno;
    ::close(fd);
    return std::nullopt;
  }
  // A directory reports EISDIR and any other non-regular file EINVAL, so the caller's message
  // names the reason.
  if (!S_ISREG(st.st_mode)) {
    err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return std::nullopt;
  }
  std::string content;
  // st_size only sizes the buffer; the loop still reads until read returns 0.
  content.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    content.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

// write may accept only part of the buffer, so the loop resumes from the bytes done; an error
// closes the descriptor before throwing.
void WriteAllAndClose(int fd, const std::filesystem::path& path, std::string_view content) {
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      throw std::runtime_error("Cannot write the file \"" + path.string() + "\": " + ErrorText(err));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    throw std::runtime_error("Cannot write the file \"" + path.string() + "\": " + ErrorText(errno));
  }
}

// The error_code overload turns any failure to inspect the folder into false instead of an
// exception.
bool FolderExists(const std::filesystem::path& dir) {
  std::error_code ec;
  return std::filesystem::is_directory(dir, ec);
}

}  // namespace

void WriteTextFile(const std::filesystem::path& path, std::string_view content, bool append) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    throw std::runtime_error("Cannot write the file \"" + path.string() + "\": " + ErrorText(errno));
  }
  WriteAllAndClose(fd, path, content);
}

std::string ReadTextFile(const std::filesystem::path& path) {
  int err = 0;
  auto content = ReadAll(path, err);
  if (!content) {
    throw std::runtime_error("Cannot read the file \"" + path.string() + "\": " + ErrorText(err));
  }
  std::string out;
  out.reserve(content->size());
  for (char c : *content) {
    // Breaks are dropped, not replaced: "ab\r\ncd" reads as "abcd".
    if (c != '\r' && c != '\n') out += c;
  }
  return out;
}

void SalvarArquivo(std::string_view content, const std::filesystem::path& dir,
                   std::string_view name, std::string_view ext) {
  if (!FolderExists(dir)) return;
  std::string file_name(name);
  file_name += ext;
  WriteTextFile(dir / file_name, content, false);
}

std::string BackupFileName(std::chrono::system_clock::time_point tp, std::string_view ext) {
  std::string name = "backup " + FormatDateTimeBr(tp, "dd-mm-yyyy hh-nn-ss-zzz");
  name += ext;
  return name;
}

std::filesystem::path SalvarBackupArquivo(std::string_view content, const std::filesystem::path& dir,
                                          std::string_view ext) {
  // No look at the folder first (two copies per request): creating the file
  // in a missing folder fails with ENOENT, and that is the same answer. No
  // folder named at all is missing too (not the working folder).
  if (dir.empty()) return {};
  const std::string stem = BackupFileName(std::chrono::system_clock::now(), "");
  // Example: two copies in one millisecond become "backup 05-03-2024 14-22-07-123.json" and
  // "backup 05-03-2024 14-22-07-123 #2.json"; once the 10000th name is also taken, EEXIST throws.
  for (int n = 1;; ++n) {
    std::string name = stem;
    if (n > 1) name += " #" + std::to_string(n);
    name += ext;
    const std::filesystem::path path = dir / name;
    // O_EXCL: an existing copy is never overwritten; the next suffix is tried.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST && n < 10000) continue;
      // The folder is checked only after a failed open, so a missing folder gives an empty path
      // rather than an exception.
      if ((errno == ENOENT || errno == ENOTDIR) && !FolderExists(dir)) return {};
      throw std::runtime_error("Cannot write the file \"" + path.string() + "\": " + ErrorText(errno));
    }
    WriteAllAndClose(fd, path, content);
    return path;
  }
}

namespace {

// The folder's "backup " files, oldest first.
std::vector<std::filesystem::path> ListBackupCopies(const std::filesystem::path& dir) {
  std::error_code ec;
  std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> copies;
  for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code e;
    // Only regular files with the "backup " prefix are collected, so other files in the folder are
    // never pruned.
    if (name.rfind("backup ", 0) != 0 || !it->is_regular_file(e)) continue;
    copies.emplace_back(it->last_write_time(e), it->path());
  }
  std::sort(copies.begin(), copies.end());
  std::vector<std::filesystem::path> paths;
  paths.reserve(copies.size());
  for (auto& c : copies) paths.push_back(std::move(c.second));
  return paths;
}

}  // namespace

void PruneBackupCopies(const std::filesystem::path& dir, std::size_t keep) {
  const auto copies = ListBackupCopies(dir);
  std::error_code ec;
  // Written as i + keep so nothing underflows when keep exceeds the count: with 7 copies and keep
  // 5, i runs 0 and 1, removing the two oldest.
  for (std::size_t i = 0; i + keep < copies.size(); ++i) std::filesystem::remove(copies[i], ec);
}

struct BackupCopyFolder::State {
  std::mutex mutex;
  bool listed = false;
  std::deque<std::filesystem::path> copies;  // oldest first
};

BackupCopyFolder::BackupCopyFolder(std::filesystem::path dir) : dir_(std::move(dir)), state_(new State) {}

BackupCopyFolder& BackupCopyFolder::For(const std::filesystem::path& dir) {
  static std::mutex registry_mutex;
  static std::map<std::filesystem::path, BackupCopyFolder*> registry;
  std::lock_guard<std::mutex> lock(registry_mutex);
  // operator[] inserts a null slot on first use; the object put there is never deleted, so the
  // returned reference stays valid.
  BackupCopyFolder*& folder = registry[dir];
  if (!folder) folder = new BackupCopyFolder(dir);
  return *folder;
}

void BackupCopyFolder::Save(std::string_view content, std::string_view ext, std::size_t keep) {
  // The file is written before the lock is taken; only the list update is serialised.
  const std::filesystem::path written = SalvarBackupArquivo(content, dir_, ext);
  std::vector<std::filesystem::path> doomed;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // With keep 0 there is no limit, so no list is kept; the next save with a limit lists the
    // folder afresh.
    if (written.empty() || keep == 0) {
      // A folder that went away is listed again when it comes back.
      state_->listed = false;
      state_->copies.clear();
      return;
    }
    if (!state_->listed) {
      // A fresh listing already holds the file just written, so it is not pushed again.
      const auto listed = ListBackupCopies(dir_);
      state_->copies.assign(listed.begin(), listed.end());
      state_->listed = true;
    } else {
      state_->copies.push_back(written);
    }
    while (state_->copies.size() > keep) {
      doomed.push_back(std::move(state_->copies.front()));
      state_->copies.pop_front();
    }
  }
  std::error_code ec;
  // Removal runs outside the lock; a path that fails to go is forgotten until the folder is listed
  // again.
  for (const auto& path : doomed) std::filesystem::remove(path, ec);
}

std::string ArquivoParaBase64(const std::filesystem::path& path) {
  int err = 0;
  const auto content = ReadAll(path, err);
  return content ? EncodeBase64(*content) : std::string();
}

}  // namespace ordalo
