#pragma once
// RestDispatcher: the REST layer under "/datasnap/rest/". It maps
// <class>/<method>/<Tipo>/<payload> onto TSM.updateManipularDB of the
// client's session and wraps the answer as {"result":[<object>]}; refusals
// and exceptions become {"error":"<message>"} with status 500, unknown
// classes and methods status 404. The method name follows the HTTP verb: GET
// names it in full, POST without its "update" prefix (PUT and DELETE would
// add "accept" and "cancel", which name no method here). Path segments are
// percent-decoded one by one after the path is split; the query is ignored.
//
// Thread safety: Dispatch may be called from many threads at once; sessions
// serialise their own calls.

#include <string_view>

#include "http/http_server.hpp"

namespace ordalo::http {

class RestSessions;

class RestDispatcher {
 public:
  explicit RestDispatcher(RestSessions& sessions) : sessions_(sessions) {}

  // `path`: the request path without its query, beginning "/datasnap".
  HttpResponse Dispatch(const HttpRequest& request, std::string_view path) const;

 private:
  RestSessions& sessions_;
};

}  // namespace ordalo::http
