#include <mutex>

#include <nlohmann/json.hpp>

#include "common/ini_file.hpp"
#include "common/pt_br.hpp"
#include "food/service_tavolix.hpp"
#include "food/weight_capture.hpp"
#include "scale/weighting_machine.hpp"

namespace ordalo {

std::string WeightReplyText(float weight, int casa_decimal) {
  int decimals;
  switch (casa_decimal) {
    case 10: decimals = 1; break;
    case 100: decimals = 2; break;
    case 1000: decimals = 3; break;
    case 10000: decimals = 4; break;
    default: return "";
  }
  return FormatFloatPtBr(weight, decimals, true);
}

StatusPtr TServiceTavolix::ObterPesoBalanca() {
  // There is one scale: a second request waits for the capture in progress
  // instead of reading the device at the same time.
  static std::mutex scale_mutex;
  WeightCaptureResult result;
  {
    std::lock_guard<std::mutex> lock(scale_mutex);
    if (FWeightCapture) {
      result = FWeightCapture->Capture();
    } else {
      TIdentMapEntry none = WeightStatus(weight_status::kInvalidMachine);
      result.code = none.Value;
      result.message = none.Name;
    }
  }
  const bool ok = result.outcome == WeightCaptureResult::Outcome::Ok;
  const int casa = ConfigLocais().ReadInteger("ATENDIMENTO", "BALANCA_CASA_DECIMAL", 1);
  nlohmann::ordered_json details;
  details["peso"] = WeightReplyText(ok ? result.weight : 0.0f, casa);
  if (ok) return std::make_unique<THttpStatus200>(details.dump());
  // A handheld that reads only "peso" sees the zero it always saw; "MSG"
  // tells the others that nothing was weighed, and why.
  details["MSG"] = result.message;
  auto status = std::make_unique<THttpStatus404>();
  status->SetMensagemErro(result.message);
  status->SetJsonDetails(details.dump());
  return status;
}

}  // namespace ordalo
