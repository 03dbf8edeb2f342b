// Channels to other script machines and the proxies (class 87) through
// which scripts use the objects behind them: every use of a proxy is one
// request to the peer, answered before the script goes on. A peer names
// this machine's objects only by the handles given to it.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/Unicode.h"
#include "docs/PluginPort.h"
#include "docs/PortMessages.h"
#include "host/Channels.h"
#include "host/HostEntry.h"
#include "host/ServiceKit.h"

using namespace vozu;

namespace {

enum : uint32_t { ArgumentLimit = 32 };

// Pushes a served request's cells on the machine's stack (seen by the
// collector): the result, undefined, then argc arguments in order, each
// filled by take. The caller restores the stack.
template<class TAKE> int PushRequestCells(sxMachine* the, uint32_t argc, sxSlot*& result, sxSlot*& args,
                                          TAKE&& take) {
  result = fxPush(the);
  result->kind = SX_UNDEFINED_KIND;
  for (uint32_t i = 0; i < argc; i++) fxPush(the)->kind = SX_UNDEFINED_KIND;
  args = the->stack;
  for (uint32_t i = 0; i < argc; i++) take(args + i);
  return 1;
}

// The integers of an Array (name IDs), 0 for other elements.
void ArrayIDs(sxMachine* the, sxSlot* array, std::vector<uint16_t>& ids) {
  if (!array || !fxIsKind(array, SX_ARRAY_KIND)) return;
  int32_t length = fxGetArrayLength(the, array, array->next);
  for (int32_t i = 0; i < length; i++) {
    sxSlot* element = fxGetArrayProperty(the, array->next, i);
    int32_t value = 0;
    if (element && element->kind == SX_INTEGER_KIND)
      value = element->value.integer;
    else if (element && element->kind == SX_NUMBER_KIND && element->value.number >= 0 && element->value.number < 65536)
      value = int32_t(element->value.number);
    ids.push_back(uint16_t(value));
  }
}

}  // namespace

// ---- the channel client ---------------------------------------------------------------

VOZU_CNCT::VOZU_CNCT(VOZU* host, VOZU_PAGE* peer) : host(host), peer(peer) {}

VOZU_CNCT::~VOZU_CNCT() { DarevuraCloseChannel(this); }

void VOZU_CNCT::PayAttention(int socket) {
  if (host && host->page) host->page->OnChannelData(this, socket);
}

int VOZU_CNCT::OnStaticReading(int value) {
  int previous = reading;
  reading = value;
  return previous;
}

void VOZU_CNCT::HandleRequest(unsigned code, POOL<unsigned char>& message, SNPS_VRNT* answer) {
  if (host) host->ServeChannel(this, code, message, answer);
}

namespace {

// The origin of the page whose host opens a channel on this thread, and the
// origins of the pages that invited others, by channel number: a page that
// joins by number learns who invited it from here, not from the peer.
thread_local const char* OpeningOrigin = nullptr;
std::mutex InvitationLock;
std::map<int, std::string> InvitationOrigins;

}  // namespace

void VozuInvitePage(PAGE* page, int number) {
  {
    std::lock_guard<std::mutex> hold(InvitationLock);
    if (OpeningOrigin && *OpeningOrigin)
      InvitationOrigins[number] = OpeningOrigin;
    else
      InvitationOrigins.erase(number);
  }
  if (page) reinterpret_cast<VOZU_PAGE*>(page)->OnChannelInvite(number);
}

// ---- channels ------------------------------------------------------------------------

