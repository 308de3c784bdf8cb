#pragma once
// RestServer: the HTTP side of the order server as the host sees it: up to
// four listeners, the REST layer with its sessions, static files and the
// default page. "Iniciar" calls Start with the four port boxes; "Parar" calls
// EndAllSessions and Stop.
//
// Thread safety: every method may be called from any thread. Requests are
// served on the listeners' worker threads; calls of one REST session are
// serialised, calls of different sessions run in parallel. Destroying the
// server stops it first.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "http/http_server.hpp"
#include "http/remote_methods.hpp"
#include "http/rest_dispatcher.hpp"
#include "http/rest_sessions.hpp"
#include "http/static_files.hpp"
#include "http/web_module.hpp"

namespace ordalo::http {

struct RestSettings {
  // Folder of the static files (the program folder).
  std::filesystem::path root = ".";
  // The program, whose modification time decides when "serverfunctions.js"
  // is rewritten.
  std::filesystem::path executable = "/proc/self/exe";
  // Largest request header, which carries the whole payload in the URL, and
  // largest request body.
  std::size_t header_limit = std::size_t{4} << 20;
  // A REST session without requests for this long ends.
  std::chrono::milliseconds session_timeout{1200000};
  // A request must arrive whole within this time of its first byte.
  std::chrono::milliseconds request_timeout{10000};
  // A connection without traffic for this long is closed.
  std::chrono::milliseconds idle_timeout{60000};
  std::size_t max_connections = 10000;
  // Threads that run requests, and requests that may wait for one of them.
  std::size_t handler_threads = 32;
  std::size_t handler_queue = 256;
  std::size_t max_sessions = 1024;
};

class RestServer {
 public:
  RestServer(SessionFactory factory, RestSettings settings);
  ~RestServer();

  RestServer(const RestServer&) = delete;
  RestServer& operator=(const RestServer&) = delete;

  // Starts a listener for each port text that is a number above 0 (at most
  // four; slots already listening are left alone). Throws std::runtime_error
  // when a port cannot be opened.
  void Start(const std::vector<std::string>& ports);
  // Closes the listeners and their connections.
  void Stop();
  // Ends every REST session.
  void EndAllSessions();

  std::vector<int> ActivePorts() const;
  bool AnyActive() const;
  std::size_t SessionCount() const;

 private:
  // Declared in dependency order: the listeners go first on destruction, so
  // no request can reach a part already destroyed.
  RestSessions sessions_;
  StaticFiles files_;
  RestDispatcher rest_;
  WebModule web_;
  HttpListeners listeners_;
};

}  // namespace ordalo::http
