/*
 * Keeps buffered item lines on disk so they survive a crash. Each line, the keys later drawn for
 * it and its completion are appended as records framed by length and CRC-32, and Open replays them
 * to rebuild the live set, cutting off a torn tail. Writes and bookkeeping run under mu_, while
 * Sync and compaction also hold sync_mu_ so only one touches the disk at a time. Compaction writes
 * just the live records to a ".novo" copy and renames it over the file. A failed sync, an
 * unrecoverable write or a failed reopen sets broken_, after which writes, syncs and Compact
 * raise.
 */
#include "dispatch/durable_item_log.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <system_error>

namespace ordalo {

namespace {

// "ORDALOIB", format version, reserved.
constexpr char kMagic[8] = {'O', 'R', 'D', 'A', 'L', 'O', 'I', 'B'};
// The header is the 8 magic bytes, this 4-byte version and 4 reserved zero bytes, 16 in all.
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderSize = 16;
// Length and checksum before every record body.
constexpr size_t kRecordHead = 8;

// The first byte of every record body; replay stops at any other value.
enum RecordType : uint8_t { kAppended = 1, kKeys = 2, kDone = 3 };

// The common reflected CRC-32 (polynomial 0xEDB88320); its table is built on the first call.
uint32_t Crc32(const char* data, size_t n) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) c = table[(c ^ static_cast<unsigned char>(data[i])) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Little-endian, low byte first: Put(out, 0x0102, 2) appends 0x02 then 0x01. Bits above `bytes`
// are dropped.
void Put(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Reads back what Put wrote, low byte first.
uint64_t Get(const char* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  return v;
}

std::string Header() {
  std::string h(kMagic, sizeof kMagic);
  Put(h, kVersion, 4);
  Put(h, 0, 4);
  return h;
}

// The frame is a 4-byte body length, a 4-byte CRC of the body, then the body itself.
std::string Record(const std::string& body) {
  std::string r;
  Put(r, body.size(), 4);
  Put(r, Crc32(body.data(), body.size()), 4);
  return r + body;
}

int64_t ToMillis(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// The fixed part is type 1 + id 8 + order 4 + milliseconds 8 = 21 bytes, followed by the payload.
// The replay's `len >= 21` test relies on this layout.
std::string AppendedRecord(const LoggedLine& l) {
  std::string b(1, static_cast<char>(kAppended));
  Put(b, l.id, 8);
  Put(b, static_cast<uint32_t>(l.order), 4);
  Put(b, static_cast<uint64_t>(ToMillis(l.appended)), 8);
  return Record(b + l.payload);
}

// Body of 1 + 8 + 4 + 4 + 4 = 21 bytes, which the replay requires exactly.
std::string KeysRecord(uint64_t id, const LineKeys& k) {
  std::string b(1, static_cast<char>(kKeys));
  Put(b, id, 8);
  Put(b, static_cast<uint32_t>(k.codigo), 4);
  Put(b, static_cast<uint32_t>(k.numero_item), 4);
  Put(b, static_cast<uint32_t>(k.complemento), 4);
  return Record(b);
}

// Body of 1 + 8 = 9 bytes.
std::string DoneRecord(uint64_t id) {
  std::string b(1, static_cast<char>(kDone));
  Put(b, id, 8);
  return Record(b);
}

// The bytes this line takes in a compacted file: its appended record, plus a keys record once keys
// are drawn. A 100-byte payload with keys gives 8+21+100 + 8+21 = 158.
uint64_t LiveSize(const LoggedLine& l) {
  return kRecordHead + 21 + l.payload.size() + (l.keys.Drawn() ? kRecordHead + 21 : 0);
}

[[noreturn]] void ThrowErrno(const std::string& what, const std::filesystem::path& file) {
  throw std::system_error(errno, std::generic_category(),
                          "Arquivo de itens pendentes " + file.string() + ": " + what);
}

// pwrite at an explicit offset, so the descriptor's position never matters. Short writes and EINTR
// are retried, and a zero-byte write is reported as EIO.
void WriteAll(int fd, const std::string& data, uint64_t offset, const std::filesystem::path& file) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      ThrowErrno("erro ao gravar", file);
    }
    done += static_cast<size_t>(n);
  }
}

// Syncing the folder makes a file's creation or rename durable. errno is restored after close so
// the message reports the fsync error.
void SyncFolder(const std::filesystem::path& file) {
  int dir = open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) ThrowErrno("erro ao abrir a pasta", file);
  const int r = fsync(dir);
  const int err = errno;
  close(dir);
  errno = err;
  if (r != 0) ThrowErrno("erro ao sincronizar a pasta", file);
}

