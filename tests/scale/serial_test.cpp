// The serial port on a pseudo-terminal: its statuses, the frame and rate it
// sets on the device, raw transfer of every byte, and the frame it builds.

#include "scale/serial.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "scale/serial_frame.hpp"
#include "scale/serial_rate.hpp"

namespace ordalo {
namespace {

// A pseudo-terminal pair: the test holds the far end (master), the port
// opens the near end by its path.
class Pty {
 public:
  // On failure path_ stays empty, which the rate test asserts. The near-end descriptor is kept
  // open as well, so the pair stays in place while the port opens and closes it.
  Pty() {
    char name[256] = {};
    if (openpty(&master_, &keep_, name, nullptr, nullptr) == 0) path_ = name;
  }
  ~Pty() {
    if (master_ >= 0) close(master_);
    if (keep_ >= 0) close(keep_);
  }
  const std::string& path() const { return path_; }
  // The assertion only leaves Send, so a short write marks the test failed without stopping it.
  void Send(const std::string& bytes) { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), (ssize_t)bytes.size()); }
  // What arrived at the far end within `ms` of quiet.
  std::string Receive(int ms = 200) {
    std::string got;
    char buf[512];
    pollfd p{master_, POLLIN, 0};
    while (poll(&p, 1, ms) > 0) {
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, n);
    }
    return got;
  }

 private:
  int master_ = -1, keep_ = -1;
  std::string path_;
};

// Port number 1 with the pseudo-terminal as the device. The defaults give "COM1:9600,N,8,1".
TSerial Port(const Pty& pty, TSerialBaudRate rate = TSerialBaudRate::sbr9600bps,
             TSerialParity parity = TSerialParity::spNone, uint16_t data_bits = 8,
             TSerialStopBits stop = TSerialStopBits::ssbOneStopBit) {
  return TSerial(1, parity, rate, data_bits, stop, pty.path());
}

// Starts from a cooked termios with every flow-control and parity flag set, so any flag the
// builder fails to clear shows up. The result must be raw, with no flow control and VMIN = VTIME =
// 0.
TEST(SerialFrame, RawWithoutFlowControlAndTheFrameAskedFor) {
  struct Case {
    TSerialParity parity;
    uint16_t data_bits;
    TSerialStopBits stop;
    tcflag_t size, parity_bits;
    bool two_stop;
  };
  using P = TSerialParity;
  using S = TSerialStopBits;
  // CMSPAR is in the mask so that a stick-parity bit left over from the starting state is caught.
  // Mark parity is PARENB|CMSPAR|PARODD and space parity is PARENB|CMSPAR.
  const tcflag_t kParityMask = PARENB | PARODD | CMSPAR;
  const Case cases[] = {
      {P::spNone, 8, S::ssbOneStopBit, CS8, 0, false},
      {P::spOdd, 7, S::ssbOneStopBit, CS7, PARENB | PARODD, false},
      {P::spEven, 7, S::ssbTwoStopBits, CS7, PARENB, true},
      {P::spMark, 6, S::ssbOneStopBit, CS6, PARENB | CMSPAR | PARODD, false},
      {P::spSpace, 5, S::ssbTwoStopBits, CS5, PARENB | CMSPAR, true},
  };
  for (const Case& c : cases) {
    termios t{};
    // A device in cooked mode with every kind of flow control on.
    t.c_iflag = ICRNL | IXON | IXOFF | IXANY | ISTRIP | INPCK;
    t.c_oflag = OPOST | ONLCR;
    t.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
    t.c_cflag = CRTSCTS | HUPCL | CS8 | PARENB | PARODD | CSTOPB | CMSPAR;
    t.c_cc[VMIN] = 1;
    ASSERT_TRUE(BuildSerialFrame(t, c.parity, c.data_bits, c.stop)) << c.data_bits;
    EXPECT_EQ(t.c_cflag & CSIZE, c.size);
    EXPECT_EQ(t.c_cflag & kParityMask, c.parity_bits);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.two_stop);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), CLOCAL | CREAD);
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | ISTRIP), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
  }
  // 1.5 stop bits are refused, and so are 9 and 4 data bits.
  termios t{};
  EXPECT_FALSE(BuildSerialFrame(t, P::spNone, 8, S::ssbOneAndHalfStopBits));
  EXPECT_FALSE(BuildSerialFrame(t, P::spNone, 9, S::ssbOneStopBit));
  EXPECT_FALSE(BuildSerialFrame(t, P::spNone, 4, S::ssbOneStopBit));
}

