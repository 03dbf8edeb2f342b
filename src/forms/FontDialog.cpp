// The font dialog: the family list, the bold and italic boxes and the preview.
#include "forms/FontDialog.h"

#include "core/Literals.h"
#include "forms/FontChain.h"
#include "forms/Form.h"
#include "imaging/FreeType.h"
#include "sys/System.h"
#include "widgets/Globals.h"

namespace {

const char PreviewText[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ\nabcdefghijklmnopqrstuvwxyz\n0123456789";

// Capitals at the start of every word of a shipped family's key.
void Capitalise(TEXT<char16_t>& name) {
  // Clearing bit 0x20 raises a letter, only for 'a' to 'z' at index 0 or after a space: "two
  // words" becomes "Two Words".
  for (long i = 0; i < name.count; ++i)
    if ((i == 0 || name.data[i - 1] == ' ') && name.data[i] >= 'a' && name.data[i] <= 'z') name.data[i] &= ~0x20;
}

}  // namespace

FONT_SLCT::FONT_SLCT() : previewFont(nullptr) { FontDefaults(); }

FONT_SLCT::~FONT_SLCT() { ReleaseFontChain(previewFont); }

void FONT_SLCT::FontDefaults() {
  styleBits = 0;
  size = StartSize;
  boldWish = italicWish = 0;
}

void FONT_SLCT::Erase() {
  ReleaseFontChain(previewFont);
  FontDefaults();
  WDGT_MNGR::Erase();
}

int FONT_SLCT::Configure(unsigned newId, char16_t const* text, VRNT v, WDGT_HLDR* newHolder, unsigned flags) {
  WDGT_MNGR::Configure(newId, text, v, newHolder, flags | McDialog | FfResizable | FfChooser);
  if (label.IsEmpty()) SetLabel(Literals[LiteralFontCaption], 0);
  // The value names the family to start with. If it loads as empty the default name stands in, so
  // LoadFields has a prefix to look for.
  family.Load(v);
  if (family.IsEmpty()) family = u"HelveticaNeue";
  SetArea(AREA(0, 0, 300, 460), 0);

  familyList.Configure(ListId, u"", VRNT(), this, WhDefault | WhInitialFocus);
  frame.Configure(0, u"", VRNT(), this, 0);
  boldBox.Configure(BoldId, Literals[LiteralBold], VRNT(), this, WhNoClickFocus);
  italicBox.Configure(ItalicId, Literals[LiteralItalic], VRNT(), this, WhNoClickFocus);
  VRNT sample;
  sample.SetBytes(PreviewText);
  preview.Configure(PreviewId, u"", sample, this, ThMultiLine);
  preview.SetColors(NoCoordinate, PreviewGround, NoCoordinate, 0);
  preview.state |= WsNoGuide;
  for (WDGT* w : {static_cast<WDGT*>(&familyList), static_cast<WDGT*>(&frame), static_cast<WDGT*>(&boldBox),
                  static_cast<WDGT*>(&italicBox), static_cast<WDGT*>(&preview)})
    AddMember(w, 0, 0, 0, 0, 0);
  return 1;
}

void FONT_SLCT::Distribute() {
  // The floors keep the members' sizes positive: at H = 300 the list is still 118 high. At the
  // configured 460 the list spans 15 to 293, the frame 304 to 342 and the preview 353 to 445,
  // which leaves 15 below.
  int W = MaxVal(area.right - area.left, 200), H = MaxVal(area.bottom - area.top, 300);
  EmplaceMember(&familyList, 15, 15, W - 30, H - 182, 0);
  EmplaceMember(&frame, 15, H - 156, W - 30, 38, 0);
  EmplaceMember(&boldBox, W / 8, H - 145, W / 4, 16, 0);
  EmplaceMember(&italicBox, 2 * W / 3, H - 145, W / 4, 16, 0);
  EmplaceMember(&preview, 15, H - 107, W - 30, 92, 0);
  WDGT_MNGR::Distribute();
}

// ---- families -------------------------------------------------------------------------------

void FONT_SLCT::ListFamilies(LIST<TEXT<char16_t> >& out) {
  SYST::MakeFontList(out);
  const char16_t* previous = nullptr;
  for (const FONT_ENTRY& row : InternalFontTable) {
    // Consecutive rows of one family are offered once. A family already in the list, from the
    // system or an earlier row, is found by GetNodeAs and only has its remarks replaced by the
    // full set of style bits.
    if (previous && TEXT<char16_t>(previous) == row.family) continue;
    previous = row.family;
    TEXT<char16_t> name(row.family);
    Capitalise(name);
    auto* node = out.GetNodeAs(&name);
    if (!node) node = out.AppendItem(&name).node;
    if (node) node->remarks = Regular | Bold | Upright | Italic;
  }
  out.Sort(&LIST<TEXT<char16_t> >::SortFolded);
}

void FONT_SLCT::FillList() {
  LIST<TEXT<char16_t> > families;
  ListFamilies(families);
  for (auto it = families.Top(); it; ++it) {
    VRNT bits;
    bits.SetQuad(it.Remarks());
    familyList.InsertOption(it->data, bits, nullptr, -1, 0, 0);
  }
}

// ---- fields -----------------------------------------------------------------------------------

void FONT_SLCT::LoadFields(unsigned flags) {
  if (!(flags & LoadAfterPaint)) return;
  if (familyList.optionCount == 0) FillList();

  for (int i = 0; i < familyList.optionCount; ++i) {
    TEXT<char16_t>& name = familyList.LayOptionLabel(i);
    // A prefix is enough, and the first option that matches wins. With no match the selection and
    // styleBits stay as they were.
    if (name.count < family.count || !RawMatch(name.data, family.data, family.count)) continue;
    familyList.SetCurrent(i, WfRender);
    const VRNT& bits = familyList.LayOptionValue(i);
    styleBits = bits.tag == VRNT::Quad ? unsigned(bits) : unsigned(NoFamily);
    break;
  }

  unsigned bits = styleBits;
  // A style the family lacks is not set, one without its plain counterpart is forced, and
  // otherwise the wish decides. Bits 2 (Bold alone) give bold even without a wish, bits 3 follow
  // boldWish, bits 1 give none.
  int bold = (bits & Bold) && (boldWish || !(bits & Regular));
  int italic = (bits & Italic) && (italicWish || !(bits & Upright));
  boldBox.SetEnabled((bits & (Regular | Bold)) == (Regular | Bold), 0);
  italicBox.SetEnabled((bits & (Upright | Italic)) == (Upright | Italic), 0);
  for (FLAG_WDGT* box : {&boldBox, &italicBox}) {
    box->SetSignaled(box == &boldBox ? bold : italic, WfRender | WfReset);
    box->SetValue(VRNT(), WfRender | WfReset);
  }
  LoadPreview();
  WDGT_MNGR::LoadFields(flags);
}

void FONT_SLCT::LoadPreview() {
  ReleaseFontChain(previewFont);
  preview.SetFont(nullptr, 0);
  // Only a copy is normalised: family must keep the listed name, which LoadFields matches and
  // OnWidgetNotify returns.
  TEXT<char16_t> name(family);
  FREE_TYPE::NormalizeFontName(name);
  // The style is read from the boxes, not from the wishes, so LoadFields sets the boxes before it
  // calls this.
  unsigned style = FontFoundOwn | ((boldBox.state & WsSignaled) ? unsigned(FontBold) : 0u) |
                   ((italicBox.state & WsSignaled) ? unsigned(FontOblique) : 0u);
  previewFont = Global.fontEngine.GrantFont(name.data, 0, style, size, nullptr);
  if (!previewFont) return;
  preview.SetFont(previewFont, 0);
  // The division drops the half: size 19 gives lines of 28. Below, inset plus ascent comes to size
  // + 4, 23 here, whatever the font's ascent.
  preview.lineHeight = size * 3 / 2;
  preview.lineHeightFixed = 1;
  preview.inset = size + 4 - previewFont->ascent;
  preview.insetFixed = 1;
  preview.update |= WuGeometry;
  preview.SetCurrent(0, WfRender);
}

unsigned FONT_SLCT::DumpFields(unsigned) {
  int selected = familyList.LaySelected(0);
  if (selected >= 0) {
    family = familyList.LayOptionLabel(selected);
    const VRNT& bits = familyList.LayOptionValue(selected);
    styleBits = bits.tag == VRNT::Quad ? unsigned(bits) : unsigned(NoFamily);
  }
  // A wish changes only while its box has WsAnnounced set; otherwise the earlier one stands for
  // the next family that offers the choice.
  if (boldBox.state & WsAnnounced) boldWish = (boldBox.state & WsSignaled) ? 1 : 0;
  if (italicBox.state & WsAnnounced) italicWish = (italicBox.state & WsSignaled) ? 1 : 0;
  return 0;
}

// ---- keys and notifications -------------------------------------------------------------------

int FONT_SLCT::OnKeyPress(KYBD_EVNT& e) {
  unsigned key = e.keyValue & 0xFFFF;
  // At 9 '-' and at 50 '+' fail these tests and go on to the base class, so size stays within
  // MinSize and MaxSize.
  if ((key == '-' && size >= MinSize + 1) || (key == '+' && size <= MaxSize - 1)) {
    size += key == '+' ? 1 : -1;
    LoadFields(LoadBothPhases);
    return 1;
  }
  return WDGT_MNGR::OnKeyPress(e);
}

void FONT_SLCT::OnWidgetNotify(WDGT* widget, unsigned n, VRNT const& v, void* data, unsigned code) {
  if (widget != this) WDGT_MNGR::OnWidgetNotify(widget, n, v, data, code);
  if ((n == BoldId || n == ItalicId) && code == WnValue) {
    // The order matters: DumpFields takes the new box state into the wishes, from which LoadFields
    // then sets the boxes again. Loading first would put the old choice back.
    DumpFields(0);
    LoadFields(LoadBothPhases);
    return;
  }
  if (n != ListId) return;
  if (code == WnValue) {
    DumpFields(0);
    LoadFields(LoadBothPhases);
  }
  if (code != WnActivate && code != WnClick) return;
  DumpFields(0);  // the selected family, not a prefix the dialog was opened with
  if (family.IsValid()) {
    value.Assign(family);
    Conclude(CbAccepted);
  }
}
