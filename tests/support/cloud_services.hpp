#pragma once
// Test support for cloud mode: a private MariaDB server (scripts/mariadb-start,
// its own data folder and port, stopped with the object) and the cloud
// service stand-in (sim/cloud) over HTTPS with a test authority made now.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/mariadb.hpp"
#include "support/server_process.hpp"
#include "support/test_db.hpp"

namespace ordalo::testing {

inline void Run(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("failed: " + cmd);
}

// A MariaDB server of this test program alone.
class PrivateMariaDb {
 public:
  PrivateMariaDb() : port_(FreePort()) {
    // The server runs as the mysql user, which must reach its folder.
    chmod(dir_.path().c_str(), 0755);
    Run("'" + std::string(ORDALO_SOURCE_DIR) + "/scripts/mariadb-start' '" + dir_.path().string() + "' " +
        std::to_string(port_) + " > '" + (dir_ / "start.txt").string() + "' 2>&1");
  }
  ~PrivateMariaDb() {
    const std::string pid = ReadFile(dir_ / "mariadbd.pid");
    if (!pid.empty()) {
      const pid_t p = static_cast<pid_t>(std::stol(pid));
      kill(p, SIGTERM);
      for (int i = 0; i < 300 && kill(p, 0) == 0; ++i) {
        waitpid(p, nullptr, WNOHANG);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
  }
  int port() const { return port_; }
  std::string server() const { return "127.0.0.1:" + std::to_string(port_); }
  // The queue's account: may read and update the database's tables only.
  db::MariaParams Queue() const { return Params("pocket", "pocket-teste"); }
  db::MariaParams Admin() const { return Params("ordalo_admin", "admin-teste"); }
  std::unique_ptr<db::MariaConnection> Open(const db::MariaParams& p) const {
    auto c = std::make_unique<db::MariaConnection>(p);
    c->Open();
    return c;
  }

 private:
  db::MariaParams Params(const std::string& user, const std::string& password) const {
    db::MariaParams p;
    p.host = "127.0.0.1";
    p.port = static_cast<unsigned>(port_);
    p.user = user;
    p.password = password;
    p.database = "ordalo_nuvem";
    return p;
  }
  TempDir dir_;
  int port_;
};

// The queue table as the cloud service keeps it (only the columns the
// server uses, with the usual sizes).
inline void CreateQueueTable(db::MariaConnection& admin) {
  admin.Execute("DROP TABLE IF EXISTS POCKET_JSON");
  admin.Execute(
      "CREATE TABLE POCKET_JSON (POCKET_JSON_CONTROLE INT NOT NULL AUTO_INCREMENT PRIMARY KEY, "
      "STATUS INT NOT NULL DEFAULT 1, TIPO INT NOT NULL, TEXTO_ENVIO MEDIUMTEXT, DATAHORA DATETIME(3) NOT NULL, "
      "JSON_RETORNO TEXT NULL) CHARACTER SET utf8mb4");
}

// The cloud service stand-in on a port of its own.
class CloudStandIn {
 public:
  // db: "user:password:database:server" answered by the look-up.
  explicit CloudStandIn(const std::string& db = "pocket:pocket-teste:ordalo_nuvem:127.0.0.1:3306") {
    const std::string sim = std::string(ORDALO_SOURCE_DIR) + "/sim/cloud";
    Run("'" + sim + "/make-certs' '" + dir_.path().string() + "'");
    pid_ = fork();
    if (pid_ == 0) {
      const std::string cert = (dir_ / "server.pem").string(), key = (dir_ / "server.key").string(),
                        record = (dir_ / "record.jsonl").string(), port = (dir_ / "port").string(),
                        script = sim + "/cloud_standin.py";
      FILE* f = freopen((dir_ / "standin.txt").c_str(), "w", stderr);
      (void)f;
      execlp("python3", "python3", script.c_str(), "--cert", cert.c_str(), "--key", key.c_str(), "--record",
             record.c_str(), "--port-file", port.c_str(), "--db", db.c_str(), nullptr);
      _exit(127);
    }
    for (int i = 0; i < 500 && !std::filesystem::exists(dir_ / "port"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    port_ = std::atoi(ReadFile(dir_ / "port").c_str());
    if (port_ <= 0) throw std::runtime_error("cloud stand-in did not start: " + ReadFile(dir_ / "standin.txt"));
  }
  ~CloudStandIn() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string host() const { return "localhost:" + std::to_string(port_); }
  std::filesystem::path ca() const { return dir_ / "ca.pem"; }
  std::filesystem::path other_ca() const { return dir_ / "other-ca.pem"; }
  // Every request received so far, oldest first.
  std::vector<nlohmann::json> Records() const {
    std::vector<nlohmann::json> out;
    const std::string text = ReadFile(dir_ / "record.jsonl");
    size_t pos = 0;
    for (size_t end; (end = text.find('\n', pos)) != std::string::npos; pos = end + 1)
      out.push_back(nlohmann::json::parse(text.substr(pos, end - pos)));
    return out;
  }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace ordalo::testing
