/*
 * Builds the server's receipt printer driver from INI settings, prints on it, and rewrites the
 * converter's settings file. CriarImpressoraRecibo turns the "IMPRESSORA" section into library
 * settings and hands the kind to CriarImpressora, and ConfigurarImpressoraRecibo fills the
 * driver's configuration from "SAT". ImprimirNaImpressora drives one print between opening and
 * closing the port. ConfigurarINIPadraoSweda merges fixed keys and the printer address into the
 * existing file, with EnderecoIPValido choosing between serial and network; its function-local
 * mutex is the only shared state.
 */
#include "food/printer_factory.hpp"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>

#include "common/ini_document.hpp"
#include "common/ini_file.hpp"
#include "common/text.hpp"
#include "common/program_paths.hpp"
#include "printing/cfe_impressora.hpp"
#include "printing/printer_factory.hpp"

namespace ordalo {

std::shared_ptr<TCFeImpressora> CriarImpressoraRecibo(int tipo, const IniFile& config) {
  PrinterLibrarySettings biblioteca;
  // An empty BIBLIOTECA leaves the path as PrinterLibrarySettings sets it; a relative one is
  // resolved by ResolveProgramPath.
  if (const std::string caminho = config.ReadString("IMPRESSORA", "BIBLIOTECA", ""); !caminho.empty())
    biblioteca.Caminho = ResolveProgramPath(caminho);
  // A missing key reads 10000 ms; a zero or negative value keeps the struct's own time limit.
  if (const int limite = config.ReadInteger("IMPRESSORA", "TEMPO_LIMITE", 10000); limite > 0)
    biblioteca.TempoLimite = std::chrono::milliseconds(limite);
  biblioteca.CodePage = config.ReadString("IMPRESSORA", "CODEPAGE", biblioteca.CodePage);
  return CriarImpressora(tipo, biblioteca);
}

void ImprimirNaImpressora(TCFeImpressora& impressora, const std::string& texto, const std::string& qrcode,
                          const std::string& rodape) {
  impressora.AbrirPorta();
  try {
    impressora.ImprimirTexto(texto);
    // The extract's QR code as the fiscal receipt prints it.
    if (!qrcode.empty())
      impressora.ImprimirQRCode(qrcode, TQRCodeRestauracao::qrr30, 2, TQRCodeTipo::qrtNormal, 2,
                                TQRCodeModo::qrmAlfanumerico);
    if (!rodape.empty()) impressora.ImprimirTexto(rodape);
  } catch (...) {
    // The port is closed before rethrowing, and an error from closing is swallowed so the caller
    // sees the printing error.
    try {
      impressora.FecharPorta();
    } catch (...) {
    }
    throw;
  }
  impressora.FecharPorta();
}

void ConfigurarImpressoraRecibo(TCFeImpressora& impressora, const IniFile& config) {
  TCFeImpressoraConfiguracoes& c = impressora.Configuracoes();
  c.Endereco = config.ReadString("SAT", "IP_IMPRESSORA", "");
  // Only an exact "S" turns the drawer on; "s" or any other text reads as off.
  c.AcionarGaveta = config.ReadString("SAT", "ACIONAR_GAVETA_IMPRESSORA", "N") == "S";
  // Values other than 0, 1 and 2 leave the guillotine kind the driver already had.
  switch (config.ReadInteger("SAT", "GUILHOTINAR_IMPRESSORA", 0)) {
    case 0: c.GuilhotinaTipo = TGuilhotinaTipo::guiNenhum; break;
    case 1: c.GuilhotinaTipo = TGuilhotinaTipo::guiParcial; break;
    case 2: c.GuilhotinaTipo = TGuilhotinaTipo::guiTotal; break;
    default: break;
  }
  c.TamanhoQRCode = config.ReadInteger("SAT", "TAMANHO_QRCODE", 2);
  if (const int colunas = config.ReadInteger("SAT", "QTDE_COLUNAS", 56); colunas > 0) c.ColunasCompactado = colunas;
  c.TamanhoFonte = config.ReadInteger("SAT", "TAMANHO_FONTE", 7);
  c.ImagemLogo = config.ReadString("SAT", "Caminho do logo SAT", "");
}

bool EnderecoIPValido(std::string_view endereco) {
  const std::string_view host = endereco.substr(0, endereco.find(':'));
  const std::vector<std::string> partes = SplitStrict(host, '.');
  if (partes.size() != 4) return false;
  for (const std::string& p : partes) {
    if (p.empty() || p.size() > 3) return false;
    for (char c : p)
      if (c < '0' || c > '9') return false;
    // Each part is one to three digits here, so stoi cannot throw; leading zeros such as "010"
    // pass.
    if (std::stoi(p) > 255) return false;
  }
  return true;
}

void ConfigurarINIPadraoSweda(const std::filesystem::path& arquivo, std::string_view ip_impressora) {
  // One writer at a time in this process; the whole file is composed in
  // memory and renamed into place, so the converter never reads half of it.
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);

