#pragma once
// TCFeImpressoraDiebold builds the printer's command bytes itself and lays
// alignment out with spaces (this printer family takes no alignment
// commands). The bytes go to the byte sink named by `Endereco` (device,
// "host:port" or CUPS raw queue) or, when a maker's communication library is
// configured, through its open/write/close functions in the library host.
// Texts are sent in the configured code page (CP1252 unless set).
//
// Threading: one caller at a time.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "printing/device_printer.hpp"
#include "printing/printer_library.hpp"

namespace ordalo {

class ByteSink;

class TCFeImpressoraDiebold : public DevicePrinter {
 public:
  // With an empty `biblioteca.Caminho` the bytes go to the byte sink, each
  // step limited by `biblioteca.TempoLimite`.
  explicit TCFeImpressoraDiebold(PrinterLibrarySettings biblioteca = {});
  ~TCFeImpressoraDiebold() override;

  bool AbrirPorta() override;
  bool FecharPorta() override;
  bool ImprimirTexto(const std::string& texto) override;
  bool AcionarGuilhotina(TGuilhotinaTipo modo) override;
  bool AcionarGaveta() override;
  bool ImprimirBarras128(const std::string& conteudo, int altura, TLarguraBarras largura, int margem,
                         TBarrasPosicaoTexto posicao_texto, TBarrasTipoTexto fonte) override;
  bool ImprimirQRCode(const std::string& conteudo, TQRCodeRestauracao restauracao, std::int8_t tamanho_modulo,
                      TQRCodeTipo tipo, std::int8_t versao, TQRCodeModo modo) override;

  // The lines (with their LF, tags as bytes) that `texto` prints as at width
  // `largura`, in code page `code_page`.
  static std::vector<std::string> Linhas(const std::string& texto, int largura, const std::string& code_page);

 private:
  // Writes the bytes; false (with the reason in `why`) when it fails.
  bool Write(const std::string& bytes, std::string& why);
  PrinterLibrary biblioteca_;
  std::unique_ptr<ByteSink> sink_;
};

}  // namespace ordalo