VOZU_CNCT* VOZU::OpenChannel(VOZU_PAGE* peer, int number) {
  if (!page) return nullptr;
  if (peer)
    for (auto it = channels.Top(); it; ++it)
      if ((*it)->peer == peer) return *it;
  VOZU_CNCT* client = new (std::nothrow) VOZU_CNCT(this, peer);
  if (!client) return nullptr;
  if (peer && peer->LayOrigin()) client->peerOrigin.Load(peer->LayOrigin());
  channels.AppendItem(&client);
  // The page pointer only names the invited page to the page layer.
  OpeningOrigin = page->LayOrigin();
  bool open = peer && DarevuraOpenChannel(client, reinterpret_cast<PAGE*>(peer), 0);
  OpeningOrigin = nullptr;
  if (!open && number >= 0 && (open = DarevuraJoinChannel(client, number))) {
    std::lock_guard<std::mutex> hold(InvitationLock);
    auto invited = InvitationOrigins.find(number);
    if (invited != InvitationOrigins.end()) {
      client->peerOrigin.Load(invited->second.c_str());
      InvitationOrigins.erase(invited);
    }
  }
  if (!open) {
    for (auto it = channels.Top(); it; ++it)
      if (*it == client) {
        channels.RemoveItem(it);
        break;
      }
    delete client;
    return nullptr;
  }
  if (!(peer && number < 0) && !rootStranger) rootStranger = GrantStranger(client, 0, 0);
  return client;
}

void VOZU::CloseChannel(VOZU_CNCT* client, int number) {
  if (!client) return;
  DarevuraDeleteChannel(client, number);
  for (auto it = channels.Top(); it; ++it)
    if (*it == client) {
      DropStrangers(client);
      client->granted.Clear(machine);
      channels.RemoveItem(it);
      delete client;
      return;
    }
}

void VOZU::EndChannels() {
  for (auto it = channels.Top(); it; ++it) {
    DropStrangers(*it);
    (*it)->granted.Clear(machine);
    delete *it;
  }
  channels.Erase();
  DropStrangers(nullptr);
  for (auto& entry : pluginHandles) {
    entry.second->Clear(machine);
    delete entry.second;
  }
  pluginHandles.clear();
  rootStranger = nullptr;
}

// ---- strangers -----------------------------------------------------------------------

VOZU_STRG* VOZU::StrangerOf(sxSlot* object) {
  sxSlot* data = object && (object->flag & SX_CUSTOM_FLAG) ? object->next : nullptr;
  return data && data->kind == VOZU_CLASS_STRANGER ? static_cast<VOZU_STRG*>(data->value.custom.data) : nullptr;
}

sxSlot* VOZU::GrantStranger(VOZU_CNCT* client, uint64_t script, uint64_t plugin) {
  if (!client || !machine || !ready) return nullptr;
  // A record whose proxy was collected is never handed out again.
  SweepStrangers();
  const bool window = !script && !plugin;
  // Each handle handed over counts toward the release that lets it go.
  for (auto it = strangers.Top(); it; ++it)
    if ((*it)->client == client && (*it)->script == script && (*it)->plugin == plugin && (*it)->proxy) {
      if (script) (*it)->received++;
      return (*it)->proxy;
    }
  if (!script && !plugin) {
    // The peer's window.
    SNPS_RQST root(0x52515354, VOZU_CODE_ROOT, SNPS_RQST::WantsAnswer);
    SNPS_VRNT answer;
    if (DarevuraSendRequest(client, root, &answer)) {
      if (answer.kind == SNPS_VRNT::SenderObject) script = answer.value.handle;
      if (answer.kind == SNPS_VRNT::ReceiverObject) plugin = answer.value.handle;
    }
    if (!script && !plugin) return nullptr;
    for (auto it = strangers.Top(); it; ++it)
      if ((*it)->client == client && (*it)->script == script && (*it)->plugin == plugin && (*it)->proxy) {
        VOZU_STRG* found = *it;
        if (script) found->received++;
        if (!found->held) fxRetainObject(machine, found->proxy);
        found->held = 1;
        return found->proxy;
      }
  }
  VOZU_STRG* record = new (std::nothrow) VOZU_STRG{client, nullptr, script, plugin, {}};
  if (!record) return nullptr;
  record->received = script ? 1 : 0;
  sxSlot* proxy = nullptr;
  Enter(0, false, 0, [&]() -> int {
    proxy = fxMakeCustomObject(machine, VOZU_CLASS_STRANGER, 0, rootNode, record, nullptr);
    if (!proxy) return 1;
    fxRetainObject(machine, proxy);
    // Listed, the proxy lets its record go when it is collected.
    if (!Enroll(strangerRoster, proxy)) {
      fxReleaseObject(machine, proxy);
      proxy->next->value.custom.data = nullptr;
      proxy = nullptr;
    }
    return 1;
  });
  if (!proxy) {
    delete record;
    return nullptr;
  }
  record->proxy = proxy;
  record->held = 1;
  if (!strangers.AppendItem(&record)) {
    proxy->next->value.custom.data = nullptr;
    fxReleaseObject(machine, proxy);
    delete record;
    return nullptr;
  }
  // Only the peer's window stays while no script names it; the others are
  // held by the caller's cell from here.
  if (!window) {
    fxReleaseObject(machine, proxy);
    record->held = 0;
  }
  return proxy;
}

