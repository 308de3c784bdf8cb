/*
 * Builds the byte sinks that raw-command drivers write to, and submits CUPS jobs. MakeByteSink
 * reads the address and returns an unopened device, TCP or CUPS-queue sink; the caller then calls
 * Open, Write as often as needed, and Close. Device and TCP sinks hold a non-blocking descriptor
 * and push bytes through WriteAll, whose poll waits share one deadline per Write. The CUPS sink
 * buffers the bytes and sends them as one raw job through SendCupsJob on Close. Failures raise
 * std::runtime_error carrying the errno or CUPS reason.
 */
#include "printing/printer_sink.hpp"

#include <cups/cups.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace ordalo {
namespace {

// Must run while errno still holds the failing call's code; any call in between that sets errno
// would change the message.
[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Gives the milliseconds left before `end`, clamped to 0, so poll returns at once after the
// deadline instead of getting a negative, infinite timeout. Example: 250 ms ahead gives 250; 10 ms
// past gives 0.
int Remaining(std::chrono::steady_clock::time_point end) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Writes everything to a non-blocking descriptor, waiting at most `limit` in all.
void WriteAll(int fd, std::string_view bytes, std::chrono::milliseconds limit, const std::string& who) {
  // The deadline is fixed once for the whole buffer, so a printer that accepts a few bytes at a
  // time cannot stretch the total wait beyond `limit`.
  auto end = std::chrono::steady_clock::now() + limit;
  while (!bytes.empty()) {
    // MSG_NOSIGNAL stops a closed peer from raising SIGPIPE. A device descriptor is not a socket,
    // so ENOTSOCK falls back to write.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    // EAGAIN, EWOULDBLOCK, EINTR or a zero-byte result all fall through to poll for writability;
    // any other error raises.
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) Fail("escrita em " + who);
    pollfd p{fd, POLLOUT, 0};
    int r = ::poll(&p, 1, Remaining(end));
    if (r == 0) throw std::runtime_error("tempo esgotado na escrita em " + who);
    if (r < 0 && errno != EINTR) Fail("espera de escrita em " + who);
  }
}

// Maps a numeric rate to its termios constant. Only these eight rates are accepted; any other
// raises when a tty device is opened.
speed_t Baud(int rate) {
  switch (rate) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: throw std::runtime_error("velocidade serial não suportada: " + std::to_string(rate));
  }
}

// A serial or USB printer device; 8 data bits, no parity, 1 stop bit, raw.
class DeviceSink : public ByteSink {
 public:
  DeviceSink(std::string path, int baud, std::chrono::milliseconds limit)
      : path_(std::move(path)), baud_(baud), limit_(limit) {}
  ~DeviceSink() override { if (fd_ >= 0) ::close(fd_); }
  void Open() override {
    // O_NONBLOCK keeps the open and later writes from hanging on a printer that does not answer;
    // waiting is left to WriteAll's poll.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) Fail("abertura de " + path_);
    // Only a terminal device gets serial settings; a path that is not a tty is written as it is.
    if (::isatty(fd_)) {
      termios t{};
      if (::tcgetattr(fd_, &t) != 0) Fail("leitura das configurações de " + path_);
      ::cfmakeraw(&t);
      t.c_cflag |= CLOCAL | CREAD;
      t.c_cflag &= ~(PARENB | CSTOPB | CSIZE | CRTSCTS);
      t.c_cflag |= CS8;
      ::cfsetispeed(&t, Baud(baud_));
      ::cfsetospeed(&t, Baud(baud_));
      if (::tcsetattr(fd_, TCSANOW, &t) != 0) Fail("configuração serial de " + path_);
    }
  }
  void Write(std::string_view bytes) override {
    if (fd_ < 0) throw std::runtime_error("dispositivo não aberto: " + path_);
    WriteAll(fd_, bytes, limit_, path_);
  }
  void Close() override {
    if (fd_ < 0) return;
    // fd_ is cleared before close, so the destructor never closes the same descriptor again after
    // a failed close; EINTR does not raise.
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) Fail("fechamento de " + path_);
  }

 private:
  std::string path_;
  int baud_;
  std::chrono::milliseconds limit_;
  int fd_ = -1;
};

// A network printer's raw port.
class TcpSink : public ByteSink {
 public:
  TcpSink(std::string host, std::string port, std::chrono::milliseconds limit)
      : host_(std::move(host)), port_(std::move(port)), limit_(limit) {}
  ~TcpSink() override { if (fd_ >= 0) ::close(fd_); }
  void Open() override {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    int g = ::getaddrinfo(host_.c_str(), port_.c_str(), &hints, &list);
    if (g != 0) throw std::runtime_error("endereço desconhecido " + Who() + ": " + ::gai_strerror(g));
    std::string last = "sem endereço";
    auto end = std::chrono::steady_clock::now() + limit_;
    // Stops at the first address that connects. All attempts share one deadline, and `last` keeps
    // the most recent failure reason for the error message.
    for (addrinfo* a = list; a && fd_ < 0; a = a->ai_next) {
      int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
      if (fd < 0) continue;
      int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
      // A non-blocking connect normally answers EINPROGRESS. Writability after poll then means it
      // has finished, and SO_ERROR tells whether it succeeded.
      if (r != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        r = ::poll(&p, 1, Remaining(end));
        int err = 0;
        socklen_t len = sizeof err;
        if (r == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) {
          r = 0;
        } else {
          last = r == 0 ? "tempo esgotado" : std::strerror(err ? err : errno);
          r = -1;
        }
      } else if (r != 0) {
        last = std::strerror(errno);
      }
      // r == 0 marks success on either path; failed sockets are closed at once, so only the chosen
      // one stays open.
      if (r == 0) fd_ = fd; else ::close(fd);
    }
    ::freeaddrinfo(list);
    if (fd_ < 0) throw std::runtime_error("sem conexão com " + Who() + ": " + last);
  }
  void Write(std::string_view bytes) override {
    if (fd_ < 0) throw std::runtime_error("sem conexão com " + Who());
    WriteAll(fd_, bytes, limit_, Who());
  }
  void Close() override {
    if (fd_ < 0) return;
    ::shutdown(fd_, SHUT_WR);
    ::close(fd_);
    fd_ = -1;
  }

