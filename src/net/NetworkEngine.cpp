#include "net/NetworkEngine.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>

#include "HTCipher.h"
#include "HTDNS.h"
#include "HTHost.h"
#include "HTLib.h"
#include "HTNet.h"
#include "HTPrompt.h"
#include "HTRequest.h"
#include "HTTCP.h"
#include "core/Literals.h"
#include "core/Unicode.h"
#include "docs/DocumentRecord.h"
#include "sys/System.h"

namespace {
// The second the program clock counts from.
long StartSecond() {
  static const long start = [] {
    timeval now;
    gettimeofday(&now, nullptr);
    return long(now.tv_sec);
  }();
  return start;
}

long SystemProgramClock() {
  timeval now;
  gettimeofday(&now, nullptr);
  return ProgramClock(long(now.tv_sec), long(now.tv_usec), StartSecond());
}

int64_t SystemWallClock() { return int64_t(time(nullptr)); }

// The tag of the wake-up pipe in the listener's event set.
constexpr uint64_t WakeTag = ~uint64_t(0);

// The engine whose library this thread drives now, and the engine whose
// listener runs on this thread.
thread_local const NTWK* driving = nullptr;
thread_local const NTWK* listening = nullptr;

// Lowers the wake-up limit to a deadline that is set and earlier.
void Lower(long& limit, long deadline) {
  if (deadline && deadline < limit) limit = deadline;
}
}  // namespace

long ProgramClock(long seconds, long microseconds, long startSeconds) {
  return (seconds - startSeconds) * 1000 + (microseconds >> 10);
}

NTWK::NTWK() {
  memset(ring_, 0, sizeof ring_);
  probeHost = "debian.org";
}

NTWK::~NTWK() {
  if (configured_ || running_) Terminate();
}

long NTWK::Now() const { return clock ? clock() : SystemProgramClock(); }

// ---- the ring ---------------------------------------------------------------------

int NTWK::PostCommand(uint64_t command) {
  {
    std::lock_guard<std::mutex> hold(ringLock_);
    if (full_) return 0;
    PushCommand(command);
  }
  AnnounceCommand();
  return 1;
}

int NTWK::PostLaunch(uint32_t id) {
  {
    std::lock_guard<std::mutex> hold(ringLock_);
    if (!full_ && waiting_.empty()) {
      PushCommand(NetCommand(NTWK_LAUNCH, id));
    } else if (long(waiting_.size()) < long(waitingLimit)) {
      // Launches keep their order: none passes one that waits.
      waiting_.push_back(id);
    } else {
      return 0;
    }
  }
  AnnounceCommand();
  return 1;
}

void NTWK::PushCommand(uint64_t command) {
  ring_[write_] = command;
  write_ = (write_ + 1) % NTWK_RING_SIZE;
  full_ = write_ == read_;
}

void NTWK::AnnounceCommand() {
  // A busy dispatch worker finds the command before it sleeps: it reads the
  // count after saying it sleeps, as this reads its saying after counting.
  // So does a worker that drives: it reads the count after letting go.
  queued_.fetch_add(1);
  // The listener staying awake takes it as surely (it reads the count
  // after it stops saying so).
  if (driving_.load() || listenerAwake_.load()) return;
  SignalDispatch();
}

bool NTWK::LaunchWaits(uint32_t id) const {
  for (uint32_t waiting : waiting_)
    if (waiting == id) return true;
  return false;
}

int NTWK::WaitingLaunches() {
  std::lock_guard<std::mutex> hold(ringLock_);
  return int(waiting_.size());
}

void NTWK::SignalDispatch() {
  if (!dispatchSleeping_.load()) return;
  dispatchWake_.Signal();
}

bool NTWK::TakeCommand(uint64_t& command) {
  {
    std::lock_guard<std::mutex> hold(ringLock_);
    if (read_ != write_ || full_) {
      command = ring_[read_];
      read_ = (read_ + 1) % NTWK_RING_SIZE;
      full_ = false;
    } else if (!waiting_.empty()) {
      // The workers' results in the ring come first; a waiting launch runs
      // when the ring is empty.
      command = NetCommand(NTWK_LAUNCH, waiting_.front());
      waiting_.pop_front();
    } else {
      return false;
    }
  }
  queued_.fetch_sub(1);
  room_.notify_all();
  return true;
}

int NTWK::PendingCommands() {
  std::lock_guard<std::mutex> hold(ringLock_);
  return full_ ? NTWK_RING_SIZE : int((write_ + NTWK_RING_SIZE - read_) % NTWK_RING_SIZE);
}