// Reads from offset 0 to end of file with pread, whatever the descriptor's position.
std::string ReadWhole(int fd, const std::filesystem::path& file) {
  std::string data;
  char buf[1 << 16];
  for (uint64_t off = 0;;) {
    ssize_t n = pread(fd, buf, sizeof buf, static_cast<off_t>(off));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowErrno("erro ao ler", file);
    if (n == 0) return data;
    data.append(buf, static_cast<size_t>(n));
    off += static_cast<uint64_t>(n);
  }
}

// One server per program folder: a second one appending to the same file
// would interleave records with the first.
void LockOrThrow(int fd, const std::filesystem::path& file) {
  // Non-blocking, so a second process fails at once instead of waiting.
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return;
  if (errno == EWOULDBLOCK)
    throw std::runtime_error("Arquivo de itens pendentes " + file.string() + " em uso por outro processo.");
  ThrowErrno("erro ao travar", file);
}

// Local time as yyyymmddhhmmss, used to name a set-aside file.
std::string Stamp() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
  return buf;
}

}  // namespace

DurableItemLog::DurableItemLog(std::filesystem::path path) : path_(std::move(path)) {}

DurableItemLog::~DurableItemLog() {
  if (fd_ >= 0) close(fd_);
}

// The caller's Recovery is reset first; a local one absorbs the results when none is given.
std::unique_ptr<DurableItemLog> DurableItemLog::Open(const std::filesystem::path& file, Recovery* recovered) {
  Recovery local;
  Recovery& r = recovered ? *recovered : local;
  r = Recovery{};
  std::unique_ptr<DurableItemLog> log(new DurableItemLog(file));
  if (!file.parent_path().empty()) std::filesystem::create_directories(file.parent_path());

  log->fd_ = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (log->fd_ < 0) ThrowErrno("erro ao abrir", file);
  LockOrThrow(log->fd_, file);
  // A rewrite cut short by a crash left its copy behind; the log is the file.
  std::error_code ignored;
  std::filesystem::remove(file.string() + ".novo", ignored);
  std::string data = ReadWhole(log->fd_, file);

  // An empty file is new. A non-empty one with a short header, wrong magic or wrong version is
  // unreadable.
  if (!data.empty() && (data.size() < kHeaderSize || data.compare(0, sizeof kMagic, kMagic, sizeof kMagic) != 0 ||
                        Get(data.data() + 8, 4) != kVersion)) {
    // Not a file this version can read: kept aside for support, never
    // overwritten, and a new one is started.
    close(log->fd_);
    log->fd_ = -1;
    r.set_aside = file.string() + ".ilegivel-" + Stamp();
    std::filesystem::rename(file, r.set_aside);
    log->fd_ = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (log->fd_ < 0) ThrowErrno("erro ao criar", file);
    LockOrThrow(log->fd_, file);
    data.clear();
  }
  // A new file: the header and the folder entry are synced before any line is accepted.
  if (data.empty()) {
    WriteAll(log->fd_, Header(), 0, file);
    if (fdatasync(log->fd_) != 0) ThrowErrno("erro ao sincronizar", file);
    SyncFolder(file);
    log->size_ = kHeaderSize;
    log->live_bytes_ = kHeaderSize;
    return log;
  }

  // Replay; the first record that does not read whole ends the log.
  size_t pos = kHeaderSize;
  uint64_t max_id = 0;
  // Loops while a whole record head remains; fewer leftover bytes count as a torn tail.
  while (data.size() - pos >= kRecordHead) {
    const uint64_t len = Get(data.data() + pos, 4);
    const uint32_t crc = static_cast<uint32_t>(Get(data.data() + pos + 4, 4));
    // Zero length or a body running past the data ends the replay.
    if (len == 0 || len > data.size() - pos - kRecordHead) break;
    const char* b = data.data() + pos + kRecordHead;
    if (Crc32(b, len) != crc) break;
    const uint8_t type = static_cast<uint8_t>(b[0]);
    if (type == kAppended && len >= 21) {
      LoggedLine l;
      l.id = Get(b + 1, 8);
      l.order = static_cast<int32_t>(Get(b + 9, 4));
      l.appended = std::chrono::system_clock::time_point(
          std::chrono::milliseconds(static_cast<int64_t>(Get(b + 13, 8))));
      l.payload.assign(b + 21, len - 21);
      max_id = std::max(max_id, l.id);
      log->live_[l.id] = std::move(l);
    } else if (type == kKeys && len == 21) {
      auto it = log->live_.find(Get(b + 1, 8));
      if (it != log->live_.end())
        it->second.keys = {static_cast<int32_t>(Get(b + 9, 4)), static_cast<int32_t>(Get(b + 13, 4)),
                           static_cast<int32_t>(Get(b + 17, 4))};
    } else if (type == kDone && len == 9) {
      log->live_.erase(Get(b + 1, 8));
    } else {
      // An unknown type, or a known type with the wrong length, ends the replay like a bad CRC.
      break;
    }
    pos += kRecordHead + len;
  }
  if (pos < data.size()) {
    // A record cut short by a crash (or garbage after it): later appends must
    // not land behind it, where a replay would never reach them.
    r.cut_bytes = data.size() - pos;
    if (ftruncate(log->fd_, static_cast<off_t>(pos)) != 0 || fdatasync(log->fd_) != 0)
      ThrowErrno("erro ao cortar o fim incompleto", file);
  }
  // New records are appended at the end of the last good record.
  log->size_ = pos;
  // Ids come from the highest appended id seen, including lines since marked done.
  log->next_id_ = max_id + 1;
  // live_bytes_ is recounted from the surviving lines, as a compacted file would hold them.
  log->live_bytes_ = kHeaderSize;
  for (auto& [id, l] : log->live_) {
    log->live_bytes_ += LiveSize(l);
    r.lines.push_back(l);
  }
  return log;
}

