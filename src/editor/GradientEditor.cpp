// The gradient editor: its widgets, layout, preview and the answer to its
// client.
#include "editor/GradientEditor.h"

#include <new>

#include "core/Literals.h"
#include "forms/FontChain.h"
#include "forms/Form.h"
#include "imaging/Fills.h"
#include "imaging/FreeType.h"
#include "widgets/Globals.h"
#include "editor/ViewRoute.h"

namespace {

// Positions in Literals. The five type names and five style names are read as consecutive runs
// (247 to 251, 252 to 256), and an option's offset in its run is the number stored in the card, so
// reordering the strings changes what saved numbers mean.
enum : int {
  LiteralGradientEditor = 246,
  LiteralFirstType = 247,    // "§", "Horizontal", "Vertical", "Diagonal", "Radial"
  LiteralFirstStyle = 252,   // "Curved", "Oblique", "Sinusoidal", "Convex", "Concave"
  LiteralName = 269,
  LiteralType = 287,
  LiteralStyle = 288,
  RampOptionCount = 5,
};
enum : unsigned { EditorViewFlags = WNDW_LSTN::Resizable | WNDW_LSTN::RepaintOnShrink, ContainerFlags = McDialog };

VRNT Int4(int v) {
  VRNT value;
  value.SetInt4(v);
  return value;
}

// Type 3 answers true to both tests and so shows all four colour squares; type 0 answers false to
// both and shows none.
bool UsesFirstPair(int type) { return type == 1 || type == 3 || type == 4; }
bool UsesSecondPair(int type) { return type == 2 || type == 3; }

}  // namespace

RAMP_MAKE::RAMP_MAKE(unsigned m) : VIEW(m), editorFont(nullptr), gradientChanged(0), sizeChanged(0) {}

RAMP_MAKE::~RAMP_MAKE() {
  // The widgets are fields of this object and were added to the content by address, so they are
  // erased in place and not deleted.
  ReleaseFontChain(editorFont);
  WDGT* members[] = {&nameField, &typeList, &previewFrame, &leftColour, &topColour, &rightColour,
                     &bottomColour, &balance, &styleList, &ok, &cancel};
  for (WDGT* w : members) w->Erase();
  WDGT_MNGR::Erase();
}

