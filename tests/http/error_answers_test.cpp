// Every answer of the HTTP layer carries the cross-origin headers exactly
// once, whichever part wrote it: the listener's own refusals (malformed
// requests, oversized header or body, bad chunked bodies, a handler that
// raised), the REST layer's errors, and ordinary answers. A request that the
// listener refuses gets its answer before the connection closes.

#include "http_test_support.hpp"

namespace ordalo::http::testing {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

std::string Chunked(const std::string& body) {
  return "POST /datasnap/rest/TSM/ManipularDB/1/x HTTP/1.1\r\nHost: localhost\r\n"
         "Transfer-Encoding: chunked\r\n\r\n" +
         body;
}

std::string GetWithHeader(const std::string& name, const std::string& value) {
  return "GET / HTTP/1.1\r\nHost: localhost\r\n" + name + ": " + value + "\r\n\r\n";
}

enum class Server { kDefault, kSmallLimit };  // request limit 4 MiB, or 64 KiB

struct Case {
  std::string name;
  Server server;
  std::string request;  // sent as it is
  int status;
  bool closes;  // the listener ends the connection after its answer
};

std::vector<Case> Cases() {
  const std::string kilo64(64 << 10, 'a');
  const std::string call = "/datasnap/rest/TSM/updateManipularDB/";
  return {
      // Refused by the listener while reading the header.
      {"malformed request line", Server::kDefault, "GARBAGE\r\n\r\n", 400, true},
      {"request line without version", Server::kDefault, "GET /\r\n\r\n", 400, true},
      {"unknown protocol", Server::kDefault, "GET / FTP/1.1\r\nHost: localhost\r\n\r\n", 400, true},
      {"header line without colon", Server::kDefault, "GET / HTTP/1.1\r\nHost localhost\r\n\r\n", 400, true},
      {"bad Content-Length", Server::kDefault,
       "POST / HTTP/1.1\r\nHost: localhost\r\nContent-Length: abc\r\n\r\n", 400, true},
      {"header over the limit", Server::kSmallLimit,
       "GET " + call + "1/" + std::string(100 << 10, 'a') + " HTTP/1.1\r\nHost: localhost\r\n\r\n", 431, true},
      {"header value of 64 KiB", Server::kDefault, GetWithHeader("X-Grande", kilo64), 431, true},
      {"header value just under 64 KiB", Server::kDefault,
       GetWithHeader("X-Grande", std::string((64 << 10) - 2, 'a')), 431, true},
      {"header value of 1 MiB", Server::kDefault, GetWithHeader("X-Grande", std::string(1 << 20, 'a')), 431, true},
      {"header name of 64 KiB", Server::kDefault, GetWithHeader(kilo64, "1"), 431, true},
      {"declared body over the limit", Server::kDefault,
       "POST " + call + "1/x HTTP/1.1\r\nHost: localhost\r\nContent-Length: 5000000\r\n\r\n", 413, true},
      // Refused by the listener while reading a chunked body.
      {"chunk over the limit", Server::kSmallLimit, Chunked("FFFFFF\r\n"), 413, true},
      {"chunks over the limit", Server::kSmallLimit,
       Chunked("8000\r\n" + std::string(0x8000, 'b') + "\r\n8000\r\n" + std::string(0x8000, 'b') +
               "\r\n8000\r\n"),
       413, true},
      {"chunk size not hexadecimal", Server::kDefault, Chunked("zz\r\nhello\r\n0\r\n\r\n"), 400, true},
      {"chunk longer than its size", Server::kDefault, Chunked("5\r\nhelloXX\r\n0\r\n\r\n"), 400, true},
      {"chunk size line without line end", Server::kDefault, Chunked("5\nhello\r\n0\r\n\r\n"), 400, true},
      {"trailer line without colon", Server::kDefault, Chunked("5\r\nhello\r\n0\r\nX-Fim 1\r\n\r\n"), 400, true},
      {"trailer value of 64 KiB", Server::kDefault,
       Chunked("5\r\nhello\r\n0\r\nX-Fim: " + kilo64 + "\r\n\r\n"), 431, true},
      // Answered by the REST layer and the web module; the connection goes on.
      {"unknown class", Server::kDefault,
       "GET /datasnap/rest/TOutra/updateManipularDB/0/x HTTP/1.1\r\nHost: localhost\r\n\r\n", 404, false},
      {"Tipo not a number", Server::kDefault, "GET " + call + "abc/x HTTP/1.1\r\nHost: localhost\r\n\r\n", 500,
       false},
      {"method raised", Server::kDefault, "GET " + call + "5/boom HTTP/1.1\r\nHost: localhost\r\n\r\n", 500, false},
      {"method answered", Server::kDefault, "GET " + call + "5/ok HTTP/1.1\r\nHost: localhost\r\n\r\n", 200, false},
      {"well-formed chunked call", Server::kDefault, Chunked("5\r\nhello\r\n0\r\n\r\n"), 200, false},
      {"header value under the field limit", Server::kDefault,
       GetWithHeader("X-Grande", std::string(60 << 10, 'a')), 200, false},
      {"preflight", Server::kDefault, GetWithHeader("Access-Control-Request-Headers", "content-type"), 200,
       false},
      {"default page", Server::kDefault, "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n", 200, false},
  };
}

TEST(ErrorAnswers, EveryAnswerCarriesTheCrossOriginHeadersOnce) {
  RunningServer plain;
  RunningServer small([](RestSettings& settings) { settings.header_limit = 64 << 10; });
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    Client client(c.server == Server::kDefault ? plain.port : small.port);
    client.SendRaw(c.request);  // the server may refuse before it has read everything
    auto reply = client.Receive();
    if (!reply) {
      ADD_FAILURE() << "no answer before the connection ended";
      continue;
    }
    EXPECT_EQ(reply->status, c.status);
    ExpectCrossOriginHeaders(*reply);
    if (c.closes) {
      EXPECT_EQ(reply->Header("Connection"), "close");
      EXPECT_TRUE(client.ServerClosed());
    } else {
      auto next = client.Request("GET", "/");
      EXPECT_TRUE(next && next->status == 200) << "the connection should go on";
    }
  }
  // Only the well-formed calls reached the method.
  const auto calls = plain.log->Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].sql, "boom");
  EXPECT_EQ(calls[1].sql, "ok");
  EXPECT_EQ(calls[2].sql, "x");
  EXPECT_TRUE(small.log->Calls().empty());
}

