// PAGE_SCRIPT_HOST: the script host of a real page. It is the page's
// PAGE_SCRIPTS part (the page drives its scripts, handlers, orders and tasks
// through it) and the host's VOZU_PAGE (the host reaches the page's tree,
// clock, orders, atoms and written source through it), holding the page's
// VOZU. RegisterPageScripts makes every page get one; the program calls it
// at start.
#pragma once
#include "docs/Page.h"
#include "host/ScriptHost.h"

class PAGE_SCRIPT_HOST : public PAGE_SCRIPTS, public VOZU_PAGE {
public:
  explicit PAGE_SCRIPT_HOST(PAGE& page);
  ~PAGE_SCRIPT_HOST() override;
  PAGE_SCRIPT_HOST(const PAGE_SCRIPT_HOST&) = delete;
  PAGE_SCRIPT_HOST& operator=(const PAGE_SCRIPT_HOST&) = delete;

  PAGE& page;
  VOZU host;

  // The script host of a page, null when it has none of this kind.
  static PAGE_SCRIPT_HOST* Of(PAGE* page);

  // ---- the page's side (PAGE_SCRIPTS)
  // Lists the host for its page; the machine and the page's script objects
  // are made by SetUp, when the page first needs them (most pages have no
  // script at all).
  int Configure() override;
  // Makes the machine and the page's script objects once configured; 0 when
  // the page's scripts cannot run. Any entry that runs script calls it.
  int SetUp();
  void Erase() override;
  int Evaluate(TEXT<char16_t>& text, HTML_ELMT* script, unsigned flags) override;
  int RegisterHook(HTML_NODE* node, unsigned hook, const TEXT<char16_t>& text) override;
  int ExecuteHook(unsigned hook, PAGE_EVENT& event, unsigned flags) override;
  int ExecuteOrder(unsigned id, unsigned flags) override;
  // A script request's data, queued by the page on its thread; last holds
  // the PAGE_TRAFFIC_* bits.
  void HandleTraffic(DCMT* from, const unsigned char* bytes, long length, int last) override;
  int HasPendingWork() override;
  int DispatchPendingTasks() override;
  int HasObservers() override;
  void UpdateObservers(unsigned kinds) override;
  void Interrupt() override;
  void Withdraw() override { host.Withdraw(); }
  void Resume() override { host.Resume(); }
  void Suspend() override { host.Suspend(); }
  void SettleFontFace(void* face, int loaded) override;
  int JoinChannel(int number) override;
  void ListWorkerDocuments(LIST<DCMT*>& out) override { host.ListWorkerScripts(out); }

  // ---- the host's side (VOZU_PAGE)
  HTML_ROOT* LayRoot() override;
  int IsCancelled() override;
  VOZU* LayRequestingHost() override;
  HTML_NODE* LayFrameElement() override;
  const char* LayOrigin() override { return origin.data ? origin.data : ""; }
  const char* LayAddress() override { return address.data ? address.data : ""; }
  void AddOrder(unsigned id, long delay) override;
  void CancelOrders() override;
  int DispatchEvents(unsigned mode) override;
  unsigned GrantCustomTag(const char16_t* name, long length) override;
  ATOM* Atomize(const char16_t* text, long length) override;
  HASH<TEXT<char16_t>>* LayAtoms() override;
  void QueueMutation(HTML_ELMT* element) override;
  bool KeepsElement(const HTML_ELMT* element) override;
  STYL_MNGR* LayStyles() override { return &page.styles; }
  int AcquireStyle(const TEXT<char16_t>& text, HTML_ELMT* element, int position) override;
  void UpdateReflection(HTML_ELMT* element, int layout) override { page.UpdateReflection(element, layout ? 1 : 0); }
  HTML_ELMT* LayFocus() override { return page.focus; }
  void ClearFocus() override { page.focus = nullptr; }
  // From the page's composer, its layout brought up to date first.
  int LayPlot(HTML_NODE* node, VOZU_PLOT& plot) override;
  int LayBoxes(HTML_NODE* node, TEXT<int>& edges) override;
  void ScrollNode(HTML_NODE* node, int x, int y) override;
  // The composer's selection: its two ends and their offsets in their
  // nodes' joined text, and the selected text.
  int LaySelection(HTML_NODE*& anchor, long& anchorOffset, HTML_NODE*& focus, long& focusOffset) override;
  int LaySelectionText(TEXT<char16_t>& text) override;
  // The composer's view (the area it will lay the page out in before it
  // is bound).
  int LayViewport(int& width, int& height) override;
  // A script-registered custom property becomes a custom name of the
  // page's style manager.
  unsigned RegisterCustomProperty(const char16_t* name, long length) override;
  long ClockMs() override;
  // The program clock: workers read it on their threads.
  bool ClockIsShared() override { return true; }
  void WakeForWorkers() override;
  long StartMs() override { return long(page.startTime); }
  // Channels: an invitation and waiting data become messages 305 and 306,
  // served on the page's thread.
  void OnChannelInvite(int number) override;
  void OnChannelData(SNPS_CLNT* client, int socket) override;
  void GenerateSource(const char16_t* text, long length, unsigned format, HTML_ELMT* script,
                      unsigned mode) override;
  const char* LayScriptBase(HTML_ELMT* script) override;
  // Through the page's navigator, waiting for the document as a classic
  // script's does.
  bool FetchModuleText(const char* address, TEXT<char16_t>& text) override;
  // The same, keeping the document the worker's script came from.
  bool FetchWorkerText(const char* address, TEXT<char16_t>& text, DCMT*& document) override;
  // Script requests through the page document's navigator, their data
  // handed back to this page; the flags of the page's document that
  // requests inherit are added.
  DCMT* FetchScriptDocument(WURI& address, unsigned flags, LIST<BTKV>* headers) override;
  void CancelScriptDocument(DCMT* document) override;
  // Freed through the page, unless the page is going (its leaf frees it).
  void ReleaseScriptDocument(DCMT* document) override;
  int FeedScriptDocument(DCMT* document, const unsigned char* bytes, long length, unsigned flags) override;

private:
  TEXT<char> scriptBase;
  // Set while the host frees as the page goes.
  bool ending = false;
  // Configured, its machine not made yet.
  bool unmade = false;
  // A script document at an absolute address, fetched now and waited for;
  // null when there is no navigator or the address is not valid.
  DCMT* FetchScript(const char* address);
  // The composer with the layout of the node's element current, null when
  // the page has no layout or the node no element.
  HTML_CMPS* LaidOut(HTML_NODE* node);
  // A read while the page was parsed left it due for a whole pass, and the
  // tree as that pass left it: a read on the same tree needs no pass.
  bool owesWholePass = false;
  uint64_t owedAtEdit = 0;
  // The page document's origin and address, UTF-8, taken when configured.
  TEXT<char> origin, address;
  void TakeAddress();
};

// Makes every page made from now on hold a PAGE_SCRIPT_HOST, with the
// bindings' classes in place.
void RegisterPageScripts();
