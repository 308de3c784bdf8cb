#pragma once
// The Config.ini keys this program reads, by section, with the default each
// reader applies: what the "Parâmetros" dialog offers for editing. Secrets
// (the SAT activation code, the database password) are marked so that the
// dialog never shows them.
//
// Constant data; any thread.

#include <span>
#include <string_view>

namespace ordalo {

struct ConfigKey {
  std::string_view section;
  std::string_view key;
  std::string_view default_text;  // shown when the key is missing
  bool secret = false;
};

// Every key in section order, sections in the order of the settings table.
std::span<const ConfigKey> ConfigIniKeys();

}  // namespace ordalo
