/*
 * Checks EncodeBase64 and DecodeBase64 against the standard vectors and a round trip over every
 * byte value. The encoded text is one line, and its length is a multiple of four. Decoding accepts
 * line breaks and missing padding. It refuses stray characters, data after padding, a lone
 * character, and padding after a full group. TryDecodeBase64 returns a false value where
 * DecodeBase64 throws.
 */
#include "common/base64.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace ordalo {
namespace {

TEST(Base64, KnownVectors) {
  // RFC 4648, section 10.
  const struct {
    const char* plain;
    const char* encoded;
  } cases[] = {{"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeBase64(c.plain), c.encoded);
    EXPECT_EQ(DecodeBase64(c.encoded), c.plain);
  }
}

TEST(Base64, RoundTripOfAllByteValuesOnOneLine) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  bytes += bytes.substr(0, 100);
  const std::string encoded = EncodeBase64(bytes);
  EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(encoded.size() % 4, 0u);
  EXPECT_EQ(DecodeBase64(encoded), bytes);
  // FB FF encodes to '+' and '/', so the standard alphabet is used, not the URL one.
  EXPECT_EQ(EncodeBase64("\xFB\xFF"), "+/8=");
}

TEST(Base64, DecodingIgnoresLineBreaksAndMissingPaddingButRejectsGarbage) {
  EXPECT_EQ(DecodeBase64("Zm9v\r\nYmE=\n"), "fooba");
  EXPECT_EQ(DecodeBase64("Zm9vYg"), "foob");
  EXPECT_FALSE(TryDecodeBase64("Zm9v!"));
  EXPECT_FALSE(TryDecodeBase64("Zg=a"));   // data after padding
  EXPECT_FALSE(TryDecodeBase64("Z"));      // a lone sextet
  EXPECT_FALSE(TryDecodeBase64("Zm9v="));  // padding without a partial group
  EXPECT_THROW(DecodeBase64("***"), std::runtime_error);
}

}  // namespace
}  // namespace ordalo
