#pragma once
// Conversion between our UTF-8 texts and the single-byte code pages that
// device and printer libraries speak (CP1252 unless a setting names another),
// over glibc's iconv. A character the code page lacks becomes '?', and bytes
// that are not valid in the source become '?', so a conversion never fails
// half way. Pure functions (each call opens its own converter); any thread may call them.

#include <string>
#include <string_view>

namespace ordalo {

inline constexpr const char* kDefaultCodePage = "CP1252";

// Raises std::runtime_error when iconv does not know the code page.
std::string ConvertFromUtf8(std::string_view utf8, const std::string& code_page);
std::string ConvertToUtf8(std::string_view bytes, const std::string& code_page);

}  // namespace ordalo
