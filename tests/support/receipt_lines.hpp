#pragma once
// Test support: the printed lines of a receipt text, whose lines are joined
// by the terminals' line mark "{<br>}". Pure; any thread.

#include <string>
#include <vector>

namespace ordalo::testing {

// The text cut at every "{<br>}"; a text without the mark is one line.
inline std::vector<std::string> ReceiptLines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find("{<br>}", from);
    out.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return out;
    from = at + 6;
  }
}

}  // namespace ordalo::testing
