// VOZU: the script host of one page. It creates the page's script machine
// (or borrows the machine of a same-origin parent page), installs the
// machine's five hooks, builds the script classes and the page's globals, and
// is the only way into script code: script texts, inline handlers, events,
// timers, queued tasks and settled promises all enter through one entry
// protocol that sets the global, the host link and the run limits and catches
// whatever jumps out.
#pragma once
#include <atomic>
#include <cstdint>
#include <thread>

#include "Objects.h"
#include "Script.h"
#include "core/Nodes.h"
#include "core/Text.h"
#include "host/HostPage.h"

class HTML_NODE;
class HTML_ELMT;
class HTML_TREE;
struct EVNT_TRCK;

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
  VOZU_CLASS_COUNT = 38,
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

// Machine creation sizes of a page's own machine.
constexpr sxCreation VozuMachineSizes = {4194304, 1048576, 65536, 16384, 49152, 12288};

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
  LIST<WTCH> observers;
  LIST<VOZU_DEFN> handicrafts;
  VOZU_PAGE* page;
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
  // Entries running in this host's machine, nested ones included: Free
  // never deletes a machine while it is above zero.
  std::atomic<int> depth;
  // The thread of the outermost running entry, and whether a Free on that
  // thread left the machine to be released when the entries end.
  std::atomic<std::thread::id> runner;
  uint8_t freeDeferred;
  // Hosts borrowing this host's machine; they lose it before it goes.
  LIST<VOZU*> borrowers;

  VOZU();
  ~VOZU();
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
  // The host whose entry runs in the machine.
  static VOZU* Of(sxMachine* the) { return static_cast<VOZU*>(the->owner); }

  // Script objects of the document.
  sxSlot* GrantReflection(HTML_NODE* node);
  sxSlot* SetStaticInstance(uint16_t ID, sxSlot* object);
  sxSlot* GetProperty(sxSlot* object, uint16_t ID);
  int SetProperty(sxSlot* object, uint16_t ID, sxSlot* value);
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
  void ReportObservations(WTCH* record);
  void UpdateObservers(unsigned kinds);
  int AppendArrayItem(sxSlot* array, sxSlot* value);
  void ClearArray(sxSlot* array);

  // Console.
  static void WriteConsole(VOZU_PAGE* page, const char16_t* text, long length);
  void Report(const char16_t* text, sxSlot* value);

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
  void FreeDefinition(VOZU_DEFN& definition);
};

// The class records StartReflection installs, in order; a bindings layer
// replaces the placeholder records with its own at start.
extern const sxClassRecord* VozuClassRecords[VOZU_CLASS_COUNT];
// Puts a bindings record in place of the placeholder of its class code; may
// run during the program's start-up, before or after the host's own.
void VozuReplaceClass(const sxClassRecord* record);
// The ID of a built-in name, 0 when the name table has none.
uint16_t VozuNameID(const char16_t* name);
