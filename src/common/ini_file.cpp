#include "common/ini_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "common/ini_syntax.hpp"
#include "common/text.hpp"

namespace ordalo {
namespace ini_detail {

// The bytes of one version of the file. Immutable once built, so readers share
// it without locks.
struct Content {
  std::string bytes;
};

// Shared by every IniFile on one canonical path.
struct PathState : std::enable_shared_from_this<PathState> {
  std::filesystem::path canonical;
  std::mutex write_mutex;  // serialises read-modify-write cycles
  std::mutex cache_mutex;  // guards stamp and content
  Stamp stamp;
  std::shared_ptr<const Content> content;
  // The file's times were well in the past when it was read (see Settled).
  bool settled = false;
};

// File times come from a coarse clock (a few milliseconds), so a file
// rewritten in place with the same size within one tick keeps its stamp.
// Bytes read while the file's last change is that recent are used once and
// read again next time; only a file quiet for a second is trusted by stamp.
bool Settled(const Stamp& stamp) {
  if (!stamp.exists) return true;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const auto latest = std::max(stamp.mtime.tv_sec, stamp.ctime.tv_sec);
  return now.tv_sec - latest >= 2;
}

bool IsIniBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view TrimBlanks(std::string_view s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && IsIniBlank(s[b])) ++b;
  while (e > b && IsIniBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Reads the line starting at `pos`; false at the end of the bytes.
bool NextLine(std::string_view bytes, std::size_t pos, IniLine& line) {
  if (pos >= bytes.size()) return false;
  line = IniLine{};
  line.begin = pos;
  const std::size_t nl = bytes.find('\n', pos);
  if (nl == std::string_view::npos) {
    line.text_end = line.end = bytes.size();
  } else {
    line.end = nl + 1;
    line.text_end = (nl > pos && bytes[nl - 1] == '\r') ? nl - 1 : nl;
  }
  std::string_view raw = bytes.substr(pos, line.text_end - pos);
  if (pos == 0 && raw.substr(0, kUtf8Bom.size()) == kUtf8Bom) raw.remove_prefix(kUtf8Bom.size());
  const std::string_view text = TrimBlanks(raw);
  if (text.empty() || text.front() == ';') return true;
  if (text.front() == '[') {
    const std::size_t close = text.rfind(']');
    if (close != std::string_view::npos) {
      line.kind = IniLine::kSection;
      line.name = text.substr(1, close - 1);
      return true;
    }
  }
  const std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) {
    line.kind = IniLine::kText;
    return true;
  }
  line.kind = IniLine::kKey;
  line.name = TrimBlanks(text.substr(0, eq));
  line.value = TrimBlanks(text.substr(eq + 1));
  std::size_t value_start = static_cast<std::size_t>(text.data() - bytes.data()) + eq + 1;
  while (value_start < line.text_end && (bytes[value_start] == ' ' || bytes[value_start] == '\t')) ++value_start;
  line.value_start = value_start;
  return true;
}

// The line break that lines added to this file get: the file's first one.
std::string_view NewlineOf(std::string_view bytes) {
  const std::size_t nl = bytes.find('\n');
  if (nl == std::string_view::npos) return "\n";
  return (nl > 0 && bytes[nl - 1] == '\r') ? "\r\n" : "\n";
}

std::string OneLine(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

namespace {
std::string ErrorText(int err) { return std::strerror(err); }
}  // namespace

// Reads the file: its stamp and bytes, or a missing stamp and no bytes when it
// does not exist or cannot be read (Windows reads such a file as empty).
std::pair<Stamp, std::string> ReadFile(const std::filesystem::path& path) {
  std::pair<Stamp, std::string> result;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return result;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return result;
  }
  result.first = Stamp::Of(st);
  std::string& bytes = result.second;
  bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (true) {
    if (done == bytes.size()) bytes.resize(bytes.size() + 16384);  // the file grew
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      done = 0;
      result.first = Stamp{};
      break;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  ::close(fd);
  return result;
}

Stamp StatFile(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Stamp{};
  return Stamp::Of(st);
}

// Writes `bytes` beside the file and renames it into place. Returns the stamp
// of the new file, or a missing stamp when it cannot be known for sure.
Stamp ReplaceFile(const std::filesystem::path& path, const std::string& bytes, bool durable, unsigned new_mode) {
  static std::atomic<unsigned long> counter{0};
  const std::filesystem::path dir = path.parent_path();
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    throw std::runtime_error("Cannot write the settings file \"" + path.string() + "\": the folder \"" +
                             dir.string() + "\" does not exist");
  }
  const std::filesystem::path temp =
      dir / ("." + path.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
             std::to_string(counter.fetch_add(1)));
  auto fail = [&](const std::string& what, int err) {
    ::unlink(temp.c_str());
    throw std::runtime_error("Cannot write the settings file \"" + path.string() + "\": " + what + ": " +
                             ErrorText(err));
  };

  struct stat old {};
  const bool had_file = ::stat(path.c_str(), &old) == 0;
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(new_mode));
  if (fd < 0) fail("cannot create \"" + temp.string() + "\"", errno);
  if (had_file) {
    // Keep the file's permissions and, when we may, its owner.
    (void)::fchmod(fd, old.st_mode & 07777);
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) (void)::fchown(fd, old.st_uid, old.st_gid);
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      fail("write failed", err);
    }
    done += static_cast<std::size_t>(n);
  }
  if (durable && ::fdatasync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    fail("sync failed", err);
  }
  struct stat written {};
  const bool have_written = ::fstat(fd, &written) == 0;
  if (::close(fd) != 0) fail("close failed", errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) fail("rename failed", errno);
  // The rename may touch the ctime: stat again, and trust the result only when it
  // is still our file.
  const Stamp now = StatFile(path);
  if (!have_written || !now.exists || now.dev != written.st_dev || now.ino != written.st_ino ||
      now.size != static_cast<off_t>(bytes.size())) {
    return Stamp{};
  }
  return now;
}

}  // namespace ini_detail

