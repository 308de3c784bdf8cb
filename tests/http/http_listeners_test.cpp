// The listeners: which port boxes start one, ports in use, keep-alive,
// stopping with open connections, and the connection limits.

#include <future>

#include "http_test_support.hpp"

namespace ordalo::http::testing {
namespace {

// Holds a port open, as another program would.
class PortHolder {
 public:
  // Binding with a zeroed sin_port lets the system pick a free port. getsockname then reads back
  // which port was chosen. The socket stays bound and listening until destruction, so for the
  // holder's lifetime the server cannot open that port.
  PortHolder() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 1);
    // getsockname needs the buffer length on input and writes the actual address length back into
    // it.
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~PortHolder() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_;
  int port_;
};

// The factory captures the shared log, so every FakeMethods object the server creates records into
// the same CallLog.
std::unique_ptr<RestServer> MakeServer(const TempDir& root, const std::shared_ptr<CallLog>& log) {
  return std::make_unique<RestServer>([log] { return std::make_unique<FakeMethods>(log); },
                                      SettingsFor(root.path()));
}

// True only when a connection opens and GET / comes back with 200. The Client constructor throws
// runtime_error when connect fails, which counts as refused. A dropped connection (nullopt) or any
// other status also gives false.
bool Answers(int port) {
  try {
    Client client(port);
    auto reply = client.Request("GET", "/");
    return reply && reply->status == 200;
  } catch (const std::runtime_error&) {
    return false;  // refused
  }
}

// Surrounding spaces and a leading "+" are accepted. Empty, blank, zero, negative, alphabetic,
// trailing-junk and decimal texts all give 0, e.g. " 8080 " gives 8080 but "21a" gives 0.
TEST(PortText, OnlyNumbersAboveZeroNameAPort) {
  const std::pair<std::string, long> cases[] = {
      {"211", 211}, {" 8080 ", 8080}, {"+7", 7}, {"", 0},     {"   ", 0},
      {"0", 0},     {"-5", 0},        {"abc", 0}, {"21a", 0}, {"1.5", 0},
  };
  for (const auto& [text, port] : cases) EXPECT_EQ(ParsePortText(text), port) << "'" << text << "'";
}

TEST(HttpListeners, OnlyBoxesNamingAPortStartAListener) {
  TempDir root;
  auto server = MakeServer(root, std::make_shared<CallLog>());
  const int port = FreePort();
  EXPECT_FALSE(server->AnyActive());
  // None of these boxes names a port above zero, so no listener starts.
  server->Start({"", "0", "-1", "porta"});
  EXPECT_FALSE(server->AnyActive());

  // Only the second box names a port, so exactly that one port becomes active.
  server->Start({"", std::to_string(port), "0", "x"});
  EXPECT_EQ(server->ActivePorts(), std::vector<int>{port});
  EXPECT_TRUE(Answers(port));
  // Starting a port that is already listening neither throws nor adds a second entry.
  server->Start({"", std::to_string(port)});  // already listening: left alone
  EXPECT_EQ(server->ActivePorts(), std::vector<int>{port});

  server->Stop();
  EXPECT_FALSE(server->AnyActive());
  EXPECT_FALSE(Answers(port));
  // Stop releases the socket, so binding the same port again succeeds.
  server->Start({std::to_string(port)});  // the port is free again after a stop
  EXPECT_TRUE(Answers(port));
}

TEST(HttpListeners, PortThatCannotBeOpenedRaises) {
  TempDir root;
  auto server = MakeServer(root, std::make_shared<CallLog>());
  PortHolder taken;
  EXPECT_THROW(server->Start({std::to_string(taken.port())}), std::runtime_error);
  EXPECT_FALSE(server->AnyActive());
  // 70000 is beyond the 16-bit port range, so it cannot be opened either and also throws.
  EXPECT_THROW(server->Start({"70000"}), std::runtime_error);

  // Slots started before the failing one stay active, as the host reports the error.
  const int free_port = FreePort();
  // The free port is opened before the held one fails, so the exception leaves it listening.
  EXPECT_THROW(server->Start({std::to_string(free_port), std::to_string(taken.port())}), std::runtime_error);
  EXPECT_EQ(server->ActivePorts(), std::vector<int>{free_port});
}

TEST(HttpListeners, StopEndsIdleKeepAliveConnections) {
  RunningServer server;
  Client client(server.port);
  for (int i = 0; i < 2; ++i) {
    auto reply = client.Request("GET", "/");
    ASSERT_TRUE(reply) << "request " << i << " on the same connection";
    EXPECT_EQ(reply->status, 200);
  }
  // Stop runs on another thread so that a hang shows up as the 30-second wait failing rather than
  // blocking the test. The client's keep-alive connection is idle after its two requests.
  auto stopped = std::async(std::launch::async, [&] { server.server->Stop(); });
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(client.ServerClosed());
}

TEST(HttpListeners, ConnectionsBeyondTheCapAreClosed) {
  // With a cap of one, the second connection is closed without a reply while the first keeps being
  // served.
  RunningServer server([](RestSettings& settings) { settings.max_connections = 1; });
  Client first(server.port);
  ASSERT_TRUE(first.Request("GET", "/"));
  Client second(server.port);
  EXPECT_TRUE(second.ServerClosed());
  EXPECT_TRUE(first.Request("GET", "/"));
}

TEST(HttpListeners, IdleConnectionsAreClosed) {
  RunningServer server([](RestSettings& settings) { settings.idle_timeout = std::chrono::milliseconds(100); });
  Client client(server.port);
  ASSERT_TRUE(client.Request("GET", "/"));
  // ServerClosed blocks in recv until the 100 ms idle limit closes the connection, or until the
  // client's 10-second receive timeout.
  EXPECT_TRUE(client.ServerClosed());
}

TEST(HttpListeners, RequestHeaderLimitIsASetting) {
  // 64 << 10 is 65536 bytes: the 60 KiB target fits under it, while the 100 KiB target is answered
  // 431 on the same connection.
  RunningServer server([](RestSettings& settings) { settings.header_limit = 64 << 10; });
  const std::string call = "/datasnap/rest/TSM/updateManipularDB/1/";
  Client client(server.port);
  auto fits = client.Request("GET", call + std::string(60 << 10, 'a'));
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->status, 200);
  auto too_long = client.Request("GET", call + std::string(100 << 10, 'a'));
  ASSERT_TRUE(too_long);
  EXPECT_EQ(too_long->status, 431);
  // Only the request that fit reached the method.
  EXPECT_EQ(server.log->Calls().size(), 1u);

  Client poster(server.port);
  // With header_limit as the only changed setting, a 100 KiB POST body is answered 413 and never
  // reaches the method either.
  auto too_big = poster.Request("POST", call + "x", {}, std::string(100 << 10, 'b'));
  ASSERT_TRUE(too_big);
  EXPECT_EQ(too_big->status, 413);
  EXPECT_EQ(server.log->Calls().size(), 1u);
}

}  // namespace
}  // namespace ordalo::http::testing