TEST(Serial, EveryRateIsSetOnTheDevice) {
  Pty pty;
  ASSERT_FALSE(pty.path().empty());
  // Walks every enum value from 0 up to sbr256000bps, so the values must be contiguous. Both the
  // input and output rates read back from the device must equal BitsPerSecond of the value.
  for (int i = 0; i <= static_cast<int>(TSerialBaudRate::sbr256000bps); ++i) {
    const auto rate = static_cast<TSerialBaudRate>(i);
    TSerial port = Port(pty, rate, TSerialParity::spMark, 7, TSerialStopBits::ssbTwoStopBits);
    port.Connect();
    ASSERT_TRUE(port.Connected()) << port.ErrorDetail().Name;
    unsigned out = 0, in = 0;
    ASSERT_EQ(GetSerialRate(port.Handle(), &out, &in), 0);
    EXPECT_EQ(out, BitsPerSecond(rate));
    EXPECT_EQ(in, BitsPerSecond(rate));
    // FrameFlags reports the frame the port asked for, because the pseudo-terminal does not keep
    // the size and parity bits.
    EXPECT_EQ(port.FrameFlags(), CS7 | PARENB | PARODD | CMSPAR | CSTOPB | CLOCAL | CREAD);
    // What a pseudo-terminal keeps of the frame (it forces 8 bits, no parity).
    termios t{};
    ASSERT_EQ(tcgetattr(port.Handle(), &t), 0);
    EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR | CSTOPB), PARODD | CMSPAR | CSTOPB);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    // Closes each port before the next value, so every rate opens the device afresh.
    port.Disconect();
  }
  EXPECT_EQ(BitsPerSecond(TSerialBaudRate::sbr14400bps), 14400u);
  EXPECT_EQ(BitsPerSecond(TSerialBaudRate::sbr128000bps), 128000u);
}

// Error() is true only for the "already open" and "already closed" cases. A normal open or close
// sets status 0x1000 or 0x1001 with Error() false.
TEST(Serial, ConnectAndDisconnectReportTheirStatus) {
  Pty pty;
  TSerial port = Port(pty);
  EXPECT_EQ(port.LineDefinition(), "COM1:9600,N,8,1");
  EXPECT_FALSE(port.Connected());
  EXPECT_FALSE(port.Error());

  port.SetConnected(true);
  EXPECT_TRUE(port.Connected());
  EXPECT_FALSE(port.Error());
  EXPECT_EQ(port.ErrorDetail().Value, 0x1000);
  EXPECT_EQ(port.ErrorDetail().Name, "Porta de comunicação aberta.");

  // A second Connect reports 0x1101 but keeps the open handle, so Write still works.
  port.Connect();  // already open: an error, and the port stays open
  EXPECT_TRUE(port.Error());
  EXPECT_EQ(port.ErrorDetail().Value, 0x1101);
  EXPECT_EQ(port.ErrorDetail().Name, "Porta de comunicação já está aberta.");
  EXPECT_TRUE(port.Connected());
  int written = 0;
  EXPECT_TRUE(port.Write("x", written));

  port.SetConnected(true);  // the current value: nothing happens
  EXPECT_EQ(port.ErrorDetail().Value, 0x1101);

  port.Disconect();
  EXPECT_FALSE(port.Connected());
  EXPECT_FALSE(port.Error());
  EXPECT_EQ(port.ErrorDetail().Value, 0x1001);
  EXPECT_EQ(port.ErrorDetail().Name, "Porta de comunicação fechada.");
  port.Disconect();
  EXPECT_TRUE(port.Error());
  EXPECT_EQ(port.ErrorDetail().Value, 0x1102);
  EXPECT_EQ(port.ErrorDetail().Name, "Porta de comunicação já está fechada.");

  // The device is free again once closed.
  port.Connect();
  EXPECT_TRUE(port.Connected());
}

