// VOZU: the script host of one page. It creates the page's script machine
// (or borrows the machine of a same-origin parent page), installs the
// machine's five hooks, builds the script classes and the page's globals, and
// is the only way into script code: script texts, inline handlers, events,
// timers, queued tasks and settled promises all enter through one entry
// protocol that sets the global, the host link and the run limits and catches
// whatever jumps out.
#pragma once
#include <atomic>
#include <clocale>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "Objects.h"
#include "Script.h"
#include "core/Nodes.h"
#include "core/Text.h"
#include "host/HostPage.h"
// WTKV: one key/value pair of a web storage file, the system layer's pair of texts.
#include "sys/Opener.h"
#include "host/ScriptRequests.h"

class HTML_NODE;
class HTML_ELMT;
class HTML_TREE;
class WURI;
struct EVNT_TRCK;
class SNPS_CLNT;

// Class codes of the host classes.
enum : int {
  VOZU_CLASS_WINDOW = 50,
  VOZU_CLASS_LOCATION = 51,
  VOZU_CLASS_DOCUMENT = 52,
  VOZU_CLASS_ELEMENT = 53,
  VOZU_CLASS_ATTR = 54,
  VOZU_CLASS_CHARACTER_DATA = 55,
  VOZU_CLASS_NODE = 56,
  VOZU_CLASS_OBSERVER = 64,
  VOZU_CLASS_NAVIGATOR = 68,
  VOZU_CLASS_PERFORMANCE = 71,
  VOZU_CLASS_EVENT = 86,
  VOZU_CLASS_STRANGER = 87,
  VOZU_CLASS_DISTANT_WINDOW = 88,  // the window of a frame page of another origin
  VOZU_CLASS_COUNT = 39,
};

// Flags of Evaluate, ExecuteHook and ExecuteOrder.
enum : unsigned {
  VOZU_OUTER_ENTRY = 0x1,     // ExecuteHook: sets and clears busy
  VOZU_NO_BUBBLE = 0x2,
  VOZU_OWN_DOCUMENT = 0x4,
  VOZU_NO_CAPTURE = 0x8,
  VOZU_USER_INITIATED = 0x10,
  VOZU_MODULE_TEXT = 0x20,
  VOZU_QUICK_INTERLEAVE = 0x40,
  VOZU_NOT_TRUSTED = 0x80,
};

// Listener flags.
enum : unsigned {
  VOZU_LISTENER_INLINE = 0x1,
  VOZU_LISTENER_ONCE = 0x2,
  VOZU_LISTENER_CAPTURE = 0x4,
  VOZU_LISTENER_BUBBLE = 0x8,
};

// The name an inline script's line records carry, as reports show it.
inline constexpr char16_t VOZU_INLINE_SCRIPT_PATH[] = u"an inline script";

// Event phases.
enum : uint8_t { VOZU_PHASE_CAPTURE = 1, VOZU_PHASE_TARGET = 2, VOZU_PHASE_BUBBLE = 3 };

// Limits and sizes.
enum : int {
  VOZU_ENTRY_SECONDS = 60,
  VOZU_QUICK_INTERLEAVE_SECONDS = 1,
  VOZU_FREE_WAIT_MS = 20,
  VOZU_FREE_WAITS = 100,
  VOZU_PATH_LIMIT = 64,
  VOZU_MATCH_LIMIT = 64,
  VOZU_TIMER_LIMIT = 5000,
  VOZU_INTERVAL_RUN_LIMIT = 100000,
  VOZU_CHAIN_PENALTY_RUNS = 100,
  VOZU_PENALTY_MS = 1000,
  VOZU_FRAME_DELAY_MS = 50,
  VOZU_TIMEOUT_MIN_MS = 200,
  VOZU_INTERVAL_MIN_MS = 50,
  VOZU_LOAD_WINDOW_MS = 10000,
  VOZU_TEXT_LIMIT = 16777215,
  VOZU_VALUE_LIST_MARK = 0x6152,
  VOZU_PERFORMANCE_SUB_KIND = 100,
};

// Observation kinds of watch records and of a node's watched mask.
enum : unsigned {
  VOZU_WATCH_MUTATION = 1,
  VOZU_WATCH_SUBTREE = 2,
  VOZU_WATCH_ATTRIBUTES = 4,
  VOZU_WATCH_CHARACTER_DATA = 8,
  VOZU_WATCH_CHILD_LIST = 16,
  VOZU_WATCH_INTERSECTION = 32,
  VOZU_WATCH_RESIZE = 64,
};

// Observer types of MakeObserver, and the sub-kinds of geometry entries.
enum : unsigned {
  VOZU_MUTATION_OBSERVER = 1,
  VOZU_INTERSECTION_OBSERVER = 2,
  VOZU_RESIZE_OBSERVER = 3,
  VOZU_PERFORMANCE_OBSERVER = 4,
};

// Watch record flags.
enum : uint8_t { VOZU_WATCH_ACTIVE = 1, VOZU_WATCH_RECORDS = 2, VOZU_WATCH_PENDING = 4 };

// How a child-list change happened.
enum : unsigned { VOZU_CHILD_ADDED = 1, VOZU_CHILD_REMOVED = 2 };

// Attribute numbers that have a slot in an element.
enum : int { VOZU_LAST_SLOT_KEY = 23, VOZU_KEY_ID = 1, VOZU_KEY_CLASS = 2, VOZU_KEY_STYLE = 3 };

// Timer kinds of SetTimer.
enum : int { VOZU_TIMER_FRAME = 0, VOZU_TIMER_TIMEOUT = 1, VOZU_TIMER_INTERVAL = -1 };

// Class codes of the service classes of the web interfaces.
enum : int {
  VOZU_CLASS_URL = 72,
  VOZU_CLASS_FORM_DATA = 73,
  VOZU_CLASS_MEDIA_QUERY_LIST = 74,
  VOZU_CLASS_LOCALE = 77,
  VOZU_CLASS_BLOB = 79,
  VOZU_CLASS_MESSAGE_CHANNEL = 85,
  VOZU_CLASS_STORAGE = 81,
  VOZU_CLASS_REQUEST = 83,
};

// Storage kinds of the web storage services.
enum : unsigned { VOZU_LOCAL_STORAGE = 1, VOZU_SESSION_STORAGE = 2, VOZU_DATABASE_FOLDER = 3 };
// WriteWebStorage's answer when the origin's storage would pass its quota.
enum : int { VOZU_STORAGE_QUOTA_EXCEEDED = -1 };

// Machine creation sizes of a page's own machine. A page's built-ins and
// reflection take some 7,500 cells and 230 KB of chunks: the first heap is
// two heap blocks and the first chunk block half a megabyte, so that making
// a machine neither puts cells in use nor faults in pages a page never
// reaches (both grow as its scripts need).
constexpr sxCreation VozuMachineSizes = {524288, 1048576, 16000, 16384, 49152, 12288};
// The most bytes a page's machine holds in cells and chunks; past it a
// script meets a RangeError.
constexpr int64_t VozuHeapLimit = int64_t(1) << 30;
// A page's cell heap grows by half its live cells past the increment when a
// collection finds it low, and its collector marks 10 cells per cell made
// while a marking in steps runs, so that the room a marking needs (the cells
// in use times 2.5 over that rate) keeps the heap near a quarter above what
// lives: a large live set costs a bounded share of memory, not twice itself.
constexpr int32_t VozuHeapGrowthShare = 2;
constexpr int32_t VozuMarkStepCells = 10;

