#pragma once
// WebModule: answers one HTTP request. In order: every answer gets the
// cross-origin headers, and a request naming headers in
// "Access-Control-Request-Headers" is answered there as a preflight (empty
// 200); paths beginning "/datasnap" go to the REST dispatcher; paths naming a
// servable file below the root get that file; everything else, "/" included,
// gets the default page.
//
// Thread safety: Handle may be called from many listener worker threads at once.

#include <string_view>

#include "http/http_server.hpp"

namespace ordalo::http {

class RestDispatcher;
class StaticFiles;

class WebModule {
 public:
  static constexpr std::string_view kDefaultPage =
      "<html><heading/><body>DataSnap Server</body></html>";

  WebModule(const RestDispatcher& rest, const StaticFiles& files) : rest_(rest), files_(files) {}

  HttpResponse Handle(const HttpRequest& request) const;

 private:
  const RestDispatcher& rest_;
  const StaticFiles& files_;
};

}  // namespace ordalo::http
