#pragma once
// The settings dialog behind "Parâmetros": the Config.ini keys this program
// reads, grouped by section, each in an edit box. Only keys the operator
// changed are written back. Secrets (the SAT activation code, the database
// password) are never shown: their boxes start empty and the stored value
// is replaced only when a new one is typed.
//
// Threading: GUI thread only.

#include <QDialog>
#include <QString>
#include <filesystem>
#include <vector>

#include "console/console_dialogs.hpp"

class QLineEdit;

namespace ordalo {

class ParametrosDialog : public QDialog {
  Q_OBJECT

 public:
  ParametrosDialog(std::filesystem::path config_ini, ConsoleDialogs dialogs, QWidget* parent = nullptr);

  // The edit box of a key (object name "SECTION/KEY"), for tests.
  QLineEdit* Field(const QString& section, const QString& key) const;

  // Writes the changed keys; false (after a message) when the file cannot be
  // written.
  bool Save();

 private:
  struct Entry {
    std::string section, key;
    QLineEdit* edit = nullptr;
    QString original;
    bool secret = false;
    bool latin1 = false;  // the stored value was not UTF-8: written back the same way
  };

  std::filesystem::path config_ini_;
  ConsoleDialogs dialogs_;
  std::vector<Entry> entries_;
};

}  // namespace ordalo