// One listener of a node.
struct VOZU_LSTN {
  unsigned hook;
  unsigned flags;
  TEXT<char16_t> name;  // the event name for hook 56, else empty
  sxSlot* function;     // retained
  sxSlot* self;         // retained
  sxSlot* global;
  bool operator==(const VOZU_LSTN&) const { return false; }
};

// The listeners of one node.
struct VOZU_NODE_LSTN {
  HTML_NODE* node;
  LIST<VOZU_LSTN>* listeners;
  bool operator==(const VOZU_NODE_LSTN&) const { return false; }
};

// A queued task.
struct VOZU_TASK {
  sxSlot* function;  // retained
  sxSlot* self;      // retained or null
  sxSlot* global;
  sxSlot* arguments;  // owned copies, strings and objects retained
  int32_t count;
  bool operator==(const VOZU_TASK&) const { return false; }
};

// A promise rejected while it had no handler, waiting for one until the
// page's queued work runs out; then it is reported.
struct VOZU_RJCT {
  sxSlot* promise;  // retained
  sxSlot* reason;   // an owned copy, retained when a string or object
  uint32_t place;   // path and line of the code that rejected it (0: none)
  int32_t rounds;   // entries it has waited through while work stayed queued
  bool operator==(const VOZU_RJCT&) const { return false; }
};

// Rejections waiting at most, and the rounds of queued work one waits
// through at most.
enum : int32_t { VOZU_REJECTION_LIMIT = 1024, VOZU_REJECTION_ROUNDS = 64 };

// A live timer; its list serial is its id.
struct CTMR {
  sxSlot* function;  // retained
  sxSlot* global;
  sxSlot* arguments;
  int32_t count;
  int32_t delay;
  int32_t runs;
  uint32_t id;
  uint8_t repeat;
  bool operator==(const CTMR&) const { return false; }
};

// A watch record: one observer watching one node.
struct WTCH {
  HTML_NODE* node;
  sxSlot* callback;  // retained
  sxSlot* realm;
  sxSlot* observer;  // retained
  sxSlot* queue;     // retained array
  unsigned kinds;
  int32_t queued;
  float threshold;
  float ratio;
  int32_t visible[4];
  int32_t sizes[4];  // content width, border-box width, content height, border-box height
  unsigned state;
  uint8_t flags;
  bool operator==(const WTCH&) const { return false; }
};

// A custom element definition.
struct VOZU_DEFN {
  TEXT<char16_t> name;
  sxSlot* constructor;  // these four retained
  sxSlot* connected;
  sxSlot* disconnected;
  sxSlot* attributeChanged;
  sxSlot* promise;
  unsigned tag;
  unsigned defined;
  bool operator==(const VOZU_DEFN&) const { return false; }
};

// The record of one event dispatch, made by whoever fires the event.
struct EVNT_TRCK {
  TEXT<char16_t> name;
  TEXT<char16_t> data;
  TEXT<char16_t> origin;  // a message event's sender
  // The serial of the host that sent a message event (VOZU::FindLive), 0
  // for none: the sender may go while its message waits or is handled.
  uint64_t sender = 0;
  // A progress event's count of received bytes; -1 when it has none.
  int64_t loaded = -1;
  HTML_NODE* target = nullptr;
  HTML_NODE* currentTarget = nullptr;
  HTML_NODE* related = nullptr;
  sxSlot* event = nullptr;
  int32_t clientX = 0, clientY = 0, screenX = 0, screenY = 0, pageX = 0, pageY = 0;
  uint16_t keyCode = 0;
  uint16_t detail = 0;
  uint32_t modifiers = 0;
  sxSlot firstValue = {};
  sxSlot secondValue = {};
  int64_t timeStamp = 0;
  uint8_t hook = 0;
  uint8_t phase = 0;
  uint8_t notTrusted = 0;
  uint8_t noBubbling = 0;
  uint8_t cancelable = 0;
  uint8_t canceled = 0;
  uint8_t propagationStopped = 0;
  uint8_t immediateStop = 0;
};


// A C locale made for a Locale object; the host frees it when it goes.
struct VOZU_LCLE {
  TEXT<char> name;
  locale_t locale;
  uint32_t id;
  bool operator==(const VOZU_LCLE&) const { return false; }
};

// A weak set of the script objects that name records of the host: what the
// collector took is gone from it, so a record no listed object names any
// more can go. The set is retained; epoch is the machine's property epoch
// at the last sweep (it moves at every collection).
struct VOZU_ROSTER {
  sxSlot* set = nullptr;
  uint64_t epoch = ~uint64_t(0);
};

// A media query record: one per distinct query text of the host while its
// MediaQueryList object lives; the object (retained while it has a
// listener) points back at it.
struct MQRY {
  TEXT<char16_t> query;
  uint16_t aspectMinimum = 0;  // viewport width / height times 256
  uint16_t aspectMaximum = 0xFFFF;
  uint16_t widthMinimum = 0;  // viewport width in pixels
  uint16_t widthMaximum = 0xFFFF;
  VOZU_PAGE* page = nullptr;
  sxSlot* object = nullptr;    // retained
  sxSlot* listener = nullptr;  // retained; null when none
  uint8_t matches = 0;
  bool operator==(const MQRY&) const { return false; }
};

// Flags of EvaluateMediaQuery.
enum : unsigned { VOZU_NOTIFY_CHANGE = 1 };

// Reads a media query list into the four ranges (aspect minimum and
// maximum, width minimum and maximum); false when it does not parse. The
// style layer registers it; without it every query matches.
typedef bool (*VOZU_MEDIA_READER)(VOZU_PAGE* page, const TEXT<char16_t>& query, uint16_t ranges[4]);
void RegisterMediaReader(VOZU_MEDIA_READER reader);

// Record layout of a database store: the key fields (the primary key, then
// one per index slot), then the value's UTF-8 JSON text.
enum : int {
  VOZU_DB_KEY_BYTES = 96,
  VOZU_DB_KEY_SLOTS = 8,
  VOZU_DB_KEY_AREA = VOZU_DB_KEY_BYTES * VOZU_DB_KEY_SLOTS,
  VOZU_DB_RECORD_LIMIT = 0x8000,
  VOZU_DB_VALUE_LIMIT = VOZU_DB_RECORD_LIMIT - VOZU_DB_KEY_AREA,
  VOZU_DB_NAME_LIMIT = 4096,
  VOZU_DB_SWEEP_FLOOR = 16,  // database records kept before an opening collects
  VOZU_REQUEST_SWEEP_FLOOR = 32,  // request records kept, past those that stay, before a making collects
  VOZU_TREE_SWEEP_FLOOR = 16,     // working trees kept, past those that stay, before a making collects
};

