/*
 * Builds the operator's main window over a ServerHost and passes things between the two. The
 * constructor lays out the widgets and creates the host with a callback that posts each host
 * report back to this window. It then copies the host's settings into the fields. StoreSettings
 * writes the fields back to the host only at "Iniciar", so edits reach the host at that moment and
 * no earlier. Reports arrive through OnHostEvent, which appends log lines, sets status panels,
 * refreshes the buttons or shows a message. The support code guards "Parâmetros" and "Liberar",
 * while the close box, "Iniciar" and "Sair" move the window between the screen, the notification
 * area and program exit.
 */
#include "console/frm_principal.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QVBoxLayout>
#include <exception>

#include "common/ini_file.hpp"
#include "common/program_paths.hpp"
#include "common/text.hpp"
#include "cloud/cloud_registration.hpp"
#include "console/console_weight_capture.hpp"
#include "console/first_show.hpp"
#include "console/parametros_dialog.hpp"
#include "console/payment_type_panel.hpp"
#include "console/support_code.hpp"
#include "ordalo_version.hpp"

namespace ordalo {

namespace {

// Converts through UTF-8, as S does below, so accented text keeps its characters in both
// directions.
QString Q(const std::string& s) { return QString::fromStdString(s); }

std::string S(const QString& s) { return s.toStdString(); }

}  // namespace

TfrmPrincipal::TfrmPrincipal(const std::filesystem::path& program_dir, ConsoleOptions options, QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)) {
  // This completed set from WithDefaults is the one the panel, ShowMessage and the questions later
  // receive.
  options_.dialogs = options_.dialogs.WithDefaults();
  // A caller's own exit function is kept; otherwise the event loop ends with the code, which main
  // then returns from app->exec().
  if (!options_.exit) options_.exit = [](int code) { QCoreApplication::exit(code); };
  // A set option wins over what the desktop reports; false means no tray icon is built and the
  // "Sair" button is added instead.
  tray_available_ = options_.tray.value_or(QSystemTrayIcon::isSystemTrayAvailable());

  // The widgets must exist first: LoadSettings and the host's reports both write into them.
  BuildUi();
  // The host reads Rest.ini and reports from any thread: every report is
  // handed to this window's thread, in the order it came.
  host_ = std::make_unique<ServerHost>(
      program_dir,
      [this](const HostEvent& e) { QMetaObject::invokeMethod(this, [this, e] { OnHostEvent(e); }, Qt::QueuedConnection); },
      /*headless=*/false);
  // A weight request shows the capture window on this desktop.
  host_->SetWeightCapture(std::make_shared<ConsoleWeightCapture>());
  // Needs host_, so it can only run after the host is made.
  LoadSettings();
  status_[0]->setText(QStringLiteral("   Versão"));
  status_[1]->setText(QStringLiteral(ORDALO_VERSION));
  panel_->Build();
  // By now host_ exists, so the buttons reflect whether the host already runs.
  UpdateControls();
}

TfrmPrincipal::~TfrmPrincipal() {
  // The host stops before the widgets its reports would reach go away.
  host_.reset();
}

