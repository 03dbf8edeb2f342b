#include "host/ScriptHost.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "BuiltInNames.h"
#include "Modules.h"
#include "core/Unicode.h"
#include "core/Uri.h"
#include "host/Channels.h"
#include "host/HostEntry.h"
#include "html/HtmlElement.h"
#include "html/HtmlNode.h"
#include "html/HtmlTree.h"

time_t VozuMachineSeconds(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  if (host && host->page) return time_t(host->page->ClockMs() / 1000);
  return time(nullptr);
}

namespace {

time_t ReadMachineClock(sxMachine* the) { return VozuMachineSeconds(the); }

}  // namespace

VOZU::VOZU() : depth(0), freeDeferred(0), workerMail(0) { Init(); }

VOZU::~VOZU() {
  Delist();
  Free();
  EmptyLists();
}

namespace {

std::mutex& LiveLock() {
  static std::mutex lock;
  return lock;
}

std::unordered_map<uint64_t, VOZU*>& LiveHosts() {
  static std::unordered_map<uint64_t, VOZU*> hosts;
  return hosts;
}

std::atomic<uint64_t> Serials{0};

// Signalled when a hold ends; and the holds this thread has, which its own
// Delist cannot wait for.
std::condition_variable& HoldEnded() {
  static std::condition_variable ended;
  return ended;
}
thread_local int HoldsHere = 0;

}  // namespace

uint64_t VOZU::NextSerial() { return ++Serials; }

VOZU* VOZU::FindLive(uint64_t serial) {
  if (!serial) return nullptr;
  std::lock_guard<std::mutex> hold(LiveLock());
  auto it = LiveHosts().find(serial);
  return it == LiveHosts().end() ? nullptr : it->second;
}

VOZU* VOZU::HoldLive(uint64_t serial) {
  if (!serial) return nullptr;
  std::lock_guard<std::mutex> hold(LiveLock());
  auto it = LiveHosts().find(serial);
  if (it == LiveHosts().end()) return nullptr;
  it->second->holds++;
  HoldsHere++;
  return it->second;
}

void VOZU::ReleaseHold() {
  {
    std::lock_guard<std::mutex> hold(LiveLock());
    if (holds > 0) holds--;
    if (HoldsHere > 0) HoldsHere--;
  }
  HoldEnded().notify_all();
}

void VOZU::Enlist(VOZU_PAGE* p) {
  // A host already listed (announced before Configure) keeps its serial.
  uint64_t next = serial ? 0 : NextSerial();
  std::lock_guard<std::mutex> hold(LiveLock());
  if (next) {
    LiveHosts()[next] = this;
    serial = next;
  }
  listedPage = p;
}

void VOZU::Delist() {
  if (!serial) return;
  std::unique_lock<std::mutex> hold(LiveLock());
  auto it = LiveHosts().find(serial);
  if (it != LiveHosts().end() && it->second == this) LiveHosts().erase(it);
  serial = 0;
  listedPage = nullptr;
  // No new hold can be taken now; the holders finish first.
  if (!HoldsHere) HoldEnded().wait(hold, [this] { return holds == 0; });
}

void VOZU::Init() {
  machine = nullptr;
  window = navigator = location = document = rootStranger = nullptr;
  page = nullptr;
  owner = nullptr;
  rootNode = nullptr;
  currentEvent = nullptr;
  currentScript = nullptr;
  runningTimer = nullptr;
  runningFunction = nullptr;
  runningRuns = 0;
  requestSerial = 0;
  loadWindowStart = 0;
  busyTime = 0;
  loadFactor = 0;
  busy = dispatching = tasksPending = userInitiated = ready = subtreeWatched = 0;
  watchWalks = 0;
  watchesDropped = 0;
}

