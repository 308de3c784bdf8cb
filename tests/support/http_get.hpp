/*
 * Makes one blocking libcurl request and returns status, body and raw headers in an HttpReply; any
 * method is sent as a custom verb, POST with an empty body, under a 60-second limit.
 */
#pragma once
// Test support: a small blocking HTTP client over libcurl.

#include <curl/curl.h>

#include <string>
#include <vector>

namespace ordalo::testing {

struct HttpReply {
  long status = 0;
  std::string body;
  std::string headers;
  bool ok = false;  // the exchange happened
};

inline HttpReply HttpRequest(const std::string& url, const std::string& method = "GET",
                             const std::vector<std::string>& headers = {}) {
  HttpReply r;
  CURL* c = curl_easy_init();
  // Unary + turns the captureless lambda into the plain function pointer the C callback option
  // takes; it appends each chunk to the string given as user data and reports every byte taken.
  auto sink = +[](char* p, size_t s, size_t n, void* ud) {
    static_cast<std::string*>(ud)->append(p, s * n);
    return s * n;
  };
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (method == "POST") curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, sink);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, sink);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &r.headers);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
  curl_slist* list = nullptr;
  for (auto& h : headers) list = curl_slist_append(list, h.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
  r.ok = curl_easy_perform(c) == CURLE_OK;
  // Read even when perform fails; with no response the status stays 0.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
  curl_slist_free_all(list);
  curl_easy_cleanup(c);
  return r;
}

}  // namespace ordalo::testing