// A missing device, a path that does not exist and a non-terminal all give 0x2001, with the port
// number in the text. A frame the builder refuses gives 0x2012 with errno 22. After every failure
// the handle is -1.
TEST(Serial, PortsThatCannotBeUsed) {
  Pty pty;
  struct Case {
    uint16_t port;
    std::string device;
    TSerialStopBits stop;
    uint16_t data_bits;
    int status;
    std::string text;
  };
  const Case cases[] = {
      {0, "", TSerialStopBits::ssbOneStopBit, 8, 0x2001,
       "Porta de comunicação COM0 não disponível. Verifique as configurações."},
      {3, "/nonexistent/ttyS9", TSerialStopBits::ssbOneStopBit, 8, 0x2001,
       "Porta de comunicação COM3 não disponível. Verifique as configurações."},
      // A path that is no terminal is no port.
      {2, "/dev/null", TSerialStopBits::ssbOneStopBit, 8, 0x2001,
       "Porta de comunicação COM2 não disponível. Verifique as configurações."},
      {1, pty.path(), TSerialStopBits::ssbOneAndHalfStopBits, 8, 0x2012,
       "Não foi possível montar a estrutura de configuração da porta serial. Código do erro: 22 (Invalid argument)."},
      {1, pty.path(), TSerialStopBits::ssbOneStopBit, 9, 0x2012,
       "Não foi possível montar a estrutura de configuração da porta serial. Código do erro: 22 (Invalid argument)."},
  };
  for (const Case& c : cases) {
    TSerial port(c.port, TSerialParity::spNone, TSerialBaudRate::sbr9600bps, c.data_bits, c.stop, c.device);
    port.Connect();
    EXPECT_FALSE(port.Connected());
    EXPECT_TRUE(port.Error());
    EXPECT_EQ(port.ErrorDetail().Value, c.status);
    EXPECT_EQ(port.ErrorDetail().Name, c.text);
    EXPECT_EQ(port.Handle(), -1);
  }
  // The failed configurations left the device free.
  TSerial ok = Port(pty);
  ok.Connect();
  EXPECT_TRUE(ok.Connected()) << ok.ErrorDetail().Name;

  // The default device of port N.
  EXPECT_EQ(TSerial(1, TSerialParity::spNone, TSerialBaudRate::sbr9600bps, 8, TSerialStopBits::ssbOneStopBit).Device(),
            "/dev/ttyS0");
}

TEST(Serial, TransfersEveryByteAsItIs) {
  Pty pty;
  TSerial port = Port(pty);
  port.Connect();
  ASSERT_TRUE(port.Connected());

  // ETX (the usual interrupt character), XON/XOFF, CR and LF pass untouched.
  const std::string frame("\x02-001.234\r\n\x11\x13\x03\x1a\x7f", 15);
  int written = 0;
  ASSERT_TRUE(port.Write(frame, written));
  EXPECT_EQ(written, static_cast<int>(frame.size()));
  EXPECT_EQ(pty.Receive(), frame);

  pty.Send(frame);
  std::string got;
  ASSERT_TRUE(port.Read(got));
  EXPECT_EQ(got, frame);

  // At most 255 bytes per read; the rest comes with the next one.
  pty.Send(std::string(300, 'a'));
  ASSERT_TRUE(port.Read(got));
  EXPECT_EQ(got.size(), 255u);
  ASSERT_TRUE(port.Read(got));
  EXPECT_EQ(got, std::string(45, 'a'));

  // Nothing arrived: an empty text, and success.
  ASSERT_TRUE(port.Read(got));
  EXPECT_EQ(got, "");
  EXPECT_FALSE(port.Error());

  // Bytes not read yet are dropped by the purge.
  pty.Send("stale");
  // The pause lets the bytes reach the port's input queue before the purge; otherwise they could
  // arrive afterwards and be read.
  usleep(50 * 1000);
  EXPECT_TRUE(port.PurgeRX());
  ASSERT_TRUE(port.Read(got));
  EXPECT_EQ(got, "");
  EXPECT_TRUE(port.PurgeTX());
  EXPECT_TRUE(port.Flush());
}

// On a closed port each operation fails with its own status, from 0x2101 to 0x2105, and the errno
// 9 text. Read clears its output, and Write sets written to 0.
TEST(Serial, OperationsOnAClosedPortFailWithTheirStatus) {
  Pty pty;
  TSerial port = Port(pty);
  std::string got = "old";
  EXPECT_FALSE(port.Read(got));
  EXPECT_EQ(got, "");
  EXPECT_EQ(port.ErrorDetail().Value, 0x2101);
  EXPECT_EQ(port.ErrorDetail().Name,
            "Não foi possível ler os dados da porta serial. Código do erro: 9 (Bad file descriptor).");
  int written = 7;
  EXPECT_FALSE(port.Write("x", written));
  EXPECT_EQ(written, 0);
  EXPECT_EQ(port.ErrorDetail().Value, 0x2102);
  EXPECT_FALSE(port.Flush());
  EXPECT_EQ(port.ErrorDetail().Value, 0x2103);
  EXPECT_FALSE(port.PurgeRX());
  EXPECT_EQ(port.ErrorDetail().Value, 0x2104);
  EXPECT_FALSE(port.PurgeTX());
  EXPECT_EQ(port.ErrorDetail().Value, 0x2105);
  EXPECT_EQ(port.ErrorDetail().Name,
            "Não foi possível limpar o buffer dos dados transmitidos (TX) para a porta serial. Código do erro: 9 (Bad "
            "file descriptor).");
  EXPECT_TRUE(port.Error());
}

}  // namespace
}  // namespace ordalo