void TfrmPrincipal::BuildUi() {
  setWindowTitle(QStringLiteral("Servidor - Ordalo"));
  setObjectName("frmPrincipal");
  // The same icon serves the window and the tray icon.
  QIcon icon = style()->standardIcon(QStyle::SP_ComputerIcon);
  setWindowIcon(icon);
  resize(820, 600);

  tabs_ = new QTabWidget(this);
  setCentralWidget(tabs_);

  // "Configuração"
  auto* config_tab = new QWidget;
  auto* config_layout = new QVBoxLayout(config_tab);
  auto* top = new QHBoxLayout;
  config_layout->addLayout(top);

  auto* ports = new QFormLayout;
  edtDNS = new QLineEdit;
  edtDNS->setObjectName("edtDNS");
  ports->addRow(QStringLiteral("DNS:"), edtDNS);
  for (int i = 0; i < 4; ++i) {
    EditPort[i] = new QLineEdit;
    EditPort[i]->setObjectName(QStringLiteral("EditPort%1").arg(i + 1));
    ports->addRow(QStringLiteral("Porta %1:").arg(i + 1), EditPort[i]);
  }
  top->addLayout(ports, 2);

  gbOrdalonet = new QGroupBox(QStringLiteral("Ordalonet"));
  gbOrdalonet->setObjectName("gbOrdalonet");
  auto* cloud = new QGridLayout(gbOrdalonet);
  cbxWeb = new QComboBox;
  cbxWeb->setObjectName("cbxWeb");
  cbxWeb->addItems({QStringLiteral("Não"), QStringLiteral("Sim")});
  cbxAmbiente = new QComboBox;
  cbxAmbiente->setObjectName("cbxAmbiente");
  cbxAmbiente->addItems({QStringLiteral("Homologação"), QStringLiteral("Produção")});
  edtCNPJ = new QLineEdit;
  edtCNPJ->setObjectName("edtCNPJ");
  edtEmpresa = new QLineEdit;
  edtEmpresa->setObjectName("edtEmpresa");
  edtMatriz = new QLineEdit;
  edtMatriz->setObjectName("edtMatriz");
  // Only digits get through, and the empty text too, since [0-9]* also matches nothing.
  edtMatriz->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edtMatriz));
  btImportar = new QPushButton(QStringLiteral("..."));
  btImportar->setObjectName("btImportar");
  btImportar->setToolTip(QStringLiteral("Importar configurações"));
  cloud->addWidget(new QLabel(QStringLiteral("Ativo:")), 0, 0);
  cloud->addWidget(cbxWeb, 0, 1);
  cloud->addWidget(new QLabel(QStringLiteral("Ambiente:")), 0, 2);
  cloud->addWidget(cbxAmbiente, 0, 3);
  cloud->addWidget(new QLabel(QStringLiteral("CNPJ/CPF:")), 1, 0);
  cloud->addWidget(edtCNPJ, 1, 1, 1, 3);
  cloud->addWidget(new QLabel(QStringLiteral("Id empresa:")), 2, 0);
  cloud->addWidget(edtEmpresa, 2, 1);
  cloud->addWidget(new QLabel(QStringLiteral("Id matriz:")), 2, 2);
  cloud->addWidget(edtMatriz, 2, 3);
  cloud->addWidget(btImportar, 3, 3, Qt::AlignRight);
  // Stays disabled until btnLiberarClick unlocks it after a valid counter-key.
  gbOrdalonet->setEnabled(false);
  top->addWidget(gbOrdalonet, 3);

  auto* buttons = new QVBoxLayout;
  ButtonStart = new QPushButton(QStringLiteral("Iniciar"));
  ButtonStart->setObjectName("ButtonStart");
  ButtonStop = new QPushButton(QStringLiteral("Parar"));
  ButtonStop->setObjectName("ButtonStop");
  btParametro = new QPushButton(QStringLiteral("Parâmetros"));
  btParametro->setObjectName("btParametro");
  buttons->addWidget(ButtonStart);
  buttons->addWidget(ButtonStop);
  buttons->addWidget(btParametro);
  if (!tray_available_) {
    // Without a notification area the window only minimises, so the way
    // out that the icon's menu would offer lives here.
    btnSair_ = new QPushButton(QStringLiteral("Sair"));
    btnSair_->setObjectName("btnSair");
    buttons->addWidget(btnSair_);
    connect(btnSair_, &QPushButton::clicked, this, &TfrmPrincipal::Sair);
  }
  buttons->addStretch(1);
  top->addLayout(buttons, 1);

  // The panel gets the same completed dialogs as the window.
  panel_ = new PaymentTypePanel(options_.dialogs);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(panel_);
  config_layout->addWidget(scroll, 1);

  auto* lock_row = new QHBoxLayout;
  lock_row->addStretch(1);
  btnLiberar = new QPushButton(QStringLiteral("Liberar"));
  btnLiberar->setObjectName("btnLiberar");
  lock_row->addWidget(btnLiberar);
  config_layout->addLayout(lock_row);
  tabs_->addTab(config_tab, QStringLiteral("Configuração"));

  // The logs
  mmLog = new QPlainTextEdit;
  mmLog->setObjectName("mmLog");
  mmErro = new QPlainTextEdit;
  mmErro->setObjectName("mmErro");
  for (QPlainTextEdit* memo : {mmLog, mmErro}) {
    memo->setReadOnly(true);
    memo->setMaximumBlockCount(static_cast<int>(WindowLogs::kMaxLines));
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  }
  tabs_->addTab(mmLog, QStringLiteral("Log's de requisição"));
  tabs_->addTab(mmErro, QStringLiteral("Log's de erro"));

  for (int i = 0; i < 4; ++i) {
    status_[i] = new QLabel;
    status_[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    // Panels 0 and 1 hold "Versão" and the version number and do not stretch; panels 2 and 3 share
    // the rest of the bar.
    status_[i]->setMinimumWidth(i < 2 ? 60 : 160);
    statusBar()->addWidget(status_[i], i < 2 ? 0 : 1);
  }

  connect(ButtonStart, &QPushButton::clicked, this, &TfrmPrincipal::ButtonStartClick);
  connect(ButtonStop, &QPushButton::clicked, this, &TfrmPrincipal::ButtonStopClick);
  connect(btParametro, &QPushButton::clicked, this, &TfrmPrincipal::btParametroClick);
  connect(btnLiberar, &QPushButton::clicked, this, &TfrmPrincipal::btnLiberarClick);
  connect(btImportar, &QPushButton::clicked, this, &TfrmPrincipal::btnBaixarClick);

  if (tray_available_) {
    tray_ = new QSystemTrayIcon(icon, this);
    tray_->setToolTip(QStringLiteral("Servidor Ordalo"));
    auto* menu = new QMenu(this);
    menu->addAction(QStringLiteral("Mostrar"), this, &TfrmPrincipal::Mostrar);
    menu->addAction(QStringLiteral("Sair"), this, &TfrmPrincipal::Sair);
    tray_->setContextMenu(menu);
    // A single click only shows a balloon and a double click brings the window back; the context
    // menu offers Mostrar and Sair.
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      if (reason == QSystemTrayIcon::Trigger)
        tray_->showMessage(QStringLiteral("Informação"), QStringLiteral("Servidor Ordalo"));
      else if (reason == QSystemTrayIcon::DoubleClick)
        Mostrar();
    });
  }
}

