// The capture window "Capturar peso" and the console's capture, offscreen:
// a weight, a failed reading, "Cancelar" before the reading, a request
// thread waiting for the window, and a stop that ends the wait.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "console/console_weight_capture.hpp"
#include "console/frm_weight_capture.hpp"
#include "scale/weighting_machine.hpp"

namespace ordalo {
namespace {

using Outcome = WeightCaptureResult::Outcome;

class FixedMachine : public TWeightingMachine {
 public:
  FixedMachine(bool ok, float weight, std::atomic<int>* readings = nullptr)
      : ok_(ok), weight_(weight), readings_(readings) {}
  bool getWeight(float& Weight) override {
    if (readings_) ++*readings_;
    if (!ok_) {
      SetStatus(true, WeightStatus(weight_status::kInvalidMachine));
      return false;
    }
    Weight = weight_;
    SetStatus(false, WeightStatus(weight_status::kOk));
    return true;
  }

 private:
  bool ok_;
  float weight_;
  std::atomic<int>* readings_;
};

// Runs the GUI thread's events until `done` holds (or a generous bound).
template <typename F>
void PumpUntil(F done) {
  for (int i = 0; i < 2000 && !done(); ++i) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Runs the GUI thread's events for a while (longer than the stand-by timer).
void PumpFor(std::chrono::milliseconds span) {
  const auto until = std::chrono::steady_clock::now() + span;
  PumpUntil([&] { return std::chrono::steady_clock::now() >= until; });
}

QString Text(QWidget& w, const char* name) { return w.findChild<QLabel*>(name)->text(); }

TEST(WeightCaptureWindow, ShowsTheWeightOrTheErrorAndClosesItself) {
  struct Case {
    bool ok;
    float weight;
    int result;
    QString status, shown;
  };
  const Case cases[] = {
      {true, 1234.5f, TFrmWeightCapture::mrOk, "Peso:", "1.234,500"},
      {true, 0.0625f, TFrmWeightCapture::mrOk, "Peso:", "0,063"},
      {false, 0, TFrmWeightCapture::mrAbort, "Erro capturando peso.", "0,000"},
  };
  for (const Case& c : cases) {
    TFrmWeightCapture window(std::make_unique<FixedMachine>(c.ok, c.weight));
    EXPECT_EQ(window.windowTitle(), "Capturar peso");
    EXPECT_EQ(window.size(), QSize(391, 177));
    int result = -1;
    QObject::connect(&window, &QDialog::finished, [&](int r) { result = r; });
    window.open();
    EXPECT_TRUE(window.Capturing());
    EXPECT_EQ(Text(window, "lblStatus"), "Lendo a balança...");
    EXPECT_EQ(Text(window, "lblWeight"), "0,000");
    PumpUntil([&] { return result != -1; });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(Text(window, "lblStatus"), c.status);
    EXPECT_EQ(Text(window, "lblWeight"), c.shown);
    EXPECT_FALSE(window.Capturing());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.Error(), !c.ok);
    EXPECT_EQ(window.ErrorDetail().Value, c.ok ? 0x11000 : 0x12002);
    if (c.ok) {
      EXPECT_FLOAT_EQ(window.Weight(), c.weight);
    } else {
      EXPECT_EQ(window.ErrorDetail().Name, "Balança inválida.");
    }
  }
}

TEST(WeightCaptureWindow, CancelBeforeTheReadingReadsNothing) {
  std::atomic<int> readings{0};
  TFrmWeightCapture window(std::make_unique<FixedMachine>(true, 1.0f, &readings));
  int result = -1;
  QObject::connect(&window, &QDialog::finished, [&](int r) { result = r; });
  window.open();
  window.findChild<QPushButton*>("btnCancel")->click();
  EXPECT_EQ(result, TFrmWeightCapture::mrCancel);
  EXPECT_FALSE(window.Capturing());
  // The stand-by timer does not read after the window closed.
  PumpFor(std::chrono::milliseconds(800));
  EXPECT_EQ(readings, 0);
}

TEST(ConsoleWeightCapture, ARequestWaitsForTheWindowOnTheGuiThread) {
  ConsoleWeightCapture capture([] { return std::make_unique<FixedMachine>(true, 2.5f); });
  auto request = std::async(std::launch::async, [&] { return capture.Capture(); });
  PumpUntil([&] { return request.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  WeightCaptureResult r = request.get();
  EXPECT_EQ(r.outcome, Outcome::Ok);
  EXPECT_FLOAT_EQ(r.weight, 2.5f);

  capture.Resume();
  ConsoleWeightCapture failing([] { return std::make_unique<FixedMachine>(false, 0); });
  auto failed = std::async(std::launch::async, [&] { return failing.Capture(); });
  PumpUntil([&] { return failed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  r = failed.get();
  EXPECT_EQ(r.outcome, Outcome::Failed);
  EXPECT_EQ(r.message, "Balança inválida.");
}

TEST(ConsoleWeightCapture, AScaleThatCannotBeMadeFailsTheCaptureWithItsReason) {
  ConsoleWeightCapture capture([]() -> std::unique_ptr<TWeightingMachine> {
    throw std::runtime_error("Porta COM3 inexistente.");
  });
  // From a request thread (the window posted to the GUI thread) and on the
  // GUI thread itself (the modal path): no window, the factory's reason.
  auto request = std::async(std::launch::async, [&] { return capture.Capture(); });
  PumpUntil([&] { return request.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  for (const WeightCaptureResult& r : {request.get(), capture.Capture()}) {
    EXPECT_EQ(r.outcome, Outcome::Failed);
    EXPECT_EQ(r.message, "Porta COM3 inexistente.");
  }
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_FALSE(w->objectName() == "FrmWeightCapture" && w->isVisible());
}

TEST(ConsoleWeightCapture, AStopEndsTheWaitWithoutTheGuiThread) {
  ConsoleWeightCapture capture([] { return std::make_unique<FixedMachine>(true, 2.5f); });
  auto request = std::async(std::launch::async, [&] { return capture.Capture(); });
  // The GUI thread is busy (as in "Parar"): the stop alone ends the wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  capture.Abort();
  WeightCaptureResult r = request.get();
  EXPECT_EQ(r.outcome, Outcome::Cancelled);
  EXPECT_EQ(r.message, "Captura de peso cancelada.");
  EXPECT_EQ(capture.Capture().outcome, Outcome::Cancelled);
  PumpFor(std::chrono::milliseconds(800));  // the window posted for the ended capture never shows
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_FALSE(w->objectName() == "FrmWeightCapture" && w->isVisible());
}

}  // namespace
}  // namespace ordalo
