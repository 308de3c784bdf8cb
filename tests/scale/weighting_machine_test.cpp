// The weighing machines: the reply's parsing, the serial scale against the
// scale stand-in in each of its modes, and the machine the settings build.

#include "scale/weighting_machine.hpp"

#include <gtest/gtest.h>
#include <termios.h>

#include "common/ini_file.hpp"
#include "scale/scale_settings.hpp"
#include "scale/serial_rate.hpp"
#include "support/scale_simulator.hpp"
#include "support/test_db.hpp"

namespace ordalo {
namespace {

using testing::ScaleSimulator;

// Tests the weighing machines. ParseWeightReply turns a raw reply and a divisor into a weight, or
// into nothing. A TWeightingMachineGeneric is run against a ScaleSimulator on a pseudo-terminal,
// and the simulator's --mode arguments choose how it answers. Each machine test sets Port, Device
// and timings, calls getWeight, then checks Error, ErrorDetail and whether Serial() is still
// connected. ScaleSettingsTest writes a Config.ini and lets CreateWeightingMachine pick the
// machine class and its fields from the [ATENDIMENTO] keys. The last test opens the configured
// port and reads back the rate and termios frame the settings produced.
TEST(WeightReply, DigitsBetweenStxAndEtxOverTheDivisor) {
  struct Case {
    std::string reply;
    unsigned divisor;
    std::optional<float> weight;
  };
  // The table expects that only digits and a leading minus inside the STX..ETX frame count, while
  // '.', ',', spaces and "kg" are skipped. So "001.234" over 1000 is 1234/1000 = 1.234, and "
  // 00,1234 kg" over 10000 is 1234/10000 = 0.1234. A sign anywhere but first, two signs, no
  // digits, a missing STX or ETX, a divisor of 0 or 19 digits must all give nullopt.
  const Case cases[] = {
      {"\x02" "001234\x03", 1000, 1.234f},
      {"\x02" "001.234\x03", 1000, 1.234f},        // the scale's own mark is ignored
      {"noise\x02 00,1234 kg\x03tail", 10000, 0.1234f},  // before STX and after ETX too
      {"\x02-001234\x03", 1000, -1.234f},
      {"\x02" "0\x03", 1000, 0.0f},
      {"\x02" "001234\x03", 1, 1234.0f},
      {"001234\x03", 1000, std::nullopt},              // no STX
      {"\x02\x03", 1000, std::nullopt},                // no digits
      {"\x02 kg \x03", 1000, std::nullopt},
      {"", 1000, std::nullopt},
      {"\x02" "001234", 1000, std::nullopt},           // the ETX never came
      {"\x02" "001234-\x03", 1000, std::nullopt},      // a sign after the digits
      {"\x02" "12-34\x03", 1000, std::nullopt},
      {"\x02--1234\x03", 1000, std::nullopt},
      {"\x02-\x03", 1000, std::nullopt},
      {"\x02" "001234\x03", 0, std::nullopt},          // a divisor of 0
      {"\x02" "1234567890123456789\x03", 1000, std::nullopt},  // no weight has that many digits
  };
  for (const Case& c : cases) {
    std::optional<float> w = ParseWeightReply(c.reply, c.divisor);
    // The presence check is an ASSERT so that *c.weight is only dereferenced when both sides hold
    // a value; the raw reply is streamed to tell failing cases apart.
    ASSERT_EQ(w.has_value(), c.weight.has_value()) << c.reply;
    if (w) {
      EXPECT_FLOAT_EQ(*w, *c.weight) << c.reply;
    }
  }
}

// Each case gets a fresh simulator and machine. On failure the message ends with the raw text
// received, so no-etx shows STX plus digits and silent shows nothing. The table also expects the
// port to be closed after a good reading and left open after a failed one.
TEST(WeighingMachine, SerialScaleInEachModeOfTheStandIn) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    float weight;
    std::string message;
    bool left_open;
  };
  const Case cases[] = {
      {{"--mode", "answer"}, true, 1.234f, "Peso obtido com sucesso.", false},
      // Later than one read waits, within the reply's time.
      {{"--mode", "late", "--delay", "700"}, true, 1.234f, "Peso obtido com sucesso.", false},
      // In three pieces, 100 ms apart: read until the ETX, never cut short.
      {{"--mode", "split", "--delay", "1000"}, true, 1.234f, "Peso obtido com sucesso.", false},
      {{"--mode", "negative", "--digits", "000500"}, true, -0.5f, "Peso obtido com sucesso.", false},
      {{"--mode", "no-etx"}, false, 0, "Peso recebido inválido. Valor original recebido: \x02" "001234.", true},
      {{"--mode", "silent"}, false, 0, "Peso recebido inválido. Valor original recebido: .", true},
  };
  for (const Case& c : cases) {
    ScaleSimulator sim(c.args);
    ASSERT_FALSE(sim.port().empty());
    TWeightingMachineGeneric machine;
    machine.Port = 1;
    machine.Device = sim.port();
    // The late case answers after 700 ms, inside this 1500 ms limit. The silent and no-etx cases
    // each wait out the whole limit before failing.
    machine.ReplyTimeoutMs = 1500;
    // The weight is seeded with 99 and is only compared when the reading succeeds, so what a
    // failure leaves in it is never checked.
    float weight = 99;
    EXPECT_EQ(machine.getWeight(weight), c.ok) << c.args[1];
    EXPECT_EQ(machine.Error(), !c.ok) << c.args[1];
    EXPECT_EQ(machine.ErrorDetail().Value, c.ok ? 0x11000 : 0x12001) << c.args[1];
    EXPECT_EQ(machine.ErrorDetail().Name, c.message) << c.args[1];
    if (c.ok) {
      EXPECT_FLOAT_EQ(weight, c.weight) << c.args[1];
    }
    // The ASSERT guards the Connected() dereference below.
    ASSERT_NE(machine.Serial(), nullptr);
    EXPECT_EQ(machine.Serial()->Connected(), c.left_open) << c.args[1];
  }
}

