#pragma once
// Where the Food database is and how to reach it, from Config.ini section
// "CONEXAO": "CAMINHO_BD" (default "Tavolix.fdb"), "SERVIDOR" (default
// "localhost"; empty means the embedded engine), "USUARIO_BD" (default
// "SYSDBA") and "SENHA_BD" (no default: a missing password is an error).
// Pure functions of the settings file; any thread.

#include <string>

#include "db/firebird.hpp"

namespace ordalo {

class IniFile;

struct FoodDatabaseLocation {
  std::string path;    // the database path, with "server:" removed when it led it
  std::string server;  // the server name; empty for the embedded engine
};

// The location rule: when the server name occurs in the path, "server:" is
// removed from the path, ignoring case ("srv01:C:\dados\x.fdb" with server
// "srv01" becomes "C:\dados\x.fdb").
FoodDatabaseLocation LocateFoodDatabase(const std::string& caminho_bd, const std::string& servidor);
FoodDatabaseLocation LocateFoodDatabase(const IniFile& config);

// The session's connection (UTF8, dialect 3) and the second handle
// (ISO8859_1, dialect 1): both by the same location rule. Raises
// std::runtime_error when the password setting is missing.
db::ConnectParams FoodConnectParams(const IniFile& config);
db::ConnectParams FoodLatin1ConnectParams(const IniFile& config);

}  // namespace ordalo
