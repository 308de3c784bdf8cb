#pragma once
// The status envelope every Food operation answers with. Only the details
// text reaches the front end (as the "dados" array); the rest is for the
// server side. One envelope belongs to one request; not shared.

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace ordalo {

class TCustomHttpStatus {
 public:
  // An envelope built without a preset: code 0 and empty texts.
  TCustomHttpStatus() = default;
  virtual ~TCustomHttpStatus() = default;

  int GetStatusCode() const { return FStatusCode; }
  void SetStatusCode(int v) { FStatusCode = v; }
  const std::string& GetStatusMensagem() const { return FStatusMensagem; }
  void SetStatusMensagem(std::string v) { FStatusMensagem = std::move(v); }
  const std::string& GetJsonDetails() const { return FJsonDetails; }
  void SetJsonDetails(std::string v) { FJsonDetails = std::move(v); }
  const std::string& GetMensagemErro() const { return FMensagemErro; }
  void SetMensagemErro(std::string v) { FMensagemErro = std::move(v); }

  // {"code": n, "message": text[, "details": {"message": details}][, "erro": text]}
  nlohmann::ordered_json ToJson() const;

 protected:
  int FStatusCode = 0;
  std::string FStatusMensagem;
  std::string FJsonDetails;
  std::string FMensagemErro;
};

class THttpStatus200 : public TCustomHttpStatus {
 public:
  explicit THttpStatus200(std::string AJsonDetails);
};

class THttpStatus204 : public TCustomHttpStatus {
 public:
  THttpStatus204();
};

class THttpStatus404 : public TCustomHttpStatus {
 public:
  THttpStatus404();
};

}  // namespace ordalo
