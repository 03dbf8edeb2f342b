// VOZU_PAGE: what the script host asks of the page that holds it. The
// documents layer answers for a real page; tests answer with a recording
// page whose order queue and clock they drive by hand.
#pragma once

class HTML_ROOT;
class HTML_NODE;
class VOZU;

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
  // The program's millisecond clock, and the page's start on it.
  virtual long ClockMs() = 0;
  virtual long StartMs() = 0;
};
