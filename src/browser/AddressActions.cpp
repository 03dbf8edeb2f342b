// The browsing window's address field, anchors of the shown page, the
// back/forward pop-up and web searches.
#include <cstring>

#include "browser/BrowserIds.h"
#include "browser/MainView.h"
#include "core/Tag.h"
#include "dialogs/AddressText.h"
#include "docs/Page.h"
#include "core/Unicode.h"
#include "widgets/Globals.h"
#include "workspace/Layer.h"
#include "workspace/Panel.h"

namespace {

// These tags travel with the raw pointers put into a VRNT, naming the kind of record pointed to.
constexpr uint32_t NavigatorTag = Tag4("NVGT");
constexpr uint32_t SearchTag = Tag4("SRCH");
constexpr unsigned TraceOptionFlags = 8;
constexpr unsigned SearchService = 20;

bool Blank(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// On the page's thread: the address travels to the window that shows the
// page's layer, which fetches it on its own thread.
int PostStoreFetch(PAGE* page, const char* address, unsigned mode, unsigned flags) {
  if (!page || !page->layer || !address || !*address) return 0;
  TEXT<char16_t> text;
  // Pages give addresses as UTF-8 bytes, while the exchange carries UTF-16 units.
  UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(address), int(strlen(address)), text);
  if (!text.count) return 0;
  return page->layer->PostExchange(MsgStoreFetch, text.data, long(text.count), flags, mode);
}

}  // namespace

// Puts PostStoreFetch behind the PageStoreFetch hook, so page code reaches the window without
// depending on it.
void RegisterPageStoreFetch() { PageStoreFetch = PostStoreFetch; }

// A new panel is made first because the fetch needs a target. It is removed again if the fetch
// fails, and opened only on success, so a failure leaves the shown panel in place.
int MAIN_VIEW::StoreFetch(const TEXT<char16_t>& address, unsigned mode, unsigned flags) {
  if (!address.count || !subject || subject->closing) return 0;
  XPNL* panel = activePanel;
  if (flags & FetchNewPanel) {
    panel = subject->AddPanel(PanelWeb);
    if (!panel) return 0;
  }
  TEXT<char> bytes;
  bytes.Encode(address.data, int(address.count));
  // FetchNewPanel has been dealt with above and is masked out: 0x10030000 goes on as 0x30000.
  if (!link->Fetch(bytes, mode, flags & ~unsigned(FetchNewPanel), panel)) {
    if (panel != activePanel) subject->RemovePanel(panel);
    return 0;
  }
  if (panel != activePanel) OpenPanel(panel, 0);
  return 1;
}

void MAIN_VIEW::AddressActivated(const VRNT& v) {
  TEXT<char16_t>* given = v;
  if (!given || !given->count) return;
  // A copy, because FollowAnchor takes its text by non-const reference.
  TEXT<char16_t> text(*given);
  if (text.data[0] == '#') {
    FollowAnchor(text);
  } else if (text.data[0] == '?') {
    // Trims blanks after the question mark and at the end: "? red fox " has 10 units, start
    // becomes 2 and end 9, leaving the 7 units of "red fox".
    long start = 1, end = text.count;
    while (start < end && Blank(text.data[start])) ++start;
    while (end > start && Blank(text.data[end - 1])) --end;
    TEXT<char16_t> question(text.data + start, end - start);
    LaunchSearch(question.data, nullptr, 1);
  } else {
    // The setting is copied under the lock, which is released before the fetch starts.
    Global.lock.On();
    bool newPage = Global.settings.openInNewPage != 0;
    Global.lock.Off();
    FetchText(text, FetchMode, FetchTyped | (newPage ? unsigned(FetchNewPage) : 0u));
  }
}

int MAIN_VIEW::FollowAnchor(TEXT<char16_t>& text) {
  ZLYR* layer = ActiveLayer();
  LAYER_FACTS facts;
  link->LayLayer(layer, facts);
  if (!layer || !facts.page || !facts.webPage) return 0;
  // The text still has its leading '#' when it comes from the address field.
  return link->PostPageEvent(layer, PAGE::MsgFollow, text);
}