// Callers hold mu_. size_ is the offset where the next record goes.
void DurableItemLog::Write(const std::string& record) {
  if (broken_) throw std::runtime_error("Arquivo de itens pendentes " + path_.string() + ": gravação suspensa após um erro.");
  try {
    WriteAll(fd_, record, size_, path_);
  } catch (...) {
    // A record cut short would hide every later one from the replay.
    if (ftruncate(fd_, static_cast<off_t>(size_)) != 0) broken_ = true;
    throw;
  }
  // size_ advances only after a whole write. written_ counts bytes written since opening, for
  // Sync's tracking.
  size_ += record.size();
  written_ += record.size();
}

// next_id_ advances only once the record is written, so a failed append leaves no gap in the ids.
uint64_t DurableItemLog::Append(int order, std::chrono::system_clock::time_point appended, const std::string& payload) {
  std::lock_guard<std::mutex> lock(mu_);
  LoggedLine l{next_id_, order, appended, payload, {}};
  Write(AppendedRecord(l));
  ++next_id_;
  live_bytes_ += LiveSize(l);
  live_.emplace(l.id, std::move(l));
  return next_id_ - 1;
}

// An id not live writes nothing.
void DurableItemLog::RecordKeys(uint64_t id, const LineKeys& keys) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = live_.find(id);
  if (it == live_.end()) return;
  Write(KeysRecord(id, keys));
  live_bytes_ -= LiveSize(it->second);
  it->second.keys = keys;
  live_bytes_ += LiveSize(it->second);
}

// Marking an unknown or already done id writes nothing, so a repeated call is harmless.
void DurableItemLog::MarkDone(uint64_t id) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = live_.find(id);
  if (it == live_.end()) return;
  Write(DoneRecord(id));
  live_bytes_ -= LiveSize(it->second);
  live_.erase(it);
}

