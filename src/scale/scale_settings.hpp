#pragma once
// The scale's settings in Config.ini, section "ATENDIMENTO", and the machine
// they describe: "BALANCA" 4 a serial scale, 5 the simulator, anything else
// no scale. Serial port N is the device of key "COMN" in section
// "PORTAS_SERIAIS" (default /dev/ttyS(N-1)). Pure functions of the file's
// contents; any thread.

#include <memory>
#include <string>
#include <string_view>

#include "scale/serial.hpp"

namespace ordalo {

class IniFile;
class TWeightingMachine;

// 110 .. 256000 as listed; any other value gives 110.
TSerialBaudRate BaudRateFromSetting(int bits_per_second);
// "O", "E", "M", "S" in exact case; anything else no parity.
TSerialParity ParityFromSetting(std::string_view letter);
// 2 gives two stop bits, anything else one.
TSerialStopBits StopBitsFromSetting(int stop_bits);
// The device path of serial port `port` (empty for port 0).
std::string SerialDevicePath(const IniFile& config, int port);

// The machine the settings describe, with its Divisor from
// "BALANCA_CASA_DECIMAL" (default 1000; a value out of range gives 0, which
// no reading accepts).
std::unique_ptr<TWeightingMachine> CreateWeightingMachine(const IniFile& config);

}  // namespace ordalo
