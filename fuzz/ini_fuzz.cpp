// Fuzz target: reading a settings file (Config.ini is shared with other
// programs of the shop and may hold anything).

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/ini_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("ordalo-ini-fuzz-" + std::to_string(getpid()) + ".ini");
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  ordalo::IniFile ini(path);
  for (const std::string& section : ini.ReadSections()) {
    for (const auto& [key, value] : ini.ReadSectionValues(section)) {
      ini.ReadString(section, key, "");
      ini.ReadInteger(section, key, 0);
    }
  }
  ini.ReadString("CONEXAO", "CAMINHO_BD", "");
  return 0;
}
