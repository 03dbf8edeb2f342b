// NTWK, the network engine: the one driver of the protocol library. Three
// workers of its own make the library move: the dispatch worker makes the
// library calls that advance a transaction by draining a ring of 256
// commands, the resolver looks host names up one at a time, and the listener
// waits on the sockets of up to 64 host channels and turns readiness and
// passed deadlines into commands. One worker at a time drives the library:
// whichever holds the drive runs every command in the ring before it lets
// go, so the listener runs the commands of its ready sockets itself when no
// other worker drives, instead of handing them over. Callers on any thread
// build requests for documents and hand them over by id through the ring;
// they make no library call that reaches the library's shared tables (the
// launch makes a request's body on the worker that drives) and never wait
// for it.
#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <poll.h>

#include "HTEvent.h"
#include "core/Nodes.h"
#include "core/Spawner.h"
#include "core/Text.h"
#include "core/Uri.h"
#include "net/Console.h"

struct HTHost;
struct HTRequest;
struct HTResponse;
struct HTStream;
class DCMT;
class SURF_MNGR;

// Commands of the ring: the opcode in the low 32 bits, the operand (a
// request id, a channel index or a value) in the high 32 bits.
enum NTWK_OPCODE : uint32_t {
  NTWK_LAUNCH = 1,
  NTWK_SEND_BODY = 2,
  NTWK_CANCEL = 3,
  NTWK_LOOKUP_DONE = 4,
  NTWK_READABLE = 5,
  NTWK_WRITABLE = 6,
  NTWK_BODY_TIMER = 7,
  NTWK_FLUSH_TIMER = 8,
  NTWK_IDLE_TIMER = 9,
  NTWK_TIMEOUT = 10,
  NTWK_ONLINE_MODE = 11,
  NTWK_CREDENTIALS = 12,
  NTWK_PROXIES = 13,
  NTWK_CERTIFICATES = 14,
  NTWK_QUIT = 15,
  // A fed body made into the request's entity (binary or text), then sent.
  NTWK_FEED_BINARY = 16,
  NTWK_FEED_TEXT = 17,
};
inline uint64_t NetCommand(uint32_t opcode, uint32_t operand) { return uint64_t(operand) << 32 | opcode; }

// Channel flags.
enum : uint32_t {
  CHANNEL_USED = 0x01,
  CHANNEL_READ = 0x02,
  CHANNEL_WRITE = 0x04,
  CHANNEL_BODY = 0x08,
  CHANNEL_FLUSH = 0x10,
  CHANNEL_IDLE = 0x20,
  CHANNEL_LOOKUP = 0x40,
};

enum : int {
  NTWK_RING_SIZE = 256,
  NTWK_CHANNELS = 64,
  // Launches that wait for room in the ring: a page may ask for thousands
  // of pictures at once; past this a start is refused.
  NTWK_WAITING_LAUNCHES = 65536,
};
// Deadlines and waits, in program-clock milliseconds.
enum : long {
  NTWK_READ_WAIT = 30000,
  NTWK_WRITE_WAIT = 15000,
  NTWK_BODY_WAIT = 2000,
  NTWK_FLUSH_WAIT = 30,
  NTWK_IDLE_WAIT = 50000,
  NTWK_LISTEN_WAIT = 60000,
  NTWK_LISTEN_STEP = 10000,  // below the read and write waits
};
// How long the listener stays awake after a busy round, for the next event
// or post, before it sleeps: microseconds of the system's steady clock.
enum : long { NTWK_AWAKE_MICROSECONDS = 50 };
enum : int64_t { NTWK_PROBE_INTERVAL = 3 };  // seconds between connectivity probes
// The view message that carries the probe's result.
enum : unsigned { NTWK_MSG_CONNECTIVITY = 278 };

