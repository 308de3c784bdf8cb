/*
 * Holds the browser client script as fixed text and writes it to disk when the file is missing or
 * older than the server executable. RefreshJsProxy compares modification times and writes the text
 * to a uniquely named hidden file beside the target. It then renames that file over the target,
 * and on any failure removes it and returns false.
 */
#include "http/js_proxy.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>

namespace ordalo::http {

std::string JsProxySource() {
  return R"JS(// Client of the order server's remote methods, class TSM.
// Written by the server; it is rewritten when the server program is newer.
"use strict";

function TSM(baseUrl) {
  this.baseUrl = baseUrl || "";
  this.sessionId = null;
}

// The payload travels as one URL path segment, so each "/" is sent as "!@$".
TSM.encodePayload = function (sql) {
  return encodeURIComponent(String(sql).split("/").join("!@$"));
};

TSM.prototype.updateManipularDB_URL = function (Tipo, SQL) {
  return this.baseUrl + "/datasnap/rest/TSM/updateManipularDB/" +
      encodeURIComponent(String(Tipo)) + "/" + TSM.encodePayload(SQL);
};

// Calls updateManipularDB(Tipo, SQL); callback(error, result) receives the
// method's object, e.g. {"dados":[...]}, or an Error.
TSM.prototype.updateManipularDB = function (Tipo, SQL, callback) {
  var self = this;
  var request = new XMLHttpRequest();
  request.open("GET", this.updateManipularDB_URL(Tipo, SQL), true);
  if (this.sessionId) {
    request.setRequestHeader("Pragma", "dssession=" + this.sessionId);
  }
  request.onreadystatechange = function () {
    if (request.readyState !== 4) return;
    var pragma = request.getResponseHeader("Pragma") || "";
    var match = /dssession=([^,;\s]+)/.exec(pragma);
    if (match) self.sessionId = match[1];
    var answer = null;
    try {
      answer = JSON.parse(request.responseText);
    } catch (e) {
      callback(new Error("HTTP " + request.status + ": " + request.responseText), null);
      return;
    }
    if (answer && answer.result) {
      callback(null, answer.result[0]);
    } else {
      callback(new Error(answer && answer.error ? answer.error : "HTTP " + request.status), null);
    }
  };
  request.send();
};
)JS";
}

bool RefreshJsProxy(const std::filesystem::path& file, const std::filesystem::path& executable) {
  namespace fs = std::filesystem;
  // The mutex serialises writers within this process; the counter, together with the process id,
  // gives each temporary file a distinct name.
  static std::mutex write_mutex;
  static std::atomic<unsigned> counter{0};
  std::lock_guard lock(write_mutex);

  std::error_code ec;
  // exists also reports false on an error, so a file that cannot be checked is written anew.
  if (fs::exists(file, ec)) {
    const auto file_time = fs::last_write_time(file, ec);
    if (ec) return false;
    const auto program_time = fs::last_write_time(executable, ec);
    // A missing or unreadable executable sets ec, which keeps the present file.
    if (ec || file_time >= program_time) return true;  // up to date
  }

  const fs::path temporary =
      file.parent_path() / ("." + file.filename().string() + "." + std::to_string(::getpid()) + "." +
                            std::to_string(counter++) + ".tmp");
  {
    // O_EXCL: never write through anything already lying at the temporary name.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::string text = JsProxySource();
    std::size_t written = 0;
    // write may take only part of the text, so the loop resumes after the bytes already written.
    // It retries on EINTR and stops on a zero return or any other error.
    while (written < text.size()) {
      const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    // close is checked as well, since a write error may surface only there.
    const bool closed = ::close(fd) == 0;
    if (written != text.size() || !closed) {
      fs::remove(temporary, ec);
      return false;
    }
  }
  // The temporary file lies in the same folder, so rename replaces file in a single step.
  fs::rename(temporary, file, ec);
  if (ec) {
    fs::remove(temporary, ec);
    return false;
  }
  return true;
}

}  // namespace ordalo::http