void TfrmPrincipal::LoadSettings() {
  const WindowSettings& s = host_->settings();
  edtCNPJ->setText(Q(s.cnpj));
  edtEmpresa->setText(Q(s.empresa));
  edtMatriz->setText(Q(s.matriz));
  for (int i = 0; i < 4; ++i) EditPort[i]->setText(Q(s.ports[i]));
  edtDNS->setText(Q(s.dns));
  // Only a stored 1 selects the second item ("Sim", "Produção"). Any other value, for example 2,
  // shows index 0, and the next StoreSettings writes 0 back.
  cbxWeb->setCurrentIndex(s.ordalo == 1 ? 1 : 0);
  cbxAmbiente->setCurrentIndex(s.ambiente == 1 ? 1 : 0);
}

void TfrmPrincipal::StoreSettings() {
  WindowSettings& s = host_->settings();
  s.cnpj = S(edtCNPJ->text());
  s.empresa = S(edtEmpresa->text());
  s.matriz = S(edtMatriz->text());
  for (int i = 0; i < 4; ++i) s.ports[i] = S(EditPort[i]->text());
  s.dns = S(edtDNS->text());
  // Stored as the combo index, 0 or 1, which mirrors LoadSettings.
  s.ordalo = cbxWeb->currentIndex();
  s.ambiente = cbxAmbiente->currentIndex();
}

