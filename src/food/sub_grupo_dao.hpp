#pragma once
// TSubGrupoDAO: the subgroups of a product group. One object per operation,
// on the request's thread; not shared.

#include <memory>

#include "data/addao.hpp"
#include "data/custom_http_status.hpp"

namespace ordalo {

class TSubGrupoDAO : public TADDAO {
 public:
  using TADDAO::TADDAO;

  // The group's active subgroups by name: status 200; none: status 404 with
  // the details "[]".
  std::unique_ptr<TCustomHttpStatus> GetSubGrupoByGrupoId(int AGrupoId);
};

}  // namespace ordalo
