// VOZU_PAGE: what the script host asks of the page that holds it. The
// documents layer answers for a real page; tests answer with a recording
// page whose order queue and clock they drive by hand.
#pragma once

#include "core/Text.h"
#include <cstdint>

#include "core/Nodes.h"
#include "core/Uri.h"
#include "html/HtmlNode.h"

class DCMT;
class HTML_ELMT;
class STYL_MNGR;
class VOZU;
class WURI;
class SNPS_CLNT;

// Where a node's box lies in the page, in page pixels, and its edges.
struct VOZU_PLOT {
  int box[4];      // left, top, right, bottom
  int visible[4];  // the part of the box inside the viewport
  int margin[4];   // left, top, right, bottom widths
  int border[4];
  int padding[4];
  int scroll[2];         // the element's own scroll offsets (the viewport's for the root box)
  int extent[2];         // its scrollable content size; 0 when it does not overflow
  int offset[2];         // position relative to the offset parent
  HTML_NODE* offsetParent;  // null when it has none
  int point[2];          // the node's position in page pixels
};

// A coordinate VOZU_PAGE::ScrollNode leaves as it is.
constexpr int VOZU_KEEP_OFFSET = -2147483647 - 1;

// Modes of VOZU_PAGE::GenerateSource (the document's write, open and close).
enum : unsigned { VOZU_WRITE_TEXT = 0, VOZU_WRITE_OPEN = 1, VOZU_WRITE_CLOSE = 2 };