// Outcomes of the database operations.
enum : int {
  VOZU_DB_DONE = 1,
  VOZU_DB_NOT_FOUND = 0,
  VOZU_DB_FAILED = -1,      // the record files refused
  VOZU_DB_DATA_ERROR = -2,  // no valid key, or a value too big
  VOZU_DB_CONSTRAINT = -3,  // the key or a unique index key is taken
  VOZU_DB_INACTIVE = -4,    // the transaction ended or is read-only
  VOZU_DB_MISSING = -5,     // no record, or one that does not read back
  VOZU_DB_CLONE_ERROR = -6, // a value that cannot be kept (a function, a symbol...)
};

// Request flags of reads and writes (the low byte as scripts' requests carry it).
enum : uint32_t {
  VOZU_DB_KEY_ONLY = 0x1,
  VOZU_DB_BACKWARD = 0x2,
  VOZU_DB_CONTINUE = 0x4,
  VOZU_DB_ADVANCE = 0x8,
  VOZU_DB_ALL = 0x10,
  VOZU_DB_COUNT = 0x20,
  VOZU_DB_UNIQUE = 0x40,
  VOZU_DB_ADVANCE_SHIFT = 8,
};
// Write modes.
enum : uint32_t { VOZU_DB_ADD = 1, VOZU_DB_PUT = 2, VOZU_DB_DELETE = 3, VOZU_DB_CLEAR = 4 };
// A write request whose value travels as its kept text, taken when asked.
enum : uint32_t { VOZU_DB_KEPT_TEXT = 0x100 };

// A key range as encoded keys; a bound is absent when its text is empty.
struct JSDR {
  TEXT<char> lower;
  TEXT<char> upper;
  uint8_t lowerOpen = 0;
  uint8_t upperOpen = 0;
};

struct JSDS;

// An index of a store: the secondary key over its slot of the record.
struct JSDI {
  TEXT<char16_t> name;
  TEXT<char16_t> keyPath;
  int32_t slot = 0;  // 1 to 7: the key field at slot times VOZU_DB_KEY_BYTES
  uint8_t unique = 0;
  uint8_t dropped = 0;
  JSDS* store = nullptr;
  bool operator==(const JSDI&) const { return false; }
};

struct JSDB;

// A store of a database: its record file and its definition (".def").
struct JSDS {
  TEXT<char16_t> name;
  TEXT<char16_t> keyPath;  // empty: keys are given or generated
  uint8_t autoIncrement = 0;
  uint8_t dropped = 0;
  JSDB* database = nullptr;
  LIST<JSDI> indexes;
  bool operator==(const JSDS&) const { return false; }
};

// A store's record file opened within a transaction.
struct JSDH {
  JSDS* store;
  int handle;
  bool operator==(const JSDH&) const { return false; }
};

// A transaction of a script database over the record files.
struct JSDT {
  int32_t handle = -1;  // the record files' transaction; -1 before it starts
  int32_t mode = 1;     // 1 read-only, 3 read-write
  int32_t state = 0;    // 0 made, 1 active, 2 ended
  int32_t serial = 0;
  int32_t pending = 0;  // requests queued and not yet answered
  sxSlot* object = nullptr;  // the script's transaction, retained while it is active
  JSDB* database = nullptr;
  LIST<JSDH> files;
  bool operator==(const JSDT&) const { return false; }
};

// A cursor over a store (index 0) or one of its indexes.
struct JSDC {
  JSDS* store = nullptr;
  JSDI* index = nullptr;
  uint32_t flags = 0;
  JSDR range;
  TEXT<char> key;      // the current record's key field (on an index: index key, then primary key)
  TEXT<char> primary;  // the current record's primary key
  uint8_t started = 0;
  uint8_t done = 0;
  bool operator==(const JSDC&) const { return false; }
};

// An open script database: a folder of record files with a VERSION file.
// It lives while a script object names it or one of its records (the
// objects are listed in its roster) or a transaction of it is active.
struct JSDB {
  TEXT<char16_t> name;
  TEXT<char16_t> path;  // ends in "/"
  int32_t version = 0;
  int32_t open = 0;
  int32_t serial = 0;
  LIST<JSDT> transactions;
  LIST<JSDS> stores;
  LIST<JSDC> cursors;
  VOZU_ROSTER objects;
  bool operator==(const JSDB&) const { return false; }
};

// A message from another page waiting for the next dispatch of tasks.
struct VOZU_MSSG {
  TEXT<char16_t> data;
  TEXT<char16_t> origin;
  uint64_t sender;  // the sending host's serial (a worker's: its record's), 0 when unknown
  sxSlot* reference;  // retained; null for a message that came over a channel
  unsigned flags;
  bool operator==(const VOZU_MSSG&) const { return false; }
};

class VOZU_WORKER_PAGE;
class VOZU_CNCT;
struct SNPS_VRNT;
class VOZU_HANDLES;
struct VOZU_STRG;

// Bounds of workers: per creating page, and of the messages (and their
// UTF-16 units) queued in either direction between a worker and its page.
enum : int {
  VOZU_WORKER_LIMIT = 16,
  VOZU_WORKER_QUEUE_LIMIT = 1024,
  VOZU_WORKER_QUEUE_UNITS = VOZU_TEXT_LIMIT,
};
// Worker record states.
enum : int32_t { VOZU_WORKER_LIVE = 0, VOZU_WORKER_TERMINATED = -1 };

// A worker the host made: its page (owned; its thread ended and waited for
// when the record goes), its Worker object and the object's listeners
// (hook and flags as a node's: VOZU_LISTENER_INLINE for `onmessage`).
struct VOZU_WRKR {
  VOZU_WORKER_PAGE* page = nullptr;
  uint64_t serial = 0;  // names the worker in its queued mail
  sxSlot* worker = nullptr;  // retained
  LIST<VOZU_LSTN> listeners;
  int32_t state = VOZU_WORKER_LIVE;
  // The document the worker's script came from (the navigator's cache owns
  // it), null when the page fetched none; dropped when the worker ends.
  DCMT* script = nullptr;
  bool operator==(const VOZU_WRKR&) const { return false; }
};

