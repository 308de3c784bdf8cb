#pragma once
// TCFeImpressoraDaruma prints through the maker's framework library (loaded
// in the library host): the markup becomes the library's tags; the address
// picks a USB, serial or network (port 2000) printer.
//
// Threading: one caller at a time.

#include <string>

#include "printing/device_printer.hpp"
#include "printing/printer_library.hpp"

namespace ordalo {

class TCFeImpressoraDaruma : public DevicePrinter {
 public:
  explicit TCFeImpressoraDaruma(PrinterLibrarySettings biblioteca = {});
  ~TCFeImpressoraDaruma() override;

  bool AbrirPorta() override;
  bool FecharPorta() override;
  bool ImprimirTexto(const std::string& texto) override;
  bool AcionarGuilhotina(TGuilhotinaTipo modo) override;
  bool AcionarGaveta() override;
  bool ImprimirBarras128(const std::string& conteudo, int altura, TLarguraBarras largura, int margem,
                         TBarrasPosicaoTexto posicao_texto, TBarrasTipoTexto fonte) override;
  bool ImprimirQRCode(const std::string& conteudo, TQRCodeRestauracao restauracao, std::int8_t tamanho_modulo,
                      TQRCodeTipo tipo, std::int8_t versao, TQRCodeModo modo) override;

 private:
  PrinterLibrary biblioteca_;
};

}  // namespace ordalo
