// The subject kept in memory and the program's link of the browsing window.
#include "browser/BrowserLinks.h"

#include "HTNet.h"
#include "browser/BrowserIds.h"
#include "browser/PanelCanvas.h"
#include "core/Literals.h"
#include "core/Tag.h"
#include "dialogs/SubjectDialog.h"
#include "core/Unicode.h"
#include "forms/Form.h"
#include "docs/DocumentRecord.h"
#include "net/Navigator.h"
#include "net/NetworkEngine.h"
#include "sys/System.h"
#include "widgets/Globals.h"
#include "workspace/Panel.h"

// ---- MAIN_SUBJECT ---------------------------------------------------------------------------

MAIN_SUBJECT::~MAIN_SUBJECT() { Close(0); }

int MAIN_SUBJECT::Read(const char16_t*, unsigned) { return 0; }

int MAIN_SUBJECT::Write(const char16_t*, unsigned) { return 0; }

int MAIN_SUBJECT::Close(unsigned) {
  closing = 1;
  activePanel = nullptr;
  XPNL* p = firstPanel;
  firstPanel = nullptr;
  panelCount = 0;
  while (p) {
    XPNL* next = p->nextPanel;
    delete p;
    p = next;
  }
  return 1;
}

XPNL* MAIN_SUBJECT::AddPanel(uint32_t kind) {
  if (closing || panelCount >= int(SubjectPanelLimit)) return nullptr;
  XPNL* p = kind == PanelGraphic ? new GPNL : new XPNL;
  if (!p) return nullptr;
  p->kind = kind;
  p->number = ++panelCounter;
  p->subject = this;
  if (!p->Configure()) {
    delete p;
    return nullptr;
  }
  XPNL** at = &firstPanel;
  XPNL* last = nullptr;
  while (*at) {
    last = *at;
    at = &(*at)->nextPanel;
  }
  *at = p;
  p->previousPanel = last;
  ++panelCount;
  changes |= 1;
  return p;
}

int MAIN_SUBJECT::RemovePanel(XPNL* panel) {
  XPNL** at = &firstPanel;
  while (*at && *at != panel) at = &(*at)->nextPanel;
  if (!panel || !*at) return 0;
  *at = panel->nextPanel;
  if (panel->nextPanel) panel->nextPanel->previousPanel = panel->previousPanel;
  if (activePanel == panel) activePanel = nullptr;
  if (lastActive == panel) lastActive = nullptr;
  --panelCount;
  changes |= 1;
  delete panel;
  return 1;
}

int MAIN_SUBJECT::SetActivePanel(XPNL* panel, unsigned) {
  if (panel && panel->subject != this) return 0;
  if (!panel && activePanel) lastActive = activePanel;
  activePanel = panel;
  return 1;
}

XPNL* MAIN_SUBJECT::FindActivable(unsigned flags) {
  if (!firstPanel) return nullptr;
  XPNL* last = firstPanel;
  while (last->nextPanel) last = last->nextPanel;
  XPNL* from = activePanel;
  if (!from)
    for (XPNL* p = firstPanel; p && !from; p = p->nextPanel)
      if (p == lastActive) from = p;
  if (!from) return (flags & CycleBackward) ? last : firstPanel;
  XPNL* next = (flags & CycleBackward) ? (from->previousPanel ? from->previousPanel : last)
                                       : (from->nextPanel ? from->nextPanel : firstPanel);
  return next == from && !activePanel ? nullptr : next;
}

void MAIN_SUBJECT::TakeHeader(const VRNT& value) {
  if (value.tag != Tag4("PRJH") || !(value.flags & VRNT::Record) || !value.pointer) return;
  const PRJH& h = *static_cast<const PRJH*>(value.pointer);
  name = h.name;
  description = h.description;
  author = h.author;
  folder = h.folder;
  header = 1;
}

