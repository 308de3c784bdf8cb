/*
 * Builds the JSON envelope of a status and gives each of the three preset statuses its code and
 * message text. ToJson leaves out the "details" and "erro" keys whenever their text is empty.
 */
#include "data/custom_http_status.hpp"

#include <nlohmann/json.hpp>

namespace ordalo {

nlohmann::ordered_json TCustomHttpStatus::ToJson() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["code"] = FStatusCode;
  j["message"] = FStatusMensagem;
  if (!FJsonDetails.empty()) j["details"] = {{"message", FJsonDetails}};
  if (!FMensagemErro.empty()) j["erro"] = FMensagemErro;
  return j;
}

// Only the details text comes in; the error text stays empty, so ToJson writes code, message and
// details only.
THttpStatus200::THttpStatus200(std::string AJsonDetails) {
  FStatusCode = 200;
  FStatusMensagem = "Ok";
  FJsonDetails = std::move(AJsonDetails);
}

THttpStatus204::THttpStatus204() {
  FStatusCode = 204;
  FStatusMensagem = "No Content";
}

THttpStatus404::THttpStatus404() {
  FStatusCode = 404;
  FStatusMensagem = "Not Found";
}

}  // namespace ordalo
