#pragma once
// LibraryHost runs a device maker's shared object (SAT, printer) in a helper
// process of ours ("ordalo-libhost") and calls its plain C functions there.
// A call into foreign code cannot be cancelled, so every call has a time
// limit: when it passes, the helper is killed and the call counts as lost;
// the next call starts a fresh helper and loads the library again. A crash
// of the library kills only the helper, with the same outcome.
// The library is loaded only from an absolute path (never from the working
// folder or a search path), when the first call needs it; a function is
// resolved by name when it is first called, so a missing one fails only its
// own call.
//
// Threading: any thread may call. Calls are serialised (two calls never run
// inside one library at once). Shutdown() may be called from any thread at
// any time, also while a call is running: it kills the helper at once and the
// running call ends as lost, so a hung library never blocks the program's stop.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/types.h>

namespace ordalo {

// What went wrong with a library call.
class LibraryError : public std::runtime_error {
 public:
  enum class Kind {
    kLoad,     // helper or library could not be started or loaded, or a function is missing
    kTimeout,  // the call passed its time limit; the helper was killed
    kLost,     // the helper ended during the call (crash, shutdown)
  };
  LibraryError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// One argument of a call: a 32-bit integer or a NUL-terminated byte string.
struct LibraryArg {
  static LibraryArg Int(std::int32_t v) { return {false, v, {}}; }
  static LibraryArg Text(std::string s) { return {true, 0, std::move(s)}; }
  bool is_text;
  std::int32_t number;
  std::string text;
};

class LibraryHost {
 public:
  // `helper`: the ordalo-libhost program; `library`: absolute path of the
  // shared object. Nothing is started until the first call.
  LibraryHost(std::filesystem::path helper, std::filesystem::path library,
              std::chrono::milliseconds time_limit);
  ~LibraryHost();
  LibraryHost(const LibraryHost&) = delete;
  LibraryHost& operator=(const LibraryHost&) = delete;

  // Calls `function` returning a `const char*`; the answer is copied at once.
  // A null answer gives an empty text.
  std::string CallText(const std::string& function, const std::vector<LibraryArg>& args);
  // Calls `function` returning an int.
  std::int32_t CallInt(const std::string& function, const std::vector<LibraryArg>& args);

  void set_time_limit(std::chrono::milliseconds limit);
  const std::filesystem::path& library() const { return library_; }
  // Kills the helper; later calls start a new one unless `final` is set.
  void Shutdown(bool final = true);
  // The helper's process id, or 0 when none runs (for tests).
  pid_t helper_pid() const;

  // The helper next to the running program ("ordalo-libhost" in its folder).
  static std::filesystem::path DefaultHelperPath();

 private:
  struct Answer {
    char kind;
    std::int32_t number;
    std::string text;
  };
  Answer Call(const std::string& function, char return_kind, const std::vector<LibraryArg>& args);
  void StartLocked();
  std::string Exchange(const std::string& frame);
  void KillHelper();

  const std::filesystem::path helper_;
  const std::filesystem::path library_;
  std::chrono::milliseconds time_limit_;
  std::mutex call_mutex_;           // one call at a time
  mutable std::mutex state_mutex_;  // pid_ and fd_, so Shutdown need not wait for a call
  pid_t pid_ = 0;
  int fd_ = -1;
  bool closed_ = false;
};

}  // namespace ordalo
