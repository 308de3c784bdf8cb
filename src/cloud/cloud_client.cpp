/*
 * Posts percent-encoded forms to the configured cloud host with libcurl. CloudSettings::Read takes
 * the hosts, CA bundle, test account and timeout from the ORDALONET section. Post first asks
 * Missing for absent settings and turns the host into an https URL. It then runs one easy
 * transfer: Collect gathers the body into a Body capped at 1 MiB, and the progress callback lets
 * the caller abort. GlobalInit runs the libcurl global setup once per process before the first
 * handle is made.
 */
#include "cloud/cloud_client.hpp"

#include <curl/curl.h>

#include <cctype>
#include <mutex>
#include <stdexcept>

#include "common/ini_file.hpp"
#include "common/text.hpp"

namespace ordalo::cloud {

namespace {

constexpr const char* kSection = "ORDALONET";
// This is 1 MiB; Collect refuses any chunk that would push the collected body past it.
constexpr size_t kMaxAnswer = size_t{1} << 20;

void GlobalInit() {
  static std::once_flag once;
  // call_once makes the global setup run once, even when several threads post at the same time.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Body {
  std::string text;
  bool too_big = false;
};

size_t Collect(char* data, size_t size, size_t count, void* user) {
  Body* body = static_cast<Body*>(user);
  const size_t n = size * count;
  if (body->text.size() + n > kMaxAnswer) {
    body->too_big = true;
    // Returning fewer bytes than offered makes libcurl stop with a write error; too_big lets Post
    // report the size instead of that error.
    return 0;  // ends the transfer
  }
  body->text.append(data, n);
  return n;
}

int AbortWhenCancelled(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // user is the address of Post's `cancelled` function; a non-zero return makes libcurl end the
  // transfer with CURLE_ABORTED_BY_CALLBACK.
  return (*static_cast<const std::function<bool()>*>(user))() ? 1 : 0;
}

std::string Percent(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // Every other byte becomes %XX with upper-case digits, so a space gives "%20" and each byte
      // of a multi-byte UTF-8 character is encoded on its own.
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

CloudSettings CloudSettings::Read(const IniFile& config) {
  CloudSettings s;
  s.host_producao = Trim(config.ReadString(kSection, "HOST_PRODUCAO", ""));
  s.host_homologacao = Trim(config.ReadString(kSection, "HOST_HOMOLOGACAO", ""));
  s.ca_file = Trim(config.ReadString(kSection, "CA_CERTIFICADOS", ""));
  s.usuario_teste = config.ReadString(kSection, "USUARIO_TESTE", "");
  s.senha_teste = config.ReadString(kSection, "SENHA_TESTE", "");
  const int t = config.ReadInteger(kSection, "TEMPO_LIMITE", 30);
  // A zero or negative TEMPO_LIMITE falls back to 30 seconds.
  s.timeout_seconds = t > 0 ? t : 30;
  return s;
}

std::string CloudSettings::Missing(int ambiente) const {
  std::string keys;
  if (Host(ambiente).empty()) keys = ambiente == kProducao ? "HOST_PRODUCAO" : "HOST_HOMOLOGACAO";
  // With both settings missing, keys reads "HOST_PRODUCAO e CA_CERTIFICADOS".
  if (ca_file.empty()) keys += std::string(keys.empty() ? "" : " e ") + "CA_CERTIFICADOS";
  if (keys.empty()) return "";
  return "Ordalonet não configurado: informe " + keys + " na seção [ORDALONET] do Config.ini.";
}

std::string EncodeForm(const FormFields& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    out += Percent(name) + "=" + Percent(value);
  }
  return out;
}

std::string CloudClient::Post(int ambiente, const std::string& path, const FormFields& fields,
                              const std::string& user_agent, const std::function<bool()>& cancelled) const {
  const std::string missing = settings_.Missing(ambiente);
  if (!missing.empty()) throw std::runtime_error(missing);
  std::string base = settings_.Host(ambiente);
  if (base.rfind("https://", 0) == 0) base = base.substr(8);
  if (base.find("://") != std::string::npos)
    throw std::runtime_error("Ordalonet: o endereço do serviço deve usar HTTPS: " + base);
  while (!base.empty() && base.back() == '/') base.pop_back();
  const std::string url = "https://" + base + "/" + path;

  GlobalInit();
  CURL* curl = curl_easy_init();
  if (!curl) throw std::runtime_error("Ordalonet: cliente HTTPS indisponível");
  const std::string form = EncodeForm(fields);
  Body body;
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Only https is allowed, and with FOLLOWLOCATION off a redirect comes back as its own status,
  // which then fails the 200 check below.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_CAINFO, settings_.ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // NOSIGNAL keeps libcurl from using signals for its timeouts; Post may run on any thread.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(settings_.timeout_seconds));
  curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  if (cancelled) {
    // libcurl asks at least once a second, also while nothing arrives.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, AbortWhenCancelled);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &cancelled);
  }
  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  // The status is read before cleanup frees the handle; it stays 0 when no answer arrived.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  // A cancel or an oversized body also leaves rc non-OK, so both are tested first to get their own
  // message.
  if (rc == CURLE_ABORTED_BY_CALLBACK) throw std::runtime_error("Ordalonet: envio interrompido (" + url + ")");
  if (body.too_big) throw std::runtime_error("Ordalonet: resposta grande demais de " + url);
  if (rc != CURLE_OK)
    throw std::runtime_error("Ordalonet: " + std::string(error[0] ? error : curl_easy_strerror(rc)) + " (" + url +
                             ")");
  if (status != 200) throw std::runtime_error("Ordalonet: HTTP " + std::to_string(status) + " (" + url + ")");
  return body.text;
}

}  // namespace ordalo::cloud
