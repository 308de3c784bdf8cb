#pragma once
// The capture window "Capturar peso": shown while a handheld waits for the
// weight on the scale. Half a second after it shows, it reads its machine
// once (on a thread of its own, so the window keeps painting), shows the
// weight or the error for 700 ms and closes itself: OK with a weight, Abort
// when the reading failed, Cancel when the operator pressed "Cancelar"
// before the reading started. While the machine reads it cannot be closed.
//
// Threading: a widget; lives on the GUI thread. The machine is used by the
// reading thread only while the reading runs; the window waits for that
// thread before it goes.

#include <QDialog>
#include <memory>
#include <thread>

#include "scale/serial.hpp"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace ordalo {

class TWeightingMachine;

class TFrmWeightCapture : public QDialog {
  Q_OBJECT

 public:
  // The results the window closes with (the dialog's result()).
  enum ModalResult { mrCancel = QDialog::Rejected, mrOk = QDialog::Accepted, mrAbort = 3 };

  // Owns `machine` (null: no scale, every reading fails as such).
  explicit TFrmWeightCapture(std::unique_ptr<TWeightingMachine> machine, QWidget* parent = nullptr);
  ~TFrmWeightCapture() override;

  float Weight() const { return weight_; }
  bool Error() const { return error_; }
  const TIdentMapEntry& ErrorDetail() const { return error_detail_; }
  // Tag: a capture is in progress (from show to close).
  bool Capturing() const { return tag_; }

 public slots:
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void TmrStandByTimer();
  void ReadingDone(bool ok, float weight, TIdentMapEntry detail);
  void CloseWith(int result);

  std::unique_ptr<TWeightingMachine> objWeight;
  std::thread reader_;
  bool reading_ = false;
  bool tag_ = false;
  float weight_ = 0;
  bool error_ = false;
  TIdentMapEntry error_detail_;

  QLabel* lblStatus = nullptr;
  QLabel* lblWeight = nullptr;
  QPushButton* btnCancel = nullptr;
  QLineEdit* Edit1 = nullptr;
  QTimer* TmrStandBy = nullptr;
};

}  // namespace ordalo
