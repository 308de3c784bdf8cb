/*
 * Resolves a request path to a servable file. It decodes and checks each segment, checks the
 * extension, and then canonicalises the folder and the file and compares them against the
 * canonical root. The excluded top folder is refused twice: once by the request's first segment
 * and once by where the resolved file really lies. For the JavaScript client's name,
 * RefreshJsProxy runs on the target folder before the file is looked up.
 */
#include "http/static_files.hpp"
#include "common/text.hpp"

#include <iterator>
#include <system_error>
#include <utility>
#include <vector>

#include "http/http_url.hpp"
#include "http/js_proxy.hpp"

namespace ordalo::http {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kExcludedFolder = "templates";
constexpr std::string_view kProxyName = "serverfunctions.js";

// A decoded segment that names an ordinary entry of its folder.
bool IsPlainName(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;  // ".", "..", hidden files
  // The length-3 view includes the NUL byte, which a plain string literal would end before.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// Both paths canonical. With `allow_same`, `path` may be the root itself.
bool IsInside(const fs::path& root, const fs::path& path, bool allow_same) {
  // lexically_relative gives an empty path when the two cannot be related, "." for the root
  // itself, and a path starting ".." for anything outside.
  const fs::path relative = path.lexically_relative(root);
  if (relative.empty()) return false;
  const fs::path first = *relative.begin();
  if (first == "..") return false;
  if (first == ".") return allow_same && relative == ".";
  return true;
}

}  // namespace

StaticFiles::StaticFiles(fs::path root, fs::path executable)
    : root_(std::move(root)), executable_(std::move(executable)) {}

const char* StaticFiles::ContentTypeFor(std::string_view extension) {
  static constexpr std::pair<std::string_view, const char*> kTypes[] = {
      {"css", "text/css"},   {"js", "text/javascript"}, {"png", "image/x-png"},
      {"htm", "text/html"},  {"html", "text/html"},     {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"}, {"jpe", "image/jpeg"},    {"gif", "image/gif"},
  };
  for (const auto& [listed, type] : kTypes) {
    // Case-insensitive; e.g. "PNG" gives image/x-png and "txt" gives nullptr.
    if (EqualsIgnoreCase(listed, extension)) return type;
  }
  return nullptr;
}

std::optional<StaticFiles::File> StaticFiles::Resolve(std::string_view request_path) const {
  std::vector<std::string> names;
  for (std::string_view segment : SplitPath(request_path)) {
    if (segment.empty()) continue;
    // Each segment is decoded before it is checked, so an encoded "..", slash or NUL is caught
    // too.
    std::string name = PercentDecode(segment);
    if (!IsPlainName(name)) return std::nullopt;
    names.push_back(std::move(name));
  }
  if (names.empty()) return std::nullopt;
  // Applies only when the first name is a folder, i.e. more names follow it.
  if (names.size() > 1 && EqualsIgnoreCase(names.front(), kExcludedFolder)) return std::nullopt;

  const std::string& name = names.back();
  const std::size_t dot = name.rfind('.');
  // The extension is what follows the last dot; a name without a dot is refused.
  if (dot == std::string::npos) return std::nullopt;
  const char* content_type = ContentTypeFor(std::string_view(name).substr(dot + 1));
  if (content_type == nullptr) return std::nullopt;

  std::error_code ec;
  // The root is canonicalised on every request; when it cannot be resolved, nothing is served.
  const fs::path root = fs::canonical(root_, ec);
  if (ec) return std::nullopt;
  fs::path folder = root;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) folder /= names[i];
  folder = fs::canonical(folder, ec);
  // allow_same lets a file that lies directly in the root pass.
  if (ec || !IsInside(root, folder, true) || !fs::is_directory(folder, ec)) return std::nullopt;

  if (EqualsIgnoreCase(name, kProxyName)) RefreshJsProxy(folder / name, executable_);

  // Canonicalised after the refresh, so a freshly written client is found; the file must lie
  // strictly inside the root and be a regular file.
  const fs::path file = fs::canonical(folder / name, ec);
  if (ec || !IsInside(root, file, false) || !fs::is_regular_file(file, ec)) return std::nullopt;
  // A link inside the root may still lead into the excluded folder.
  const fs::path relative = file.lexically_relative(root);
  // More than one component means the file sits below a top folder; e.g. a link resolving to
  // templates/x.css is refused.
  if (std::next(relative.begin()) != relative.end() &&
      EqualsIgnoreCase(relative.begin()->string(), kExcludedFolder)) {
    return std::nullopt;
  }
  return File{file, content_type};
}

}  // namespace ordalo::http
