/*
 * Converts text between UTF-8 and a named code page through a fresh iconv descriptor per call,
 * collecting output through a 4 KB buffer and replacing each sequence iconv refuses with '?'.
 */
#include "common/code_page.hpp"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace ordalo {

namespace {

// Length that a UTF-8 lead byte announces; a continuation or invalid byte counts as one, so a skip
// always advances.
std::size_t Utf8Length(unsigned char c) {
  return c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
}

std::string Convert(std::string_view in, const std::string& from, const std::string& to, bool from_utf8) {
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1))
    throw std::runtime_error("Página de código desconhecida: " + (from_utf8 ? to : from));
  std::string out;
  out.reserve(in.size() * (from_utf8 ? 1 : 2) + 8);
  char* src = const_cast<char*>(in.data());
  std::size_t src_left = in.size();
  char buf[4096];
  while (src_left > 0) {
    char* dst = buf;
    std::size_t dst_left = sizeof buf;
    std::size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
    out.append(buf, static_cast<std::size_t>(dst - buf));
    if (r != static_cast<std::size_t>(-1)) continue;
    // E2BIG only means the buffer filled; its bytes are already appended, so the loop goes on with
    // an empty buffer.
    if (errno == E2BIG) continue;
    // Unconvertible or invalid input: one '?' for the character, then go on.
    std::size_t skip = from_utf8 ? Utf8Length(static_cast<unsigned char>(*src)) : 1;
    if (skip > src_left) skip = src_left;
    src += skip;
    src_left -= skip;
    out += '?';
    // Resets the converter's shift state after the skipped character.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return out;
}

}  // namespace

std::string ConvertFromUtf8(std::string_view utf8, const std::string& code_page) {
  return Convert(utf8, "UTF-8", code_page, true);
}

std::string ConvertToUtf8(std::string_view bytes, const std::string& code_page) {
  return Convert(bytes, code_page, "UTF-8", false);
}

}  // namespace ordalo