class VOZU {
public:
  sxMachine* machine;
  sxSlot* window;
  sxSlot* navigator;
  sxSlot* location;
  sxSlot* document;
  sxSlot* rootStranger;
  LIST<VOZU_NODE_LSTN> listeners;
  LIST<CTMR> timers;
  LIST<VOZU_TASK> tasks;
  LIST<VOZU_RJCT> rejections;
  LIST<WTCH> observers;
  LIST<VOZU_DEFN> handicrafts;
  VOZU_PAGE* page;
  // A number no other host of the program had, given when the host takes a
  // page: what was queued for later names its sender by it, never by
  // pointer. 0 while the host has no page.
  uint64_t serial = 0;
  // The page the host is listed for (Announce, Configure); null while not
  // listed. Read by a holder while the host is held.
  VOZU_PAGE* listedPage = nullptr;
  VOZU* owner;
  HTML_NODE* rootNode;
  EVNT_TRCK* currentEvent;
  HTML_ELMT* currentScript;
  CTMR* runningTimer;
  sxSlot* runningFunction;  // the running timer's function and runs, kept
  int32_t runningRuns;      // even when it cancels itself
  long loadWindowStart;
  int32_t busyTime;
  int32_t loadFactor;
  uint8_t busy;
  uint8_t dispatching;
  uint8_t tasksPending;
  uint8_t userInitiated;
  uint8_t ready;
  uint8_t subtreeWatched;
  // Walks over the watch list in progress (a callback may end watches):
  // dropped records are unlinked only when none runs.
  int32_t watchWalks;
  uint8_t watchesDropped;
  LIST<VOZU_LCLE> locales;
  LIST<VOZU_MSSG> remoteMessages;
  LIST<JSDB> databases;
  LIST<MQRY> mediaQueries;
  // Detached documents scripts made (createHTMLDocument, parseFromString):
  // freed by a sweep once no script reaches them, the rest after the
  // machine; a making sweeps when the count reaches the mark.
  LIST<HTML_TREE*> workingTrees;
  int32_t treeSweepMark = VOZU_TREE_SWEEP_FLOOR;
  // Script requests in the order made; the host owns them, until they are
  // done and no script object names them.
  LIST<AJAX*> requests;
  int32_t requestSerial;
  // The objects naming request records, media query records, locales and
  // remote objects.
  VOZU_ROSTER requestRoster, queryRoster, localeRoster, strangerRoster;
  // The count of requests at which the next making sweeps.
  int32_t requestSweepMark = 0;
  // The machine's property epoch at the last sweep of databases, and the
  // count of databases at which the next opening collects first.
  uint64_t databaseEpoch = ~uint64_t(0);
  int32_t databaseSweepMark = VOZU_DB_SWEEP_FLOOR;
  // Paths the user chose in a file picker: the only local files a File or a
  // form's file field may read.
  LIST<TEXT<char16_t>> pickedFiles;
  // Entries running in this host's machine, nested ones included: Free
  // never deletes a machine while it is above zero.
  std::atomic<int> depth;
  // The thread of the outermost running entry, and whether a Free on that
  // thread left the machine to be released when the entries end.
  std::atomic<std::thread::id> runner;
  uint8_t freeDeferred;
  // Hosts borrowing this host's machine; they lose it before it goes.
  LIST<VOZU*> borrowers;
  // The workers this host made, in the order made; and mail from their
  // threads waiting for the next dispatch of pending tasks.
  LIST<VOZU_WRKR*> workspaces;
  std::atomic<int> workerMail;
  // Holds of other threads (HoldLive), counted under the live hosts' lock.
  int32_t holds = 0;
  // Only the page's thread changes the worker list and the records' script
  // documents, and does so under this lock; other threads read under it.
  std::mutex workspaceLock;
  // Channels to other machines (each with the handles of this machine's
  // objects given to its peer) and the proxies of their objects.
  LIST<VOZU_CNCT*> channels;
  LIST<VOZU_STRG*> strangers;
  // The handles given to each plug-in's channel, a table a channel.
  std::vector<std::pair<SNPS_CLNT*, VOZU_HANDLES*>> pluginHandles;

  VOZU();
  ~VOZU();
  // The host of a serial while it keeps its page, else null. Only a host
  // served on the caller's thread may be used.
  static VOZU* FindLive(uint64_t serial);
  // The host of a serial held for another thread, else null: while held, a
  // Free of the host (on any other thread) waits before the host and its
  // page (listedPage) go. Released with ReleaseHold, soon: the freeing
  // thread waits.
  static VOZU* HoldLive(uint64_t serial);
  void ReleaseHold();
  // Lists the host for its page before Configure, which keeps the serial:
  // a page made on another thread is found and held by it at once.
  void Announce(VOZU_PAGE* p) { Enlist(p); }
  // Leaves the live hosts, once their holders let go: no other thread
  // reaches the host by its serial after. Configure enlists it again.
  void Withdraw() { Delist(); }
  // A new serial, never given before (hosts and worker records).
  static uint64_t NextSerial();
  VOZU(const VOZU&) = delete;
  VOZU& operator=(const VOZU&) = delete;

  void Init();
  int Configure(VOZU_PAGE* page);
  int StartReflection(HTML_NODE* root);
  int Evaluate(TEXT<char16_t>& text, HTML_ELMT* script, unsigned flags);
  void Free();
  void Erase();

  // The machine's hooks.
  static void UniversalCall(sxMachine* the);
  static void InterleaveEvents(sxMachine* the);
  static void RegisterJob(sxMachine* the, sxSlot* function, sxSlot* self, sxSlot* arguments, int32_t count);
  static uint16_t FetchModule(sxMachine* the, const sxUnit* path, unsigned mode);
  static void ShowDiagnostics(sxMachine* the, int32_t kind, const char* text);
  static void TrackRejection(sxMachine* the, sxSlot* promise, sxSlot* reason);
  // The host whose entry runs in the machine.
  static VOZU* Of(sxMachine* the) { return static_cast<VOZU*>(the->owner); }

  // Script objects of the document.
  sxSlot* GrantReflection(HTML_NODE* node);
  sxSlot* SetStaticInstance(uint16_t ID, sxSlot* object);
  sxSlot* GetProperty(sxSlot* object, uint16_t ID);
  int SetProperty(sxSlot* object, uint16_t ID, sxSlot* value) { return SetKey(object, ID, -1, value); }
  // Assigns a named property, or an element (ID 0 and an index); 0 when the
  // object refused.
  int SetKey(sxSlot* object, uint16_t ID, int32_t index, sxSlot* value);
  sxSlot* AtomToObject(const uint16_t* values, int count);
  int ObjectToAtom(sxSlot* array, POOL<unsigned short>& pool);
  sxSlot* WrapWalkerResult(sxSlot* value, int flag);

  // Events.
  int ExecuteHook(unsigned hook, EVNT_TRCK& track, unsigned flags);
  int ApplyEventHandler(unsigned hook, EVNT_TRCK& track, HTML_NODE* node);
  int RegisterHook(HTML_NODE* node, unsigned hook, const TEXT<char16_t>& text);
  int AddEventHandler(HTML_NODE* node, unsigned hook, const char16_t* name, unsigned flags, sxSlot* listener,
                      sxSlot* global);
  int DropEventHandler(HTML_NODE* node, unsigned hook, const char16_t* name, unsigned flags, sxSlot* function);
  sxSlot* FindNominalHandler(HTML_NODE* node, unsigned hook);
  static unsigned KeyToDom(unsigned code);
  static const char16_t* KeyToName(unsigned code);

  // Running a document's scripts: every inline handler attribute is
  // installed and every script element's text evaluated, in document order.
  int RunDocumentScripts(HTML_NODE* root);

  // Tasks, timers and promise settlement.
  int AddPendingTask(sxSlot* function, sxSlot* self, sxSlot* arguments, int32_t count);
  int DispatchPendingTasks();
  void ReleaseTask(VOZU_TASK& task);
  void ResolvePromise(sxSlot* promise, sxSlot* value, int flag);
  uint32_t SetTimer(sxSlot* function, int32_t count, sxSlot* arguments, int32_t delay, int kind, sxSlot* global);
  void CancelTimer(uint32_t id);
  int ExecuteOrder(uint32_t id, unsigned flags);
  int ApplyTimer(CTMR* timer);

