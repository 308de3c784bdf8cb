/*
 * Encodes bytes as standard base64 and decodes it back, both directions using one alphabet string
 * and a reverse table built from it at compile time. The encoder packs three bytes into 24 bits
 * and emits four 6-bit symbols. The decoder shifts 6-bit values into an accumulator and emits a
 * byte whenever eight bits gather, checking padding and length only at the end.
 */
#include "common/base64.hpp"

#include <array>
#include <stdexcept>

namespace ordalo {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte outside the alphabet maps to -1, so the decoder rejects it with one lookup; alphabet
// characters map to their index 0..63.
constexpr std::array<signed char, 256> MakeDecodeTable() {
  std::array<signed char, 256> table{};
  for (auto& v : table) v = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
  }
  return table;
}
constexpr auto kDecode = MakeDecodeTable();

bool IsIgnorable(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string EncodeBase64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // A tail of one byte gives two symbols and "=="; two bytes give three symbols and "=". Example:
  // "M" (0x4D) gives v = 0x4D0000, symbols 19 and 16, so "TQ==".
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> TryDecodeBase64(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  unsigned acc = 0;
  int bits = 0;
  std::size_t symbols = 0;  // alphabet characters seen
  std::size_t padding = 0;
  for (char c : text) {
    if (IsIgnorable(c)) continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const int v = kDecode[static_cast<unsigned char>(c)];
    if (v < 0 || padding > 0) return std::nullopt;  // foreign character, or data after '='
    ++symbols;
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  // Symbols after whole groups of four: 2 make one byte, 3 make two bytes. With padding, the
  // leftover symbols and the '=' must fill exactly one group, as in "TQ==" (tail 2, padding 2).
  const std::size_t tail = symbols % 4;
  if (tail == 1) return std::nullopt;                             // 6 bits cannot end a byte
  if (padding > 0 && (tail == 0 || tail + padding != 4)) return std::nullopt;
  return out;
}

std::string DecodeBase64(std::string_view text) {
  auto decoded = TryDecodeBase64(text);
  if (!decoded) throw std::runtime_error("DecodeBase64: the text is not valid base64");
  return std::move(*decoded);
}

}  // namespace ordalo