// A fetch flag of script requests to another origin without credentials:
// no cookies go with them and none they bring are kept.
enum : unsigned { NTWK_OMIT_COOKIES = 0x8000 };
// The status a document takes when its request switched to WebSocket frames.
enum : int16_t { NTWK_SWITCHING_PROTOCOLS = 101 };

// Document states the engine gives.
enum : short { NTWK_POSTED_NO_CONTENT = 0 };

// Interface texts of the traffic console.
enum : int {
  LiteralRequestingDocument = 666,
  LiteralPostingDocument = 667,
  LiteralRedirectingDocument = 668,
  LiteralTooManyRedirections = 669,
  LiteralRedirectionNotAllowed = 670,
  LiteralDocumentLoaded = 673,
  LiteralDocumentNotLoaded = 674,
  LiteralFoundInCache = 675,
  LiteralSuccessfullyPosted = 676,
  LiteralHostNotFound = 677,
  LiteralConnectionTimeout = 678,
};

// The boundary of multipart bodies the program sends.
inline constexpr const char* NTWK_BOUNDARY = "AaB03xU9yyeH67F9";

// One host channel: a socket the listener watches, or a name the resolver
// looks up.
struct NET_CHANNEL {
  HTHost* host = nullptr;
  int socket = 0;
  uint32_t flags = 0;  // 0: free
  long readDeadline = 0, writeDeadline = 0, bodyDeadline = 0, flushDeadline = 0, idleDeadline = 0;
  TEXT<char> name;                   // the name to look up
  bool resolved = false;             // the lookup found addresses
  std::vector<in_addr> addresses;    // its result, read by the lookup-done command
  bool armed = false;                // the socket is in the listener's event set
  uint32_t waiting = 0;              // the events it waits there for, until one comes (0: none)
};

// What the engine gives the library of the user's settings.
struct NET_PROXY {
  bool enabled = false;
  TEXT<char> host;  // a full address: the proxy's scheme, host and maybe port
  int port = 0;     // 0: the scheme's own
};
enum { NET_PROXY_SCHEMES = 5 };  // http, https, ftp, gopher, wais
struct NET_PROFILE {
  TEXT<char16_t> appName;        // the user-agent text
  int language = 0;              // interface language (index of IsoLanguageCode)
  int documentLanguage = 0;      // the preferred language of documents
  bool useDocumentLanguage = false;
  bool online = true;
  NET_PROXY proxies[NET_PROXY_SCHEMES];
  TEXT<char> noProxy;            // hosts reached directly, one a line
  unsigned changes = 0;          // NET_CHANGED_* bits
};
enum : unsigned {
  NET_CHANGED_ONLINE = 0x1,
  NET_CHANGED_CREDENTIALS = 0x2,
  NET_CHANGED_PROXIES = 0x4,
  NET_CHANGED_CERTIFICATES = 0x8,
};
enum { NET_LANGUAGES = 160 };

// The user's answers to the library's questions: a yes/no question, or a
// prompt form whose text comes back in `answer`; the result bits (bit 0
// accepted).
class NET_PROMPTER {
public:
  virtual int Confirm(const TEXT<char16_t>& question, const TEXT<char16_t>& detail) = 0;
  virtual unsigned Prompt(const TEXT<char16_t>& caption, unsigned resultCode, unsigned formFlags,
                          TEXT<char16_t>& answer) = 0;

protected:
  ~NET_PROMPTER() = default;
};

// Interface texts and form codes of the prompts and labels.
enum : int {
  LiteralIdentificationRequired = 265,
  LiteralAccount = 281,
  LiteralUserName = 283,
  LiteralPassword = 284,
  LiteralAcceptRedirection = 679,
  LiteralUseProxy = 680,
  LiteralRetryCredentials = 681,
  LiteralSelfSignedCertificate = 682,
  LiteralNetworkConsole = 258,
};
enum : unsigned {
  NTWK_PROMPT_FORM = 4,
  NTWK_ACCOUNT_RESULT = 1809,
  NTWK_USER_RESULT = 1810,
  NTWK_PASSWORD_RESULT = 1811,
  NTWK_PROMPT_FLAGS = 1024,
  NTWK_SECRET_FLAGS = 1536,
  NTWK_QUESTION_FLAGS = 64,
};