void NTWK::PostResult(uint64_t command) {
  while (!PostCommand(command)) {
    if (driving == this) {
      // Nobody else will take a command while this drives.
      uint64_t oldest;
      if (TakeCommand(oldest)) Execute(oldest);
      continue;
    }
    std::unique_lock<std::mutex> hold(ringLock_);
    if (!running_) return;  // nobody will take it any more
    room_.wait(hold, [this] { return !full_ || !running_; });
  }
}

// ---- workers --------------------------------------------------------------------

bool NTWK::TakeDrive() {
  bool free = false;
  if (!driving_.compare_exchange_strong(free, true)) return false;
  driving = this;
  return true;
}

bool NTWK::ReleaseDrive() {
  bool relisten = false;
  for (;;) {
    if (listenerWakeDeferred_) {
      listenerWakeDeferred_ = false;
      if (listening == this)
        relisten = true;
      else
        WakeListener();
    }
    driving = nullptr;
    driving_.store(false);
    // A command posted while this drove woke nobody: this runs it, unless
    // another worker took the drive meanwhile.
    if (queued_.load() <= 0 || !TakeDrive()) return relisten;
    RunCommands();
  }
}

bool NTWK::DrivenHere() const { return driving == this; }

bool NTWK::LendDrive() { return TakeDrive(); }

void NTWK::EndLentDrive() {
  bool wake = listenerWakeDeferred_;
  listenerWakeDeferred_ = false;
  driving = nullptr;
  driving_.store(false);
  if (wake) WakeListener();
  // A post while the caller drove woke nobody: it reads the drive after
  // counting, as this reads the count after letting go.
  if (queued_.load() > 0) SignalDispatch();
}

void NTWK::RunCommands() {
  uint64_t command;
  bool ran = false;
  while (TakeCommand(command)) {
    if (uint32_t(command) == NTWK_QUIT) {
      // Stops the dispatch worker, whichever worker took it.
      quit_ = true;
      dispatchWake_.Signal();
      break;
    }
    Execute(command);
    ran = true;
  }
  // A busy period ends with one host purge and one name purge.
  if (ran) {
    HTHost_purge();
    HTDNS_purge();
  }
  transfers_.store(HTNet_count());
}

template <class POST>
bool NTWK::PostAndDrive(POST post) {
  bool drive = TakeDrive();
  post();
  if (!drive) return false;  // the worker that drives runs what was posted
  RunCommands();
  return ReleaseDrive();
}

void NTWK::Dispatch() {
  while (running_ && !quit_) {
    if (queued_.load() > 0 && TakeDrive()) {
      RunCommands();
      ReleaseDrive();
      continue;
    }
    // Says it sleeps before it looks at the count again: a post either is
    // seen here or signals the wake, which keeps the signal until the wait.
    // Commands found while another worker drives are that worker's to run.
    dispatchSleeping_.store(true);
    if (running_ && !quit_ && !(queued_.load() > 0 && !driving_.load())) dispatchWake_.WhenEver();
    dispatchSleeping_.store(false);
  }
}

void NTWK::Execute(uint64_t command) {
  uint32_t opcode = uint32_t(command), operand = uint32_t(command >> 32);
  switch (opcode) {
    case NTWK_LAUNCH:
    case NTWK_SEND_BODY:
    case NTWK_FEED_BINARY:
    case NTWK_FEED_TEXT:
    case NTWK_CANCEL: {
      HTRequest* request = FindRequest(operand);
      if (!request) return;
      if (opcode == NTWK_LAUNCH) {
        if (IsReleased(request)) {
          // Cancelled before it went out: nothing is sent, and the cancel
          // that follows finds nothing.
          HTRequest_setContext(request, nullptr);
          RetireRequest(request);
          return;
        }
        PrepareBody(request);
        // A launch that fails has already ended through the after-filters.
        HTLaunch(request, 0);
        return;
      }
      if (opcode == NTWK_CANCEL) {
        // The caller let go of the document: nothing reaches it any more.
        HTRequest_setContext(request, nullptr);
        HTCancel(request);
        return;
      }
      if (opcode != NTWK_SEND_BODY) ApplyFedBody(request, nullptr, opcode == NTWK_FEED_TEXT);
      if (HTHost* host = HTNet_host(HTRequest_net(request))) HTHostDispatch(host, 0, HTEvent_SEND);
      return;
    }
    case NTWK_ONLINE_MODE: HTLib_setOnlineMode(operand ? HT_ONLINE : HT_OFFLINE); return;
    case NTWK_CREDENTIALS: SetCredentials(); return;
    case NTWK_PROXIES: RegisterProxies(); return;
    case NTWK_CERTIFICATES: ApplyCertificates(); return;
    default:
      if (opcode >= NTWK_LOOKUP_DONE && opcode <= NTWK_TIMEOUT) ExecuteChannel(opcode, operand);
  }
}

