/*
 * Generates challenges, derives the expected answer from a per-installation key file and checks
 * answers against it. LoadKey reads the key file, creating it from random bytes on first use when
 * asked, and returns the 32 raw key bytes. CounterKey runs HMAC-SHA256 over the normalised
 * challenge with that key and keeps the first four bytes as eight upper-case hex digits. Accepts
 * compares that result with the operator's answer. Copies of the key are overwritten once they are
 * no longer needed.
 */
#include "console/support_code.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "console/hmac_sha256.hpp"

namespace ordalo {

namespace {

constexpr size_t kKeyBytes = 32;

// getrandom may return fewer bytes than asked, so the loop continues from where it stopped. An
// interrupted call is retried, and any other error raises.
void RandomBytes(uint8_t* out, size_t size) {
  while (size > 0) {
    ssize_t n = getrandom(out, size, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("Sem fonte de números aleatórios: ") + std::strerror(errno));
    }
    out += n;
    size -= static_cast<size_t>(n);
  }
}

// A read error gives empty text, which the key check then reports as invalid content.
std::string ReadAll(int fd) {
  std::string out;
  char buf[256];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

bool IsHexKey(const std::string& text) {
  if (text.size() != kKeyBytes * 2) return false;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Each pair of hex digits becomes one byte, so 64 digits give the 32 key bytes.
std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string KeyFileError(const std::filesystem::path& file, const char* what) {
  return "Chave de suporte \"" + file.string() + "\": " + what;
}

}  // namespace

// For example, "ab12-cd34 " becomes "AB12CD34".
std::string NormaliseChallenge(std::string_view challenge) {
  std::string out;
  for (char c : challenge)
    if (std::isalnum(static_cast<unsigned char>(c))) out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  return out;
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Differences are ORed together with no early exit, so the running time does not depend on where
  // the texts differ.
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string SupportCode::NewChallenge() {
  uint8_t bytes[4];
  RandomBytes(bytes, sizeof bytes);
  std::string hex = NormaliseChallenge(ToHex(bytes, sizeof bytes));
  // The eight digits are split four and four.
  return hex.substr(0, 4) + "-" + hex.substr(4);
}

std::string SupportCode::LoadKey(bool create) const {
  // The file holds the key as 64 hexadecimal digits and a line break.
  int fd = open(key_file_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && create) {
    uint8_t key[kKeyBytes];
    RandomBytes(key, sizeof key);
    std::string text = ToHex(key, sizeof key) + "\n";
    std::memset(key, 0, sizeof key);
    // Written in full under a temporary name and linked into place, so a
    // reader never sees a half-written key and a concurrent creator's key wins
    // or loses as a whole.
    std::filesystem::path tmp = key_file_;
    // The process id keeps the temporary files of two processes apart.
    tmp += ".tmp" + std::to_string(getpid());
    int out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) throw std::runtime_error(KeyFileError(key_file_, std::strerror(errno)));
    // O_TRUNC on a leftover temporary file keeps that file's old mode, so the mode is set again
    // here.
    fchmod(out, 0600);
    bool ok = write(out, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(out) == 0;
    close(out);
    int linked = ok ? link(tmp.c_str(), key_file_.c_str()) : -1;
    // errno is saved before unlink can overwrite it.
    int link_errno = errno;
    unlink(tmp.c_str());
    // EEXIST means another process linked its key first. That key is then opened below and used
    // instead.
    if (!ok || (linked != 0 && link_errno != EEXIST))
      throw std::runtime_error(KeyFileError(key_file_, "não foi possível criar o arquivo"));
    fd = open(key_file_.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) {
    if (errno == ENOENT) throw std::runtime_error(KeyFileError(key_file_, "arquivo não encontrado"));
    throw std::runtime_error(KeyFileError(key_file_, std::strerror(errno)));
  }
  std::string text = ReadAll(fd);
  close(fd);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (!IsHexKey(text)) throw std::runtime_error(KeyFileError(key_file_, "conteúdo inválido"));
  return FromHex(text);
}

std::string SupportCode::CounterKey(std::string_view challenge, bool create_key) const {
  std::string key = LoadKey(create_key);
  Sha256Digest mac = HmacSha256(key, NormaliseChallenge(challenge));
  std::fill(key.begin(), key.end(), '\0');
  // Only the first 4 bytes of the MAC are used, which gives 8 hex digits.
  std::string hex = ToHex(mac.data(), 4);
  for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return hex;
}

bool SupportCode::Accepts(std::string_view challenge, std::string_view answer) const {
  std::string expected = CounterKey(challenge, true);
  std::string given;
  // Only whitespace is dropped from the answer, and letters are upper-cased. Dashes are kept,
  // unlike in the challenge.
  for (char c : answer)
    if (!std::isspace(static_cast<unsigned char>(c))) given.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  return ConstantTimeEquals(expected, given);
}

}  // namespace ordalo