  std::string bytes;
  // A missing or unreadable file leaves bytes empty, so the keys below start a new document.
  if (std::ifstream in(arquivo, std::ios::binary); in) {
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  IniDocument ini(bytes);
  ini.WriteString("SI300", "TAMANHO_QRCODE", "4");
  ini.WriteString("SI300", "ENTER_ALINHAMENTO", "0");
  ini.WriteString("SI300", "VELOCIDADE", "115200");
  ini.WriteString("SI300", "CODEPAGE_AUTOMATICO ", "1");
  ini.WriteString("SI300", "ENTERAUTOMATICO ", "0");
  ini.WriteString("SI300", "TABULACAO", "NULL");
  ini.WriteString("SI300", "ALTURA_CABECALHO", "4");
  ini.WriteString("SI300", "CABECALHO", "NULL");
  ini.WriteString("SI300", "GUILHOTINA_CUPOM", "1");
  ini.WriteString("SI300", "PATH_LOGO_XML", "NULL");
  for (const char* k : {"WS_CONSULTA_QRCODE", "URL_CONSULTA", "INFO_DETALHE_VENDA", "GUILHOTINA_CUPOM"})
    ini.WriteString("NFCE", k, "NULL");
  ini.WriteString("SAT", "VALOR_TRIBUTOS", "NULL");
  ini.WriteString("SAT", "INFO_DETALHE_VENDA", "NULL");
  // Checked ignoring case, so "com3" goes serial too; an address that is neither a port name nor a
  // valid IP leaves the communication keys as the file had them.
  if (StartsWithIgnoreCase(ip_impressora, "COM") || StartsWithIgnoreCase(ip_impressora, "LPT")) {
    ini.WriteString("SI300", "METODO_DE_COMUNICACAO", "SERIAL");
    ini.WriteString("SI300", "PORTA", ip_impressora);
    ini.WriteString("SI300", "IP_E_PORTA", "NULL");
  } else if (EnderecoIPValido(ip_impressora)) {
    ini.WriteString("SI300", "METODO_DE_COMUNICACAO", "ETHERNET");
    ini.WriteString("SI300", "PORTA", "NULL");
    ini.WriteString("SI300", "IP_E_PORTA", ip_impressora);
  }

  std::filesystem::path aside = arquivo;
  aside += ".tmp";
  {
    std::ofstream out(aside, std::ios::binary | std::ios::trunc);
    const std::string novo = ini.Bytes();
    out.write(novo.data(), static_cast<std::streamsize>(novo.size()));
    // Flushing before the check makes a failed or short write throw here, before the rename, so
    // the old file stays whole.
    out.flush();
    if (!out) throw std::runtime_error("Erro ao gravar " + aside.string());
  }
  std::error_code ec;
  std::filesystem::rename(aside, arquivo, ec);
  // On a failed rename the temporary copy is removed and the original file is left as it was.
  if (ec) {
    std::filesystem::remove(aside, ec);
    throw std::runtime_error("Erro ao gravar " + arquivo.string());
  }
}

}  // namespace ordalo
