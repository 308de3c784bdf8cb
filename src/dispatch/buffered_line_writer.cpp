#include "dispatch/buffered_line_writer.hpp"

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "common/bounded_json.hpp"
#include "common/text.hpp"
#include "food/record_json.hpp"
#include "food/service_tavolix.hpp"
#include "food/venda_item.hpp"
#include "food/venda_item_dao.hpp"

namespace ordalo {

namespace {

// Test switch: ORDALO_TEST_EXIT_AFTER_WRITES=N ends the process at once, as a
// crash would, right after the N-th database write of each kitchen send
// (statements that change data and the request's commit). Read once; unset
// or not a positive number, it does nothing.
int ExitAfterWrites() {
  static const int n = [] {
    const char* v = std::getenv("ORDALO_TEST_EXIT_AFTER_WRITES");
    return v ? std::atoi(v) : 0;
  }();
  return n;
}
constexpr int kTestExitStatus = 86;

ItemLineKeys ToItemKeys(const LineKeys& k) { return ItemLineKeys{k.codigo, k.numero_item, k.complemento}; }
LineKeys ToLineKeys(const ItemLineKeys& k) { return LineKeys{k.codigo, k.numero_item, k.complemento_cod}; }

// Lets go of the flush's pieces the service points at, however the write ends.
class ServiceFlushState {
 public:
  explicit ServiceFlushState(TServiceTavolix& s) : s_(s) {}
  ~ServiceFlushState() {
    s_.FChavesDaLinha = nullptr;
    s_.DefiniVariavelGlobalVendaItens(nullptr);
  }
  ServiceFlushState(const ServiceFlushState&) = delete;
  ServiceFlushState& operator=(const ServiceFlushState&) = delete;

 private:
  TServiceTavolix& s_;
};

}  // namespace

bool StartsLineGroup(const std::string& payload) {
  nlohmann::ordered_json j = ParseBoundedJson(ReduceToAscii(payload));
  if (!j.is_object()) return true;
  const int kind = TextToInteger(JsonMemberText(j, "type"));
  return kind < static_cast<int>(TTipoItemLancado::tilFracao) || kind > static_cast<int>(TTipoItemLancado::tilRodizio);
}

std::function<void()> KitchenSendWriteHook() {
  const int limit = ExitAfterWrites();
  if (limit <= 0) return {};
  auto writes = std::make_shared<int>(0);
  return [writes, limit] {
    if (++*writes == limit) _exit(kTestExitStatus);
  };
}

void WriteBufferedLines(TServiceTavolix& s, ItemBuffer::Flush& flush, int order, bool closing, size_t& written,
                        const std::function<void()>& after_write) {
  written = 0;
  const std::vector<std::string>& lines = flush.lines();
  if (lines.empty()) return;
  if (!s.FADConnection) s.VerificarConexao();  // raises: no connection to write with
  ServiceFlushState state(s);

  for (size_t first = 0; first < lines.size();) {
    size_t end = first + 1;
    while (end < lines.size() && !StartsLineGroup(lines[end])) ++end;

    // The fractions listed while writing: a new fraction that completes the
    // unit takes what is left of it. Listed per group, so that a group
    // written again after a failure sees what it saw the first time.
    TVendaItemList fracoes;
    LineGroupTransaction group(*s.FADConnection, order, after_write);
    for (size_t i = first; i < end; ++i) {
      ItemLineKeys keys = ToItemKeys(flush.keys(i));
      const bool drawn_before = keys.Drawn();
      s.FChavesDaLinha = &keys;
      s.DefiniVariavelGlobalVendaItens(&fracoes);
      s.InserirOuAtualizarItem(lines[i], closing);  // its envelope is discarded
      s.FChavesDaLinha = nullptr;
      if (!drawn_before && keys.Drawn()) flush.RecordKeys(i, ToLineKeys(keys));
    }
    // The keys reach the disk before the rows can reach the database: here
    // when the group commits on its own, else once for every group, just
    // before the request's transaction commits.
    if (!group.CommitsWithTheRequest()) flush.MakeDurable();
    group.Commit();
    written = end;
    first = end;
  }
}

}  // namespace ordalo
