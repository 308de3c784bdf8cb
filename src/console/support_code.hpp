#pragma once
// The support access code that unlocks "Parâmetros" and the payment-type
// panel. The console shows a random challenge; support answers with the
// counter-key, the first 8 hexadecimal digits of HMAC-SHA256 over the
// challenge with this installation's own key. The key is 32 random bytes in
// "suporte.key" in the program folder, readable only by its owner, created
// on first use; nothing secret is built into the program. Support computes
// the answer on the shop's machine with `ordalo --contra-chave CHALLENGE`.
//
// Threading: each object is used by one thread; the key file is created
// atomically, so two programs starting at once end up with the same key.

#include <filesystem>
#include <string>
#include <string_view>

namespace ordalo {

class SupportCode {
 public:
  static constexpr const char* kKeyFileName = "suporte.key";

  explicit SupportCode(std::filesystem::path key_file) : key_file_(std::move(key_file)) {}

  // A fresh challenge as shown to the operator: "XXXX-XXXX", 8 upper-case
  // hexadecimal digits.
  static std::string NewChallenge();

  // The counter-key for a challenge (blanks, dashes and case are ignored),
  // 8 upper-case hexadecimal digits. With create_key, a missing key file is
  // created; otherwise it raises std::runtime_error, as it does when the
  // file cannot be read or created.
  std::string CounterKey(std::string_view challenge, bool create_key) const;

  // Creates the key file when it is missing, so that support can answer a
  // challenge as soon as it is shown. Raises std::runtime_error on failure.
  void EnsureKey() const { LoadKey(true); }

  // True when the answer is the challenge's counter-key (blanks and case
  // ignored); compared in constant time. Creates the key on first use.
  bool Accepts(std::string_view challenge, std::string_view answer) const;

 private:
  std::string LoadKey(bool create) const;
  std::filesystem::path key_file_;
};

// The challenge as the counter-key is computed over: its letters and digits,
// upper case.
std::string NormaliseChallenge(std::string_view challenge);

// Equality of two texts whose time depends only on their lengths.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

}  // namespace ordalo
