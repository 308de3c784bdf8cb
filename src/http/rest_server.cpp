/*
 * Wires the REST server together: the constructor builds sessions, static files, the dispatcher
 * and the web module in member order, then gives the listeners a handler that sends every request
 * through WebModule::Handle. The other methods forward to the listeners or the sessions.
 */
#include "http/rest_server.hpp"

#include <utility>

namespace ordalo::http {

namespace {

// Copies only the connection and thread settings; the session timeout and session cap go to
// RestSessions instead.
HttpLimits LimitsOf(const RestSettings& settings) {
  HttpLimits limits;
  limits.request_limit = settings.header_limit;
  limits.request_timeout = settings.request_timeout;
  limits.idle_timeout = settings.idle_timeout;
  limits.max_connections = settings.max_connections;
  limits.handler_threads = settings.handler_threads;
  limits.handler_queue = settings.handler_queue;
  return limits;
}

}  // namespace

RestServer::RestServer(SessionFactory factory, RestSettings settings)
    : sessions_(std::move(factory), settings.session_timeout, settings.max_sessions),
      files_(settings.root, settings.executable),
      rest_(sessions_),
      web_(rest_, files_),
      listeners_([this](const HttpRequest& request) { return web_.Handle(request); },
                 LimitsOf(settings)) {}

// Stops the listeners before any member is destroyed, so no worker thread is still inside web_
// while the parts go.
RestServer::~RestServer() { listeners_.Stop(); }

void RestServer::Start(const std::vector<std::string>& ports) { listeners_.Start(ports); }

void RestServer::Stop() { listeners_.Stop(); }

void RestServer::EndAllSessions() { sessions_.EndAllSessions(); }

std::vector<int> RestServer::ActivePorts() const { return listeners_.ActivePorts(); }

bool RestServer::AnyActive() const { return listeners_.AnyActive(); }

std::size_t RestServer::SessionCount() const { return sessions_.SessionCount(); }

}  // namespace ordalo::http
