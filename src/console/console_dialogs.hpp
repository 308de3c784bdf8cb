#pragma once
// The message and input boxes of the console, as replaceable functions:
// the program uses Qt's own boxes, tests answer the questions themselves.
//
// Threading: GUI thread only, like every widget.

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace ordalo {

struct ConsoleDialogs {
  // An input box; the text typed, or nullopt when the box was cancelled.
  using Input = std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& prompt,
                                                     const QString& value)>;
  // A message box with a title and a text, closed by the operator.
  using Message = std::function<void(QWidget* parent, const QString& title, const QString& text)>;

  Input input;
  Message message;

  // Fills the missing functions with Qt's boxes.
  ConsoleDialogs WithDefaults() const;
};

std::optional<QString> QtInputBox(QWidget* parent, const QString& title, const QString& prompt, const QString& value);
void QtMessageBox(QWidget* parent, const QString& title, const QString& text);

}  // namespace ordalo
