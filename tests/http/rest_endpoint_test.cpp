// The endpoint as front ends see it: cross-origin step, the REST method's URL
// forms and answers, refusals.

#include <climits>

#include "http_test_support.hpp"

namespace ordalo::http::testing {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Builds the exact body the server gives for a FakeMethods answer: wrapped in {"result":[...]},
// with tipo and size as strings. E.g. AnswerFor(0, "{}") gives
// {"result":[{"dados":[{"tipo":"0","tamanho":"2"}]}]}.
std::string AnswerFor(int tipo, const std::string& sql) {
  return R"({"result":[{"dados":[{"tipo":")" + std::to_string(tipo) + R"(","tamanho":")" +
         std::to_string(sql.size()) + R"("}]}]})";
}

// Any request with a non-blank Access-Control-Request-Headers gets the preflight answer, whatever
// its method or path. That answer is 200 with an empty body, the cross-origin headers and the
// requested list echoed back.
TEST(CrossOrigin, RequestNamingHeadersIsAnsweredAsPreflightWhateverItsPath) {
  RunningServer server;
  const struct {
    std::string method, target, requested;
  } cases[] = {
      {"OPTIONS", "/datasnap/rest/TSM/updateManipularDB/0/%7B%7D", "content-type"},
      {"GET", "/datasnap/rest/TSM/updateManipularDB/0/%7B%7D", "content-type"},
      {"POST", "/datasnap/rest/TSM/ManipularDB/0/x", "x-requested-with, content-type"},
      {"GET", "/", "content-type"},
      {"DELETE", "/qualquer/coisa.css", "pragma"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    Client client(server.port);
    auto reply = client.Request(c.method, c.target, {{"Access-Control-Request-Headers", c.requested}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "");
    ExpectCrossOriginHeaders(*reply);
    EXPECT_EQ(reply->Header("Access-Control-Allow-Headers"), c.requested);
  }
  // No preflight reaches the REST method.
  EXPECT_TRUE(server.log->Calls().empty());
}

TEST(CrossOrigin, BlankRequestedHeadersGoOnToTheirDispatcher) {
  RunningServer server;
  // Empty, space-only and tab-only values do not count as a preflight, so both requests on the
  // connection go through normal dispatch; one call per round gives three in the log.
  for (const std::string blank : {"", " ", "\t"}) {
    Client client(server.port);
    auto page = client.Request("GET", "/", {{"Access-Control-Request-Headers", blank}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->body, "<html><heading/><body>DataSnap Server</body></html>");
    ExpectCrossOriginHeaders(*page);
    // Allow-Headers appears only on preflight answers, though the other three cross-origin headers
    // are still sent.
    EXPECT_FALSE(page->Header("Access-Control-Allow-Headers"));

    auto call = client.Request("GET", "/datasnap/rest/TSM/updateManipularDB/0/%7B%7D",
                               {{"Access-Control-Request-Headers", blank}});
    ASSERT_TRUE(call);
    EXPECT_EQ(call->body, AnswerFor(0, "{}"));
  }
  EXPECT_EQ(server.log->Calls().size(), 3u);
}

// Path segments match without regard to case, and an absolute-form target and a query string are
// both accepted. tipo takes a sign, including an encoded "+", within INT_MIN..INT_MAX. Invalid
// escapes stay literal, so "50%25%zz%4" decodes to "50%%zz%4".
TEST(RestMethod, UrlFormsReachTheMethodWithDecodedArguments) {
  RunningServer server;
  const struct {
    std::string method, target;
    int tipo;
    std::string sql;
  } cases[] = {
      {"GET", "/datasnap/rest/TSM/updateManipularDB/0/%7B%7D", 0, "{}"},
      {"POST", "/datasnap/rest/TSM/ManipularDB/21/%7B%7D", 21, "{}"},
      // UTF-8 bytes decoded, "+" kept as it is.
      {"GET", "/datasnap/rest/TSM/updateManipularDB/7/%7B%22nome%22%3A%22Jo%C3%A3o+P%C3%A3o%22%7D", 7,
       "{\"nome\":\"João+Pão\"}"},
      // "!@$" is the dispatcher's business; an encoded "/" is decoded after the split.
      {"GET", "/datasnap/rest/TSM/updateManipularDB/3/01!@$02%2F2024", 3, "01!@$02/2024"},
      {"GET", "/datasnap/rest/TSM/updateManipularDB/-5/x?ignorado=1&y=%7B", -5, "x"},
      {"GET", "/datasnap/rest/TSM/updateManipularDB/99/50%25%zz%4", 99, "50%%zz%4"},
      {"GET", "/datasnap/rest/TSM/updateManipularDB/%2B2147483647/", 2147483647, ""},
      {"GET", "/datasnap/rest/TSM/updateManipularDB/-2147483648/x", INT_MIN, "x"},
      {"GET", "/Datasnap/REST/tsm/UpdateManipularDB/1/x", 1, "x"},
      {"GET", "http://localhost/datasnap/rest/TSM/updateManipularDB/2/y", 2, "y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    // Each case must add exactly one call, so the count is taken before the request.
    const std::size_t before = server.log->Calls().size();
    Client client(server.port);
    auto reply = client.Request(c.method, c.target);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->Header("Content-Type"), "application/json");
    EXPECT_EQ(reply->body, AnswerFor(c.tipo, c.sql));
    ExpectCrossOriginHeaders(*reply);
    const auto calls = server.log->Calls();
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_EQ(calls.back().tipo, c.tipo);
    EXPECT_EQ(calls.back().sql, c.sql);
  }
}

TEST(RestMethod, PayloadsOfMegabytesArriveIntact) {
  RunningServer server;
  // 200 KiB and 1.5 MiB payloads. Encode turns every byte outside letters, digits and "-._~" into
  // three characters, so the target grows well past the payload size.
  for (std::size_t size : {std::size_t{200} << 10, std::size_t{1536} << 10}) {
    std::string payload = "{\"texto\":\"";
    // Every seventh piece adds the multi-byte "ç" and the characters "!@$", so decoding of both is
    // exercised across the whole payload.
    for (std::size_t i = 0; payload.size() < size; ++i) payload += (i % 7 == 0) ? "ç!@$ " : "abc";
    payload += "\"}";
    Client client(server.port);
    auto reply = client.Request("GET", "/datasnap/rest/TSM/updateManipularDB/99/" + Encode(payload));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    const auto calls = server.log->Calls();
    ASSERT_FALSE(calls.empty());
    // Comparing with == inside EXPECT_TRUE makes a mismatch report only the size instead of
    // printing both megabyte strings.
    EXPECT_TRUE(calls.back().sql == payload) << "payload of " << size << " bytes changed";
  }
}

// A tipo that is not a plain decimal int, a missing tipo and a wrong segment count give 500.
// Unknown verb and method pairs, classes or paths give 404. ManipularDB is reached only by POST
// and updateManipularDB only by GET.
TEST(RestMethod, MalformedCallsAreRefusedBeforeTheMethod) {
  RunningServer server;
  const std::string method = "/datasnap/rest/TSM/updateManipularDB/";
  const struct {
    std::string verb, target;
    int status;
  } cases[] = {
      {"GET", method + "abc/x", 500},
      {"GET", method + "1.5/x", 500},
      {"GET", method + "2147483648/x", 500},
      {"GET", method + "/x", 500},
      {"GET", method + "%201/x", 500},
      {"GET", method + "0x1A/x", 500},
      {"GET", method + "0", 500},
      {"GET", method + "0/x/y", 500},
      {"GET", "/datasnap/rest/TSM/ManipularDB/0/x", 404},
      {"POST", method + "0/x", 404},
      {"PUT", "/datasnap/rest/TSM/ManipularDB/0/x", 404},
      {"DELETE", "/datasnap/rest/TSM/ManipularDB/0/x", 404},
      {"PATCH", method + "0/x", 404},
      {"GET", "/datasnap/rest/TOutra/updateManipularDB/0/x", 404},
      {"GET", "/datasnap/rest/DSAdmin/GetPlatformName", 404},
      {"GET", "/datasnap/rest/TSM", 404},
      {"GET", "/datasnap", 404},
      {"GET", "/datasnapx/rest/TSM/updateManipularDB/0/x", 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.verb + " " + c.target);
    Client client(server.port);
    auto reply = client.Request(c.verb, c.target);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->Header("Content-Type"), "application/json");
    ExpectCrossOriginHeaders(*reply);
    // Every refusal body is a JSON object whose single member "error" is a non-empty string.
    const auto body = nlohmann::json::parse(reply->body);
    ASSERT_TRUE(body.is_object());
    ASSERT_EQ(body.size(), 1u);
    ASSERT_TRUE(body.contains("error") && body["error"].is_string());
    EXPECT_FALSE(body["error"].get<std::string>().empty());
  }
  // No refusal reaches the method.
  EXPECT_TRUE(server.log->Calls().empty());
}

TEST(RestMethod, ExceptionIsAnsweredAsErrorObjectAndTheConnectionGoesOn) {
  RunningServer server;
  Client client(server.port);
  auto failed = client.Request("GET", "/datasnap/rest/TSM/updateManipularDB/5/boom");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 500);
  EXPECT_EQ(failed->body, R"({"error":"Conexão recusada pelo banco"})");
  EXPECT_TRUE(failed->Header("Pragma"));
  auto next = client.Request("GET", "/datasnap/rest/TSM/updateManipularDB/5/ok");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->body, AnswerFor(5, "ok"));
}

}  // namespace
}  // namespace ordalo::http::testing