// The reply 002500 does arrive, but a divisor of 0 makes it unparseable (as in the reply table).
// The port stays connected, and the next reading with divisor 1000 gives 2500/1000 = 2.5 and then
// closes the port.
TEST(WeighingMachine, AnUnreadableReplyKeepsThePortForTheNextReading) {
  ScaleSimulator sim({"--mode", "answer", "--digits", "002500"});
  TWeightingMachineGeneric machine;
  machine.Port = 1;
  machine.Device = sim.port();
  machine.Divisor = 0;  // no reply gives a weight with it
  float weight = 0;
  EXPECT_FALSE(machine.getWeight(weight));
  EXPECT_EQ(machine.ErrorDetail().Value, 0x12001);
  EXPECT_TRUE(machine.Serial()->Connected());
  machine.Divisor = 1000;
  EXPECT_TRUE(machine.getWeight(weight)) << machine.ErrorDetail().Name;
  EXPECT_FLOAT_EQ(weight, 2.5f);
  EXPECT_FALSE(machine.Serial()->Connected());
}

// The error text names COM4 from Port, not the device path. TWeightingMachineNone fails getWeight
// with its own detail value and message.
TEST(WeighingMachine, APortThatCannotOpenIsTheMachinesError) {
  TWeightingMachineGeneric machine;
  machine.Port = 4;
  machine.Device = "/nonexistent/ttyS3";
  float weight = 0;
  EXPECT_FALSE(machine.getWeight(weight));
  EXPECT_TRUE(machine.Error());
  EXPECT_EQ(machine.ErrorDetail().Value, 0x2001);
  EXPECT_EQ(machine.ErrorDetail().Name,
            "Porta de comunicação COM4 não disponível. Verifique as configurações.");

  TWeightingMachineNone none;
  EXPECT_FALSE(none.getWeight(weight));
  EXPECT_TRUE(none.Error());
  EXPECT_EQ(none.ErrorDetail().Value, 0x12002);
  EXPECT_EQ(none.ErrorDetail().Name, "Balança inválida.");
}

// Machine rewrites the same Config.ini on every call. The atendimento text goes under
// [ATENDIMENTO] and extra is appended after it, so extra can add another section such as
// [PORTAS_SERIAIS].
class ScaleSettingsTest : public ::testing::Test {
 protected:
  std::unique_ptr<TWeightingMachine> Machine(const std::string& atendimento, const std::string& extra = "") {
    testing::WriteFile(dir_ / "Config.ini", "[ATENDIMENTO]\r\n" + atendimento + extra);
    return CreateWeightingMachine(IniFile(dir_ / "Config.ini"));
  }
  testing::TempDir dir_;
};

