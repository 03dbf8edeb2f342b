// The keys window (form 24).
#include "files/KeysForm.h"

#include "core/Literals.h"
#include "core/Services.h"
#include "core/Tag.h"
#include "files/PathSelect.h"
#include "forms/Form.h"
#include "imaging/FreeType.h"
#include "widgets/Globals.h"
#include "widgets/MenuWidget.h"

namespace {

// Builds a read-only, two-column list of shortcuts from a KBND table that arrives as a service
// object in the form's value. Configure turns each table row into a pair of labels, one for the
// function and one for the key, and the destructor gives back the two fonts. RegisterKeysForm
// hands the forms a factory, so it has to run before the form can be made by its number.
enum : int { LiteralKeysCaption = 396 };
enum : int {
  FormWidth = 325, FormHeight = 700, DitheredGround = -6, LabelInk = 0x603030, KeyInk = 0x101080, RowHeight = 25
};

}  // namespace

// Either font is still null when Configure returned early for want of a table.
HACK_FORM::~HACK_FORM() {
  if (label_font) label_font->Detach();
  if (key_font) key_font->Detach();
}

int HACK_FORM::Configure(unsigned newId, char16_t const* caption, VRNT value, WDGT_HLDR* h, unsigned flags) {
  const KBND* table = static_cast<const KBND*>(ServiceObject(value, Tag4("KBND")));
  WDGT_MNGR::Configure(newId, caption, VRNT(), h, flags | McDialog);
  if (label.IsEmpty()) SetLabel(Literals[LiteralKeysCaption], 0);
  if (!table) return 0;
  if (!label_font) label_font = Global.fontEngine.GrantFont(u"HelveticaNeue", 2, 0x407, 12, nullptr);
  if (!key_font) key_font = Global.fontEngine.GrantFont(u"dejavu mono", 3, 0x1004, 12, nullptr);
  SetArea(AREA(0, 0, FormWidth, FormHeight), 0);
  SetColors(WidgetInk, DitheredGround, NoCoordinate, 0);
  frame_ring.Configure(0, nullptr, VRNT(), this, 0);
  frame_ring.SetColors(WidgetInk, DitheredGround, NoCoordinate, 0);
  AddMember(&frame_ring, 12, 12, 301, 676, 0);
  // Ends at the null label or at RowLimit, which bounds both label arrays. Row 3 lies at y = 25 +
  // 25 * 3 = 100 in both columns.
  for (rows = 0; rows < RowLimit && table[rows].label; ++rows) {
    WDGT& what = function_labels[rows];
    what.Configure(0, table[rows].label, VRNT(), this, WhFollower);
    what.SetColors(LabelInk, DitheredGround, NoCoordinate, 0);
    if (label_font) what.SetFont(label_font, 0);
    AddMember(&what, 24, 25 + RowHeight * rows, 189, RowHeight, 0);
    TEXT<char16_t> key;
    MENU_WDGT::StringizeHack(table[rows].key, key);
    WDGT& shown = key_labels[rows];
    // A key without text gives an empty label rather than a null caption.
    shown.Configure(0, key.data ? key.data : u"", VRNT(), this, WhFollower);
    shown.SetColors(KeyInk, DitheredGround, NoCoordinate, 0);
    if (key_font) shown.SetFont(key_font, 0);
    AddMember(&shown, 225, 25 + RowHeight * rows, 76, RowHeight, 0);
  }
  return 1;
}

namespace {
WDGT_MNGR* MakeKeysForm() { return new HACK_FORM; }
}  // namespace

void RegisterKeysForm() { RegisterFormContent(FormFileManagerKeys, MakeKeysForm); }