  // Custom elements.
  void AddHandicraft(const char16_t* name, sxSlot* constructor);
  VOZU_DEFN* FindHandicraft(const char16_t* name);
  VOZU_DEFN* FindHandicraft(unsigned tag);
  sxSlot* NotifyHandicraft(const char16_t* name);
  void BuildHandicrafts(HTML_NODE* root);

  // Mutations and observers.
  sxSlot* MakeObserver(unsigned type, sxSlot* callback, sxSlot* options, sxSlot* realm);
  void StartObserving(WTCH* record, HTML_NODE* node, sxSlot* options);
  void StopObserving(sxSlot* observer, HTML_NODE* node);
  void RegisterMutation(HTML_NODE* node, HTML_TREE* tree, unsigned kind, int key, const char16_t* name,
                        const char16_t* value, HTML_NODE* child, HTML_NODE* reference, unsigned how);
  int NotifyObservers(HTML_NODE* node, unsigned kind, const char16_t* name, const char16_t* oldValue,
                      HTML_NODE* child, HTML_NODE* reference, unsigned how);
  sxSlot* BuildObservations(WTCH* record);
  // Watch records that live only while they watch: AddWatch makes one for
  // the observer (kept alive with its callback by the record), which
  // StartObserving then points at a node; DropObservation ends and frees
  // the observer's records on one node, or on every node when none is
  // given, with their queues, and detaches the entries that read them.
  WTCH* AddWatch(unsigned type, sxSlot* observer, sxSlot* callback, float threshold, sxSlot* realm);
  void DropObservation(sxSlot* observer, HTML_NODE* node);
  // The observer's first live record, and whether a record is still live.
  WTCH* FindWatch(const sxSlot* observer);
  bool HoldsWatch(const WTCH* record);
  // An intersection observer's threshold from its options: the first item
  // of an Array `threshold`, NaN when that is no number, else 0.
  float ReadThreshold(sxSlot* options);
  void ReportObservations(WTCH* record);
  void UpdateObservers(unsigned kinds);
  int AppendArrayItem(sxSlot* array, sxSlot* value);
  void ClearArray(sxSlot* array);

  // Addresses and name conversions (AddressServices.cpp).
  int ExplodeAddress(const char16_t* address, uint16_t id, TEXT<char16_t>& out);
  // Parses an address (UTF-8) against a base of its own, null for none, and
  // gives the composed whole; the parts are kept for ExplodeAddress of that
  // whole, so reading the parts of a new URL object parses nothing again.
  // 0 when it does not parse or composes to nothing.
  int ComposeAddress(const char* address, const char* base, TEXT<char16_t>& whole);
  int ImplodeAddress(const char16_t* address, uint16_t id, const char16_t* value, TEXT<char16_t>& out);
  // Splits a path value into folder, name and extension: the extension
  // follows the last "." of the last segment unless that dot starts it.
  static void SplitPathname(const TEXT<char>& value, WURI& uri);
  static TEXT<char16_t>& DomToHtml(TEXT<char16_t>& name);
  static TEXT<char16_t>& HtmlToDom(TEXT<char16_t>& name);
  static TEXT<char16_t>& DomToCss(TEXT<char16_t>& name);
  static TEXT<char16_t>& CssToDom(TEXT<char16_t>& name);

  // Form-data catalogs (FormCatalogs.cpp). A FormData object keeps its
  // catalog array, and a Blob its byte pool, in the data word: the second
  // word of its class cell, which the collector marks.
  sxSlot* MakeCatalogObject();
  static sxSlot* DataWordOf(sxSlot* object);
  int InitializeCatalog(sxSlot* catalog, sxSlot* value);
  // The fields a form would send, set in the catalog; the encoder's result.
  int FillFromForm(sxSlot* catalog, HTML_ELMT* form);
  sxSlot* AddCatalogItem(sxSlot* catalog, const char16_t* name, const char16_t* value, unsigned flags);
  sxSlot* SetCatalogItem(sxSlot* catalog, const char16_t* name, sxSlot* value, sxSlot* fileName, unsigned flags);
  sxSlot* FindCatalogItem(sxSlot* catalog, const char16_t* name);
  int DropCatalogItem(sxSlot* catalog, const char16_t* name);
  sxSlot* GetCatalogItemValue(sxSlot* catalog, const char16_t* name, unsigned flags);
  int StringizeCatalog(sxSlot* formData, TEXT<char16_t>& text);
  // The boundary used is written to boundary when given: the fixed one, or
  // another when a part holds the fixed one.
  int SerializeCatalog(sxSlot* formData, TEXT<char>& bytes, TEXT<char>* boundary = nullptr);
  bool SetArrayItem(sxSlot* array, int index, sxSlot* value);

  // Blobs and byte buffers (Blobs.cpp).
  sxSlot* MakeBlob(sxSlot* parts, sxSlot* options, const unsigned char* bytes, long count);
  sxSlot* MakeBlob(const char16_t* path);
  unsigned FeedBlob(sxSlot* part, TEXT<unsigned char>& bytes);
  void* GetPoolData(sxSlot* value, long& length);
  // The bytes a view shows (a typed array's or DataView's window of its
  // buffer; an ArrayBuffer's whole bytes), null when the value has none.
  void* GetViewData(sxSlot* value, long& length);
  // A new Uint8Array over a new ArrayBuffer holding a copy of the bytes;
  // null when it cannot be made. The caller anchors it before making more.
  sxSlot* MakeBytePool(const unsigned char* bytes, long count);
  sxSlot* GetPoolBuffer(sxSlot* value);
  // A new typed array of the element row (0 to mxTypeDispatchCount - 1)
  // over a new ArrayBuffer holding a copy of the bytes; null when it cannot
  // be made or the count is no whole number of elements.
  sxSlot* MakeTypedArray(int row, const unsigned char* bytes, long count);
  // The element row of a typed array, -1 for any other value.
  static int TypedArrayRowOf(sxSlot* value);
  // Records a path the user chose in a file picker.
  void GrantPickedFile(const char16_t* path);
  bool IsPickedFile(const char16_t* path);

  // Web storage (WebStorage.cpp).
  int BuildWebStoragePath(unsigned kind, const char16_t* name, TEXT<char16_t>& path);
  int GetWebStorageCount(unsigned kind);
  bool ReadWebStorage(unsigned kind, LIST<WTKV>& list);
  bool ReadWebStorage(unsigned kind, int index, WTKV& entry);
  bool ReadWebStorage(unsigned kind, const char16_t* key, TEXT<char16_t>& value);
  int WriteWebStorage(unsigned kind, const char16_t* key, TEXT<char16_t>& value);
  bool DeleteWebStorage(unsigned kind, const char16_t* key);
  bool EraseWebStorage(unsigned kind);
  // The folder holding "wds/", ending in "/"; set once at start.
  static void SetWebStorageFolder(const char16_t* folder);