void VOZU::SweepStrangers() {
  // Only a collection takes objects, and every collection moves the epoch.
  if (!machine || strangerRoster.epoch == machine->propertyEpoch) return;
  std::vector<sxSlot*> live;
  ListRoster(strangerRoster, live);
  std::unordered_set<const VOZU_STRG*> named;
  for (sxSlot* object : live)
    if (const VOZU_STRG* record = StrangerOf(object)) named.insert(record);
  for (auto it = strangers.Top(); it;) {
    VOZU_STRG* record = *it;
    if (record->held || named.count(record)) {
      ++it;
      continue;
    }
    if (rootStranger == record->proxy) rootStranger = nullptr;
    // The peer lets go of the object once every handle it gave is released.
    if (record->client && record->script && record->received) {
      SNPS_RLSE release(record->script, record->received);
      DarevuraSendRequest(record->client, release, nullptr);
    }
    it = strangers.RemoveItem(it);
    delete record;
  }
  strangerRoster.epoch = machine->propertyEpoch;
}

int VOZU::DropStrangers(VOZU_CNCT* client) {
  // Only records whose proxies live are left to read below.
  SweepStrangers();
  for (auto it = strangers.Top(); it;) {
    auto next = it.Next();
    VOZU_STRG* record = *it;
    if (!client || record->client == client) {
      if (record->proxy) {
        if (sxSlot* data = record->proxy->next) data->value.custom.data = nullptr;
        if (rootStranger == record->proxy) rootStranger = nullptr;
        if (machine && record->held) fxReleaseObject(machine, record->proxy);
      }
      strangers.RemoveItem(it);
      delete record;
    }
    it = next;
  }
  return 1;
}

// ---- values --------------------------------------------------------------------------

bool VOZU::PutChannelValue(VOZU_CNCT* client, const sxSlot* value, SNPS_VRNT& out) {
  out = SNPS_VRNT();
  if (!value) return true;
  switch (value->kind) {
    case SX_UNDEFINED_KIND: return true;
    case SX_NULL_KIND: out.kind = SNPS_VRNT::Null; return true;
    case SX_BOOLEAN_KIND:
      out.kind = SNPS_VRNT::Boolean;
      out.value.boolean = value->value.boolean ? 1 : 0;
      return true;
    case SX_INTEGER_KIND:
      out.kind = SNPS_VRNT::Integer;
      out.value.integer = value->value.integer;
      return true;
    case SX_NUMBER_KIND:
      out.kind = SNPS_VRNT::Number;
      out.value.number = value->value.number;
      return true;
    default: break;
  }
  if (IsString(value)) {
    TEXT<char> utf8;
    const char16_t* units = UnitsOf(value);
    long length = VozuLength(units);
    if (length && !UNCD::EncodeUtf8(units, int(length), utf8)) return false;
    out.kind = SNPS_VRNT::String;
    if (length && !out.bytes.Load(utf8.data, utf8.count)) return false;
    return true;
  }
  sxSlot* object = InstanceOf(value);
  if (!object || !machine) return true;
  // The peer's own object goes back under its own handle.
  if (VOZU_STRG* record = StrangerOf(object))
    if (record->client == client && record->script) {
      out.kind = SNPS_VRNT::ReceiverObject;
      out.value.handle = record->script;
      return true;
    }
  // Past the limit the value fails to cross: a peer that never lets go
  // cannot make this machine keep objects without bound.
  uint64_t handle = client ? client->granted.Grant(machine, object, VOZU_CHANNEL_HANDLE_LIMIT) : 0;
  if (!handle) return false;
  out.kind = SNPS_VRNT::SenderObject;
  out.value.handle = handle;
  return true;
}

