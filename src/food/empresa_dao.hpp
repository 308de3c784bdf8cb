#pragma once
// TEmpresaDAO: the shop's registration record (table EMPRESA, first row) as
// the company profile a handheld loads when it starts, with the logo and the
// sales settings it needs. One object per operation, on the request's
// thread; not shared.

#include <memory>

#include "data/addao.hpp"
#include "data/custom_http_status.hpp"

namespace ordalo {

class TEmpresaDAO : public TADDAO {
 public:
  using TADDAO::TADDAO;

  // The profile object as the details of a THttpStatus200; a THttpStatus404
  // without details when the table is empty. Database errors raise.
  std::unique_ptr<TCustomHttpStatus> GetFirstId();
};

}  // namespace ordalo
