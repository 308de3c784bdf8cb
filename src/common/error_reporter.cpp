#include "common/error_reporter.hpp"

#include <cstdio>
#include <exception>

namespace ordalo {

void ReportErrorTo(ErrorReporter* reporter, const std::string& text) noexcept {
  if (reporter) {
    try {
      reporter->ReportError(text);
      return;
    } catch (const std::exception& e) {
      // The log could not be written: standard error keeps both texts.
      std::fprintf(stderr, "%s\n", e.what());
    }
  }
  std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace ordalo
