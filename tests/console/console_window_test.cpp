/*
 * Tests for the console main window and its settings dialog, each against its own temporary
 * directory that holds a copied template database with five payment types, Config.ini and
 * Rest.ini. The window is built with scripted dialogs from Operator, which answers input boxes and
 * records every prompt and message, and with an exit hook in place of ending the process. Widgets
 * are found and driven by object name. Work the window posts is run by delivering posted events by
 * hand, since no event loop runs. The tests cover the questions on first show, the payment-type
 * panel, unlocking with the counter key, writes of settings, service start and close, cloud
 * import, cross-thread logging and masked secrets.
 */
#include "console/frm_principal.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTextBlock>
#include <deque>
#include <thread>

#include "common/ini_file.hpp"
#include "console/parametros_dialog.hpp"
#include "console/payment_type_panel.hpp"
#include "console/support_code.hpp"
#include "support/cloud_services.hpp"
#include "support/test_db.hpp"

namespace ordalo {
namespace {

// The operator: answers input boxes from a script (an empty script cancels)
// and records every box shown.
struct Operator {
  // Consumed front first, one answer per input box.
  std::deque<std::optional<QString>> answers;
  std::vector<std::pair<QString, QString>> asked;     // title, prompt
  std::vector<std::pair<QString, QString>> messages;  // title, text
  // When set, it takes precedence over the answers script and sees each prompt, so a test can
  // compute its answer from a challenge shown in the prompt.
  std::function<std::optional<QString>(const QString& prompt)> responder;

  ConsoleDialogs Dialogs() {
    ConsoleDialogs d;
    d.input = [this](QWidget*, const QString& title, const QString& prompt, const QString&) -> std::optional<QString> {
      // Recorded before answering, so a cancelled box still counts as asked.
      asked.emplace_back(title, prompt);
      if (responder) return responder(prompt);
      if (answers.empty()) return std::nullopt;
      auto a = answers.front();
      answers.pop_front();
      return a;
    };
    d.message = [this](QWidget*, const QString& title, const QString& text) { messages.emplace_back(title, text); };
    return d;
  }
};

// Extracts the first group of four uppercase hex digits, a dash and four more from a prompt, or an
// empty string when there is none.
QString Challenge(const QString& prompt) {
  return QRegularExpression(QStringLiteral("[0-9A-F]{4}-[0-9A-F]{4}")).match(prompt).captured(0);
}

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = testing::CopyTemplateDb(dir_.path());
    db::Connection c(testing::EmbeddedParams(db_));
    c.Open();
    // Active credit-side types (one with a null status) are shown by
    // description; an inactive one and other classes are not.
    c.ExecuteOnce("INSERT INTO TIPOPAGAMENTO (CODIGO, TIPOPAGAMENTO_ID, DESCRICAO, SINAL, STATUS, TIPO_RECEBIMENTO_TEF) "
                  "VALUES ('01', 1, 'DINHEIRO', 'C', 1, NULL)");
    c.ExecuteOnce("INSERT INTO TIPOPAGAMENTO (CODIGO, TIPOPAGAMENTO_ID, DESCRICAO, SINAL, STATUS, TIPO_RECEBIMENTO_TEF) "
                  "VALUES ('02', 2, 'CARTAO DE CREDITO', 'C', 1, 2)");
    c.ExecuteOnce("INSERT INTO TIPOPAGAMENTO (CODIGO, TIPOPAGAMENTO_ID, DESCRICAO, SINAL, STATUS, TIPO_RECEBIMENTO_TEF) "
                  "VALUES ('04', 4, 'PIX', 'C', NULL, 9)");
    c.ExecuteOnce("INSERT INTO TIPOPAGAMENTO (CODIGO, TIPOPAGAMENTO_ID, DESCRICAO, SINAL, STATUS) "
                  "VALUES ('05', 5, 'CHEQUE', 'C', 0)");
    c.ExecuteOnce("INSERT INTO TIPOPAGAMENTO (CODIGO, TIPOPAGAMENTO_ID, DESCRICAO, SINAL, STATUS) "
                  "VALUES ('06', 6, 'FIADO', 'D', 1)");
    // Derives an even port from the process id so parallel test processes rarely collide. For
    // example, pid 1234 gives 1234 % 500 = 234, and 23000 + 468 = 23468; every result falls in
    // 23000..23998.
    port_ = 23000 + static_cast<int>(getpid() % 500) * 2;
    // Type 1 allows change, type 2 refuses change but allows the card kind, and type 4 has no
    // keys, so its boxes start unchecked.
    WriteConfig(kCodes + "[REST]\r\nPERMITIR_TROCO_1=S\r\nPERMITIR_TROCO_2=N\r\nPERMITIR_TEF_2=S\r\n");
    testing::WriteFile(dir_ / "Rest.ini", "[CONEXAO]\r\nPORTA_1=" + std::to_string(port_) + "\r\n");
  }