class VOZU_PAGE {
public:
  virtual ~VOZU_PAGE() {}
  // The root of the page's document tree.
  virtual HTML_ROOT* LayRoot() = 0;
  // Whether the page's document was cancelled: timers are then refused.
  virtual int IsCancelled() = 0;
  // The script host of the page whose document requested this one (a frame's
  // parent page), or null; and the element embedding this page's document in
  // that page's tree.
  virtual VOZU* LayRequestingHost() = 0;
  virtual HTML_NODE* LayFrameElement() = 0;
  // The origin ("scheme://host:port") and the address of the page's document,
  // UTF-8; never null.
  virtual const char* LayOrigin() = 0;
  virtual const char* LayAddress() = 0;
  // Timed orders of the page's publication: ExecuteOrder(id) comes back once
  // per AddOrder, no earlier than the delay; CancelOrders drops every order
  // the host gave.
  virtual void AddOrder(unsigned id, long delay) = 0;
  virtual void CancelOrders() = 0;
  // Lets the page dispatch its pending input events once.
  virtual int DispatchEvents(unsigned mode) = 0;
  // The page's parser's custom tag number of a name, made when new.
  virtual unsigned GrantCustomTag(const char16_t* name, long length) = 0;
  // The page's atom of a text; null when out of memory.
  virtual ATOM* Atomize(const char16_t* text, long length) = 0;
  // The page's atom table itself, for readers that intern many names (the
  // selectors of script queries); null when the page does not lend it.
  virtual HASH<TEXT<char16_t>>* LayAtoms() { return nullptr; }
  // Queues an element for the page's own processing of changed elements.
  virtual void QueueMutation(HTML_ELMT* element) = 0;
  // Whether the page still holds the element in such a queue: its tree must
  // not be freed yet.
  virtual bool KeepsElement(const HTML_ELMT* /*element*/) { return false; }
  // The page's focused element, and dropping the focus.
  virtual HTML_ELMT* LayFocus() = 0;
  virtual void ClearFocus() = 0;
  // The placed box of a node in the page's current layout; 0 when none.
  virtual int LayPlot(HTML_NODE* node, VOZU_PLOT& plot) = 0;
  // The border boxes of every box of a node, in page pixels, four edges
  // (left, top, right, bottom) each, after bringing the layout up to date;
  // their count, 0 when it has none.
  virtual int LayBoxes(HTML_NODE* node, TEXT<int>& edges) {
    (void)node;
    edges.Clear();
    return 0;
  }
  // Scrolls an element's own box (the viewport for the root box) to x, y,
  // each clamped to what it can scroll; VOZU_KEEP_OFFSET keeps that one.
  virtual void ScrollNode(HTML_NODE* node, int x, int y) {
    (void)node;
    (void)x;
    (void)y;
  }
  // The page's style manager, when the page lends it to scripts (sheets and
  // their rules); null otherwise.
  virtual STYL_MNGR* LayStyles() { return nullptr; }
  // Parses style text into the sheet the element owns, keeping its rules,
  // each new rule placed at position (a rule index, or one of the style
  // manager's cursor positions; others append), and marks the page's styles
  // for recollection. 0 when the page refuses the text.
  virtual int AcquireStyle(const TEXT<char16_t>& /*text*/, HTML_ELMT* /*element*/, int /*position*/) { return 0; }
  // Brings the style of one element whose style is pending up to date for
  // a script's computed read, and the page's layout too when layout is set.
  virtual void UpdateReflection(HTML_ELMT* /*element*/, int /*layout*/) {}
  // The page's selection: its anchor and focus nodes with their offsets as
  // the page keeps them (unchecked); 0 when the page has no selection. And
  // the selected text.
  virtual int LaySelection(HTML_NODE*& anchor, long& anchorOffset, HTML_NODE*& focus, long& focusOffset) {
    anchor = focus = nullptr;
    anchorOffset = focusOffset = 0;
    return 0;
  }
  virtual int LaySelectionText(TEXT<char16_t>& text) {
    text.Clear();
    return 0;
  }
  // Starts the fetch of a script request: a new document for the resolved
  // address with the fetch flags and extra request headers, kept by the page
  // until the request lets it go (ReleaseScriptDocument) or the page goes;
  // null when refused. Its data come back through
  // VOZU::HandleTraffic on the page's thread; a synchronous fetch (flag 0x8)
  // returns once the document ended or its time passed.
  virtual DCMT* FetchScriptDocument(WURI&, unsigned, LIST<BTKV>*) { return nullptr; }
  // Stops the transfer of a script request's document.
  virtual void CancelScriptDocument(DCMT*) {}
  // The request is done with its document, which the host never touches
  // again: the page may free it.
  virtual void ReleaseScriptDocument(DCMT*) {}
  // Sends one message on a script's WebSocket document (flag 0x1000: text);
  // 1 when queued, else 0.
  virtual int FeedScriptDocument(DCMT*, const unsigned char*, long, unsigned) { return 0; }
  // The program's millisecond clock, and the page's start on it.
  virtual long ClockMs() = 0;
  virtual long StartMs() = 0;
  // Source a script writes into the page (write, open, close), given with
  // the script element that runs (null in a handler or a timer); a page that
  // takes no written source ignores it.
  virtual void GenerateSource(const char16_t* text, long length, unsigned format, HTML_ELMT* script,
                              unsigned mode) {}
  // The address (UTF-8) against which a script's module names resolve: the
  // address of the document the script element was loaded from, else the
  // page's base.
  virtual const char* LayScriptBase(HTML_ELMT* script) { return LayAddress(); }
  // The text of the module script at an absolute address (UTF-8), fetched
  // now; false when it cannot be had.
  virtual bool FetchModuleText(const char* address, TEXT<char16_t>& text) { return false; }
  // The page clock in marks (seconds times 1000 plus microseconds shifted
  // right by 10, on the monotonic clock), and the mark of the page's start.
  virtual int64_t LayClockMark();
  virtual int64_t LayStartMark() { return 0; }
  // The back/forward trace of the navigator that fetched the page's
  // document: its entry count (-1 without a navigator), a step through it,
  // and reloading the page.
  virtual int LayTraceCount() { return -1; }
  virtual void ReachTrace(int step) { (void)step; }
  virtual void Reload() {}
  // Registers a custom property name with the page's style manager; its
  // number (from 203), 0 when the page has none.
  virtual unsigned RegisterCustomProperty(const char16_t* name, long length) {
    (void)name;
    (void)length;
    return 0;
  }
  // Workers. The text of a worker's script at an absolute address (UTF-8),
  // fetched now on the page's thread; false when it cannot be had. The
  // document fetched, if any, goes to document (the page's navigator keeps
  // it as long as the page).
  virtual bool FetchWorkerText(const char* address, TEXT<char16_t>& text, DCMT*& document) {
    document = nullptr;
    return FetchModuleText(address, text);
  }
  // Whether ClockMs may be read from any thread (a worker then keeps its
  // timers on the page's clock); otherwise a worker keeps the time the page
  // last gave it.
  virtual bool ClockIsShared() { return false; }
  // From a worker's thread: mail waits for the page's next dispatch of
  // pending tasks. Must not block.
  virtual void WakeForWorkers() {}
  // From the channel listener's thread: data wait on a channel of the
  // page's script host; the page's thread reads them with
  // DarevuraReceiveRequest(socket). Must not block.
  virtual void OnChannelData(SNPS_CLNT* client, int socket) {
    (void)client;
    (void)socket;
  }
  // From the thread opening a channel, under the channel lock: this page is
  // invited to join channel number on its own thread (VOZU::OpenChannel
  // with no peer). Must not block.
  virtual void OnChannelInvite(int number) { (void)number; }
  // A diagnostic of the engine for the page's scripts (a syntax error, or
  // an error the engine made), as the console shows it.
  virtual void OnScriptError(const char16_t* text, long length) {
    (void)text;
    (void)length;
  }
  // The viewport's size in pixels; 0 when the page has no layout.
  virtual int LayViewport(int& width, int& height) {
    width = height = 0;
    return 0;
  }
};

// A page clock mark of a time on the monotonic clock.
inline int64_t VozuClockMark(int64_t seconds, long microseconds) { return seconds * 1000 + (microseconds >> 10); }