// Builds the content half of the editor with the VIEW half of the same object as its holder; the
// holder argument is ignored. The gradient's card is copied, so later edits go to the editor's own
// gradient.
int RAMP_MAKE::Configure(unsigned newId, char16_t const* caption, VRNT v, WDGT_HLDR*, unsigned flags) {
  WDGT_HLDR* own = static_cast<VIEW*>(this);
  WDGT_MNGR::Configure(newId, nullptr, v, own, flags | ContainerFlags);
  WDGT::label.Load(caption ? caption : Literals[LiteralGradientEditor]);
  // A value with another tag, or without the Record flag, counts as no gradient and leads to the
  // default card below.
  RAMP* given = v.tag == RampTag && (v.flags & VRNT::Record) ? static_cast<RAMP*>(v.pointer) : nullptr;
  WDGT::area = AREA(0, 0, RampEditorWidth, RampEditorHeight);
  WDGT_HLDR* content = static_cast<WDGT_MNGR*>(this);
  // The font is taken once; a repeated Configure keeps the one the destructor will release.
  if (!editorFont) editorFont = Global.fontEngine.GrantFont(u"HelveticaNeue", 0, 4, 11, nullptr);
  nameField.Configure(RampNameId, Literals[LiteralName], VRNT(), content, 0);
  nameField.SetFont(editorFont, 0);
  typeList.Configure(RampTypeId, Literals[LiteralType], VRNT(), content, LfDropDown);
  typeList.SetFont(editorFont, 0);
  for (int i = 0; i < RampOptionCount; ++i) typeList.InsertOption(Literals[LiteralFirstType + i], Int4(i), nullptr, -1, 0, 0);
  previewFrame.Configure(RampPreviewId, nullptr, VRNT(), content, WhDisabled);
  previewFrame.SetBorder(1, 1, RampPreviewFrame);
  previewFrame.state |= WsTransparent;
  for (GATE_WDGT* square : {&leftColour, &topColour, &rightColour, &bottomColour})
    square->Configure(unsigned(square == &leftColour ? RampLeftId
                               : square == &topColour ? RampTopId
                               : square == &rightColour ? RampRightId
                                                        : RampBottomId),
                      nullptr, VRNT(), content, WhNoClickFocus);
  balance.Configure(RampBalanceId, nullptr, VRNT(), content, WhGraduation);
  balance.SetRange(0, 100, 50);
  balance.SetBorder(0, 0, balance.borderColour);
  styleList.Configure(RampStyleId, Literals[LiteralStyle], VRNT(), content, LfDropDown);
  styleList.SetFont(editorFont, 0);
  for (int i = 0; i < RampOptionCount; ++i)
    styleList.InsertOption(Literals[LiteralFirstStyle + i], Int4(i), nullptr, -1, 0, 0);
  ok.Configure(GateOk, nullptr, VRNT(), content, WhDefault);
  cancel.Configure(GateCancel, nullptr, VRNT(), content, 0);
  ok.SetFont(editorFont, 0);
  cancel.SetFont(editorFont, 0);
  WDGT* members[] = {&nameField, &typeList, &previewFrame, &leftColour, &topColour, &rightColour,
                     &bottomColour, &balance, &styleList, &ok, &cancel};
  for (WDGT* w : members) AddMember(w, 0, 0, 1, 1, 0);
  gradient.name.Clear();
  // Shape 0 is treated like a missing gradient, so an empty card opens with the defaults.
  if (given && given->card.shape != 0) {
    gradient.card = given->card;
  } else {
    // The default is a type 1 ramp from black to white, with its midpoint at 50 and full opacity
    // at both ends.
    RAMP_CARD& c = gradient.card;
    c = RAMP_CARD{};
    c.shape = 1;
    c.curve = 0;
    c.midpoint1 = 50;
    c.midpoint2 = 0;
    c.start1 = 0x000000, c.end1 = 0xFFFFFF, c.start2 = 0x000000, c.end2 = 0xFFFFFF;
    c.opacity1 = c.endOpacity1 = c.opacity2 = c.endOpacity2 = 100;
  }
  // Makes the first Render build the gradient and fill the preview.
  gradientChanged = 1;
  return 1;
}

// Creates, configures and opens an editor. Returns null if any of the three fails, after deleting
// the half-made editor; a null gradient is allowed and gives the default card.
RAMP_MAKE* OpenRampEditor(const char16_t* caption, AREA area, VIEW* parent, unsigned flags, VIEW_CLNT* client,
                          unsigned key, RAMP* gradient) {
  RAMP_MAKE* editor = new (std::nothrow) RAMP_MAKE(2);
  if (!editor) return nullptr;
  VRNT value(gradient, RampTag, VRNT::Record);
  if (!editor->Configure(0, caption, value, nullptr, McCaption)) {
    delete editor;
    return nullptr;
  }
  // Must follow Configure, which loads the label used here when there is no caption.
  const char16_t* title = caption ? caption : editor->WDGT::label.data;
  // An empty or inverted area keeps its left and top corner and gets the default size.
  if (area.right <= area.left || area.bottom <= area.top)
    area = AREA(area.left, area.top, area.left + RampEditorWidth, area.top + RampEditorHeight);
  if (!editor->VIEW::Open(title, area, parent, flags | EditorViewFlags, client, key, nullptr, nullptr)) {
    delete editor;
    return nullptr;
  }
  return editor;
}

