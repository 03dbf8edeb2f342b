// PORT: the content handler of a document only a plug-in shows. The plug-in
// runs in a host program ("ooo1" or "ooo2" beside the executable, chosen by
// the card's toolkit) and the port talks to it over a channel: it activates
// the plug-in for the embedding element with the element's name/value
// pairs, streams the document's data, places and wakes the plug-in's window,
// and serves the host's fetches, generated pages and script requests on the
// page's thread.
#pragma once
#include <cstdint>
#include <mutex>

#include "docs/ContentHandlers.h"
#include "sys/Gadgets.h"

class PLGN_CARD;

// Channel request codes of the port and its host.
enum : unsigned short {
  PortActivate = 100,
  PortDestroy = 101,
  PortPlace = 102,
  PortWake = 103,
  PortSleep = 104,
  PortStream = 105,
  PortFetch = 200,
  PortGenerate = 201,
  PortWindowObject = 202,
  PortElementObject = 203,
  PortDropObjects = 204,
  PortScriptFirst = 205,
  PortScriptLast = 216,
};

// The page's script host serving a plug-in's script requests (202 to 216)
// on the page's thread, set by the script layer; null: they stay
// unanswered (undefined).
extern void (*PluginScriptRequest)(PAGE* page, HTML_ELMT* element, SNPS_CLNT* channel, unsigned code,
                                   POOL<unsigned char>& body, SNPS_VRNT* answer);

class PORT : public FGRT, public SNPS_CLNT {
public:
  TEXT<char16_t> library;  // the plug-in library's file, from the registry's card
  uint32_t mode;           // the card's mode bits (16 and up), added to the activation word
  PLGN_TLKT toolkit;       // selects the host program
  uint64_t editorWindow;   // native window of the page's editor view, sent with the placement
  AREA area;               // the element's box in page coordinates
  AREA clip;               // its visible part
  PAIR offset;             // from page to view coordinates
  SIMG snapshot;           // the plug-in's last picture, painted while it sleeps
  uint64_t pluginWindow;   // answered by the host; 0 until known
  uint8_t shown, active, activated, valid;
  uint8_t attempted;       // Activate ran: a failed activation is not tried at every placement

  PORT(DCMT& shown, const PLGN_CARD& card);
  ~PORT() override;

  void Activate(unsigned word) override;
  void Cancel() override { Terminate(); }
  void Terminate() override;
  void OnDataReady(DCMT* from, const unsigned char* data, long length, int last) override;
  void SetPlacement(AREA area, AREA clip, PAIR offset, int, unsigned) override;
  void Render(GRPH& context, unsigned mode, unsigned flags) override;
  int IsValid() override { return valid; }
  void Erase() override;
  operator PORT*() override { return this; }
  void SetAwake(int awake);

  void PayAttention(int socket) override;
  int OnStaticReading(int socket) override;
  void HandleRequest(unsigned code, POOL<unsigned char>& body, SNPS_VRNT* answer) override;

private:
  // One request at a time goes out on the channel (data arrive on the
  // network's thread, everything else on the page's).
  std::recursive_mutex sending;
  int reading = 0;  // the socket the page's thread reads while it waits for an answer
  int Send(SNPS_RQST& request, SNPS_VRNT* answer);
  PAGE* LayPage() const;
};