TEST(ErrorAnswers, HandlerThatFailsGetsA500WithTheHeaders) {
  const struct {
    std::string name;
    HttpHandler handler;
  } cases[] = {
      {"raises", [](const HttpRequest&) -> HttpResponse { throw std::runtime_error("falhou"); }},
      {"answers a header that cannot be sent",
       [](const HttpRequest&) {
         HttpResponse response;
         response.headers.emplace_back("X-Grande", std::string(64 << 10, 'a'));
         return response;
       }},
  };
  for (const auto& c : cases) {
    Listening server(c.handler);
    for (const std::string method : {"GET", "POST"}) {
      SCOPED_TRACE(c.name + " " + method);
      Client client(server.port);
      auto reply = client.Request(method, "/qualquer");
      ASSERT_TRUE(reply);
      EXPECT_EQ(reply->status, 500);
      ExpectCrossOriginHeaders(*reply);
      EXPECT_TRUE(client.ServerClosed());
    }
  }
}

TEST(ErrorAnswers, ListenerPutsTheHeadersOnEveryHandlerAnswerOnce) {
  // Whatever a handler returns, with or without the headers, in any case or
  // twice, the answer carries each header once with its one value.
  const Headers given[] = {
      {},
      {{"Access-Control-Allow-Origin", "*"},
       {"Access-Control-Allow-Credentials", "true"},
       {"Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS"}},
      {{"access-control-allow-origin", "http://outro"},
       {"ACCESS-CONTROL-ALLOW-ORIGIN", "*"},
       {"Access-Control-Allow-Methods", "GET"},
       {"X-Proprio", "1"}},
  };
  for (const Headers& headers : given) {
    Listening server([&headers](const HttpRequest&) {
      HttpResponse response;
      response.status = 404;
      response.headers = headers;
      response.body = "nada";
      return response;
    });
    Client client(server.port);
    auto reply = client.Request("GET", "/");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 404);
    EXPECT_EQ(reply->body, "nada");
    ExpectCrossOriginHeaders(*reply);
    if (!headers.empty() && headers.back().first == "X-Proprio") {
      EXPECT_EQ(reply->Header("X-Proprio"), "1");  // other headers pass unchanged
    }
  }
}

}  // namespace
}  // namespace ordalo::http::testing
