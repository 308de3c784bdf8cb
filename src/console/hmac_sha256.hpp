#pragma once
// SHA-256 (FIPS 180-4) and HMAC-SHA256 (RFC 2104) for the support access
// code. Kept here, small and self-contained, because the console links no
// cryptographic library of its own.
//
// Pure functions of their inputs; any thread.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ordalo {

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest Sha256(std::string_view data);
Sha256Digest HmacSha256(std::string_view key, std::string_view message);

// Lower-case hexadecimal text of the bytes.
std::string ToHex(const uint8_t* data, size_t size);
inline std::string ToHex(const Sha256Digest& d) { return ToHex(d.data(), d.size()); }

}  // namespace ordalo
