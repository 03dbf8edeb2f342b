// Reading HTTP requests as the loopback test servers receive them: where a
// request ends (its head and a Content-Length or chunked body) and its parts.
#pragma once
#include <strings.h>

#include <cstdlib>
#include <string>

struct HTTP_REQUEST {
  std::string method;
  std::string target;       // as sent: origin form or absolute form
  std::string contentType;  // the Content-Type header's value, or empty
  std::string body;
};

// The value of a header in a request head (names match without case), or empty.
inline std::string HttpHeader(const std::string& head, const char* name) {
  const std::string key = std::string(name) + ":";
  for (size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
    if (strncasecmp(head.c_str() + at + 2, key.c_str(), key.size()) != 0) continue;
    size_t from = at + 2 + key.size(), to = head.find("\r\n", from);
    while (from < head.size() && head[from] == ' ') ++from;
    return head.substr(from, to == std::string::npos ? std::string::npos : to - from);
  }
  return std::string();
}

// The size of a chunked body starting at `at` up to its last chunk and the
// empty line after it (no trailers), or 0 while it is still coming.
inline size_t ChunkedBodySize(const std::string& in, size_t at) {
  const size_t start = at;
  for (;;) {
    size_t eol = in.find("\r\n", at);
    if (eol == std::string::npos) return 0;
    size_t size = size_t(strtoul(in.c_str() + at, nullptr, 16));
    at = eol + 2 + size + 2;
    if (at > in.size()) return 0;
    if (!size) return at - start;
  }
}

// The size of the first whole request in the bytes received, head and body,
// or 0 while it is still coming.
inline size_t HttpRequestSize(const std::string& in) {
  size_t end = in.find("\r\n\r\n");
  if (end == std::string::npos) return 0;
  if (HttpHeader(in.substr(0, end + 2), "Transfer-Encoding").find("chunked") != std::string::npos) {
    size_t body = ChunkedBodySize(in, end + 4);
    return body ? end + 4 + body : 0;
  }
  std::string length = HttpHeader(in.substr(0, end + 2), "Content-Length");
  size_t whole = end + 4 + (length.empty() ? 0 : size_t(strtoul(length.c_str(), nullptr, 10)));
  return in.size() >= whole ? whole : 0;
}

// The parts of one whole request.
inline HTTP_REQUEST ParseHttpRequest(const std::string& raw) {
  HTTP_REQUEST r;
  size_t end = raw.find("\r\n\r\n");
  std::string head = raw.substr(0, end == std::string::npos ? raw.size() : end + 2);
  std::string line = head.substr(0, head.find("\r\n"));
  size_t a = line.find(' '), b = line.rfind(' ');
  r.method = line.substr(0, a);
  if (a != std::string::npos && b > a) r.target = line.substr(a + 1, b - a - 1);
  r.contentType = HttpHeader(head, "Content-Type");
  if (end != std::string::npos) r.body = raw.substr(end + 4);
  return r;
}