void RAMP_MAKE::Distribute() {
  int w = size.x > RampSmallest ? size.x : RampSmallest;
  int h = size.y > RampSmallest ? size.y : RampSmallest;
  WDGT::area = AREA(0, 0, w, h);
  // Centres the 16-pixel squares on the preview frame's sides. With h = 394 the frame runs from 72
  // to 272, and e = 100 + 64 = 164 puts the square at 164 to 180, around the middle at 172.
  int e = (h - 194) / 2 + 64, f = (w - 64) / 2 + 24;
  EmplaceMember(&nameField, 10, 16, w - 200, 20, 0);
  EmplaceMember(&typeList, w - 170, 16, 160, 20, 0);
  EmplaceMember(&previewFrame, 32, 72, w - 64, h - 194, 0);
  EmplaceMember(&leftColour, 10, e, 16, 16, 0);
  EmplaceMember(&rightColour, w - 26, e, 16, 16, 0);
  EmplaceMember(&topColour, f, 50, 16, 16, 0);
  EmplaceMember(&bottomColour, f, h - 116, 16, 16, 0);
  EmplaceMember(&balance, 32, h - 94, w - 64, 30, 0);
  EmplaceMember(&styleList, 10, h - 46, 160, 20, 0);
  EmplaceMember(&ok, w - 160, h - 36, 70, 26, 0);
  EmplaceMember(&cancel, w - 80, h - 36, 70, 26, 0);
  // The raster is 2 pixels smaller than the frame each way, leaving room for its 1-pixel border,
  // and is rebuilt only when its size differs.
  if (!(preview.IsValid() && preview.width == w - 66 && preview.height == h - 196))
    preview.Configure(w - 66, h - 196, 32, 0, 0);
  // The style list ends at x = 170 and the OK button starts at w - 160, so under a width of 330
  // they would overlap; narrow editors hide both buttons.
  ok.SetVisible(w > RampButtonsFrom - 1, 0);
  cancel.SetVisible(w > RampButtonsFrom - 1, 0);
  WDGT_MNGR::Distribute();
  sizeChanged = 1;
}

// Draws the widgets first, since the preview goes on top of its frame. The raster is refilled only
// after a change of gradient or size; other repaints just copy it to the port.
void RAMP_MAKE::Render(AREA a) {
  WDGT_MNGR::Render(a);
  if (gradientChanged) gradient.Configure(nullptr);
  if ((gradientChanged || sizeChanged) && preview.IsValid()) {
    AREA all(0, 0, preview.width, preview.height);
    // A gradient that did not become valid shows as plain ground.
    if (gradient.valid) FillGradient(preview, gradient, 255, all, 0);
    else FillColor(preview, RampPreviewGround, 255, all, 0);
  }
  if (preview.IsValid() && port.Hold()) {
    AREA frame = previewFrame.area;
    port.Clip(AREA());
    port.Depict(preview, frame.left + 1, frame.top + 1, RampPreviewGround, 0x2000000);
    port.Release();
  }
  gradientChanged = sizeChanged = 0;
}

void RAMP_MAKE::ShowSquares(int type) {
  leftColour.SetVisible(UsesFirstPair(type), 0);
  rightColour.SetVisible(UsesFirstPair(type), 0);
  topColour.SetVisible(UsesSecondPair(type), 0);
  bottomColour.SetVisible(UsesSecondPair(type), 0);
}

// Copies the card into the widgets; DumpFields is the way back.
void RAMP_MAKE::LoadFields(unsigned) {
  const RAMP_CARD& c = gradient.card;
  VRNT name;
  name.Assign(gradient.name);
  nameField.SetValue(name, WfReset);
  typeList.SetSelected(int(c.shape), 0);
  typeList.SetCurrent(int(c.shape), 0);
  styleList.SetSelected(int(c.curve), 0);
  styleList.SetCurrent(int(c.curve), 0);
  leftColour.SetColors(NoCoordinate, int(c.start1), NoCoordinate, 0);
  rightColour.SetColors(NoCoordinate, int(c.end1), NoCoordinate, 0);
  topColour.SetColors(NoCoordinate, int(c.start2), NoCoordinate, 0);
  bottomColour.SetColors(NoCoordinate, int(c.end2), NoCoordinate, 0);
  VRNT level;
  // One slider serves both midpoints: type 2 shows the second, other types the first.
  level.SetInt4(c.shape == 2 ? c.midpoint2 : c.midpoint1);
  balance.SetValue(level, 0);
  ShowSquares(c.shape);
  WDGT_MNGR::LoadFields(0);
}

// Reads the widgets back into the card and marks the preview stale. It returns 0, so Conclude adds
// no bits from it.
unsigned RAMP_MAKE::DumpFields(unsigned) {
  RAMP_CARD& c = gradient.card;
  gradient.name.Load(nameField.text.data, nameField.text.count);
  int type = typeList.LaySelected(0), style = styleList.LaySelected(0);
  // A negative result means nothing is selected, and the card keeps its former number.
  if (type >= 0) c.shape = uint16_t(type);
  if (style >= 0) c.curve = uint16_t(style);
  c.start1 = uint32_t(leftColour.groundColour);
  c.end1 = uint32_t(rightColour.groundColour);
  c.start2 = uint32_t(topColour.groundColour);
  c.end2 = uint32_t(bottomColour.groundColour);
  int level = balance.value.tag == VRNT::Int4 ? int(balance.value) : NoCoordinate;
  // Both midpoints take the slider's level, so switching between types 1 and 2 keeps it.
  c.midpoint1 = c.midpoint2 = level;
  ShowSquares(c.shape);
  gradientChanged = 1;
  return 0;
}

