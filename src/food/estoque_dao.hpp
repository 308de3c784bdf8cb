#pragma once
// TEstoqueDAO: stock movement of a closed order and of the product exchange
// linked to it, through the database's SP_MOVIMENTA_ESTOQUE. Every movement
// commits on its own; a failed one is rolled back, reported and the others go
// on. One object per operation, on the request's thread; not shared.

#include <string>

#include "data/addao.hpp"

namespace ordalo {

class TEstoqueDAO : public TADDAO {
 public:
  using TADDAO::TADDAO;

  // Whether this server moves stock: PARAMETRO "ESTOQUE_CALCULO_LOCAL" is
  // "S" or, when it is empty, Config.ini "ESTOQUE"/"CALCULO_ONLINE" is "S"
  // (both case-sensitive).
  bool VerificarParametroBaixarEstoqueLocal();

  // Moves the stock of every active line of the order (complements and
  // fractions included); a product with a composition also moves each of its
  // materials (quantity = line's quantity x material's quantity, unit value =
  // the material's cost, down to ANivel 5). Then takes the order's first
  // exchange back into stock. Read errors propagate.
  void ProcessarEstoqueCupom(int AAtendimentoId, int ANivel);
  // One sale movement ("SV"); false when it was rolled back.
  bool ProcessarEstoqueCupomItem(const std::string& ACodigoBarras, long double AQuantidade,
                                 long double AValorUnitario, int ATerminalCod, int AId);
  // Takes an exchange's items back into stock ("ED") and marks it processed.
  void ProcessarEstoqueTroca(int ATrocaId);

 private:
  // The movements of a product's materials, one level of composition each
  // call; `detalhe` is the sale line the movement belongs to.
  void MovimentarComposicao(const std::string& produto, long double quantidade, int detalhe, int nivel);
  bool Movimentar(const char* operacao, const std::string& codigo, long double quantidade, long double unitario,
                  int detalhe, int troca);
  // Read once per object: the answer of VerificarParametroBaixarEstoqueLocal.
  int baixar_ = -1;
};

}  // namespace ordalo
