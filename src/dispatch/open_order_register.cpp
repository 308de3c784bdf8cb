/*
 * Keeps the orders in first-seen order in a list, with a hash index from order number to its node
 * and a count of records whose timer is not -kUnidadeEspera. Update works out the order number,
 * then inserts, retimes or (codes 6 and 17) removes its record. SetTimer is the only place a timer
 * changes, so the count stays in step with the list.
 */
#include "dispatch/open_order_register.hpp"

#include <algorithm>

#include "common/text.hpp"
#include "dispatch/payload_fields.hpp"

namespace ordalo {

void OpenOrderRegister::Update(int order, int tipo, const std::string& payload) {
  if (order == 0) {
    if (tipo == 5 || tipo == 15 || tipo == 18 || tipo == 7) {
      auto fields = SplitStrict(payload, ';');
      // A missing or non-numeric field gives 0, and the request is then ignored.
      size_t index = tipo == 7 ? 0 : 6;
      order = index < fields.size() ? IntegerOrDefault(fields[index], 0) : 0;
    } else {
      order = ReadPayloadFields(payload).numeroCupom;
    }
  }
  if (order <= 0) return;
  // Only code 21 arms the timer; every other code resets it.
  const int timer = tipo == 21 ? kUnidadeEspera : -kUnidadeEspera;
  std::lock_guard<std::mutex> lock(mu_);
  auto it = index_.find(order);
  if (it == index_.end()) {
    // The record starts at -kUnidadeEspera, so SetTimer does not decrement the count for it before
    // counting the new timer.
    list_.push_back({order, -kUnidadeEspera});
    index_.emplace(order, std::prev(list_.end()));
    SetTimer(list_.back(), timer);
  } else if (tipo == 6 || tipo == 17) {
    // The timer is reset before removal so a pending closing stops counting.
    SetTimer(*it->second, -kUnidadeEspera);
    list_.erase(it->second);
    index_.erase(it);
  } else {
    SetTimer(*it->second, timer);
  }
}

void OpenOrderRegister::SetTimer(TComandasAbertas& c, int timer) {
  if (c.Temporizador != -kUnidadeEspera) --closings_;
  c.Temporizador = timer;
  if (c.Temporizador != -kUnidadeEspera) ++closings_;
}

int OpenOrderRegister::WaitingTurnMs() const {
  std::lock_guard<std::mutex> lock(mu_);
  // The count includes the asking closing itself: 1 closing gives 0 ms, 3 give 10000 ms, none
  // gives -5000.
  return -kUnidadeEspera + closings_ * kUnidadeEspera;
}

void OpenOrderRegister::ClosingEnded(int order) {
  std::lock_guard<std::mutex> lock(mu_);
  if (auto it = index_.find(order); it != index_.end()) SetTimer(*it->second, -kUnidadeEspera);
}

std::vector<TComandasAbertas> OpenOrderRegister::Snapshot() const {
  std::lock_guard<std::mutex> lock(mu_);
  return std::vector<TComandasAbertas>(list_.begin(), list_.end());
}

std::vector<int> OpenOrderRegister::Orders() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<int> ids;
  for (const auto& c : list_) ids.push_back(c.Id);
  return ids;
}

}  // namespace ordalo
