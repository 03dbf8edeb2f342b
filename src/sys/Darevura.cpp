// Inter-process channels.
#include "sys/Darevura.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <thread>

#include "core/Spawner.h"
#include "sys/Paths.h"
#include "sys/System.h"

void (*ChannelInvitePage)(PAGE*, int) = nullptr;
int ChannelPeerWait = ChannelPeerWaitMs;
uid_t ChannelPeerUser = geteuid();
long ChannelReceiveTimeout = 15;

namespace {

enum : unsigned { OpenedHere = 1, PageChannel = 2, Watched = 4 };

struct ROW {
  SNPS_CLNT* client;
  PLGN_TLKT toolkit;
  int socket;
  short number;
  unsigned char flags;
  int owed;  // responses this side stopped waiting for; dropped when they come
  unsigned serial;  // changes whenever the row gets a socket: a descriptor number may be reused
  // The thread that reads the socket now, and how deep (a reader serving a
  // request may ask the peer in turn); no one else reads meanwhile.
  std::thread::id reader;
  int depth;
};

ROW ChannelTable[ChannelRows];
int PluginProcess[2];
int CommandPort[2];
int AlertPipe[2];
TEXT<char16_t> SocketFolder;
SPWN ChannelDaemon;
LOCK Synchrony;
bool ListenerRunning = false;
bool ListenerStop = false;

const long Piece = 4096;

void WakeListener() {
  if (AlertPipe[1] > 0) {
    char byte = 1;
    ssize_t w = write(AlertPipe[1], &byte, 1);
    (void)w;
  }
}

unsigned SocketSerial = 0;

// Told whenever a reader leaves a socket.
std::condition_variable_any ReaderGone;

// Synchrony as a lock the condition can release.
struct HOLD {
  void lock() { Synchrony.On(); }
  void unlock() { Synchrony.Off(); }
};

void ClearRow(ROW& row) {
  row = ROW{nullptr, 0, 0, 0, 0, 0, 0, std::thread::id(), 0};
  ReaderGone.notify_all();
}



void CloseSocket(int& socket) {
  if (socket > 0) {
    shutdown(socket, SHUT_RDWR);
    close(socket);
  }
  socket = 0;
}

ROW* FindRowOf(SNPS_CLNT* client) {
  for (ROW& row : ChannelTable)
    if (row.client && row.client == client) return &row;
  return nullptr;
}

ROW* FindRowBySocket(int socket) {
  for (ROW& row : ChannelTable)
    if (row.client && row.socket == socket) return &row;
  return nullptr;
}

// Makes this thread the socket's reader (under Synchrony), taking the row
// from the listener. With wait, until another thread's read ends; without,
// false while another thread reads. The row may be gone after a wait: the
// caller finds it again.
bool TakeReading(ROW*& row, SNPS_CLNT* client, int socket, bool wait) {
  std::thread::id self = std::this_thread::get_id();
  while (row && row->depth > 0 && row->reader != self) {
    if (!wait) return false;
    HOLD hold;
    ReaderGone.wait(hold);
    row = FindRowOf(client);
    if (row && row->socket != socket) row = nullptr;
  }
  if (!row) return false;
  row->reader = self;
  ++row->depth;
  if (row->flags & Watched) {
    row->flags &= ~Watched;
    WakeListener();
  }
  return true;
}

void SetBlocking(int socket, bool blocking) {
  int f = fcntl(socket, F_GETFL);
  if (f < 0) return;
  fcntl(socket, F_SETFL, blocking ? (f & ~O_NONBLOCK) : (f | O_NONBLOCK));
}

void SetReceiveTimeout(int socket) {
  struct timeval t = {ChannelReceiveTimeout, 0};
  setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
}

// Lays the folder of the channel sockets (under Synchrony): again whenever
// no channel or host uses it, so a folder removed meanwhile (a cleaner of
// the temporary folder, another runtime folder) is made afresh.
bool GrantSocketFolder() {
  bool inUse = PluginProcess[0] > 0 || PluginProcess[1] > 0;
  for (const ROW& row : ChannelTable) inUse = inUse || row.client;
  if (inUse && !SocketFolder.IsEmpty()) return true;
  return SYST::LayPrivateFolder(SocketFolder) != 0;
}

// The socket path of a channel number; false when it does not fit.
bool SocketAddress(int number, struct sockaddr_un& address) {
  TEXT<char16_t> path(SocketFolder);
  char16_t digits[21];
  Stringize(number, digits);
  path.Append(u"ipcsck").Append(digits);
  TEXT<char> utf8;
  if (!EncodePath(path.data, utf8) || utf8.count >= long(sizeof address.sun_path)) return false;
  memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  memcpy(address.sun_path, utf8.data, size_t(utf8.count));
  return true;
}

bool WriteCommand(int toolkit, int a, int b) {
  int fd = CommandPort[toolkit];
  if (fd <= 0) return false;
  int command[2] = {a, b};
  return write(fd, command, sizeof command) == ssize_t(sizeof command);
}

// Reads exactly n bytes; the count read (less at an end, an error, a time-out,
// or no data on a non-blocking socket).
long ReadFully(int socket, void* buffer, long n, int flags) {
  long got = 0;
  char* p = static_cast<char*>(buffer);
  while (got < n) {
    long want = n - got < Piece ? n - got : Piece;
    ssize_t r = recv(socket, p + got, size_t(want), flags);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += r;
  }
  return got;
}

void WaitDaemonGone() {
  for (int i = 0; i < 2000; ++i) {
    ChannelDaemon.lock.On();
    bool gone = ChannelDaemon.thread == 0;
    ChannelDaemon.lock.Off();
    if (gone) return;
    struct timespec t = {0, 1000000};
    nanosleep(&t, nullptr);
  }
}

// Starts the listener unless it runs (under Synchrony).
bool GrantListener() {
  if (ListenerRunning) {
    ListenerStop = false;
    return true;
  }
  WaitDaemonGone();
  if (pipe2(AlertPipe, O_CLOEXEC) != 0) {
    AlertPipe[0] = AlertPipe[1] = 0;
    return false;
  }
  ListenerStop = false;
  ListenerRunning = true;
  if (!ChannelDaemon.Launch(ChannelListen)) {
    ListenerRunning = false;
    close(AlertPipe[0]);
    close(AlertPipe[1]);
    AlertPipe[0] = AlertPipe[1] = 0;
    return false;
  }
  return true;
}

// At process exit the listener is stopped before its worker object goes, so
// that the worker does not have to cancel it.
struct MODULE_END {
  ~MODULE_END() {
    Synchrony.On();
    bool running = ListenerRunning;
    if (running) {
      ListenerStop = true;
      WakeListener();
    }
    Synchrony.Off();
    if (running) WaitDaemonGone();
  }
};
MODULE_END ModuleEnd;

// Asks the listener to stop when no channel is left (under Synchrony).
void ReleaseListener() {
  for (ROW& row : ChannelTable)
    if (row.client) return;
  if (ListenerRunning) {
    ListenerStop = true;
    WakeListener();
  }
}

// Ends the host program of a toolkit when it has no channel left (under Synchrony).
void ReleaseHost(int toolkit) {
  for (ROW& row : ChannelTable)
    if (row.client && (row.flags & OpenedHere) && !(row.flags & PageChannel) &&
        row.toolkit == toolkit)
      return;
  if (CommandPort[toolkit] > 0) {
    WriteCommand(toolkit, 3, 0);
    close(CommandPort[toolkit]);
    CommandPort[toolkit] = 0;
  }
  if (PluginProcess[toolkit] > 0) SYST::TerminateProcess(PluginProcess[toolkit], 3000);
  PluginProcess[toolkit] = 0;
}

// Starts the host program of a toolkit (under Synchrony); whether one runs.
bool GrantHost(int toolkit) {
  if (PluginProcess[toolkit] > 0) return true;
  TEXT<char16_t> program(System.executableFolder);
  program.Append(u"ooo").Append('1' + toolkit);
  TEXT<char> utf8;
  if (!EncodePath(program.data, utf8) || access(utf8.data, X_OK) != 0) return false;
  int command[2];
  if (pipe(command) != 0) return false;
  fcntl(command[1], F_SETFD, FD_CLOEXEC);
  if (CommandPort[toolkit] > 0) close(CommandPort[toolkit]);
  CommandPort[toolkit] = command[1];
  char16_t digits[21];
  Stringize(command[0], digits);
  TEXT<char16_t> marker(ChannelHostMarker);
  const char16_t* arguments[] = {marker.data, digits, SocketFolder.data, nullptr};
  PluginProcess[toolkit] = SYST::LaunchProcess(program.data, arguments, nullptr);
  close(command[0]);
  if (PluginProcess[toolkit] <= 0) {
    PluginProcess[toolkit] = 0;
    close(CommandPort[toolkit]);
    CommandPort[toolkit] = 0;
    return false;
  }
  return true;
}

// Serialises a message into a frame and sends it whole.
bool SendFrame(int socket, SNPS_RQST& request) {
  long size = request.Planify();
  if (size <= 0 || size > ChannelBodyLimit) return false;
  POOL<unsigned char> frame;
  if (!frame.Allocate(size + 8, 0)) return false;
  SRLZ stream(frame.data + 8, (unsigned long)size, SRLZ::Writing);
  if (!request.Serialize(stream)) return false;
  uint64_t length = uint64_t(stream.LayOffset());
  if (length == 0 || length > uint64_t(ChannelBodyLimit)) return false;
  memcpy(frame.data, &length, 8);
  long total = long(length) + 8, sent = 0;
  while (sent < total) {
    long want = total - sent < Piece ? total - sent : Piece;
    ssize_t w = send(socket, frame.data + sent, size_t(want), MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    sent += w;
  }
  return true;
}

}  // namespace

int DarevuraPeerAllowed(int socket) {
  struct ucred peer;
  socklen_t size = sizeof peer;
  if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer)
    return 0;
  return peer.uid == ChannelPeerUser ? 1 : 0;
}

