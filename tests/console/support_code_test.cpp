/*
 * Checks the hashing helpers against fixed digests, then the support-code exchange built on them.
 * A console keeps a per-installation key file, turns a nine-character challenge into an
 * eight-character hex counter key, and accepts an answer only if it matches that key. Each
 * SupportCode gets a key file path inside its own temporary folder, so two instances in one test
 * stand for two installations. Passing false to CounterKey before any key file exists throws and
 * leaves no file behind.
 */
#include "console/support_code.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "console/hmac_sha256.hpp"
#include "support/test_db.hpp"

namespace ordalo {
namespace {

// Turns pairs of hex digits into bytes, e.g. "0a0b" gives bytes 10 and 11. The i + 1 bound drops a
// trailing odd digit, and a non-hex pair makes std::stoi throw.
std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

TEST(Sha256, KnownDigests) {
  struct Case {
    std::string data;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // Only the input size is streamed on failure, so the million-character case does not flood the
  // log.
  for (const auto& c : cases) EXPECT_EQ(ToHex(Sha256(c.data)), c.digest) << c.data.size();
}

// RFC 4231, test cases 1 to 4, 6 and 7 (5 is a truncated output).
TEST(HmacSha256, Rfc4231Vectors) {
  // Keys and data are std::string, so repeated raw bytes and keys longer than the hash block, as
  // in the 131-byte cases, pass through unchanged.
  struct Case {
    std::string key, data;
    const char* mac;
  } cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {Unhex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::string(50, '\xcd'),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {std::string(131, '\xaa'),
       "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
       "hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToHex(HmacSha256(c.key, c.data)), c.mac);
}

TEST(SupportCode, KeyIsPrivateStableAndPerInstallation) {
  testing::TempDir a, b;
  SupportCode code_a(a / SupportCode::kKeyFileName), code_b(b / SupportCode::kKeyFileName);
  // Support's side never creates a key: a challenge can only come from a console that has one.
  EXPECT_THROW(code_a.CounterKey("1234-ABCD", false), std::runtime_error);
  // The failed call must not leave a key file behind.
  EXPECT_FALSE(std::filesystem::exists(a / SupportCode::kKeyFileName));

  code_a.EnsureKey();
  struct stat st {};
  ASSERT_EQ(stat((a / SupportCode::kKeyFileName).c_str(), &st), 0);
  // Only the permission bits are compared: the key file must be readable and writable by its owner
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string key_text = testing::ReadFile(a / SupportCode::kKeyFileName);
  code_a.EnsureKey();  // kept, not replaced
  EXPECT_EQ(testing::ReadFile(a / SupportCode::kKeyFileName), key_text);

  std::string counter = code_a.CounterKey("1234-ABCD", false);
  // The counter key is eight uppercase hex characters.
  EXPECT_EQ(counter.size(), 8u);
  EXPECT_EQ(counter.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  // Surrounding spaces, a missing hyphen and lowercase letters give the same key as the canonical
  // challenge.
  EXPECT_EQ(code_a.CounterKey(" 1234abcd ", false), counter);  // as support may type it
  EXPECT_NE(code_a.CounterKey("1234-ABCE", false), counter);
  code_b.EnsureKey();
  EXPECT_NE(code_b.CounterKey("1234-ABCD", false), counter);  // another installation, another key
}

TEST(SupportCode, AcceptsOnlyTheCounterKeyOfTheChallenge) {
  testing::TempDir dir;
  SupportCode code(dir / SupportCode::kKeyFileName);
  // A fresh challenge is four characters, a hyphen and four more, nine in all.
  std::string challenge = SupportCode::NewChallenge();
  ASSERT_EQ(challenge.size(), 9u);
  EXPECT_EQ(challenge[4], '-');
  // No EnsureKey precedes this call, so CounterKey with true must work on an empty folder for the
  // rest of the test to run.
  std::string right = code.CounterKey(challenge, true);
  std::string lower = right;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string wrong = right;
  // Flips the last of the eight characters between '0' and '1', so the answer differs in exactly
  // one place.
  wrong[7] = wrong[7] == '0' ? '1' : '0';
  struct Case {
    std::string answer;
    bool accepted;
  } cases[] = {
      {right, true}, {lower, true}, {" " + right + " ", true}, {wrong, false},
      {right.substr(0, 7), false}, {right + "0", false}, {"", false},
  };
  // Lowercase and padded answers pass; one wrong digit, a missing or extra character, or an empty
  // answer fail. The brackets make surrounding spaces visible in a failure message.
  for (const auto& c : cases) EXPECT_EQ(code.Accepts(challenge, c.answer), c.accepted) << "[" << c.answer << "]";
  // A malformed challenge, ten characters long, is rejected.
  EXPECT_FALSE(code.Accepts(SupportCode::NewChallenge() + "X", right));

  testing::WriteFile(dir / SupportCode::kKeyFileName, "not a key\n");
  // A key file that cannot be parsed makes Accepts throw instead of returning false.
  EXPECT_THROW(code.Accepts(challenge, right), std::runtime_error);
}

}  // namespace
}  // namespace ordalo