void TfrmPrincipal::UpdateControls() {
  bool running = host_ && host_->Running();
  // The DNS, the ports and the lock button are frozen while the host runs; the Ordalonet box and
  // the panel keep whatever lock state they had.
  ButtonStart->setEnabled(!running);
  ButtonStop->setEnabled(running);
  edtDNS->setEnabled(!running);
  for (QLineEdit* port : EditPort) port->setEnabled(!running);
  btnLiberar->setEnabled(!running);
}

void TfrmPrincipal::AddLine(QPlainTextEdit* memo, const std::string& line) {
  // One entry is one block of the memo, so the 1000-line limit counts
  // entries even when a message spans several lines.
  QString text = Q(line);
  // CRLF must be replaced first: "a\r\nb" becomes one separator here. Replacing '\n' first would
  // leave "a\r", and the '\r' step would then add a second separator.
  text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  text.replace(QLatin1Char('\r'), QChar::LineSeparator);
  memo->appendPlainText(text);
}

void TfrmPrincipal::OnHostEvent(const HostEvent& e) {
  switch (e.kind) {
    case HostEvent::Kind::LogLine:
      AddLine(e.memo == Memo::Requests ? mmLog : mmErro, e.text);
      break;
    case HostEvent::Kind::Status:
      // Indices outside 0..3 are dropped; a report for 0 or 1 overwrites the version labels.
      if (e.panel >= 0 && e.panel < 4) status_[e.panel]->setText(Q(e.text));
      break;
    case HostEvent::Kind::State:
      UpdateControls();
      break;
    case HostEvent::Kind::Message:
      ShowMessage(Q(e.title), Q(e.text));
      break;
  }
}

void TfrmPrincipal::ShowMessage(const QString& title, const QString& text) {
  options_.dialogs.message(this, title, text);
}

void TfrmPrincipal::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The flag limits the questions to the first show, so when Mostrar brings the window back from
  // the tray nothing is asked.
  if (!first_show_done_) {
    first_show_done_ = true;
    // After the window is on screen, so the questions have it behind them.
    QMetaObject::invokeMethod(this, &TfrmPrincipal::AskTerminalCodes, Qt::QueuedConnection);
  }
}

void TfrmPrincipal::AskTerminalCodes() {
  // Config.ini is opened afresh on each call.
  IniFile config(ConfigIniPath());
  AskMissingTerminalCodes(config, options_.dialogs, this);
}

void TfrmPrincipal::ButtonStartClick() {
  // The fields go into the host's settings before it starts, so the start uses what is on screen.
  StoreSettings();
  // The request log starts empty with each start.
  mmLog->clear();
  btnLiberar->setEnabled(false);
  bool started = host_->Iniciar();
  // The host's messages of this start are shown now, before the window hides
  // or the program ends.
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  UpdateControls();
  // On success the window goes to the notification area. A failure where Fatal() is false leaves
  // the window up with refreshed buttons. A fatal failure shuts down the way Sair does, but with
  // exit status 1.
  if (started) {
    HideToTray();
  } else if (host_->Fatal()) {
    // Set before hiding, so any close event from here on is accepted instead of hiding to the
    // tray.
    bSair = true;
    host_->Sair();
    if (tray_) tray_->hide();
    hide();
    options_.exit(1);
  }
}

void TfrmPrincipal::ButtonStopClick() {
  host_->Parar();
  // As in ButtonStartClick, the reports that Parar queued are delivered before the buttons are
  // refreshed.
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  UpdateControls();
}

bool TfrmPrincipal::AskSupportCode() {
  SupportCode code(ProgramDir() / SupportCode::kKeyFileName);
  // A new challenge is made on every call, and the operator reads it out to support.
  std::string challenge = SupportCode::NewChallenge();
  try {
    // If EnsureKey throws, its message is shown and no input box opens.
    code.EnsureKey();
  } catch (const std::exception& e) {
    ShowMessage(QStringLiteral("Erro"), QString::fromUtf8(e.what()));
    return false;
  }
  std::optional<QString> answer = options_.dialogs.input(
      this, QStringLiteral("Código de acesso"),
      QStringLiteral("Informe ao suporte o código ") + Q(challenge) + QStringLiteral("\nDigite a contra chave:"),
      QString());
  bool accepted = false;
  try {
    // A cancelled box (nullopt) skips Accepts and counts as a wrong answer, so it also shows
    // "Contra chave inválida.".
    accepted = answer && code.Accepts(challenge, S(*answer));
  } catch (const std::exception& e) {
    ShowMessage(QStringLiteral("Erro"), QString::fromUtf8(e.what()));
    return false;
  }
  if (!accepted) ShowMessage(QStringLiteral("Mensagem de erro"), QStringLiteral("Contra chave inválida."));
  return accepted;
}

