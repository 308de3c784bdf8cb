#pragma once
// TCFeImpressoraBemaMP2032 streams a receipt to the maker's library (loaded
// in the library host): plain text goes through its text function and each
// markup tag becomes a printer command sent through its command function.
// The library's return codes are told apart into the driver's error codes.
//
// Threading: one caller at a time.

#include <string>

#include "printing/device_printer.hpp"
#include "printing/printer_library.hpp"

namespace ordalo {

enum class TBemaModeloImpressora { bmiMP4200TH, bmiMP2500TH };

struct TCFeImpressoraConfiguracoesBemaMP2032 {
  TBemaModeloImpressora ModeloImpressora = TBemaModeloImpressora::bmiMP4200TH;
};

class TCFeImpressoraBemaMP2032 : public DevicePrinter {
 public:
  explicit TCFeImpressoraBemaMP2032(PrinterLibrarySettings biblioteca = {});
  ~TCFeImpressoraBemaMP2032() override;

  TCFeImpressoraConfiguracoesBemaMP2032& ConfiguracoesBemaMP2032() { return bema_; }

  bool AbrirPorta() override;
  bool FecharPorta() override;
  // False when the text sent nothing (an empty text).
  bool ImprimirTexto(const std::string& texto) override;
  bool AcionarGuilhotina(TGuilhotinaTipo modo) override;
  bool AcionarGaveta() override;
  bool ImprimirBarras128(const std::string& conteudo, int altura, TLarguraBarras largura, int margem,
                         TBarrasPosicaoTexto posicao_texto, TBarrasTipoTexto fonte) override;
  bool ImprimirQRCode(const std::string& conteudo, TQRCodeRestauracao restauracao, std::int8_t tamanho_modulo,
                      TQRCodeTipo tipo, std::int8_t versao, TQRCodeModo modo) override;

 private:
  void SendText(const std::string& text);
  void SendCommand(const std::string& bytes);
  PrinterLibrary biblioteca_;
  TCFeImpressoraConfiguracoesBemaMP2032 bema_;
};

}  // namespace ordalo
