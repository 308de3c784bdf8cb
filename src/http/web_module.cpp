/*
 * Answers one request. A non-blank Access-Control-Request-Headers is echoed back in an otherwise
 * empty response; paths whose first segment starts with "datasnap" go to the REST dispatcher;
 * servable files are read whole; anything else gets the default page. Every response then gets the
 * cross-origin headers.
 */
#include "http/web_module.hpp"
#include "common/text.hpp"

#include <fstream>
#include <iterator>
#include <string>

#include "http/cross_origin.hpp"
#include "http/http_url.hpp"
#include "http/rest_dispatcher.hpp"
#include "http/static_files.hpp"

namespace ordalo::http {

namespace {

// Blank means nothing but spaces and control characters.
std::string_view TrimControls(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// A file that cannot be opened or fails while being read makes Handle fall back to the default
// page.
bool ReadWholeFile(const std::filesystem::path& path, std::string& content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

HttpResponse WebModule::Handle(const HttpRequest& request) const {
  HttpResponse response;
  const std::string* requested = request.FindHeader("Access-Control-Request-Headers");
  // A value of only blanks and control characters counts as absent, so the request is routed
  // normally.
  if (requested != nullptr && !TrimControls(*requested).empty()) {
    response.headers.emplace_back("Access-Control-Allow-Headers", *requested);
  } else {
    const std::string_view path = RequestPath(request.target);
    std::optional<StaticFiles::File> file;
    // substr(1) skips the first character; the test is a case-insensitive prefix, so e.g.
    // "/DATASNAPX" also goes to the dispatcher.
    if (StartsWithIgnoreCase(path.substr(1), "datasnap")) {
      response = rest_.Dispatch(request, path);
    } else if ((file = files_.Resolve(path)) && ReadWholeFile(file->path, response.body)) {
      response.content_type = file->content_type;
    } else {
      // Also replaces any part of a file read before the read failed.
      response.body = std::string(kDefaultPage);
      response.content_type = "text/html";
    }
  }
  AddCrossOriginHeaders(response.headers);
  return response;
}

}  // namespace ordalo::http