// The program clock: milliseconds since the start second, the microseconds
// divided by 1024 as the deadlines have them.
long ProgramClock(long seconds, long microseconds, long startSeconds);

class NTWK {
public:
  NTWK();
  ~NTWK();
  NTWK(const NTWK&) = delete;
  NTWK& operator=(const NTWK&) = delete;

  // Binds the TLS libraries, brings the library up and starts the workers;
  // 1 when the engine runs.
  int Configure();
  // Stops the workers (each joined) and the library; request ids start
  // again at 1.
  void Terminate();
  bool IsConfigured() const { return configured_; }

  // ---- commands
  // 1 when stored; 0 when the ring is full.
  int PostCommand(uint64_t command);
  // A request's launch: into the ring, or, when the ring is full or other
  // launches already wait, at the end of the waiting launches; 0 only when
  // `waitingLimit` launches wait already.
  int PostLaunch(uint32_t id);
  // Takes the oldest command of the ring, else the oldest waiting launch;
  // false when both are empty.
  bool TakeCommand(uint64_t& command);
  // Commands in the ring (the waiting launches apart).
  int PendingCommands();
  int WaitingLaunches();
  int waitingLimit = NTWK_WAITING_LAUNCHES;

  // ---- the library's event hooks (context: the engine)
  static int ResolveHost(void* context, HTHost* host, HTRequest* request);
  static int RegisterSocket(void* context, HTHost* host, int socket, HTOperation operation);
  static int UnregisterSocket(void* context, int socket, HTOperation operation);

  // One round of the listener: posts the commands of passed deadlines,
  // fills the descriptors to wait on and gives the wait in milliseconds.
  long PrepareListen(long now, std::vector<pollfd>& fds);
  // After the wait: posts readable and writable for the ready sockets.
  void TakeReady(const std::vector<pollfd>& fds);
  void TakeReady(const pollfd* fds, size_t count);
  // The same for the events of the listener's event set, each socket
  // watched again for what it still waits for.
  void TakeEvents(const struct epoll_event* events, int count);
  void ResetChannels();
  int LayChannelCount();
  NET_CHANNEL LayChannel(int index);

  // Asks the resolver for a connectivity probe, at most once in 3 seconds.
  int CheckConnection();

  // ---- requests of documents
  int StartRequest(DCMT* document, unsigned flags, LIST<BTKV>* headers);
  int FeedRequest(DCMT* document, const unsigned char* bytes, long length, unsigned flags);
  int CancelRequest(DCMT* document);
  // Whether the engine is done with the document for good: its transfer
  // ended, or was stopped and has retired, or never went out; no worker
  // reaches it again and nothing more of it is delivered.
  int IsRequestConcluded(DCMT* document);
  static int OnRequestPost(HTRequest* request, HTStream* target);
  static int OnRedirection(HTRequest* request, HTResponse* response, void* engine, int status);
  static int OnRequestDone(HTRequest* request, HTResponse* response, void* engine, int status);
  static void CopyHeaders(HTRequest* request, LIST<BTKV>& list);
  // The document a live request delivers to, read under the document's
  // lock: none once its request was stopped or replaced (the drive held).
  // What is read of it afterwards is read under `ContextLock`.
  DCMT* ContextOf(HTRequest* request);
  // The lock that guards the request's context: the stripe of the document
  // it was started for.
  std::recursive_mutex& ContextLock(HTRequest* request);
  // The lock of the document's stripe: its request and the deliveries to it.
  std::recursive_mutex& DocumentLock(const DCMT* document);
  // Live requests (started, not yet retired).
  int LayRequestCount();
  // Transfers the library runs, as the worker that drives last counted
  // them: any thread may ask.
  int TransferCount() const { return transfers_.load(); }