int DarevuraFindSocket(SNPS_CLNT* client) {
  Synchrony.On();
  ROW* row = FindRowOf(client);
  int socket = row ? row->socket : 0;
  Synchrony.Off();
  return socket;
}

int DarevuraOpenChannel(SNPS_CLNT* client, PAGE* page, PLGN_TLKT toolkit) {
  if (!client || toolkit < 0 || toolkit > 1) return 0;
  Synchrony.On();
  if (!GrantSocketFolder()) {
    Synchrony.Off();
    return 0;
  }
  if (FindRowOf(client)) {
    Synchrony.Off();
    return 1;
  }
  if (!page && !GrantHost(toolkit)) {
    Synchrony.Off();
    return 0;
  }
  if (!GrantListener()) {
    if (!page) ReleaseHost(toolkit);
    Synchrony.Off();
    return 0;
  }
  ROW* row = nullptr;
  for (int i = 0; i < ChannelRows && !row; ++i)
    if (!ChannelTable[i].client) {
      int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (s < 0) break;
      row = &ChannelTable[i];
      *row = ROW{client, page ? 0 : toolkit, s, short(i + 1),
                 (unsigned char)(OpenedHere | (page ? unsigned(PageChannel) : 0u)), 0,
                 ++SocketSerial, std::thread::id(), 0};
    }
  if (!row) {
    if (!page) ReleaseHost(toolkit);
    ReleaseListener();
    Synchrony.Off();
    return 0;
  }
  int number = row->number;
  int listener = row->socket;
  struct sockaddr_un address;
  int yes = 1;
  bool ok = SocketAddress(number, address);
  if (ok) {
    unlink(address.sun_path);
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    ok = bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
         listen(listener, 1) == 0;
  }
  // Invite the peer.
  if (ok) ok = page ? (ChannelInvitePage ? (ChannelInvitePage(page, number), true) : false)
                    : WriteCommand(toolkit, 1, number);
  Synchrony.Off();
  if (!ok) {
    DarevuraCloseChannel(client);
    return 0;
  }
  struct pollfd wait = {listener, POLLIN, 0};
  int accepted = -1;
  for (;;) {
    int r = poll(&wait, 1, ChannelPeerWait);
    if (r < 0 && errno == EINTR) continue;
    if (r == 1) accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    break;
  }
  if (accepted >= 0 && !DarevuraPeerAllowed(accepted)) {
    close(accepted);  // another user's process: dropped
    accepted = -1;
  }
  if (accepted < 0) {
    unlink(address.sun_path);
    DarevuraCloseChannel(client);
    return 0;
  }
  Synchrony.On();
  row = FindRowOf(client);
  if (!row || row->socket != listener) {  // closed meanwhile
    Synchrony.Off();
    close(accepted);
    return 0;
  }
  CloseSocket(row->socket);
  unlink(address.sun_path);
  row->socket = accepted;
  row->serial = ++SocketSerial;
  SetReceiveTimeout(accepted);
  row->flags |= Watched;
  WakeListener();
  Synchrony.Off();
  return 1;
}

