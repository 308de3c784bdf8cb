/*
 * Runs one scale reading behind a modal dialog. Showing it starts a half-second single-shot timer,
 * the timer starts a thread that calls getWeight, and that thread posts ReadingDone back to the
 * window. ReadingDone shows the weight or the error, and a second timer then ends the dialog
 * through CloseWith with mrOk or mrAbort. reading_ blocks reject and the close box while the
 * thread runs. tag_ marks a capture from show to close, so a repeated show does not start the
 * timer again.
 */
#include "console/frm_weight_capture.hpp"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>

#include "common/pt_br.hpp"
#include "scale/weighting_machine.hpp"

namespace ordalo {

namespace {
// How long the weight or the error stays on screen before the window closes.
constexpr int kShowResultMs = 700;
// The delay before the reading starts; "Cancelar" works only during it.
constexpr int kStandByMs = 500;
}  // namespace

TFrmWeightCapture::TFrmWeightCapture(std::unique_ptr<TWeightingMachine> machine, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), objWeight(std::move(machine)) {
  // A null machine becomes TWeightingMachineNone, so the reading thread always has one to call.
  if (!objWeight) objWeight = std::make_unique<TWeightingMachineNone>();
  setObjectName("FrmWeightCapture");
  setWindowTitle(QStringLiteral("Capturar peso"));
  setFixedSize(391, 177);
  setModal(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0xD7, 0xE0, 0xE8));  // the BGR colour 15261911
  setPalette(pal);
  setAutoFillBackground(true);
  QFont f(QStringLiteral("MS Shell Dlg 2"));
  f.setPixelSize(24);
  setFont(f);

  lblStatus = new QLabel(QStringLiteral("Capturando o peso..."), this);
  lblStatus->setObjectName("lblStatus");
  lblStatus->move(16, 16);
  lblStatus->resize(359, 30);

  lblWeight = new QLabel(QStringLiteral("0,000"), this);
  lblWeight->setObjectName("lblWeight");
  lblWeight->setGeometry(16, 48, 353, 43);
  lblWeight->setAlignment(Qt::AlignCenter);
  QFont big = f;
  big.setBold(true);
  big.setPixelSize(35);
  lblWeight->setFont(big);

  btnCancel = new QPushButton(QStringLiteral("Cancelar"), this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setGeometry(96, 108, 201, 61);
  btnCancel->setAutoDefault(false);
  connect(btnCancel, &QPushButton::clicked, this, &TFrmWeightCapture::reject);

  // Holds the focus, so that Enter presses nothing by accident.
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName("Edit1");
  // At 1x1 pixel, frameless and read-only, it is invisible but still takes focus.
  Edit1->setGeometry(16, 1, 1, 1);
  Edit1->setFrame(false);
  Edit1->setReadOnly(true);
  Edit1->setFocus();

  TmrStandBy = new QTimer(this);
  TmrStandBy->setInterval(kStandByMs);
  TmrStandBy->setSingleShot(true);
  connect(TmrStandBy, &QTimer::timeout, this, &TFrmWeightCapture::TmrStandByTimer);

  // Centred on its screen's available area, once, at construction.
  if (QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
}

TFrmWeightCapture::~TFrmWeightCapture() {
  // The reader uses this and objWeight, so it is joined before the members go away.
  if (reader_.joinable()) reader_.join();
}

void TFrmWeightCapture::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // While a capture is under way, a repeated show event changes nothing.
  if (tag_) return;
  tag_ = true;
  lblStatus->setText(QStringLiteral("Lendo a balança..."));
  lblWeight->setText(QStringLiteral("0,000"));
  TmrStandBy->start();
}

void TFrmWeightCapture::TmrStandByTimer() {
  // A cancel before the timer fired has already hidden the window, so no reading starts.
  if (!isVisible() || reading_) return;
  lblStatus->setText(QStringLiteral("Lendo a balança..."));
  // From here on the reading has started: it ends the window by itself.
  btnCancel->setEnabled(false);
  reading_ = true;
  // Assigning over a joinable std::thread calls std::terminate, so any earlier reader is joined
  // first.
  if (reader_.joinable()) reader_.join();
  reader_ = std::thread([this] {
    float weight = 0;
    bool ok = objWeight->getWeight(weight);
    TIdentMapEntry detail = objWeight->ErrorDetail();
    // Back on the window's thread; dropped if the window is gone.
    QMetaObject::invokeMethod(
        this, [this, ok, weight, detail] { ReadingDone(ok, weight, detail); }, Qt::QueuedConnection);
  });
}

void TFrmWeightCapture::ReadingDone(bool ok, float weight, TIdentMapEntry detail) {
  // The thread's last act was posting this call, so the join only waits for it to return.
  if (reader_.joinable()) reader_.join();
  reading_ = false;
  if (ok) {
    weight_ = weight;
    error_ = false;
    error_detail_ = std::move(detail);
    lblStatus->setText(QStringLiteral("Peso:"));
    lblWeight->setText(QString::fromStdString(FormatFloatPtBr(weight, 3, true)));
    QTimer::singleShot(kShowResultMs, this, [this] { CloseWith(mrOk); });
  } else {
    error_ = true;
    error_detail_ = std::move(detail);
    lblStatus->setText(QStringLiteral("Erro capturando peso."));
    QTimer::singleShot(kShowResultMs, this, [this] { CloseWith(mrAbort); });
  }
}

void TFrmWeightCapture::CloseWith(int result) {
  // tag_ is cleared before done, so Capturing() is already false when exec returns.
  tag_ = false;
  done(result);
}

void TFrmWeightCapture::reject() {
  // Esc, the close box or "Cancelar": only before the reading starts.
  if (reading_ || !btnCancel->isEnabled()) return;
  TmrStandBy->stop();
  tag_ = false;
  QDialog::reject();
}

void TFrmWeightCapture::closeEvent(QCloseEvent* event) {
  // The close box is refused while the thread reads.
  if (reading_) {
    event->ignore();
    return;
  }
  tag_ = false;
  QDialog::closeEvent(event);
}

}  // namespace ordalo
