#pragma once
// TComandaDAO: whether a tab (comanda) may be used for an order, checked
// against the tab register (COMANDA_DETALHE) as Config.ini "ATENDIMENTO"
// asks. Holds the order request the service read. One object per operation,
// on the request's thread; not shared.

#include <memory>
#include <string>

#include "data/addao.hpp"
#include "data/custom_http_status.hpp"
#include "food/comanda_dto.hpp"

namespace ordalo {

class TComandaDAO : public TADDAO {
 public:
  using TADDAO::TADDAO;

  TComandaDTO& GetComanda() { return FComandaDTO; }

  // 204 when the tab may be used; 404 with the reason otherwise. With
  // "COMANDA_VALIDA" "N" (the default) any non-empty tab may be used.
  std::unique_ptr<TCustomHttpStatus> ComandaStatusLiberado(const std::string& AComandaId);

 private:
  std::unique_ptr<TCustomHttpStatus> VerificarComandaLiberada(const std::string& AComandaId);
  // Detail rows of today for the tab; with AApenasBloqueadas only those not
  // released or of a withdrawn series.
  int ContarDetalhesDeHoje(const std::string& AComandaId, bool AApenasBloqueadas);

  TComandaDTO FComandaDTO;
};

}  // namespace ordalo
