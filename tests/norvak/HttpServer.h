// The scripted HTTP server of the loopback tests, on 127.0.0.1: it records
// the request bytes and sends canned answers, cut at chosen offsets. A test
// may wrap each accepted socket in a channel of its own (TLS).
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HTHost.h"
#include "HTNet.h"
#include "HTRequest.h"
#include "HttpRequestKit.h"
#include "LoopbackServer.h"
#include "StreamSupport.h"

namespace {
// An accepted connection as the server reads and writes it.
struct CHANNEL {
  int fd = -1;
  virtual ~CHANNEL() = default;
  virtual ssize_t Read(void* buffer, size_t size) { return read(fd, buffer, size); }
  virtual ssize_t Write(const void* bytes, size_t size) { return write(fd, bytes, size); }
};

struct ANSWER {
  std::string text;
  std::vector<size_t> cuts;  // offsets where the text is cut into separate writes
  bool close = false;        // close the connection after it
};

struct HTTP_SERVER : LOOPBACK_SERVER {
  std::mutex m;
  std::deque<ANSWER> answers;
  std::vector<std::string> requests;  // the raw requests received, with their bodies
  size_t batch = 1;  // requests gathered before their answers go out together
  // With `concurrent` set, each connection is served on a thread of its own,
  // each request answered with what `reply` makes of it instead of the
  // queued answers.
  std::function<ANSWER(const std::string& request)> reply;
  // Wraps an accepted socket; a null channel drops the connection.
  std::function<std::unique_ptr<CHANNEL>(int fd)> open;

  void Start() { ASSERT_TRUE(Listen([this](int fd) { ServeSocket(fd); })); }
  void ServeSocket(int fd) {
    if (open) {
      std::unique_ptr<CHANNEL> channel = open(fd);
      if (channel) Serve(*channel);
    } else {
      CHANNEL plain;
      plain.fd = fd;
      Serve(plain);
    }
  }
  void Serve(CHANNEL& channel) {
    std::string in;
    std::vector<ANSWER> pending;
    char buffer[4096];
    for (;;) {
      size_t whole;
      while ((whole = HttpRequestSize(in)) != 0) {
        std::lock_guard<std::mutex> lock(m);
        requests.push_back(in.substr(0, whole));
        in.erase(0, whole);
        if (reply) {
          pending.push_back(reply(requests.back()));
          continue;
        }
        if (answers.empty()) return;
        pending.push_back(answers.front());
        answers.pop_front();
      }
      if (!pending.empty() && (pending.size() >= batch || pending.back().close)) {
        bool closing = false;
        if (pending.size() > 1) {  // answers sent together in one write
          std::string all;
          for (ANSWER& a : pending) all += a.text, closing |= a.close;
          if (channel.Write(all.data(), all.size()) < 0) return;
        } else {
          ANSWER& a = pending.front();
          closing = a.close;
          size_t at = 0;
          std::vector<size_t> cuts = a.cuts;
          cuts.push_back(a.text.size());
          for (size_t cut : cuts) {
            if (cut > at && channel.Write(a.text.data() + at, cut - at) < 0) return;
            at = cut;
            usleep(1000);  // separate reads on the other side are likelier; the result does not depend on it
          }
        }
        pending.clear();
        if (closing) return;
      }
      ssize_t n = channel.Read(buffer, sizeof buffer);
      if (n <= 0) return;
      in.append(buffer, size_t(n));
    }
  }
  void Add(ANSWER a) {
    std::lock_guard<std::mutex> lock(m);
    answers.push_back(std::move(a));
  }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(m);
    return requests;
  }
};

struct RESULT {
  int status = 0;
  bool done = false;
  int version = 0;  // the host's version and mode when the request ended
  int mode = -1;
  COLLECTOR body;
};

[[maybe_unused]] int Completion(HTRequest* request, HTResponse*, void*, int status) {
  if (RESULT* result = static_cast<RESULT*>(HTRequest_context(request))) {
    result->status = status;
    result->done = true;
    HTHost* host = HTNet_host(HTRequest_net(request));
    result->version = HTHost_version(host);
    result->mode = HTHost_mode(host);
  }
  return 0;
}

}  // namespace