int VOZU::Configure(VOZU_PAGE* p) {
  if (ready) Erase();
  if (!p || p->IsCancelled()) return machine != nullptr;
  page = p;
  Enlist(p);
  VOZU* requester = p->LayRequestingHost();
  // A frame shares its parent's machine only within one origin; a foreign
  // frame gets a machine of its own and no path into the parent's objects.
  if (requester && requester->machine && requester->page &&
      std::strcmp(requester->page->LayOrigin(), p->LayOrigin()) == 0) {
    owner = requester;
    machine = requester->machine;
    VOZU* self = this;
    requester->borrowers.AppendItem(&self);
    return 1;
  }
  machine = fxCreateMachine(&VozuMachineSizes, this);
  if (machine) {
    machine->universalCall = UniversalCall;
    machine->interleaveEvents = InterleaveEvents;
    machine->registerJob = RegisterJob;
    machine->fetchModule = FetchModule;
    machine->showDiagnostics = ShowDiagnostics;
    machine->trackRejection = TrackRejection;
    machine->readClock = ReadMachineClock;
    machine->heapLimit = VozuHeapLimit;
    machine->heapGrowthShare = VozuHeapGrowthShare;
    machine->markStepCells = VozuMarkStepCells;
  }
  return machine != nullptr;
}

void VOZU::ReleaseMachine() {
  if (!machine) return;
  if (owner) {
    for (auto it = owner->borrowers.Top(); it; ++it)
      if (*it == this) {
        owner->borrowers.RemoveItem(it);
        break;
      }
    // Freed before its owner: nothing of the owner's stays with it.
    machine = nullptr;
    owner = nullptr;
    return;
  }
  // Borrowers lose the machine before it goes.
  for (auto it = borrowers.Top(); it; ++it) {
    (*it)->ready = 0;
    (*it)->Delist();
    (*it)->EmptyLists();
    (*it)->ForgetTree();
    (*it)->machine = nullptr;
    (*it)->owner = nullptr;
  }
  borrowers.Erase();
  fxDeleteMachine(machine);
  machine = nullptr;
}

void VOZU::ForgetTree() {
  // Node objects and hook bits name this machine's cells and listeners.
  HTML_ROOT* root = rootNode && rootNode->kind == HTML_KIND_ROOT ? static_cast<HTML_ROOT*>(rootNode) : nullptr;
  HTML_NODE* tops[2] = {rootNode, root && root->tree ? root->tree->holder : nullptr};
  for (HTML_NODE* top : tops)
    for (HTML_NODE* n = top; n; n = n->LayNextNodeWithin(top)) {
      n->reflection = nullptr;
      n->hooked = 0;
      n->watched = 0;
    }
  rootNode = nullptr;
}

void VOZU::Free() {
  ready = 0;
  // Before anything goes: a holder of another thread still reads the page.
  Delist();
  // A script of this very thread (one that frees its own page) cannot end
  // while we wait: no waiting then.
  bool own = depth.load() > 0 && runner.load() == std::this_thread::get_id();
  for (int i = 0; !own && i < VOZU_FREE_WAITS && depth.load() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(VOZU_FREE_WAIT_MS));
  // Still running: the machine is never deleted under a script; the last
  // entry to end releases it.
  if (depth.load() > 0) {
    freeDeferred = 1;
    return;
  }
  FinishFree();
}

void (*VozuHostGoing)(VOZU* host) = nullptr;

void VOZU::FinishFree() {
  freeDeferred = 0;
  // Messages it sent no longer name it.
  Delist();
  if (VozuHostGoing) VozuHostGoing(this);
  // Script-side records hold cells of the machine (the owner's for a
  // borrower): they go first.
  EmptyLists();
  ForgetTree();
  ReleaseMachine();
  // Their nodes may be read by the machine's objects until it is gone.
  FreeWorkingTrees();
}

void VOZU::Erase() {
  Free();
  if (page) page->CancelOrders();
  // A script still runs: the last entry to end releases everything.
  if (freeDeferred) return;
  EmptyLists();
  Init();
}

void VOZU::EmptyLists() {
  for (auto it = listeners.Top(); it; ++it) {
    if (it->listeners) {
      for (auto l = it->listeners->Top(); l; ++l) FreeListener(*l);
      delete it->listeners;
    }
  }
  listeners.Erase();
  for (auto it = timers.Top(); it; ++it) {
    if (machine) fxReleaseObject(machine, it->function);
    ReleaseArguments(it->arguments, it->count);
  }
  timers.Erase();
  for (auto it = tasks.Top(); it; ++it) ReleaseTask(*it);
  tasks.Erase();
  EmptyRejections();
  for (auto it = observers.Top(); it; ++it) FreeWatch(*it);
  observers.Erase();
  for (auto it = handicrafts.Top(); it; ++it) FreeDefinition(*it);
  handicrafts.Erase();
  EmptyServiceLists();
}