XPNL* MAIN_SUBJECT::LayPanelBy(uint32_t number) const {
  for (XPNL* p = firstPanel; p; p = p->nextPanel)
    if (p->number == number) return p;
  return nullptr;
}

XPNL* MAIN_SUBJECT::LayPanelAt(int position) const {
  XPNL* p = firstPanel;
  for (int i = 0; p && i < position; ++i) p = p->nextPanel;
  return position >= 0 ? p : nullptr;
}

// ---- MAIN_LINK: the program's answers -----------------------------------------------------

MAIN_SUBJECT* MAIN_LINK::MakeSubject() { return new MAIN_SUBJECT; }

MAIN_CANVAS* MAIN_LINK::MakeCanvas() { return new MAIN_CANVAS; }

void MAIN_LINK::LayLayer(ZLYR* layer, LAYER_FACTS& facts) {
  facts = LAYER_FACTS();
  facts.page = layer && layer->kind == LayerPage;
}

void MAIN_LINK::LayPanel(XPNL*, PANEL_FACTS& facts) { facts = PANEL_FACTS(); }

int MAIN_LINK::ForwardCommand(ZLYR*, unsigned) { return 0; }

int MAIN_LINK::PostPageEvent(ZLYR*, unsigned, const TEXT<char16_t>&) { return 0; }

int MAIN_LINK::ListTrace(NVGT* navigator, int direction, int max, LIST<TEXT<char> >& out) {
  if (!navigator || navigator->closing) return 0;
  int n = 0;
  for (int step = 1; step <= max; ++step) {
    DCMT* d = navigator->LayTraceDocument(direction < 0 ? -step : step);
    if (!d) break;
    TEXT<char> address;
    d->address.LayFullAddress(address);
    out.AppendItem(&address);
    ++n;
  }
  return n;
}

int MAIN_LINK::ReachTrace(NVGT* navigator, int steps) { return navigator ? navigator->ReachTrace(steps) : 0; }

int MAIN_LINK::KeepFinding(XPNL*, long) { return 0; }
int MAIN_LINK::StartFinding(XPNL*, const VRNT&) { return 0; }
void* MAIN_LINK::FindCriteria() { return nullptr; }
void MAIN_LINK::ResetFind() {}
int MAIN_LINK::FindHasStart() { return 0; }
ZLYR* MAIN_LINK::LastMatchLayer(XPNL*) { return nullptr; }
int MAIN_LINK::ChooseStoredDocument(XPNL*, unsigned, TEXT<char>&, ZLYR*&) { return 0; }

void* MAIN_LINK::MakeSearch(MAIN_SUBJECT*, uint32_t, const char16_t*, VIEW*) { return nullptr; }
const char16_t* MAIN_LINK::SearchQuestion(void*) { return u""; }
int MAIN_LINK::AttachSearch(XPNL*, void*, XPNL*) { return 0; }
int MAIN_LINK::SubmitSearch(XPNL*, void*, unsigned) { return 0; }

SURF_MNGR* MAIN_LINK::Store() { return &BrowsingStore(); }

int MAIN_LINK::Fetch(const TEXT<char>&, unsigned, unsigned, XPNL*) { return 0; }

bool MAIN_LINK::Online() {
  Global.lock.On();
  bool on = Global.settings.enableNetwork != 0;
  Global.lock.Off();
  return on;
}

void MAIN_LINK::SetOnline(bool on) {
  Global.lock.On();
  Global.settings.enableNetwork = on ? 1 : 0;
  Global.changeFlags[GLBL_DATA::OnlineModeChanged] = 1;
  Global.lock.Off();
  NTWK& engine = NetworkEngine();
  auto held = engine.LockProfile();
  if (engine.profile.online != on) {
    engine.profile.online = on;
    engine.profile.changes |= NET_CHANGED_ONLINE;
  }
}

void MAIN_LINK::UpdateProfile() {
  NTWK& engine = NetworkEngine();
  if (engine.IsConfigured()) engine.UpdateProfile();
}

