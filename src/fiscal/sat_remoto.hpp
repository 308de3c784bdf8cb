#pragma once
// ISATRemoto hands SAT calls to another terminal that has the device (the
// remote SAT broker). Each operation takes the session number, the activation
// code where the SAT function has one and the function's own arguments, and
// yields the raw answer text.
//
// TSATRemoto is the requesting side over the shared database: each call
// writes a row of TBL_SAT_REQUISICAO, waits for the terminal that owns the
// device to answer it, marks it collected and yields the answer. The session
// number and activation code are not sent: the answering side uses its own.
//
// Threading: an implementation is used by the thread that owns its TSAT; a
// TSATRemoto's connection is used by nobody else meanwhile.

#include <chrono>
#include <functional>
#include <string>

namespace ordalo {

namespace db {
class Connection;
}
class ErrorReporter;

class ISATRemoto {
 public:
  virtual ~ISATRemoto() = default;
  virtual std::string AssociarAssinatura(int sessao, const std::string& codigo_ativacao,
                                         const std::string& cnpj, const std::string& assinatura) = 0;
  virtual std::string AtualizarSoftwareSAT(int sessao, const std::string& codigo_ativacao) = 0;
  virtual std::string BloquearSAT(int sessao, const std::string& codigo_ativacao) = 0;
  virtual std::string ConsultarSAT(int sessao) = 0;
  virtual std::string ConsultarStatusOperacionalSAT(int sessao, const std::string& codigo_ativacao) = 0;
  virtual std::string DesbloquearSAT(int sessao, const std::string& codigo_ativacao) = 0;
  virtual std::string ExtrairLogs(int sessao, const std::string& codigo_ativacao) = 0;
  virtual std::string TesteFimAFim(int sessao, const std::string& codigo_ativacao,
                                   const std::string& dados_venda) = 0;
  virtual std::string EnviarDadosVenda(int sessao, const std::string& codigo_ativacao,
                                       const std::string& dados_venda) = 0;
  virtual std::string CancelarUltimaVenda(int sessao, const std::string& codigo_ativacao,
                                          const std::string& chave, const std::string& dados_cancelamento) = 0;
  virtual std::string ConsultarNumeroSessao(int sessao, const std::string& codigo_ativacao,
                                            int sessao_consultada) = 0;
};

// How long a request is waited for: polls and the pause between them
// (Config.ini "SAT" REMOTO_TENTATIVAS and REMOTO_INTERVALO, in milliseconds).
struct TSATRemotoEspera {
  int Tentativas = 200;
  std::chrono::milliseconds Intervalo{500};
};

class TSATRemoto : public ISATRemoto {
 public:
  // Request codes (OPERACAO).
  enum Operacao {
    opAssociarAssinatura = 1, opAtualizarSoftwareSAT, opBloquearSAT, opConsultarSAT,
    opConsultarStatusOperacionalSAT, opDesbloquearSAT, opExtrairLogs, opTesteFimAFim,
    opEnviarDadosVenda, opCancelarUltimaVenda, opConsultarNumeroSessao
  };

  // `connection` is attached by the caller and used only by this object.
  TSATRemoto(db::Connection& connection, int terminal_id, TSATRemotoEspera espera = {});

  int TerminalID() const { return terminal_id_; }
  void SetTerminalID(int id) { terminal_id_ = id; }
  void SetEspera(TSATRemotoEspera espera) { espera_ = espera; }
  void SetErrorReporter(ErrorReporter* reporter) { reporter_ = reporter; }
  // Replaces the pause between polls (tests count the pauses instead of waiting).
  void SetPausa(std::function<void(std::chrono::milliseconds)> pausa) { pausa_ = std::move(pausa); }

  // The next sale sent collects the answer of this earlier request instead of
  // writing a new one (a request the other terminal took but answered too
  // late). When that request never reached the device (gone, or closed
  // unanswered), a new one is written.
  void ColetarRequisicao(int requisicao_id) { coletar_ = requisicao_id; }
  // Called with the id of each sale request once it is committed, before the
  // wait: the caller keeps it so that a later attempt can collect it.
  void SetAoGravarVenda(std::function<void(int)> f) { ao_gravar_venda_ = std::move(f); }
  // After a call that ran out of time: the id of its request when the other
  // terminal had taken it (its answer may still come), else 0.
  int RequisicaoPendente() const { return pendente_; }
  // True when the last call got an answer from the other terminal.
  bool Respondida() const { return respondida_; }
  int Requisicao() const { return requisicao_; }
  int Tentativas() const { return tentativas_; }

  std::string AssociarAssinatura(int, const std::string&, const std::string&, const std::string&) override;
  std::string AtualizarSoftwareSAT(int, const std::string&) override;
  std::string BloquearSAT(int, const std::string&) override;
  std::string ConsultarSAT(int) override;
  std::string ConsultarStatusOperacionalSAT(int, const std::string&) override;
  std::string DesbloquearSAT(int, const std::string&) override;
  std::string ExtrairLogs(int, const std::string&) override;
  std::string TesteFimAFim(int, const std::string&, const std::string&) override;
  std::string EnviarDadosVenda(int, const std::string&, const std::string& dados_venda) override;
  std::string CancelarUltimaVenda(int, const std::string&, const std::string&,
                                  const std::string& dados_cancelamento) override;
  std::string ConsultarNumeroSessao(int, const std::string&, int sessao_consultada) override;

 private:
  // One request cycle: write (or take up `coletar_`), poll, mark collected.
  std::string Requisitar(int operacao, const std::string& xml_envio);
  void Gravar(int operacao, const std::string& xml_envio);
  // The row of an earlier request: false when it must be written again.
  bool Retomar(int id, std::string& resposta, bool& coletada);
  bool Consultar(std::string& resposta);
  // Marks the request collected; one not answered is closed only while
  // nobody has taken it (`respondida` turns true when it was answered just now).
  void Finalizar(bool& respondida, std::string& resposta);

  db::Connection& connection_;
  int terminal_id_;
  TSATRemotoEspera espera_;
  ErrorReporter* reporter_ = nullptr;
  std::function<void(std::chrono::milliseconds)> pausa_;
  std::function<void(int)> ao_gravar_venda_;
  int requisicao_ = 0;
  int tentativas_ = 0;
  int coletar_ = 0;
  int pendente_ = 0;
  bool respondida_ = false;
};

}  // namespace ordalo
