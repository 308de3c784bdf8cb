#include "scale/serial.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "scale/serial_frame.hpp"
#include "scale/serial_rate.hpp"

namespace ordalo {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadBuffer = 255;
// The port's timeouts, in milliseconds: a read waits (1 per byte + 1) in all
// and 20 between bytes; a write (1 per byte + 20).
constexpr int kReadIntervalMs = 20;
constexpr int kReadTotalPerByteMs = 1;
constexpr int kReadTotalConstantMs = 1;
constexpr int kWriteTotalPerByteMs = 1;
constexpr int kWriteTotalConstantMs = 20;

const char* StatusText(int value) {
  using namespace serial_status;
  switch (value) {
    case kOpened: return "Porta de comunicação aberta.";
    case kClosed: return "Porta de comunicação fechada.";
    case kAlreadyOpen: return "Porta de comunicação já está aberta.";
    case kAlreadyClosed: return "Porta de comunicação já está fechada.";
    case kNotAvailable: return "Porta de comunicação %s não disponível. Verifique as configurações.";
    case kTimeouts: return "Não foi possível configurar os tempos de leitura da porta. Código do erro: %s.";
    case kNotBuildable:
      return "Não foi possível montar a estrutura de configuração da porta serial. Código do erro: %s.";
    case kNotConfigured: return "Não foi possível configurar a porta serial. Código do erro: %s.";
    case kCloseFailed: return "Não foi possível fechar a porta serial. Código do erro: %s.";
    case kReadFailed: return "Não foi possível ler os dados da porta serial. Código do erro: %s.";
    case kWriteFailed: return "Não foi possível escrever os dados na porta serial. Código do erro: %s.";
    case kFlushFailed: return "Não foi possível limpar o buffer da porta serial. Código do erro: %s.";
    case kPurgeRxFailed:
      return "Não foi possível limpar o buffer dos dados recebidos (RX) da porta serial. Código do erro: %s.";
    case kPurgeTxFailed:
      return "Não foi possível limpar o buffer dos dados transmitidos (TX) para a porta serial. Código do erro: %s.";
  }
  return "";
}

// "Código do erro: %s" names the system's error number and its text.
std::string ErrnoText(int error_number) {
  return std::to_string(error_number) + " (" + std::strerror(error_number) + ")";
}

int MillisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// poll() for one event, retried after a signal; >0 ready, 0 timed out, <0 error.
int WaitFor(int fd, short events, int timeout_ms, short* revents) {
  for (;;) {
    pollfd p{fd, events, 0};
    int r = poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    *revents = p.revents;
    return r;
  }
}

}  // namespace

unsigned BitsPerSecond(TSerialBaudRate rate) {
  static constexpr unsigned kRates[] = {110,   300,   600,   1200,   2400,   4800,   9600,
                                        14400, 19200, 38400, 57600, 115200, 128000, 256000};
  return kRates[static_cast<int>(rate)];
}

char ParityLetter(TSerialParity parity) {
  static constexpr char kLetters[] = {'N', 'O', 'E', 'M', 'S'};
  return kLetters[static_cast<int>(parity)];
}

const char* StopBitsText(TSerialStopBits stop_bits) {
  switch (stop_bits) {
    case TSerialStopBits::ssbOneStopBit: return "1";
    case TSerialStopBits::ssbOneAndHalfStopBits: return "1.5";
    case TSerialStopBits::ssbTwoStopBits: return "2";
  }
  return "1";
}

TIdentMapEntry SerialStatus(int value, const std::string& arg) {
  std::string text = StatusText(value);
  if (auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, arg);
  return {value, text};
}

