#pragma once
// The frames the library host and its helper process exchange: a 32-bit
// length followed by fields (a kind byte, 32-bit integers, length-prefixed
// byte strings). Shared by both sides; plain functions, no state.

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ordalo::library_protocol {

enum : char { kLoad = 'L', kCall = 'C', kOk = 'K', kError = 'E' };
enum : char { kVoid = 'v', kInt32 = 'i', kString = 's' };
// Frames larger than this are refused as corrupt (answers are small texts and base64 files).
constexpr std::uint32_t kMaxFrame = 256u * 1024 * 1024;

class Writer {
 public:
  void Byte(char c) { data_ += c; }
  void Int(std::int32_t v) {
    char b[4];
    std::memcpy(b, &v, 4);
    data_.append(b, 4);
  }
  void Text(std::string_view s) {
    Int(static_cast<std::int32_t>(s.size()));
    data_.append(s);
  }
  // The frame with its length in front.
  std::string Frame() const {
    std::string f(4, '\0');
    std::uint32_t n = static_cast<std::uint32_t>(data_.size());
    std::memcpy(f.data(), &n, 4);
    return f + data_;
  }

 private:
  std::string data_;
};

class Reader {
 public:
  explicit Reader(std::string_view body) : body_(body) {}
  char Byte() {
    Need(1);
    return body_[pos_++];
  }
  std::int32_t Int() {
    Need(4);
    std::int32_t v;
    std::memcpy(&v, body_.data() + pos_, 4);
    pos_ += 4;
    return v;
  }
  std::string Text() {
    std::int32_t n = Int();
    if (n < 0) throw std::runtime_error("corrupt frame");
    Need(static_cast<std::size_t>(n));
    std::string s(body_.substr(pos_, static_cast<std::size_t>(n)));
    pos_ += static_cast<std::size_t>(n);
    return s;
  }

 private:
  void Need(std::size_t n) {
    if (body_.size() - pos_ < n) throw std::runtime_error("corrupt frame");
  }
  std::string_view body_;
  std::size_t pos_ = 0;
};

}  // namespace ordalo::library_protocol