int DarevuraJoinChannel(SNPS_CLNT* client, int number) {
  if (!client || number <= 0) return 0;
  Synchrony.On();
  ROW* row = nullptr;
  for (ROW& r : ChannelTable)
    if (!r.client) {
      row = &r;
      break;
    }
  struct sockaddr_un address;
  int s = -1;
  bool ok = row && GrantSocketFolder() && SocketAddress(number, address);
  if (ok) {
    s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ok = s >= 0;
  }
  if (ok) {
    SetReceiveTimeout(s);
    ok = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
         DarevuraPeerAllowed(s);
  }
  if (!ok) {
    if (s >= 0) CloseSocket(s);
    Synchrony.Off();
    return 0;
  }
  *row = ROW{client, 0, s, short(number), (unsigned char)(PageChannel | Watched), 0, ++SocketSerial,
             std::thread::id(), 0};
  WakeListener();
  Synchrony.Off();
  return 1;
}

int DarevuraSendRequest(SNPS_CLNT* client, SNPS_RQST& request, SNPS_VRNT* answer) {
  if (!(request.flags & SNPS_RQST::WantsAnswer)) {
    int socket = DarevuraFindSocket(client);
    return socket > 0 && SendFrame(socket, request) ? 1 : 0;
  }
  // The asker becomes the socket's reader before the request leaves, so that
  // neither the listener nor the page's other reader takes its answer.
  Synchrony.On();
  ROW* row = FindRowOf(client);
  int socket = row ? row->socket : 0;
  if (socket <= 0 || !TakeReading(row, client, socket, true)) {
    Synchrony.Off();
    return 0;
  }
  Synchrony.Off();
  int sent = SendFrame(socket, request) ? 1 : 0;
  if (sent) DarevuraReceiveRequest(socket, answer, ChannelWaitsForResponse);
  Synchrony.On();
  row = FindRowBySocket(socket);
  if (row && row->client == client && row->reader == std::this_thread::get_id() && row->depth > 0 &&
      --row->depth == 0) {
    row->flags |= Watched;
    WakeListener();
    ReaderGone.notify_all();
  }
  Synchrony.Off();
  return sent;
}

