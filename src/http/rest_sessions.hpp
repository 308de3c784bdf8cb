#pragma once
// RestSessions: the REST layer's client sessions, each with its own
// RemoteMethods object. A client learns its session id from the response
// header "Pragma: dssession=<id>,dssessionexpires=<ms>" and names it in the
// request header "Pragma" ("dssession=<id>"). A session ends after the
// timeout without requests, or when EndAllSessions runs.
//
// Session policy. Many clients never send the header back; giving each of
// their requests a session object of its own would pile up objects (each one
// a database module) for the whole timeout. So:
//  - A request naming a live session runs on that session's object.
//  - Any other request runs on an object borrowed from a pool of idle
//    objects (created only when the pool is empty, so the pool grows to the
//    peak of concurrent session-less requests) and answers with a fresh id.
//    The id is only remembered, not backed by an object.
//  - When a client sends back such an id, the session is created then, with
//    that id; clients that never return ids cost no objects of their own.
//  - Ids are 128 random bits; an id the server did not hand out (or whose
//    session ended) is treated as no id, so clients cannot choose ids.
//  - At most `max_sessions` sessions exist; beyond that, returning clients
//    are served from the pool. Remembered ids are capped too.
//  - Idle pool objects are ended after the same timeout as sessions.
//
// Thread safety: every method may be called from any thread. One mutex
// guards the tables; calls of one session are serialised by that session's
// own mutex, while calls of different sessions and pooled calls run in
// parallel. Objects are created and destroyed outside the table lock.
// A sweeper thread ends idle sessions and pool objects.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "http/remote_methods.hpp"

namespace ordalo::http {

class RestSessions {
 public:
  using Clock = std::chrono::steady_clock;

  RestSessions(SessionFactory factory, std::chrono::milliseconds timeout,
               std::size_t max_sessions = 1024);
  ~RestSessions();  // ends every session; no call may still be running

  RestSessions(const RestSessions&) = delete;
  RestSessions& operator=(const RestSessions&) = delete;

  // Runs `call` on the session the request's Pragma header value names (empty
  // when the request had none). Before `call` runs, `response_pragma` is set
  // to the value of the response's Pragma header. Exceptions of `call` and of
  // the session factory propagate.
  void Call(std::string_view request_pragma, std::string& response_pragma,
            const std::function<void(RemoteMethods&)>& call);

  // Ends every session and drops the pool and the remembered ids. Objects in
  // use by running calls are destroyed when those calls end.
  void EndAllSessions();

  std::size_t SessionCount() const;

  // The id that a Pragma header value names ("dssession=<id>" among its
  // comma-separated directives), or an empty view.
  static std::string_view SessionIdOf(std::string_view pragma);

 private:
  struct Session {
    std::mutex call_mutex;                   // serialises the session's calls
    std::unique_ptr<RemoteMethods> methods;  // guarded by call_mutex
    Clock::time_point last_used;             // guarded by mutex_
    int calls = 0;                           // running or waiting; guarded by mutex_
  };
  struct Idle {
    std::unique_ptr<RemoteMethods> methods;
    Clock::time_point since;
  };

  std::string NewId();
  std::string PragmaFor(const std::string& id) const;
  std::shared_ptr<Session> Acquire(std::string_view id, Clock::time_point now);
  void CallInSession(const std::string& id, const std::shared_ptr<Session>& session,
                     std::string& response_pragma,
                     const std::function<void(RemoteMethods&)>& call);
  void CallPooled(std::string& response_pragma, const std::function<void(RemoteMethods&)>& call);
  std::unique_ptr<RemoteMethods> TakeIdleOrCreate();
  void SweeperLoop();
  void Sweep(Clock::time_point now);

  const SessionFactory factory_;
  const std::chrono::milliseconds timeout_;
  const std::size_t max_sessions_;
  const std::size_t max_remembered_;

  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Session>, std::less<>> sessions_;
  std::map<std::string, Clock::time_point, std::less<>> issued_;  // ids handed out, not yet returned
  std::deque<std::string> issued_order_;                         // oldest first, to cap issued_
  std::vector<Idle> pool_;
  unsigned long generation_ = 0;  // bumped by EndAllSessions: older pooled objects are not returned

  std::condition_variable sweeper_wake_;  // with mutex_
  bool stopping_ = false;                 // guarded by mutex_
  std::thread sweeper_;
};

}  // namespace ordalo::http
