/*
 * Runs the two cloud exchanges of the main window and parses their answers. CapturarConexao checks
 * the company and head-office ids, posts them with the CNPJ to a path chosen by environment, and
 * hands the XML to ParseCapturarConexao. In the test environment it may then swap in the
 * configured test account. ImportarConfiguracoes posts the folder name and hands the JSON to
 * ParseImportacao. Failures from the network, the ids or the parsing end up as text in the
 * result's error field, not as exceptions.
 */
#include "cloud/cloud_registration.hpp"

#include <filesystem>
#include <stdexcept>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "common/text.hpp"

namespace ordalo::cloud {

namespace {

constexpr const char* kAgenteConexao = "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:12.0) Gecko/20100101 Firefox/12.0";
constexpr const char* kAgenteIndy = "Mozilla/3.0 (compatible;Indy Library)";

// The ids travel as decimal integers, as the service expects them.
std::string DecimalId(const std::string& text, const char* what) {
  const std::string t = Trim(text);
  try {
    size_t used = 0;
    // The whole trimmed text must be one number in 32-bit range: " 042 " gives "42", while "42a"
    // or "3000000000" raise the message naming `what`.
    long long v = std::stoll(t, &used);
    if (used == t.size() && v >= INT32_MIN && v <= INT32_MAX) return std::to_string(v);
  } catch (const std::exception&) {
  }
  throw std::runtime_error("'" + text + "' não é um valor válido para " + what + ".");
}

// Every character outside 7-bit ASCII becomes one "?", as the answer is read
// as ASCII text.
std::string AsciiOnly(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // The sequence length comes from the lead byte: 0xC3 0xA7 takes 2 bytes and 0xE2 0x82 0xAC
    // takes 3; a stray continuation byte stands alone.
    size_t len = c >= 0xF0 && c < 0xF8 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    size_t j = 1;
    while (j < len && i + j < text.size() && (static_cast<unsigned char>(text[i + j]) & 0xC0) == 0x80) ++j;
    out += '?';
    i += j;
  }
  return out;
}

std::string MemberText(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return "";
  // Numbers and other non-strings come back as their JSON text, so 123 gives "123".
  return it->is_string() ? it->get<std::string>() : it->dump();
}

}  // namespace

LookupResult ParseCapturarConexao(const std::string& xml) {
  LookupResult r;
  if (Trim(xml).empty()) return r;  // nothing filled in: the caller reports the company missing
  pugi::xml_document doc;
  // parse_doctype keeps a declaration as a node so that it can be refused;
  // pugixml itself never loads external entities.
  const pugi::xml_parse_result ok = doc.load_buffer(xml.data(), xml.size(),
                                                    pugi::parse_default | pugi::parse_doctype);
  if (!ok) {
    r.error = std::string("Resposta XML inválida: ") + ok.description();
    return r;
  }
  // Only top-level nodes are scanned, since a document type declaration can only appear before the
  // root element.
  for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_doctype) {
      r.error = "Resposta XML inválida: declaração de tipo de documento não aceita";
      return r;
    }
  pugi::xml_node retorno = doc.child("resposta").child("retorno");
  const std::string codigo = retorno.child("codigo").text().as_string();
  // Any code but "100" is an error, including a missing retorno: mensagem "X" with codigo "204"
  // gives "X(204).", and with no elements at all the text is "().".
  if (codigo != "100") {
    r.error = std::string(retorno.child("mensagem").text().as_string()) + "(" + codigo + ").";
    return r;
  }
  pugi::xml_node bd = retorno.child("BDEmpresa");
  r.DadosDB.UsuarioEmpresa = bd.child("usuario").text().as_string();
  r.DadosDB.SenhaEmpresa = bd.child("senha").text().as_string();
  r.DadosDB.BancoEmpresa = bd.child("banco").text().as_string();
  r.DadosDB.ServidorEmpresa = bd.child("servidor").text().as_string();
  return r;
}

LookupResult CapturarConexao(const CloudClient& client, const std::string& Empresa, const std::string& Matriz,
                             const std::string& CNPJ, int Ambiente, const std::string& program_dir) {
  const bool producao = Ambiente == kProducao;
  LookupResult r;
  try {
    const FormFields fields = {{"empresa", DecimalId(Empresa, "Id empresa")},
                               {"matriz", DecimalId(Matriz, "Id matriz")},
                               {"cnpj", CNPJ},
                               {"servico", "5"}};
    const std::string answer = client.Post(
        Ambiente, producao ? "token/capturar_conexao.php" : "painel/capturar_conexao.php", fields, kAgenteConexao);
    r = ParseCapturarConexao(answer);
  } catch (const std::exception& e) {
    r = LookupResult{};
    r.error = e.what();
    return r;
  }
  // The developers' test database server is reached with its own account
  // when the marker file says so; without a configured account it changes
  // nothing.
  const CloudSettings& s = client.settings();
  std::error_code ec;
  // All five conditions must hold, so an error, an empty received user or an unset USUARIO_TESTE
  // leaves the received account as it is. With ec, a failing existence check does not raise; it
  // counts as no file.
  if (!producao && r.error.empty() && !r.DadosDB.UsuarioEmpresa.empty() && !s.usuario_teste.empty() &&
      std::filesystem::exists(std::filesystem::path(program_dir) / "root.ini", ec)) {
    r.DadosDB.UsuarioEmpresa = s.usuario_teste;
    r.DadosDB.SenhaEmpresa = s.senha_teste;
  }
  return r;
}

ImportResult ParseImportacao(const std::string& answer) {
  ImportResult r;
  // Parses without exceptions, after the non-ASCII bytes are replaced: malformed JSON gives a
  // discarded value.
  nlohmann::json doc = nlohmann::json::parse(AsciiOnly(answer), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    r.error = "Dados recebidos inválidos.";
    return r;
  }
  try {
    const nlohmann::json& result = doc.at("result");
    if (!result.is_array()) throw std::runtime_error("\"result\" não é uma lista");
    for (const nlohmann::json& item : result) {
      if (!item.is_object()) throw std::runtime_error("elemento de \"result\" não é um objeto");
      const nlohmann::json& dados = item.at("dados");
      if (!dados.is_array()) throw std::runtime_error("\"dados\" não é uma lista");
      for (const nlohmann::json& d : dados) {
        if (!d.is_object()) continue;
        // Later non-empty values overwrite earlier ones, so the last entry carrying a field wins;
        // an empty or null member keeps the earlier value.
        if (std::string v = MemberText(d, "cgc"); !v.empty()) r.cgc = v;
        if (std::string v = MemberText(d, "empresa"); !v.empty()) r.empresa = v;
        if (std::string v = MemberText(d, "matriz"); !v.empty()) r.matriz = v;
      }
    }
  } catch (const std::exception& e) {
    // A missing "result" or "dados" key makes at() raise into this handler, just like the type
    // checks do.
    r.error = std::string("Erro: ") + e.what();
  }
  return r;
}

ImportResult ImportarConfiguracoes(const CloudClient& client, const std::string& pasta, int Ambiente) {
  try {
    const std::string path = Ambiente == kProducao ? "sistema/comanda/pdv_local/capturar_empresa.php"
                                                   : "comanda/pdv_local/capturar_empresa.php";
    return ParseImportacao(client.Post(Ambiente, path, {{"pasta", pasta}}, kAgenteIndy));
  } catch (const std::exception& e) {
    ImportResult r;
    r.error = std::string("Erro: ") + e.what();
    return r;
  }
}

}  // namespace ordalo::cloud
