#pragma once
// The receipt printer of the server, built from the "SAT" settings of
// Config.ini, and the settings file of the vendor converter (CONVERSOR.ini)
// that printer kind 3 needs. CriarImpressoraRecibo is the one place where a
// printer kind becomes a driver. Functions may be called from any thread;
// the converter file is written under a process-wide lock.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace ordalo {

class IniFile;
class TCFeImpressora;

// The driver for "TIPO_IMPRESSORA" `tipo` (1 to 7; any other value is the
// base driver, which prints nothing and succeeds). The maker's library of
// kinds 1 to 5 is "IMPRESSORA"/"BIBLIOTECA" of `config` (absolute, or inside
// the program folder), called with the time limit "IMPRESSORA"/"TEMPO_LIMITE"
// (milliseconds, default 10 000) and texts in "IMPRESSORA"/"CODEPAGE".
std::shared_ptr<TCFeImpressora> CriarImpressoraRecibo(int tipo, const IniFile& config);

// Prints on the driver: the text, then the QR code when `qrcode` is not
// empty, then `rodape` when not empty, between AbrirPorta and FecharPorta
// (the port is closed even when printing raises; the error propagates).
void ImprimirNaImpressora(TCFeImpressora& impressora, const std::string& texto, const std::string& qrcode,
                          const std::string& rodape);

// Fills the driver's configuration from the "SAT" section.
void ConfigurarImpressoraRecibo(TCFeImpressora& impressora, const IniFile& config);

// True when the part of `endereco` before the first ':' is four whole
// numbers 0-255 joined by three points. Never throws, whatever the text.
bool EnderecoIPValido(std::string_view endereco);

// Rewrites the converter settings of printer kind 3 in `arquivo` for the
// printer address `ip_impressora`. The new file is written beside it and
// renamed over it, under a lock, so readers never see half a file and two
// requests never interleave their writes. Raises std::runtime_error when the
// file cannot be written.
void ConfigurarINIPadraoSweda(const std::filesystem::path& arquivo, std::string_view ip_impressora);

}  // namespace ordalo