bool VOZU::TakeChannelValue(VOZU_CNCT* client, const SNPS_VRNT& value, sxSlot* out) {
  out->kind = SX_UNDEFINED_KIND;
  if (!machine) return false;
  sxMachine* the = machine;
  switch (value.kind) {
    case SNPS_VRNT::Undefined: return true;
    case SNPS_VRNT::Null: out->kind = SX_NULL_KIND; return true;
    case SNPS_VRNT::Boolean:
      out->kind = SX_BOOLEAN_KIND;
      out->value.boolean = value.value.boolean ? 1 : 0;
      return true;
    case SNPS_VRNT::Integer:
      out->kind = SX_INTEGER_KIND;
      out->value.integer = value.value.integer;
      return true;
    case SNPS_VRNT::Number:
      out->kind = SX_NUMBER_KIND;
      out->value.number = value.value.number;
      return true;
    case SNPS_VRNT::String: {
      TEXT<char16_t> text;
      if (value.bytes.count > VOZU_TEXT_LIMIT ||
          (value.bytes.count &&
           !UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(value.bytes.data), int(value.bytes.count), text)))
        return false;
      fxCopyString(the, out, text.data ? text.data : u"", int32_t(text.count));
      return true;
    }
    case SNPS_VRNT::Units:
      if (value.units.count > VOZU_TEXT_LIMIT) return false;
      fxCopyString(the, out, reinterpret_cast<const char16_t*>(value.units.data ? value.units.data : (const unsigned short*)u""),
                   int32_t(value.units.count));
      return true;
    case SNPS_VRNT::SenderObject:
      if (sxSlot* proxy = GrantStranger(client, value.value.handle, 0)) {
        fxReference(the, out, proxy);
        return true;
      }
      out->kind = SX_NULL_KIND;
      return false;
    case SNPS_VRNT::ReceiverObject:
      if (sxSlot* object = client ? client->granted.Find(value.value.handle) : nullptr) {
        fxReference(the, out, object);
        return true;
      }
      out->kind = SX_NULL_KIND;
      return false;
    default: return false;
  }
}

// The names of an Array of this machine's name IDs, each ended by a zero
// unit, as one value: a peer's machine has IDs of its own. Names holding a
// zero unit are left out.
void VOZU::PutNameList(sxSlot* list, SNPS_VRNT& out) {
  out = SNPS_VRNT();
  std::vector<uint16_t> ids;
  ArrayIDs(machine, InstanceOf(list), ids);
  TEXT<char16_t> names;
  for (uint16_t id : ids) {
      const sxUnit* name = id ? fxName(machine, id) : nullptr;
      long length = name ? VozuLength(name) : 0;
      if (!length || names.count + length + 1 > VOZU_TEXT_LIMIT) continue;
      names.Append(name, length).Append(char16_t(0));
    }
  out.kind = SNPS_VRNT::Units;
  if (names.count) out.units.Load(reinterpret_cast<const unsigned short*>(names.data), names.count);
}

// ---- requests ------------------------------------------------------------------------

