#pragma once
// TGrupoDAO: the product groups the handhelds show as their first screen.
// One object per operation, on the request's thread; not shared.

#include <memory>

#include "data/addao.hpp"
#include "data/custom_http_status.hpp"

namespace ordalo {

class TGrupoDAO : public TADDAO {
 public:
  using TADDAO::TADDAO;

  // The active groups with at least one active product shown on handhelds,
  // by name, after the "Destaque" pseudo-group (-99): status 200. No such
  // group: status 404 without details (and no "Destaque").
  std::unique_ptr<TCustomHttpStatus> GetAll();
};

}  // namespace ordalo
