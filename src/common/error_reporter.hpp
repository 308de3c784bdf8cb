#pragma once
// Where lower layers report errors they handle themselves (a database error a
// data-access object turns into a refusal, a line the item flush refuses):
// the host gives them an object that writes the error log. Code that has none
// reports to standard error, so nothing is swallowed silently.
//
// Threading: implementations are called from every request thread at once
// and must be safe for that.

#include <string>

namespace ordalo {

class ErrorReporter {
 public:
  virtual ~ErrorReporter() = default;
  // One error-log entry; the caller words and prefixes the text.
  virtual void ReportError(const std::string& text) = 0;
};

// Reports to `reporter`, or to standard error when it is null; never throws.
void ReportErrorTo(ErrorReporter* reporter, const std::string& text) noexcept;

}  // namespace ordalo