int DarevuraReceiveRequest(int socket, SNPS_VRNT* answer, unsigned flags) {
  Synchrony.On();
  ROW* row = FindRowBySocket(socket);
  SNPS_CLNT* client = row ? row->client : nullptr;
  if (!client || socket <= 0) {
    Synchrony.Off();
    return 0;
  }
  bool waiting = (flags & ChannelWaitsForResponse) != 0;
  // Another thread reads the socket (one waiting for its answer): it gives
  // the socket back to the listener when done, which calls again.
  if (!TakeReading(row, client, socket, false)) {
    Synchrony.Off();
    return 0;
  }
  Synchrony.Off();

  int entry = fcntl(socket, F_GETFL);
  int saved = waiting ? client->OnStaticReading(socket) : 0;
  bool received = false, answered = false, idle = false, broken = false;
  POOL<unsigned char> body;
  for (;;) {
    SetBlocking(socket, waiting);
    uint64_t length = 0;
    errno = 0;
    long got = ReadFully(socket, &length, 8, MSG_WAITALL);
    if (got == 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      idle = true;  // nothing waiting, or the receive time-out ran out
      break;
    }
    if (got < 8 || length < 1 || length > uint64_t(ChannelBodyLimit)) {
      broken = true;  // closed, failed, or out of step with the frames
      break;
    }
    if (body.count != long(length) && !body.Allocate(long(length), -1)) {
      broken = true;
      break;
    }
    SetBlocking(socket, true);
    if (ReadFully(socket, body.data, long(length), 0) != long(length)) {
      broken = true;  // a short body: the next length would be read from its middle
      break;
    }
    unsigned short code = SNPS_RQST::PeekCode(body.data, body.count);
    if (code == 300) {
      Synchrony.On();
      row = FindRowBySocket(socket);
      bool late = row && row->owed > 0;
      if (late) --row->owed;
      Synchrony.Off();
      if (late) continue;  // the answer to a request no one waits for any more
      received = true;
      if (waiting) {
        SNPS_RSPN response;
        SRLZ stream(body.data, (unsigned long)body.count, SRLZ::Reading);
        if (answer && response.Serialize(stream)) *answer = response.value;
        answered = true;
        break;
      }
      continue;
    }
    SNPS_VRNT value;
    client->HandleRequest(code, body, &value);
    received = true;
    unsigned short requestFlags = 0;
    if (body.count >= 8) memcpy(&requestFlags, body.data + 6, 2);
    if (requestFlags & SNPS_RQST::WantsAnswer) {
      SNPS_RSPN response;
      response.value = value;
      SendFrame(socket, response);
    }
  }
  Synchrony.On();
  row = FindRowBySocket(socket);
  if (row && row->client == client) {
    if (waiting && !answered && !broken) ++row->owed;
    if (row->reader == std::this_thread::get_id() && row->depth > 0) --row->depth;
    if (broken) {
      shutdown(socket, SHUT_RDWR);  // the user closes the channel
    } else if ((received || idle) && row->depth == 0) {
      row->flags |= Watched;
      WakeListener();
    }
    if (row->depth == 0) ReaderGone.notify_all();
  }
  Synchrony.Off();
  if (waiting) client->OnStaticReading(saved);
  if (entry >= 0) fcntl(socket, F_SETFL, entry);
  return received ? 1 : 0;
}

