#pragma once
// StaticFiles: maps a request path onto a file below the root folder, for the
// listed extensions only (css, js, png, htm/html, jpg/jpeg/jpe, gif), never
// under the top folder "templates". Before "serverfunctions.js" is looked up
// the JavaScript client is refreshed in its folder (see js_proxy.hpp).
//
// A request must never reach anything outside the root: segments are decoded
// one by one and "." or ".." segments, segments starting with ".", and
// decoded separators or NUL bytes are refused; the folder and the file are
// then compared as canonical paths against the canonical root, so symbolic
// links leading out of the root are refused too.
//
// Thread safety: const methods may be called from many threads at once.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ordalo::http {

class StaticFiles {
 public:
  struct File {
    std::filesystem::path path;  // canonical
    std::string content_type;
  };

  // `executable`: the program whose modification time decides when the
  // JavaScript client is rewritten.
  StaticFiles(std::filesystem::path root, std::filesystem::path executable);

  // The regular file that `request_path` (still percent-encoded, without the
  // query) names, or nullopt when there is none or it may not be served.
  std::optional<File> Resolve(std::string_view request_path) const;

  // The content type served for a file extension (without the dot, any case),
  // or nullptr when files with that extension are not served.
  static const char* ContentTypeFor(std::string_view extension);

 private:
  const std::filesystem::path root_;
  const std::filesystem::path executable_;
};

}  // namespace ordalo::http
