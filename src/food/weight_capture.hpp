#pragma once
// How the Food service gets a weight from the scale for operation 4: an
// interface the host implements (a headless reading with a time limit) and
// the console implements (the capture window on the GUI thread).
//
// Threading: Capture is called from request threads and blocks its caller
// until the capture ends; the Food service runs one capture at a time.
// Abort and Resume may be called from any thread: Abort ends the captures
// in progress at once as cancelled and refuses new ones (the server is
// stopping) until Resume (the server starts again).

#include <string>

namespace ordalo {

struct WeightCaptureResult {
  enum class Outcome { Ok, Failed, Cancelled };
  Outcome outcome = Outcome::Failed;
  float weight = 0;  // Ok
  int code = 0;      // the machine's or the port's status
  std::string message;
};

class WeightCapture {
 public:
  virtual ~WeightCapture() = default;
  virtual WeightCaptureResult Capture() = 0;
  virtual void Abort() {}
  virtual void Resume() {}
};

// The message of a capture the operator or a stop cancelled.
inline constexpr const char* kWeightCaptureCancelled = "Captura de peso cancelada.";

}  // namespace ordalo
