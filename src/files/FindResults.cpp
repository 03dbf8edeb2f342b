// The find-results dialog (form 20).
#include "files/FindResults.h"

#include <unistd.h>

#include "core/Literals.h"
#include "core/Services.h"
#include "core/Tag.h"
#include "files/FindCard.h"
#include "forms/Form.h"
#include "imaging/FreeType.h"
#include "sys/Paths.h"
#include "widgets/Globals.h"
#include "sys/Events.h"

namespace {

enum : int {
  LiteralOpen = 0, LiteralNewVariant = 18, LiteralCompress = 19, LiteralCopy = 22, LiteralCut = 23, LiteralLink = 24,
  LiteralFind = 28, LiteralSelect = 31, LiteralRemove = 36, LiteralMatchingFiles = 376,
  LiteralNothingFound = 712,
};

enum : int {
  HeaderInk = 0x202020, HeaderGround = 0xCFC6C6, ResultInk = 0x000090, ResultGround = 0xF4F2F8, TagEmblemBase = 101,
  // The five action buttons end at 10 + 4 * 125 + 120 = 630. FindGateLimit is the smallest left
  // edge for the Find button beside them and keeps the same gap of 5 that ButtonStep leaves
  // between buttons.
  ButtonWidth = 120, ButtonHeight = 30, ButtonStep = 125, FindGateLimit = 635,
};

// Actions the dialog sends, each its command id (the form turns it into a bit).
enum : unsigned { ActionGoTo = CmdSelect, ActionRemove = CmdRemove };

constexpr unsigned MenuGroup = MiSeparator;
constexpr uint32_t KeyMenu = 0x8000;  // the context-menu key

// A null font leaves the label with the font it already has.
void Header(WDGT& w, const TEXT<char16_t>& text, WDGT_HLDR* holder, FREE_FONT* font) {
  w.Configure(0, text.data, VRNT(), holder, WhFollower);
  w.SetColors(HeaderInk, HeaderGround, NoCoordinate, 0);
  if (font) w.SetFont(font, 0);
}

// access follows links, so a link whose target is gone counts as missing. So does a path that
// cannot be encoded.
bool PathExists(const TEXT<char16_t>& path) {
  TEXT<char> name;
  return EncodePath(path.data, name) && access(name.data, F_OK) == 0;
}

}  // namespace

// The font obtained with GrantFont is given back with Detach. The menu exists only once OpenMenu
// has made it; deleting a null pointer does nothing.
FIND_RSLT_FORM::~FIND_RSLT_FORM() {
  if (list_font) list_font->Detach();
  delete context_menu;
}

// The order here must match the actions table in Configure, which pairs ids and captions with the
// gates by index: index 3 is variant_gate there and here. An index out of range gives null, but
// the loops in this class use the result unchecked and so must stay below ActionCount.
GATE_WDGT* FIND_RSLT_FORM::Actions(int i) {
  GATE_WDGT* gates[ActionCount] = {&open_gate, &copy_gate, &cut_gate, &variant_gate, &compress_gate};
  return i >= 0 && i < ActionCount ? gates[i] : nullptr;
}

