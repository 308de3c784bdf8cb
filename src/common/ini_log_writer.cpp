#include "common/ini_log_writer.hpp"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "common/ini_document.hpp"
#include "common/ini_syntax.hpp"

namespace ordalo {

namespace {
// A file without entries for this long is dropped from memory; a later entry
// reads it again.
constexpr std::chrono::seconds kIdle{60};
}  // namespace

struct IniLogWriter::FileState {
  std::filesystem::path path;
  // Guarded by mu_.
  std::vector<Entry> queued;
  std::chrono::steady_clock::time_point last_entry;
  // Guarded by pass_mu_.
  std::vector<Entry> unsaved;  // taken from the queue, not yet on disk
  std::size_t applied = 0;     // how many of `unsaved` the document holds
  std::optional<IniDocument> doc;
  ini_detail::Stamp stamp;  // the file as the writer last read or wrote it
  bool failing = false;     // the last try failed (and was reported)
  // Section "\n" key -> the first suffix not yet tried for it. Keys are never
  // removed from `doc`, so every suffix below it is taken; without this, a
  // busy second in one section would probe every earlier suffix again.
  std::unordered_map<std::string, int> next_suffix;
};

IniLogWriter::IniLogWriter(ErrorSink on_error, IniLogWriterOptions options)
    : on_error_(std::move(on_error)), options_(options) {
  thread_ = std::thread([this] { Loop(); });
}

IniLogWriter::~IniLogWriter() { Stop(); }

void IniLogWriter::Write(const std::filesystem::path& file, std::string section, std::string key,
                         std::string value) {
  bool at_once = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    std::unique_ptr<FileState>& state = files_[file.string()];
    if (!state) {
      state = std::make_unique<FileState>();
      state->path = file;
    }
    state->queued.push_back({std::move(section), std::move(key), std::move(value)});
    state->last_entry = std::chrono::steady_clock::now();
    if (stopped_) {
      at_once = true;
    } else {
      const auto when = state->last_entry + options_.delay;
      if (!due_ || when < *due_) {
        due_ = when;
        wake_.notify_one();
      }
    }
  }
  if (at_once) Pass();
}

void IniLogWriter::Flush() { Pass(); }

void IniLogWriter::Stop() {
  std::lock_guard<std::mutex> once(stop_mu_);
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopped_) return;
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopped_ = true;
  }
  Pass(/*final_pass=*/true);
}

void IniLogWriter::Loop() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!stopping_) {
    if (!due_) {
      wake_.wait(lock);
      continue;
    }
    if (std::chrono::steady_clock::now() < *due_) {
      wake_.wait_until(lock, *due_);
      continue;
    }
    due_.reset();
    lock.unlock();
    Pass();
    lock.lock();
  }
}

void IniLogWriter::Pass(bool final_pass) {
  std::vector<std::string> errors;
  {
    std::lock_guard<std::mutex> pass(pass_mu_);
    std::vector<FileState*> work;
    {
      std::lock_guard<std::mutex> lock(mu_);
      for (auto& [name, file] : files_) {
        if (!file->queued.empty()) {
          file->unsaved.insert(file->unsaved.end(), std::make_move_iterator(file->queued.begin()),
                               std::make_move_iterator(file->queued.end()));
          file->queued.clear();
        }
        if (!file->unsaved.empty()) work.push_back(file.get());
      }
    }
    // Files are only dropped under pass_mu_, so `work` stays valid here.
    for (FileState* file : work) {
      try {
        Save(*file);
        file->failing = false;
      } catch (const std::exception& e) {
        if (!file->failing) errors.push_back("Não foi possível gravar \"" + file->path.string() + "\": " + e.what());
        file->failing = true;
      }
    }
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(mu_);
    bool unwritten = false;
    for (auto it = files_.begin(); it != files_.end();) {
      FileState& file = *it->second;
      if (!file.unsaved.empty()) {
        unwritten = true;
        if (final_pass)
          errors.push_back(std::to_string(file.unsaved.size()) + " entrada(s) não gravada(s) em \"" +
                           file.path.string() + "\"");
      }
      if (file.queued.empty() && file.unsaved.empty() && now - file.last_entry > kIdle) {
        it = files_.erase(it);
      } else {
        ++it;
      }
    }
    if (unwritten && !stopping_) {
      const auto when = now + options_.retry;
      if (!due_ || when < *due_) {
        due_ = when;
        wake_.notify_one();
      }
    }
  }
  if (on_error_)
    for (const std::string& text : errors) on_error_(text);
}

void IniLogWriter::Save(FileState& file) {
  // The first time, or when someone else changed the file since our last look:
  // start again from the file on disk, with the entries not yet written on top.
  if (!file.doc || !(ini_detail::StatFile(file.path) == file.stamp)) {
    auto [stamp, bytes] = ini_detail::ReadFile(file.path);
    std::error_code ec;
    // Overwriting a file we cannot read would lose what it holds.
    if (!stamp.exists && std::filesystem::exists(file.path, ec))
      throw std::runtime_error("the file exists but cannot be read");
    file.doc.emplace(bytes);
    file.stamp = stamp;
    file.applied = 0;
    file.next_suffix.clear();
  }
  for (; file.applied < file.unsaved.size(); ++file.applied) {
    const Entry& entry = file.unsaved[file.applied];
    file.doc->WriteString(entry.section, ChooseKey(file, entry), entry.value);
  }
  std::filesystem::create_directories(file.path.parent_path());
  // Logs carry devices, payloads and errors: readable by their owner only.
  file.stamp = ini_detail::ReplaceFile(file.path, file.doc->Bytes(), options_.durable, 0600);
  file.unsaved.clear();
  file.applied = 0;
}

// Two entries of a section in the same second both stay: the first keeps its
// key, a later one gets a suffix after the time stamp ("13/12/2026 12:38:55
// #2"), so that whatever reads keys as time stamps still reads them.
std::string IniLogWriter::ChooseKey(FileState& file, const Entry& entry) const {
  const IniDocument& doc = *file.doc;
  if (!doc.ValueExists(entry.section, entry.key)) return entry.key;
  int& next = file.next_suffix[entry.section + '\n' + entry.key];
  for (int n = std::max(next, 2);; ++n) {
    std::string key = entry.key + " #" + std::to_string(n);
    if (!doc.ValueExists(entry.section, key)) {
      next = n + 1;
      return key;
    }
  }
}

}  // namespace ordalo
