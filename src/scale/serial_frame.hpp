#pragma once
// The frame of a serial line as termios settings: raw mode, receiver on,
// modem lines ignored, no flow control, and the data bits, parity and stop
// bits asked for. Kept apart from the port so that the settings a port
// builds can be checked without a device. Pure function; any thread.

#include <termios.h>

#include <cstdint>

#include "scale/serial.hpp"

namespace ordalo {

// Turns `t` (the device's current settings) into the frame. False, with `t`
// unspecified, when the frame cannot be built here: data bits other than 5
// to 8, or 1.5 stop bits (not a setting of this system's serial driver).
bool BuildSerialFrame(termios& t, TSerialParity parity, uint16_t data_bits, TSerialStopBits stop_bits);

}  // namespace ordalo