void TfrmPrincipal::btParametroClick() {
  if (!AskSupportCode()) return;
  ParametrosDialog dialog(ConfigIniPath(), options_.dialogs, this);
  dialog.exec();
}

void TfrmPrincipal::btnLiberarClick() {
  // The lock state is the button's caption, and "Liberar" means locked. Only unlocking asks for
  // the code; locking again does not.
  if (btnLiberar->text() == QStringLiteral("Liberar")) {
    if (!AskSupportCode()) return;
    gbOrdalonet->setEnabled(true);
    panel_->SetUnlocked(true);
    btnLiberar->setText(QStringLiteral("Bloquear"));
  } else {
    gbOrdalonet->setEnabled(false);
    panel_->SetUnlocked(false);
    btnLiberar->setText(QStringLiteral("Liberar"));
  }
}

void TfrmPrincipal::btnBaixarClick() {
  std::optional<QString> pasta = options_.dialogs.input(this, QStringLiteral("Subdomínio"),
                                                        QStringLiteral("Digite o subdomínio do Ordalonet"), QString());
  // A cancelled or blank answer sends no request and leaves the fields as they are.
  if (!pasta || Trim(S(*pasta)).empty()) return;
  // The fields keep what they had unless the answer names a value.
  const cloud::CloudClient client(cloud::CloudSettings::Read(IniFile(ConfigIniPath())));
  const cloud::ImportResult r = cloud::ImportarConfiguracoes(client, S(*pasta), cbxAmbiente->currentIndex());
  if (!r.cgc.empty()) edtCNPJ->setText(Q(r.cgc));
  if (!r.empresa.empty()) edtEmpresa->setText(Q(r.empresa));
  if (!r.matriz.empty()) edtMatriz->setText(Q(r.matriz));
  // The error is shown after any values that did come back are applied, so a partial answer still
  // fills fields.
  if (!r.error.empty()) ShowMessage(QStringLiteral("Mensagem"), Q(r.error));
}

void TfrmPrincipal::HideToTray() {
  // With a tray icon the window hides fully and the icon appears; Mostrar reverses both.
  if (tray_) {
    hide();
    tray_->show();
    return;
  }
  showMinimized();
  // Only the first minimising explains itself; later ones during this window's life show nothing.
  if (!told_minimised_) {
    told_minimised_ = true;
    ShowMessage(QStringLiteral("Informação"),
                QStringLiteral("Esta área de trabalho não tem área de notificação: a janela foi minimizada "
                               "em vez de ocultada. Use \"Sair\" para encerrar o servidor."));
  }
}

void TfrmPrincipal::Mostrar() {
  // showNormal also undoes the minimising that HideToTray uses when there is no tray.
  showNormal();
  raise();
  activateWindow();
  if (tray_) tray_->hide();
}

void TfrmPrincipal::Sair() {
  bSair = true;
  // The host stops first. Its last queued reports are then delivered while the window still
  // exists, and the program ends with status 0.
  host_->Sair();
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  if (tray_) tray_->hide();
  hide();
  options_.exit(0);
}

void TfrmPrincipal::closeEvent(QCloseEvent* event) {
  // Only Sair and a fatal start set bSair, so only those two paths let a close through.
  if (bSair) {
    event->accept();
    return;
  }
  // The close box never stops the service: the window goes to the
  // notification area.
  event->ignore();
  HideToTray();
}

}  // namespace ordalo
