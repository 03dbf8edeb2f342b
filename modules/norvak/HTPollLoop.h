// A poll loop serving the library's events on the calling thread: names are
// resolved in turn, sockets watched for reading and writing, and a buffered
// writer's delayed flush served once the library's clock passes its delay.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "HTEvent.h"
#include "HTHost.h"

struct HTPollWatch {
  HTHost* host = nullptr;
  bool read = false;
  bool write = false;
  bool flush = false;   // a buffered writer waits for its delay
  int64_t flushAt = 0;  // on the library's clock
};

class HTPollLoop {
 public:
  std::map<int, HTPollWatch> sockets;
  std::vector<HTHost*> resolving;
  int resolves = 0;
  // Set by loops on a clock of their own: called with the time a flush still
  // waits, which the clock then skips instead of the poll waiting for it.
  void (*skip)(int64_t ms) = nullptr;

  // Makes this loop the library's event manager.
  void Install() { HTSetEventManager(this, Resolve, Register, Unregister); }

  // One round of events, waiting at most waitMs; false when nothing is left
  // to wait for.
  bool Step(int waitMs);

  static int Resolve(void* loop, HTHost* host, HTRequest* request);
  static int Register(void* loop, HTHost* host, int socket, HTOperation op);
  static int Unregister(void* loop, int socket, HTOperation op);
};
