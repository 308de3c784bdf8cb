#include "http/rest_dispatcher.hpp"
#include "common/text.hpp"

#include <charconv>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "http/http_url.hpp"
#include "http/remote_methods.hpp"
#include "http/rest_sessions.hpp"

namespace ordalo::http {

namespace {

using nlohmann::ordered_json;

constexpr std::string_view kClassName = "TSM";
constexpr std::string_view kMethodName = "updateManipularDB";
constexpr std::size_t kParameterCount = 2;

HttpResponse JsonResponse(int status, const ordered_json& body) {
  HttpResponse response;
  response.status = status;
  response.content_type = "application/json";
  // Answers are meant to be UTF-8 already; a stray byte must not lose the answer.
  response.body = body.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  return response;
}

HttpResponse ErrorResponse(int status, const std::string& message) {
  ordered_json body = ordered_json::object();
  body["error"] = message;
  return JsonResponse(status, body);
}

// Client text quoted in a message, cut short: the payload may be megabytes.
std::string Quoted(std::string_view text) {
  constexpr std::size_t kMax = 64;
  // A 100-character text gives its first 64 characters followed by "...'".
  return "'" + std::string(text.substr(0, kMax)) + (text.size() > kMax ? "...'" : "'");
}

// The prefix the REST layer puts before a method name for each HTTP verb.
bool VerbPrefix(std::string_view verb, std::string_view& prefix) {
  // The prefix is joined to the method segment, so a POST to .../TSM/ManipularDB/... names
  // "updateManipularDB", just as a GET to .../TSM/updateManipularDB/... does; any other verb finds
  // no entry and fails.
  static constexpr std::pair<std::string_view, std::string_view> kPrefixes[] = {
      {"GET", ""}, {"POST", "update"}, {"PUT", "accept"}, {"DELETE", "cancel"}};
  for (const auto& [listed, listed_prefix] : kPrefixes) {
    if (verb == listed) {
      prefix = listed_prefix;
      return true;
    }
  }
  return false;
}

bool ParseInt32(std::string_view text, int& value) {
  // A leading "+" is dropped because from_chars rejects it, except before "-", so "+-5" still
  // fails; a lone "+" is kept and fails too.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
  std::int32_t parsed = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // Trailing characters, as in "12a", or a value outside int32 (result_out_of_range) also fail.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return false;
  value = parsed;
  return true;
}

// Every Pragma header of the request, joined as one directive list.
std::string PragmaOf(const HttpRequest& request) {
  std::string pragma;
  for (const auto& [name, value] : request.headers) {
    if (!EqualsIgnoreCase(name, "Pragma")) continue;
    // Two headers "dssession=a" and "x" give "dssession=a,x".
    if (!pragma.empty()) pragma += ',';
    pragma += value;
  }
  return pragma;
}

}  // namespace

HttpResponse RestDispatcher::Dispatch(const HttpRequest& request, std::string_view path) const {
  // "/datasnap/rest/TSM/updateManipularDB/3/abc" gives six segments: four fixed ones and two
  // parameters. A trailing "/" adds an empty segment and makes the count three.
  const std::vector<std::string_view> segments = SplitPath(path);
  if (segments.size() < 4 || !EqualsIgnoreCase(segments[0], "datasnap") ||
      !EqualsIgnoreCase(segments[1], "rest")) {
    return ErrorResponse(404, "No REST resource at this path");
  }
  const std::string class_name = PercentDecode(segments[2]);
  if (!EqualsIgnoreCase(class_name, kClassName)) {
    return ErrorResponse(404, "Class " + Quoted(class_name) + " not found");
  }
  std::string_view prefix;
  if (!VerbPrefix(request.method, prefix)) {
    return ErrorResponse(404, "No REST method answers HTTP " + Quoted(request.method));
  }
  const std::string method_name = std::string(prefix) + PercentDecode(segments[3]);
  if (!EqualsIgnoreCase(method_name, kMethodName)) {
    return ErrorResponse(404, "Method " + Quoted(method_name) + " not found in class TSM");
  }

  const std::size_t given = segments.size() - 4;
  if (given != kParameterCount) {
    return ErrorResponse(500, "TSM.updateManipularDB takes " + std::to_string(kParameterCount) +
                                  " parameters, " + std::to_string(given) + " given");
  }
  const std::string tipo_text = PercentDecode(segments[4]);
  int tipo = 0;
  if (!ParseInt32(tipo_text, tipo)) {
    return ErrorResponse(500, "Parameter Tipo: " + Quoted(tipo_text) + " is not a valid integer");
  }
  const std::string sql = PercentDecode(segments[5]);

  std::string response_pragma;
  HttpResponse response;
  try {
    ordered_json result;
    sessions_.Call(PragmaOf(request), response_pragma,
                   [&](RemoteMethods& methods) { result = methods.updateManipularDB(tipo, sql); });
    ordered_json body = ordered_json::object();
    body["result"] = ordered_json::array();
    body["result"].push_back(std::move(result));
    response = JsonResponse(200, body);
  } catch (const std::exception& e) {
    response = ErrorResponse(500, e.what());
  } catch (...) {
    response = ErrorResponse(500, "Unknown error");
  }
  // This runs after the try, so whatever Call left in response_pragma is returned even when an
  // exception was caught.
  if (!response_pragma.empty()) response.headers.emplace_back("Pragma", response_pragma);
  return response;
}

}  // namespace ordalo::http