bool VOZU::RequestScript(unsigned op, sxSlot* proxy, uint16_t id, int32_t index, sxSlot* function, uint32_t argc,
                         sxSlot* args, sxSlot* result) {
  if (result) result->kind = SX_UNDEFINED_KIND;
  VOZU_STRG* record = StrangerOf(proxy);
  if (!record || !record->client || !(record->script || record->plugin) || !machine || op < VOZU_OP_DEFINE ||
      op > VOZU_OP_INVOKE)
    return false;
  VOZU_CNCT* client = record->client;
  if (argc > ArgumentLimit) argc = ArgumentLimit;
  SNPS_VRNT answer;
  if (record->script) {
    SNPS_GSCR request{static_cast<unsigned short>(op)};
    request.object = record->script;
    if (id) {
      if (const sxUnit* name = fxName(machine, id)) request.name.Load(name, VozuLength(name));
    } else if (index >= 0) {
      sxUnit digits[16];
      fxIntegerToString(index, digits, 16);
      request.name.Load(digits, VozuLength(digits));
    }
    if (VOZU_STRG* callee = StrangerOf(function))
      if (callee->client == client) request.function = callee->script;
    request.arguments.resize(argc);
    for (uint32_t i = 0; i < argc; i++)
      if (!PutChannelValue(client, args + i, request.arguments[i])) return false;
    if (!DarevuraSendRequest(client, request, &answer)) return false;
  } else {
    // A plug-in's object: the plug-in host names properties by this
    // machine's IDs, and elements have none.
    if (!id && index >= 0) return false;
    SNPS_PSCR request;
    request.stamp = VOZU_STAMP_PSCR;
    request.code = static_cast<unsigned short>(op);
    request.flags = SNPS_RQST::WantsAnswer;
    request.object = record->plugin;
    request.identifier = id;
    for (uint32_t i = 0; i < argc; i++) {
      SNPS_VRNT value;
      if (!PutChannelValue(client, args + i, value) || !request.values.AppendItem(&value)) return false;
    }
    if (!DarevuraSendRequest(client, request, &answer)) return false;
  }
  // The channel may have closed while the answer was awaited.
  if (!machine || StrangerOf(proxy) != record || !record->client) return false;
  if (result) TakeChannelValue(client, answer, result);
  return true;
}

bool VOZU::StrangerNames(sxSlot* proxy, std::vector<uint16_t>& names) {
  names.clear();
  if (!machine) return false;
  sxMachine* the = machine;
  // Kept where the collector sees it while names are interned.
  sxSlot* answer = fxPush(the);
  answer->kind = SX_UNDEFINED_KIND;
  bool got = RequestScript(VOZU_OP_ENUMERATE, proxy, 0, -1, nullptr, 0, nullptr, answer);
  if (got && machine) TakeNames(answer, names);
  if (machine) fxPop(the);
  return got;
}

bool VOZU::CallPluginObject(sxSlot* self, sxSlot* callee, uint32_t argc, sxSlot* args, sxSlot* result) {
  if (result) result->kind = SX_UNDEFINED_KIND;
  VOZU_STRG* target = StrangerOf(callee);
  if (!target || !target->plugin || !machine) return false;
  uint64_t plugin = target->plugin;
  std::vector<uint16_t> names;
  if (!StrangerNames(self, names)) return false;
  sxSlot* value = fxPush(machine);
  bool done = false;
  for (uint16_t id : names) {
    value->kind = SX_UNDEFINED_KIND;
    if (!RequestScript(VOZU_OP_GET, self, id, -1, nullptr, 0, nullptr, value) || !machine) continue;
    VOZU_STRG* found = StrangerOf(InstanceOf(value));
    if (found && found->plugin == plugin && !found->script) {
      done = RequestScript(VOZU_OP_INVOKE, self, id, -1, nullptr, argc, args, result);
      break;
    }
  }
  if (machine) fxPop(machine);
  return done;
}

void VOZU::TakeNames(sxSlot* answer, std::vector<uint16_t>& names) {
  sxMachine* the = machine;
  if (IsString(answer)) {
    // A peer page's names, each ended by a zero unit: taken into this
    // machine's name table.
    const char16_t* units = UnitsOf(answer);
    long length = answer->value.string.length;
    for (long start = 0, at = 0; at < length; at++)
      if (!units[at]) {
        if (at > start)
          if (uint16_t ID = fxID(the, units + start, int32_t(at - start))) names.push_back(ID);
        start = at + 1;
      }
    return;
  }
  // A plug-in's Array of this machine's IDs.
  std::vector<uint16_t> ids;
  ArrayIDs(the, InstanceOf(answer), ids);
  for (uint16_t id : ids)
    if (id) names.push_back(id);
}