bool BuildSerialFrame(termios& t, TSerialParity parity, uint16_t data_bits, TSerialStopBits stop_bits) {
  tcflag_t size;
  switch (data_bits) {
    case 5: size = CS5; break;
    case 6: size = CS6; break;
    case 7: size = CS7; break;
    case 8: size = CS8; break;
    default: return false;
  }
  if (stop_bits == TSerialStopBits::ssbOneAndHalfStopBits) return false;
  cfmakeraw(&t);
  // The receiver on and the modem lines ignored (a scale has none); no flow
  // control of either kind: with software flow control the line discipline
  // would take the scale's bytes 0x11/0x13 for itself.
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag &= ~(CRTSCTS | CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
  t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
  t.c_cflag |= size;
  if (stop_bits == TSerialStopBits::ssbTwoStopBits) t.c_cflag |= CSTOPB;
  switch (parity) {
    case TSerialParity::spNone: break;
    case TSerialParity::spOdd: t.c_cflag |= PARENB | PARODD; break;
    case TSerialParity::spEven: t.c_cflag |= PARENB; break;
    // With CMSPAR the parity bit is fixed: 1 with PARODD (mark), 0 without (space).
    case TSerialParity::spMark: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case TSerialParity::spSpace: t.c_cflag |= PARENB | CMSPAR; break;
  }
  // Reads never block in the driver: the port waits with poll() itself.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  return true;
}

TSerial::TSerial(uint16_t _Port, TSerialParity _Parity, TSerialBaudRate _BaudRate, uint16_t _DataBits,
                 TSerialStopBits _StopBits, std::string device)
    : FPort(_Port),
      FParity(_Parity),
      FDataBits(_DataBits),
      FBaudRate(_BaudRate),
      FStopBits(_StopBits),
      FDevice(std::move(device)) {
  if (FDevice.empty() && FPort > 0) FDevice = "/dev/ttyS" + std::to_string(FPort - 1);
}

TSerial::~TSerial() {
  if (FConnected) Disconect();
}

// The port as the shop configures it; the device file behind it is the
// server's own business and stays out of what a handheld reads.
std::string TSerial::PortName() const { return "COM" + std::to_string(FPort); }

std::string TSerial::LineDefinition() const {
  return "COM" + std::to_string(FPort) + ":" + std::to_string(BitsPerSecond(FBaudRate)) + "," +
         ParityLetter(FParity) + "," + std::to_string(FDataBits) + "," + StopBitsText(FStopBits);
}

void TSerial::Fail(int status, int error_number) {
  FError = true;
  FErrorDetail = SerialStatus(status, ErrnoText(error_number));
}

void TSerial::SetConnected(bool value) {
  if (value == FConnected) return;
  if (value) Connect();
  else Disconect();
}

void TSerial::Connect() {
  using namespace serial_status;
  if (FConnected) {
    FError = true;
    FErrorDetail = SerialStatus(kAlreadyOpen);
    return;
  }
  // Port 0 names no device.
  int fd = FPort == 0 || FDevice.empty() ? -1 : open(FDevice.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  // Nobody else may open the port while it is ours: two programs talking to
  // one scale would read each other's replies. A path that is no terminal
  // is no port either, so nothing is ever written to an ordinary file.
  if (fd >= 0 && ioctl(fd, TIOCEXCL) != 0) {
    close(fd);
    fd = -1;
  }
  if (fd < 0) {
    FError = true;
    FErrorDetail = SerialStatus(kNotAvailable, PortName());
    return;
  }
  auto fail = [&](int status, int error_number) {
    ioctl(fd, TIOCNXCL);
    close(fd);
    FConnected = false;
    Fail(status, error_number);
  };
  // The timeouts are ours (poll); the descriptor must never block.
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || !(flags & O_NONBLOCK)) return fail(kTimeouts, flags < 0 ? errno : EINVAL);
  termios t{};
  if (tcgetattr(fd, &t) != 0) return fail(kNotBuildable, errno);
  if (!BuildSerialFrame(t, FParity, FDataBits, FStopBits)) return fail(kNotBuildable, EINVAL);
  // The speed is set next through the arbitrary-rate interface; a standard
  // one here, because the C library refuses the arbitrary-rate marker that
  // an earlier open may have left in the settings.
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
  if (tcsetattr(fd, TCSANOW, &t) != 0) return fail(kNotConfigured, errno);
  if (int e = SetSerialRate(fd, BitsPerSecond(FBaudRate)); e != 0) return fail(kNotConfigured, e);
  _hComm = fd;
  FFrameFlags = t.c_cflag & (CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CLOCAL | CREAD | CRTSCTS);
  FConnected = true;
  FError = false;
  FErrorDetail = SerialStatus(kOpened);
}

void TSerial::Disconect() {
  using namespace serial_status;
  if (!FConnected) {
    FError = true;
    FErrorDetail = SerialStatus(kAlreadyClosed);
    return;
  }
  // Exclusive use ends here even where the device outlives the descriptor
  // (a pseudo-terminal whose other end stays open).
  ioctl(_hComm, TIOCNXCL);
  if (close(_hComm) != 0 && errno != EINTR) {
    Fail(kCloseFailed, errno);
    return;
  }
  _hComm = -1;
  FConnected = false;
  FError = false;
  FErrorDetail = SerialStatus(kClosed);
}

bool TSerial::Flush() {
  if (tcdrain(_hComm) != 0) {
    Fail(serial_status::kFlushFailed, errno);
    return false;
  }
  return true;
}

bool TSerial::PurgeRX() {
  if (tcflush(_hComm, TCIFLUSH) != 0) {
    Fail(serial_status::kPurgeRxFailed, errno);
    return false;
  }
  return true;
}

bool TSerial::PurgeTX() {
  if (tcflush(_hComm, TCOFLUSH) != 0) {
    Fail(serial_status::kPurgeTxFailed, errno);
    return false;
  }
  return true;
}

bool TSerial::Read(std::string& Str) {
  Str.clear();
  if (_hComm < 0) {
    Fail(serial_status::kReadFailed, EBADF);
    return false;
  }
  const auto deadline =
      Clock::now() + std::chrono::milliseconds(kReadTotalPerByteMs * kReadBuffer + kReadTotalConstantMs);
  char buf[kReadBuffer];
  while (Str.size() < kReadBuffer) {
    int wait = MillisecondsLeft(deadline);
    if (!Str.empty() && wait > kReadIntervalMs) wait = kReadIntervalMs;
    if (wait <= 0) break;
    short revents = 0;
    int r = WaitFor(_hComm, POLLIN, wait, &revents);
    if (r < 0 || (revents & POLLNVAL)) {
      Fail(serial_status::kReadFailed, r < 0 ? errno : EBADF);
      return false;
    }
    if (r == 0) break;
    ssize_t n = read(_hComm, buf, kReadBuffer - Str.size());
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      Fail(serial_status::kReadFailed, errno);
      return false;
    }
    if (n == 0) break;
    Str.append(buf, static_cast<std::size_t>(n));
  }
  if (Str.empty()) return Flush();
  return true;
}

bool TSerial::Write(const std::string& Str, int& BytesWritten) {
  BytesWritten = 0;
  if (_hComm < 0) {
    Fail(serial_status::kWriteFailed, EBADF);
    return false;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(kWriteTotalPerByteMs * static_cast<int>(Str.size()) +
                                                                 kWriteTotalConstantMs);
  std::size_t done = 0;
  while (done < Str.size()) {
    ssize_t n = write(_hComm, Str.data() + done, Str.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      BytesWritten = static_cast<int>(done);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      Fail(serial_status::kWriteFailed, errno);
      return false;
    }
    short revents = 0;
    int r = WaitFor(_hComm, POLLOUT, MillisecondsLeft(deadline), &revents);
    if (r == 0) {
      // The line did not take every byte in time: not sent is not success.
      Fail(serial_status::kWriteFailed, ETIMEDOUT);
      return false;
    }
    if (r < 0 || (revents & (POLLERR | POLLNVAL))) {
      Fail(serial_status::kWriteFailed, r < 0 ? errno : EIO);
      return false;
    }
  }
  return true;
}

}  // namespace ordalo