void DarevuraCloseChannel(SNPS_CLNT* client) {
  Synchrony.On();
  ROW* row = FindRowOf(client);
  if (!row) {
    Synchrony.Off();
    return;
  }
  if (row->flags & PageChannel) {
    if (row->flags & Watched || row->socket > 0) {
      SNPS_CNCL cancel(row->number);
      if (row->socket > 0) SendFrame(row->socket, cancel);
    }
    int s = row->socket;
    ClearRow(*row);
    WakeListener();
    CloseSocket(s);
  } else {
    int toolkit = row->toolkit, number = row->number, s = row->socket;
    ClearRow(*row);
    WakeListener();
    CloseSocket(s);
    WriteCommand(toolkit, 2, number);
    ReleaseHost(toolkit);
  }
  ReleaseListener();
  Synchrony.Off();
}

void DarevuraDeleteChannel(SNPS_CLNT* client, int number) {
  Synchrony.On();
  for (ROW& row : ChannelTable)
    if (row.client == client && client && row.number == number) {
      int s = row.socket;
      ClearRow(row);
      CloseSocket(s);
      WakeListener();
      break;
    }
  ReleaseListener();
  Synchrony.Off();
}

void* ChannelListen(void* argument) {
  SPWN* worker = static_cast<SPWN*>(argument);
  if (worker->OnStart()) {
    worker->lock.On();
    worker->state = SPWN::Running;
    worker->lock.Off();
    struct pollfd set[ChannelRows + 1];
    int rows[ChannelRows];
    unsigned serials[ChannelRows];
    for (;;) {
      Synchrony.On();
      if (ListenerStop || AlertPipe[0] <= 0 || !worker->IsEnabled()) {
        if (AlertPipe[0] > 0) close(AlertPipe[0]);
        if (AlertPipe[1] > 0) close(AlertPipe[1]);
        AlertPipe[0] = AlertPipe[1] = 0;
        ListenerRunning = false;
        ListenerStop = false;
        Synchrony.Off();
        break;
      }
      int n = 0;
      set[n++] = {AlertPipe[0], POLLIN, 0};
      for (int i = 0; i < ChannelRows; ++i)
        if (ChannelTable[i].client && (ChannelTable[i].flags & Watched) && ChannelTable[i].socket > 0) {
          rows[n - 1] = i;
          serials[n - 1] = ChannelTable[i].serial;
          set[n++] = {ChannelTable[i].socket, POLLIN, 0};
        }
      Synchrony.Off();
      int ready = poll(set, nfds_t(n), -1);
      if (ready < 0) continue;
      if (set[0].revents & POLLIN) {
        char bytes[8];
        ssize_t r = read(AlertPipe[0], bytes, sizeof bytes);
        (void)r;
      }
      Synchrony.On();
      for (int k = 1; k < n; ++k) {
        ROW& row = ChannelTable[rows[k - 1]];
        // A row closed and given a new socket while polling may have the old
        // descriptor number; what poll said was about the old socket.
        if (!set[k].revents || !row.client || row.serial != serials[k - 1] || !(row.flags & Watched))
          continue;
        if (set[k].revents & POLLNVAL) {  // a socket that went bad: forget it
          if (row.flags & OpenedHere) {
            ClearRow(row);
          } else {
            row.flags &= ~Watched;
          }
          continue;
        }
        row.flags &= ~Watched;
        row.client->PayAttention(row.socket);
      }
      Synchrony.Off();
    }
  }
  worker->OnExit();
  return nullptr;
}
