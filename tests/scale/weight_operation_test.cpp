// Operation 4 in the Food service: the reply text by "BALANCA_CASA_DECIMAL",
// the refusal of a capture that weighed nothing, and one capture at a time.

#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "common/program_paths.hpp"
#include "food/service_tavolix.hpp"
#include "food/weight_capture.hpp"
#include "support/test_db.hpp"

namespace ordalo {
namespace {

using json = nlohmann::json;

// Counts the calls running Capture at once and keeps the highest count. If compare_exchange_weak
// fails it reloads `seen`, and the loop stops once the stored maximum is at least `now`. The 50 ms
// sleep widens the window so overlapping calls would be seen.
struct FixedCapture : WeightCapture {
  WeightCaptureResult result;
  std::atomic<int> inside{0}, most_inside{0};
  WeightCaptureResult Capture() override {
    int now = ++inside;
    for (int seen = most_inside; now > seen && !most_inside.compare_exchange_weak(seen, now);) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    --inside;
    return result;
  }
};

WeightCaptureResult Weighed(float w) {
  WeightCaptureResult r;
  r.outcome = WeightCaptureResult::Outcome::Ok;
  r.weight = w;
  r.code = 0x11000;
  r.message = "Peso obtido com sucesso.";
  return r;
}

class WeightOperationTest : public ::testing::Test {
 protected:
  void SetUp() override { SetProgramDir(dir_.path()); }
  // Writes Config.ini with an [ATENDIMENTO] section and CRLF line endings. An empty line leaves
  // the key missing.
  void Casa(const std::string& line) { testing::WriteFile(dir_ / "Config.ini", "[ATENDIMENTO]\r\n" + line); }
  // Uses a new service for each call. The details are parsed so they are compared as JSON values
  // and not as text.
  std::pair<int, json> Run(WeightCapture* capture) {
    TServiceTavolix service;
    service.FWeightCapture = capture;
    StatusPtr s = service.ObterPesoBalanca();
    return {s->GetStatusCode(), json::parse(s->GetJsonDetails())};
  }
  testing::TempDir dir_;
};

// The setting gives the number of decimals: 1000 gives 3, 100 gives 2, 10 gives 1 and 10000 gives
// 4. A setting of 1, or no setting, gives an empty text. The thousands separator is '.' and the
// decimal separator is ','.
TEST_F(WeightOperationTest, ReplyTextByTheDecimalSetting) {
  struct Case {
    const char* setting;
    float weight;
    const char* text;
  };
  const Case cases[] = {
      {"BALANCA_CASA_DECIMAL=1000\r\n", 1.234f, "1,234"},
      {"BALANCA_CASA_DECIMAL=100\r\n", 0.126f, "0,13"},  // half away from zero, on the number the float stands for
      {"BALANCA_CASA_DECIMAL=100\r\n", 0.125f, "0,13"},
      {"BALANCA_CASA_DECIMAL=10\r\n", 1234.56f, "1.234,6"},
      {"BALANCA_CASA_DECIMAL=10000\r\n", 2.0345f, "2,0345"},
      {"BALANCA_CASA_DECIMAL=1000\r\n", 2.0345f, "2,035"},
      {"BALANCA_CASA_DECIMAL=1000\r\n", -0.5f, "-0,500"},
      {"BALANCA_CASA_DECIMAL=1000\r\n", 1234.5f, "1.234,500"},
      {"BALANCA_CASA_DECIMAL=1\r\n", 1.234f, ""},
      {"", 1.234f, ""},  // missing: 1, an empty text
  };
  for (const Case& c : cases) {
    Casa(c.setting);
    FixedCapture capture;
    capture.result = Weighed(c.weight);
    auto [code, details] = Run(&capture);
    EXPECT_EQ(code, 200) << c.setting;
    EXPECT_EQ(details, json::parse(std::string(R"({"peso":")") + c.text + "\"}")) << c.setting << c.weight;
  }
}

// Any capture that did not succeed is answered with 404. Its weight is ignored and its message is
// passed on, while peso still follows the decimal setting: 1000 gives "0,000".
TEST_F(WeightOperationTest, NothingWeighedIsARefusalThatKeepsTheZeroText) {
  Casa("BALANCA_CASA_DECIMAL=1000\r\n");
  FixedCapture failed;
  failed.result.outcome = WeightCaptureResult::Outcome::Failed;
  failed.result.weight = 7;  // whatever a failed capture holds is no weight
  failed.result.code = 0x12001;
  failed.result.message = "Peso recebido inválido. Valor original recebido: .";
  auto [code, details] = Run(&failed);
  EXPECT_EQ(code, 404);
  EXPECT_EQ(details, json::parse(R"({"peso":"0,000","MSG":"Peso recebido inválido. Valor original recebido: ."})"));

  FixedCapture cancelled;
  cancelled.result.outcome = WeightCaptureResult::Outcome::Cancelled;
  cancelled.result.message = kWeightCaptureCancelled;
  std::tie(code, details) = Run(&cancelled);
  EXPECT_EQ(code, 404);
  EXPECT_EQ(details, json::parse(R"({"peso":"0,000","MSG":"Captura de peso cancelada."})"));

  std::tie(code, details) = Run(nullptr);  // no capture at all: no scale
  EXPECT_EQ(code, 404);
  EXPECT_EQ(details, json::parse(R"({"peso":"0,000","MSG":"Balança inválida."})"));
}

// Four requests share one capture. A maximum of 1 shows the service lets only one Capture run at a
// time, and each request still receives "1,500".
TEST_F(WeightOperationTest, TwoCapturesAtTheSameTimeAreSerialised) {
  Casa("BALANCA_CASA_DECIMAL=1000\r\n");
  FixedCapture capture;
  capture.result = Weighed(1.5f);
  std::vector<std::thread> requests;
  for (int i = 0; i < 4; ++i)
    requests.emplace_back([&] {
      auto [code, details] = Run(&capture);
      EXPECT_EQ(details["peso"], "1,500");
    });
  for (auto& t : requests) t.join();
  EXPECT_EQ(capture.most_inside, 1);
}

}  // namespace
}  // namespace ordalo