// Maps a colour form's key back to its square, in the order left, top, right, bottom; other keys
// give null, which OnFormResult ignores.
GATE_WDGT* RAMP_MAKE::Square(unsigned k) {
  switch (k) {
    case RampColourKeyBase: return &leftColour;
    case RampColourKeyBase + 1: return &topColour;
    case RampColourKeyBase + 2: return &rightColour;
    case RampColourKeyBase + 3: return &bottomColour;
    default: return nullptr;
  }
}

void RAMP_MAKE::OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& v, void* data, unsigned flags) {
  // The content's own notices to the window; Return comes this way too,
  // naming the default button.
  if (widget == static_cast<WDGT*>(this) && id == WDGT::id) return;
  if (id >= RampLeftId && id <= RampBottomId && (flags & WnClick) && widget) {
    // The square's id plus the offset becomes the form's key, by which OnFormResult finds the
    // square again.
    LaunchForm(FormColorSelector, nullptr, Int4(widget->groundColour), this, WNDW_LSTN::CloseIfOpen, this, id + RampColourKeyOffset,
               FfAtPointer);
  } else if ((id == RampTypeId || id == RampBalanceId || id == RampStyleId) && (flags & WnValue)) {
    // The card must be updated before Render, which builds the preview from it.
    DumpFields(0);
    Render(AREA());
  } else if (id == GateOk && (flags & WnClick)) {
    // The manager gets the click before Conclude closes the view, and the return keeps the call at
    // the end from passing it on twice.
    WDGT_MNGR::OnWidgetNotify(widget, id, v, data, flags);
    Conclude(CbAccepted);
    return;
  } else if (id == GateCancel && (flags & WnClick)) {
    WDGT_MNGR::OnWidgetNotify(widget, id, v, data, flags);
    Conclude(CbCancelled);
    return;
  }
  WDGT_MNGR::OnWidgetNotify(widget, id, v, data, flags);
}

void RAMP_MAKE::OnFormResult(unsigned k, VRNT const& v, unsigned bits) {
  VIEW::OnFormResult(k, v, bits);
  GATE_WDGT* square = Square(k);
  // Drops results for other keys, results without bit 0, and values that are not a non-negative
  // colour number.
  if (!square || !(bits & 1) || v.tag != VRNT::Int4 || int(v) < 0) return;
  // The colour goes into the square first because DumpFields reads it from there.
  square->SetColors(NoCoordinate, int(v), NoCoordinate, 0);
  DumpFields(0);
  Render(AREA());
}

int RAMP_MAKE::Conclude(unsigned bits) {
  // A second call while the view is closing does nothing, so the client is not answered twice.
  if (VIEW::state & Closing) return 0;
  // Typing a name does not trigger DumpFields, so the name reaches the gradient here.
  if (bits & CbAccepted) bits |= DumpFields(0);
  if (VIEW::client) {
    WDGT::value.Set(&gradient, RampTag, VRNT::Record);
    // The client is also told of a cancel, and the gradient may already hold edits by then, so it
    // has to check the bits. The call comes before Close because the value refers to the editor's
    // own gradient.
    VIEW::client->OnFormResult(VIEW::key, WDGT::value, bits);
  }
  VIEW::Close();
  return 1;
}

// Input: the view first, then the content.
VIEW_ROUTE_INPUT(RAMP_MAKE, WDGT_MNGR::)
VIEW_ROUTE_ONE(RAMP_MAKE, WDGT_MNGR::, OnMessage, MSSG_EVNT)

int RAMP_MAKE::OnIdle(unsigned ticks) {
  // The content gets idle time only when the view reports no work of its own.
  if (VIEW::OnIdle(ticks)) return 1;
  return WDGT_MNGR::OnIdle(ticks) ? 1 : 0;
}
