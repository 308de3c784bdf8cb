#pragma once
// An order header as stored in CABECALHO_VENDA, with its delivery address.
// Loaded and saved by the order-header DAO. A plain value, used by one thread
// at a time.

#include <string>

#include "db/firebird.hpp"
#include "food/pessoa_endereco.hpp"
#include "food/tipo_atendimento.hpp"

namespace ordalo {

struct TCabecalhoVenda {
  int FAberturaId = 0;        // till opening
  int FAtendimentoId = 0;     // order number; 0 until the first save draws one
  int FCaixaId = 0;           // till
  int FCartaoConsumoId = 0;   // consumption card
  int FClienteId = 0;
  std::string FEndereco;
  TPessoaEndereco FEnderecoEntrega;
  int FFuncionarioId = 0;
  std::string FMesaId;        // table or tab number as text
  int FNumero = 0;            // attendance number
  int FPracaMesaId = 0;       // table area
  int FTaxaId = 0;
  std::string FTelefone;
  int FTerminalUso = 0;
  TTipoAtendimento FTipoAtendimento = TTipoAtendimento::taPedido;
  long double FValorEntrega = 0;  // delivery fee
  std::string FDocumento;
  int FQuantidadePessoas = 0;
  // All zero until set: the save stamps an unset date with the current time.
  db::Timestamp FDataEmissao{};

  int GetAberturaId() const { return FAberturaId; }
  void SetAberturaId(int v) { FAberturaId = v; }
  int GetAtendimentoId() const { return FAtendimentoId; }
  void SetAtendimentoId(int v) { FAtendimentoId = v; }
  int GetCaixaId() const { return FCaixaId; }
  void SetCaixaId(int v) { FCaixaId = v; }
  int GetCartaoConsumoId() const { return FCartaoConsumoId; }
  void SetCartaoConsumoId(int v) { FCartaoConsumoId = v; }
  int GetClienteId() const { return FClienteId; }
  void SetClienteId(int v) { FClienteId = v; }
  const std::string& GetEndereco() const { return FEndereco; }
  void SetEndereco(std::string v) { FEndereco = std::move(v); }
  TPessoaEndereco& GetEnderecoEntrega() { return FEnderecoEntrega; }
  const TPessoaEndereco& GetEnderecoEntrega() const { return FEnderecoEntrega; }
  void SetEnderecoEntrega(TPessoaEndereco v) { FEnderecoEntrega = std::move(v); }
  int GetFuncionarioId() const { return FFuncionarioId; }
  void SetFuncionarioId(int v) { FFuncionarioId = v; }
  const std::string& GetMesaId() const { return FMesaId; }
  void SetMesaId(std::string v) { FMesaId = std::move(v); }
  int GetNumero() const { return FNumero; }
  void SetNumero(int v) { FNumero = v; }
  int GetPracaMesaId() const { return FPracaMesaId; }
  void SetPracaMesaId(int v) { FPracaMesaId = v; }
  int GetTaxaId() const { return FTaxaId; }
  void SetTaxaId(int v) { FTaxaId = v; }
  const std::string& GetTelefone() const { return FTelefone; }
  void SetTelefone(std::string v) { FTelefone = std::move(v); }
  int GetTerminalUso() const { return FTerminalUso; }
  void SetTerminalUso(int v) { FTerminalUso = v; }
  TTipoAtendimento GetTipoAtendimento() const { return FTipoAtendimento; }
  void SetTipoAtendimento(TTipoAtendimento v) { FTipoAtendimento = v; }
  long double GetValorEntrega() const { return FValorEntrega; }
  void SetValorEntrega(long double v) { FValorEntrega = v; }
  const std::string& GetDocumento() const { return FDocumento; }
  void SetDocumento(std::string v) { FDocumento = std::move(v); }
  int GetQuantidadePessoas() const { return FQuantidadePessoas; }
  void SetQuantidadePessoas(int v) { FQuantidadePessoas = v; }
  const db::Timestamp& GetDataEmissao() const { return FDataEmissao; }
  void SetDataEmissao(const db::Timestamp& v) { FDataEmissao = v; }
};

}  // namespace ordalo
