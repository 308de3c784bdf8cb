#pragma once
// The remote methods of one client session's server module, as the REST layer
// sees them. The REST layer creates one object per REST session through a
// SessionFactory and calls it from the thread of the connection that carries
// the request; calls of one session never overlap (the REST layer serialises
// them), calls of different sessions run in parallel.

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace ordalo::http {

class RemoteMethods {
 public:
  virtual ~RemoteMethods() = default;

  // The Food service's one remote method: operation code and decoded URL
  // segment in, the answer object out. Exceptions escape to the REST layer,
  // which answers them as {"error": message}.
  virtual nlohmann::ordered_json updateManipularDB(int tipo, const std::string& sql) = 0;

  // Idle objects are kept and handed to new sessions (a request without a
  // session header is a new session each time). Asked before one serves a
  // new session: false when it cannot stand for a freshly made one, and a
  // new one is made instead.
  virtual bool ReadyForNewSession() { return true; }
};

using SessionFactory = std::function<std::unique_ptr<RemoteMethods>()>;

}  // namespace ordalo::http
