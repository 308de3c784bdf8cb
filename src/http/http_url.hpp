#pragma once
// Helpers that take a request target apart: the path without its query, the
// path's segments, and percent-decoding of one segment. Segments are split
// before they are decoded, so an encoded "%2F" never becomes a separator.
//
// Thread safety: pure functions.

#include <string>
#include <string_view>
#include <vector>

namespace ordalo::http {

// The path of a request target: the query string ("?...") and fragment are
// dropped, and an absolute form ("http://host/path") loses its scheme and
// host. The result starts with "/" (an empty path gives "/").
std::string_view RequestPath(std::string_view target);

// The segments of a path between its "/" separators, without the leading
// "/": "/a//b/" gives {"a", "", "b", ""}; "/" gives {""}.
std::vector<std::string_view> SplitPath(std::string_view path);

// Decodes every "%XX" (two hex digits) into its byte; anything else, "+" and
// a stray "%" included, stays as it is. The bytes are UTF-8 by convention.
std::string PercentDecode(std::string_view text);


}  // namespace ordalo::http
