/*
 * Turns the CONEXAO settings into a database location, then into Firebird connection parameters.
 * Both public variants go through Params for path, user and password, and differ only in character
 * set and dialect.
 */
#include "data/food_database.hpp"

#include <stdexcept>

#include "common/ini_file.hpp"
#include "common/program_paths.hpp"
#include "common/text.hpp"

namespace ordalo {

FoodDatabaseLocation LocateFoodDatabase(const std::string& caminho_bd, const std::string& servidor) {
  FoodDatabaseLocation loc{caminho_bd, servidor};
  if (!servidor.empty()) {
    std::string prefix = AsciiUpper(servidor + ":");
    std::string upper = AsciiUpper(loc.path);
    // Every occurrence is removed, not just a leading one, and the search restarts after each
    // erase. The upper-case copy is erased in step, so its positions keep matching the real path.
    // Example: "SRV:srv:x.fdb" with server "srv" gives "x.fdb".
    for (size_t pos = upper.find(prefix); pos != std::string::npos; pos = upper.find(prefix)) {
      loc.path.erase(pos, prefix.size());
      upper.erase(pos, prefix.size());
    }
  }
  return loc;
}

FoodDatabaseLocation LocateFoodDatabase(const IniFile& config) {
  return LocateFoodDatabase(config.ReadString("CONEXAO", "CAMINHO_BD", "Tavolix.fdb"),
                            config.ReadString("CONEXAO", "SERVIDOR", "localhost"));
}

namespace {
db::ConnectParams Params(const IniFile& config) {
  FoodDatabaseLocation loc = LocateFoodDatabase(config);
  db::ConnectParams p;
  if (loc.server.empty()) {
    // The embedded engine opens a relative path from the program folder.
    p.database = ResolveProgramPath(loc.path).string();
  } else {
    // With a server, the database string is put back as "server:path", so "srv01" and
    // "C:\dados\x.fdb" give "srv01:C:\dados\x.fdb".
    p.database = loc.server + ":" + loc.path;
  }
  p.user = config.ReadString("CONEXAO", "USUARIO_BD", "SYSDBA");
  // The test is on the key being present, so a SENHA_BD key with an empty value passes and gives
  // an empty password.
  if (!config.ValueExists("CONEXAO", "SENHA_BD"))
    throw std::runtime_error("A senha do banco de dados (Config.ini, seção \"CONEXAO\", chave \"SENHA_BD\") não está configurada.");
  p.password = config.ReadString("CONEXAO", "SENHA_BD", "");
  return p;
}
}  // namespace

db::ConnectParams FoodConnectParams(const IniFile& config) {
  db::ConnectParams p = Params(config);
  p.charset = "UTF8";
  p.dialect = 3;
  return p;
}

db::ConnectParams FoodLatin1ConnectParams(const IniFile& config) {
  db::ConnectParams p = Params(config);
  p.charset = "ISO8859_1";
  p.dialect = 1;
  return p;
}

}  // namespace ordalo
