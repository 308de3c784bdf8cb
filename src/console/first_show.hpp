#pragma once
// The questions of the window's first show: the terminal code, the terminal
// description and the cashier code that Config.ini still lacks, each asked up
// to three times and written only when the answer is valid.
//
// Threading: GUI thread only (it opens input boxes).

#include <optional>
#include <string>

#include "console/console_dialogs.hpp"

namespace ordalo {

class IniFile;

void AskMissingTerminalCodes(IniFile& config, const ConsoleDialogs& dialogs, QWidget* parent);

// The answer as a whole number (blanks around it allowed); nullopt for
// anything else, including numbers beyond the 32-bit range.
std::optional<int> ParseWholeNumber(const std::string& text);

}  // namespace ordalo