// Decides which members exist: a header label only for a criterion that is set, then either the
// list with its action buttons or the message that nothing was found. Most members are added with
// an empty area, because Distribute computes the positions and skips what was not added here.
int FIND_RSLT_FORM::Configure(unsigned newId, char16_t const*, VRNT value, WDGT_HLDR* h, unsigned flags) {
  WDGT_MNGR::Configure(newId, nullptr, VRNT(), h, flags | McDialog | FfResizable);
  if (label.IsEmpty()) SetLabel(Literals[LiteralMatchingFiles], 0);
  if (auto* given = static_cast<LIST<TEXT<char16_t> >*>(ServiceObject(value, Tag4("LIST")))) {
    results = *given;
    // The criteria are shown only if a result list was passed and the caller asked for the header;
    // otherwise card is not set here and the header part is skipped.
    if (flags & FindResultsHeader) card = &FindCriteria();
  }
  int n = results.count;
  // The first size follows the number of results: none gives 600 by 200, 8 give 825 by 300 and 11
  // give 825 by 500.
  SetArea(AREA(0, 0, n > 0 ? 825 : 600, n == 0 ? 200 : n <= 10 ? 300 : 500), 0);
  if (!list_font) list_font = Global.fontEngine.GrantFont(nullptr, 3, 4, 13, nullptr);
  frame_ring.Configure(0, nullptr, VRNT(), this, 0);
  AddMember(&frame_ring, 0, 0, 0, 0, 0);
  FREE_FONT* buttonFont = Global.fonts[0];
  if (card) {
    if (card->name_pattern.IsValid()) {
      Header(name_label, card->name_pattern, this, buttonFont);
      AddMember(&name_label, 0, 0, 0, 0, 0);
    }
    if (card->content_expression.IsValid()) {
      // The expression is shown between slashes, so "abc" reads "/abc/".
      TEXT<char16_t> text(u"/");
      text.Append(card->content_expression).Append('/');
      Header(content_label, text, this, buttonFont);
      AddMember(&content_label, 0, 0, 0, 0, 0);
    }
    if (card->tag) {
      tag_gate.Configure(0, nullptr, VRNT(), this, WhDisabled);
      tag_gate.SetBorder(0, 0, 0);
      tag_gate.SetEmblem(STCK_INDX(TagEmblemBase + card->tag), 1, 0);
      AddMember(&tag_gate, 0, 0, 23, 21, 0);
    }
    if (card->categories.IsValid()) {
      TEXT<char16_t> text;
      // Brackets around the categories tell that all of them were required, not just one.
      if (card->all_categories) text.Load(u"[ ").Append(card->categories).Append(u" ]");
      else text = card->categories;
      Header(category_label, text, this, buttonFont);
      AddMember(&category_label, 0, 0, 0, 0, 0);
    }
    if (card->commented_only) {
      Header(commented_label, TEXT<char16_t>(u"/***/"), this, nullptr);
      AddMember(&commented_label, 0, 0, 0, 0, 0);
    }
  }
  lower_rule.Configure(0, nullptr, VRNT(), this, 0);
  AddMember(&lower_rule, 0, 0, 0, 0, 0);
  if (results.IsValid()) {
    result_list.Configure(ResultList, nullptr, VRNT(), this, LfMultiple | WhInitialFocus);
    result_list.SetColors(ResultInk, ResultGround, NoCoordinate, 0);
    if (list_font) result_list.SetFont(list_font, 0);
    AddMember(&result_list, 0, 0, 0, 0, 0);
    const struct {
      unsigned id;
      int literal;
    } actions[ActionCount] = {{CmdOpen, LiteralOpen},
                              {CmdCopy, LiteralCopy},
                              {CmdCut, LiteralCut},
                              {CmdNewVariant, LiteralNewVariant},
                              {CmdCompress, LiteralCompress}};
    // The actions start disabled, since nothing is selected yet; a WnValue notification from the
    // list enables them.
    for (int i = 0; i < ActionCount; ++i) {
      Actions(i)->Configure(actions[i].id, Literals[actions[i].literal], VRNT(), this, WhDisabled);
      AddMember(Actions(i), 0, 0, ButtonWidth, ButtonHeight, 0);
    }
  } else {
    empty_ring.Configure(0, nullptr, VRNT(), this, 0);
    AddMember(&empty_ring, 0, 0, 0, 0, 0);
    empty_label.Configure(0, Literals[LiteralNothingFound], VRNT(), this, WhFollower);
    AddMember(&empty_label, 0, 0, 0, 0, 0);
  }
  find_gate.Configure(ResultFind, Literals[LiteralFind], VRNT(), this, WhInitialFocus);
  AddMember(&find_gate, 0, 0, ButtonWidth, ButtonHeight, 0);
  return 1;
}

