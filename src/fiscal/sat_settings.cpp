/*
 * Turns the "SAT" section of an IniFile into the driver's settings: each model's library path
 * (resolved against the program folder), the call time limit, the code page, the simulator flag,
 * the software-house CNPJs, the per-model test taxpayers and the layout-version lookup address.
 * ConsultarVersaoXMLOnline fetches the parameters document with libcurl into a string through
 * Acumular and hands it to VersaoXMLDoDocumento, which maps the "versao" attribute to a
 * TVersaoXML. Every failure on that path yields vxAutomatico rather than an error.
 */
#include "fiscal/sat_settings.hpp"

#include <curl/curl.h>

#include <pugixml.hpp>

#include "common/ini_file.hpp"
#include "common/program_paths.hpp"
#include "common/text.hpp"

namespace ordalo {

namespace {

// One row of kModelos: the model, its key in the "SAT" section, and the path passed to ReadString
// as the default.
struct Modelo {
  TSATDriver driver;
  const char* chave;
  const char* padrao;
};

// The makers' Windows file names, inside the "SAT" folder of the program folder.
const Modelo kModelos[] = {
    {TSATDriver::satEmulador, "BIBLIOTECA_EMULADOR", "SAT/SAT.dll"},
    {TSATDriver::satDIMEP, "BIBLIOTECA_DIMEP", "SAT/dllsat.dll"},
    {TSATDriver::satUrano, "BIBLIOTECA_URANO", "SAT/Urano/32bits/SAT.dll"},
    {TSATDriver::satSweda, "BIBLIOTECA_SWEDA", "SAT/Sweda/SATDLL.dll"},
    {TSATDriver::satELGIN, "BIBLIOTECA_ELGIN", "SAT/dllsat.dll"},
    {TSATDriver::satTANCA, "BIBLIOTECA_TANCA", "SAT/Tanca/SAT.dll"},
    {TSATDriver::satBematech, "BIBLIOTECA_BEMATECH", "SAT/Bematech/BemaSAT32.dll"},
    {TSATDriver::satGERTEC, "BIBLIOTECA_GERTEC", "SAT/Gertec/GERSAT.dll"},
    {TSATDriver::satKryptus, "BIBLIOTECA_KRYPTUS", "SAT/Kryptus/SAT.dll"},
    {TSATDriver::satNitere, "BIBLIOTECA_NITERE", "SAT/Nitere/dllsat.dll"},
    {TSATDriver::satDaruma, "BIBLIOTECA_DARUMA", "SAT/Daruma/dllsat.dll"},
    {TSATDriver::satControliD, "BIBLIOTECA_CONTROLID", "SAT/ControliD/libsatid.dll"},
};

// libcurl write callback that appends each chunk to the string given as CURLOPT_WRITEDATA. Once
// the body already holds more than 1 MiB it returns 0, which libcurl treats as a write error and
// aborts the transfer, so the lookup ends with vxAutomatico.
std::size_t Acumular(char* data, std::size_t size, std::size_t n, void* user) {
  auto* body = static_cast<std::string*>(user);
  if (body->size() > 1024 * 1024) return 0;
  body->append(data, size * n);
  return size * n;
}

}  // namespace

// Values 0..9 are cast straight to the enum, so they depend on its first ten ordinals; 10, 11 and
// 12 are mapped by name, and -1 or 13 give nullopt.
std::optional<TSATDriver> DriverSATDoTipo(int tipo) {
  if (tipo >= 0 && tipo <= 9) return static_cast<TSATDriver>(tipo);
  if (tipo == 10) return TSATDriver::satDaruma;
  if (tipo == 11) return TSATDriver::satKryptus;
  if (tipo == 12) return TSATDriver::satControliD;
  return std::nullopt;
}

TSATBibliotecas LerBibliotecasSAT(const IniFile& config) {
  TSATBibliotecas b;
  for (const Modelo& m : kModelos) {
    std::string valor = config.ReadString("SAT", m.chave, m.padrao);
    // A value read as empty leaves that model out of Caminhos altogether.
    if (!valor.empty()) b.Caminhos[m.driver] = ResolveProgramPath(valor);
  }
  std::string auxiliar = config.ReadString("SAT", "AUXILIAR_BIBLIOTECAS", "");
  if (!auxiliar.empty()) b.Auxiliar = ResolveProgramPath(auxiliar);
  int segundos = config.ReadInteger("SAT", "TEMPO_LIMITE", 100);
  // A zero or negative limit falls back to 100 seconds; TEMPO_LIMITE=30 gives 30 s.
  if (segundos <= 0) segundos = 100;
  b.TempoLimite = std::chrono::seconds(segundos);
  b.PaginaCodigo = config.ReadString("SAT", "PAGINA_CODIGO", "CP1252");
  if (b.PaginaCodigo.empty()) b.PaginaCodigo = "CP1252";
  // Only the exact integer 1 enables the refusal; 2 or -1 leave it off.
  b.SimuladorRecusaVendas = config.ReadInteger("SAT", "SIMULADOR_RECUSA", 0) == 1;
  return b;
}

TSATDadosImplantacao LerDadosImplantacaoSAT(const IniFile& config) {
  TSATDadosImplantacao d;
  d.CNPJSoftwareHouse = SomenteNumeros(config.ReadString("SAT", "CNPJ_SOFTWARE_HOUSE", ""));
  d.CNPJSoftwareHouseHomologacao1 =
      SomenteNumeros(config.ReadString("SAT", "CNPJ_SOFTWARE_HOUSE_HOMOLOGACAO_1", ""));
  d.CNPJSoftwareHouseHomologacao2 =
      SomenteNumeros(config.ReadString("SAT", "CNPJ_SOFTWARE_HOUSE_HOMOLOGACAO_2", ""));
  auto teste = [&](TSATDriver driver, const std::string& nome) {
    TSATContribuinteTeste t{SomenteNumeros(config.ReadString("SAT", "CNPJ_TESTE_" + nome, "")),
                            SomenteNumeros(config.ReadString("SAT", "IE_TESTE_" + nome, ""))};
    // A pair is kept only when the CNPJ still has digits after SomenteNumeros, so an IE alone is
    // dropped; the emulator and Daruma get no test taxpayer here.
    if (!t.CNPJ.empty()) d.ContribuintesTeste[driver] = t;
  };
  teste(TSATDriver::satDIMEP, "DIMEP");
  teste(TSATDriver::satUrano, "URANO");
  teste(TSATDriver::satELGIN, "ELGIN");
  teste(TSATDriver::satBematech, "BEMATECH");
  teste(TSATDriver::satSweda, "SWEDA");
  teste(TSATDriver::satTANCA, "TANCA");
  teste(TSATDriver::satControliD, "CONTROLID");
  // The three models read one shared key pair, so each gets the same taxpayer.
  for (TSATDriver shared : {TSATDriver::satGERTEC, TSATDriver::satKryptus, TSATDriver::satNitere})
    teste(shared, "GERTEC_KRYPTUS_NITERE");
  return d;
}

TSATVersaoOnline LerVersaoOnlineSAT(const IniFile& config) {
  return {Trim(config.ReadString("SAT", "ENDERECO_VERSAO_XML", "")),
          config.ReadString("SAT", "USER_AGENT_VERSAO_XML", "")};
}

TVersaoXML VersaoXMLDoDocumento(const std::string& xml) {
  pugi::xml_document doc;
  if (!doc.load_string(xml.c_str())) return TVersaoXML::vxAutomatico;
  // pugixml returns null nodes and an empty string when "sat" or "versao" is missing, so those
  // cases reach vxAutomatico without a separate check.
  pugi::xml_node sat = doc.document_element().child("sat");
  std::string versao = sat.attribute("versao").as_string();
  // Exact text match: "0.07" selects vx007, while "0.7" or " 0.07" fall through to vxAutomatico.
  if (versao == "0.06") return TVersaoXML::vx006;
  if (versao == "0.07") return TVersaoXML::vx007;
  if (versao == "0.08") return TVersaoXML::vx008;
  return TVersaoXML::vxAutomatico;
}

TVersaoXML ConsultarVersaoXMLOnline(const TSATVersaoOnline& online, TAmbienteSAT ambiente,
                                    long timeout_seconds) {
  if (online.Endereco.empty()) return TVersaoXML::vxAutomatico;
  std::string url = online.Endereco +
                    (ambiente == TAmbienteSAT::taHomologacao ? "/parametros/Dev" : "/parametros");
  CURL* curl = curl_easy_init();
  if (!curl) return TVersaoXML::vxAutomatico;
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Acumular);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout_seconds);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeout_seconds);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Redirects are not followed, so a 301 or 302 fails the status check below.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  if (!online.UserAgent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, online.UserAgent.c_str());
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  // Read even after a failed perform, when it stays 0; the handle is freed before the check, so
  // every path after curl_easy_init releases it.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK || status != 200) return TVersaoXML::vxAutomatico;
  return VersaoXMLDoDocumento(body);
}

}  // namespace ordalo