namespace {
std::atomic<bool>& SyncsFail() {
  static std::atomic<bool> fail{false};
  return fail;
}
// Under FailSyncsForTests(true) every sync fails with EIO, exercising the broken_ path.
int SyncData(int fd) {
  if (SyncsFail().load(std::memory_order_relaxed)) {
    errno = EIO;
    return -1;
  }
  return fdatasync(fd);
}
}  // namespace

void DurableItemLog::FailSyncsForTests(bool fail) { SyncsFail().store(fail); }

// A sync covers only the bytes written when it started (target). Returns at once when nothing new
// was written since the last sync.
void DurableItemLog::Sync() {
  std::lock_guard<std::mutex> sync_lock(sync_mu_);
  uint64_t target;
  int fd;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (broken_) throw std::runtime_error("Arquivo de itens pendentes " + path_.string() + ": gravação suspensa após um erro.");
    if (synced_ >= written_) return;
    target = written_;
    fd = fd_;
  }
  // Outside mu_: appends go on while the disk works, and the next sync
  // covers them.
  if (SyncData(fd) != 0) {
    const int err = errno;
    std::lock_guard<std::mutex> lock(mu_);
    // After a failed sync the kernel may have dropped the unwritten pages:
    // nothing in the file can be vouched for any more.
    broken_ = true;
    errno = err;
    ThrowErrno("erro ao sincronizar", path_);
  }
  std::lock_guard<std::mutex> lock(mu_);
  // max keeps synced_ from moving back.
  synced_ = std::max(synced_, target);
}

// Compacts only when the file exceeds kCompactAbove and holds more than twice the live bytes, for
// example 3 MB for 1 MB live.
void DurableItemLog::CompactIfWorthIt() {
  std::lock_guard<std::mutex> sync_lock(sync_mu_);
  std::lock_guard<std::mutex> lock(mu_);
  if (broken_ || size_ <= kCompactAbove || size_ <= 2 * live_bytes_) return;
  CompactLocked();
}

void DurableItemLog::Compact() {
  std::lock_guard<std::mutex> sync_lock(sync_mu_);
  std::lock_guard<std::mutex> lock(mu_);
  if (broken_) throw std::runtime_error("Arquivo de itens pendentes " + path_.string() + ": gravação suspensa após um erro.");
  CompactLocked();
}

// Runs with sync_mu_ and mu_ held, so no append or sync interleaves with the swap.
void DurableItemLog::CompactLocked() {
  std::string content = Header();
  for (const auto& [id, l] : live_) {
    content += AppendedRecord(l);
    if (l.keys.Drawn()) content += KeysRecord(id, l.keys);
  }
  const std::filesystem::path tmp = path_.string() + ".novo";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) ThrowErrno("erro ao criar a cópia compactada", tmp);
  try {
    WriteAll(fd, content, 0, tmp);
    if (fdatasync(fd) != 0) ThrowErrno("erro ao sincronizar a cópia compactada", tmp);
  } catch (...) {
    close(fd);
    std::error_code ec;
    std::filesystem::remove(tmp, ec);
    throw;
  }
  close(fd);
  // From the rename on, the new file is the log: the old descriptor must go.
  if (rename(tmp.c_str(), path_.c_str()) != 0) {
    const int err = errno;
    std::error_code ec;
    std::filesystem::remove(tmp, ec);
    errno = err;
    ThrowErrno("erro ao trocar pela cópia compactada", path_);
  }
  close(fd_);
  fd_ = open(path_.c_str(), O_RDWR | O_CLOEXEC);
  try {
    if (fd_ < 0) ThrowErrno("erro ao reabrir após compactar", path_);
    LockOrThrow(fd_, path_);  // the lock was on the old file
  } catch (...) {
    broken_ = true;
    throw;
  }
  // The new file holds exactly the header plus each live line's LiveSize, so both counters equal
  // its size.
  size_ = content.size();
  live_bytes_ = content.size();
  SyncFolder(path_);
  // Every live record is in the synced copy, so written_ counts as synced.
  synced_ = written_;  // every live record is in the synced copy
}

uint64_t DurableItemLog::FileSize() const {
  std::lock_guard<std::mutex> lock(mu_);
  return size_;
}

size_t DurableItemLog::LiveCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return live_.size();
}

}  // namespace ordalo
