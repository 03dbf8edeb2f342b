// The notice and question dialogs.
#include "forms/Notice.h"

#include "core/Literals.h"
#include "core/Tag.h"
#include "forms/FontChain.h"
#include "forms/Form.h"
#include "imaging/FreeType.h"
#include "imaging/Alpha.h"
#include "imaging/ImageFile.h"
#include "widgets/Globals.h"

namespace {

// A standard button labelled by its literal (id - 1024).
void MakeButton(GATE_WDGT& button, WDGT_MNGR* holder, unsigned id, unsigned flags, int x, int y) {
  button.Configure(id, Literals[CommandLiteral(id)], VRNT(), holder, flags);
  button.SetColors(NoCoordinate, CheckPattern, NoCoordinate, 0);
  holder->AddMember(&button, x, y, 120, 30, 0);
}
}  // namespace

// Gives back the font that Lay obtained; messageFont is still null when Lay never ran.
NOTE_FORM::~NOTE_FORM() { ReleaseFontChain(messageFont); }

int NOTE_FORM::Lay(unsigned newId, const char16_t* caption, VRNT value, WDGT_HLDR* newHolder, unsigned flags,
                   int titleLiteral, int stock, PAIR& size) {
  // The base gets no caption, because the raw one may hold both title and text; SetLabel sets the
  // title once SplitCaption has parted them.
  WDGT_MNGR::Configure(newId, nullptr, VRNT(), newHolder, flags | McDialog);
  TEXT<char16_t> title, text;
  SplitCaption(caption, titleLiteral, title, text);
  SetLabel(title.data, 0);
  // Granted only once, so laying the dialog out again reuses the font and the destructor has a
  // single one to release.
  if (!messageFont) messageFont = Global.fontEngine.GrantFont(nullptr, 3, FontNormalWidth | FontRegular, 12, nullptr);
  SetArea(AREA(0, 0, 500, 150), 0);
  SetColors(NoCoordinate, CheckPattern, NoCoordinate, 0);
  PXMP picture;
  ReadStockImage(STCK_INDX(stock), picture);
  // Without a readable picture the layout still reserves a 48 pixel square for the icon.
  int iw = picture.IsValid() ? picture.width : 48;
  // The detail takes the place of "%ls"; the message is never a format
  // itself, so any other '%' stays as written.
  if (value.tag == VRNT::Wstr && value.units) {
    // Only the first "%ls" is replaced. "Delete %ls?" with the detail "a.txt" gives at = 7, so the
    // parts "Delete ", "a.txt" and "?" are joined.
    long at = text.Find(u"%ls");
    if (at >= 0) {
      TEXT<char16_t> joined(text.data, at);
      joined.Append(value.units);
      joined.Append(text.data + at + 3);
      text.Take(joined);
    }
  }
  VRNT fontValue(messageFont, Tag4("FONT"), VRNT::Record);
  message.Configure(0, text.data, fontValue, this, WhFollower);
  PAIR t;
  // The text has to be measured before anything is placed, since the dialog size follows from it.
  // MessageDialogSize may shrink t, and the message member is later added with that reduced size.
  message.Planify(t, 0);
  const PAIR dialog = MessageDialogSize(t, iw + 96, 134);
  const int W = dialog.x, H = dialog.y;
  SetArea(AREA(0, 0, W, H), 0);
  iconFrame.Configure(0, nullptr, VRNT(), this, 0);
  iconFrame.SetColors(NoCoordinate, CheckPattern, NoCoordinate, 0);
  AddMember(&iconFrame, 12, 12, iw + 24, H - 62, 0);
  icon.Configure(0, nullptr, VRNT(), this, WhDisabled);
  if (picture.IsValid()) icon.SetImage(picture, 0);
  icon.SetColors(NoCoordinate, CheckPattern, NoCoordinate, 0);
  // Centres the icon beside the message and rounds down to an even y: H = 152 and iw = 48 give 21
  // + 12 = 33, hence 32.
  AddMember(&icon, 24, ((H - 62 - iw) / 2 + 12) & ~1, iw, iw, 0);
  messageFrame.Configure(0, nullptr, VRNT(), this, 0);
  messageFrame.SetColors(NoCoordinate, CheckPattern, NoCoordinate, 0);
  // With W = 500 and iw = 48 the frame runs from x = 96 to 488, leaving the same 12 pixels at the
  // right as at the left.
  AddMember(&messageFrame, iw + 48, 12, W - iw - 60, H - 62, 0);
  message.SetColors(NoCoordinate, CheckPattern, NoCoordinate, 0);
  AddMember(&message, iw + 60, 48, t.x, t.y, 0);
  size.Set(W, H);
  return 1;
}

int BELL_FORM::Configure(unsigned newId, char16_t const* caption, VRNT value, WDGT_HLDR* newHolder,
                         unsigned flags) {
  PAIR size;
  Lay(newId, caption, value, newHolder, flags, LiteralAttention, 110, size);
  // The button hangs from the bottom right corner, so Lay must have filled size first; a 500 by
  // 150 dialog puts it at 368, 108.
  MakeButton(ok, this, GateOk, WhDefault, size.x - 132, size.y - 42);
  return 1;
}

void BELL_FORM::OnWidgetNotify(WDGT* widget, unsigned widgetId, VRNT const& v, void* data, unsigned code) {
  WDGT_MNGR::OnWidgetNotify(widget, widgetId, v, data, code);
  if (code == WnClick && widgetId == GateOk) Conclude(CbAccepted);
}

int QSTN_FORM::Configure(unsigned newId, char16_t const* caption, VRNT value, WDGT_HLDR* newHolder,
                         unsigned flags) {
  PAIR size;
  Lay(newId, caption, value, newHolder, flags, LiteralPleaseConfirm, 111, size);
  int W = size.x, y = size.y - 42;
  // The three places are 132 pixels apart, counted from the right edge. Yes to All takes the
  // leftmost, so Yes and No stay put whether or not it is shown.
  if (flags & QoYesToAll) MakeButton(yesToAll, this, 1066, 0, W - 396, y);
  int noDefault = (flags & QoNoDefault) != 0;
  // With neither default flag Yes is the default button; QoNoDefault alone hands that role to No.
  int yesDefault = !noDefault || (flags & QoYesDefault);
  MakeButton(yes, this, GateYes, yesDefault ? WhDefault : 0, W - 264, y);
  MakeButton(no, this, GateNo, noDefault ? WhDefault : 0, W - 132, y);
  return 1;
}

void QSTN_FORM::OnWidgetNotify(WDGT* widget, unsigned widgetId, VRNT const& v, void* data, unsigned code) {
  WDGT_MNGR::OnWidgetNotify(widget, widgetId, v, data, code);
  if (code != WnClick) return;
  // The answer to Yes to All includes CbAccepted, so a client that tests only that bit takes it
  // for a yes.
  if (widgetId == GateYes) Conclude(CbAccepted);
  else if (widgetId == GateNo) Conclude(QaNo);
  else if (widgetId == GateYesToAll) Conclude(QaYesToAll);
}
