#pragma once
// TVendaNumerarioDAO: the payment lines of an order (table VENDA_NUMERARIO)
// and the payment-type lookup they need. New ids come from the insert itself
// (RETURNING), never from a maximum read afterwards. One object per
// operation, on the request's thread; not shared.

#include <optional>
#include <string>

#include "data/addao.hpp"

namespace ordalo {

class TVendaNumerarioDAO : public TADDAO {
 public:
  using TADDAO::TADDAO;

  // TIPOPAGAMENTO.CODIGO of a terminal's payment-type id; empty when none.
  std::string CodigoDoTipoPagamento(int ATipoPagamentoId);
  // A terminal's payment line (TIPO "R", NUMERARIO_VARIAVEL 0); its id.
  // Database errors propagate.
  int Inserir(int AAtendimentoId, const std::string& ACodigo, long double AValor,
              const std::optional<std::string>& ANsu, int ATipoLancamento);
  // A line the server books itself (NUMERARIO_VARIAVEL 1, tipo_desconto 1);
  // 0 (reported) on a database error.
  int InserirAutomatico(int AAtendimentoId, const std::string& ACodigo, long double AValor, int ATipoLancamento);
  // The order's line that carries this POS transaction number; 0 when none.
  int LinhaDoNsu(int AAtendimentoId, const std::string& ANsu);
  // The first line of the order with this type and amount; 0 when none.
  int LocalizarLinha(int AAtendimentoId, const std::string& ACodigo, long double AValor);
  // Deletes line AId when it belongs to the order; false when it does not
  // (or on a database error, reported).
  bool Excluir(int AAtendimentoId, int AId);
  // Deletes the order's lines of one TIPO_LANCAMENTO; how many went.
  int ExcluirLancamentos(int AAtendimentoId, int ATipoLancamento);
  long double SomaLancamento(int AAtendimentoId, const std::string& ACodigo, int ATipoLancamento);
};

}  // namespace ordalo
