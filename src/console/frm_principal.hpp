#pragma once
// The operator console's main window "Servidor - Ordalo": the settings of
// Rest.ini in its controls, "Iniciar" / "Parar" / "Parâmetros", the request
// and error logs, the payment-type panel with its lock and the notification
// icon. All behaviour is the host's (ServerHost); the window edits its
// settings, presses its buttons and shows what it reports.
//
// Threading: the window lives on the GUI thread. The host reports from any
// thread; each report is posted to the GUI thread as a queued call, in the
// order the host delivered them, so log lines appear in arrival order.

#include <QMainWindow>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "console/console_dialogs.hpp"
#include "host/server_host.hpp"

class QCloseEvent;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QShowEvent;
class QSystemTrayIcon;
class QTabWidget;

namespace ordalo {

class PaymentTypePanel;

struct ConsoleOptions {
  ConsoleDialogs dialogs;     // empty members: Qt's own boxes
  std::optional<bool> tray;   // overrides whether the desktop has a notification area
  std::function<void(int)> exit;  // ends the program; default QCoreApplication::exit
};

class TfrmPrincipal : public QMainWindow {
  Q_OBJECT

 public:
  explicit TfrmPrincipal(const std::filesystem::path& program_dir, ConsoleOptions options = {},
                         QWidget* parent = nullptr);
  ~TfrmPrincipal() override;

  ServerHost& host() { return *host_; }
  PaymentTypePanel* panel() const { return panel_; }
  QSystemTrayIcon* trayIcon() const { return tray_; }
  bool trayAvailable() const { return tray_available_; }

  // The questions for the terminal codes Config.ini still lacks; asked once,
  // just after the window is first shown.
  void AskTerminalCodes();

 public slots:
  void ButtonStartClick();
  void ButtonStopClick();
  void btParametroClick();
  void btnLiberarClick();
  // "Importar configurações": the company's identifiers from its subdomain.
  void btnBaixarClick();
  void Mostrar();  // shows the window from the notification area
  void Sair();     // stops everything and ends the program

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildUi();
  void LoadSettings();
  void StoreSettings();
  void UpdateControls();
  void HideToTray();
  bool AskSupportCode();
  void OnHostEvent(const HostEvent& e);
  void ShowMessage(const QString& title, const QString& text);
  static void AddLine(QPlainTextEdit* memo, const std::string& line);

  ConsoleOptions options_;
  std::unique_ptr<ServerHost> host_;
  bool bSair = false;
  bool first_show_done_ = false;
  bool tray_available_ = false;
  bool told_minimised_ = false;

  QTabWidget* tabs_ = nullptr;
  QLineEdit* edtDNS = nullptr;
  QLineEdit* EditPort[4] = {};
  QPushButton* ButtonStart = nullptr;
  QPushButton* ButtonStop = nullptr;
  QPushButton* btParametro = nullptr;
  QPushButton* btnSair_ = nullptr;  // only where there is no notification area
  QGroupBox* gbOrdalonet = nullptr;
  QComboBox* cbxWeb = nullptr;
  QComboBox* cbxAmbiente = nullptr;
  QLineEdit* edtCNPJ = nullptr;
  QLineEdit* edtEmpresa = nullptr;
  QLineEdit* edtMatriz = nullptr;
  QPushButton* btImportar = nullptr;
  PaymentTypePanel* panel_ = nullptr;
  QPushButton* btnLiberar = nullptr;
  QPlainTextEdit* mmLog = nullptr;
  QPlainTextEdit* mmErro = nullptr;
  QLabel* status_[4] = {};
  QSystemTrayIcon* tray_ = nullptr;
};

}  // namespace ordalo
