// VOZU_PAGE: what the script host asks of the page that holds it. The
// documents layer answers for a real page; tests answer with a recording
// page whose order queue and clock they drive by hand.
#pragma once

#include "core/Nodes.h"
#include "core/Uri.h"
#include "html/HtmlNode.h"

class DCMT;
class HTML_ELMT;
class VOZU;
class WURI;

// Where a node's box lies in the page, in page pixels, and its edges.
struct VOZU_PLOT {
  int box[4];      // left, top, right, bottom
  int visible[4];  // the part of the box inside the viewport
  int margin[4];   // left, top, right, bottom widths
  int border[4];
  int padding[4];
};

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
  // The page's focused element, and dropping the focus.
  virtual HTML_ELMT* LayFocus() = 0;
  virtual void ClearFocus() = 0;
  // The placed box of a node in the page's current layout; 0 when none.
  virtual int LayPlot(HTML_NODE* node, VOZU_PLOT& plot) = 0;
  // Starts the fetch of a script request: a new document for the resolved
  // address with the fetch flags and extra request headers, kept by the page
  // until it goes; null when refused. Its data come back through
  // VOZU::HandleTraffic on the page's thread; a synchronous fetch (flag 0x8)
  // returns once the document ended or its time passed.
  virtual DCMT* FetchScriptDocument(WURI&, unsigned, LIST<BTKV>*) { return nullptr; }
  // Stops the transfer of a script request's document.
  virtual void CancelScriptDocument(DCMT*) {}
  // The program's millisecond clock, and the page's start on it.
  virtual long ClockMs() = 0;
  virtual long StartMs() = 0;
};
