/*
 * Supplies Qt's blocking boxes for any dialog function a caller leaves unset.
 */
#include "console/console_dialogs.hpp"

#include <QInputDialog>
#include <QMessageBox>

namespace ordalo {

ConsoleDialogs ConsoleDialogs::WithDefaults() const {
  ConsoleDialogs d = *this;
  if (!d.input) d.input = QtInputBox;
  if (!d.message) d.message = QtMessageBox;
  return d;
}

std::optional<QString> QtInputBox(QWidget* parent, const QString& title, const QString& prompt, const QString& value) {
  bool ok = false;
  QString text = QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, value, &ok);
  // ok is false only on cancel, so an empty confirmed text still returns a value.
  if (!ok) return std::nullopt;
  return text;
}

void QtMessageBox(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
  // exec blocks until the operator closes the box.
  box.exec();
}

}  // namespace ordalo