// ---- the entries ------------------------------------------------------------

int VOZU::StartReflection(HTML_NODE* root) {
  if (!root || !machine) return 0;
  sxMachine* the = machine;
  void* savedHost = the->owner;
  // A frame's page made while a script of its holder runs: that script
  // keeps its global.
  sxSlot* savedGlobal = the->global;
  the->owner = this;
  volatile int result = 0;
  sxJump jump;
  fxPushJump(the, &jump);
  if (_setjmp(jump.buffer) == 0) {
    if (!owner) {
      sxSlot* nodePrototype = nullptr;
      for (int i = 0; i < VOZU_CLASS_COUNT; i++) {
        const sxClassRecord* record = VozuClassRecords[i];
        if (!record) continue;
        if (record->code == VOZU_CLASS_WINDOW) {
          fxCustomizeGlobal(the, record);
        } else if (record->code == VOZU_CLASS_DOCUMENT || record->code == VOZU_CLASS_ELEMENT ||
                   record->code == VOZU_CLASS_ATTR || record->code == VOZU_CLASS_CHARACTER_DATA) {
          if (nodePrototype) fxBuildCustomClass(the, record, nodePrototype);
        } else {
          sxSlot* prototype = fxBuildCustomClass(the, record, nullptr);
          if (record->code == VOZU_CLASS_NODE) nodePrototype = prototype;
        }
      }
    }
    window = fxAddCustomGlobal(the, VOZU_CLASS_WINDOW, root);
    the->global = window;
    SetStaticInstance(VozuNameID(u"window"), window);
    navigator = fxMakeCustomObject(the, VOZU_CLASS_NAVIGATOR, 0, root, nullptr, nullptr);
    SetStaticInstance(VozuNameID(u"navigator"), navigator);
    location = fxMakeCustomObject(the, VOZU_CLASS_LOCATION, 0, root, nullptr, nullptr);
    SetStaticInstance(VozuNameID(u"location"), location);
    document = fxMakeCustomObject(the, VOZU_CLASS_DOCUMENT, 0, root, nullptr, nullptr);
    SetStaticInstance(VozuNameID(u"document"), document);
    InstallConsole();
    rootNode = root;
    root->reflection = document;
    ready = window && navigator && document && location;
    result = ready;
    the->firstJump = jump.previous;
  } else {
    the->stack = jump.stack;
    the->scope = jump.scope;
    the->frame = jump.frame;
    the->firstJump = jump.previous;
    ready = 0;
    result = 0;
  }
  the->owner = savedHost;
  if (owner && savedGlobal) the->global = savedGlobal;
  return result;
}

void VOZU::NameScript(HTML_ELMT* script, TEXT<char16_t>& name) {
  name.Clear();
  if (!script) return;
  unsigned key = HTML_RGST::FindKey(script->tag, u"src");
  ATOM* source = key ? script->slots.Lay(key) : nullptr;
  if (!source || !source->LayItem().count) {
    name.Append(VOZU_INLINE_SCRIPT_PATH);
    return;
  }
  // Resolved as the script was fetched; as written when that fails.
  const TEXT<char16_t>& given = source->LayItem();
  TEXT<char> utf8, full;
  WURI address;
  if (page && UNCD::EncodeUtf8(given.data, int(given.count), utf8) && utf8.count &&
      address.Configure(utf8.data, page->LayScriptBase(nullptr), 0) && address.IsValid() &&
      address.LayFullAddress(full).count &&
      UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(full.data), int(full.count), name) && name.count)
    return;
  name.Load(given.data, given.count);
}

