#pragma once
// TCFeImpressoraElgin drives an ESC/POS receipt printer with raw bytes: it
// builds every command itself and sends the bytes of one operation as one
// job to the byte sink named by `Endereco` (device, "host:port" or CUPS raw
// queue). Text goes out in code page 860. A printer that cannot be reached
// makes the operation raise its own error code.
//
// Threading: one caller at a time.

#include <chrono>
#include <string>
#include <vector>

#include "printing/device_printer.hpp"

namespace ordalo {

class TCFeImpressoraElgin : public DevicePrinter {
 public:
  static constexpr const char* kCodePage = "CP860";

  explicit TCFeImpressoraElgin(std::chrono::milliseconds limite = std::chrono::seconds(10));
  ~TCFeImpressoraElgin() override;

  bool AbrirPorta() override;
  bool FecharPorta() override;
  bool ImprimirTexto(const std::string& texto) override;
  bool AcionarGuilhotina(TGuilhotinaTipo modo) override;
  bool AcionarGaveta() override;
  bool ImprimirBarras128(const std::string& conteudo, int altura, TLarguraBarras largura, int margem,
                         TBarrasPosicaoTexto posicao_texto, TBarrasTipoTexto fonte) override;
  bool ImprimirQRCode(const std::string& conteudo, TQRCodeRestauracao restauracao, std::int8_t tamanho_modulo,
                      TQRCodeTipo tipo, std::int8_t versao, TQRCodeModo modo) override;

  // The bytes ImprimirTexto sends for `texto`, after the initialise command.
  static std::string TextoParaBytes(const std::string& texto);

 private:
  // Sends the documents as one job; on failure `last` (when given) tells
  // which document was being written. Raises std::runtime_error.
  void Send(const std::vector<std::string>& documentos, std::size_t* last = nullptr);
  std::chrono::milliseconds limite_;
};

}  // namespace ordalo
