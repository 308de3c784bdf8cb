#pragma once
// The exceptions of the fiscal library: a short message for the user and a
// detailed description; ECFe adds the CF-e layout field that was refused and a
// numeric code of this library. Immutable once built; safe to copy across threads.

#include <stdexcept>
#include <string>

namespace ordalo {

class ECustomSATException : public std::runtime_error {
 public:
  ECustomSATException(const std::string& message, std::string descricao)
      : std::runtime_error(message), descricao_(std::move(descricao)) {}
  const std::string& Descricao() const { return descricao_; }

 private:
  std::string descricao_;
};

// Raised by the SAT driver.
class ESAT : public ECustomSATException {
 public:
  using ECustomSATException::ECustomSATException;
};

// Raised by the CF-e model and its XML reader.
class ECFe : public ESAT {
 public:
  ECFe(const std::string& message, std::string descricao, std::string campo, std::string id,
       int erro_id)
      : ESAT(message, std::move(descricao)), campo_(std::move(campo)), id_(std::move(id)),
        erro_id_(erro_id) {}
  const std::string& Campo() const { return campo_; }
  const std::string& ID() const { return id_; }
  int ErroId() const { return erro_id_; }

 private:
  std::string campo_;
  std::string id_;
  int erro_id_;
};

}  // namespace ordalo