namespace {

using ini_detail::Content;
using ini_detail::IniLine;
using ini_detail::NextLine;
using ini_detail::OneLine;
using ini_detail::PathState;
using ini_detail::ReadFile;
using ini_detail::ReplaceFile;
using ini_detail::Stamp;
using ini_detail::StatFile;

// Calls visit(line) for each line of the first section named `section`
// (ignoring case), the header excluded; returns whether that section exists.
// visit returns false to stop early.
template <typename Visit>
bool ForEachLineOfSection(std::string_view bytes, std::string_view section, Visit visit) {
  IniLine line;
  bool inside = false;
  for (std::size_t pos = 0; NextLine(bytes, pos, line); pos = line.end) {
    if (line.kind == IniLine::kSection) {
      if (inside) return true;  // the first section of that name ends here
      inside = EqualsIgnoreCase(line.name, section);
      continue;
    }
    if (inside && !visit(line)) return true;
  }
  return inside;
}

// The first key of that name in the first section of that name.
std::optional<IniLine> FindKey(std::string_view bytes, std::string_view section, std::string_view key) {
  std::optional<IniLine> found;
  ForEachLineOfSection(bytes, section, [&](const IniLine& line) {
    if (line.kind == IniLine::kKey && EqualsIgnoreCase(line.name, key)) {
      found = line;
      return false;
    }
    return true;
  });
  return found;
}

// What a thread's open read scope has checked: per path, the content it found
// and when. Within a scope a file checked a moment ago is not checked again.
struct ScopeEntry {
  std::shared_ptr<const PathState> state;  // kept alive: its address is the key
  std::shared_ptr<const Content> content;
  std::chrono::steady_clock::time_point checked;
};
struct ReadScopeState {
  int depth = 0;
  std::vector<ScopeEntry> seen;
};
thread_local ReadScopeState tls_scope;

// Long enough for the burst of reads of one step, short enough that a request
// that waits for a file to change (a polling loop) still sees the change.
constexpr std::chrono::milliseconds kScopeReuse{100};

ScopeEntry* ScopeEntryFor(const PathState& state) {
  for (auto& e : tls_scope.seen)
    if (e.state.get() == &state) return &e;
  return nullptr;
}

// A write of this thread is seen by its next read, scope or not.
void ForgetInScope(const PathState& state) {
  std::erase_if(tls_scope.seen, [&](const ScopeEntry& e) { return e.state.get() == &state; });
}

std::shared_ptr<const Content> CheckedContent(PathState& state);

// The current content of the file, from the cache when the file has not changed.
std::shared_ptr<const Content> Current(PathState& state) {
  if (tls_scope.depth == 0) return CheckedContent(state);
  const auto now = std::chrono::steady_clock::now();
  if (ScopeEntry* e = ScopeEntryFor(state); e && now - e->checked < kScopeReuse) return e->content;
  auto content = CheckedContent(state);
  if (ScopeEntry* e = ScopeEntryFor(state)) {
    e->content = content;
    e->checked = now;
  } else {
    tls_scope.seen.push_back(ScopeEntry{state.shared_from_this(), content, now});
  }
  return content;
}

std::shared_ptr<const Content> CheckedContent(PathState& state) {
  const Stamp now = StatFile(state.canonical);
  {
    std::lock_guard<std::mutex> lock(state.cache_mutex);
    if (state.content && state.settled && state.stamp == now) return state.content;
  }
  auto [stamp, bytes] = ReadFile(state.canonical);
  auto content = std::make_shared<const Content>(Content{std::move(bytes)});
  std::lock_guard<std::mutex> lock(state.cache_mutex);
  state.stamp = stamp;
  state.settled = Settled(stamp);
  state.content = content;
  return content;
}

// The process-wide state of a canonical path. States live as long as some
// IniFile uses them; objects alive at the same time always share one.
std::shared_ptr<PathState> StateFor(const std::filesystem::path& canonical) {
  static std::mutex registry_mutex;
  static std::unordered_map<std::string, std::weak_ptr<PathState>> registry;
  std::lock_guard<std::mutex> lock(registry_mutex);
  auto& slot = registry[canonical.string()];
  if (auto state = slot.lock()) return state;
  auto state = std::make_shared<PathState>();
  state->canonical = canonical;
  slot = state;
  if (registry.size() > 64) {
    std::erase_if(registry, [](const auto& item) { return item.second.expired(); });
  }
  return state;
}

std::filesystem::path CanonicalOf(const std::filesystem::path& path) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  if (ec) absolute = path;
  auto canonical = std::filesystem::weakly_canonical(absolute, ec);
  return ec ? absolute.lexically_normal() : canonical;
}

