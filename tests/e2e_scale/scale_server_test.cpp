// Operation 4 over HTTP: the real ordalo-server reads the scale stand-in on
// its pseudo-terminal, as a shop's server reads a scale on a serial port.

#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

#include "support/scale_simulator.hpp"
#include "support/demo_server.hpp"

namespace ordalo {
namespace {

using json = nlohmann::json;
using testing::ScaleSimulator;

class ScaleServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::CopyTemplateDb(dir_.path(), "food.fdb");
    port_ = testing::FreePort();
    testing::WriteRestIni(dir_.path(), port_);
  }
  // The settings are read at every capture: a test may change them while
  // the server runs.
  void Config(const std::string& atendimento, const std::string& device) {
    testing::WriteFile(dir_ / "Config.ini",
                       "[CONEXAO]\r\nCAMINHO_BD=food.fdb\r\nSERVIDOR=\r\nUSUARIO_BD=SYSDBA\r\nSENHA_BD=embedded\r\n"
                       "[ATENDIMENTO]\r\n" +
                           atendimento + "[PORTAS_SERIAIS]\r\nCOM3=" + device + "\r\n");
  }
  json Weight() {
    auto r = testing::OperationRequest(port_, 4, "{}");
    EXPECT_EQ(r.status, 200) << r.body;
    return json::parse(r.body, nullptr, false);
  }
  static json Dados(const std::string& inner) { return json::parse(R"({"result":[{"dados":[)" + inner + "]}]}"); }

  testing::TempDir dir_;
  int port_ = 0;
};

TEST_F(ScaleServerTest, WeightFromTheSerialScaleOverHttp) {
  ScaleSimulator scale({"--mode", "split", "--delay", "300"});
  ScaleSimulator silent({"--mode", "silent"});
  ASSERT_FALSE(scale.port().empty());
  const std::string keys = "BALANCA=4\r\nBALANCA_SERIAL=3\r\nBALANCA_CASA_DECIMAL=1000\r\nBALANCA_BAUD_RATE=14400\r\n";
  Config(keys, scale.port());
  testing::ServerProcess server(dir_.path());
  ASSERT_TRUE(server.WaitReady(port_)) << server.Output();

  EXPECT_EQ(Weight(), Dados(R"({"peso":"1,234"})"));

  // Two handhelds at once: both are weighed, one after the other.
  auto a = std::async(std::launch::async, [&] { return Weight(); });
  auto b = std::async(std::launch::async, [&] { return Weight(); });
  EXPECT_EQ(a.get(), Dados(R"({"peso":"1,234"})"));
  EXPECT_EQ(b.get(), Dados(R"({"peso":"1,234"})"));

  // A scale that never answers: the zero text as before, and why.
  Config(keys + "BALANCA_TEMPO_RESPOSTA=300\r\n", silent.port());
  EXPECT_EQ(Weight(), Dados(R"({"peso":"0,000","MSG":"Peso recebido invalido. Valor original recebido: ."})"));

  // No scale configured.
  Config("BALANCA_CASA_DECIMAL=100\r\n", "");
  EXPECT_EQ(Weight(), Dados(R"({"peso":"0,00","MSG":"Balanca invalida."})"));

  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
}  // namespace ordalo