int MAIN_VIEW::ChooseTrace(NVGT* navigator, int direction, int x, int y) {
  if (!navigator) return 0;
  // The pop-up is reused, so an open one is closed before its options are freed.
  if (popup.IsOpen()) popup.Deploy(0, 0, 0, 0);
  popup.Free();
  // Keeps the navigator with the pop-up, since an option's number only tells the position in the
  // list.
  popup.value = VRNT(navigator, NavigatorTag, VRNT::Record);
  LIST<TEXT<char> > addresses;
  link->ListTrace(navigator, direction, TraceListed, addresses);
  unsigned base = direction < 0 ? CmdTraceBackFirst : CmdTraceForwardFirst;
  int n = 0;
  for (TEXT<char>* a = addresses.FirstItem(); a && n < int(TraceListed); a = addresses.NextItem()) {
    TEXT<char16_t> label;
    label.Decode(a->data, int(a->count));
    HidePassword(label);
    // Counted before use, so the first option is base + 1: back entries run from 1484 to at most
    // 1507, within the range ending at CmdTraceBackLast.
    ++n;
    popup.AddOption(base + unsigned(n), label.data, -1, nullptr, 0, TraceOptionFlags);
  }
  return popup.Deploy(1, x, y, 0);
}

// Without a search, one is made from the question; a given search is just shown in a new panel and
// submitted with the code.
int MAIN_VIEW::LaunchSearch(const char16_t* question, void* search, unsigned code) {
  if (!subject) return 0;
  if (!search) {
    uint32_t number = subject->searchCounter + 1;
    // The number is used up even if making the search fails, so numbers are not reused;
    // searchCount grows only on success.
    subject->searchCounter = number;
    search = link->MakeSearch(subject, number, question ? question : u"", this);
    if (!search) return 0;
    ++subject->searchCount;
  }
  XPNL* panel = subject->AddPanel(PanelSearch);
  if (!panel || panel->kind != PanelSearch) return 0;
  TEXT<char16_t> name(u"? <");
  name.Append(link->SearchQuestion(search));
  name.Append(u">");
  panel->name = name;
  // All five values are read under one lock, so they belong to the same state of the settings.
  Global.lock.On();
  const GLBL_BLCK& s = Global.settings;
  panel->pageModel = PAGE_MODEL{uint32_t(s.searchPageModel), s.searchIntervalX, s.searchIntervalY,
                                s.searchOverlapWidth, s.searchOverlapHeight};
  Global.lock.Off();
  // Chosen before OpenPanel changes activePanel. An active web panel becomes the result panel, and
  // an active search panel passes on its own, so successive searches share one; otherwise it stays
  // null.
  XPNL* result = nullptr;
  if (activePanel && activePanel->kind == PanelWeb) {
    result = activePanel;
  } else if (activePanel && activePanel->kind == PanelSearch) {
    PANEL_FACTS facts;
    link->LayPanel(activePanel, facts);
    result = facts.resultPanel;
  }
  // Attached before submitting, so the panel already has its search and result panel when the
  // request goes out.
  link->AttachSearch(panel, search, result);
  if (!link->SubmitSearch(panel, search, code)) return 0;
  OpenPanel(panel, 0);
  return activePanel == panel ? 1 : 0;
}

int MAIN_VIEW::WalkSearch(unsigned code) {
  windowLock.On();
  VIEW* open = FindConsultant(KeySearchDialog);
  // The dialog is closed whatever the code. Afterwards the pointer only serves as a yes-or-no
  // value and must not be followed.
  if (open) open->Close();
  windowLock.Off();
  if (!activePanel || activePanel->kind != PanelSearch) return 0;
  PANEL_FACTS facts;
  link->LayPanel(activePanel, facts);
  if (!facts.search) return 0;
  if ((code == 2 && facts.searchHasNext) || (code == 3 && facts.searchHasPrevious))
    return link->SubmitSearch(activePanel, facts.search, code);
  // Code 5 works as a toggle: if the dialog was open, the call has just closed it and opens no new
  // one.
  if (code == 5 && !open)
    return link->LaunchForm(FormSearchProcess, nullptr, VRNT(facts.search, SearchTag, VRNT::Record), this,
                            PlaceBesideParent, this, KeySearchDialog, 0);
  return 0;
}
