#pragma once
// TImpressaoWindows is the page printer: it lays a receipt out as a list of
// elements (text lines with bold spans, logo, Code 128 barcode, QR code) on
// one page 70 mm wide and as long as its content, and prints it when the
// port is closed or the paper cut: rendered with cairo and Pango (DejaVu Sans
// Mono), barcodes drawn with zint. `Endereco` ending in ".pdf" writes a PDF
// file (a relative name lies in the program folder); otherwise the PDF goes
// to that CUPS queue, or to the default destination when no queue has that
// name. Laying out never raises (its operations answer False on failure);
// a failing print raises std::runtime_error to the caller of FecharPorta or
// AcionarGuilhotina.
//
// Threading: one caller at a time.

#include <string>
#include <vector>

#include "printing/cfe_impressora.hpp"

namespace ordalo {

// One laid-out element; positions and sizes in report pixels (96 per inch).
struct TElementoPagina {
  enum class Tipo { texto, logo, barras, qrcode };
  enum class Alinhamento { esquerda, centro, direita };
  Tipo tipo = Tipo::texto;
  double left = 0, top = 0, width = 0, height = 0;
  // texto: Pango markup (the line escaped, bold spans as <b>); logo: picture
  // path; barras and qrcode: the content.
  std::string conteudo;
  Alinhamento alinhamento = Alinhamento::esquerda;
  int tamanho_fonte = 0;  // texto: points
  int tamanho_modulo = 0; // qrcode: pixel size asked for
};

class TImpressaoWindows : public TCFeImpressora {
 public:
  TImpressaoWindows();
  ~TImpressaoWindows() override = default;

  bool AbrirPorta() override;
  bool FecharPorta() override;
  bool ImprimirImagemLogo(const std::string& imagem_logo, const std::string& conteudo) override;
  bool ImprimirTexto(const std::string& texto) override;
  bool AcionarGuilhotina(TGuilhotinaTipo modo) override;
  bool AcionarGaveta() override;
  bool ImprimirBarras128(const std::string& conteudo, int altura, TLarguraBarras largura, int margem,
                         TBarrasPosicaoTexto posicao_texto, TBarrasTipoTexto fonte) override;
  bool ImprimirQRCode(const std::string& conteudo, TQRCodeRestauracao restauracao, std::int8_t tamanho_modulo,
                      TQRCodeTipo tipo, std::int8_t versao, TQRCodeModo modo) override;

  // Prints what was laid out (a preview prints as well: a server shows no
  // screen) and starts a new receipt, also when printing fails.
  bool Imprimir(bool preview);

  int TamFonte() const { return FTamFonte; }
  void SetTamFonte(int v) { FTamFonte = v; }
  const std::vector<TElementoPagina>& Elementos() const { return elementos_; }
  double PosTop() const { return FPosTop; }

  // The laid-out receipt as a PDF document (for tests and for the queue).
  std::string RenderPdf() const;

 private:
  void Reset();
  void Gap();
  bool LayoutText(const std::string& texto);

  std::string FCaminhoImpressora;
  int FTamFonte = 7;
  double FPosTop = 0;
  double FPosLeft = 0;
  double FPosWidth = 0;
  std::vector<TElementoPagina> elementos_;
};

}  // namespace ordalo