  // Locales and number formats (Locales.cpp, NumberFormats.cpp).
  sxSlot* MakeLocale(sxSlot* tag, sxSlot* options);
  sxSlot* ParseUnicodeLocale(const char16_t* tag);
  const char* SystemLocaleName(sxSlot* options, sxSlot* parsed, TEXT<char>& name);
  static int CompareStrings(locale_t locale, const char16_t* a, const char16_t* b);
  int FormatDate(locale_t locale, sxSlot* options, long seconds, TEXT<char16_t>& text);
  int FormatNumber(locale_t locale, sxSlot* options, double number, TEXT<char16_t>& text);
  // The C locale record and the options object of a Locale object.
  VOZU_LCLE* FindLocale(sxSlot* object);
  static sxSlot* LocaleOptions(sxSlot* object);

  // A Document object of the sub-kind over a new detached tree with html,
  // head and body: the markup parsed into it (a whole document), a title
  // element holding the title when one is given. Null without a page or
  // when the tree cannot be made (WorkingTrees.cpp).
  sxSlot* MakeWorkingTree(unsigned kind, const TEXT<char16_t>& markup, const char16_t* title);
  // The kind (the document object's sub-kind) of an HTML working tree.
  static constexpr unsigned WorkingHtml = 1;
  void FreeWorkingTrees();
  bool HoldsWorkingTree(const HTML_TREE* tree);
  // Frees the working trees that nothing of the scripts reaches: no live
  // script object names a node of the tree (its document, a node, a range,
  // walker, collection or style record over one), no pending task or queued
  // record holds one, the page keeps none of its elements queued and no
  // document record of the page (a frame's page, a load) is held by one. A
  // node belongs to the tree it is linked into now. A tree reached keeps
  // every node object it had. Collects twice; does nothing while events or
  // observer records are being delivered.
  void SweepWorkingTrees();

  // Media queries (MediaQueries.cpp).
  sxSlot* MakeMediaQuery(const char16_t* query, long length);
  int EvaluateMediaQuery(MQRY* query, unsigned flags);
  // Evaluates every record with notification: the page calls it when its
  // viewport changed.
  void EvaluateMediaQueries();
  void SetMediaListener(MQRY* query, sxSlot* listener);

  // Channels and messages between pages (Channels.cpp, Messages.cpp).
  // A peer page's script operation (107 to 114) on this machine; a peer of
  // another origin reaches only the cross-origin members of the window.
  int ExecuteRequest(unsigned op, sxSlot* object, const char16_t* name, sxSlot* function, uint32_t argc,
                     sxSlot* args, sxSlot* result, const char* peerOrigin);
  // Sends data to the target host: queued directly when it shares this
  // machine, else over the client's channel; dropped when the target's
  // origin is not the one asked for.
  void SendRemoteMessage(TEXT<char16_t>& data, VOZU* target, sxSlot* source, SNPS_CLNT* client,
                         const char16_t* targetOrigin, unsigned flags);
  // Queues a message body received over a channel from the peer page.
  bool ReceiveRemoteMessage(const unsigned char* body, long length, VOZU_PAGE* peer);
  int TakeRemoteMessage(const char16_t* data, const char16_t* origin, uint64_t sender, sxSlot* reference,
                        unsigned flags);
  int DeliverRemoteMessages();

  // Channels and remote objects (Strangers.cpp). OpenChannel answers the
  // client of a channel to the peer page (an existing one, else one opened
  // to it), else one joined by number; a joined channel (or one opened with
  // a number of 0 or more) asks the peer for its window, the root stranger.
  VOZU_CNCT* OpenChannel(VOZU_PAGE* peer, int number);
  void CloseChannel(VOZU_CNCT* client, int number);
  // The proxy of the peer's object with that handle, found or made; with no
  // handle, of the peer's window. Null on failure.
  sxSlot* GrantStranger(VOZU_CNCT* client, uint64_t script, uint64_t plugin);
  int DropStrangers(VOZU_CNCT* client);
  static VOZU_STRG* StrangerOf(sxSlot* object);
  // One operation (107 to 114) on a proxy's object, answered by the peer;
  // false, with undefined in the result, on any failure. The key is a name
  // (id) or an element (id 0 and an index), which a peer page gets as the
  // text of the index; a plug-in names no elements.
  bool RequestScript(unsigned op, sxSlot* proxy, uint16_t id, int32_t index, sxSlot* function, uint32_t argc,
                     sxSlot* args, sxSlot* result);
  // The names of a proxy's object, asked of the peer, as this machine's
  // IDs; false when the request failed.
  bool StrangerNames(sxSlot* proxy, std::vector<uint16_t>& names);
  // Calls a plug-in's object as a method of self (a proxy): the property
  // of self that holds the callee is found and invoked by its name.
  bool CallPluginObject(sxSlot* self, sxSlot* callee, uint32_t argc, sxSlot* args, sxSlot* result);
  // A plug-in's operation (205 to 216) on this machine's object by name ID;
  // 1 when done.
  int ExecuteRequest(unsigned op, sxSlot* object, uint16_t id, uint32_t argc, sxSlot* args, sxSlot* result);
  // Serves a request of the client's peer (on the page's thread).
  void ServeChannel(VOZU_CNCT* client, unsigned code, POOL<unsigned char>& body, SNPS_VRNT* answer);
  // Serves a plug-in's request (202 to 216) on this machine's objects, from
  // the thread that runs the machine: the plug-in names objects only by the
  // handles given on its own channel, and a name list (205, 212) is
  // answered as name IDs, one unit each.
  void ServePlugin(SNPS_CLNT* client, HTML_NODE* element, unsigned code, POOL<unsigned char>& body,
                   SNPS_VRNT* answer);
  // Forgets the handles given on a plug-in's channel (204, or the channel's end).
  void DropPluginHandles(SNPS_CLNT* client);
  // Values across a channel: primitives by value, strings as UTF-8, this
  // machine's objects as its handles, the peer's proxies as the peer's.
  bool PutChannelValue(VOZU_CNCT* client, const sxSlot* value, SNPS_VRNT& out);
  bool TakeChannelValue(VOZU_CNCT* client, const SNPS_VRNT& value, sxSlot* out);

  // Workers (Workers.cpp). MakeWorkspace answers the Worker object of a new
  // worker for a same-origin script address (kind 0 Worker, 1 SharedWorker),
  // null when refused or when it cannot be made.
  sxSlot* MakeWorkspace(uint32_t kind, const char16_t* address, sxSlot* options);
  VOZU_WRKR* FindWorkspace(uint64_t serial);
  // The record of a Worker object, null for anything else.
  static VOZU_WRKR* WorkspaceOf(sxSlot* object);
  // Sends a message to the worker's page; false when it is dropped.
  bool SendWorkerMessage(VOZU_WRKR* record, const TEXT<char16_t>& data, unsigned flags);
  // Stops the worker's page (its running script ends, queued messages are
  // dropped, its thread is waited for) and marks the record terminated.
  void TerminateWorkspace(VOZU_WRKR* record);
  // Queues the messages and errors the workers sent; the number taken.
  int CollectWorkerMail();
  // Waits until every live worker has nothing left to do (its queue empty
  // and no timer due on its clock), then collects their mail; a page whose
  // clock is not shared gives its workers the time first. Whether mail came.
  bool SettleWorkers();
  // The worker page this host runs in, null for other pages.
  VOZU_WORKER_PAGE* LayWorkerPage();
  // Appends the script documents of the live workers, in the order made.
  void ListWorkerScripts(LIST<DCMT*>& out);
  // The page's session closes or opens again: its live workers hold their
  // timers and messages, or run them in their order.
  void Suspend();
  void Resume();

