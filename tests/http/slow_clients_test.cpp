// Slow and idle clients, and slow handlers, cannot starve the others: open
// connections hold no thread, a request must arrive whole within its time
// limit, handlers run on a bounded pool with a bounded queue, and Stop waits
// only for the handlers already running.

#include <sys/resource.h>

#include <future>

#include "http_test_support.hpp"

namespace ordalo::http::testing {
namespace {

using namespace std::chrono_literals;

// Runs `work` on a thread of its own: its answer when that is ready within
// `deadline`, nullopt when not (the client's own receive timeout still ends
// the work before this returns).
std::optional<Reply> Within(std::chrono::milliseconds deadline, std::function<std::optional<Reply>()> work) {
  auto future = std::async(std::launch::async, std::move(work));
  if (future.wait_for(deadline) != std::future_status::ready) return std::nullopt;
  return future.get();
}

// A handler that holds requests for "/lento" until the gate opens, and
// counts how many run at once.
struct SlowHandler {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int running = 0;
  int most_at_once = 0;
  int calls = 0;
  bool returned = false;

  HttpHandler Handler() {
    return [this](const HttpRequest& request) {
      HttpResponse response;
      std::unique_lock lock(mutex);
      ++calls;
      if (request.target == "/lento") {
        ++running;
        most_at_once = std::max(most_at_once, running);
        changed.notify_all();
        changed.wait_for(lock, 10s, [this] { return open; });
        --running;
        returned = true;
        response.body = "lento";
      } else {
        response.body = "rapido";
      }
      return response;
    };
  }

  // True when `count` slow requests are inside the handler within five seconds.
  bool WaitRunning(int count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 5s, [&] { return running == count; });
  }

  void Open() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

TEST(SlowClients, ThousandSlowHeadersDoNotStarveANormalRequest) {
  RunningServer server;  // the default time limit outlasts this test
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= (rlim_t{1} << 20)) {
    EXPECT_EQ(limit.rlim_cur, limit.rlim_max) << "starting the listeners raises the descriptor limit";
  }
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < 2500) GTEST_SKIP() << "too few descriptors";

  const std::string header = "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n";
  std::vector<std::unique_ptr<Client>> slow;
  for (int i = 0; i < 1000; ++i) slow.push_back(std::make_unique<Client>(server.port));
  for (std::size_t sent = 0; sent < 3; ++sent) {
    for (auto& client : slow) ASSERT_TRUE(client->SendRaw(header.substr(sent, 1)));
    auto reply = Within(5000ms, [&] { return server.Get("/"); });
    ASSERT_TRUE(reply) << "no answer with 1000 slow connections open, round " << sent;
    EXPECT_EQ(reply->status, 200);
    std::this_thread::sleep_for(1s);
  }
}

TEST(SlowClients, RequestTricklingPastTheTimeLimitIsCut) {
  const struct {
    std::string name, at_once, trickled;
  } cases[] = {
      {"header", "", "GET / HTTP/1.1\r\nHost: localhost\r\nX-Lento: " + std::string(200, 'a') + "\r\n\r\n"},
      {"body", "POST /x HTTP/1.1\r\nHost: localhost\r\nContent-Length: 200\r\n\r\n", std::string(200, 'b')},
      {"body after 100-continue",
       "POST /x HTTP/1.1\r\nHost: localhost\r\nExpect: 100-continue\r\nContent-Length: 200\r\n\r\n",
       std::string(200, 'b')},
  };
  SlowHandler handler;
  HttpLimits limits;
  limits.request_timeout = 300ms;
  Listening server(handler.Handler(), limits);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Client client(server.port);
    ASSERT_TRUE(c.at_once.empty() || client.SendRaw(c.at_once));
    std::atomic<bool> stop{false};
    // One byte every 50 ms: each read is quick, the request is not.
    std::thread trickle([&] {
      for (char byte : c.trickled) {
        if (stop || !client.SendRaw(std::string(1, byte))) return;
        std::this_thread::sleep_for(50ms);
      }
    });
    auto reply = client.Receive();
    if (reply && reply->status == 100) reply = client.Receive();
    stop = true;
    trickle.join();
    ASSERT_TRUE(reply) << "the connection ended without an answer";
    EXPECT_EQ(reply->status, 408);
    ExpectCrossOriginHeaders(*reply);
    EXPECT_EQ(reply->Header("Connection"), "close");
    EXPECT_TRUE(client.ServerClosed());
  }
  std::lock_guard lock(handler.mutex);
  EXPECT_EQ(handler.calls, 0);
}

TEST(SlowClients, TimeLimitStartsWithTheRequestsFirstByte) {
  SlowHandler handler;
  HttpLimits limits;
  limits.request_timeout = 300ms;
  limits.idle_timeout = 900ms;
  Listening server(handler.Handler(), limits);

  Client fresh(server.port);  // quiet after connecting for longer than the limit
  std::this_thread::sleep_for(600ms);
  auto first = fresh.Request("GET", "/");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);

  std::this_thread::sleep_for(600ms);  // quiet between requests for longer than the limit
  auto second = fresh.Request("GET", "/");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 200);

  // The idle limit, longer than the request's, still ends the connection.
  const auto answered = std::chrono::steady_clock::now();
  EXPECT_TRUE(fresh.ServerClosed());
  EXPECT_GE(std::chrono::steady_clock::now() - answered, 800ms);
}

