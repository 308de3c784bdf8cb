#pragma once
// ByteSink is where a raw-command printer driver sends its bytes. The address
// chooses the kind: a device path ("/dev/…", optionally ":<baud>", serial
// settings through termios), a TCP "host:port" (a network printer's raw port,
// usually 9100) or else the name of a CUPS queue that takes raw jobs. Every
// step has a time limit, so a printer that is off or unplugged fails the call
// instead of blocking an order.
//
// Threading: one sink is used by one caller at a time; failures raise
// std::runtime_error with a readable reason.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace ordalo {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Connects; raises when the printer cannot be reached within the limit.
  virtual void Open() = 0;
  // Sends the bytes (NUL bytes included); raises on failure or time-out.
  virtual void Write(std::string_view bytes) = 0;
  // Ends the job (a CUPS job is submitted here); raises when it fails.
  virtual void Close() = 0;
};

// Sends `document` as one job of MIME type `format` to the CUPS queue
// `queue`; with `default_when_unknown`, a name that is no queue (or an empty
// one) selects the default destination. Answers the queue used; raises
// std::runtime_error when there is none or the job fails.
std::string SendCupsJob(const std::string& queue, std::string_view document, const std::string& format,
                        bool default_when_unknown, std::chrono::milliseconds limit);

// The sink for `address`, not yet open.
std::unique_ptr<ByteSink> MakeByteSink(const std::string& address, std::chrono::milliseconds limit);

}  // namespace ordalo