 private:
  std::string Who() const { return host_ + ":" + port_; }
  std::string host_, port_;
  std::chrono::milliseconds limit_;
  int fd_ = -1;
};

// A CUPS queue taking raw jobs; the bytes of one Open/Close make one job.
class CupsSink : public ByteSink {
 public:
  CupsSink(std::string queue, std::chrono::milliseconds limit) : queue_(std::move(queue)), limit_(limit) {}
  void Open() override {
    // Checked at once, so a missing queue fails the operation before any byte is built.
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                static_cast<int>(limit_.count()), nullptr);
    if (!http) throw std::runtime_error("sem conexão com o serviço de impressão (CUPS)");
    // The queue is only looked up here to check that it exists; the job itself opens its own
    // connection in Close.
    cups_dest_t* dest = cupsGetNamedDest(http, queue_.c_str(), nullptr);
    httpClose(http);
    if (!dest) throw std::runtime_error("fila de impressão desconhecida: " + queue_);
    cupsFreeDests(1, dest);
    open_ = true;
    job_.clear();
  }
  void Write(std::string_view bytes) override {
    if (!open_) throw std::runtime_error("fila não aberta: " + queue_);
    job_.append(bytes);
  }
  void Close() override {
    if (!open_) return;
    open_ = false;
    // The buffer is moved out and open_ cleared before sending, so a failing SendCupsJob still
    // leaves the sink closed and empty. An empty job is never submitted.
    std::string job = std::move(job_);
    job_.clear();
    if (!job.empty()) SendCupsJob(queue_, job, CUPS_FORMAT_RAW, false, limit_);
  }

 private:
  std::string queue_;
  std::chrono::milliseconds limit_;
  bool open_ = false;
  std::string job_;
};

// Accepts 1 to 5 ASCII digits; used to tell a trailing numeric suffix apart from the rest of an
// address.
bool AllDigits(std::string_view s) {
  if (s.empty() || s.size() > 5) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::string SendCupsJob(const std::string& queue, std::string_view document, const std::string& format,
                        bool default_when_unknown, std::chrono::milliseconds limit) {
  http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                              static_cast<int>(limit.count()), nullptr);
  if (!http) throw std::runtime_error("sem conexão com o serviço de impressão (CUPS)");
  struct Closer {
    http_t* h;
    ~Closer() { httpClose(h); }
  } closer{http};
  cups_dest_t* dest = queue.empty() ? nullptr : cupsGetNamedDest(http, queue.c_str(), nullptr);
  // Example: with queue "caixa" unknown and default_when_unknown true, the default destination is
  // used and its name is returned.
  if (!dest && default_when_unknown) dest = cupsGetNamedDest(http, nullptr, nullptr);
  if (!dest) throw std::runtime_error(queue.empty() ? "nenhuma impressora padrão" : "fila de impressão desconhecida: " + queue);
  // The name is copied before dest is freed, because the job calls and error messages below need
  // it.
  const std::string name = dest->name;
  cupsFreeDests(1, dest);
  auto fail = [&](const std::string& step) {
    const char* why = cupsLastErrorString();
    return std::runtime_error("fila " + name + ": falha na " + step + ": " + (why ? why : ""));
  };
  int id = cupsCreateJob(http, name.c_str(), "Ordalo", 0, nullptr);
  if (id <= 0) throw fail("criação do trabalho");
  if (cupsStartDocument(http, name.c_str(), id, "Ordalo", format.c_str(), 1) != HTTP_STATUS_CONTINUE)
    throw fail("início do documento");
  if (cupsWriteRequestData(http, document.data(), document.size()) != HTTP_STATUS_CONTINUE)
    throw fail("envio do documento");
  if (cupsFinishDocument(http, name.c_str()) != IPP_STATUS_OK) throw fail("fim do documento");
  return name;
}

std::unique_ptr<ByteSink> MakeByteSink(const std::string& address, std::chrono::milliseconds limit) {
  // Example: "/dev/ttyS0:9600" opens /dev/ttyS0 at 9600 baud; "/dev/usb/lp0" opens that path at
  // 115200.
  if (address.rfind("/dev/", 0) == 0) {
    std::string path = address;
    int baud = 115200;
    auto colon = address.rfind(':');
    if (colon != std::string::npos && AllDigits(std::string_view(address).substr(colon + 1))) {
      path = address.substr(0, colon);
      baud = std::stoi(address.substr(colon + 1));
    }
    return std::make_unique<DeviceSink>(path, baud, limit);
  }
  auto colon = address.rfind(':');
  // Example: "printer.local:9100" becomes a TCP sink to port 9100, and "[::1]:9100" loses its
  // brackets to give host ::1. The check colon > 0 keeps ":9100" from producing an empty host.
  if (colon != std::string::npos && colon > 0 && AllDigits(std::string_view(address).substr(colon + 1))) {
    std::string host = address.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return std::make_unique<TcpSink>(host, address.substr(colon + 1), limit);
  }
  if (address.empty()) throw std::runtime_error("endereço da impressora vazio");
  // Anything else, such as "balcao", is taken as a CUPS queue name.
  return std::make_unique<CupsSink>(address, limit);
}

}  // namespace ordalo
