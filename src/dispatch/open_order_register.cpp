#include "dispatch/open_order_register.hpp"

#include <algorithm>

#include "common/text.hpp"
#include "dispatch/payload_fields.hpp"

namespace ordalo {

void OpenOrderRegister::Update(int order, int tipo, const std::string& payload) {
  if (order == 0) {
    if (tipo == 5 || tipo == 15 || tipo == 18 || tipo == 7) {
      auto fields = SplitStrict(payload, ';');
      size_t index = tipo == 7 ? 0 : 6;
      order = index < fields.size() ? IntegerOrDefault(fields[index], 0) : 0;
    } else {
      order = ReadPayloadFields(payload).numeroCupom;
    }
  }
  if (order <= 0) return;
  const int timer = tipo == 21 ? kUnidadeEspera : -kUnidadeEspera;
  std::lock_guard<std::mutex> lock(mu_);
  auto it = std::find_if(list_.begin(), list_.end(), [&](const TComandasAbertas& c) { return c.Id == order; });
  if (it == list_.end()) {
    list_.push_back({order, timer});
  } else if (tipo == 6 || tipo == 17) {
    list_.erase(it);
  } else {
    it->Temporizador = timer;
  }
}

int OpenOrderRegister::WaitingTurnMs() const {
  std::lock_guard<std::mutex> lock(mu_);
  int ms = -kUnidadeEspera;
  for (const auto& c : list_)
    if (c.Temporizador != -kUnidadeEspera) ms += kUnidadeEspera;
  return ms;
}

void OpenOrderRegister::ClosingEnded(int order) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& c : list_)
    if (c.Id == order) c.Temporizador = -kUnidadeEspera;
}

std::vector<TComandasAbertas> OpenOrderRegister::Snapshot() const {
  std::lock_guard<std::mutex> lock(mu_);
  return list_;
}

std::vector<int> OpenOrderRegister::Orders() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<int> ids;
  for (const auto& c : list_) ids.push_back(c.Id);
  return ids;
}

}  // namespace ordalo
