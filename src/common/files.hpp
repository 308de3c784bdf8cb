#pragma once
// The file services of the data-access base as free functions:
// writing and reading text files, saving copies into a folder only when that
// folder exists, the timestamped backup copies and the file-to-base64 encoder.
//
// Text is written as the bytes it holds (the system's internal text is UTF-8);
// no code page conversion happens here. The functions keep no state; concurrent
// calls on different files are safe, on the same file the last writer wins.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace ordalo {

// Writes `content` to `path`; appends when `append` is true and the file exists,
// otherwise creates or overwrites it. Raises std::runtime_error on any failure.
void WriteTextFile(const std::filesystem::path& path, std::string_view content, bool append);

// The whole file with its line breaks (every CR and LF) removed, the lines
// joined. Raises std::runtime_error when the file is missing or unreadable.
std::string ReadTextFile(const std::filesystem::path& path);

// When the folder `dir` exists, writes `content` to dir/(name + ext),
// overwriting; otherwise does nothing. A failure inside an existing folder raises.
void SalvarArquivo(std::string_view content, const std::filesystem::path& dir,
                   std::string_view name, std::string_view ext);

// "backup " + local time "dd-mm-yyyy hh-nn-ss-zzz" + ext, for example
// "backup 05-03-2024 14-22-07-123.json".
std::string BackupFileName(std::chrono::system_clock::time_point tp, std::string_view ext);

// When the folder `dir` exists, writes `content` to a new file
// dir/BackupFileName(now, ext), readable by its owner only (copies of requests
// hold clients' documents and telephones); otherwise does nothing. A copy never
// replaces another: a second copy of the same millisecond gets " #2" (then
// " #3", ...) before the extension. The folder is never created. A failure
// inside an existing folder raises.
// Returns the path written (empty when the folder does not exist).
std::filesystem::path SalvarBackupArquivo(std::string_view content, const std::filesystem::path& dir,
                                          std::string_view ext);

// Deletes the oldest "backup " files of `dir` (by modification time) until at
// most `keep` remain, so that copies can never fill the disk. Errors are
// ignored: a copy that cannot be deleted now is tried again next time.
void PruneBackupCopies(const std::filesystem::path& dir, std::size_t keep);

// The backup copies of one folder, kept to at most `keep` files (0: no limit)
// as PruneBackupCopies keeps them, without listing the folder again and again:
// it is listed at the first copy (and again after it was missing), the copies
// written since are remembered in order and the oldest deleted as new ones
// come. One object per folder in the process (For); thread-safe.
class BackupCopyFolder {
 public:
  static BackupCopyFolder& For(const std::filesystem::path& dir);
  // SalvarBackupArquivo into the folder, then the oldest copies beyond `keep` go.
  void Save(std::string_view content, std::string_view ext, std::size_t keep);

 private:
  explicit BackupCopyFolder(std::filesystem::path dir);
  struct State;
  std::filesystem::path dir_;
  State* state_;  // lives as long as the process
};

// The whole content of the file in base64 (one line, '=' padded); an empty text
// when the file does not exist, is not a regular file or cannot be read.
std::string ArquivoParaBase64(const std::filesystem::path& path);

}  // namespace ordalo