// Delphi StrToIntDef on the text ReadInteger prepared: optional sign, then
// decimal digits, or hexadecimal digits after '$' or "0x".
std::optional<int> ParseDelphiInteger(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= text.size() || text[i] == '+' || text[i] == '-') return std::nullopt;
  const char* first = text.data() + i;
  const char* last = text.data() + text.size();
  unsigned long long magnitude = 0;
  const auto r = std::from_chars(first, last, magnitude, base);
  if (r.ec != std::errc() || r.ptr != last) return std::nullopt;
  if (base == 10) {
    if (magnitude > (negative ? 2147483648ull : 2147483647ull)) return std::nullopt;
    return static_cast<int>(negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude));
  }
  if (magnitude > 0xFFFFFFFFull) return std::nullopt;
  // Hexadecimal covers the 32 bits: $FFFFFFFF is -1, as in Delphi.
  const auto bits = static_cast<std::uint32_t>(negative ? (0ull - magnitude) : magnitude);
  return static_cast<int>(bits);
}

// Runs one read-modify-write cycle under the path's write lock. `change` gets
// the current content and returns the new bytes, or nothing to leave the file
// alone.
template <typename Change>
void Modify(PathState& state, bool durable, Change change) {
  std::lock_guard<std::mutex> lock(state.write_mutex);
  // The file on disk is checked under our lock, so a change made by any other
  // writer since our last look is seen here.
  ForgetInScope(state);
  const auto content = CheckedContent(state);
  std::optional<std::string> bytes = change(*content);
  if (!bytes) return;
  const Stamp stamp = ReplaceFile(state.canonical, *bytes, durable);
  auto updated = stamp.exists ? std::make_shared<const Content>(Content{std::move(*bytes)}) : nullptr;
  std::lock_guard<std::mutex> cache_lock(state.cache_mutex);
  state.stamp = stamp;
  state.settled = Settled(stamp);
  state.content = updated;
}

// The state of a path as given, resolved once: most IniFile objects live for
// one request and open the same few absolute paths, so resolving the path
// (several system calls) and losing the cached bytes with the last object
// would be paid on every request. Absolute paths only (a relative one depends
// on the working folder); the few dozen states kept stay alive with their
// cached bytes, which are still checked against the file on every read.
std::shared_ptr<PathState> ResolvedStateFor(const std::filesystem::path& path) {
  if (!path.is_absolute()) return StateFor(CanonicalOf(path));
  static std::mutex memo_mutex;
  static std::unordered_map<std::string, std::shared_ptr<PathState>> memo;
  {
    std::lock_guard<std::mutex> lock(memo_mutex);
    if (auto it = memo.find(path.native()); it != memo.end()) return it->second;
  }
  auto state = StateFor(CanonicalOf(path));
  std::lock_guard<std::mutex> lock(memo_mutex);
  if (memo.size() >= 64) memo.clear();  // daily log files keep adding paths
  memo.emplace(path.native(), state);
  return state;
}

}  // namespace

IniFile::IniFile(std::filesystem::path path, bool durable)
    : path_(std::move(path)), durable_(durable), state_(ResolvedStateFor(path_)) {}

IniFile::ReadScope::ReadScope() { ++tls_scope.depth; }

IniFile::ReadScope::~ReadScope() {
  if (--tls_scope.depth == 0) tls_scope.seen.clear();
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view default_value) const {
  const auto content = Current(*state_);
  const auto line = FindKey(content->bytes, section, key);
  return std::string(line ? line->value : default_value);
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int default_value) const {
  const auto content = Current(*state_);
  const auto line = FindKey(content->bytes, section, key);
  if (!line) return default_value;
  return ParseDelphiInteger(line->value).value_or(default_value);
}