TEST_F(ScaleSettingsTest, TheKindAndItsFallBacks) {
  // Both missing settings and BALANCA=3 yield TWeightingMachineNone, which still carries the
  // default Divisor of 1000.
  auto none = Machine("");
  EXPECT_NE(dynamic_cast<TWeightingMachineNone*>(none.get()), nullptr);
  EXPECT_EQ(none->Divisor, 1000);
  EXPECT_NE(dynamic_cast<TWeightingMachineNone*>(Machine("BALANCA=3\r\n").get()), nullptr);

  auto sim = Machine("BALANCA=5\r\nBALANCA_CASA_DECIMAL=1000\r\n");
  auto* simulator = dynamic_cast<TWeightingMachineSimulator*>(sim.get());
  ASSERT_NE(simulator, nullptr);
  EXPECT_EQ(simulator->Retries, 0);
  EXPECT_EQ(simulator->Delay, 500);
  // Delay is zeroed because twenty readings at 500 ms would take 10 s. Each simulated weight must
  // fall within 0 to 2.099.
  simulator->Delay = 0;
  for (int i = 0; i < 20; ++i) {
    float w = -1;
    ASSERT_TRUE(simulator->getWeight(w));
    EXPECT_GE(w, 0.0f);
    EXPECT_LE(w, 2.099f);
    EXPECT_EQ(simulator->ErrorDetail().Value, 0x11000);
  }

  // BALANCA=4 builds the generic serial machine. With no other keys it gets 9600 bps, no parity, 8
  // data bits, one stop bit, 5 retries, divisor 1000, Port 0 and an empty Device.
  auto defaults = Machine("BALANCA=4\r\n");
  auto* generic = dynamic_cast<TWeightingMachineGeneric*>(defaults.get());
  ASSERT_NE(generic, nullptr);
  EXPECT_EQ(generic->Port, 0);
  EXPECT_EQ(generic->Device, "");
  EXPECT_EQ(generic->BaudRate, TSerialBaudRate::sbr9600bps);
  EXPECT_EQ(generic->Parity, TSerialParity::spNone);
  EXPECT_EQ(generic->DataBits, 8);
  EXPECT_EQ(generic->StopBits, TSerialStopBits::ssbOneStopBit);
  EXPECT_EQ(generic->Retries, 5);
  EXPECT_EQ(generic->Divisor, 1000);
  // Port 0 is no port.
  float w = 0;
  EXPECT_FALSE(generic->getWeight(w));
  EXPECT_EQ(generic->ErrorDetail().Value, 0x2001);

  // BALANCA_SERIAL=2 becomes /dev/ttyS1 by default, while a COM2 entry in [PORTAS_SERIAIS]
  // replaces it with that path.
  auto set = Machine("BALANCA=4\r\nBALANCA_SERIAL=2\r\nBALANCA_TENTATIVAS_RELEITURA=1\r\nBALANCA_CASA_DECIMAL=100\r\n");
  generic = dynamic_cast<TWeightingMachineGeneric*>(set.get());
  EXPECT_EQ(generic->Device, "/dev/ttyS1");
  EXPECT_EQ(generic->Retries, 1);
  EXPECT_EQ(generic->Divisor, 100);
  set = Machine("BALANCA=4\r\nBALANCA_SERIAL=2\r\n", "[PORTAS_SERIAIS]\r\nCOM2=/dev/ttyUSB0\r\n");
  EXPECT_EQ(dynamic_cast<TWeightingMachineGeneric*>(set.get())->Device, "/dev/ttyUSB0");
}

