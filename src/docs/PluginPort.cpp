/*
 * Links a document to a plug-in that runs in another process. Activate opens the channel and sends
 * the start request; data, placements and sleep or wake requests follow, and Terminate or the
 * destructor ends the plug-in and closes the channel. Outgoing requests pass through Send, whose
 * mutex lets one thread at a time use the channel. In the other direction PayAttention posts a
 * message to the page, and HandleRequest decodes a request's body and lets the page serve it. The
 * host's requests are dropped once LayPage finds no live page.
 */
#include "docs/PluginPort.h"

#include <cctype>

#include "core/FormatCodes.h"
#include "docs/EmbedParameters.h"
#include "docs/Page.h"
#include "docs/PluginRegistry.h"
#include "docs/PortMessages.h"
#include "widgets/Painter.h"

void (*PluginScriptRequest)(PAGE*, HTML_ELMT*, SNPS_CLNT*, unsigned, POOL<unsigned char>&, SNPS_VRNT*) = nullptr;

namespace {

// The mode bits of a card's host flags; XEmbed libraries run in the second
// host program.
constexpr uint32_t ModeBits = 0xFFFF0000u;
// Fetch flag of a host's fetch: the embedding element is the fetch's element.
constexpr uint32_t FetchForElement = FetchToParent;
constexpr char GeneratedPrefix[] = "data:text/html,";

// Keeps the low byte of each unit, so text up to 0xFF survives and a higher unit loses its upper
// half: 0x0141 becomes 0x41.
TEXT<char> Narrowed(const TEXT<char16_t>& text) {
  TEXT<char> out;
  for (long i = 0; i < text.count; i++) out.Append(char(text.data[i] & 0xFF));
  return out;
}

TEXT<char16_t> Widened(const TEXT<char>& text) {
  TEXT<char16_t> out;
  // The cast to uint8_t keeps bytes from 0x80 up from turning into negative values where char is
  // signed.
  for (long i = 0; i < text.count; i++) out.Append(int(uint8_t(text.data[i])));
  return out;
}

// The record carries its own code, which must agree with the code the request came under; a
// mismatch counts as unreadable.
template<class RECORD> bool ReadBody(POOL<unsigned char>& body, RECORD& record, unsigned short code) {
  SRLZ stream(body.data, (unsigned long)body.count, SRLZ::Reading);
  return record.Serialize(stream) && record.code == code;
}

}  // namespace

// Only the upper 16 bits of the host flags are kept, so Activate can combine them with its word
// without touching the lower half: 0x00030001 gives 0x00030000.
PORT::PORT(DCMT& shownDocument, const PLGN_CARD& card)
    : FGRT(shownDocument), library(card.path), mode(card.hostFlags & ModeBits),
      toolkit((card.hostFlags & PLGN_CARD::XembedHostFlags) ? 1 : 0), editorWindow(0), offset(0, 0),
      pluginWindow(0), shown(0), active(0), activated(0), valid(0), attempted(0) {}

PORT::~PORT() {
  if (active) {
    SNPS_RQST destroy(Tag4("RQST"), PortDestroy, 0);
    Send(destroy, nullptr);
    active = 0;
  }
  // Closed whether or not the plug-in was active, because a refused activation can leave an opened
  // channel behind.
  DarevuraCloseChannel(this);
}

int PORT::Send(SNPS_RQST& request, SNPS_VRNT* answer) {
  // The mutex is recursive, so a thread already inside Send can enter it again; a plain one would
  // block it for good.
  std::lock_guard<std::recursive_mutex> hold(sending);
  return DarevuraSendRequest(this, request, answer);
}

PAGE* PORT::LayPage() const {
  PAGE* page = document->page;
  return page && page->document && !page->document->IsInactive() ? page : nullptr;
}

void PORT::Activate(unsigned word) {
  DCMT& d = *document;
  attempted = 1;
  // Only a library the registry holds runs: a card's path, never one a page names.
  if (!active && PluginRegistry.HoldsLibrary(library) && DarevuraOpenChannel(this, nullptr, toolkit)) {
    SNPS_ACTV request;
    request.flags = SNPS_RQST::WantsAnswer;
    // The document's address in memory serves as its number for the host. OnDataReady makes its
    // number the same way, so data of this document carry the number announced here.
    request.document = uint64_t(reinterpret_cast<uintptr_t>(&d));
    request.activation = word | mode;
    d.address.LayFullAddress(request.address);
    request.mime = d.mime;
    request.library = library;
    ForEachEmbedParameter(d.element, [&](const TEXT<char16_t>& name, const TEXT<char16_t>* value) {
      BTKV pair;
      pair.key = Narrowed(name);
      if (value) pair.value = Narrowed(*value);
      request.parameters.AppendItem(&pair);
    });
    SNPS_VRNT answer;
    // The plug-in counts as running only after a Boolean answer that is true. A failed request or
    // an answer of another kind leaves active at 0, and with it activated and valid.
    if (Send(request, &answer) && answer.kind == SNPS_VRNT::Boolean) active = answer.value.boolean ? 1 : 0;
  }
  activated = active;
  valid = active;
}

void PORT::Terminate() {
  if (active) {
    SNPS_RQST destroy(Tag4("RQST"), PortDestroy, 0);
    if (Send(destroy, nullptr)) active = 0;
  }
  DarevuraCloseChannel(this);
}

