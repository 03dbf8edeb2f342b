// The find-files dialog (form 19).
#include "files/FindForm.h"

#include "core/Literals.h"
#include "core/Services.h"
#include "core/Tag.h"
#include "files/FindCard.h"
#include "forms/Form.h"
#include "widgets/Globals.h"
#include "widgets/View.h"

namespace {

enum : int {
  LiteralCategoriesLabel = 348, LiteralTagGuide = 349, LiteralFindCaption = 369, LiteralNameField = 370,
  LiteralContentField = 371, LiteralCategoriesGuide = 372, LiteralAllCategories = 373, LiteralCommentedOnly = 374,
  LiteralSubfolders = 375, LiteralRegularExpression = 340,
};

// Tag n is drawn with emblem TagEmblemBase + n, so tags 1 to 6 take emblems 102 to 107.
enum : int { FormWidth = 500, FormHeight = 325, LabelColumn = 100, TagGround = 0xF4F2F8, TagEmblemBase = 101 };

// Placement flags of AddMember as the layout uses them.
constexpr unsigned Below = MfBottomOfPrevious, After = MfTopOfPrevious | MfRightOfPrevious,
                   UnderPrevious = MfLeftOfPrevious | MfBottomOfPrevious;

VRNT TextValue(const TEXT<char16_t>& text) {
  VRNT v;
  v.Assign(text);
  return v;
}

bool Checked(const FLAG_WDGT& f) { return (f.state & WsSignaled) != 0; }

}  // namespace

// An empty text is not remembered. The history is shared through Global, so it is changed only
// while its lock is held; Configure reads it under the same lock.
void RememberCategoryText(const TEXT<char16_t>& text) {
  if (text.IsEmpty()) return;
  Global.lock.On();
  Global.findTexts.GrantItem(&text, 0, CategoryHistoryLimit);
  Global.lock.Off();
}

void ForgetCategoryText(const TEXT<char16_t>& text) {
  Global.lock.On();
  for (auto* n = Global.findTexts.first; n; n = n->next)
    if (n->item == text) {
      // The loop ends right after the removal, so n->next is not read from a node that has left
      // the list.
      Global.findTexts.RemoveNode(n, 0);
      break;
    }
  Global.lock.Off();
}

FILE_FIND_FORM::~FILE_FIND_FORM() { tag_palette.Drop(); }

// Builds the members top to bottom. Below, After and UnderPrevious place a member relative to the
// one added before it, so the order of the AddMember calls is part of the layout. Without a find
// record the dialog is still built, but LoadFields then fills nothing and DumpFields stores
// nothing.
int FILE_FIND_FORM::Configure(unsigned newId, char16_t const* caption, VRNT value, WDGT_HLDR* h, unsigned flags) {
  WDGT_MNGR::Configure(newId, caption, VRNT(), h, flags | McDialog);
  if (label.IsEmpty()) SetLabel(Literals[LiteralFindCaption], 0);
  // The cast holds only if the record passed under this tag is a FILE_CARD. The dialog edits that
  // record in place and does not own it.
  card = static_cast<FILE_CARD*>(ServiceObject(value, Tag4("GLOB")));
  SetArea(AREA(0, 0, FormWidth, FormHeight), 0);
  frame_ring.Configure(0, nullptr, VRNT(), this, 0);
  AddMember(&frame_ring, 12, 12, 476, 253, 0);
  name_text.Configure(0, Literals[LiteralNameField], VRNT(), this, WhInitialFocus | ThSelectOnClick);
  AddMember(&name_text, 32, 32, 435, 0, 0);
  content_text.Configure(0, Literals[LiteralContentField], VRNT(), this, ThSelectOnClick);
  AddMember(&content_text, 32, 12, 435, 0, Below);
  // Both captions get the width of the category label, so the three input rows start in the same
  // column.
  for (TEXT_WDGT* t : {&name_text, &content_text}) {
    t->captionWidth = LabelColumn;
    t->captionFixed = 1;
  }
  category_label.Configure(0, Literals[LiteralCategoriesLabel], VRNT(), this, WhFollower);
  AddMember(&category_label, 32, 12, LabelColumn, 0, Below);
  tag_gate.Configure(FindTagButton, Literals[LiteralTagGuide], VRNT(), this, WhNoClickFocus);
  tag_gate.SetColors(WidgetInk, TagGround, NoCoordinate, 0);
  tag_gate.SetBorder(1, 1, WidgetInk);
  AddMember(&tag_gate, 0, 0, 23, 21, After);
  category_desk.Configure(FindCategories, Literals[LiteralCategoriesGuide], VRNT(), this, WhHistory);
  AddMember(&category_desk, 12, 0, 300, 0, After);
  const struct {
    FLAG_WDGT* flag;
    unsigned id;
    int literal;
  } flags_[] = {{&expression_flag, FindExpressionFlag, LiteralRegularExpression},
                {&all_categories_flag, FindAllCategories, LiteralAllCategories},
                {&commented_flag, FindCommented, LiteralCommentedOnly},
                {&subfolders_flag, FindSubfolders, LiteralSubfolders}};
  // The first box starts a new row at x 132, which is the left margin 32 plus LabelColumn 100, in
  // line with the inputs. Each later box hangs under the one before it, 12 lower.
  bool first = true;
  for (const auto& f : flags_) {
    f.flag->Configure(f.id, Literals[f.literal], VRNT(), this, WhCheckStyle);
    AddMember(f.flag, first ? 132 : 0, first ? 23 : 12, 0, 0, first ? Below : UnderPrevious);
    first = false;
  }
  // The two buttons are placed absolutely. Cancel ends at 368 + 120 = 488, the right edge of the
  // ring (12 + 476), and both end at 283 + 30 = 313, which leaves 12 of the form's height of 325.
  accept_gate.Configure(GateOk, Literals[LiteralOk], VRNT(), this, WhDefault);
  AddMember(&accept_gate, 236, 283, 120, 30, 0);
  cancel_gate.Configure(GateCancel, Literals[LiteralCancel], VRNT(), this, 0);
  AddMember(&cancel_gate, 368, 283, 120, 30, 0);
  // The lock covers the whole walk, because RememberCategoryText and ForgetCategoryText may change
  // the list.
  Global.lock.On();
  for (auto t = Global.findTexts.Top(); t; ++t) category_desk.list.InsertOption(t->data, VRNT(), nullptr, -1, 0, 0);
  Global.lock.Off();
  return 1;
}

