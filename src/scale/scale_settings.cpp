/*
 * Turns the scale keys of the settings file into a weighting machine. CreateWeightingMachine reads
 * the kind first. For a serial scale it maps each line setting through the converters here and
 * clamps every number to the range of its field. It then sets Divisor on whichever machine it
 * built.
 */
#include "scale/scale_settings.hpp"

#include "common/ini_file.hpp"
#include "scale/weighting_machine.hpp"

namespace ordalo {

namespace {
constexpr const char* kSection = "ATENDIMENTO";
constexpr int kSerialScale = 4;
constexpr int kSimulator = 5;
// How long a reply may take, in milliseconds, when the settings do not say.
constexpr int kDefaultReplyTimeoutMs = 2000;

// A value out of range becomes 0 rather than being truncated: 70000 gives 0, not 4464.
uint16_t Unsigned16(int value) { return value >= 0 && value <= 0xFFFF ? static_cast<uint16_t>(value) : 0; }
}  // namespace

TSerialBaudRate BaudRateFromSetting(int bits_per_second) {
  using R = TSerialBaudRate;
  switch (bits_per_second) {
    case 300: return R::sbr300bps;
    case 600: return R::sbr600bps;
    case 1200: return R::sbr1200bps;
    case 2400: return R::sbr2400bps;
    case 4800: return R::sbr4800bps;
    case 9600: return R::sbr9600bps;
    case 14400: return R::sbr14400bps;
    case 19200: return R::sbr19200bps;
    case 38400: return R::sbr38400bps;
    case 57600: return R::sbr57600bps;
    case 115200: return R::sbr115200bps;
    case 128000: return R::sbr128000bps;
    case 256000: return R::sbr256000bps;
  }
  return R::sbr110bps;
}

TSerialParity ParityFromSetting(std::string_view letter) {
  if (letter == "O") return TSerialParity::spOdd;
  if (letter == "E") return TSerialParity::spEven;
  if (letter == "M") return TSerialParity::spMark;
  if (letter == "S") return TSerialParity::spSpace;
  return TSerialParity::spNone;
}

TSerialStopBits StopBitsFromSetting(int stop_bits) {
  return stop_bits == 2 ? TSerialStopBits::ssbTwoStopBits : TSerialStopBits::ssbOneStopBit;
}

std::string SerialDevicePath(const IniFile& config, int port) {
  if (port <= 0) return "";
  return config.ReadString("PORTAS_SERIAIS", "COM" + std::to_string(port), "/dev/ttyS" + std::to_string(port - 1));
}

std::unique_ptr<TWeightingMachine> CreateWeightingMachine(const IniFile& config) {
  std::unique_ptr<TWeightingMachine> machine;
  const int kind = config.ReadInteger(kSection, "BALANCA", 0);
  if (kind == kSerialScale) {
    auto generic = std::make_unique<TWeightingMachineGeneric>();
    generic->Port = Unsigned16(config.ReadInteger(kSection, "BALANCA_SERIAL", 0));
    // A Port of 0, from a missing or out-of-range key, gives an empty Device, so the later Connect
    // reports the port as not available.
    generic->Device = SerialDevicePath(config, generic->Port);
    generic->BaudRate = BaudRateFromSetting(config.ReadInteger(kSection, "BALANCA_BAUD_RATE", 9600));
    generic->Parity = ParityFromSetting(config.ReadString(kSection, "BALANCA_PARIDADE", "N"));
    // A value outside 5 to 8 passes here but makes BuildSerialFrame refuse the frame when the port
    // connects.
    generic->DataBits = Unsigned16(config.ReadInteger(kSection, "BALANCA_BITS_DADOS", 8));
    generic->StopBits = StopBitsFromSetting(config.ReadInteger(kSection, "BALANCA_BITS_PARADA", 1));
    int retries = config.ReadInteger(kSection, "BALANCA_TENTATIVAS_RELEITURA", 5);
    // Clamped rather than truncated, so 300 gives 255 and -1 gives 0; with 0 the enquiry is still
    // sent once.
    generic->Retries = static_cast<uint8_t>(retries < 0 ? 0 : retries > 255 ? 255 : retries);
    int timeout = config.ReadInteger(kSection, "BALANCA_TEMPO_RESPOSTA", kDefaultReplyTimeoutMs);
    // Zero or a negative value falls back to the default instead of giving a reply no time at all.
    generic->ReplyTimeoutMs = static_cast<unsigned>(timeout > 0 ? timeout : kDefaultReplyTimeoutMs);
    machine = std::move(generic);
  } else if (kind == kSimulator) {
    machine = std::make_unique<TWeightingMachineSimulator>();
  } else {
    machine = std::make_unique<TWeightingMachineNone>();
  }
  // Applies to all three kinds; with 1000, a reading of 12345 becomes 12.345.
  machine->Divisor = Unsigned16(config.ReadInteger(kSection, "BALANCA_CASA_DECIMAL", 1000));
  return machine;
}

}  // namespace ordalo
