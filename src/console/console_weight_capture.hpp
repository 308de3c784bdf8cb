#pragma once
// The console's weight capture: each capture shows the window "Capturar
// peso" on the GUI thread, with the machine the settings describe, and the
// request that asked for it waits until the window closes.
//
// Threading: Capture from request threads (it posts the window to the GUI
// thread and blocks until it closes; on the GUI thread itself it runs the
// window modally). Abort and Resume from any thread. The object lives on the
// GUI thread and must be destroyed there.

#include <QObject>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "food/weight_capture.hpp"

namespace ordalo {

class TWeightingMachine;

class ConsoleWeightCapture : public QObject, public WeightCapture {
  Q_OBJECT

 public:
  using MachineFactory = std::function<std::unique_ptr<TWeightingMachine>()>;
  // The default factory reads Config.ini at each capture.
  explicit ConsoleWeightCapture(MachineFactory factory = nullptr, QObject* parent = nullptr);
  ~ConsoleWeightCapture() override;

  WeightCaptureResult Capture() override;
  void Abort() override;
  void Resume() override;

 private:
  struct Pending {
    bool done = false;
    WeightCaptureResult result;
  };
  // On the GUI thread: shows the window for `pending`.
  void ShowWindow(std::shared_ptr<Pending> pending);
  void Finish(const std::shared_ptr<Pending>& pending, WeightCaptureResult result);
  // The machine for `pending` from the factory; false when the factory
  // fails, `pending` then finished with the reason.
  bool MakeMachine(const std::shared_ptr<Pending>& pending, std::unique_ptr<TWeightingMachine>& machine);

  MachineFactory factory_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<Pending>> pending_;  // guarded by mu_
  bool stopped_ = false;                            // guarded by mu_
};

}  // namespace ordalo
