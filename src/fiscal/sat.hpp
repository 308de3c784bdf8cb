#pragma once
// TSAT talks to a SAT-CF-e device through the eleven functions of the SAT
// library interface: the maker's shared object (run by LibraryHost in a helper
// process, with a time limit per call), the built-in simulator of model
// satNenhum, or the remote broker. Every call takes a new session number; the
// "|"-separated answer is parsed into UltimaResposta, and an authorised sale or
// cancellation is loaded back into the owned CF-e document.
//
// Threading: one thread at a time per TSAT (the host makes one call at a time
// on its instance); the library host behind it serialises calls besides.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "fiscal/cfe.hpp"
#include "fiscal/sat_configuracoes.hpp"
#include "fiscal/sat_constantes.hpp"

namespace ordalo {

class TCFeImpressora;
class ISATRemoto;
class ErrorReporter;
class LibraryHost;

struct TRespostaRec {
  std::string NumeroSessao, CodigoResposta, SubcodigoResposta, Mensagem, MensagemSEFAZCodigo,
      MensagemSEFAZDescricao, ArquivoBase64, TimeStamp, ChaveConsulta, ValorTotalCFe,
      CPFCNPJValue, AssinaturaQRCODE, ArquivoDecodeBase64, RespostaDLL, VersaoSoftwareBasico,
      VersaoLayout, UltimoCupomSATCFe, PrimeiroCupomSATCFeMemoria, UltimoCupomSATCFeMemoria;
};

// The answer layouts of the SAT functions.
enum class TSATLayoutResposta { Comum, Assinatura, Status, Logs, TesteFimAFim, Venda };

// The message of the ESAT raised when a local device's answer names another
// session than the call's: its contents say nothing of the call.
inline constexpr const char* kSessaoNaoConfere = "Número de sessão da resposta não confere.";

// Splits the answer on "|" (every field kept) and takes the fields of the layout, trimmed.
TRespostaRec LerRespostaSAT(std::string_view resposta, TSATLayoutResposta layout);

// Base64 as the device sends it: characters outside the alphabet (padding
// included) are skipped.
std::string DecodificarBase64SAT(std::string_view text);

// Where the device libraries are and how they are called (Config.ini "SAT").
struct TSATBibliotecas {
  // Absolute path of the library of each model that uses one.
  std::map<TSATDriver, std::filesystem::path> Caminhos;
  // The helper program; empty: "ordalo-libhost" next to the running program.
  std::filesystem::path Auxiliar;
  std::chrono::milliseconds TempoLimite{100000};
  std::string PaginaCodigo = "CP1252";
  // The built-in simulator refuses sales instead of authorising them.
  bool SimuladorRecusaVendas = false;
};

class TSAT {
 public:
  TSAT();
  ~TSAT();
  TSAT(const TSAT&) = delete;
  TSAT& operator=(const TSAT&) = delete;

  TSATConfiguracoes& Configuracoes() { return configuracoes_; }
  TCFe& CFe() { return cfe_; }
  const TRespostaRec& UltimaResposta() const { return ultima_; }
  TCFeImpressora* ImpressoraSAT() const { return impressora_; }
  void SetImpressoraSAT(TCFeImpressora* impressora) { impressora_ = impressora; }
  ISATRemoto* SATRemoto() const { return remoto_; }
  void SetSATRemoto(ISATRemoto* remoto) { remoto_ = remoto; }
  void SetBibliotecas(TSATBibliotecas bibliotecas);
  const TSATBibliotecas& Bibliotecas() const { return bibliotecas_; }
  // Where the simulator's warnings go (the error log); null: standard error.
  void SetErrorReporter(ErrorReporter* reporter) { reporter_ = reporter; }

  bool AssociarAssinatura();
  bool AtualizarSoftwareSAT();
  bool BloquearSAT();
  bool ConsultarSAT();
  bool ConsultarStatusOperacionalSAT();
  bool DesbloquearSAT();
  bool ExtrairLogs();
  bool TesteFimAFim();
  bool EnviarDadosVenda();
  // Sends `xml_venda`, the sale XML of the document as it was before a
  // consultation read another sale into CFe().
  bool EnviarDadosVenda(const std::string& xml_venda);
  bool CancelarUltimaVenda();
  bool ConsultarNumeroSessao();

  // The session number the next call will use (for the records of the emission).
  int ProximaSessao() const;
  // Ends the library's helper process at once (program stop).
  void Encerrar();

 private:
  enum class Funcao {
    AssociarAssinatura, AtualizarSoftwareSAT, BloquearSAT, ConsultarSAT, ConsultarStatusOperacional,
    DesbloquearSAT, ExtrairLogs, TesteFimAFim, EnviarDadosVenda, CancelarUltimaVenda,
    ConsultarNumeroSessao
  };
  struct Chamada {
    Chamada(Funcao f, std::string a1 = {}, std::string a2 = {}, std::string a3 = {})
        : funcao(f), arg1(std::move(a1)), arg2(std::move(a2)), arg3(std::move(a3)) {}
    Funcao funcao;
    std::string arg1, arg2, arg3;  // the text arguments after the session (as the function takes them)
    int numero = 0;                // consulted session
  };
  int NovaSessao();
  int SessaoDe(int contador) const;
  // Runs the call where the model says; the answer is UTF-8, or empty when it was lost.
  std::string Executar(int sessao, const Chamada& c, bool& perdida);
  std::string Simulador(int sessao, const Chamada& c);
  std::string Biblioteca(int sessao, const Chamada& c, bool& perdida);
  std::string Remoto(int sessao, const Chamada& c);
  // The code page of the library texts, and an answer read in it.
  std::string PaginaCodigo() const;
  std::string DaPaginaCodigo(const std::string& resposta) const;
  bool Operacao(const Chamada& c, TSATLayoutResposta layout);

  TSATConfiguracoes configuracoes_;
  TCFe cfe_;
  TRespostaRec ultima_;
  TCFeImpressora* impressora_ = nullptr;
  ISATRemoto* remoto_ = nullptr;
  ErrorReporter* reporter_ = nullptr;
  TSATBibliotecas bibliotecas_;
  std::unique_ptr<LibraryHost> host_;
};

}  // namespace ordalo
