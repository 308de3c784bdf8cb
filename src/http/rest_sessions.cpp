#include "http/rest_sessions.hpp"
#include "common/text.hpp"

#include <algorithm>
#include <iterator>
#include <random>
#include <stdexcept>
#include <utility>

#include "http/http_url.hpp"

namespace ordalo::http {

namespace {

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Runs a function when the scope ends, however it ends.
template <class F>
class OnExit {
 public:
  explicit OnExit(F f) : f_(std::move(f)) {}
  // Runs even when the call throws, so call counters and pool returns happen on every path.
  ~OnExit() { f_(); }
  OnExit(const OnExit&) = delete;
  OnExit& operator=(const OnExit&) = delete;

 private:
  F f_;
};

}  // namespace

// Remembered ids are capped at four per allowed session, never below 4096; with 1024 sessions the
// cap is 4096.
RestSessions::RestSessions(SessionFactory factory, std::chrono::milliseconds timeout,
                           std::size_t max_sessions)
    : factory_(std::move(factory)),
      timeout_(timeout),
      max_sessions_(max_sessions),
      max_remembered_(std::max<std::size_t>(4096, max_sessions * 4)) {
  // The body runs after every member is initialised, so the sweeper only ever sees complete
  // tables.
  sweeper_ = std::thread([this] { SweeperLoop(); });
}

RestSessions::~RestSessions() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  sweeper_wake_.notify_all();
  // The sweeper is joined before the sessions end, so Sweep never runs on tables being torn down.
  sweeper_.join();
  EndAllSessions();
}

std::string_view RestSessions::SessionIdOf(std::string_view pragma) {
  constexpr std::string_view kKey = "dssession=";
  for (;;) {
    const std::size_t comma = pragma.find(',');
    const std::string_view directive = TrimBlanks(pragma.substr(0, comma));
    if (StartsWithIgnoreCase(directive, kKey)) return TrimBlanks(directive.substr(kKey.size()));
    if (comma == std::string_view::npos) return {};
    pragma.remove_prefix(comma + 1);
  }
}

std::string RestSessions::NewId() {
  // Ids are the only thing that ties requests to a session: make them
  // unguessable, 128 bits from the system's random source.
  static std::mutex random_mutex;
  static std::random_device random;
  // The shared random_device is used under its own lock; the id is the four 32-bit values in
  // decimal, joined by dots.
  std::uint32_t parts[4];
  {
    std::lock_guard lock(random_mutex);
    for (auto& part : parts) part = random();
  }
  return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]) +
         "." + std::to_string(parts[3]);
}

std::string RestSessions::PragmaFor(const std::string& id) const {
  // dssessionexpires carries the timeout in milliseconds, e.g. 1200000 with the default settings.
  return "dssession=" + id + ",dssessionexpires=" + std::to_string(timeout_.count());
}

void RestSessions::Call(std::string_view request_pragma, std::string& response_pragma,
                        const std::function<void(RemoteMethods&)>& call) {
  const std::string_view id = SessionIdOf(request_pragma);
  if (!id.empty()) {
    if (auto session = Acquire(id, Clock::now())) {
      CallInSession(std::string(id), session, response_pragma, call);
      return;
    }
  }
  // Reached with no id, or with an id naming neither a live session nor a recently issued id; the
  // pooled call answers with a fresh id.
  CallPooled(response_pragma, call);
}

// Returns the session with its call already counted, so the sweeper cannot end it between Acquire
// and CallInSession.
std::shared_ptr<RestSessions::Session> RestSessions::Acquire(std::string_view id, Clock::time_point now) {
  std::shared_ptr<Session> expired;  // destroyed after the lock is released
  std::lock_guard lock(mutex_);
  if (auto it = sessions_.find(id); it != sessions_.end()) {
    Session& session = *it->second;
    // A session with calls pending is kept even past its timeout.
    if (session.calls > 0 || now - session.last_used < timeout_) {
      ++session.calls;
      session.last_used = now;
      return it->second;
    }
    expired = std::move(it->second);  // ended; the sweeper has not got to it yet
    sessions_.erase(it);
    return nullptr;
  }
  // A remembered id becomes a session only while younger than timeout_ and below the session cap;
  // its issued_order_ entry stays until Sweep or the cap pops it.
  if (auto it = issued_.find(id);
      it != issued_.end() && now - it->second < timeout_ && sessions_.size() < max_sessions_) {
    // The client sent back an id we handed out: from now on it has a session.
    issued_.erase(it);
    auto session = std::make_shared<Session>();
    session->calls = 1;
    session->last_used = now;
    sessions_.emplace(std::string(id), session);
    return session;
  }
  return nullptr;
}

void RestSessions::CallInSession(const std::string& id, const std::shared_ptr<Session>& session,
                                 std::string& response_pragma,
                                 const std::function<void(RemoteMethods&)>& call) {
  // Declared before call_lock, so it runs after call_mutex is released; refreshing last_used there
  // makes the timeout count from the end of the call.
  OnExit release([&] {
    std::lock_guard lock(mutex_);
    --session->calls;
    session->last_used = Clock::now();
  });
  // A request waiting here already counts in calls, so a queued request keeps the session alive.
  std::lock_guard call_lock(session->call_mutex);
  response_pragma = PragmaFor(id);
  // The object is taken on the session's first call and kept until the session ends; if the
  // factory throws, the next call tries again.
  if (!session->methods) session->methods = TakeIdleOrCreate();
  call(*session->methods);
}

