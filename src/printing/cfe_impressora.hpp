#pragma once
// TCFeImpressora is the receipt printer interface: callers hand it text with
// the markup tags below and it turns them into its device's commands. This
// base class is also the driver for "no printer": every operation succeeds
// and prints nothing. Concrete drivers derive from it and report failures by
// raising ECFeImpressora with one of the codes the drivers share.
//
// Threading: a driver keeps per-receipt state and no lock; one caller at a time.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ordalo {

enum class TGuilhotinaTipo { guiNenhum, guiParcial, guiTotal };
enum class TLarguraBarras { lbFinas, lbMedias, lbGrossas };
enum class TBarrasPosicaoTexto { bptNenhum, bptTopo, bptBase, bptTopoEBase };
enum class TBarrasTipoTexto { bttNormal, bttCondensado };
enum class TQRCodeRestauracao { qrr7, qrr15, qrr25, qrr30 };
enum class TQRCodeTipo { qrtNormal, qrtReduzido };
enum class TQRCodeModo { qrmNumeros, qrmAlfanumerico, qrmBinario, qrmKanji };

// The markup of receipt texts (lines end with LF or CR LF).
namespace markup {
inline constexpr std::string_view kNegrito = "<negrito>", kNegritoFim = "</negrito>";
inline constexpr std::string_view kCompactado = "<compactado>", kCompactadoFim = "</compactado>";
inline constexpr std::string_view kExpandido = "<expandido>", kExpandidoFim = "</expandido>";
inline constexpr std::string_view kDireita = "<direita>", kDireitaFim = "</direita>";
inline constexpr std::string_view kCentralizado = "<centralizado>", kCentralizadoFim = "</centralizado>";
inline constexpr std::string_view kGuilhotina = "<guilhotina>", kGuilhotinaFim = "</guilhotina>";
inline constexpr std::string_view kGaveta = "<gaveta>", kGavetaFim = "</gaveta>";
}  // namespace markup

// Printer settings. A freshly built object holds empty texts, zeros and
// guiNenhum; the constants give the defaults a stored configuration may omit.
struct TCFeImpressoraConfiguracoes {
  static constexpr int kColunasCompactadoPadrao = 65;
  static constexpr int kColunasNormalPadrao = 55;
  static constexpr int kColunasExpandidoPadrao = 44;
  static constexpr int kTamanhoQRCodePadrao = 2;
  static constexpr int kTamanhoFontePadrao = 7;

  std::string Endereco;
  int ColunasCompactado = 0;
  int ColunasNormal = 0;
  int ColunasExpandido = 0;
  TGuilhotinaTipo GuilhotinaTipo = TGuilhotinaTipo::guiNenhum;
  bool AcionarGaveta = false;
  int TamanhoQRCode = 0;
  int TamanhoFonte = 0;
  std::string ImagemLogo;
};

// Error codes the printer drivers raise (the message and description are each driver's).
namespace codigo_impressora {
constexpr int kModeloInvalido = 100001;
constexpr int kModeloFalha = 100002;
constexpr int kAbrirPorta = 100101;
constexpr int kFecharPorta = 100201;
constexpr int kEnviar = 100301;
constexpr int kBarrasConfiguracao = 100401;
constexpr int kQRCode = 100501;
constexpr int kQRCodeDispositivo = 100502;
constexpr int kGuilhotina = 100601;
// The Bematech driver tells its library's failure values apart: the first
// code of each run is for 0, the next ones as its error table lists them.
constexpr int kAbrirPortaZero = 100102;
constexpr int kAbrirPortaOutro = 100103;
constexpr int kFecharPortaZero = 100202;
constexpr int kFecharPortaOutro = 100203;
constexpr int kEnviarBematech = 100302;
constexpr int kBarrasConfiguracaoBematech = 100402;  // to 100405
constexpr int kBarrasBematech = 100406;              // to 100409
constexpr int kGuilhotinaBematech = 100602;          // to 100604
constexpr int kGavetaBematech = 100702;              // and 100703
}  // namespace codigo_impressora

class ECFeImpressora : public std::runtime_error {
 public:
  ECFeImpressora(const std::string& message, std::string descricao, int codigo_erro,
                 int retorno_impressora)
      : std::runtime_error(message), descricao_(std::move(descricao)), codigo_erro_(codigo_erro),
        retorno_impressora_(retorno_impressora) {}
  const std::string& Descricao() const { return descricao_; }
  int CodigoErro() const { return codigo_erro_; }
  int RetornoImpressora() const { return retorno_impressora_; }

 private:
  std::string descricao_;
  int codigo_erro_;
  int retorno_impressora_;
};

class TCFeImpressora {
 public:
  TCFeImpressora() = default;
  virtual ~TCFeImpressora() = default;
  TCFeImpressora(const TCFeImpressora&) = delete;
  TCFeImpressora& operator=(const TCFeImpressora&) = delete;

  TCFeImpressoraConfiguracoes& Configuracoes() { return configuracoes_; }
  const TCFeImpressoraConfiguracoes& Configuracoes() const { return configuracoes_; }

  virtual bool AbrirPorta() { return true; }
  virtual bool FecharPorta() { return true; }
  // The base driver prints only the text beside the logo.
  virtual bool ImprimirImagemLogo(const std::string& imagem_logo, const std::string& conteudo) {
    return ImprimirTexto(conteudo);
  }
  virtual bool ImprimirTexto(const std::string& texto) { return true; }
  virtual bool AcionarGuilhotina(TGuilhotinaTipo modo) { return true; }
  virtual bool AcionarGaveta() { return true; }
  virtual bool ImprimirBarras128(const std::string& conteudo, int altura, TLarguraBarras largura,
                                 int margem, TBarrasPosicaoTexto posicao_texto, TBarrasTipoTexto fonte) {
    return true;
  }
  virtual bool ImprimirQRCode(const std::string& conteudo, TQRCodeRestauracao restauracao,
                              std::int8_t tamanho_modulo, TQRCodeTipo tipo, std::int8_t versao,
                              TQRCodeModo modo) {
    return true;
  }

 private:
  TCFeImpressoraConfiguracoes configuracoes_;
};

}  // namespace ordalo