int VOZU::Evaluate(TEXT<char16_t>& text, HTML_ELMT* script, unsigned flags) {
  HTML_ELMT* savedScript = currentScript;
  int result = Enter(flags, true, 0, [&]() -> int {
    currentScript = script;
    userInitiated = (flags & VOZU_USER_INITIATED) ? 1 : 0;
    sxSlot completion;
    completion.kind = SX_UNDEFINED_KIND;
    // A script element's code keeps line records named by its source, or
    // as an inline script, for the reports of what it throws.
    TEXT<char16_t> path;
    NameScript(script, path);
    path.Append(u"", 1);  // ends the name
    const sxUnit* name = script ? reinterpret_cast<const sxUnit*>(path.data) : nullptr;
    if (flags & VOZU_MODULE_TEXT) {
      // Handed to the module loader, which answers nothing; what its batch
      // threw is reported all the same.
      if (!fxExecuteModule(machine, text.data, int32_t(text.count), name)) ReportEscape();
      return 0;
    }
    int ran = fxExecuteScript(machine, text.data, int32_t(text.count), 0, &completion, name);
    if (!ran) ReportEscape();
    if (ran) {
      switch (completion.kind) {
        case SX_BOOLEAN_KIND:
        case SX_INTEGER_KIND:
        case SX_NUMBER_KIND:
        case SX_STRING_KIND:
        case SX_STRING_X_KIND: {
          sxSlot* cell = fxPush(machine);
          cell->kind = completion.kind;
          cell->value = completion.value;
          sxUnit* units = fxToString(machine, cell);
          if (units) text.Load(units, fxstrlen(units));
          fxPop(machine);
          break;
        }
        default:
          break;
      }
    }
    return ran;
  });
  (void)savedScript;
  currentScript = nullptr;
  userInitiated = 0;
  return result;
}

// ---- the machine's hooks ------------------------------------------------------

void VOZU::UniversalCall(sxMachine* the) {
  sxSlot* self = the->frame + SX_FRAME_THIS;
  sxSlot* instance = self->kind == SX_REFERENCE_KIND ? self->value.reference : nullptr;
  sxSlot* data = instance && (instance->flag & SX_CUSTOM_FLAG) ? instance->next : nullptr;
  if (data && data->kind == VOZU_CLASS_PERFORMANCE) {
    sxSlot* made = fxMakeCustomObject(the, VOZU_CLASS_PERFORMANCE, VOZU_PERFORMANCE_SUB_KIND, nullptr, nullptr, nullptr);
    sxSlot* result = the->frame + SX_FRAME_RESULT;
    if (made)
      fxReference(the, result, made);
    else
      fxNull(the, result);
    return;
  }
  // A remote object: the call goes to its peer. The target cell tells a
  // construction (no name), a call of a remote function (an object) and a
  // method call by name.
  if (data && data->kind == VOZU_CLASS_STRANGER) {
    VOZU* host = Of(the);
    sxSlot* target = the->frame + SX_FRAME_TARGET;
    sxSlot* callee = target->kind == SX_REFERENCE_KIND ? target->value.reference : nullptr;
    sxSlot* result = the->frame + SX_FRAME_RESULT;
    int32_t count = fxArgCount(the);
    uint32_t argc = uint32_t(count < 0 ? 0 : count > 32 ? 32 : count);
    // The arguments in order, where the collector sees them.
    for (uint32_t i = 0; i < argc; i++) fxPush(the);
    sxSlot* args = the->stack;
    for (uint32_t i = 0; i < argc; i++) {
      args[i] = *fxArg(the, int32_t(i));
      args[i].next = nullptr;
    }
    sxSlot answer = {};
    answer.kind = SX_UNDEFINED_KIND;
    if (host) {
      if (!target->ID && callee)
        host->RequestScript(VOZU_OP_CONSTRUCT, callee, 0, -1, nullptr, argc, args, &answer);
      else if (callee && StrangerOf(callee) && !StrangerOf(callee)->script)
        host->CallPluginObject(instance, callee, argc, args, &answer);
      else if (callee)
        host->RequestScript(VOZU_OP_CALL, instance, 0, -1, callee, argc, args, &answer);
      else if (target->ID)
        host->RequestScript(VOZU_OP_INVOKE, instance, target->ID, -1, nullptr, argc, args, &answer);
    }
    the->stack += argc;
    result->kind = answer.kind;
    result->value = answer.value;
    return;
  }
  fxThrowID(the, SX_ERROR_TYPE, "'%s' is not a function", the->frame[SX_FRAME_TARGET].ID);
}