  // Rewrites the whole file with CRLF line ends: the database path, an empty server and a password
  // always come first, then the given sections.
  void WriteConfig(const std::string& extra) {
    testing::WriteFile(dir_ / "Config.ini",
                       "[CONEXAO]\r\nCAMINHO_BD=" + db_.string() + "\r\nSERVIDOR=\r\nSENHA_BD=x\r\n" + extra);
  }
  std::unique_ptr<TfrmPrincipal> MakeWindow(std::optional<bool> tray = false) {
    ConsoleOptions o;
    o.dialogs = op_.Dialogs();
    o.tray = tray;
    // Records the exit code instead of ending the process, so a test can check what Sair would
    // return.
    o.exit = [this](int code) { exit_codes_.push_back(code); };
    return std::make_unique<TfrmPrincipal>(dir_.path(), o);
  }
  std::string Config(const char* section, const std::string& key) {
    return IniFile(dir_ / "Config.ini").ReadString(section, key, "<missing>");
  }
  // Opens its own connection, so it reads what the window committed. It returns nullopt both for a
  // missing row and for a NULL kind.
  std::optional<int> StoredKind(int id) {
    db::Connection c(testing::EmbeddedParams(db_));
    c.Open();
    db::Transaction tx(c);
    auto q = tx.Prepare("SELECT TIPO_RECEBIMENTO_TEF FROM TIPOPAGAMENTO WHERE TIPOPAGAMENTO_ID = :ID");
    q.SetInt("ID", id);
    q.Open();
    if (!q.Next() || q.Field(0).IsNull()) return std::nullopt;
    return q.Field(0).AsInt();
  }
  // Runs posted events now; without this, work the window queued, such as the first-show
  // questions, would never happen.
  static void Deliver() { QCoreApplication::sendPostedEvents(); }
  template <typename W>
  static W* Child(QWidget& w, const char* name) {
    W* found = w.findChild<W*>(QString::fromLatin1(name));
    // A missing child only records a failure and returns null, so callers assert before
    // dereferencing where that matters.
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  // All three codes present, so the first show asks nothing.
  const std::string kCodes =
      "[GERAL]\r\nTERMINAL_COD_POCKET=1\r\nTERMINAL_DESCRICAO_POCKET=Caixa\r\n[ATENDIMENTO]\r\nCAIXA_COD=1\r\n";
  testing::TempDir dir_;
  std::filesystem::path db_;
  int port_ = 0;
  Operator op_;
  std::vector<int> exit_codes_;
};

// Each value gets up to three attempts, then the next value is asked. The description reuses the
// terminal titles. A value of -1 counts as missing. Blanks, cancels, zero, negatives, fractions
// and letters are rejected, and accepted text is trimmed. Only accepted values are written, so a
// run of failures leaves the file byte for byte as before.
TEST_F(ConsoleTest, FirstShowAsksForWhatConfigLacks) {
  struct Case {
    const char* name;
    std::string config;
    std::deque<std::optional<QString>> answers;
    std::vector<QString> titles;
    const char *cod, *descricao, *caixa;  // "<missing>" when never written
  } cases[] = {
      {"valid on the second attempt",
       "",
       {QString(), QStringLiteral("12"), QStringLiteral("  "), QStringLiteral(" Balcão 2 "), QStringLiteral("x"),
        QStringLiteral("0"), QStringLiteral("7")},
       {"Terminal pocket 1 de 3", "Terminal pocket 2 de 3", "Terminal pocket 1 de 3", "Terminal pocket 2 de 3",
        "Código do caixa 1 de 3", "Código do caixa 2 de 3", "Código do caixa 3 de 3"},
       "12", "Balcão 2", "7"},
      {"three blanks write nothing",
       "[GERAL]\r\nTERMINAL_COD_POCKET=-1\r\n",
       {QString(), QStringLiteral(" "), std::nullopt, QString(), QString(), QString(), QStringLiteral("abc"),
        QStringLiteral("-2"), QStringLiteral("3.5")},
       {"Terminal pocket 1 de 3", "Terminal pocket 2 de 3", "Terminal pocket 3 de 3", "Terminal pocket 1 de 3",
        "Terminal pocket 2 de 3", "Terminal pocket 3 de 3", "Código do caixa 1 de 3", "Código do caixa 2 de 3",
        "Código do caixa 3 de 3"},
       "-1", "<missing>", "<missing>"},
      {"nothing missing, nothing asked", kCodes, {}, {}, "1", "Caixa", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteConfig(c.config);
    std::string before = testing::ReadFile(dir_ / "Config.ini");
    op_ = Operator();
    op_.answers = c.answers;
    auto w = MakeWindow();
    w->show();
    Deliver();  // the questions follow the first show
    std::vector<QString> titles;
    for (const auto& [title, prompt] : op_.asked) titles.push_back(title);
    EXPECT_EQ(titles, c.titles);
    if (!c.titles.empty()) {
      EXPECT_EQ(op_.asked.front().second, QStringLiteral("Digite o código do terminal:"));
      EXPECT_EQ(op_.asked.back().second, QStringLiteral("Digite o código:"));
    }
    EXPECT_EQ(Config("GERAL", "TERMINAL_COD_POCKET"), c.cod);
    EXPECT_EQ(Config("GERAL", "TERMINAL_DESCRICAO_POCKET"), c.descricao);
    EXPECT_EQ(Config("ATENDIMENTO", "CAIXA_COD"), c.caixa);
    if (std::string(c.name) != "valid on the second attempt") {
      EXPECT_EQ(testing::ReadFile(dir_ / "Config.ini"), before);
    }
    // A second show must not ask again, so the question count stays where the first show left it.
    w->show();  // only the first show asks
    Deliver();
    EXPECT_EQ(op_.asked.size(), c.titles.size());
  }
}

TEST_F(ConsoleTest, PanelShowsActiveCreditTypesLocked) {
  auto w = MakeWindow();
  PaymentTypePanel* panel = w->panel();
  // Ordered by description: CARTAO DE CREDITO (2), DINHEIRO (1), PIX (4). The inactive cheque and
  // the debit-side FIADO are left out.
  EXPECT_EQ(panel->TNumerarios(), (QStringList{"PERMITIR_TROCO_2", "PERMITIR_TROCO_1", "PERMITIR_TROCO_4"}));
  EXPECT_EQ(panel->TNumerarioM(), (QStringList{"PERMITIR_TEF_2", "PERMITIR_TEF_1", "PERMITIR_TEF_4"}));
  struct Row {
    const char *troco, *tef, *button, *caption, *hint;
    bool troco_on, tef_on;
  } rows[] = {
      {"PERMITIR_TROCO_2", "PERMITIR_TEF_2", "BUTTON_CARTAOSPACEDESPACECREDITO", "CARTAO DE CREDITO",
       "Configurar CARTAO DE CREDITO ( Tipo: Crédito )", false, true},
      {"PERMITIR_TROCO_1", "PERMITIR_TEF_1", "BUTTON_DINHEIRO", "DINHEIRO", "Configurar DINHEIRO ( Tipo: Nenhum )",
       true, false},
      {"PERMITIR_TROCO_4", "PERMITIR_TEF_4", "BUTTON_PIX", "PIX", "Configurar PIX ( Tipo: Nenhum )", false, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.caption);
    auto* troco = Child<QCheckBox>(*w, r.troco);
    auto* tef = Child<QCheckBox>(*w, r.tef);
    auto* button = Child<QPushButton>(*w, r.button);
    ASSERT_TRUE(troco && tef && button);
    EXPECT_EQ(troco->text(), QString::fromUtf8(r.caption));
    EXPECT_EQ(troco->isChecked(), r.troco_on);
    EXPECT_EQ(tef->isChecked(), r.tef_on);
    EXPECT_EQ(button->toolTip(), QString::fromUtf8(r.hint));
    // While locked, no box or button of any row accepts input.
    EXPECT_FALSE(troco->isEnabled() || tef->isEnabled() || button->isEnabled());
  }
  EXPECT_FALSE(panel->troco()->isEnabled() || panel->pos()->isEnabled() || panel->tipo()->isEnabled());
  EXPECT_FALSE(Child<QGroupBox>(*w, "gbOrdalonet")->isEnabled());
}

TEST_F(ConsoleTest, UnreachableDatabaseLeavesThePanelEmpty) {
  WriteConfig("");
  // Replaces the file written on the line above with one pointing at a database file that does not
  // exist.
  testing::WriteFile(dir_ / "Config.ini", "[CONEXAO]\r\nCAMINHO_BD=" + (dir_.path() / "missing.fdb").string() +
                                              "\r\nSERVIDOR=\r\nSENHA_BD=x\r\n" + kCodes);
  auto w = MakeWindow();
  EXPECT_TRUE(w->panel()->TNumerarios().isEmpty());
  EXPECT_TRUE(w->panel()->findChildren<QCheckBox*>().isEmpty());
  // The failure is reported once, as the connection-error text followed by the exception class
  // name, and the panel is left with no boxes.
  ASSERT_EQ(op_.messages.size(), 1u);
  EXPECT_EQ(op_.messages[0].first, QStringLiteral("Erro"));
  EXPECT_TRUE(op_.messages[0].second.startsWith(
      QStringLiteral("Erro de conexão no banco de dados do Tavolix.\nContate o suporte para solucionar o problema.\n\n"
                     "EIBNativeException ")));
}

TEST_F(ConsoleTest, LockToggleNeedsTheCounterKey) {
  struct Case {
    const char* name;
    std::function<std::optional<QString>(const QString& prompt)> answer;
    bool unlocked;
  } cases[] = {
      {"accepted",
       [this](const QString& prompt) -> std::optional<QString> {
         // The correct answer is the counter key computed from the key file in the program
         // directory for the challenge shown. It is lowercased, so the check ignores case.
         SupportCode code(dir_ / SupportCode::kKeyFileName);
         return QString::fromStdString(code.CounterKey(Challenge(prompt).toStdString(), false)).toLower();
       },
       true},
      {"wrong", [](const QString&) -> std::optional<QString> { return QStringLiteral("00000000"); }, false},
      {"cancelled", [](const QString&) -> std::optional<QString> { return std::nullopt; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    op_ = Operator();
    op_.responder = c.answer;
    auto w = MakeWindow();
    auto* liberar = Child<QPushButton>(*w, "btnLiberar");
    ASSERT_TRUE(liberar);
    liberar->click();
    ASSERT_EQ(op_.asked.size(), 1u);
    EXPECT_FALSE(Challenge(op_.asked[0].second).isEmpty()) << op_.asked[0].second.toStdString();
    EXPECT_EQ(liberar->text(), c.unlocked ? QStringLiteral("Bloquear") : QStringLiteral("Liberar"));
    EXPECT_EQ(Child<QGroupBox>(*w, "gbOrdalonet")->isEnabled(), c.unlocked);
    // Unlocking enables each of the three groups together with every box and button inside them,
    // as well as the cloud group.
    for (QGroupBox* g : {w->panel()->troco(), w->panel()->pos(), w->panel()->tipo()}) {
      EXPECT_EQ(g->isEnabled(), c.unlocked);
      for (QWidget* child : g->findChildren<QCheckBox*>()) EXPECT_EQ(child->isEnabled(), c.unlocked);
      for (QWidget* child : g->findChildren<QPushButton*>()) EXPECT_EQ(child->isEnabled(), c.unlocked);
    }
    if (c.unlocked) {
      EXPECT_TRUE(op_.messages.empty());
      // Locking again needs no code and leaves the question count at one.
      liberar->click();  // "Bloquear" locks again without a code
      EXPECT_EQ(op_.asked.size(), 1u);
      EXPECT_EQ(liberar->text(), QStringLiteral("Liberar"));
      EXPECT_FALSE(w->panel()->troco()->isEnabled());
      EXPECT_FALSE(Child<QCheckBox>(*w, "PERMITIR_TROCO_1")->isEnabled());
      EXPECT_FALSE(Child<QGroupBox>(*w, "gbOrdalonet")->isEnabled());
    } else {
      // A wrong key and a cancel both leave everything locked and show the same error.
      ASSERT_EQ(op_.messages.size(), 1u);
      EXPECT_EQ(op_.messages[0], std::make_pair(QStringLiteral("Mensagem de erro"), QStringLiteral("Contra chave inválida.")));
    }
  }
}

// A click writes every key of the clicked box's kind from what the boxes show. Here TROCO_2 is put
// back to N over the drifted S, and TROCO_4 becomes S. Keys of the other kind are untouched until
// one of its boxes is clicked; then clicking TEF_2 off writes N for all three.
TEST_F(ConsoleTest, ACheckBoxClickRewritesEverySettingOfItsKind) {
  auto w = MakeWindow();
  w->panel()->SetUnlocked(true);
  // The file drifted after the panel was built; a click writes what the boxes show.
  IniFile(dir_ / "Config.ini").WriteString("REST", "PERMITIR_TROCO_2", "S");
  Child<QCheckBox>(*w, "PERMITIR_TROCO_4")->click();
  EXPECT_EQ(Config("REST", "PERMITIR_TROCO_1"), "S");
  EXPECT_EQ(Config("REST", "PERMITIR_TROCO_2"), "N");
  EXPECT_EQ(Config("REST", "PERMITIR_TROCO_4"), "S");
  EXPECT_EQ(Config("REST", "PERMITIR_TEF_1"), "<missing>");  // the other kind is left alone

  Child<QCheckBox>(*w, "PERMITIR_TEF_2")->click();
  EXPECT_EQ(Config("REST", "PERMITIR_TEF_1"), "N");
  EXPECT_EQ(Config("REST", "PERMITIR_TEF_2"), "N");
  EXPECT_EQ(Config("REST", "PERMITIR_TEF_4"), "N");
  EXPECT_EQ(Config("REST", "PERMITIR_TROCO_4"), "S");
}

// The cases run in order on one window: 3 stores 3, 0 stores NULL, and 5 stores 5. Then 7, an
// empty answer and a cancel are rejected with one message each, leaving the 5 and its tooltip in
// place.
TEST_F(ConsoleTest, KindBoxStoresValidKinds) {
  const QString prompt = QStringLiteral(
      "Configurações possíveis:\n  - 0 = Nenhum;\n  - 1 = Débito;\n  - 2 = Crédito;\n  - 3 = Crédito parcelado;\n"
      "  - 4 = Pix;\n  - 5 = Voucher;\n\nDigite o valor:");
  struct Case {
    std::optional<QString> answer;
    std::optional<int> stored;  // in TIPO_RECEBIMENTO_TEF afterwards
    const char* hint;
    bool invalid;
  } cases[] = {
      {QStringLiteral("3"), 3, "Configurar CARTAO DE CREDITO ( Tipo: Crédito parcelado )", false},
      {QStringLiteral("0"), std::nullopt, "Configurar CARTAO DE CREDITO ( Tipo: Nenhum )", false},
      {QStringLiteral("5"), 5, "Configurar CARTAO DE CREDITO ( Tipo: Voucher )", false},
      {QStringLiteral("7"), 5, "Configurar CARTAO DE CREDITO ( Tipo: Voucher )", true},
      {QStringLiteral(""), 5, "Configurar CARTAO DE CREDITO ( Tipo: Voucher )", true},
      {std::nullopt, 5, "Configurar CARTAO DE CREDITO ( Tipo: Voucher )", true},
  };
  auto w = MakeWindow();
  w->panel()->SetUnlocked(true);
  auto* button = Child<QPushButton>(*w, "BUTTON_CARTAOSPACEDESPACECREDITO");
  ASSERT_TRUE(button);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer ? c.answer->toStdString() : "<cancel>");
    op_.asked.clear();
    op_.messages.clear();
    op_.answers = {c.answer};
    button->click();
    ASSERT_EQ(op_.asked.size(), 1u);
    EXPECT_EQ(op_.asked[0].first, QStringLiteral("Configuração do numerário: CARTAO DE CREDITO"));
    EXPECT_EQ(op_.asked[0].second, prompt);
    EXPECT_EQ(StoredKind(2), c.stored);
    EXPECT_EQ(button->toolTip(), QString::fromUtf8(c.hint));
    if (c.invalid) {
      EXPECT_EQ(op_.messages, (std::vector<std::pair<QString, QString>>{{"Erro", "Configuração inválida."}}));
    } else {
      EXPECT_TRUE(op_.messages.empty());
    }
  }
  EXPECT_EQ(StoredKind(1), std::nullopt);  // only the button's own type changed
}

TEST_F(ConsoleTest, CloseBoxHidesAndKeepsTheServiceRunning) {
  // Run once with a notification area and once without; the window is rebuilt each round.
  for (bool tray : {true, false}) {
    SCOPED_TRACE(tray ? "notification area" : "no notification area");
    op_ = Operator();
    auto w = MakeWindow(tray);
    w->show();
    Deliver();
    Child<QPushButton>(*w, "ButtonStart")->click();
    Deliver();
    ASSERT_TRUE(w->host().Running()) << (op_.messages.empty() ? "" : op_.messages.back().second.toStdString());
    EXPECT_FALSE(Child<QPushButton>(*w, "btnLiberar")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(*w, "ButtonStart")->isEnabled());
    EXPECT_TRUE(Child<QPushButton>(*w, "ButtonStop")->isEnabled());
    EXPECT_EQ(Child<QLabel>(*w, "StatusPanel2")->text(), QStringLiteral("Ativo"));

    // Shown first so the hide or minimise on close can be seen.
    w->Mostrar();
    for (int i = 0; i < 2; ++i) {
      // Closing is refused twice and the service keeps listening on the Rest.ini port.
      EXPECT_FALSE(w->close());  // refused
      Deliver();
    }
    EXPECT_TRUE(w->host().Running());
    EXPECT_EQ(w->host().ActivePorts(), std::vector<int>{port_});
    EXPECT_TRUE(exit_codes_.empty());
    // With a notification area the window hides behind a visible icon, and showing it again
    // removes the icon. Without one it only minimises, and a single message covers the start and
    // both closes.
    if (tray) {
      EXPECT_TRUE(w->isHidden());
      ASSERT_NE(w->trayIcon(), nullptr);
      EXPECT_TRUE(w->trayIcon()->isVisible());
      EXPECT_TRUE(op_.messages.empty());
      w->Mostrar();
      EXPECT_FALSE(w->trayIcon()->isVisible());
    } else {
      EXPECT_TRUE(w->isMinimized());
      EXPECT_EQ(op_.messages.size(), 1u);  // said once, for the start and both closes
    }

    Child<QPushButton>(*w, "ButtonStop")->click();
    Deliver();
    EXPECT_FALSE(w->host().Running());
    EXPECT_TRUE(Child<QPushButton>(*w, "btnLiberar")->isEnabled());
    EXPECT_EQ(Child<QLabel>(*w, "StatusPanel2")->text(), QString());
    // Sair reports exit code 0 through the hook after the service has been stopped.
    w->Sair();
    EXPECT_EQ(exit_codes_, std::vector<int>{0});
    exit_codes_.clear();
  }
}

TEST_F(ConsoleTest, CloudModeIsRefusedWithAMessage) {
  auto w = MakeWindow();
  // The second server mode is refused at start: nothing runs, one error is shown, and the controls
  // stay usable.
  Child<QComboBox>(*w, "cbxWeb")->setCurrentIndex(1);
  Child<QPushButton>(*w, "ButtonStart")->click();
  EXPECT_FALSE(w->host().Running());
  ASSERT_EQ(op_.messages.size(), 1u);
  EXPECT_EQ(op_.messages[0].first, QStringLiteral("Erro"));
  EXPECT_TRUE(Child<QPushButton>(*w, "btnLiberar")->isEnabled());
  EXPECT_TRUE(Child<QPushButton>(*w, "ButtonStart")->isEnabled());
  EXPECT_TRUE(exit_codes_.empty());
}

TEST_F(ConsoleTest, ImportFillsTheCompanyFromTheCloudService) {
  testing::CloudStandIn standin;
  // The config points HOST_PRODUCAO and the CA file at the local cloud fixture, and the test then
  // picks the second environment in the combo.
  WriteConfig(kCodes + "[ORDALONET]\r\nHOST_PRODUCAO=" + standin.host() + "\r\nCA_CERTIFICADOS=" +
              standin.ca().string() + "\r\n");
  auto w = MakeWindow();
  Child<QComboBox>(*w, "cbxAmbiente")->setCurrentIndex(1);
  auto* btImportar = Child<QPushButton>(*w, "btImportar");
  EXPECT_EQ(btImportar->toolTip(), QStringLiteral("Importar configurações"));
  // A blank subdomain asks nothing of the service.
  op_.answers = {QStringLiteral("  ")};
  w->btnBaixarClick();
  // A subdomain of blanks ends after the one question, with no request recorded by the fixture.
  EXPECT_TRUE(standin.Records().empty());
  ASSERT_EQ(op_.asked.size(), 1u);
  EXPECT_EQ(op_.asked[0], std::make_pair(QStringLiteral("Subdomínio"), QStringLiteral("Digite o subdomínio do Ordalonet")));

  op_.answers = {QStringLiteral("demo")};
  w->btnBaixarClick();
  EXPECT_EQ(Child<QLineEdit>(*w, "edtCNPJ")->text(), QStringLiteral("12345678000199"));
  EXPECT_EQ(Child<QLineEdit>(*w, "edtEmpresa")->text(), QStringLiteral("7"));
  EXPECT_EQ(Child<QLineEdit>(*w, "edtMatriz")->text(), QStringLiteral("3"));
  EXPECT_TRUE(op_.messages.empty());

  // Data the fixture marks as invalid shows one message and leaves the fields from the previous
  // import as they were.
  op_.answers = {QStringLiteral("ruim")};
  w->btnBaixarClick();
  ASSERT_EQ(op_.messages.size(), 1u);
  EXPECT_EQ(op_.messages[0], std::make_pair(QStringLiteral("Mensagem"), QStringLiteral("Dados recebidos inválidos.")));
  EXPECT_EQ(Child<QLineEdit>(*w, "edtEmpresa")->text(), QStringLiteral("7"));
}

TEST_F(ConsoleTest, LogLinesFromOtherThreadsArriveInOrder) {
  auto w = MakeWindow();
  auto* memo = Child<QPlainTextEdit>(*w, "mmLog");
  auto* errors = Child<QPlainTextEdit>(*w, "mmErro");
  ASSERT_TRUE(memo && errors);
  auto add = [&w](const char* tag) {
    for (int i = 1; i <= 600; ++i) w->host().logs().Add(Memo::Requests, std::string(tag) + std::to_string(i));
  };
  // Two threads add 600 lines each, 1200 in total. Only the log's own order is fixed, so the memo
  // is compared with what the log stored, not with a fixed interleaving.
  std::thread a(add, "a"), b(add, "b");
  a.join();
  b.join();
  // One entry with an embedded newline must stay one block of the error memo.
  w->host().logs().Add(Memo::Errors, "Erro: primeira\nsegunda");
  Deliver();

  std::vector<std::string> lines;
  for (QTextBlock block = memo->document()->begin(); block.isValid(); block = block.next())
    lines.push_back(block.text().toStdString());
  // The 1000 most recent of 1200, in the order the log received them.
  EXPECT_EQ(lines.size(), WindowLogs::kMaxLines);
  EXPECT_EQ(lines, w->host().logs().Lines(Memo::Requests));
  EXPECT_EQ(errors->document()->blockCount(), 1);  // one entry, one line of the memo

  // The 1001st drops the first.
  std::string first = lines.front(), second = lines[1];
  // Added from another thread; delivering events moves it into the memo, whose first block becomes
  // the former second line.
  std::thread c([&w] { w->host().logs().Add(Memo::Requests, "ultima"); });
  c.join();
  Deliver();
  EXPECT_EQ(memo->document()->blockCount(), static_cast<int>(WindowLogs::kMaxLines));
  EXPECT_EQ(memo->document()->firstBlock().text().toStdString(), second);
  EXPECT_EQ(memo->document()->lastBlock().text(), QStringLiteral("ultima"));
}

// Secrets show empty and masked. On save, changed fields are written, an emptied secret keeps its
// stored value and keys never touched stay absent. Afterwards the secret field is cleared again.
TEST_F(ConsoleTest, SettingsDialogKeepsSecretsHidden) {
  WriteConfig(kCodes + "[SAT]\r\nATIVACAO=segredo-sat\r\n");
  ParametrosDialog dialog(dir_ / "Config.ini", op_.Dialogs());
  struct Case {
    const char *section, *key;
    QString shown;
    bool masked;
  } shown[] = {
      {"CONEXAO", "SENHA_BD", "", true},
      {"SAT", "ATIVACAO", "", true},
      {"GERAL", "TERMINAL_DESCRICAO_POCKET", "Caixa", false},
      {"IMPRESSORA", "COLUNAS", "", false},
  };
  for (const auto& c : shown) {
    QLineEdit* e = dialog.Field(c.section, c.key);
    ASSERT_NE(e, nullptr) << c.key;
    EXPECT_EQ(e->text(), c.shown) << c.key;
    EXPECT_EQ(e->echoMode() == QLineEdit::Password, c.masked) << c.key;
  }
  dialog.Field("GERAL", "TERMINAL_DESCRICAO_POCKET")->setText("Balcão");
  dialog.Field("SAT", "ATIVACAO")->setText("novo-codigo");
  ASSERT_TRUE(dialog.Save());
  EXPECT_EQ(Config("GERAL", "TERMINAL_DESCRICAO_POCKET"), "Balcão");
  EXPECT_EQ(Config("SAT", "ATIVACAO"), "novo-codigo");
  EXPECT_EQ(Config("CONEXAO", "SENHA_BD"), "x");         // left empty: kept
  EXPECT_EQ(Config("IMPRESSORA", "COLUNAS"), "<missing>");  // untouched keys are not written
  EXPECT_TRUE(dialog.Field("SAT", "ATIVACAO")->text().isEmpty());
}

TEST_F(ConsoleTest, ParametrosOpensOnlyWithTheCounterKey) {
  auto w = MakeWindow();
  // A wrong counter key shows the error and never creates the settings dialog.
  op_.responder = [](const QString&) -> std::optional<QString> { return QStringLiteral("123"); };
  Child<QPushButton>(*w, "btParametro")->click();
  ASSERT_EQ(op_.messages.size(), 1u);
  EXPECT_EQ(op_.messages[0], std::make_pair(QStringLiteral("Mensagem de erro"), QStringLiteral("Contra chave inválida.")));
  EXPECT_EQ(w->findChild<ParametrosDialog*>(), nullptr);
}

}  // namespace
}  // namespace ordalo
