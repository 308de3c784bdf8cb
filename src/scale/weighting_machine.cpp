#include "scale/weighting_machine.hpp"

#include <chrono>
#include <random>
#include <thread>

namespace ordalo {

namespace {

constexpr char kENQ = '\x05';
constexpr char kSTX = '\x02';
constexpr char kETX = '\x03';
// A scale that keeps talking without a frame must not grow the reply for
// ever; a framed weight is a few dozen bytes.
constexpr std::size_t kMaxReply = 4096;
// Digits beyond this are no weight (and would not fit the conversion).
constexpr std::size_t kMaxDigits = 18;

bool HasFramedReply(std::string_view reply) {
  auto stx = reply.find(kSTX);
  return stx != std::string_view::npos && reply.find(kETX, stx + 1) != std::string_view::npos;
}

}  // namespace

TIdentMapEntry WeightStatus(int value, const std::string& arg) {
  switch (value) {
    case weight_status::kOk: return {value, "Peso obtido com sucesso."};
    case weight_status::kInvalidReply: return {value, "Peso recebido inválido. Valor original recebido: " + arg + "."};
    case weight_status::kInvalidMachine: return {value, "Balança inválida."};
  }
  return {value, ""};
}

std::optional<float> ParseWeightReply(std::string_view reply, unsigned divisor) {
  auto stx = reply.find(kSTX);
  if (stx == std::string_view::npos) return std::nullopt;
  auto etx = reply.find(kETX, stx + 1);
  // A reply cut before its ETX may be missing digits: it is no weight.
  if (etx == std::string_view::npos) return std::nullopt;
  std::string collected;
  for (char c : reply.substr(stx + 1, etx - stx - 1))
    if ((c >= '0' && c <= '9') || c == '-') collected += c;
  bool negative = !collected.empty() && collected[0] == '-';
  std::string_view digits = collected;
  if (negative) digits.remove_prefix(1);
  if (digits.empty() || digits.size() > kMaxDigits || digits.find('-') != std::string_view::npos || divisor == 0)
    return std::nullopt;
  unsigned long long value = 0;
  for (char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
  long double weight = static_cast<long double>(value) / divisor;
  return static_cast<float>(negative ? -weight : weight);
}

bool TWeightingMachineNone::getWeight(float& Weight) {
  SetStatus(true, WeightStatus(weight_status::kInvalidMachine));
  return false;
}

bool TWeightingMachineSimulator::getWeight(float& Weight) {
  static thread_local std::mt19937 generator{std::random_device{}()};
  const int drawn = std::uniform_int_distribution<int>(0, 2099)(generator);
  if (Divisor == 0) {
    SetStatus(true, WeightStatus(weight_status::kInvalidReply, std::to_string(drawn)));
    return false;
  }
  Weight = static_cast<float>(static_cast<long double>(drawn) / Divisor);
  SetStatus(false, WeightStatus(weight_status::kOk));
  std::this_thread::sleep_for(std::chrono::milliseconds(Delay));
  return true;
}

bool TWeightingMachineGeneric::getWeight(float& Weight) {
  if (!_Serial) _Serial = std::make_unique<TSerial>(Port, Parity, BaudRate, DataBits, StopBits, Device);
  TSerial& serial = *_Serial;
  if (!serial.Connected()) serial.Connect();
  if (!serial.Connected() || serial.Error()) {
    SetStatus(true, serial.ErrorDetail());
    return false;
  }
  // Bytes left over from an earlier enquiry (a reply that came too late)
  // must not be read as this one's.
  serial.PurgeRX();

  auto give_up = [&] {
    TIdentMapEntry detail = serial.ErrorDetail();
    serial.Disconect();
    SetStatus(true, std::move(detail));
    return false;
  };
  bool sent = false;
  for (int attempt = 0; attempt <= Retries && !sent; ++attempt) {
    int written = 0;
    sent = serial.Write(std::string(1, kENQ), written) && written == 1;
  }
  if (!sent) return give_up();

  // The reply may come in several pieces: it is read until its ETX arrives
  // or its time is up. Only failed reads count against the retries.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ReplyTimeoutMs);
  std::string reply;
  int failures = 0;
  for (;;) {
    std::string part;
    if (!serial.Read(part)) {
      if (++failures > Retries) return give_up();
      continue;
    }
    reply += part;
    if (HasFramedReply(reply) || reply.size() >= kMaxReply || std::chrono::steady_clock::now() >= deadline) break;
  }

  std::optional<float> weight = ParseWeightReply(reply, Divisor);
  if (!weight) {
    // The port stays open for this machine's next reading.
    SetStatus(true, WeightStatus(weight_status::kInvalidReply, reply));
    return false;
  }
  Weight = *weight;
  serial.Disconect();
  SetStatus(serial.Error(), WeightStatus(weight_status::kOk));
  return true;
}

}  // namespace ordalo