void VOZU::InterleaveEvents(sxMachine* the) {
  VOZU* host = Of(the);
  if (host && host->page) host->page->DispatchEvents(5);
  the->interleaveTime = VozuMachineSeconds(the) + VOZU_QUICK_INTERLEAVE_SECONDS;
}

void VOZU::RegisterJob(sxMachine* the, sxSlot* function, sxSlot* self, sxSlot* arguments, int32_t count) {
  VOZU* host = Of(the);
  // The engine hands cells that refer to the function and this.
  sxSlot* callee = function && function->kind == SX_REFERENCE_KIND ? function->value.reference : function;
  sxSlot* receiver = self && self->kind == SX_REFERENCE_KIND ? self->value.reference : nullptr;
  if (!host || !callee || callee->kind != SX_INSTANCE_KIND || !fxIsFunction(callee)) return;
  host->AddPendingTask(callee, receiver, arguments, count);
}

uint16_t VOZU::FetchModule(sxMachine* the, const sxUnit* path, unsigned mode) {
  VOZU* host = Of(the);
  if (!host || !host->page || !path) return 0;
  long length = fxstrlen(path);
  TEXT<char> utf8;
  if (length <= 0 || length > VOZU_TEXT_LIMIT || !UNCD::EncodeUtf8(path, int(length), utf8) || !utf8.count) return 0;
  // A module is named by its full address; a fetch is given the name.
  WURI address;
  const char* base = mode == SX_FETCH_RESOLVE ? host->page->LayScriptBase(host->currentScript) : nullptr;
  if (!address.Configure(utf8.data, base, 0) || !address.IsValid()) return 0;
  const char* full = address.entry.LayData();
  TEXT<char16_t> name;
  if (!full || !UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(full), int(std::strlen(full)), name)) return 0;
  uint16_t ID = fxID(the, name.data, int32_t(name.count));
  if (mode == SX_FETCH_RESOLVE || !ID) return ID;
  TEXT<char16_t> text;
  if (!host->page->FetchModuleText(full, text)) return 0;
  // A module that throws goes on to a caller that needs it now.
  sxJump jump;
  fxPushJump(the, &jump);
  if (_setjmp(jump.buffer) == 0) {
    fxInsertModule(the, ID, text.data ? text.data : u"", int32_t(text.count));
    the->firstJump = jump.previous;
    return ID;
  }
  the->stack = jump.stack;
  the->scope = jump.scope;
  the->frame = jump.frame;
  the->firstJump = jump.previous;
  if (mode == SX_FETCH_NOW) fxJump(the);
  return ID;
}

void VOZU::ShowDiagnostics(sxMachine* the, int32_t kind, const char* text) {
  VOZU* host = Of(the);
  if (!host || (kind > 0 && kind != 2) || !text) return;
  size_t length = std::strlen(text);
  TEXT<char16_t> wide;
  if (length <= size_t(VOZU_TEXT_LIMIT)) {
    // Byte by byte, as Latin-1: the engine's texts are not decoded.
    POOL<char16_t> units;
    if (units.Allocate(long(length) + 1, 0)) {
      for (size_t i = 0; i < length; i++) units.data[i] = char16_t(uint8_t(text[i]));
      wide.Load(units.data, long(length));
    }
  }
  WriteConsole(host->page, wide.data, long(wide.count));
  if (host->page) host->page->OnScriptError(wide.data, long(wide.count));
}

// ---- script objects of the document ------------------------------------------------

