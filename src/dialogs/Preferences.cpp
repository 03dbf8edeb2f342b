// The preferences dialog (form 39) and what its pages share.
#include "dialogs/Preferences.h"

#include "core/Literals.h"
#include "core/Tag.h"
#include "dialogs/DialogIds.h"
#include "dialogs/PreferencePages.h"
#include "forms/FontChain.h"
#include "forms/Form.h"
#include "net/Navigator.h"
#include "net/NetworkEngine.h"
#include "sys/Events.h"
#include "sys/System.h"
#include "widgets/Globals.h"

namespace {
// The layout numbers depend on each other. The 150 wide list at x 20 ends at 170, the pages start
// at 190 and, being 590 wide, end at 780, which leaves 20 of the 800. Pages 420 high end at y 440,
// above the buttons at 465.
enum : int { DialogWidth = 800, DialogHeight = 515, ListX = 20, PageX = 190, PageY = 20, ButtonWidth = 120,
             ButtonHeight = 30, ButtonY = 465 };
enum : uint32_t { PageListFlags = 0x4A00041, ListFontStyle = 7 };
enum : int { ListFontSize = 13, ListFontClass = 2 };

int AskUser(const char16_t* question, VIEW* view) { return ConfirmQuestion(question, nullptr, view, nullptr, 0x80); }
void ShowNotice(const char16_t* text, const char16_t* detail, VIEW* view) {
  DisplayNotice(text, detail, view, FfAtPointer, 0);
}
void PostReconfigure(VIEW* view) { System.SendMessage(view, MsgReconfigure, 0, 0); }
int RunModal(unsigned id, const char16_t* title, VRNT value, VIEW* parent, VIEW_CLNT* client, unsigned code,
             unsigned flags) {
  return RunForm(id, title, value, parent, 0, client, code, nullptr, flags | FfAtPointer);
}
NTWK* ProgramNetwork() { return &NetworkEngine(); }
SURF_MNGR* ProgramStore() { return &BrowsingStore(); }
// The default for the learn seam, so callers need no null check; 0 reports that nothing was
// learned.
int NoLearning(CRWL&) { return 0; }

bool IsWhite(unsigned c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

struct HOLD_GLOBAL {
  HOLD_GLOBAL() { Global.lock.On(); }
  ~HOLD_GLOBAL() { Global.lock.Off(); }
};
}  // namespace

// Filled by position, so the entries must keep the member order of PRFR_SEAMS.
PRFR_SEAMS PreferenceSeams = {AskUser,  ShowNotice, PostReconfigure, ProgramNetwork, SYST::LoadCertificates,
                              RunModal, NoLearning, ProgramStore};

// Passing null unregisters the learner by putting NoLearning back.
void RegisterEngineLearning(int (*learn)(CRWL& engine)) { PreferenceSeams.learn = learn ? learn : NoLearning; }

// Goes through the seam on each call, so a replaced entry takes effect at once.
NTWK& PreferencesNetwork() { return *PreferenceSeams.network(); }
SURF_MNGR& PreferencesStore() { return *PreferenceSeams.store(); }

int32_t ReadDecimal(const TEXT<char16_t>& text) {
  long i = 0;
  while (i < text.count && text.data[i] == u' ') ++i;
  bool negative = false;
  // Only one sign is taken: "-5" gives -5, while "--5" stops at the second sign and gives 0.
  if (i < text.count && (text.data[i] == u'+' || text.data[i] == u'-')) negative = text.data[i++] == u'-';
  int64_t value = 0;
  while (i < text.count && text.data[i] >= u'0' && text.data[i] <= u'9') {
    value = value * 10 + (text.data[i++] - u'0');
    // Capping one above INT32_MAX keeps the next multiplication by ten well inside 64 bits however
    // many digits follow, and still lets "-2147483648" come out exactly. Without a minus sign the
    // capped value is brought down to 2147483647 below.
    if (value > INT32_MAX) value = int64_t(INT32_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  return int32_t(value);
}

// For example "A.com  B.org " becomes "a.com\nb.org\n". Only ASCII letters are lowered.
void NormalizeHostList(TEXT<char>& hosts) {
  TEXT<char> out;
  long i = 0;
  while (i < hosts.count) {
    while (i < hosts.count && IsWhite((unsigned char)hosts.data[i])) ++i;
    // Trailing white space ends here; going on would append an empty line as a host.
    if (i >= hosts.count) break;
    while (i < hosts.count && !IsWhite((unsigned char)hosts.data[i])) {
      char c = hosts.data[i++];
      out.Append(int(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    }
    out.Append('\n');
  }
  hosts.Take(out);
}

void CollapseWhiteSpace(TEXT<char16_t>& text) {
  TEXT<char16_t> out;
  for (long i = 0; i < text.count;) {
    if (IsWhite(text.data[i])) {
      // One blank is written for the whole run, then the rest of the run is skipped, so " a \t b"
      // becomes " a b".
      out.Append(' ');
      while (i < text.count && IsWhite(text.data[i])) ++i;
    } else {
      out.Append(int(text.data[i++]));
    }
  }
  text.Take(out);
}

// ---- PRFR_PAGE ---------------------------------------------------------------------------------

int PRFR_PAGE::Configure(unsigned newId, char16_t const*, VRNT value, WDGT_HLDR* h, unsigned flags) {
  WDGT_MNGR::Configure(newId, Literals[TitleLiteral()], value, h, flags | McDialog);
  SetArea(AREA(0, 0, PageWidth, PageHeight), 0);
  Build();
  return 1;
}

void PRFR_PAGE::OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) {
  WDGT_MNGR::OnWidgetNotify(widget, id, value, data, code);
  // Filling the controls during a load also sends notifications. Without this test a loaded page
  // would count as edited and be written back on OK.
  if (quiet_) return;
  Follow(widget, id, value, code);
  state |= PageChanged;
}

// Calls Follow directly instead of OnWidgetNotify, so the rule runs even while quiet_ is set.
void PRFR_PAGE::ApplyRule(WDGT& control) {
  Follow(&control, control.id, control.value, WnValue);
  state |= PageChanged;
}

void PRFR_PAGE::LoadFields(unsigned phase) {
  {
    // The inner block limits the lock and quiet_ to the copying; the base's load runs after both
    // have ended.
    HOLD_GLOBAL hold;
    quiet_ = true;
    Load();
    quiet_ = false;
  }
  WDGT_MNGR::LoadFields(phase);
}

// Writes without looking at the changed mark; PRFR_FORM::DumpFields decides which pages get here.
unsigned PRFR_PAGE::DumpFields(unsigned) {
  {
    HOLD_GLOBAL hold;
    Dump();
  }
  AfterDump();
  return 0;
}

void PRFR_PAGE::Reconfigure() {
  VIEW* view = LayView();
  while (view && view->parent) view = view->parent;
  // A page that lies in no view posts nothing.
  if (view) PreferenceSeams.reconfigure(view);
}

VRNT PRFR_PAGE::WideValue(const TEXT<char16_t>& text) {
  VRNT v;
  v.Assign(text);
  return v;
}

VRNT PRFR_PAGE::NumberValue(const char16_t* format, int number) {
  TEXT<char16_t> t;
  t.Format(format, number);
  return WideValue(t);
}

VRNT PRFR_PAGE::ByteValue(const TEXT<char>& text) {
  TEXT<char16_t> wide;
  wide.Load(text);
  return WideValue(wide);
}

// A chooser without an INT4 value yields the bits of NoPageNamed, here meaning "no colour" and
// read as -2147483648.
int32_t PRFR_PAGE::ColourOf(const SNAP_WDGT& chooser) {
  return chooser.value.tag == VRNT::Int4 ? int32_t(chooser.value) : int32_t(NoPageNamed);
}

// The reference points into the field itself, or to a shared empty text when the widget converts
// to no text field. Copy it if it must outlive a change to the field.
const TEXT<char16_t>& PRFR_PAGE::FieldText(WDGT& field) {
  static const TEXT<char16_t> none;
  TEXT_WDGT* t = field;
  return t ? t->text : none;
}

int32_t PRFR_PAGE::ListNumber(const LIST_WDGT& list) {
  return list.value.tag == VRNT::Int4 ? int32_t(list.value) : int32_t(NoPageNamed);
}

void PRFR_PAGE::Frame(WDGT_MNGR* page, WDGT& frame, int y, int height) {
  frame.Configure(0, nullptr, VRNT(), page, 0);
  page->AddMember(&frame, 0, y, PageWidth, height, 0);
}

// ---- PRFR_FORM ---------------------------------------------------------------------------------

PRFR_FORM::~PRFR_FORM() {
  // The form owns the pages made in Configure; unused slots are null, which delete accepts.
  for (PRFR_PAGE*& p : pages) {
    delete p;
    p = nullptr;
  }
  ReleaseFontChain(list_font);
}

namespace {
// The order is binding, since the slot also gives the widget id and the list title. Slot 3 makes
// FRMT_CLST, gets id 2118 + 3 = 2121 (PageFormatting) and literal 521 + 3 = 524, the same one its
// TitleLiteral returns.
PRFR_PAGE* MakePage(int slot) {
  switch (slot) {
    case 0: return new SKIN_CLST;
    case 1: return new NVGT_CLST;
    case 2: return new FTRS_CLST;
    case 3: return new FRMT_CLST;
    case 4: return new JVSC_CLST;
    case 5: return new NTWK_CLST;
    case 6: return new SCRT_CLST;
    case 7: return new COOK_CLST;
    case 8: return new PRXY_CLST;
    case 9: return new DWNL_CLST;
    case 10: return new SRCH_CLST;
    default: return nullptr;
  }
}
}  // namespace

int PRFR_FORM::Configure(unsigned newId, char16_t const* caption, VRNT newValue, WDGT_HLDR* h, unsigned flags) {
  WDGT_MNGR::Configure(newId, caption, newValue, h, flags | McDialog);
  if (label.IsEmpty()) SetLabel(Literals[LiteralPreferencesTitle], 0);
  // Font, pages and options are each guarded or cleared, so a second Configure neither leaks nor
  // doubles them.
  if (!list_font) list_font = Global.fontEngine.GrantFont(u"HelveticaNeue", ListFontClass, ListFontStyle,
                                                          ListFontSize, nullptr);
  SetArea(AREA(0, 0, DialogWidth, DialogHeight), 0);
  page_list.Configure(PreferencePageList, nullptr, VRNT(), this, PageListFlags);
  if (list_font) page_list.SetFont(list_font, 0);
  page_list.ClearOptions();
  AddMember(&page_list, ListX, PageY, 150, PRFR_PAGE::PageHeight, 0);
  for (int slot = 0; slot < PreferenceSlots; ++slot) {
    if (slot < PreferencePages && !pages[slot]) pages[slot] = MakePage(slot);
    PRFR_PAGE* page = pages[slot];
    if (!page) continue;
    page->Configure(PageInterface + unsigned(slot), nullptr, VRNT(), this, 0);
    page->SetBorder(0, 0, int(0x80000000u));
    // Every page starts hidden; Show reveals one at a time.
    page->SetVisible(0, 0);
    AddMember(page, PageX, PageY, PRFR_PAGE::PageWidth, PRFR_PAGE::PageHeight, 0);
    VRNT v;
    // The option's value is the slot, which OnWidgetNotify reads back to choose the page.
    v.SetInt4(slot);
    page_list.InsertOption(Literals[LiteralFirstPageTitle + slot], v, nullptr, -1, 0, 0);
  }
  // On the first Configure current is still -1 and no page is shown yet.
  if (current >= 0 && pages[current]) pages[current]->SetVisible(1, 0);
  ok_button.Configure(GateOk, nullptr, VRNT(), this, WhDefault);
  AddMember(&ok_button, 528, ButtonY, ButtonWidth, ButtonHeight, 0);
  cancel_button.Configure(GateCancel, nullptr, VRNT(), this, 0);
  AddMember(&cancel_button, 660, ButtonY, ButtonWidth, ButtonHeight, 0);
  reset_button.Configure(GateReset, nullptr, VRNT(), this, WhNoTab);
  AddMember(&reset_button, ListX, ButtonY, ButtonWidth, ButtonHeight, 0);
  return 1;
}

int PRFR_FORM::SlotOf(unsigned pageId) const {
  // Slot 0 is both the first page and the fallback, so the search can start at 1. Id 2125 gives
  // slot 7.
  int found = 0;
  for (int slot = 1; slot < PreferenceSlots; ++slot)
    if (pages[slot] && pages[slot]->id == pageId) found = slot;
  return found;
}

void PRFR_FORM::LoadFields(unsigned phase) {
  unsigned wanted = unsigned(Global.preferencePage);
  // A page named by the opener wins over the remembered one; 0 and NoPageNamed count as none.
  if (value.tag == VRNT::Quad && unsigned(value) != 0 && unsigned(value) != NoPageNamed) wanted = unsigned(value);
  // Show is reached only through the list's notification, so the selection has to be told for a
  // page to appear. Slots serve as list positions because the pages fill 0 to 10 without gaps.
  page_list.SetCurrent(SlotOf(wanted), WfTell);
  WDGT_MNGR::LoadFields(phase);
}

void PRFR_FORM::Show(int slot) {
  if (current >= 0 && pages[current]) pages[current]->SetVisible(0, 0);
  // The remainder keeps the index inside the 16 slots; a negative slot stays negative and is
  // caught next, leaving no page visible.
  current = slot % PreferenceSlots;
  if (current < 0 || !pages[current]) return;
  PRFR_PAGE* page = pages[current];
  // Fields still due are loaded before the page becomes visible, so it does not appear with stale
  // controls.
  if (page->update & WuFields) page->LoadFields(LoadBeforePaint);
  page->SetVisible(1, WfRender);
}

unsigned PRFR_FORM::DumpFields(unsigned) {
  for (PRFR_PAGE* page : pages)
    if (page && page->IsChanged()) page->DumpFields(0);
  // Remembered even when no page changed, and as an id, which LoadFields turns back into a slot.
  if (current >= 0 && pages[current]) Global.preferencePage = int(pages[current]->id);
  return 0;
}

void PRFR_FORM::Reset() {
  if (PreferenceSeams.confirm(Literals[LiteralResetQuestion], LayView()) != 1) return;
  Global.lock.On();
  Global.ResetSerializedFields();
  // The identity may have changed with the language and the identification.
  Global.changeFlags[GLBL_DATA::CredentialsChanged] = 1;
  // Released before the reload because each page's LoadFields takes the lock itself.
  Global.lock.Off();
  for (PRFR_PAGE* page : pages)
    if (page) page->LoadFields(0);
  page_list.SetCurrent(0, WfTell | WfRender);
  // The defaults hold at once, whatever the dialog ends with.
  PublishCookieSettings(PreferencesNetwork(), PreferencesStore());
}

void PRFR_FORM::OnWidgetNotify(WDGT* widget, unsigned wid, VRNT const& v, void* data, unsigned code) {
  WDGT_MNGR::OnWidgetNotify(widget, wid, v, data, code);
  if (code & WnConclusion) {
    // A page that concludes, as a container inside the form, cancels the whole dialog. The form's
    // own conclusion is excluded so that it does not conclude again.
    if (widget && widget->kind == WdgtMngr && widget != this) Conclude(CbCancelled);
    return;
  }
  if (wid == PreferencePageList && widget == &page_list) {
    if ((code & WnValue) && v.tag == VRNT::Int4) {
      int slot = int(v);
      // An empty selection is ignored, and so is the page already shown, which spares hiding and
      // showing it again.
      if (slot != int(NoPageNamed) && slot != current) Show(slot);
    }
    return;
  }
  if (!(code & WnClick)) return;
  if (wid == GateOk)
    Conclude(CbAccepted);
  else if (wid == GateCancel)
    Conclude(CbCancelled);
  else if (wid == GateReset)
    Reset();
}

WDGT_MNGR* MakePreferences() { return new PRFR_FORM; }
