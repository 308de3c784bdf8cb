#pragma once
// TClienteDAO: the shop's clients (table CLIENTE) as the handhelds search
// and quickly register them. One object per operation, on the request's
// thread; not shared.

#include <memory>
#include <string>

#include "data/addao.hpp"
#include "data/custom_http_status.hpp"

namespace ordalo {

class TClienteDAO : public TADDAO {
 public:
  using TADDAO::TADDAO;

  // Active clients whose CPF/CNPJ, telephone and name contain the entries
  // 0, 1 and 2 of the ";"-list APesq (loose split; empty entries do not
  // filter; an empty APesq lists every active client), ordered by usual name.
  // Rows: an array of objects as the details of a THttpStatus200; none: a
  // THttpStatus404 without details. A non-empty list of fewer than 3
  // entries raises std::out_of_range; database errors raise.
  std::unique_ptr<TCustomHttpStatus> GetAll(const std::string& APesq);

  // Registers the client of the ";"-list APesq (strict split: CPF/CNPJ,
  // telephone, name) unless an active client already has the same
  // CPF/CNPJ digits (or, without them, the same telephone digits); a client
  // with neither is always registered anew. Only the digits of both are
  // stored. Always a THttpStatus404 without details: the handheld searches
  // again to learn the client's code. Fewer than 3 entries
  // raise std::out_of_range; database errors raise.
  std::unique_ptr<TCustomHttpStatus> Save(const std::string& APesq);
};

}  // namespace ordalo
