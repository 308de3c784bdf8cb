#pragma once
// The form posts to the Ordalonet cloud service over HTTPS: the service's
// host names of both environments and the certificate authorities trusted
// for them are settings of the installation (Config.ini, section
// "ORDALONET"); every post verifies the peer's certificate and host name and
// speaks TLS 1.2 or later. Form values are percent-encoded.
//
// Threading: CloudSettings is a plain value. CloudClient holds no state
// beyond its settings; Post may be called from any thread, each call with
// its own transfer.

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ordalo {

class IniFile;

namespace cloud {

// The cloud service's environments, as "AMBIENTE" in Rest.ini numbers them.
enum Ambiente { kHomologacao = 0, kProducao = 1 };

struct CloudSettings {
  std::string host_producao;     // "HOST_PRODUCAO": host[:port][/prefix]
  std::string host_homologacao;  // "HOST_HOMOLOGACAO"
  std::string ca_file;           // "CA_CERTIFICADOS": PEM bundle that signs the service
  // The administrative account of the test database server that replaces
  // the looked-up one when "root.ini" exists (test environment only);
  // empty: root.ini changes nothing.
  std::string usuario_teste;  // "USUARIO_TESTE"
  std::string senha_teste;    // "SENHA_TESTE"
  int timeout_seconds = 30;   // "TEMPO_LIMITE"

  static CloudSettings Read(const IniFile& config);
  const std::string& Host(int ambiente) const { return ambiente == kProducao ? host_producao : host_homologacao; }
  // Empty when the environment can be reached; otherwise the message that
  // says which settings are missing.
  std::string Missing(int ambiente) const;
};

using FormFields = std::vector<std::pair<std::string, std::string>>;

// name=value pairs joined by "&", each side percent-encoded (RFC 3986
// unreserved characters kept).
std::string EncodeForm(const FormFields& fields);

class CloudClient {
 public:
  explicit CloudClient(CloudSettings settings) : settings_(std::move(settings)) {}
  const CloudSettings& settings() const { return settings_; }

  // POSTs the form to https://<host of the environment>/<path> and returns
  // the body of a 200 answer; raises std::runtime_error with a Portuguese
  // message for anything else (missing settings, connection, certificate,
  // HTTP status, an answer above 1 MiB). `cancelled`, when given, is asked
  // about once a second during the exchange; true aborts it (raises).
  std::string Post(int ambiente, const std::string& path, const FormFields& fields, const std::string& user_agent,
                   const std::function<bool()>& cancelled = {}) const;

 private:
  CloudSettings settings_;
};

}  // namespace cloud
}  // namespace ordalo