  // ---- settings, prompts
  // The settings; change them under LockProfile, then UpdateProfile.
  NET_PROFILE profile;
  std::unique_lock<std::mutex> LockProfile() { return std::unique_lock<std::mutex>(profileLock_); }
  // Posts the commands of the changed settings; a flag whose command found
  // the ring full stays set for the next call.
  void UpdateProfile();
  void SetCredentials();
  void RegisterProxies();
  static void ApplyCertificates();
  static int GetLabel(void* context, HTRequest* request, int code, char* buffer, int size);
  static int PromptUser(void* context, HTRequest* request, int code, char* buffer, int size);
  NET_PROMPTER* prompter = nullptr;  // null: the program's forms

  SURF_MNGR* store = nullptr;        // cookies and referrers
  const char* cipherFolder = nullptr;  // holds "lib/libssl.so" and "lib/libcrypto.so"
  bool sendUserAgent = true;
  std::atomic<bool> alwaysReferrer{false};  // the user's setting, read by every request
  bool renewPages = false;
  std::atomic<bool> cookiesEnabled{true};  // the user's setting; the store's own is checked too
  TEXT<char> probeHost;              // the name the connectivity probe resolves
  // Program clock in milliseconds and wall clock in seconds; tests set their own.
  long (*clock)() = nullptr;
  int64_t (*wallClock)() = nullptr;
  // Receives the probe's result (1 the name resolved).
  void (*onConnectivity)(int up) = nullptr;

  void AttachConsole(NET_CONSOLE* console);
  // The reason, when given, follows the text (why a fetch failed).
  void WriteConsole(int literal, const DCMT* document, const char* reason = nullptr);

  long Now() const;

private:
  friend struct NTWK_ACCESS;
  void Dispatch();
  void Resolve();
  void Listen();
  // After a busy round of the listener: looks, yielding the processor
  // between looks and at most NTWK_AWAKE_MICROSECONDS, for events of the
  // set or a post no worker drives for. The events' count; -1 when it ran
  // posts; 0 when nothing came for it.
  int StayAwake(struct epoll_event* events);
  // The drive of the library: true when this thread took it.
  bool TakeDrive();
  // Lets go of the drive, first running what was posted while it was held
  // (a post then wakes nobody). True when a registration made meanwhile
  // asked the listener to look at its table again.
  bool ReleaseDrive();
  // Runs the ring's commands until it is empty or one says quit (the drive
  // held).
  void RunCommands();
  // Posts what `post` finds ready with the drive held when it is free, then
  // runs it here: the listener's results need no other worker. True when
  // the listener must look at its table again before it waits.
  template <class POST>
  bool PostAndDrive(POST post);
  void Execute(uint64_t command);
  // A caller's short drive, for library calls it makes itself: taken only
  // when free (a caller never waits for the library), and let go without
  // running what was posted meanwhile, which the dispatch worker is woken
  // for instead.
  bool LendDrive();
  bool DrivenHere() const;  // this thread holds the drive
  void EndLentDrive();
  // The text the request's body entity points to, the engine's own copy of
  // its document's body: replaced only with the drive held, when the
  // library reads it, and freed when the request retires.
  const TEXT<char>& KeepBody(HTRequest* request, const TEXT<char>& text);
  void DropBody(HTRequest* request);
  // The request's body from its document (the drive held): the start's
  // query for a post or put, at the launch; a fed body (or the messages of
  // a WebSocket) at the feed.
  void PrepareBody(HTRequest* request);
  // The document given is the caller's, under its lock; without one it is
  // the request's own.
  void ApplyFedBody(HTRequest* request, DCMT* document, bool text);
  void SignalDispatch();
  // Wakes the dispatch worker for a command just stored, unless a worker
  // that drives or the listener awake takes it anyway.
  // Into the ring, which has room; the ring lock held.
  void PushCommand(uint64_t command);
  void AnnounceCommand();
  // The launch of the request waits outside the ring (ring lock held).
  bool LaunchWaits(uint32_t id) const;
  void ExecuteChannel(uint32_t opcode, uint32_t index);
  // Posts a worker's result; waits for room rather than dropping it (the
  // worker that drives makes the room itself).
  void PostResult(uint64_t command);
  void WakeListener();
  // A change of the channel table the listener must see: made while the
  // library is driven, the wake-up waits until the drive is let go, so that
  // one wake-up serves every change of a busy period (none when the
  // listener drove: it looks at its table before it waits again).
  void WakeListenerAfterDrive();
  // Puts the channel's socket in the listener's event set for one event of
  // what it waits for (channel lock held); the listener needs no waking.
  void Arm(int index);
  void Disarm(NET_CHANNEL& channel);
  void WakeResolver();
  int TakeFreeChannel(HTHost* host);
  HTRequest* FindRequest(uint32_t id);
  void RetireRequest(HTRequest* request);
  void StopWorkers();