void NTWK::ExecuteChannel(uint32_t opcode, uint32_t index) {
  HTHost* host;
  int socket;
  if (opcode == NTWK_LOOKUP_DONE) {
    std::vector<in_addr> addresses;
    TEXT<char> name;
    bool resolved;
    {
      std::lock_guard<std::recursive_mutex> hold(channelLock_);
      if (int(index) >= channelCount_) return;
      NET_CHANNEL& c = channels_[index];
      host = c.host;
      name = c.name;
      resolved = c.resolved;
      addresses.swap(c.addresses);
      c = NET_CHANNEL();
      while (channelCount_ > 0 && !channels_[channelCount_ - 1].flags) channelCount_--;
    }
    HTdns* entry = resolved ? HTDNS_new(name.data, addresses.data(), int(addresses.size())) : nullptr;
    HTHost_setDNS(host, entry);
    return;
  }
  {
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    if (int(index) >= channelCount_) return;
    host = channels_[index].host;
    socket = channels_[index].socket;
  }
  if (!host) return;
  static const int operation[] = {0, 0, 0, 0, 0, HTEvent_READ, HTEvent_WRITE, HTEvent_SEND,
                                  HTEvent_FLUSH, HTEvent_IDLE, HTEvent_TIMEOUT};
  HTHostDispatch(host, socket, operation[opcode]);
}

void NTWK::Resolve() {
  while (running_) {
    {
      std::unique_lock<std::mutex> hold(resolverMutex_);
      resolverWake_.wait(hold, [this] { return resolverPending_ || !running_; });
      resolverPending_ = false;
    }
    for (;;) {
      if (!running_) return;
      int index = -1;
      TEXT<char> name;
      {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        for (int i = 0; i < channelCount_; i++)
          if (channels_[i].flags & CHANNEL_LOOKUP) {
            channels_[i].flags &= ~CHANNEL_LOOKUP;
            index = i;
            name = channels_[i].name;
            break;
          }
      }
      if (index >= 0) {
        std::vector<in_addr> found;
        if (name.count)
          HTSystemLookup(name.data, [](const in_addr* address, void* list) {
            static_cast<std::vector<in_addr>*>(list)->push_back(*address);
          }, &found);
        {
          std::lock_guard<std::recursive_mutex> hold(channelLock_);
          channels_[index].resolved = !found.empty();
          channels_[index].addresses.swap(found);
        }
        PostResult(NetCommand(NTWK_LOOKUP_DONE, uint32_t(index)));
        continue;
      }
      if (probe_.exchange(false)) {
        int up = probeHost.count && HTSystemLookup(probeHost.data, nullptr, nullptr) > 0;
        if (onConnectivity) onConnectivity(up);
        continue;
      }
      break;
    }
  }
}

namespace {
// The commands one listener round posts once it lets go of the channel
// lock. Each is added as it clears a channel flag that was set, one of five
// kinds, so a round holds at most five a channel: no allocation per round.
struct ROUND_COMMANDS {
  uint64_t list[5 * NTWK_CHANNELS];
  int count = 0;
  void push_back(uint64_t command) { list[count++] = command; }
  const uint64_t* begin() const { return list; }
  const uint64_t* end() const { return list + count; }
};
}  // namespace

