// The accepting half of the servers the network tests run in their own
// threads: it listens on 127.0.0.1 and hands each connection to the
// server's own `serve`, one after another or each on a thread of its own.
#pragma once
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "LoopbackListener.h"

struct LOOPBACK_SERVER {
  int listenFd = -1;
  int port = 0;
  // Serves each connection on a thread of its own (a client spreading its
  // requests over several connections) instead of one after another.
  bool concurrent = false;

  // Listens at a port the system chooses and accepts until Stop; `serve`
  // gets each connection, which is closed when it returns. False when no
  // socket could listen.
  bool Listen(std::function<void(int fd)> serve) {
    listenFd = ListenOnLoopback(port);
    if (listenFd < 0) return false;
    serveConnection = std::move(serve);
    acceptor = std::thread([this] {
      for (;;) {
        int fd = accept(listenFd, nullptr, nullptr);
        if (fd < 0) return;
        bool apart;
        {
          std::lock_guard<std::mutex> lock(counted);
          accepted++;
          apart = concurrent;
          if (apart) served.emplace_back([this, fd] { ServeAndClose(fd); });
        }
        if (!apart) ServeAndClose(fd);
      }
    });
    return true;
  }
  // Stops accepting and waits for the connections being served: their
  // clients must have closed them.
  void Stop() {
    if (listenFd < 0) return;
    shutdown(listenFd, SHUT_RDWR);
    if (acceptor.joinable()) acceptor.join();
    for (std::thread& t : served) t.join();
    served.clear();
    close(listenFd);
    listenFd = -1;
  }
  // The connections accepted so far.
  int Accepted() {
    std::lock_guard<std::mutex> lock(counted);
    return accepted;
  }

private:
  void ServeAndClose(int fd) {
    serveConnection(fd);
    close(fd);
  }

  std::function<void(int fd)> serveConnection;
  std::thread acceptor;
  std::mutex counted;  // over accepted and served
  int accepted = 0;
  std::vector<std::thread> served;
};
