/*
 * Builds three aligned columns with one row per active credit payment type read from the Food
 * database: a change-allowed check box, a POS check box and a "Configurar" button. The check boxes
 * are read from and written to the "REST" section of Config.ini, and each click rewrites every box
 * of its column. Each button asks for a kind from 0 to 5 and stores it in
 * TIPOPAGAMENTO.TIPO_RECEBIMENTO_TEF through the panel's own connection. Build can run again: it
 * clears the old rows first and copies the lock state from the change group box.
 */
#include "console/payment_type_panel.hpp"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "common/ini_file.hpp"
#include "common/program_paths.hpp"
#include "console/first_show.hpp"
#include "data/food_database.hpp"
#include "db/firebird.hpp"

namespace ordalo {

namespace {

constexpr int kRowHeight = 22;

// Names the kind of failure in the connection message: database errors show as EIBNativeException,
// any other as Exception.
const char* ErrorClass(const std::exception& e) {
  return dynamic_cast<const db::DbError*>(&e) ? "EIBNativeException" : "Exception";
}

// Each column starts with only a stretch. AddRow keeps that stretch last, so rows pack at the top.
QVBoxLayout* RowsOf(QGroupBox* box) {
  auto* rows = new QVBoxLayout(box);
  rows->setContentsMargins(10, 8, 10, 8);
  rows->setSpacing(2);
  rows->addStretch(1);
  return rows;
}

void AddRow(QVBoxLayout* rows, QWidget* w) {
  w->setFixedHeight(kRowHeight);
  // count() - 1 is the stretch's index. With two rows and the stretch, count is 3, so the new row
  // goes to index 2.
  rows->insertWidget(rows->count() - 1, w);  // above the closing stretch
}

// For example, Hint("Pix", 4) gives "Configurar Pix ( Tipo: Pix )".
QString Hint(const QString& name, int kind) {
  return QStringLiteral("Configurar ") + name + QStringLiteral(" ( Tipo: ") + PaymentTypePanel::KindLabel(kind) +
         QStringLiteral(" )");
}

}  // namespace

PaymentTypePanel::PaymentTypePanel(ConsoleDialogs dialogs, QWidget* parent)
    : QWidget(parent), dialogs_(dialogs.WithDefaults()) {
  troco_ = new QGroupBox(QStringLiteral("Permitir esses numerários"), this);
  troco_->setObjectName("gbNumerarios");
  pos_ = new QGroupBox(QStringLiteral("POS"), this);
  pos_->setObjectName("gbPOS");
  tipo_ = new QGroupBox(QStringLiteral("Tipo"), this);
  tipo_->setObjectName("gbTipo");
  troco_rows_ = RowsOf(troco_);
  pos_rows_ = RowsOf(pos_);
  tipo_rows_ = RowsOf(tipo_);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Stretch factors 3:1:2 give the change column half of the width.
  layout->addWidget(troco_, 3);
  layout->addWidget(pos_, 1);
  layout->addWidget(tipo_, 2);
  // The panel starts locked.
  SetUnlocked(false);
}

PaymentTypePanel::~PaymentTypePanel() = default;

QString PaymentTypePanel::KindLabel(int kind) {
  switch (kind) {
    case 1: return QStringLiteral("Débito");
    case 2: return QStringLiteral("Crédito");
    case 3: return QStringLiteral("Crédito parcelado");
    case 4: return QStringLiteral("Pix");
    case 5: return QStringLiteral("Voucher");
    default: return QStringLiteral("Nenhum");
  }
}

QString PaymentTypePanel::ButtonName(const QString& descricao) {
  // For example, "Cartao Debito" becomes "BUTTON_CartaoSPACEDebito". NameFromButton undoes both
  // replacements, ignoring case.
  return QStringLiteral("BUTTON_") + QString(descricao).replace(QLatin1Char(' '), QStringLiteral("SPACE"));
}

QString PaymentTypePanel::NameFromButton(const QString& button_name) {
  return QString(button_name)
      .replace(QStringLiteral("SPACE"), QStringLiteral(" "), Qt::CaseInsensitive)
      .replace(QStringLiteral("BUTTON_"), QString(), Qt::CaseInsensitive);
}

void PaymentTypePanel::ClearRows() {
  for (QVBoxLayout* rows : {troco_rows_, pos_rows_, tipo_rows_}) {
    // Removes every item except the last one, which is the stretch, and deletes each row widget.
    // The name lists are emptied so that RewriteKind no longer looks for the old boxes.
    while (rows->count() > 1) {
      QLayoutItem* item = rows->takeAt(0);
      if (QWidget* w = item->widget()) delete w;
      delete item;
    }
  }
  numerarios_.clear();
  numerario_m_.clear();
}

void PaymentTypePanel::Build() {
  IniFile config(ConfigIniPath());
  try {
    // Each Build replaces any earlier connection. If opening fails, the handle is dropped, so
    // EnsureConnected creates a new one later.
    dbFoodLocal_ = std::make_unique<db::Connection>(FoodConnectParams(config));
    dbFoodLocal_->Open();
  } catch (const std::exception& e) {
    dbFoodLocal_.reset();
    // The old rows are removed even on failure, which leaves the panel empty.
    ClearRows();
    dialogs_.message(this, QStringLiteral("Erro"),
                     QStringLiteral("Erro de conexão no banco de dados do Tavolix.\n"
                                    "Contate o suporte para solucionar o problema.\n\n") +
                         QString::fromUtf8(ErrorClass(e)) + QLatin1Char(' ') + QString::fromUtf8(e.what()));
    return;
  }
  ClearRows();

  struct Row {
    QString codigo, descricao;
    int id = 0, tipo = 0;
  };
  std::vector<Row> rows;
  try {
    // If a read fails, this transaction is left without a commit.
    db::Transaction tx(*dbFoodLocal_);
    auto q = tx.Prepare(
        "SELECT TR.TIPOPAGAMENTO_ID AS CODIGO, TR.DESCRICAO, TR.TIPOPAGAMENTO_ID AS ID, "
        "TR.TIPO_RECEBIMENTO_TEF AS TIPO, TR.SINAL AS OPERACAO FROM TIPOPAGAMENTO TR "
        "WHERE SINAL = 'C' AND ( ( STATUS IS NULL ) OR ( STATUS = 1 ) ) ORDER BY TR.DESCRICAO");
    q.Open();
    while (q.Next()) {
      Row r;
      r.codigo = QString::fromStdString(q.Field("CODIGO").AsString());
      r.descricao = QString::fromStdString(q.Field("DESCRICAO").AsString());
      r.id = q.Field("ID").AsInt();
      // A null TIPO reads as 0, which KindLabel shows as "Nenhum".
      r.tipo = q.Field("TIPO").AsInt(0);
      rows.push_back(std::move(r));
    }
    tx.Commit();
  } catch (const std::exception&) {
    // What was read stays; a failed read only shortens the panel.
  }

  // New rows copy the current lock state, because SetUnlocked only reaches widgets that existed
  // when it ran.
  bool unlocked = troco_->isEnabled();
  for (const Row& r : rows) {
    QString name = QStringLiteral("PERMITIR_TROCO_") + r.codigo;
    auto* box = new QCheckBox(r.descricao, troco_);
    box->setObjectName(name);
    // Only the exact text "S" checks the box. A missing key reads as "N".
    box->setChecked(config.ReadString("REST", name.toStdString(), "N") == "S");
    box->setEnabled(unlocked);
    connect(box, &QCheckBox::clicked, this, &PaymentTypePanel::checkClick);
    AddRow(troco_rows_, box);
    numerarios_ << name;
  }
  // This loop uses the same row order as the change column, so row i of every column belongs to
  // the same payment type.
  for (const Row& r : rows) {
    auto* button = new QPushButton(QStringLiteral("Configurar"), tipo_);
    button->setObjectName(ButtonName(r.descricao));
    // The id kept in the "tag" property is the row that Configure updates.
    button->setProperty("tag", r.id);
    button->setToolTip(Hint(r.descricao, r.tipo));
    QFont font = button->font();
    font.setPointSize(8);
    button->setFont(font);
    button->setEnabled(unlocked);
    connect(button, &QPushButton::clicked, this, &PaymentTypePanel::buttonClick);
    AddRow(tipo_rows_, button);

    QString name = QStringLiteral("PERMITIR_TEF_") + r.codigo;
    auto* box = new QCheckBox(QStringLiteral("Permitir"), pos_);
    box->setObjectName(name);
    box->setChecked(config.ReadString("REST", name.toStdString(), "N") == "S");
    box->setEnabled(unlocked);
    connect(box, &QCheckBox::clicked, this, &PaymentTypePanel::checkClickM);
    AddRow(pos_rows_, box);
    numerario_m_ << name;
  }
}

void PaymentTypePanel::SetUnlocked(bool unlocked) {
  for (QGroupBox* group : {troco_, pos_, tipo_}) {
    group->setEnabled(unlocked);
    // Children are set one by one because Build enables or disables each row widget explicitly. Qt
    // keeps an explicitly disabled child disabled even when its parent is enabled.
    for (QCheckBox* box : group->findChildren<QCheckBox*>()) box->setEnabled(unlocked);
    for (QPushButton* button : group->findChildren<QPushButton*>()) button->setEnabled(unlocked);
  }
}

// Each slot passes its own column's name list, so a click rewrites only that column's keys.
void PaymentTypePanel::checkClick() { RewriteKind(numerarios_); }

void PaymentTypePanel::checkClickM() { RewriteKind(numerario_m_); }

// Every setting of the kind is rewritten from its own box on each click, so
// the file always matches what the panel shows.
void PaymentTypePanel::RewriteKind(const QStringList& names) {
  IniFile config(ConfigIniPath());
  try {
    for (const QString& name : names) {
      auto* box = findChild<QCheckBox*>(name);
      if (!box) continue;
      // On a failed write a message is shown, and the keys already written stay written.
      config.WriteString("REST", name.toStdString(), box->isChecked() ? "S" : "N");
    }
  } catch (const std::exception& e) {
    dialogs_.message(this, QStringLiteral("Erro"), QString::fromUtf8(e.what()));
  }
}

void PaymentTypePanel::buttonClick() {
  // sender() is the clicked button; a sender that is not a button is ignored.
  if (auto* button = qobject_cast<QPushButton*>(sender())) Configure(button);
}

// The console stays open for days; a handle lost meanwhile (database server
// restarted) is opened again rather than failing every later change.
void PaymentTypePanel::EnsureConnected() {
  // Creates a handle when Build failed or never ran, and reopens it when Ping fails.
  if (!dbFoodLocal_) dbFoodLocal_ = std::make_unique<db::Connection>(FoodConnectParams(IniFile(ConfigIniPath())));
  if (!dbFoodLocal_->Ping()) dbFoodLocal_->Open();
}

void PaymentTypePanel::Configure(QPushButton* button) {
  int id = button->property("tag").toInt();
  // A row without a positive id is left alone, and no message is shown.
  if (id <= 0) return;
  QString name = NameFromButton(button->objectName());
  std::optional<QString> answer = dialogs_.input(
      this, QStringLiteral("Configuração do numerário: ") + name,
      QStringLiteral("Configurações possíveis:\n"
                     "  - 0 = Nenhum;\n"
                     "  - 1 = Débito;\n"
                     "  - 2 = Crédito;\n"
                     "  - 3 = Crédito parcelado;\n"
                     "  - 4 = Pix;\n"
                     "  - 5 = Voucher;\n\n"
                     "Digite o valor:"),
      QString());
  int kind = -1;
  // Cancel, or text that does not parse, becomes -1 and gets the same error message as an
  // out-of-range number.
  if (answer) kind = ParseWholeNumber(answer->toStdString()).value_or(-1);
  if (kind < 0 || kind > 5) {
    dialogs_.message(this, QStringLiteral("Erro"), QStringLiteral("Configuração inválida."));
    return;
  }
  try {
    EnsureConnected();
    db::Transaction tx(*dbFoodLocal_);
    auto q = tx.Prepare("UPDATE TIPOPAGAMENTO SET TIPO_RECEBIMENTO_TEF = :TIPO WHERE TIPOPAGAMENTO_ID = :ID ");
    q.SetInt("ID", id);
    // Kind 0 is stored as null, which Build reads back as 0.
    if (kind == 0)
      q.SetNull("TIPO");
    else
      q.SetInt("TIPO", kind);
    q.Execute();
    tx.Commit();  // an error before this rolls the transaction back
  } catch (const std::exception& e) {
    dialogs_.message(this, QStringLiteral("Erro"), QString::fromUtf8(e.what()));
    return;
  }
  // The tooltip changes only after the commit has succeeded.
  button->setToolTip(Hint(name, kind));
}

}  // namespace ordalo
