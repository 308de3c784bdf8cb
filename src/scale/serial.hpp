#pragma once
// TSerial: one serial port over the POSIX terminal interface, in raw mode,
// opened exclusively. Every operation reports its outcome through Error and
// ErrorDetail (a numbered status with a Portuguese message) and never raises.
// Port N of the settings is the device "COMN"; on this system it names a
// device path (default /dev/ttyS(N-1)), given at construction.
//
// Threading: one object belongs to one thread at a time; it holds no locks.

#include <cstdint>
#include <string>

namespace ordalo {

// A status number and its text.
struct TIdentMapEntry {
  int Value = 0;
  std::string Name;
};

enum class TSerialParity { spNone, spOdd, spEven, spMark, spSpace };
enum class TSerialBaudRate {
  sbr110bps, sbr300bps, sbr600bps, sbr1200bps, sbr2400bps, sbr4800bps, sbr9600bps,
  sbr14400bps, sbr19200bps, sbr38400bps, sbr57600bps, sbr115200bps, sbr128000bps, sbr256000bps,
};
enum class TSerialStopBits { ssbOneStopBit, ssbOneAndHalfStopBits, ssbTwoStopBits };

// 110 .. 256000.
unsigned BitsPerSecond(TSerialBaudRate rate);
// "N", "O", "E", "M", "S".
char ParityLetter(TSerialParity parity);
// "1", "1.5", "2".
const char* StopBitsText(TSerialStopBits stop_bits);

// The statuses of the port.
namespace serial_status {
constexpr int kOpened = 0x1000;
constexpr int kClosed = 0x1001;
constexpr int kAlreadyOpen = 0x1101;
constexpr int kAlreadyClosed = 0x1102;
constexpr int kNotAvailable = 0x2001;
constexpr int kTimeouts = 0x2011;
constexpr int kNotBuildable = 0x2012;
constexpr int kNotConfigured = 0x2013;
constexpr int kCloseFailed = 0x2014;
constexpr int kReadFailed = 0x2101;
constexpr int kWriteFailed = 0x2102;
constexpr int kFlushFailed = 0x2103;
constexpr int kPurgeRxFailed = 0x2104;
constexpr int kPurgeTxFailed = 0x2105;
}  // namespace serial_status

// The status `value` with its text, "%s" replaced by `arg`.
TIdentMapEntry SerialStatus(int value, const std::string& arg = "");

class TSerial {
 public:
  // `device`: the path of port `_Port`; empty gives /dev/ttyS(_Port - 1).
  TSerial(uint16_t _Port, TSerialParity _Parity, TSerialBaudRate _BaudRate, uint16_t _DataBits,
          TSerialStopBits _StopBits, std::string device = "");
  ~TSerial();  // disconnects an open port
  TSerial(const TSerial&) = delete;
  TSerial& operator=(const TSerial&) = delete;

  void Connect();
  void Disconect();
  bool Flush();    // waits until the output has gone out
  bool PurgeRX();  // drops received bytes not read yet
  bool PurgeTX();  // drops bytes not sent yet
  // What has arrived, at most 255 bytes: waits up to 256 ms for the first
  // byte and 20 ms for each next one. Nothing arrived: Str empty, the result
  // of Flush.
  bool Read(std::string& Str);
  // Sends every byte within (1 ms per byte + 20 ms).
  bool Write(const std::string& Str, int& BytesWritten);

  bool Connected() const { return FConnected; }
  // Setting the current value does nothing.
  void SetConnected(bool value);
  bool Error() const { return FError; }
  const TIdentMapEntry& ErrorDetail() const { return FErrorDetail; }

  uint16_t Port() const { return FPort; }
  const std::string& Device() const { return FDevice; }
  // "COM1:9600,N,8,1".
  std::string LineDefinition() const;
  // The open descriptor (-1 when closed), for inspection.
  int Handle() const { return _hComm; }
  // The frame bits (termios c_cflag: size, stop bits, parity, CLOCAL, CREAD,
  // CRTSCTS) the last Connect applied. Some devices keep only part of them
  // (a pseudo-terminal always reads back 8 bits without parity).
  unsigned long FrameFlags() const { return FFrameFlags; }

 private:
  void Fail(int status, int error_number);
  std::string PortName() const;

  uint16_t FPort;
  TSerialParity FParity;
  uint16_t FDataBits;
  TSerialBaudRate FBaudRate;
  TSerialStopBits FStopBits;
  std::string FDevice;
  bool FConnected = false;
  bool FError = false;
  TIdentMapEntry FErrorDetail;
  int _hComm = -1;
  unsigned long FFrameFlags = 0;
};

}  // namespace ordalo
