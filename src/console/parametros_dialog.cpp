/*
 * Builds a form with one edit box per key from ConfigIniKeys, one group box per section, and on
 * "Gravar" writes back only what the operator changed. The constructor reads each value once and
 * records in an Entry the box, the text shown, whether the key is secret and whether its bytes
 * were Latin-1. Save compares each box against that record. Secret keys are never loaded into
 * their box, so an empty secret box means the stored value is kept. The dialog closes only when
 * Save succeeds.
 */
#include "console/parametros_dialog.hpp"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>
#include <exception>

#include "common/ini_file.hpp"
#include "console/config_keys.hpp"

namespace ordalo {

namespace {

// Decoding turns invalid UTF-8 into replacement characters, so the round trip matches only for
// valid UTF-8. For example, a lone Latin-1 byte 0xE9 fails the check, and the value is then
// handled as Latin-1.
bool IsUtf8(const std::string& bytes) { return QString::fromUtf8(bytes).toUtf8() == QByteArray::fromStdString(bytes); }

}  // namespace

ParametrosDialog::ParametrosDialog(std::filesystem::path config_ini, ConsoleDialogs dialogs, QWidget* parent)
    : QDialog(parent), config_ini_(std::move(config_ini)), dialogs_(dialogs.WithDefaults()) {
  setWindowTitle(QStringLiteral("Parâmetros"));
  setObjectName("frmParametros");
  resize(640, 560);

  IniFile config(config_ini_);
  auto* content = new QWidget;
  auto* sections = new QVBoxLayout(content);
  QGroupBox* group = nullptr;
  QFormLayout* form = nullptr;
  std::string_view current;
  for (const ConfigKey& k : ConfigIniKeys()) {
    // A new group box starts whenever the section differs from the previous key's. Keys of one
    // section therefore share a box only when they come together in the list.
    if (!group || k.section != current) {
      current = k.section;
      group = new QGroupBox(QString::fromUtf8(k.section.data(), static_cast<qsizetype>(k.section.size())), content);
      form = new QFormLayout(group);
      sections->addWidget(group);
    }
    Entry e;
    e.section = std::string(k.section);
    e.key = std::string(k.key);
    e.secret = k.secret;
    e.edit = new QLineEdit(group);
    // Field looks the box up by this object name.
    e.edit->setObjectName(QString::fromStdString(e.section + "/" + e.key));
    bool present = config.ValueExists(e.section, e.key);
    if (e.secret) {
      e.edit->setEchoMode(QLineEdit::Password);
      e.edit->setPlaceholderText(present ? QStringLiteral("(definida; digite para substituir)")
                                         : QStringLiteral("(não definida)"));
    } else {
      // A missing key reads as empty text, so its original is empty and an untouched box is
      // skipped by Save.
      std::string value = config.ReadString(e.section, e.key, "");
      e.latin1 = !IsUtf8(value);
      e.original = e.latin1 ? QString::fromLatin1(value) : QString::fromStdString(value);
      e.edit->setText(e.original);
      if (!present)
        e.edit->setPlaceholderText(QStringLiteral("padrão: ") +
                                   QString::fromUtf8(k.default_text.data(), static_cast<qsizetype>(k.default_text.size())));
    }
    form->addRow(QString::fromStdString(e.key) + QLatin1Char(':'), e.edit);
    entries_.push_back(std::move(e));
  }
  sections->addStretch(1);

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setWidget(content);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(QStringLiteral("Gravar"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    if (Save()) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(scroll);
  layout->addWidget(buttons);
}

QLineEdit* ParametrosDialog::Field(const QString& section, const QString& key) const {
  return findChild<QLineEdit*>(section + QLatin1Char('/') + key);
}

bool ParametrosDialog::Save() {
  IniFile config(config_ini_);
  // A failing write stops the loop, and the keys written before it stay written.
  try {
    for (Entry& e : entries_) {
      QString text = e.edit->text();
      if (e.secret) {
        if (text.isEmpty()) continue;  // kept as stored
      } else if (text == e.original) {
        continue;  // untouched keys keep their bytes, and missing ones stay missing
      }
      // Each value goes back in the encoding it was read in.
      QByteArray bytes = e.latin1 ? text.toLatin1() : text.toUtf8();
      config.WriteString(e.section, e.key, bytes.toStdString());
      if (e.secret) {
        e.edit->clear();
        e.edit->setPlaceholderText(QStringLiteral("(definida; digite para substituir)"));
      } else {
        // Updating original makes a later Save skip this key unless it changes again.
        e.original = text;
      }
    }
  } catch (const std::exception& ex) {
    dialogs_.message(this, QStringLiteral("Erro"), QString::fromUtf8(ex.what()));
    return false;
  }
  return true;
}

}  // namespace ordalo