void VOZU::ServeChannel(VOZU_CNCT* client, unsigned code, POOL<unsigned char>& body, SNPS_VRNT* answer) {
  if (!client || !page || page->IsCancelled() || !ready || !machine) return;
  if (code == VOZU_CODE_CLOSE) {
    SNPS_CNCL close;
    if (VozuReadMessage(body.data, body.count, close)) CloseChannel(client, close.number);
    return;
  }
  if (code == VOZU_CODE_ROOT) {
    sxSlot cell = {};
    if (window) fxReference(machine, &cell, window);
    if (answer && window) PutChannelValue(client, &cell, *answer);
    return;
  }
  if (code == VOZU_CODE_MESSAGE) {
    ReceiveRemoteMessage(body.data, body.count, client->peer);
    return;
  }
  if (code == VOZU_CODE_RELEASE) {
    SNPS_RLSE release;
    if (VozuReadMessage(body.data, body.count, release)) client->granted.Release(machine, release.handle, release.count);
    return;
  }
  if (code < VOZU_OP_DEFINE || code > VOZU_OP_INVOKE) return;
  SNPS_GSCR request;
  if (!VozuReadMessage(body.data, body.count, request) || request.code != code) return;
  sxMachine* the = machine;
  sxSlot* object = client->granted.Find(request.object);
  if (!object) return;
  sxSlot* function = request.function ? client->granted.Find(request.function) : nullptr;
  uint32_t argc = uint32_t(std::min(request.arguments.size(), size_t(ArgumentLimit)));
  sxSlot* mark = the->stack;
  sxSlot* args = nullptr;
  sxSlot* result = nullptr;
  uint32_t next = 0;
  int converted = Enter(0, false, 0, [&]() -> int {
    return PushRequestCells(the, argc, result, args,
                            [&](sxSlot* cell) { TakeChannelValue(client, request.arguments[next++], cell); });
  });
  if (converted && machine) {
    TEXT<char16_t> name(request.name);
    int done = ExecuteRequest(code, object, name.data ? name.data : u"", function, argc, argc ? args : nullptr, result,
                              client->peerOrigin.count ? client->peerOrigin.data : nullptr);
    if (done && answer && machine && (request.flags & SNPS_RQST::WantsAnswer)) {
      if (code == VOZU_OP_ENUMERATE)
        PutNameList(result, *answer);
      else
        PutChannelValue(client, result, *answer);
    }
  }
  if (machine) the->stack = mark;
}

// ---- a plug-in's requests ----------------------------------------------------------------

namespace {

// Where a plug-in's request body holds its argument count: after the
// header (8 bytes), the object (8), the identifier (2) and "VCTR" (4).
constexpr long PluginCountOffset = 22;
// Objects a plug-in may hold at once; request 204 lets them go.
constexpr long PluginHandleLimit = 4096;

}  // namespace

VOZU_HANDLES* VOZU::PluginHandles(SNPS_CLNT* client, bool make) {
  for (auto& entry : pluginHandles)
    if (entry.first == client) return entry.second;
  if (!make) return nullptr;
  VOZU_HANDLES* handles = new (std::nothrow) VOZU_HANDLES;
  if (handles) pluginHandles.emplace_back(client, handles);
  return handles;
}

void VOZU::DropPluginHandles(SNPS_CLNT* client) {
  for (auto it = pluginHandles.begin(); it != pluginHandles.end(); ++it)
    if (it->first == client) {
      it->second->Clear(machine);
      delete it->second;
      pluginHandles.erase(it);
      return;
    }
}

bool VOZU::PutPluginValue(VOZU_HANDLES* handles, const sxSlot* value, SNPS_VRNT& out) {
  out = SNPS_VRNT();
  sxSlot* object = value ? InstanceOf(value) : nullptr;
  if (!object) return PutChannelValue(nullptr, value, out);
  uint64_t handle =
      handles && machine && handles->LayCount() < PluginHandleLimit ? handles->Grant(machine, object) : 0;
  if (!handle) return false;
  out.kind = SNPS_VRNT::SenderObject;
  out.value.handle = handle;
  return true;
}