TEST(SlowHandlers, RunOnABoundedPoolWhileReadingGoesOn) {
  SlowHandler handler;
  HttpLimits limits;
  limits.handler_threads = 2;
  limits.handler_queue = 1;
  Listening server(handler.Handler(), limits);

  Client slow1(server.port), slow2(server.port);
  ASSERT_TRUE(slow1.SendRaw("GET /lento HTTP/1.1\r\nHost: localhost\r\n\r\n"));
  ASSERT_TRUE(slow2.SendRaw("GET /lento HTTP/1.1\r\nHost: localhost\r\n\r\n"));
  ASSERT_TRUE(handler.WaitRunning(2));

  // Every worker is busy: one request waits in the queue, the next finds it
  // full. Which of the two the server read first is not ours to know.
  Client third(server.port), fourth(server.port);
  ASSERT_TRUE(third.SendRaw("GET /rapido HTTP/1.1\r\nHost: localhost\r\n\r\n"));
  ASSERT_TRUE(fourth.SendRaw("GET /rapido HTTP/1.1\r\nHost: localhost\r\n\r\n"));
  auto third_reply = std::async(std::launch::async, [&] { return third.Receive(); });
  auto fourth_reply = std::async(std::launch::async, [&] { return fourth.Receive(); });
  std::future<std::optional<Reply>>* refused = nullptr;
  std::future<std::optional<Reply>>* queued = nullptr;
  for (auto deadline = std::chrono::steady_clock::now() + 5s;
       !refused && std::chrono::steady_clock::now() < deadline;) {
    if (third_reply.wait_for(10ms) == std::future_status::ready) {
      refused = &third_reply;
      queued = &fourth_reply;
    } else if (fourth_reply.wait_for(10ms) == std::future_status::ready) {
      refused = &fourth_reply;
      queued = &third_reply;
    }
  }
  ASSERT_TRUE(refused) << "a full queue must refuse at once";
  auto refusal = refused->get();
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->status, 503);
  ExpectCrossOriginHeaders(*refusal);

  // Reading and the listener's own answers go on meanwhile.
  auto malformed = Within(5000ms, [&] {
    Client client(server.port);
    client.SendRaw("GARBAGE\r\n\r\n");
    return client.Receive();
  });
  ASSERT_TRUE(malformed);
  EXPECT_EQ(malformed->status, 400);

  {
    std::lock_guard lock(handler.mutex);
    EXPECT_EQ(handler.calls, 2) << "the queued request waits for a worker";
  }
  handler.Open();
  for (Client* client : {&slow1, &slow2}) {
    auto reply = client->Receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "lento");
  }
  auto served = queued->get();
  ASSERT_TRUE(served) << "the queued request is answered when a worker frees";
  EXPECT_EQ(served->body, "rapido");
  std::lock_guard lock(handler.mutex);
  EXPECT_EQ(handler.most_at_once, 2);
  EXPECT_EQ(handler.calls, 3);
}

TEST(SlowHandlers, StopWaitsForRunningHandlersAndCutsTheRest) {
  SlowHandler handler;
  HttpLimits limits;
  limits.request_timeout = 60s;  // only Stop may end these connections
  Listening server(handler.Handler(), limits);

  std::vector<std::unique_ptr<Client>> waiting;
  for (int i = 0; i < 50; ++i) {
    waiting.push_back(std::make_unique<Client>(server.port));
    if (i % 2 == 0) {
      ASSERT_TRUE(waiting.back()->SendRaw("GET / HT"));  // half a request
    }
  }
  Client keep_alive(server.port);
  ASSERT_TRUE(keep_alive.Request("GET", "/"));
  Client busy(server.port);
  ASSERT_TRUE(busy.SendRaw("GET /lento HTTP/1.1\r\nHost: localhost\r\n\r\n"));
  ASSERT_TRUE(handler.WaitRunning(1));

  auto stopped = std::async(std::launch::async, [&] { server.listeners.Stop(); });
  EXPECT_EQ(stopped.wait_for(300ms), std::future_status::timeout) << "Stop must wait for the handler";
  EXPECT_TRUE(keep_alive.ServerClosed()) << "idle connections are cut at once";
  handler.Open();
  ASSERT_EQ(stopped.wait_for(5s), std::future_status::ready);
  {
    std::lock_guard lock(handler.mutex);
    EXPECT_TRUE(handler.returned);
  }
  EXPECT_FALSE(server.listeners.AnyActive());

  // The running request's answer still went out, and ended its connection.
  auto reply = busy.Receive();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "lento");
  EXPECT_EQ(reply->Header("Connection"), "close");
  EXPECT_TRUE(busy.ServerClosed());
  for (auto& client : waiting) EXPECT_TRUE(client->ServerClosed());
}

}  // namespace
}  // namespace ordalo::http::testing