int MAIN_LINK::CheckConnection() {
  NTWK& engine = NetworkEngine();
  return engine.IsConfigured() ? engine.CheckConnection() : 0;
}

int MAIN_LINK::OpenNetworkConnection() { return SYST::OpenNetworkConnection(); }

int MAIN_LINK::Transfers() { return HTNet_count(); }

void MAIN_LINK::ShowScriptConsole(VIEW*) {}
void MAIN_LINK::ShowNetworkConsole(VIEW*) {}
void MAIN_LINK::ShowCookieConsole(VIEW*) {}
void MAIN_LINK::OpenEditorWindow(VIEW*, VIEW_CLNT*, unsigned) {}

int MAIN_LINK::RunForm(unsigned form, const char16_t* caption, VRNT value, VIEW* parent, unsigned placement,
                       VIEW_CLNT* client, unsigned key, unsigned flags) {
  return ::RunForm(form, caption, value, parent, placement, client, key, nullptr, flags);
}

int MAIN_LINK::LaunchForm(unsigned form, const char16_t* caption, VRNT value, VIEW* parent, unsigned placement,
                          VIEW_CLNT* client, unsigned key, unsigned flags) {
  return ::LaunchForm(form, caption, value, parent, placement, client, key, flags) ? 1 : 0;
}

int MAIN_LINK::Confirm(int literal, VIEW* parent) {
  return ConfirmQuestion(Literals[literal], nullptr, parent, nullptr, QuestionFlags);
}

void* MAIN_LINK::CurrentPrinter() { return Global.LayPrinter(); }

namespace {
void ReadSubject(void* subject, PRJH& fields, int64_t& created, int64_t& modified) {
  const MAIN_SUBJECT& s = *static_cast<const MAIN_SUBJECT*>(subject);
  fields.name = s.name;
  fields.description = s.description;
  fields.author = s.author;
  fields.folder = s.folder;
  created = modified = 0;
}
void WriteSubject(void* subject, const PRJH& fields) {
  MAIN_SUBJECT& s = *static_cast<MAIN_SUBJECT*>(subject);
  s.name = fields.name;
  s.description = fields.description;
  s.author = fields.author;
  s.folder = fields.folder;
  s.header = 1;
  s.changes |= 1;
}
const SUBJECT_ACCESS SubjectAccess = {ReadSubject, WriteSubject};
}  // namespace

void RegisterBrowserSubjects() { RegisterSubjectAccess(&SubjectAccess); }

MAIN_LINK& ProgramLink() {
  static MAIN_LINK link;
  return link;
}

// ---- addresses ----------------------------------------------------------------------------

TEXT<char> FileAddress(const TEXT<char16_t>& path) {
  TEXT<char> bytes;
  UNCD::EncodeUtf8(path.data, int(path.count), bytes);
  TEXT<char> out("file://");
  static const char hex[] = "0123456789ABCDEF";
  for (long i = 0; i < bytes.count; ++i) {
    unsigned char c = (unsigned char)bytes.data[i];
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                 c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out.Append(int(c));
    } else {
      out.Append('%');
      out.Append(hex[c >> 4]);
      out.Append(hex[c & 15]);
    }
  }
  return out;
}

TEXT<char16_t> ValueText(const VRNT& v) {
  TEXT<char16_t> out;
  if (TEXT<char16_t>* t = v) out = *t;
  else if (v.tag == VRNT::LentDualText && v.pointer) out = *static_cast<TEXT<char16_t>*>(v.pointer);
  else if (v.tag == VRNT::Wstr && v.units) out.Load(v.units);
  else if (TEXT<char>* b = v) out.Decode(b->data, int(b->count));
  else if (v.tag == VRNT::LentByteText && v.pointer) {
    const TEXT<char>& lent = *static_cast<TEXT<char>*>(v.pointer);
    out.Decode(lent.data, int(lent.count));
  }
  return out;
}