long NTWK::PrepareListen(long now, std::vector<pollfd>& fds) {
  fds.clear();
  fds.push_back({pipe_[0], POLLIN, 0});
  long limit;
  ROUND_COMMANDS due;
  {
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    // With channels, a pass at least every step: a read or write deadline
    // registered meanwhile is never sooner than the next pass, so arming a
    // socket for an answer needs no wake of this worker.
    limit = now + (channelCount_ ? NTWK_LISTEN_STEP : NTWK_LISTEN_WAIT);
    for (int i = 0; i < channelCount_; i++) {
      NET_CHANNEL& c = channels_[i];
      if (!c.socket) continue;
      short events = 0;
      if (c.flags & CHANNEL_READ) {
        if (c.readDeadline && now >= c.readDeadline) {
          due.push_back(NetCommand(NTWK_TIMEOUT, uint32_t(i)));
          c.flags &= ~CHANNEL_READ;
        } else {
          events |= POLLIN;
          Lower(limit, c.readDeadline);
        }
      }
      if (c.flags & CHANNEL_WRITE) {
        if (c.writeDeadline && now >= c.writeDeadline) {
          due.push_back(NetCommand(NTWK_TIMEOUT, uint32_t(i)));
          c.flags &= ~CHANNEL_WRITE;
        } else {
          events |= POLLOUT;
          Lower(limit, c.writeDeadline);
        }
      }
      struct {
        uint32_t bit;
        long deadline;
        uint32_t opcode;
      } timers[] = {{CHANNEL_BODY, c.bodyDeadline, NTWK_BODY_TIMER},
                    {CHANNEL_FLUSH, c.flushDeadline, NTWK_FLUSH_TIMER},
                    {CHANNEL_IDLE, c.idleDeadline, NTWK_IDLE_TIMER}};
      for (auto& t : timers) {
        if (!(c.flags & t.bit)) continue;
        if (t.deadline && now >= t.deadline) {
          due.push_back(NetCommand(t.opcode, uint32_t(i)));
          c.flags &= ~t.bit;
        } else {
          Lower(limit, t.deadline);
        }
      }
      if (events) fds.push_back({c.socket, events, 0});
    }
    // Read under the lock: a registration after this pass wakes the
    // listener when it times something sooner.
    listenUntil_ = limit;
  }
  // Outside the channel lock: the dispatch worker needs it to make room.
  for (uint64_t command : due) PostResult(command);
  return limit > now ? limit - now : 0;
}

void NTWK::TakeReady(const std::vector<pollfd>& fds) { TakeReady(fds.data(), fds.size()); }

void NTWK::TakeReady(const pollfd* fds, size_t count) {
  ROUND_COMMANDS ready;
  {
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    for (size_t k = 1; k < count; k++) {
      if (!fds[k].revents) continue;
      for (int i = 0; i < channelCount_; i++) {
        NET_CHANNEL& c = channels_[i];
        if (c.socket != fds[k].fd) continue;
        bool readable = fds[k].revents & (POLLIN | POLLHUP | POLLERR);
        bool writable = fds[k].revents & (POLLOUT | POLLHUP | POLLERR);
        if (readable && (c.flags & CHANNEL_READ)) {
          ready.push_back(NetCommand(NTWK_READABLE, uint32_t(i)));
          c.flags &= ~CHANNEL_READ;
        }
        if (writable && (c.flags & CHANNEL_WRITE)) {
          ready.push_back(NetCommand(NTWK_WRITABLE, uint32_t(i)));
          c.flags &= ~CHANNEL_WRITE;
        }
        break;
      }
    }
  }
  for (uint64_t command : ready) PostResult(command);
}

void NTWK::TakeEvents(const epoll_event* events, int count) {
  ROUND_COMMANDS ready;
  {
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    for (int k = 0; k < count; k++) {
      uint64_t tag = events[k].data.u64;
      if (tag == WakeTag) {
        char drain[64];
        while (read(pipe_[0], drain, sizeof drain) > 0) {
        }
        continue;
      }
      uint32_t i = uint32_t(tag);
      int socket = int(tag >> 32);
      if (int(i) >= channelCount_ || channels_[i].socket != socket || !channels_[i].flags) continue;
      NET_CHANNEL& c = channels_[i];
      uint32_t happened = events[k].events;
      bool readable = happened & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP);
      bool writable = happened & (EPOLLOUT | EPOLLHUP | EPOLLERR);
      if (readable && (c.flags & CHANNEL_READ)) {
        ready.push_back(NetCommand(NTWK_READABLE, i));
        c.flags &= ~CHANNEL_READ;
      }
      if (writable && (c.flags & CHANNEL_WRITE)) {
        ready.push_back(NetCommand(NTWK_WRITABLE, i));
        c.flags &= ~CHANNEL_WRITE;
      }
      // One event disarms the socket: it waits again for what is left.
      c.waiting = 0;
      Arm(int(i));
    }
  }
  for (uint64_t command : ready) PostResult(command);
}

