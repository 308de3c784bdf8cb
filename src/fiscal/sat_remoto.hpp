#pragma once
// ISATRemoto hands SAT calls to another terminal that has the device (the
// remote SAT broker). Each operation takes the session number, the activation
// code where the SAT function has one and the function's own arguments, and
// yields the raw answer text.
//
// Threading: an implementation is used by the thread that owns its TSAT.

#include <string>

namespace ordalo {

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

}  // namespace ordalo
