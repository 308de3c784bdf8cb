#pragma once
// The payment-type panel of the configuration tab: per active credit-side
// payment type of the Food database, whether it may give change ("Permitir
// esses numerários", Config.ini "REST"/"PERMITIR_TROCO_" + code), whether it
// may be taken on a POS terminal ("POS", "PERMITIR_TEF_" + code) and its
// electronic-payment kind ("Tipo", TIPOPAGAMENTO.TIPO_RECEBIMENTO_TEF).
// Built once, locked until the window unlocks it after a support code.
//
// Threading: GUI thread only; its own database handle (dbFoodLocal) is used
// from that thread alone.

#include <QStringList>
#include <QWidget>
#include <memory>

#include "console/console_dialogs.hpp"

class QGroupBox;
class QPushButton;
class QVBoxLayout;

namespace ordalo {

namespace db {
class Connection;
}

class PaymentTypePanel : public QWidget {
  Q_OBJECT

 public:
  explicit PaymentTypePanel(ConsoleDialogs dialogs, QWidget* parent = nullptr);
  ~PaymentTypePanel() override;

  // Connects dbFoodLocal by the Food database's location rule and builds a
  // row per payment type. A database that cannot be reached leaves the panel
  // empty after a message.
  void Build();

  // Enables (or disables) the three group boxes with every check box and
  // "Configurar" button inside them.
  void SetUnlocked(bool unlocked);

  QGroupBox* troco() const { return troco_; }
  QGroupBox* pos() const { return pos_; }
  QGroupBox* tipo() const { return tipo_; }
  // The setting names of the change and POS check boxes, in creation order.
  const QStringList& TNumerarios() const { return numerarios_; }
  const QStringList& TNumerarioM() const { return numerario_m_; }

  // The label of an electronic-payment kind; unknown values are "Nenhum".
  static QString KindLabel(int kind);
  // "BUTTON_" + the description with every blank written "SPACE", and back.
  static QString ButtonName(const QString& descricao);
  static QString NameFromButton(const QString& button_name);

 public slots:
  void checkClick();
  void checkClickM();
  void buttonClick();

 private:
  void ClearRows();
  void RewriteKind(const QStringList& names);
  void Configure(QPushButton* button);
  void EnsureConnected();

  ConsoleDialogs dialogs_;
  QGroupBox* troco_;
  QGroupBox* pos_;
  QGroupBox* tipo_;
  QVBoxLayout* troco_rows_;
  QVBoxLayout* pos_rows_;
  QVBoxLayout* tipo_rows_;
  QStringList numerarios_;
  QStringList numerario_m_;
  std::unique_ptr<db::Connection> dbFoodLocal_;
};

}  // namespace ordalo