void PORT::OnDataReady(DCMT* from, const unsigned char* data, long length, int last) {
  // A piece above the channel's limit is dropped whole, not split. The check also comes before the
  // length is narrowed to 32 bits below.
  if (!from || length < 0 || length > ChannelBodyLimit) return;
  SNPS_STRM chunk;
  chunk.document = uint64_t(reinterpret_cast<uintptr_t>(from));
  chunk.state = last;
  from->address.LayFullAddress(chunk.address);
  chunk.mime = from->mime;
  // The chunk points at the caller's bytes without copying them, so they must stay in place until
  // Send returns.
  chunk.data.data = data;
  chunk.data.length = int32_t(length);
  if (from->target) chunk.type = Narrowed(from->target->item);
  Send(chunk, nullptr);
}

void PORT::SetPlacement(AREA given, AREA seen, PAIR shift, int, unsigned) {
  // A host that could not start (each try waits for it) is not tried again.
  if (!activated && !attempted) Activate(0);
  // A change of the clip alone is stored but does not count as a move, so the host hears nothing
  // of it.
  bool moved = given != area || shift != offset;
  area = given;
  clip = seen;
  offset = shift;
  if (!moved) return;
  SNPS_PLCM placement;
  placement.area = area;
  PAGE* page = LayPage();
  // Starts from the present state; the page's layer may change it, and shown takes the result only
  // when LayPluginPlace succeeds.
  int visible = shown;
  if (page && page->layer && page->layer->LayPluginPlace(area, offset, placement.area, editorWindow, visible))
    shown = uint8_t(visible ? 1 : 0);
  placement.window = editorWindow;
  placement.visible = shown;
  // An answer is asked for until the host has named a window. A handle of 0 leaves pluginWindow
  // unknown, so the next move asks again.
  if (!pluginWindow) placement.flags = SNPS_RQST::WantsAnswer;
  SNPS_VRNT answer;
  if (Send(placement, pluginWindow ? nullptr : &answer) && !pluginWindow && answer.kind == SNPS_VRNT::HostObject)
    pluginWindow = answer.value.handle;
}

void PORT::Render(GRPH& context, unsigned renderMode, unsigned flags) {
  // The snapshot stands in only while the plug-in is not shown; a shown one is not painted here.
  if (document->IsInactive() || shown || !snapshot.IsValid()) return;
  PNTR::RenderImage(snapshot, context, area, clip, 0.0, renderMode, 0, flags);
}

void PORT::SetAwake(int awake) {
  uint8_t wanted = awake ? 1 : 0;
  if (wanted == shown) return;
  // The host programs here keep no native window of their own (they answer
  // handle 0), so there is no window to copy into the snapshot or close.
  SNPS_RQST request(Tag4("RQST"), wanted ? PortWake : PortSleep, 0);
  // The state changes only when the request went out, so after a failure the next call with the
  // same wish tries again.
  if (Send(request, nullptr)) shown = wanted;
}

void PORT::Erase() {
  if (active) Terminate();
  document->presentation |= ShowPort;
  valid = 0;
  // Clearing attempted as well lets the next placement start the host anew, even after a failed
  // try.
  activated = attempted = 0;
  pluginWindow = 0;
  snapshot.Erase();
  ErasePredecessor();
}

// ---- the host's requests -----------------------------------------------------------------

void PORT::PayAttention(int socket) {
  // The pointer is converted to SNPS_CLNT before it becomes a number. PORT has two bases, whose
  // addresses can differ, so whoever turns the number back must use that same type.
  PAGE* page = LayPage();
  if (page)
    page->PostMessage(PAGE::MsgChannelData, PBLC::ToMessageRing, socket,
                      long(reinterpret_cast<intptr_t>(static_cast<SNPS_CLNT*>(this))));
}

// Hands back the socket read before, so that a nested wait can restore it; without a live page
// nothing changes and 0 is returned.
int PORT::OnStaticReading(int socket) {
  if (!LayPage()) return 0;
  int previous = reading;
  reading = socket;
  return previous;
}

void PORT::HandleRequest(unsigned code, POOL<unsigned char>& body, SNPS_VRNT* answer) {
  PAGE* page = LayPage();
  HTML_ELMT* element = document->element;
  if (!page || !element) return;
  switch (code) {
    case PortFetch: {
      SNPS_FTCH request;
      if (!ReadBody(body, request, PortFetch) || !HandlerNavigation.fetch) return;
      WURI address;
      if (!address.Configure(request.address.data ? request.address.data : "", nullptr, 0)) return;
      TEXT<char16_t> target = Widened(request.target);
      HandlerNavigation.fetch(page->document->navigator, address, 0, request.value, document, page,
                              (request.value & FetchForElement) ? element : nullptr, target.data ? target.data : u"");
      return;
    }
    case PortGenerate: {
      SNPS_GNRT request;
      if (!ReadBody(body, request, PortGenerate) || !(page->permissions & PAGE::MayOpenPages)) return;
      // The generated page travels inside its own address: the host's bytes follow the prefix, and
      // FollowAnchor opens the result like an anchor.
      TEXT<char> address(GeneratedPrefix);
      if (request.data.length > 0) address.Append(reinterpret_cast<const char*>(request.data.data), request.data.length);
      TEXT<char> type;
      // tolower is undefined for negative values other than EOF, hence the cast to uint8_t.
      for (long i = 0; i < request.mime.count; i++) type.Append(char(std::tolower(uint8_t(request.mime.data[i]))));
      unsigned format = type.count ? MimeToFormat(type.data) : 0;
      TEXT<char16_t> target = Widened(request.target);
      page->FollowAnchor(address.data, format, 0, target.data ? target.data : u"", 0, 0);
      return;
    }
    default:
      // The codes 202 to 216 go to the script layer with the body still unread; any other code
      // that reaches this point is ignored and its answer stays as it was.
      if (code >= PortWindowObject && code <= PortScriptLast && PluginScriptRequest)
        PluginScriptRequest(page, element, this, code, body, answer);
      return;
  }
}
