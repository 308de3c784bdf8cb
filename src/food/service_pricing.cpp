// The Food service's entry to the order recalculation.

#include "food/cabecalho_venda_dao.hpp"
#include "food/service_tavolix.hpp"

namespace ordalo {

void TServiceTavolix::CalcularAtendimento(int AAtendimentoId) {
  VerificarConexao();
  TCabecalhoVendaDAO dao(FADConnection, FReporter);
  dao.CalcularAtendimento(AAtendimentoId, FIBDatabase);
}

}  // namespace ordalo