sxSlot* VOZU::GrantReflection(HTML_NODE* node) {
  if (!node || !machine) return nullptr;
  if (node->reflection) return static_cast<sxSlot*>(node->reflection);
  int code = VOZU_CLASS_NODE;
  if (node->kind == HTML_KIND_ELEMENT && !(node->flags & HTML_NODE_GENERATED))
    code = VOZU_CLASS_ELEMENT;
  else if (node->kind == HTML_KIND_TEXT)
    code = VOZU_CLASS_CHARACTER_DATA;
  sxSlot* object = fxMakeCustomObject(machine, code, 0, node, nullptr, nullptr);
  if (!object) return nullptr;
  fxKeepObject(machine, object);
  node->reflection = object;
  return object;
}

sxSlot* VOZU::SetStaticInstance(uint16_t ID, sxSlot* object) {
  if (!ID || !object || !window || !machine) return object;
  sxSlot* cell = fxSetGlobalProperty(machine, window, ID);
  if (cell) {
    fxMarkBarrier(machine, cell);
    fxReference(machine, cell, object);
    cell->flag |= SX_DONT_DELETE_FLAG | SX_DONT_SET_FLAG;
  }
  return object;
}

sxSlot* VOZU::GetProperty(sxSlot* object, uint16_t ID) {
  if (!object || !ID || !machine) return nullptr;
  return fxGetProperty(machine, object, ID, -1, SX_ANY);
}

int VOZU::SetKey(sxSlot* object, uint16_t ID, int32_t index, sxSlot* value) {
  if (!object || (!ID && index < 0) || !value || !machine) return 0;
  sxSlot copy = *value;
  sxSlot* cell = fxSetProperty(machine, object, ID, ID ? -1 : index, &copy, SX_ANY);
  if (!cell) return 0;
  if (cell->kind == SX_NONE_KIND && cell == &machine->scratch) return 1;  // a set hook took it
  if ((cell->flag & SX_DONT_SET_FLAG) || cell->kind == SX_ACCESSOR_KIND) return 0;
  fxMarkBarrier(machine, cell);
  cell->kind = copy.kind;
  cell->value = copy.value;
  return 1;
}

sxSlot* VOZU::AtomToObject(const uint16_t* values, int count) {
  if (!machine || count < 0 || (count && !values)) return nullptr;
  sxSlot* array = fxMakeArrayObject(machine);
  if (!array) return nullptr;
  fxRetainObject(machine, array);
  array->ID = VOZU_VALUE_LIST_MARK;
  sxSlot* store = array->next;
  fxSetArrayLength(machine, store, count, 0);
  for (int i = 0; i < count; i++) {
    sxSlot* element = fxSetArrayProperty(machine, array, store, i);
    if (element) fxInteger(machine, element, values[i]);
  }
  return array;
}

int VOZU::ObjectToAtom(sxSlot* array, POOL<unsigned short>& pool) {
  if (!array || !machine || !fxIsKind(array, SX_ARRAY_KIND) || array->ID != VOZU_VALUE_LIST_MARK) return 0;
  int32_t length = fxGetArrayLength(machine, array, array->next);
  if (length <= 0) return 0;
  if (!pool.Allocate(length, 0)) return 0;
  for (int32_t i = 0; i < length; i++) {
    sxSlot* element = fxGetArrayProperty(machine, array->next, i);
    int32_t value = 0;
    if (element && element->kind == SX_INTEGER_KIND)
      value = element->value.integer;
    else if (element && element->kind == SX_NUMBER_KIND) {
      double d = element->value.number;
      // Truncated toward zero into 32 bits, wrapping as an integer conversion does.
      if (d == d && d > -9.2e18 && d < 9.2e18) value = int32_t(uint32_t(uint64_t(int64_t(d))));
    }
    pool.data[i] = uint16_t(value);
  }
  return 1;
}

sxSlot* VOZU::WrapWalkerResult(sxSlot* value, int flag) {
  if (!machine) return nullptr;
  sxSlot* object = fxMakeObject(machine);
  if (!object) return nullptr;
  sxSlot* last = fxLastProperty(machine, object);
  if (value) last = fxNextSlotProperty(machine, last, value, SX_ID_VALUE, 0);
  fxNextBooleanProperty(machine, last, flag == 0, SX_ID_DONE, 0);
  return object;
}

uint16_t VozuNameID(const char16_t* name) { return name ? fxBuiltInID(name) : 0; }
