#pragma once
// The program folder and the files and folders that live in it. The folder
// is set once at start (before any other thread runs) and only read after.

#include <filesystem>
#include <string>

namespace ordalo {

void SetProgramDir(const std::filesystem::path& dir);
const std::filesystem::path& ProgramDir();

std::filesystem::path ConfigIniPath();  // "Config.ini"
std::filesystem::path RestIniPath();    // "Rest.ini"

// A folder setting: an absolute path stays as written, a relative one is
// taken inside the program folder. Windows separators become '/'.
std::filesystem::path ResolveProgramPath(const std::string& setting);

}  // namespace ordalo