// Works out every position from the current width and height, then lets the base class carry on
// with the areas stored in members.
void FIND_RSLT_FORM::Distribute() {
  int W = Width(), H = Height();
  auto place = [&](WDGT& w, int x, int y, int width, int height) {
    int i = ItemToRange(&w);
    // A member that Configure did not add has no index and is left alone.
    if (i < 0) return;
    members[i].home.Set(x, y);
    members[i].area = AREA(x, y, x + width, y + height);
  };
  auto preferred = [](WDGT& w) {
    PAIR size;
    w.Planify(size, 0);
    return size;
  };
  place(frame_ring, 10, 10, W - 20, 2);
  int x = 16;
  if (Added(name_label)) {
    PAIR s = preferred(name_label);
    place(name_label, x, 15, s.x, s.y);
    // The same step as for the later labels: the start 16, the label's width and a gap of 6. A
    // name 80 wide puts the next label at 102.
    x = s.x + 22;
  }
  if (Added(content_label)) {
    PAIR s = preferred(content_label);
    place(content_label, x, 15, s.x, s.y);
    x += s.x + 6;
  }
  if (Added(tag_gate)) {
    place(tag_gate, x, 15, 23, 21);
    x += 29;
  }
  if (Added(category_label)) {
    PAIR s = preferred(category_label);
    place(category_label, x, 15, s.x, s.y);
    x += s.x + 6;
  }
  if (Added(commented_label)) {
    PAIR s = preferred(commented_label);
    place(commented_label, x, 15, s.x, s.y);
  }
  place(lower_rule, 10, 40, W - 20, 2);
  if (Added(result_list)) {
    // The list runs from 50 to H - 55, which leaves 15 above the buttons at H - 40. At a height of
    // 300 it ends at 245 and the buttons take 260 to 290.
    place(result_list, 10, 50, W - 20, H - 105);
    for (int i = 0; i < ActionCount; ++i) place(*Actions(i), 10 + ButtonStep * i, H - 40, ButtonWidth, ButtonHeight);
  } else {
    place(empty_ring, 10, 50, W - 20, H - 105);
    PAIR s = preferred(empty_label);
    // A message wider than W - 40 is cut to that width, so centring keeps at least 20 free on both
    // sides.
    int w = s.x < W - 40 ? s.x : W - 40;
    place(empty_label, (W - w) / 2, 60, w, s.y);
  }
  // W - 130 is the left edge of the Find button. Beside the action buttons it needs a form at
  // least 765 wide, without them only 140. In a narrower form the button gets an empty area
  // instead of covering its neighbours.
  bool room = results.IsValid() ? W - 130 >= FindGateLimit : W - 130 >= 10;
  if (room) place(find_gate, W - 130, H - 40, ButtonWidth, ButtonHeight);
  else place(find_gate, 0, 0, 0, 0);
  WDGT_MNGR::Distribute();
}

// Rebuilds the list from results and leaves out paths that no longer exist; results itself is not
// changed. It also runs after a Remove, which is how removed files disappear from view.
void FIND_RSLT_FORM::LoadFields(unsigned phase) {
  if (Added(result_list)) {
    result_list.ClearOptions();
    for (auto p = results.Top(); p; ++p) {
      if (!PathExists(*p)) continue;
      TEXT<char16_t> shown(*p);
      while (shown.count > 1 && shown.data[shown.count - 1] == '/') shown.Cut(shown.count - 1);
      // The label loses its trailing slashes, but the option's value keeps the path as it was
      // found, and SendSelection passes on the value. "/docs/a/" is shown as "/docs/a".
      VRNT full;
      full.Assign(*p);
      result_list.InsertOption(shown.data, full, nullptr, -1, 0, 0);
    }
    // The new options have no selection, so the actions are disabled again.
    for (int i = 0; i < ActionCount; ++i) Actions(i)->SetEnabled(0, 0);
  }
  WDGT_MNGR::LoadFields(phase);
}

// Hands the selected paths to the holder as a click of this form, with the action's id carried in
// the data pointer. It returns false, and sends nothing, without a holder or a selection.
bool FIND_RSLT_FORM::SendSelection(unsigned action) {
  if (!holder) return false;
  LIST<TEXT<char16_t> > chosen;
  for (auto o = result_list.options.Top(); o; ++o) {
    TEXT<char16_t>* path = o->value;
    if ((o->flags & LoSelected) && path) chosen.AppendItem(path);
  }
  if (!chosen.IsValid()) return false;
  // The record points to the local list, which ends with this method. The receiver must take what
  // it needs before it returns.
  holder->OnWidgetNotify(this, id, VRNT(&chosen, Tag4("LIST"), VRNT::Record),
                         reinterpret_cast<void*>(uintptr_t(action)), WnClick);
  return true;
}