// Listed rates map to themselves, and 1000, 0 and 230400 fall back to 110. Only the upper-case
// letters N, O, E, M and S are parities; lower case, empty or any other letter gives N. A stop-bit
// setting of 2 gives two stop bits, and 1 or 15 give one.
TEST(ScaleSettings, RatesParityAndStopBits) {
  const std::pair<int, unsigned> rates[] = {{110, 110},       {300, 300},       {9600, 9600},     {14400, 14400},
                                            {115200, 115200}, {128000, 128000}, {256000, 256000}, {1000, 110},
                                            {0, 110},         {230400, 110}};
  for (auto [setting, bps] : rates) EXPECT_EQ(BitsPerSecond(BaudRateFromSetting(setting)), bps) << setting;
  const std::pair<const char*, char> parities[] = {{"N", 'N'}, {"O", 'O'}, {"E", 'E'}, {"M", 'M'}, {"S", 'S'},
                                                   {"m", 'N'}, {"e", 'N'}, {"", 'N'},  {"X", 'N'}};
  for (auto [setting, letter] : parities) EXPECT_EQ(ParityLetter(ParityFromSetting(setting)), letter) << setting;
  EXPECT_EQ(StopBitsFromSetting(2), TSerialStopBits::ssbTwoStopBits);
  EXPECT_EQ(StopBitsFromSetting(1), TSerialStopBits::ssbOneStopBit);
  EXPECT_EQ(StopBitsFromSetting(15), TSerialStopBits::ssbOneStopBit);
}

// From Config.ini to the device: the port the machine opens carries the
// rate and frame of the settings.
TEST_F(ScaleSettingsTest, TheSettingsReachTheDevice) {
  struct Case {
    std::string keys;
    unsigned bps;
    tcflag_t frame;
  };
  // Mark parity is expected as PARENB|PARODD|CMSPAR and space parity as PARENB|CMSPAR. Seven data
  // bits give CS7 and two stop bits give CSTOPB. The last case shows a lower-case 'o' falling back
  // to no parity and a rate of 1000 falling back to 110 bps.
  const Case cases[] = {
      {"BALANCA_BAUD_RATE=14400\r\nBALANCA_PARIDADE=M\r\nBALANCA_BITS_DADOS=7\r\n", 14400,
       CS7 | PARENB | PARODD | CMSPAR},
      {"BALANCA_BAUD_RATE=256000\r\nBALANCA_PARIDADE=S\r\nBALANCA_BITS_PARADA=2\r\n", 256000,
       CS8 | PARENB | CMSPAR | CSTOPB},
      {"BALANCA_BAUD_RATE=4800\r\nBALANCA_PARIDADE=E\r\n", 4800, CS8 | PARENB},
      {"BALANCA_BAUD_RATE=1000\r\nBALANCA_PARIDADE=o\r\n", 110, CS8},
  };
  for (const Case& c : cases) {
    // Silent mode makes the reading fail, which leaves the port open so its handle can be queried.
    // BALANCA_TEMPO_RESPOSTA=100 keeps each of these failures short.
    ScaleSimulator sim({"--mode", "silent"});
    auto machine = Machine("BALANCA=4\r\nBALANCA_SERIAL=7\r\nBALANCA_TEMPO_RESPOSTA=100\r\n" + c.keys,
                           "[PORTAS_SERIAIS]\r\nCOM7=" + sim.port() + "\r\n");
    auto* generic = dynamic_cast<TWeightingMachineGeneric*>(machine.get());
    ASSERT_NE(generic, nullptr);
    float w = 0;
    EXPECT_FALSE(generic->getWeight(w));  // silent: the port stays open to be looked at
    ASSERT_TRUE(generic->Serial()->Connected()) << generic->ErrorDetail().Name;
    unsigned out = 0, in = 0;
    ASSERT_EQ(GetSerialRate(generic->Serial()->Handle(), &out, &in), 0);
    EXPECT_EQ(out, c.bps) << c.keys;
    EXPECT_EQ(in, c.bps) << c.keys;
    // Every expected frame also carries CLOCAL and CREAD, whatever the settings.
    EXPECT_EQ(generic->Serial()->FrameFlags(), c.frame | CLOCAL | CREAD) << c.keys;
    // A pseudo-terminal keeps the stop bits and the kind of parity.
    termios t{};
    ASSERT_EQ(tcgetattr(generic->Serial()->Handle(), &t), 0);
    EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR | CSTOPB), c.frame & (PARODD | CMSPAR | CSTOPB)) << c.keys;
  }
}

}  // namespace
}  // namespace ordalo
