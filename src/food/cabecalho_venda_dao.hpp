#pragma once
// TCabecalhoVendaDAO: the order header (table CABECALHO_VENDA): lookups by
// table and tab, claim and release, save, load, the order document, and the
// recalculation of a whole order. One object per operation, on the request's
// thread; not shared.

#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "data/addao.hpp"

namespace ordalo {

struct TCabecalhoVenda;

class TCabecalhoVendaDAO : public TADDAO {
 public:
  using TADDAO::TADDAO;

  // --- Lookups, claim, release, save, load, order document -----------------
  // (implemented in cabecalho_venda_dao.cpp)

  // The open order of a tab (COMANDA "COMANDA": AComandaId is the tab text)
  // or of a table (AComandaId is the table area as text, TIPO_SERVICO
  // "MESA"); 0 when there is none. AMesaId is not read.
  int GetAtendimentoIdByComanda(const std::string& AComandaId, const std::string& AMesaId,
                                const std::string& TIPO_SERVICO, const std::string& COMANDA);
  // The table area of a table number; 0 when there is none.
  int GetPracaMesaIdByMesaId(int AMesaId);
  // True when the order is free (or does not exist); false with the message
  // naming the holder when it is claimed.
  bool VerificarVendaEmUso(int AAtendimentoId, std::string& AMsg);
  // Claim for a device (its first 13 characters) and release; false only on
  // a database error. A released order is forgotten by the process
  // (ForgetOrder).
  bool BloquearVenda(int AAtendimentoId, const std::string& Dispositivo);
  bool DesbloquearVenda(int AAtendimentoId);
  bool AtualizarPracaMesa(int AAtendimentoId, int APracaMesaId);
  bool AtualizarQuantidadeDePessoas(int AAtendimentoId, int AQuantidadePessoas);
  // True when the order exists and is open (STATUS "A").
  bool VendaAberta(int AAtendimentoId);

  std::unique_ptr<TCabecalhoVenda> GetNewCabecalhoVenda();
  // nullptr when the order does not exist.
  std::unique_ptr<TCabecalhoVenda> GetCabecalhoVenda(int AAtendimentoId);
  // Inserts or updates the header; a new header (AtendimentoId 0) gets its
  // order number written back into the record. False, with nothing written,
  // when no order number can be drawn or the database refuses the row.
  bool Salvar(TCabecalhoVenda& ACabecalhoVenda);
  // Changes the client (and document) of an existing order; a different
  // client also clears the delivery address. False and nothing written when
  // the order does not exist. AClienteEnderecoId is not read.
  bool TrocarClienteDoPedido(int AAtendimentoId, int AClienteId, const std::string& ADocumento,
                             int AClienteEnderecoId);
  // The order document: "ID", "CLIENTE_CONTROLE", "CPF_CNPJ_VALUE",
  // "QTDE_PESSOAS", "NOME", "PRE_FECHADO" (all empty for a missing order)
  // and, with AItens, "MSG", "ITENS" and "PAGAMENTOS". ADatabase is not read.
  nlohmann::ordered_json ToJsonDTO(int AAtendimentoId, bool AItens, db::Connection* ADatabase,
                                   const std::string& AMensagemErro);

 private:
  // A new order number from SP_CABECALHO_VENDA_ID; 0 when it cannot be drawn.
  int NovoAtendimentoId();
  void PreencherParametrosCabecalho(db::Statement& AQuery, const TCabecalhoVenda& ACabecalhoVenda);
  // The attendance-number counter (PARAMETRO "CONTROL_NUM_ATENDIMENTO").
  int ProximoNumeroAtendimento();
  void SalvarControleNumAtendimento(int AValor);

 public:

  // --- Recalculation of a whole order ----------------------------------------
  // (implemented in cabecalho_venda_calculo.cpp)

  // Recalculates every main line of the order that is not cancelled, then the
  // header's service totals. Database errors of the lines propagate.
  void CalcularAtendimento(int AAtendimentoId, db::Connection* AIBDatabase);
};

}  // namespace ordalo