// The gate's value holds the chosen tag until DumpFields reads it back, so value and emblem are
// set together here. Tag 3 shows emblem 104; a tag below 1 clears the emblem.
void FILE_FIND_FORM::ShowTag(int tag, unsigned flags) {
  VRNT v;
  v.SetInt4(tag);
  tag_gate.SetValue(v, flags);
  if (tag >= 1) tag_gate.SetEmblem(STCK_INDX(TagEmblemBase + tag), 1, 0);
  else tag_gate.SetEmblem(STCK_INDX(0), 0, 0);
  tag_gate.SelectEmblem(0, flags);
}

// Copies the record into the widgets before the base class loads them. The base call is made
// without a record too.
void FILE_FIND_FORM::LoadFields(unsigned phase) {
  if (card) {
    name_text.SetValue(TextValue(card->name_pattern), WfReset);
    content_text.SetValue(TextValue(card->content_expression), WfReset);
    category_desk.SetValue(TextValue(card->categories), DsKeepList);
    ShowTag(card->tag, 0);
    expression_flag.SetSignaled(card->name_is_expression, 0);
    all_categories_flag.SetSignaled(card->all_categories, 0);
    commented_flag.SetSignaled(card->commented_only, 0);
    subfolders_flag.SetSignaled(card->in_subfolders, 0);
  }
  WDGT_MNGR::LoadFields(phase);
}

// Copies the widgets back into the record, the reverse of LoadFields. It returns 0 with or without
// a record.
unsigned FILE_FIND_FORM::DumpFields(unsigned) {
  if (!card) return 0;
  card->name_pattern = name_text.text;
  card->content_expression = content_text.text;
  card->categories = category_desk.text.text;
  // A gate whose value is not an Int4 counts as tag 0, which the search takes as any tag.
  card->tag = tag_gate.value.tag == VRNT::Int4 ? uint8_t(int(tag_gate.value) & 0xFF) : 0;
  card->name_is_expression = Checked(expression_flag);
  card->all_categories = Checked(all_categories_flag);
  card->commented_only = Checked(commented_flag);
  card->in_subfolders = Checked(subfolders_flag);
  // Settle must come after all the assignments, since it derives the has_ flags from them. With an
  // empty name and the expression box checked, name_is_expression was just stored as 1 and is put
  // back to 0 here.
  card->Settle();
  if (VIEW* v = LayView()) {
    Global.dialogX = v->position.x;
    Global.dialogY = v->position.y;
  }
  return 0;
}

// The base class sees each notification first; the rest is sorted by widget id. The history and
// palette branches also compare the widget pointer, so a matching id from another widget does
// nothing.
void FILE_FIND_FORM::OnWidgetNotify(WDGT* widget, unsigned widgetId, VRNT const& v, void* data, unsigned code) {
  WDGT_MNGR::OnWidgetNotify(widget, widgetId, v, data, code);
  if (widgetId == GateOk && (code & WnClick)) {
    Conclude(CbAccepted);
  } else if (widgetId == GateCancel && (code & WnClick)) {
    Conclude(CbCancelled);
  } else if (widgetId == FindTagButton && (code & (WnClick | WnMngrFocusIn))) {
    // Reached by a click and also when the gate receives WnMngrFocusIn.
    OpenTagPalette();
  } else if (widgetId == FindCategories && widget == &category_desk) {
    // An insertion carries the text itself, a removal only the option's index. The label is looked
    // up by that index, so a removal must be reported while the option is still in the list.
    if ((code & DnInserted) && v.tag == VRNT::Wstr && v.units && v.units[0]) {
      RememberCategoryText(TEXT<char16_t>(v.units));
    } else if ((code & DnRemoved) && v.tag == VRNT::Int4 && int(v) != VRNT::NoValue) {
      if (category_desk.list.LayOption(int(v))) ForgetCategoryText(category_desk.list.LayOptionLabel(int(v)));
    }
  } else if (widgetId == FindTagPalette && widget && widget == tag_palette.strip) {
    int tag = tag_palette.Notice(this, v, code, &name_text, &category_desk);
    // NoValue means that there is no tag to apply, and the gate keeps the one it shows.
    if (tag != VRNT::NoValue) {
      ShowTag(tag, WfRender);
      tag_gate.SetState(WsChanged, 1, WfRender);
    }
  }
}

int FILE_FIND_FORM::OpenTagPalette() { return tag_palette.Open(FindTagPalette, this, tag_gate); }

namespace {
WDGT_MNGR* MakeFindForm() { return new FILE_FIND_FORM; }
}  // namespace

void RegisterFindForm() { RegisterFormContent(FormFindFiles, MakeFindForm); }
