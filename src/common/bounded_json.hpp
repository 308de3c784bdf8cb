#pragma once
// Reading JSON that comes from outside (payloads of front ends, answers of
// peers). The text is checked for its nesting before it is parsed: the JSON
// library copies and frees nested values recursively, so a payload of a few
// kilobytes nested tens of thousands deep would exhaust a thread's stack.
// Nothing a front end sends needs more than a few levels.
//
// Thread safety: pure functions; any thread.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace ordalo {

// The deepest nesting of arrays and objects accepted from outside.
constexpr int kMaxJsonDepth = 32;

// True when no array or object of the text (brackets counted outside JSON
// strings) is nested deeper than max_depth. Linear; never recursive.
bool JsonNestingWithin(std::string_view text, int max_depth = kMaxJsonDepth);

// The text parsed as JSON; a text that does not parse, or that is nested
// deeper than kMaxJsonDepth, gives a discarded value (is_discarded()).
nlohmann::ordered_json ParseBoundedJson(std::string_view text);

}  // namespace ordalo
