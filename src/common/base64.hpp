#pragma once
// Base64 with the standard alphabet (RFC 4648, section 4), as the file encoder of
// the data-access base and the SAT answers use it. Pure functions; any thread may call them.

#include <optional>
#include <string>
#include <string_view>

namespace ordalo {

// The bytes in base64, '=' padded, on one line without breaks.
std::string EncodeBase64(std::string_view bytes);

// Decodes base64 text. Line breaks and blanks are ignored anywhere; the '='
// padding may be present or left out. Anything else that is not of the alphabet,
// padding in the middle, or a length that cannot come from an encoder gives
// nothing (TryDecodeBase64) or raises std::runtime_error (DecodeBase64).
std::optional<std::string> TryDecodeBase64(std::string_view text);
std::string DecodeBase64(std::string_view text);

}  // namespace ordalo
