#pragma once
// PrinterLibrary calls a printer maker's shared object through the library
// host (a helper process with a time limit per call). A call that cannot be
// made (library missing, time-out, crash) answers the caller's failure value,
// so a driver reports it with its usual error code and ordering never blocks;
// the reason is kept in last_error() for the log.
//
// Threading: one driver uses it at a time (the host serialises calls anyway).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/code_page.hpp"
#include "common/library_host.hpp"

namespace ordalo {

// Where a driver finds its maker's library.
struct PrinterLibrarySettings {
  std::filesystem::path Caminho;   // absolute path of the shared object; empty: none configured
  std::filesystem::path Auxiliar;  // the ordalo-libhost program; empty: next to this program
  std::chrono::milliseconds TempoLimite{std::chrono::seconds(10)};
  std::string CodePage = kDefaultCodePage;  // texts are handed to the library in this page
};

class PrinterLibrary {
 public:
  explicit PrinterLibrary(PrinterLibrarySettings settings);
  ~PrinterLibrary();
  // Calls `function` returning int; `failure` when the call could not be made.
  std::int32_t Call(const std::string& function, const std::vector<LibraryArg>& args,
                    std::int32_t failure);
  // `utf8` in the library's code page.
  std::string Encode(const std::string& utf8) const;
  const std::string& last_error() const { return last_error_; }
  const PrinterLibrarySettings& settings() const { return settings_; }

 private:
  PrinterLibrarySettings settings_;
  std::unique_ptr<LibraryHost> host_;
  std::string last_error_;
};

}  // namespace ordalo