  // Script databases (ScriptDatabases.cpp).
  JSDB* OpenWebDatabase(TEXT<char16_t>& name);
  // Rolls back the open transactions; the record goes at a later sweep,
  // once no script object names it.
  int CloseWebDatabase(JSDB* database);
  // Lists an object that names the database or one of its transactions,
  // stores, indexes or cursors: the database lives while the object does.
  // False when it cannot be listed (the object must then name nothing).
  bool EnrollDatabaseObject(JSDB* database, sxSlot* object);
  // Keeps a version the script accepted in VERSION; 0 when it cannot.
  int SetDatabaseVersion(JSDB* database, int32_t version);
  // A new array of the names of the database's stores, sorted.
  sxSlot* AllDatabaseStores(JSDB* database);
  sxSlot* AllTransactionStores(JSDT* transaction);
  JSDT* MakeDatabaseTransaction(JSDB* database, int readWrite, sxSlot* storeNames);
  int CloseDatabaseTransaction(JSDT* transaction, int commit);

  // Typed keys (DatabaseKeys.cpp): numbers, dates, strings and arrays of
  // keys become bytes whose byte order is the key order; 0 (and an empty
  // text) for a value that is no key or does not fit a key field.
  static int FormatDatabaseKey(sxMachine* the, sxSlot* value, TEXT<char>& key);
  // The script value of an encoded key; false for bytes that are no key.
  static bool ParseDatabaseKey(sxMachine* the, const char* bytes, long length, sxSlot* out);
  // The key a key path names in a value (dotted names of data properties);
  // 0 when the path reaches nothing or no key.
  static int ExtractDatabaseKey(sxMachine* the, sxSlot* value, const TEXT<char16_t>& keyPath, TEXT<char>& key);

  // Stored values (DatabaseValues.cpp). The text a value is kept as, of at
  // most limit units: VOZU_DB_DONE, VOZU_DB_DATA_ERROR when it is longer,
  // VOZU_DB_CLONE_ERROR when the value holds what cannot be kept.
  int FormatDatabaseValue(sxSlot* value, TEXT<char16_t>& text, long limit);
  // A stored value read back into out; false for a text that is none.
  bool ParseDatabaseValue(const TEXT<char16_t>& text, sxSlot* out);

  // Stores, indexes, records and cursors (DatabaseStores.cpp).
  JSDS* MakeDatabaseStore(JSDB* database, TEXT<char16_t>& name, sxSlot* options);
  int DropDatabaseStore(JSDB* database, TEXT<char16_t>& name);
  // The store, its record file joined to the transaction; null when absent.
  JSDS* OpenDatabaseStore(JSDB* database, JSDT* transaction, TEXT<char16_t>& name);
  JSDS* FindDatabaseStore(JSDB* database, const TEXT<char16_t>& name);
  JSDI* MakeDatabaseIndex(JSDS* store, TEXT<char16_t>& name, sxSlot* options);
  int DropDatabaseIndex(JSDS* store, TEXT<char16_t>& name);
  JSDI* OpenDatabaseIndex(JSDS* store, TEXT<char16_t>& name);
  sxSlot* AllDatabaseIndices(JSDS* store);
  // The first record within the range, through the index when one is given:
  // its primary key and its JSON text.
  int ReadDatabaseValue(JSDT* transaction, JSDS* store, JSDI* index, const JSDR& range, TEXT<char>& primary,
                        TEXT<char16_t>& text);
  // Every record within the range in key order (at most limit when above
  // 0), handed to the visitor until it answers false; the number visited.
  int WalkDatabaseValues(JSDT* transaction, JSDS* store, JSDI* index, const JSDR& range, int32_t limit,
                         bool (*visit)(void* context, const TEXT<char>& key, const TEXT<char>& primary,
                                       const TEXT<char16_t>& text),
                         void* context);
  // Writes (add or put) the kept text with the key given or taken from the
  // value or generated; the key used is left in key.
  int WriteDatabaseValue(JSDT* transaction, JSDS* store, sxSlot* value, uint32_t mode, TEXT<char>& key,
                         const TEXT<char16_t>& text);
  // The store's next generated key; NoteDatabaseKey moves the generator
  // past a number key given by the script.
  int GenerateDatabaseKey(JSDT* transaction, JSDS* store, double& next);
  void NoteDatabaseKey(JSDT* transaction, JSDS* store, double number);
  // Deletes the records within the range (every record for an empty one
  // when clearing).
  int DeleteDatabaseValues(JSDT* transaction, JSDS* store, const JSDR& range, bool clear);
  JSDC* MakeDatabaseCursor(JSDS* store, JSDI* index, uint32_t flags);
  // The cursor's next record (advancing count - 1 records first); the key,
  // primary key and text are the cursor's and the text's.
  int StepDatabaseCursor(JSDT* transaction, JSDC* cursor, uint32_t count, const TEXT<char>* target,
                         TEXT<char16_t>& text);

  // Frees the requests that are done, the media queries, the C locales, the
  // remote objects' records and the script databases that no live script
  // object names any more, as the last collection left them (after a
  // collection of its own when asked); a request in flight keeps its object
  // alive until it is done, a database its active transactions (LiveObjects.cpp).
  void FreeUnreachable(bool collect);
  // Once a list of records reaches mark, collects and sweeps what no object
  // names; the next mark is twice what stayed plus floor, so records made
  // and dropped in a loop stay few.
  template <class L> void CollectWhenGrown(const L& records, int32_t& mark, int32_t floor) {
    if (!machine || records.count < mark) return;
    FreeUnreachable(true);
    mark = int32_t(2 * records.count + floor);
  }

