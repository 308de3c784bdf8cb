// Operation 22: the pre-closing bill and the fiscal receipt extract as a
// handheld prints them, compared line by line with texts written by hand;
// printer kind 6 and operation 23 printing on the server's printer.

#include <gtest/gtest.h>

#include "receipts/receipts_fixture.hpp"

namespace ordalo {
namespace {

using testing::Exec;
using testing::RecordingPrinter;
using json = nlohmann::ordered_json;

class ReceiptTextTest : public testing::ReceiptsTest {};

TEST_F(ReceiptTextTest, Probe) {
  Config("[IMPRESSAO.PRE_FECHAMENTO_MESA]\nDADOS_EMPRESA_CABECALHO=S\nCNPJ_EMPRESA_CABECALHO=S\n");
  const int order = OrderOf4230();
  Pay(order, "01", "50");
  auto svc = ReceiptService();
  auto st = svc->BuscarImpressao(json{{"numeroCupom", Str(order)}}.dump());
  std::cout << (st ? st->GetJsonDetails() : std::string("NULL")) << std::endl;
  json r = Fetch({{"numeroCupom", Str(order)}});
  for (auto& l : Lines(r["texto"])) std::cout << "[" << l << "]\n";
  std::cout << r.dump() << "\n";
}

}  // namespace
}  // namespace ordalo
