/*
 * Keeps the program folder in a function-local static that starts as the working folder on first
 * use. The ini paths and folder settings are built from it.
 */
#include "common/program_paths.hpp"

#include <algorithm>

namespace ordalo {

namespace {
std::filesystem::path& Dir() {
  static std::filesystem::path dir = std::filesystem::current_path();
  return dir;
}
}  // namespace

void SetProgramDir(const std::filesystem::path& dir) { Dir() = std::filesystem::absolute(dir); }

const std::filesystem::path& ProgramDir() { return Dir(); }

std::filesystem::path ConfigIniPath() { return ProgramDir() / "Config.ini"; }

std::filesystem::path RestIniPath() { return ProgramDir() / "Rest.ini"; }

std::filesystem::path ResolveProgramPath(const std::string& setting) {
  std::string s = setting;
  // Example: "dados\\log" becomes ProgramDir()/"dados/log", while "/var/x" is returned as it is.
  std::replace(s.begin(), s.end(), '\\', '/');
  std::filesystem::path p(s);
  return p.is_absolute() ? p : ProgramDir() / p;
}

}  // namespace ordalo