  // Script requests (ScriptRequests.cpp).
  // A new object of the kind over the record (a request, its Response, an
  // iterator of its headers), listed so that the record lives while it does.
  sxSlot* MakeAjaxObject(AJAX* record, uint16_t kind);
  sxSlot* MakeAjaxRequest(uint32_t kind, const char16_t* address, sxSlot* source, const char16_t* text,
                          sxSlot* options);
  void ConfigureAjaxRequest(AJAX* record, const char16_t* address, const char16_t* user, const char16_t* password,
                            const char16_t* method, bool synchronous);
  void SetAjaxMethod(AJAX* record, const char16_t* word);
  void SetAjaxPolicy(AJAX* record, const char16_t* word);
  void SetAjaxCookieMode(AJAX* record, const char16_t* word);
  void SetAjaxCacheMode(AJAX* record, const char16_t* word);
  void SetAjaxRedirectMode(AJAX* record, const char16_t* word);
  void SetAjaxReferring(AJAX* record, const char16_t* word);
  void SetAjaxModel(AJAX* record, const char16_t* word);
  void SetAjaxHook(AJAX* record, uint32_t index, sxSlot* function);
  sxSlot* LayAjaxHook(AJAX* record, uint32_t index);
  // The response value cell, null when none was built.
  sxSlot* LayAjaxResult(AJAX* record);
  bool AddAjaxHeader(AJAX* record, const char16_t* name, const char16_t* value, uint32_t flags);
  void AddAjaxHeaders(AJAX* record, sxSlot* headers);
  LIST<BTKV>::ITER FindAjaxHeader(AJAX* record, const char16_t* name);
  bool LaunchAjaxRequest(AJAX* record);
  void HandleTraffic(DCMT* document, const unsigned char* bytes, long length, uint32_t flags);
  void OnAjaxData(AJAX* record, DCMT* document, const unsigned char* bytes, long length, uint32_t flags);
  bool BuildAjaxResult(AJAX* record);
  sxSlot* SendAjaxResponse(AJAX* record, uint32_t type);
  void CancelAjaxRequest(AJAX* record);
  // The record of a class-83 object, null for anything else.
  static AJAX* AjaxOf(sxSlot* object);
  // The response status and headers scripts may see: none for a refused
  // cross-origin response.
  int LayAjaxStatus(AJAX* record);
  LIST<BTKV>* LayAjaxResponseHeaders(AJAX* record);

  // WebSocket sessions (SocketSessions.cpp).
  bool AddSessionHeaders(AJAX* record, TEXT<char16_t>& protocols);
  bool ValidateSessionHeaders(AJAX* record);
  // Sends one message on an open socket: 1 when queued, else 0.
  int FeedAjaxRequest(AJAX* record, TEXT<unsigned char>& bytes, uint32_t flags);
  void TerminateAjaxSession(AJAX* record, int code);

  // Console.
  static void WriteConsole(VOZU_PAGE* page, const char16_t* text, long length);
  void Report(const char16_t* text, sxSlot* value);
  // Gives the window a console of its own, apart from the window's own
  // properties a page may redefine.
  void InstallConsole();

private:
  struct ENTRY;
  template<class WORK> int Enter(unsigned flags, bool setsBusy, int failure, WORK&& work);
  void ReleaseMachine();
  void FinishFree();
  void ForgetTree();
  void EmptyLists();
  CTMR* FindTimer(uint32_t id);
  sxSlot* CopyArguments(sxSlot* arguments, int32_t count);
  void ReleaseArguments(sxSlot* arguments, int32_t count);
  VOZU_NODE_LSTN* FindListeners(HTML_NODE* node);
  void FreeListener(VOZU_LSTN& listener);
  void MeasureLoad(long t0, long t1);
  void QueueReaction(sxSlot* callback, HTML_NODE* node);
  void FreeWatch(WTCH& record);
  void SweepWatches();
  void RecountWatched(HTML_NODE* node);
  void FreeDefinition(VOZU_DEFN& definition);
  void EmptyServiceLists();
  void QueueRemoteMessage(const TEXT<char16_t>& data, const TEXT<char16_t>& origin, uint64_t sender,
                          sxSlot* reference, unsigned flags);
  void Enlist(VOZU_PAGE* p);
  void Delist();
  void FreeRemoteMessages();
  void EndWorkspaces();
  void EndChannels();
  void PutNameList(sxSlot* list, SNPS_VRNT& out);
  void TakeNames(sxSlot* answer, std::vector<uint16_t>& names);
  VOZU_HANDLES* PluginHandles(SNPS_CLNT* client, bool make);
  bool PutPluginValue(VOZU_HANDLES* handles, const sxSlot* value, SNPS_VRNT& out);
  bool TakePluginValue(VOZU_HANDLES* handles, const SNPS_VRNT& value, sxSlot* out);
  // What ended an entry by a jump, for a worker's creator: the uncaught
  // value's message, or the run limit.
  void ReportEscape();
  // One console line for a value no script caught: lead, the error's name
  // and message, and the script and line of place, else the script named.
  // A null value stands for a passed run limit.
  void WriteUncaught(const char16_t* lead, sxSlot* value, uint32_t place, const TEXT<char16_t>* script);
  // Reports the waiting rejections once no work is queued (or they waited
  // too long); an outer entry calls it as it ends.
  void ReportRejections();
  void FreeRejection(VOZU_RJCT& record);
  void EmptyRejections();
  // The name a script element's code goes by in reports: its source's full
  // address, or "an inline script"; empty without an element.
  void NameScript(HTML_ELMT* script, TEXT<char16_t>& name);
  sxSlot* PushMessageValue(const char16_t* data, unsigned flags);
  int TakeWorkerMessage(VOZU_WRKR* record, const char16_t* data, const char16_t* origin, unsigned flags);
  void FreeWorkspace(VOZU_WRKR* record);
  void FreeMediaQueries();
  void CloseDatabases();
  // Closes and frees the databases no live object names and no active
  // transaction holds; FreeDatabase lets one record and its roster go.
  void SweepDatabases();
  LIST<JSDB>::ITER FreeDatabase(LIST<JSDB>::ITER database);
  void FreeRequests();
  // Rosters (LiveObjects.cpp): listing an object, the listed objects still
  // alive, and letting the set go with the host's lists.
  bool Enroll(VOZU_ROSTER& roster, sxSlot* object);
  void ListRoster(const VOZU_ROSTER& roster, std::vector<sxSlot*>& live);
  void ReleaseRosters();
  // Retains a request's object while it is in flight, releases it after.
  void HoldAjaxObject(AJAX* record);
  void SweepRequests();
  void SweepMediaQueries();
  void SweepLocales();
  void SweepStrangers();
  AJAX* NewAjaxRecord(uint32_t kind);
  void CallAjaxHook(AJAX* record, uint32_t index, bool queued);
  void FinishAjaxRequest(AJAX* record, DCMT* document);
  // The request is done with its document: its status and headers are
  // kept, and the page frees it.
  void LetGoAjaxDocument(AJAX* record);
  void OnSessionData(AJAX* record, DCMT* document, const unsigned char* bytes, long length, uint32_t flags);
  void EndAjaxSession(AJAX* record, int code, bool failed);
  bool IsPermitted(AJAX* record, DCMT* document);
  int CatalogEntryNamed(sxSlot* catalog, const char16_t* name, sxSlot** entry);
};

// The class records StartReflection installs, in order; a bindings layer
// replaces the placeholder records with its own at start.
extern const sxClassRecord* VozuClassRecords[VOZU_CLASS_COUNT];
// Told of a host whose machine and tree are about to go (set by the bindings).
extern void (*VozuHostGoing)(VOZU* host);
// Called between a storage file's sync and its rename (tests only).
extern void (*VozuStorageBeforeRename)();
// Puts a bindings record in place of the placeholder of its class code; may
// run during the program's start-up, before or after the host's own.
void VozuReplaceClass(const sxClassRecord* record);
// The ID of a built-in name, 0 when the name table has none.
uint16_t VozuNameID(const char16_t* name);