// The buttons and the context menu use the same command ids, so one branch serves both. CmdLink,
// ActionGoTo and ActionRemove have no button and are offered by the menu only.
void FIND_RSLT_FORM::OnWidgetNotify(WDGT* widget, unsigned widgetId, VRNT const& v, void* data, unsigned code) {
  WDGT_MNGR::OnWidgetNotify(widget, widgetId, v, data, code);
  switch (widgetId) {
    case CmdOpen:
    case CmdNewVariant:
    case CmdCompress:
    case CmdCopy:
    case CmdCut:
    case CmdLink:
    case ActionGoTo:
    case ActionRemove:
      if (code & WnClick) {
        SendSelection(widgetId);
        if (widgetId == ActionRemove) {
          // The reload comes after the holder has handled the removal. An entry leaves the list
          // only if its path is gone by then; one that could not be removed stays.
          LoadFields(LoadBothPhases);
          update |= WuRedraw;
          Render(AREA());
        }
      }
      return;
    case ResultFind:
      if (code & WnClick) {
        if (VIEW* view = LayView()) {
          Global.dialogX = view->position.x;
          Global.dialogY = view->position.y;
        }
        // FindAgain as the result tells the opener to search again. The position is stored before
        // this call, while the view can still be asked for it.
        Conclude(FindAgain);
      }
      return;
    case ResultList:
      if (code & WnValue) {
        bool any = false;
        // The scan stops at the first selected option, since one is enough to enable the actions.
        for (auto o = result_list.options.Top(); o && !any; ++o) any = (o->flags & LoSelected) != 0;
        for (int i = 0; i < ActionCount; ++i) Actions(i)->SetEnabled(any ? 1 : 0, WfRender);
      }
      // The codes are tested one by one, not as alternatives, because a notification may carry
      // several bits.
      if (code & WnRightPress) OpenMenu(v);
      if (code & WnActivate) SendSelection(ActionGoTo);
      return;
    default:
      return;
  }
}

int FIND_RSLT_FORM::OnKeyPress(KYBD_EVNT& e) {
  if (WDGT_MNGR::OnKeyPress(e)) return 1;
  // Opens the menu only when no bit above the low 16 is set, so the key in combination with others
  // does not count. The method returns 1 for keys it does nothing with as well.
  if ((e.combined & 0xFFFF) == KeyMenu && !(e.combined & ~0xFFFFu)) OpenMenu(VRNT());
  return 1;
}

// The menu is made on first use and kept, but its options are filled in anew at each opening. If
// it cannot be configured it is deleted and the pointer cleared, so the next call tries again.
int FIND_RSLT_FORM::OpenMenu(VRNT v) {
  if (!context_menu) {
    context_menu = new MENU_WDGT;
    if (!context_menu->Configure(ResultMenu, nullptr, VRNT(), this, MmPopup | MmNoMnemonics | MmVertical)) {
      delete context_menu;
      context_menu = nullptr;
      return 0;
    }
  }
  // An open menu is closed before its options are freed, so they are not taken away while on
  // display.
  if (context_menu->IsOpen()) context_menu->Deploy(0, 0, 0, 0);
  if (context_menu->count) context_menu->Free();
  const struct {
    unsigned id;
    int literal;
    unsigned key;
    unsigned look;
  } items[] = {
      {ActionGoTo, LiteralSelect, 0, 0},
      {CmdOpen, LiteralOpen, 0, 0},
      {CmdCopy, LiteralCopy, KeyWith(ModCommand, 'c'), MenuGroup},
      {CmdCut, LiteralCut, KeyWith(ModCommand, 'x'), 0},
      {CmdLink, LiteralLink, KeyWith(ModCommand, 'l'), 0},
      {CmdNewVariant, LiteralNewVariant, 0, MenuGroup},
      {CmdCompress, LiteralCompress, 0, 0},
      {ActionRemove, LiteralRemove, 0, 0},
  };
  for (const auto& i : items) context_menu->AddOption(i.id, Literals[i.literal], -1, nullptr, i.key, i.look);
  context_menu->value = v;
  // The menu opens next to the last pointer position, also when the key called for it.
  return context_menu->Deploy(1, lastPointer.x + 1, lastPointer.y + 1, 0);
}

namespace {
WDGT_MNGR* MakeFindResults() { return new FIND_RSLT_FORM; }
}  // namespace

void RegisterFindResults() { RegisterFormContent(FormFindResults, MakeFindResults); }