void NTWK::Listen() {
  listening = this;
  std::vector<pollfd> fds;
  epoll_event events[NTWK_CHANNELS + 1];
  bool active = false;  // the last round took events or ran a post
  while (running_) {
    long now = Now();
    long wait;
    // What ran meanwhile may have registered a sooner deadline: look again.
    if (PostAndDrive([&] { wait = PrepareListen(now, fds); })) continue;
    if (events_ >= 0) {
      // Sockets are armed by their registrations; deadlines come from the
      // pass. Descriptors the set does not take (files) are polled beside it.
      pollfd loose[NTWK_CHANNELS + 1] = {{events_, POLLIN, 0}};
      size_t looseCount = 1;
      {
        std::lock_guard<std::recursive_mutex> hold(channelLock_);
        for (int i = 0; i < channelCount_; i++) {
          const NET_CHANNEL& c = channels_[i];
          short wanted = short(((c.flags & CHANNEL_READ) ? POLLIN : 0) | ((c.flags & CHANNEL_WRITE) ? POLLOUT : 0));
          if (c.socket > 0 && !c.armed && wanted) loose[looseCount++] = {c.socket, wanted, 0};
        }
      }
      if (looseCount > 1) {
        int ready = poll(loose, nfds_t(looseCount), int(wait));
        if (!running_) return;
        if (ready > 0) PostAndDrive([&] { TakeReady(loose, looseCount); });
        // The set itself is read only when it has events.
        if (ready <= 0 || !(loose[0].revents & POLLIN)) continue;
        wait = 0;
      }
      if (active && wait > 0) {
        // Traffic was just here: the answer to what was sent, or a caller's
        // next launch, often comes within a few tens of microseconds, and
        // taken awake it costs no wake-up of this worker or the dispatch
        // worker. Then back to the pass, which times the deadlines.
        int n = StayAwake(events);
        if (!running_) return;
        if (n > 0) PostAndDrive([&] { TakeEvents(events, n); });
        if (n) continue;
      }
      int n = epoll_wait(events_, events, NTWK_CHANNELS + 1, int(wait));
      if (!running_) return;
      active = n > 0;
      if (n > 0) PostAndDrive([&] { TakeEvents(events, n); });
      continue;
    }
    int n = poll(fds.data(), nfds_t(fds.size()), int(wait));
    if (!running_) return;
    if (n < 0) continue;  // interrupted
    bool broken = false;
    for (size_t k = 1; k < fds.size(); k++) broken |= (fds[k].revents & POLLNVAL) != 0;
    if (broken) {
      PostAndDrive([&] { ResetChannels(); });
      continue;
    }
    if (fds[0].revents & POLLIN) {
      char drain[8];
      while (read(pipe_[0], drain, sizeof drain) > 0) {
      }
      if (n == 1) continue;
    }
    if (n > 0) PostAndDrive([&] { TakeReady(fds); });
  }
}

int NTWK::StayAwake(epoll_event* events) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(NTWK_AWAKE_MICROSECONDS);
  int n = 0;
  listenerAwake_.store(true);
  for (;;) {
    // Commands posted while another worker drives are that worker's.
    if (queued_.load(std::memory_order_relaxed) > 0 && !driving_.load(std::memory_order_relaxed)) break;
    n = epoll_wait(events_, events, NTWK_CHANNELS + 1, 0);
    if (n > 0 || !running_ || std::chrono::steady_clock::now() >= until) break;
    // Another thread ready on this processor (a caller, the server of a
    // loopback peer) runs first.
    sched_yield();
  }
  listenerAwake_.store(false);
  if (n > 0) return n;
  // A post seen, or one made before the flag fell, which signalled nobody.
  // While another worker drives it is that worker's, and this sleeps: it
  // does not wait awake for a drive that may last (a blocking read).
  if (queued_.load() > 0 && TakeDrive()) {
    RunCommands();
    ReleaseDrive();
    return -1;
  }
  return 0;
}

