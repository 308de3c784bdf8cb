#pragma once
// The weighing machines: a serial scale that answers an enquiry (ENQ) with
// its weight framed by STX and ETX, a simulator that draws a weight, and the
// empty kind of an installation without a scale. getWeight never raises: a
// failure sets Error and the reason in ErrorDetail (the machine's status or
// the port's).
//
// Threading: one machine belongs to one thread at a time; it holds no locks.
// The scale itself is a single device: callers serialise readings.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "scale/serial.hpp"

namespace ordalo {

namespace weight_status {
constexpr int kOk = 0x11000;
constexpr int kInvalidReply = 0x12001;
constexpr int kInvalidMachine = 0x12002;
}  // namespace weight_status

// The status `value` with its text; %s (the reply of 0x12001) replaced by `arg`.
TIdentMapEntry WeightStatus(int value, const std::string& arg = "");

// The weight of a scale's reply: after the first STX, the characters "0" to
// "9" and "-" up to the ETX (every other character skipped), read as an
// optional leading minus and digits, divided by `divisor`. Nothing when the
// reply has no STX, no ETX after it, no digits, a minus anywhere but in
// front, or when the divisor is 0.
std::optional<float> ParseWeightReply(std::string_view reply, unsigned divisor);

class TWeightingMachine {
 public:
  TWeightingMachine() = default;
  virtual ~TWeightingMachine() = default;
  TWeightingMachine(const TWeightingMachine&) = delete;
  TWeightingMachine& operator=(const TWeightingMachine&) = delete;

  // True with the weight (the reading divided by Divisor); false with Error
  // set and the reason in ErrorDetail.
  virtual bool getWeight(float& Weight) = 0;

  uint8_t Retries = 5;
  uint16_t Divisor = 1000;
  bool Error() const { return FError; }
  const TIdentMapEntry& ErrorDetail() const { return FErrorDetail; }

 protected:
  void SetStatus(bool error, TIdentMapEntry detail) {
    FError = error;
    FErrorDetail = std::move(detail);
  }

 private:
  bool FError = false;
  TIdentMapEntry FErrorDetail;
};

// No scale: every reading fails with "Balança inválida.".
class TWeightingMachineNone : public TWeightingMachine {
 public:
  bool getWeight(float& Weight) override;
};

// A weight from 0 to 2099 divided by Divisor, after Delay milliseconds.
class TWeightingMachineSimulator : public TWeightingMachine {
 public:
  TWeightingMachineSimulator() { Retries = 0; }
  bool getWeight(float& Weight) override;
  uint16_t Delay = 500;
};

// A scale on a serial port: ENQ, then the reply STX ... ETX.
class TWeightingMachineGeneric : public TWeightingMachine {
 public:
  bool getWeight(float& Weight) override;

  uint16_t Port = 0;
  // The device path of Port (empty: the port's default).
  std::string Device;
  TSerialBaudRate BaudRate = TSerialBaudRate::sbr9600bps;
  TSerialParity Parity = TSerialParity::spNone;
  uint16_t DataBits = 8;
  TSerialStopBits StopBits = TSerialStopBits::ssbOneStopBit;
  // How long the whole reply may take to arrive, in milliseconds: the reply
  // is read until its ETX or until this time has passed.
  unsigned ReplyTimeoutMs = 2000;

  // The port, once a reading created it (null before).
  TSerial* Serial() const { return _Serial.get(); }

 private:
  std::unique_ptr<TSerial> _Serial;
};

}  // namespace ordalo