bool VOZU::TakePluginValue(VOZU_HANDLES* handles, const SNPS_VRNT& value, sxSlot* out) {
  switch (value.kind) {
    case SNPS_VRNT::SenderObject:
    case SNPS_VRNT::ReceiverObject:
    case SNPS_VRNT::HostObject:
    case SNPS_VRNT::Handle:
      // Any handle a plug-in gives back names an object given on its own
      // channel, or nothing.
      out->kind = SX_NULL_KIND;
      if (sxSlot* object = handles ? handles->Find(value.value.handle) : nullptr) {
        fxReference(machine, out, object);
        return true;
      }
      return false;
    default:
      return TakeChannelValue(nullptr, value, out);
  }
}

void VOZU::ServePlugin(SNPS_CLNT* client, HTML_NODE* element, unsigned code, POOL<unsigned char>& body,
                       SNPS_VRNT* answer) {
  if (!client || !page || page->IsCancelled() || !ready || !machine) return;
  // Another thread inside the machine: the request is not this thread's to serve.
  if (depth.load() > 0 && runner.load() != std::this_thread::get_id()) return;
  sxMachine* the = machine;
  if (code == PortDropObjects) {
    DropPluginHandles(client);
    return;
  }
  if (code == PortWindowObject || code == PortElementObject) {
    sxSlot* object = code == PortWindowObject ? window : nullptr;
    if (code == PortElementObject)
      Enter(0, false, 0, [&]() -> int { return (object = GrantReflection(element)) != nullptr; });
    if (!object || !answer || !machine) return;
    sxSlot cell = {};
    fxReference(the, &cell, object);
    PutPluginValue(PluginHandles(client, true), &cell, *answer);
    return;
  }
  if (code < VOZU_PLUGIN_IDS || code > VOZU_PLUGIN_EVALUATE) return;
  int32_t count = -1;
  if (body.count >= PluginCountOffset + 4) memcpy(&count, body.data + PluginCountOffset, 4);
  if (count < 0 || count > int32_t(ArgumentLimit)) return;
  SNPS_PSCR request;
  if (!VozuReadMessage(body.data, body.count, request) || request.code != code) return;
  VOZU_HANDLES* handles = PluginHandles(client, false);
  // The name requests and evaluation act on no object; the others on one
  // given to this channel.
  bool needsObject = code != VOZU_PLUGIN_IDS && code != VOZU_PLUGIN_NAME && code != VOZU_PLUGIN_EVALUATE;
  sxSlot* object = handles ? handles->Find(request.object) : nullptr;
  if (!object && !needsObject) object = window;
  if (!object) return;
  uint32_t argc = uint32_t(request.values.count);
  sxSlot* mark = the->stack;
  sxSlot* args = nullptr;
  sxSlot* result = nullptr;
  auto value = request.values.Top();
  int converted = Enter(0, false, 0, [&]() -> int {
    return PushRequestCells(the, argc, result, args, [&](sxSlot* cell) {
      if (!value) return;
      TakePluginValue(handles, *value, cell);
      ++value;
    });
  });
  if (converted && machine) {
    int done = ExecuteRequest(code, object, request.identifier, argc, argc ? args : nullptr, result);
    if (done && answer && machine && (request.flags & SNPS_RQST::WantsAnswer))
      Enter(0, false, 0, [&]() -> int {
        if (code != VOZU_PLUGIN_IDS && code != VOZU_PLUGIN_ENUMERATE)
          return PutPluginValue(PluginHandles(client, true), result, *answer) ? 1 : 0;
        std::vector<uint16_t> ids;
        ArrayIDs(the, InstanceOf(result), ids);
        *answer = SNPS_VRNT();
        answer->kind = SNPS_VRNT::Units;
        if (!ids.empty()) answer->units.Load(ids.data(), long(ids.size()));
        return 1;
      });
  }
  if (machine) the->stack = mark;
}
