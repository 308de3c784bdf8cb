#pragma once
// The open-order register: the orders that requests have named, each with
// its closing timer (+5000 when its latest request was a closing, -5000
// otherwise). It tells the release worker which orders to look at and spaces
// out closings that arrive at the same time.
//
// Threading: every method may be called from any thread; each update, sum
// and walk is one step under the register's mutex.

#include <mutex>
#include <string>
#include <list>
#include <unordered_map>
#include <vector>

namespace ordalo {

struct TComandasAbertas {
  int Id = 0;
  int Temporizador = 0;
};

class OpenOrderRegister {
 public:
  static constexpr int kUnidadeEspera = 5000;  // ms

  // Order number 0 takes it from the payload (field 6 of codes 5, 15, 18;
  // field 0 of code 7; "numeroCupom" otherwise).
  void Update(int order, int tipo, const std::string& payload);
  // Milliseconds a closing waits: 5000 for each other listed closing.
  int WaitingTurnMs() const;
  // The closing of the order has ended: its record counts as any other
  // request's again (-5000), so closings long finished never add waits.
  void ClosingEnded(int order);
  std::vector<TComandasAbertas> Snapshot() const;
  std::vector<int> Orders() const;

 private:
  void SetTimer(TComandasAbertas& c, int timer);

  mutable std::mutex mu_;
  // In the order orders first entered; the index and the count of closing
  // timers keep each request's update and a closing's wait independent of how
  // many orders the register holds (it grows through the day).
  std::list<TComandasAbertas> list_;
  std::unordered_map<int, std::list<TComandasAbertas>::iterator> index_;
  int closings_ = 0;  // records whose timer is not -kUnidadeEspera
};

}  // namespace ordalo
