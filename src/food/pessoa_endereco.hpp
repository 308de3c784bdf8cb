#pragma once
// A delivery address of a client, as an order header carries it
// (CABECALHO_VENDA.ENTREGA_* and TBL_CLIENTE_ENDERECO_ID_ENTREGA). A plain
// value, used by one thread at a time.

#include <string>

namespace ordalo {

struct TPessoaEndereco {
  std::string FBairro;
  int FCEP = 0;
  std::string FComplemento;
  std::string FLogradouro;
  int FMunicipioId = 0;
  std::string FNumero;
  int FPessoaEnderecoId = 0;  // the client's address row; 0 for none
  int FPessoaId = 0;

  const std::string& GetBairro() const { return FBairro; }
  void SetBairro(std::string v) { FBairro = std::move(v); }
  int GetCEP() const { return FCEP; }
  void SetCEP(int v) { FCEP = v; }
  const std::string& GetComplemento() const { return FComplemento; }
  void SetComplemento(std::string v) { FComplemento = std::move(v); }
  const std::string& GetLogradouro() const { return FLogradouro; }
  void SetLogradouro(std::string v) { FLogradouro = std::move(v); }
  int GetMunicipioId() const { return FMunicipioId; }
  void SetMunicipioId(int v) { FMunicipioId = v; }
  const std::string& GetNumero() const { return FNumero; }
  void SetNumero(std::string v) { FNumero = std::move(v); }
  int GetPessoaEnderecoId() const { return FPessoaEnderecoId; }
  void SetPessoaEnderecoId(int v) { FPessoaEnderecoId = v; }
  int GetPessoaId() const { return FPessoaId; }
  void SetPessoaId(int v) { FPessoaId = v; }
};

}  // namespace ordalo