bool IniFile::SectionExists(std::string_view section) const {
  const auto content = Current(*state_);
  return ForEachLineOfSection(content->bytes, section, [](const IniLine&) { return false; });
}

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
  const auto content = Current(*state_);
  return FindKey(content->bytes, section, key).has_value();
}

std::vector<std::string> IniFile::ReadSections() const {
  const auto content = Current(*state_);
  std::vector<std::string> names;
  IniLine line;
  for (std::size_t pos = 0; NextLine(content->bytes, pos, line); pos = line.end) {
    if (line.kind == IniLine::kSection) names.emplace_back(line.name);
  }
  return names;
}

std::vector<std::string> IniFile::ReadSection(std::string_view section) const {
  const auto content = Current(*state_);
  std::vector<std::string> keys;
  ForEachLineOfSection(content->bytes, section, [&](const IniLine& line) {
    if (line.kind == IniLine::kKey) keys.emplace_back(line.name);
    return true;
  });
  return keys;
}

std::vector<std::pair<std::string, std::string>> IniFile::ReadSectionValues(std::string_view section) const {
  const auto content = Current(*state_);
  std::vector<std::pair<std::string, std::string>> pairs;
  ForEachLineOfSection(content->bytes, section, [&](const IniLine& line) {
    if (line.kind == IniLine::kKey) pairs.emplace_back(line.name, line.value);
    return true;
  });
  return pairs;
}

std::optional<std::string> ini_detail::WriteStringBytes(std::string_view bytes, std::string_view section,
                                                      std::string_view key, std::string_view value) {
  const std::string_view nl = NewlineOf(bytes);
  std::optional<IniLine> key_line;
  std::optional<IniLine> last_text;  // the section's last line other than blank or comment
  const bool section_found = ForEachLineOfSection(bytes, section, [&](const IniLine& line) {
    if (line.kind == IniLine::kKey && EqualsIgnoreCase(line.name, key)) {
      key_line = line;
      return false;
    }
    if (line.kind != IniLine::kIgnored) last_text = line;
    return true;
  });
  std::string out;
  out.reserve(bytes.size() + section.size() + key.size() + value.size() + 16);
  if (key_line) {
    // The line keeps its key as spelled and its blanks around '='.
    if (bytes.substr(key_line->value_start, key_line->text_end - key_line->value_start) == value) {
      return std::nullopt;  // already so
    }
    out.append(bytes.substr(0, key_line->value_start));
    out.append(value);
    out.append(bytes.substr(key_line->text_end));
    return out;
  }
  if (section_found) {
    // After the section's last line of text (or its header): blank lines and
    // comments that follow stay before the next section.
    std::size_t after = 0;
    if (last_text) {
      after = last_text->end;
    } else {
      IniLine header;
      std::size_t pos = 0;
      while (NextLine(bytes, pos, header) &&
             !(header.kind == IniLine::kSection && EqualsIgnoreCase(header.name, section))) {
        pos = header.end;
      }
      after = header.end;
    }
    out.append(bytes.substr(0, after));
    if (after == bytes.size() && !bytes.empty() && bytes.back() != '\n') out.append(nl);
    out.append(key).append("=").append(value).append(nl);
    out.append(bytes.substr(after));
    return out;
  }
  out.append(bytes);
  if (!bytes.empty()) {
    if (bytes.back() != '\n') out.append(nl);
    // A blank line before the new section, unless the file ends with one.
    const std::string_view body = std::string_view(out).substr(0, out.size() - 1);  // without the last '\n'
    const std::size_t previous = body.rfind('\n');
    const std::string_view last_line = previous == std::string_view::npos ? body : body.substr(previous + 1);
    if (!TrimBlanks(last_line).empty()) out.append(nl);
  }
  out.append("[").append(section).append("]").append(nl);
  out.append(key).append("=").append(value).append(nl);
  return out;
}

void IniFile::WriteString(std::string_view section_name, std::string_view key_name, std::string_view value_text) {
  const std::string section = OneLine(section_name);
  const std::string key = OneLine(key_name);
  const std::string value = OneLine(value_text);
  Modify(*state_, durable_, [&](const Content& content) {
    return ini_detail::WriteStringBytes(content.bytes, section, key, value);
  });
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::EraseKey(std::string_view section, std::string_view key) {
  Modify(*state_, durable_, [&](const Content& content) -> std::optional<std::string> {
    const std::string_view bytes = content.bytes;
    const auto line = FindKey(bytes, section, key);
    if (!line) return std::nullopt;
    std::string out;
    out.append(bytes.substr(0, line->begin));
    out.append(bytes.substr(line->end));
    return out;
  });
}

}  // namespace ordalo