  // The ring.
  uint64_t ring_[NTWK_RING_SIZE];
  unsigned read_ = 0, write_ = 0;
  bool full_ = false;
  std::deque<uint32_t> waiting_;  // request ids whose launch waits for room, oldest first
  std::mutex ringLock_;
  std::condition_variable room_;
  // The dispatch and resolver signals. The dispatch worker's is one futex
  // word: a waker takes no mutex the woken worker must then take again.
  WAKE dispatchWake_;
  std::mutex resolverMutex_;
  std::condition_variable resolverWake_;
  bool resolverPending_ = false;
  // Commands in the ring, and whether the dispatch worker sleeps: a post
  // signals it only then, and not while a worker drives the library.
  std::atomic<int> queued_{0};
  std::atomic<bool> dispatchSleeping_{false};
  std::atomic<bool> listenerAwake_{false};  // the listener looks for posts awake
  std::atomic<bool> driving_{false};   // a worker holds the drive
  std::atomic<bool> quit_{false};      // the dispatch worker stops
  bool listenerWakeDeferred_ = false;  // the worker that drives only
  // Channels.
  NET_CHANNEL channels_[NTWK_CHANNELS];
  int channelCount_ = 0;
  std::recursive_mutex channelLock_;
  // Requests and their documents.
  LIST<HTRequest*> requests_;
  // Ids of requests whose document let go of them: their context may point
  // at a freed document until the cancel command clears it, so it is never
  // read again. Under requestLock_.
  std::set<uint32_t> released_;
  std::mutex requestLock_;
  bool IsReleased(HTRequest* request);
  std::map<HTRequest*, TEXT<char>> bodies_;  // under bodyLock_; each text changed with the drive held
  std::mutex bodyLock_;
  std::atomic<int> transfers_{0};
  // A document's request and the call-backs into its navigator are kept
  // under the lock of the document's stripe: a caller starting or cancelling
  // one document's request does not wait for the delivery to another's.
  enum { DOCUMENT_STRIPES = 16 };
  std::recursive_mutex documentLocks_[DOCUMENT_STRIPES];

  int pipe_[2] = {0, 0};
  // The listener's event set while the workers run (-1: the listener polls
  // the table, and every new watch wakes it), and when it next wakes.
  int events_ = -1;
  std::atomic<long> listenUntil_{0};
  std::thread dispatcher_, resolver_, listener_;
  std::atomic<bool> running_{false};
  std::atomic<bool> probe_{false};
  // Pages on several threads may start the engine at once: one configures.
  std::mutex configureLock_;
  std::atomic<bool> configured_{false};
  int64_t lastProbe_ = 0;
  std::mutex consoleLock_;
  NET_CONSOLE* console_ = nullptr;
  std::mutex profileLock_;
};