void NTWK::ResetChannels() {
  std::vector<uint64_t> failed;
  {
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    for (int i = 0; i < channelCount_; i++) {
      NET_CHANNEL& c = channels_[i];
      if (!c.socket) continue;
      int error = 0;
      socklen_t size = sizeof error;
      if (getsockopt(c.socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error) {
        failed.push_back(NetCommand(NTWK_TIMEOUT, uint32_t(i)));
        c.flags &= ~(CHANNEL_READ | CHANNEL_WRITE | CHANNEL_BODY | CHANNEL_FLUSH | CHANNEL_IDLE);
      }
    }
  }
  for (uint64_t command : failed) PostResult(command);
}

void NTWK::WakeListener() {
  if (pipe_[1] > 0) {
    char zero = 0;
    if (write(pipe_[1], &zero, 1) < 0) {
      // A full pipe wakes the listener all the same.
    }
  }
}

void NTWK::Arm(int index) {
  NET_CHANNEL& c = channels_[index];
  if (events_ < 0 || c.socket <= 0) return;
  epoll_event e = {};
  if (c.flags & CHANNEL_READ) e.events |= EPOLLIN | EPOLLRDHUP;
  if (c.flags & CHANNEL_WRITE) e.events |= EPOLLOUT;
  // Nothing to wait for: an event still armed finds the flags cleared.
  if (!e.events) return;
  e.events |= EPOLLONESHOT;
  // Already waiting for just that (an idle channel's next read): an event
  // that came meanwhile is taken with the flags as they are now.
  if (c.armed && c.waiting == e.events) return;
  e.data.u64 = uint64_t(uint32_t(c.socket)) << 32 | uint32_t(index);
  c.waiting = 0;
  if (c.armed && epoll_ctl(events_, EPOLL_CTL_MOD, c.socket, &e) == 0) {
    c.waiting = e.events;
    return;
  }
  // Not in the set yet, or a closed descriptor's number come back.
  if (epoll_ctl(events_, EPOLL_CTL_ADD, c.socket, &e) == 0 ||
      (errno == EEXIST && epoll_ctl(events_, EPOLL_CTL_MOD, c.socket, &e) == 0)) {
    c.armed = true;
    c.waiting = e.events;
  }
}

void NTWK::Disarm(NET_CHANNEL& c) {
  if (events_ >= 0 && c.socket > 0 && c.armed) epoll_ctl(events_, EPOLL_CTL_DEL, c.socket, nullptr);
  c.armed = false;
  c.waiting = 0;
}

void NTWK::WakeListenerAfterDrive() {
  if (driving == this)
    listenerWakeDeferred_ = true;
  else
    WakeListener();
}

void NTWK::WakeResolver() {
  std::lock_guard<std::mutex> hold(resolverMutex_);
  resolverPending_ = true;
  resolverWake_.notify_one();
}

// ---- channels -------------------------------------------------------------------

int NTWK::TakeFreeChannel(HTHost* host) {
  for (int i = 0; i < NTWK_CHANNELS; i++)
    if (!channels_[i].flags) {
      channels_[i] = NET_CHANNEL();
      channels_[i].host = host;
      channels_[i].flags = CHANNEL_USED;
      if (i >= channelCount_) channelCount_ = i + 1;
      return i;
    }
  return -1;
}

int NTWK::ResolveHost(void* context, HTHost* host, HTRequest* request) {
  NTWK* me = static_cast<NTWK*>(context);
  if (!me || !request || !HTRequest_context(request)) return 0;
  {
    std::lock_guard<std::recursive_mutex> hold(me->channelLock_);
    int i = me->TakeFreeChannel(host);
    if (i < 0) return 0;
    me->channels_[i].flags |= CHANNEL_LOOKUP;
    const char* name = HTHost_name(host);
    me->channels_[i].name = name ? name : "";
  }
  me->WakeResolver();
  return 1;
}

int NTWK::RegisterSocket(void* context, HTHost* host, int socket, HTOperation operation) {
  NTWK* me = static_cast<NTWK*>(context);
  if (!me || socket <= 0) return 0;
  long now = me->Now();
  std::lock_guard<std::recursive_mutex> hold(me->channelLock_);
  int i = -1;
  for (int k = 0; k < me->channelCount_; k++)
    if (me->channels_[k].flags && me->channels_[k].socket == socket) {
      i = k;
      break;
    }
  if (i < 0) {
    i = me->TakeFreeChannel(host);
    if (i < 0) return 0;
    me->channels_[i].socket = socket;
  }
  NET_CHANNEL& c = me->channels_[i];
  if (host) c.host = host;
  // The listener needs waking only when it must watch something new or
  // time something sooner; a watch it already keeps only moves its
  // deadline later, which it reads again when it next wakes.
  uint32_t watched = c.flags & (CHANNEL_READ | CHANNEL_WRITE);
  bool wake = true;
  long due = 0;  // the deadline this registration sets
  switch (operation) {
    case HTEvent_READ:
      // An idle watch has no read deadline: the new one may come sooner.
      wake = !(watched & CHANNEL_READ) || (c.flags & CHANNEL_IDLE);
      c.flags = (c.flags & ~CHANNEL_IDLE) | CHANNEL_READ;
      due = c.readDeadline = now + NTWK_READ_WAIT;
      break;
    case HTEvent_WRITE:
      wake = !(watched & CHANNEL_WRITE) || (c.flags & CHANNEL_IDLE);
      c.flags = (c.flags & ~CHANNEL_IDLE) | CHANNEL_WRITE;
      due = c.writeDeadline = now + NTWK_WRITE_WAIT;
      break;
    case HTEvent_SEND:
      c.flags = (c.flags & ~CHANNEL_IDLE) | CHANNEL_BODY | CHANNEL_READ;
      due = c.bodyDeadline = now + NTWK_BODY_WAIT;
      break;
    case HTEvent_FLUSH:
      c.flags = (c.flags & ~CHANNEL_IDLE) | CHANNEL_FLUSH;
      due = c.flushDeadline = now + NTWK_FLUSH_WAIT;
      break;
    case HTEvent_IDLE:
      // Watched without a read deadline: a peer closing is seen.
      wake = !(watched & CHANNEL_READ);
      c.flags |= CHANNEL_READ | CHANNEL_IDLE;
      c.readDeadline = 0;
      due = c.idleDeadline = now + NTWK_IDLE_WAIT;
      break;
    default: break;
  }
  // With an event set the socket is armed here and the listener, asleep
  // on the set, sees it at once: it needs waking only for a sooner deadline.
  if (me->events_ >= 0) {
    me->Arm(i);
    // What the set does not take (a file) is polled: the listener must see it.
    wake = (due && due < me->listenUntil_) || !c.armed;
  }
  if (wake) me->WakeListenerAfterDrive();
  return 1;
}

int NTWK::UnregisterSocket(void* context, int socket, HTOperation operation) {
  NTWK* me = static_cast<NTWK*>(context);
  if (!me || socket <= 0) return 0;
  std::lock_guard<std::recursive_mutex> hold(me->channelLock_);
  for (int i = 0; i < me->channelCount_; i++) {
    NET_CHANNEL& c = me->channels_[i];
    if (!c.flags || c.socket != socket) continue;
    static const uint32_t bit[] = {0, CHANNEL_READ, CHANNEL_WRITE, CHANNEL_BODY, CHANNEL_FLUSH, CHANNEL_IDLE};
    if (operation == HTEvent_CLOSE) {
      // The descriptor may be reused at once: the listener must stop
      // watching it now (its event set already has, not a polled one).
      bool polled = me->events_ < 0 || !c.armed;
      me->Disarm(c);
      c = NET_CHANNEL();
      while (me->channelCount_ > 0 && !me->channels_[me->channelCount_ - 1].flags) me->channelCount_--;
      // The listener itself builds its next poll from the table: no wake-up.
      if (polled && listening != me) me->WakeListener();
    } else if (operation >= HTEvent_READ && operation <= HTEvent_IDLE) {
      // A dropped watch needs no wake-up: an event the listener still sees
      // finds the flag cleared and is ignored, and its next pass leaves the
      // socket out.
      c.flags &= ~bit[operation];
    }
    return 1;
  }
  return 0;
}

int NTWK::LayChannelCount() {
  std::lock_guard<std::recursive_mutex> hold(channelLock_);
  return channelCount_;
}

NET_CHANNEL NTWK::LayChannel(int index) {
  std::lock_guard<std::recursive_mutex> hold(channelLock_);
  return index >= 0 && index < NTWK_CHANNELS ? channels_[index] : NET_CHANNEL();
}

int NTWK::CheckConnection() {
  if (!running_) return 0;
  int64_t now = wallClock ? wallClock() : SystemWallClock();
  {
    std::lock_guard<std::mutex> hold(resolverMutex_);
    if (lastProbe_ && now - lastProbe_ <= NTWK_PROBE_INTERVAL) return 0;
    lastProbe_ = now;
  }
  probe_ = true;
  WakeResolver();
  return 1;
}

// ---- life -----------------------------------------------------------------------

int NTWK::Configure() {
  std::lock_guard<std::mutex> hold(configureLock_);
  if (configured_) return 1;
  std::string folder;
  if (cipherFolder) {
    folder = cipherFolder;
  } else {
    TEXT<char> encoded;
    UNCD::EncodeFileName(System.executableFolder.data, System.executableFolder.count, encoded);
    folder.assign(encoded.data ? encoded.data : "", size_t(encoded.count));
  }
  if (!HTCipher_attach(folder.c_str())) return 0;
  if (!HTLib_isInitialized()) {
    HTLibInit(int64_t(StartSecond()));
    HTLib_setPlatform("Linux");
    for (int status : {301, 302, 303, 305, 307, 308})
      HTNet_addAfter(OnRedirection, nullptr, this, status, HT_FILTER_MIDDLE);
    HTNet_addAfter(OnRequestDone, nullptr, this, HT_ALL, HT_FILTER_LAST);
    HTSetEventManager(this, ResolveHost, RegisterSocket, UnregisterSocket);
    HTSetPromptManager(this, GetLabel, PromptUser);
    bool online;
    {
      std::lock_guard<std::mutex> hold(profileLock_);
      online = profile.online;
    }
    HTLib_setOnlineMode(online ? HT_ONLINE : HT_OFFLINE);
    SetCredentials();
    RegisterProxies();
    ApplyCertificates();
  }
  running_ = true;
  quit_ = false;
  bool ok = pipe(pipe_) == 0;
  if (ok) {
    fcntl(pipe_[0], F_SETFL, O_NONBLOCK);
    fcntl(pipe_[1], F_SETFL, O_NONBLOCK);
    // The listener's event set, with the wake-up pipe; without one it polls.
    events_ = epoll_create1(EPOLL_CLOEXEC);
    epoll_event wake = {};
    wake.events = EPOLLIN;
    wake.data.u64 = WakeTag;
    if (events_ >= 0 && epoll_ctl(events_, EPOLL_CTL_ADD, pipe_[0], &wake) != 0) {
      close(events_);
      events_ = -1;
    }
    dispatcher_ = std::thread([this] { Dispatch(); });
    resolver_ = std::thread([this] { Resolve(); });
    listener_ = std::thread([this] { Listen(); });
  } else {
    pipe_[0] = pipe_[1] = 0;
  }
  if (!ok) {
    Terminate();
    return 0;
  }
  configured_ = true;
  return 1;
}

void NTWK::StopWorkers() {
  running_ = false;
  WakeListener();
  WakeResolver();
  dispatchWake_.Signal();
  {
    std::lock_guard<std::mutex> hold(ringLock_);
    room_.notify_all();
  }
  for (std::thread* t : {&listener_, &resolver_, &dispatcher_})
    if (t->joinable()) t->join();
}

void NTWK::Terminate() {
  StopWorkers();
  for (int& end : pipe_) {
    if (end > 0) close(end);
    end = 0;
  }
  if (events_ >= 0) close(events_);
  events_ = -1;
  // The library ends its transactions; their completions retire the requests.
  if (HTLib_isInitialized()) {
    HTLibTerminate();
  }
  {
    std::lock_guard<std::mutex> hold(requestLock_);
    for (auto it = requests_.Top(); it; ++it) {
      HTRequest* r = *it;
      HTRequest_setContext(r, nullptr);
      HTRequest_delete(r);
    }
    requests_.Erase();
    released_.clear();
  }
  {
    std::lock_guard<std::mutex> hold(bodyLock_);
    bodies_.clear();
  }
  transfers_.store(0);
  {
    std::lock_guard<std::mutex> hold(ringLock_);
    read_ = write_ = 0;
    full_ = false;
    waiting_.clear();
    queued_ = 0;
  }
  {
    std::lock_guard<std::recursive_mutex> hold(channelLock_);
    for (NET_CHANNEL& c : channels_) c = NET_CHANNEL();
    channelCount_ = 0;
  }
  configured_ = false;
}

// ---- console --------------------------------------------------------------------

void NTWK::AttachConsole(NET_CONSOLE* console) {
  std::lock_guard<std::mutex> hold(consoleLock_);
  console_ = console;
}

void NTWK::WriteConsole(int literal, const DCMT* document, const char* reason) {
  std::lock_guard<std::mutex> hold(consoleLock_);
  if (!console_) return;
  TEXT<char16_t> line;
  if (document) {
    // Never the credentials of an address.
    WURI shown(document->address);
    if (!shown.IsOpaque()) shown.user.Clear(), shown.password.Clear();
    TEXT<char> address;
    shown.LayFetchAddress(address);
    if (address.count) line.Decode(address.data, int(address.count));
  }
  line.Append(u": ").Append(Literals[literal]);
  if (reason && *reason) {
    TEXT<char16_t> wide;
    line.Append(u" (").Append(wide.Decode(reason, int(strlen(reason)))).Append(u")");
  }
  if (document && document->first.IsValid()) {
    WURI first;
    if (first.Configure(document->first.LayData(), nullptr, 0)) {
      if (!first.IsOpaque()) first.user.Clear(), first.password.Clear();
      TEXT<char> address;
      first.LayFetchAddress(address);
      TEXT<char16_t> wide;
      if (address.count) line.Append(u" (").Append(wide.Decode(address.data, int(address.count))).Append(u") ");
    }
  }
  line.Append(u'\n');
  console_->SetNotice(line);
}
