#pragma once
// The JavaScript client of the server's remote methods ("serverfunctions.js"),
// which browser front ends load from the server itself. It is written beside
// the static files on demand and rewritten when the server program is newer.
//
// Thread safety: RefreshJsProxy may be called from many threads at once; the
// writes are serialised and each replaces the file atomically.

#include <filesystem>
#include <string>

namespace ordalo::http {

// The file's content: a client for TSM.updateManipularDB that builds the URL
// /datasnap/rest/TSM/updateManipularDB/<Tipo>/<payload>, with every "/" of
// the payload written as "!@$" before it is percent-encoded.
std::string JsProxySource();

// Writes JsProxySource() to `file` when it is missing or older than
// `executable` (a missing executable never counts as newer). The text goes to
// a temporary file in the same folder first and is then renamed over `file`,
// so readers never see half a file and a symbolic link at `file` is replaced,
// never written through. Returns false when the file could not be written.
bool RefreshJsProxy(const std::filesystem::path& file, const std::filesystem::path& executable);

}  // namespace ordalo::http
