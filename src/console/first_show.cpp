/*
 * Fills in missing terminal and cashier codes in Config.ini by asking the operator. For each
 * question whose key is unset, Ask offers up to three input boxes and returns the first answer the
 * validator accepts, which is then written. After three rejections the key stays unset and the
 * next question follows.
 */
#include "console/first_show.hpp"

#include <charconv>
#include <exception>

#include "common/ini_file.hpp"
#include "common/text.hpp"

namespace ordalo {

namespace {

constexpr int kAttempts = 3;

QString AttemptTitle(const char* prefix, int attempt) {
  // Builds titles such as "Terminal pocket 2 de 3".
  return QString::fromUtf8(prefix) + QString::number(attempt) + QStringLiteral(" de ") + QString::number(kAttempts);
}

// Asks up to three times; the first answer that `accept` takes is returned.
template <typename Accept>
std::optional<std::string> Ask(const ConsoleDialogs& dialogs, QWidget* parent, const char* title_prefix,
                               const char* prompt, Accept accept) {
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    std::optional<QString> answer =
        dialogs.input(parent, AttemptTitle(title_prefix, attempt), QString::fromUtf8(prompt), QString());
    // A cancelled box counts as an empty answer, which both validators reject, so cancelling
    // spends one attempt.
    std::string text = answer ? answer->toStdString() : std::string();
    if (std::optional<std::string> value = accept(text)) return value;
  }
  return std::nullopt;
}

std::optional<std::string> PositiveNumber(const std::string& text) {
  std::optional<int> n = ParseWholeNumber(text);
  if (!n || *n <= 0) return std::nullopt;
  // The value stored is the parsed number, so " 042" is written as "42".
  return std::to_string(*n);
}

std::optional<std::string> NotBlank(const std::string& text) {
  std::string t = Trim(text);
  if (t.empty()) return std::nullopt;
  return t;
}

}  // namespace

// Same rules as ParseInteger, so a code typed here reads back as the same number.
std::optional<int> ParseWholeNumber(const std::string& text) { return ParseInteger(text); }

void AskMissingTerminalCodes(IniFile& config, const ConsoleDialogs& dialogs, QWidget* parent) {
  struct Question {
    const char* section;
    const char* key;
    bool number;  // else text
    const char* title_prefix;
    const char* prompt;
  };
  static const Question kQuestions[] = {
      {"GERAL", "TERMINAL_COD_POCKET", true, "Terminal pocket ", "Digite o código do terminal:"},
      {"GERAL", "TERMINAL_DESCRICAO_POCKET", false, "Terminal pocket ", "Digite a descrição do terminal:"},
      {"ATENDIMENTO", "CAIXA_COD", true, "Código do caixa ", "Digite o código:"},
  };
  for (const Question& q : kQuestions) {
    // With default 0, an absent key counts as missing, as does any value of 0 or less.
    bool missing = q.number ? config.ReadInteger(q.section, q.key, 0) <= 0
                            : Trim(config.ReadString(q.section, q.key, "")).empty();
    if (!missing) continue;
    std::optional<std::string> value = q.number ? Ask(dialogs, parent, q.title_prefix, q.prompt, PositiveNumber)
                                                : Ask(dialogs, parent, q.title_prefix, q.prompt, NotBlank);
    if (!value) continue;
    try {
      config.WriteString(q.section, q.key, *value);
    } catch (const std::exception& e) {
      // A failed write is reported and the remaining questions are still asked.
      dialogs.message(parent, QStringLiteral("Erro"), QString::fromUtf8(e.what()));
    }
  }
}

}  // namespace ordalo
