// REST sessions: ids handed out in "Pragma", sent back by clients, their
// objects, expiry and the end of every session.

#include <future>
#include <regex>
#include <set>

#include "http_test_support.hpp"

namespace ordalo::http::testing {
namespace {

const std::string kCall = "/datasnap/rest/TSM/updateManipularDB/1/x";

// The session id of a reply's "Pragma: dssession=<id>,dssessionexpires=<ms>".
std::string SessionId(const Reply& reply, const std::string& expires = "1200000") {
  // The id is four dot-separated digit groups. The expiry is in milliseconds, and the default
  // 1200000 is twenty minutes.
  static const std::regex kForm(R"(dssession=((\d+\.){3}\d+),dssessionexpires=(\d+))");
  std::smatch match;
  const std::string pragma = reply.Header("Pragma").value_or("");
  // On a mismatch the failure is recorded and "" returned, so callers' comparisons against ids
  // then fail too.
  if (!std::regex_match(pragma, match, kForm)) {
    ADD_FAILURE() << "Pragma: " << pragma;
    return "";
  }
  EXPECT_EQ(match[3], expires);
  return match[1];
}

std::string CallAs(RunningServer& server, const std::string& pragma, const std::string& sql = "x") {
  auto reply = server.Get("/datasnap/rest/TSM/updateManipularDB/1/" + sql,
                          pragma.empty() ? std::vector<std::pair<std::string, std::string>>{}
                                         : std::vector<std::pair<std::string, std::string>>{{"Pragma", pragma}});
  if (!reply) {
    ADD_FAILURE() << "no reply";
    return "";
  }
  EXPECT_EQ(reply->status, 200);
  return SessionId(*reply);
}

// Starts a session: the first call hands out an id, the second sends it back.
std::string NewSession(RunningServer& server) {
  // The first call only hands out an id; the session is kept once that id comes back.
  const std::string id = CallAs(server, "");
  EXPECT_EQ(CallAs(server, "dssession=" + id), id);
  return id;
}

// Polls every 10 ms for up to 1000 tries, about ten seconds, then checks one last time.
template <class Condition>
bool Eventually(Condition condition) {
  for (int i = 0; i < 1000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

TEST(RestSessions, ReturnedIdKeepsItsSessionObject) {
  RunningServer server;
  const std::string a = CallAs(server, "");
  EXPECT_EQ(CallAs(server, "dssession=" + a), a);
  EXPECT_EQ(CallAs(server, "no-cache, dssession=" + a), a);
  const std::string b = NewSession(server);
  EXPECT_NE(a, b);
  EXPECT_EQ(CallAs(server, "dssession=" + b), b);

  // calls[0] and calls[3] came before their ids were returned, so only the later calls are
  // compared by object.
  const auto calls = server.log->Calls();  // a, a, a, b, b, b
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[1].object, calls[2].object);
  EXPECT_EQ(calls[4].object, calls[5].object);
  EXPECT_NE(calls[1].object, calls[4].object);
  EXPECT_EQ(server.server->SessionCount(), 2u);
}

TEST(RestSessions, IdsTheServerDidNotHandOutStartNothing) {
  RunningServer server;
  // A forged id, an empty id and an expiry without an id each get a fresh id, and none becomes a
  // session.
  for (const std::string forged : {"dssession=1.2.3.4", "dssession=", "dssessionexpires=5"}) {
    SCOPED_TRACE(forged);
    const std::string id = CallAs(server, forged);
    EXPECT_NE("dssession=" + id, forged);
  }
  EXPECT_EQ(server.server->SessionCount(), 0u);
}

TEST(RestSessions, ClientsThatNeverReturnTheirIdDoNotPileUpObjects) {
  RunningServer server;
  std::set<std::string> ids;
  // Fifty distinct ids come back, yet all the calls share one object and no session is kept.
  for (int i = 0; i < 50; ++i) ids.insert(CallAs(server, ""));
  EXPECT_EQ(ids.size(), 50u);
  EXPECT_EQ(server.log->created.load(), 1);
  EXPECT_EQ(server.server->SessionCount(), 0u);
}

// An idle object that cannot stand for a fresh one is dropped, and the next
// session gets a new object instead.
TEST(RestSessions, AnIdleObjectNotReadyForANewSessionIsReplaced) {
  RunningServer server;
  // Two session-less calls reuse one object. After not_ready is set, that idle object is dropped
  // (live stays 1) and a second one is created. Once it is reset, later calls and a full session
  // reuse that second object.
  CallAs(server, "");
  CallAs(server, "");
  EXPECT_EQ(server.log->created.load(), 1);
  server.log->not_ready = true;
  CallAs(server, "");
  EXPECT_EQ(server.log->created.load(), 2);
  EXPECT_EQ(server.log->live.load(), 1);
  server.log->not_ready = false;
  CallAs(server, "");
  NewSession(server);
  EXPECT_EQ(server.log->created.load(), 2);
}

TEST(RestSessions, EndAllSessionsDestroysEveryObject) {
  RunningServer server;
  const std::string a = NewSession(server);
  NewSession(server);
  ASSERT_EQ(server.server->SessionCount(), 2u);
  ASSERT_GT(server.log->live.load(), 0);

  server.server->EndAllSessions();
  EXPECT_EQ(server.server->SessionCount(), 0u);
  EXPECT_EQ(server.log->live.load(), 0);
  // After EndAllSessions the old id is no longer honoured, and a new one is handed out.
  EXPECT_NE(CallAs(server, "dssession=" + a), a);
}

TEST(RestSessions, IdleSessionsEnd) {
  // The 200 ms timeout shows up as dssessionexpires=200.
  RunningServer server([](RestSettings& settings) { settings.session_timeout = std::chrono::milliseconds(200); });
  auto reply = server.Get(kCall);
  ASSERT_TRUE(reply);
  const std::string a = SessionId(*reply, "200");
  server.Get(kCall, {{"Pragma", "dssession=" + a}});
  ASSERT_EQ(server.server->SessionCount(), 1u);

  // The session ends on its own and no FakeMethods object is left alive.
  EXPECT_TRUE(Eventually([&] { return server.server->SessionCount() == 0 && server.log->live == 0; }));
  reply = server.Get(kCall, {{"Pragma", "dssession=" + a}});
  ASSERT_TRUE(reply);
  EXPECT_NE(SessionId(*reply, "200"), a);
}

TEST(RestSessions, CallsOfOneSessionAreSerialisedOthersRunInParallel) {
  RunningServer server;
  const std::string a = NewSession(server);
  const std::string b = NewSession(server);

  std::vector<std::future<std::string>> same;
  for (int i = 0; i < 4; ++i) {
    // Four slow calls on session a run at once; each keeps a, and the overlap flag stays unset
    // because its object never had two calls inside.
    same.push_back(std::async(std::launch::async, [&] { return CallAs(server, "dssession=" + a, "slow"); }));
  }
  for (auto& call : same) EXPECT_EQ(call.get(), a);
  EXPECT_FALSE(server.log->same_object_overlap.load());

  // Each "meet" call waits for the other: they only both succeed side by side.
  const auto meet = [&](const std::string& pragma) {
    return std::async(std::launch::async, [&server, pragma] {
      return server.Get("/datasnap/rest/TSM/updateManipularDB/1/meet",
                        pragma.empty() ? std::vector<std::pair<std::string, std::string>>{}
                                       : std::vector<std::pair<std::string, std::string>>{{"Pragma", pragma}});
    });
  };
  // The first round runs sessions a and b, the second two session-less calls. Each call answers
  // "S" only if the other reached the meeting within five seconds, so both calls must run side by
  // side.
  for (const auto& [first, second] : {std::pair<std::string, std::string>{"dssession=" + a, "dssession=" + b},
                                      std::pair<std::string, std::string>{"", ""}}) {
    {
      // meeting is reset under the mutex FakeMethods reads it with. Otherwise the first round's
      // count of two would let the second round pass without meeting.
      std::lock_guard lock(server.log->mutex);
      server.log->meeting = 0;
    }
    auto one = meet(first);
    auto two = meet(second);
    for (auto* call : {&one, &two}) {
      auto reply = call->get();
      ASSERT_TRUE(reply);
      EXPECT_EQ(reply->body, R"({"result":[{"met":"S"}]})");
    }
  }
}

}  // namespace
}  // namespace ordalo::http::testing
