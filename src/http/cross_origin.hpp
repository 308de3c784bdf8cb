#pragma once
// The cross-origin headers that every answer of the HTTP layer
// carries, whichever part wrote it, so that a browser client can read the
// answer, errors included. The one list of them lives here.
//
// Thread safety: pure functions; any thread.

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ordalo::http {

inline constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kCrossOriginHeaders = {{
    {"Access-Control-Allow-Origin", "*"},
    {"Access-Control-Allow-Credentials", "true"},
    {"Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS"},
}};

// Puts the cross-origin headers at the front of `headers`, each exactly once
// with its value above: copies already there (names compared ignoring case)
// are dropped first, so calling it again changes nothing. Other headers keep
// their order.
void AddCrossOriginHeaders(std::vector<std::pair<std::string, std::string>>& headers);

}  // namespace ordalo::http