void RestSessions::CallPooled(std::string& response_pragma,
                              const std::function<void(RemoteMethods&)>& call) {
  const std::string id = NewId();
  unsigned long generation;
  {
    std::lock_guard lock(mutex_);
    issued_.emplace(id, Clock::now());
    issued_order_.push_back(id);
    // Beyond max_remembered_ the oldest ids are forgotten first.
    while (issued_order_.size() > max_remembered_) {
      issued_.erase(issued_order_.front());
      issued_order_.pop_front();
    }
    // An object borrowed before EndAllSessions sees a newer generation_ on return and is destroyed
    // instead of pooled.
    generation = generation_;
  }
  std::unique_ptr<RemoteMethods> methods = TakeIdleOrCreate();
  OnExit give_back([&] {
    std::unique_ptr<RemoteMethods> discard;  // destroyed after the lock is released
    std::lock_guard lock(mutex_);
    if (generation == generation_ && !stopping_) {
      pool_.push_back(Idle{std::move(methods), Clock::now()});
    } else {
      discard = std::move(methods);
    }
  });
  response_pragma = PragmaFor(id);
  call(*methods);
}

// Takes from the back of pool_, the most recently returned. An object whose ReadyForNewSession is
// false or throws is dropped and the next one is asked. Only an empty pool creates an object; a
// factory returning null becomes runtime_error.
std::unique_ptr<RemoteMethods> RestSessions::TakeIdleOrCreate() {
  for (;;) {
    std::unique_ptr<RemoteMethods> methods;
    {
      std::lock_guard lock(mutex_);
      if (pool_.empty()) break;
      // Most recently used first, so that the pool's cold end can time out.
      methods = std::move(pool_.back().methods);
      pool_.pop_back();
    }
    bool ready = false;
    try {
      ready = methods->ReadyForNewSession();
    } catch (const std::exception&) {
    }
    if (ready) return methods;
    // Destroyed here, outside the lock; the next idle one is asked.
  }
  std::unique_ptr<RemoteMethods> methods = factory_();
  if (!methods) throw std::runtime_error("REST session could not be created");
  return methods;
}

// Swaps the tables out under the lock and bumps generation_; sessions still in use survive through
// their shared_ptr until their calls end.
void RestSessions::EndAllSessions() {
  decltype(sessions_) sessions;
  std::vector<Idle> pool;
  {
    std::lock_guard lock(mutex_);
    sessions.swap(sessions_);
    pool.swap(pool_);
    issued_.clear();
    issued_order_.clear();
    ++generation_;
  }
  // Sessions and objects are destroyed here, outside the lock.
}

std::size_t RestSessions::SessionCount() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

// Ends sessions with no calls that were unused for timeout_, expired remembered ids and expired
// idle objects; the local vectors are declared before the lock, so all of these are destroyed
// after it is released.
void RestSessions::Sweep(Clock::time_point now) {
  std::vector<std::shared_ptr<Session>> dead_sessions;  // destroyed after the lock is released
  std::vector<Idle> dead_idle;
  std::lock_guard lock(mutex_);
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    if (it->second->calls == 0 && now - it->second->last_used >= timeout_) {
      dead_sessions.push_back(std::move(it->second));
      it = sessions_.erase(it);
    } else {
      ++it;
    }
  }
  // Ids are remembered in the order they were handed out.
  while (!issued_order_.empty()) {
    auto it = issued_.find(issued_order_.front());
    // Stops at the first id still valid; ids already gone from issued_ (returned as sessions, or
    // cleared) are only popped.
    if (it != issued_.end() && now - it->second < timeout_) break;
    if (it != issued_.end()) issued_.erase(it);
    issued_order_.pop_front();
  }
  // stable_partition keeps fresh objects in order at the front, so the most recently returned
  // stays at the back where TakeIdleOrCreate looks.
  auto idle_end = std::stable_partition(pool_.begin(), pool_.end(),
                                 [&](const Idle& idle) { return now - idle.since < timeout_; });
  std::move(idle_end, pool_.end(), std::back_inserter(dead_idle));
  pool_.erase(idle_end, pool_.end());
}

void RestSessions::SweeperLoop() {
  // A quarter of the timeout, kept between 10 ms and 1 s; the default 1200000 ms gives 1 s.
  const auto interval = std::clamp<std::chrono::milliseconds>(
      timeout_ / 4, std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // Returns at once when the destructor sets stopping_ and notifies; Sweep runs with the lock
    // released because it takes mutex_ itself.
    if (sweeper_wake_.wait_for(lock, interval, [this] { return stopping_; })) break;
    lock.unlock();
    Sweep(Clock::now());
    lock.lock();
  }
}

}  // namespace ordalo::http
