// The image layer board: its rows of effects, the colour field, and the
// current layer it follows.
#include "workspace/ImageBoard.h"

#include <new>

#include "core/Literals.h"
#include "forms/FontChain.h"
#include "imaging/FreeType.h"
#include "widgets/Globals.h"
#include "workspace/Layer.h"
#include "workspace/LayersBoard.h"
#include "workspace/Panel.h"
#include "editor/ViewRoute.h"
#include "workspace/BoardWindows.h"

namespace {

enum : int {
  LiteralImageLayer = 155,
  LiteralRotate = 156,
  LiteralBrightness = 160,
  LiteralBlur = 161,
  LiteralConverge = 163,
  LiteralColour = 164,
  LiteralContrast = 235,
  LiteralFile = 286,
};
enum : unsigned { MsgFollowLayer = 272, NoLevel = 0x80000000u };
enum : int32_t { ImageBoardGround = 0xC8C8C8 };

struct ROW_LOOK {
  unsigned box, slider;
  int literal;
  unsigned effect;
  int low, high;
};
// The order must be that of the Row constants: Configure builds rows[i] from entry i, and the same
// index goes to LevelOf and TakeLevel to pick the field of the effects.
const ROW_LOOK RowLooks[ILYR_DOCK::RowCount] = {
    {RotateBox, RotateSlider, LiteralRotate, EffectRotate, 0, 360},
    {BrightnessBox, BrightnessSlider, LiteralBrightness, EffectBright, -100, 100},
    {ContrastBox, ContrastSlider, LiteralContrast, EffectContrast, -100, 100},
    {BlurBox, BlurSlider, LiteralBlur, EffectBlur, 0, 100},
    {ConvergeBox, ConvergeSlider, LiteralConverge, EffectConverge, 0, 100},
};

}  // namespace

ILYR_DOCK::ILYR_DOCK(unsigned m)
    : VIEW(m), panel(nullptr), layer(nullptr), layerNumber(0), filling(), effects(), controlFont(nullptr),
      fieldFont(nullptr) {}

ILYR_DOCK::~ILYR_DOCK() {
  ReleaseFontChain(controlFont);
  ReleaseFontChain(fieldFont);
  fileField.Erase();
  frame.Erase();
  for (ROW& r : rows) r.box.Erase(), r.slider.Erase();
  colourField.Erase();
  WDGT_MNGR::Erase();
}

// The value must be a record tagged PanelTag; otherwise this returns 0 with the title set but no
// widget configured or added. The holder passed in is ignored, because the board's own view holds
// the content.
int ILYR_DOCK::Configure(unsigned newId, const char16_t* caption, VRNT value, WDGT_HLDR*, unsigned flags) {
  WDGT_HLDR* own = static_cast<VIEW*>(this);
  WDGT_MNGR::Configure(newId, nullptr, VRNT(), own, flags | McDialog);
  title.Load(caption ? caption : Literals[LiteralImageLayer]);
  WDGT::label = title;
  panel = value.tag == PanelTag && (value.flags & VRNT::Record) ? static_cast<XPNL*>(value.pointer) : nullptr;
  if (!panel) return 0;
  SetColors(NoCoordinate, ImageBoardGround, NoCoordinate, 0);
  WDGT::area = AREA(0, 0, ImageBoardWidth, ImageBoardHeight);
  if (!controlFont) controlFont = Global.fontEngine.GrantFont(u"HelveticaNeue", 0, 4, 11, nullptr);
  if (!fieldFont) fieldFont = Global.fontEngine.GrantFont(u"HelveticaNeue", 0, 5, 11, nullptr);
  // The board is a holder through both of its bases. The manager itself was configured under the
  // view, while the widgets below report to the manager, so the casts must not be swapped.
  WDGT_HLDR* content = static_cast<WDGT_MNGR*>(this);
  fileField.Configure(ImageFileField, Literals[LiteralFile], VRNT(), content, 0);
  fileField.pickerKind = SNAP_WDGT::PathKind;
  fileField.SetFont(fieldFont, 0);
  AddMember(&fileField, 5, 10, 270, 16, 0);
  frame.Configure(0, nullptr, VRNT(), content, 0);
  AddMember(&frame, 5, 8, 270, 160, MfSetAnchorY | MfBottomOfPrevious);
  for (int i = 0; i < RowCount; ++i) {
    const ROW_LOOK& look = RowLooks[i];
    ROW& r = rows[i];
    r.effect = look.effect;
    r.box.Configure(look.box, Literals[look.literal], VRNT(), content, WhCheckStyle);
    r.box.SetFont(controlFont, 0);
    r.slider.Configure(look.slider, nullptr, VRNT(), content, 0);
    // Ranges that reach below zero pass 0 as the third argument and the others pass their low end,
    // so -100 to 100 gives 0 and so does 0 to 360.
    r.slider.SetRange(look.low, look.high, look.low < 0 ? 0 : look.low);
    // Placement depends on the order of adding: each slider aligns with the top of the box added
    // just before it, and each later box goes below the slider of the row above.
    AddMember(&r.box, 15, i == 0 ? 8 : 4, 0, 0, i == 0 ? MfAnchorY : MfBottomOfPrevious);
    AddMember(&r.slider, 98, 0, 166, 21, MfTopOfPrevious);
  }
  colourField.Configure(ImageColourField, Literals[LiteralColour], VRNT(), content, 0);
  colourField.pickerKind = SNAP_WDGT::ColourKind;
  colourField.SetFont(fieldFont, 0);
  AddMember(&colourField, 98, 8, 166, 16, MfBottomOfPrevious);
  return 1;
}

ILYR_DOCK* OpenImageBoard(const char16_t* caption, AREA area, VIEW* parent, unsigned flags, VIEW_CLNT* client,
                          unsigned id, XPNL* panel) {
  return OpenBoardWindow<ILYR_DOCK>(caption, area, PAIR(ImageBoardWidth, ImageBoardHeight), parent, flags, client, id,
                                    panel, &Global.cursors[0], [](ILYR_DOCK& b) { return b.title.data; });
}

void ILYR_DOCK::Distribute() {
  WDGT::area = AREA(0, 0, VIEW::size.x, VIEW::size.y);
  WDGT_MNGR::Distribute();
}

void ILYR_DOCK::Render(AREA area) {
  WDGT_MNGR::Render(area);
}

// Brightness is read from red alone, which is enough for levels set here because TakeLevel writes
// the same number to all three channels. Blur is likewise read from its x amount.
int ILYR_DOCK::LevelOf(int row) const {
  switch (row) {
    case RowRotate: return effects.rotationAngle;
    case RowBrightness: return effects.brightRed;
    case RowContrast: return effects.contrast;
    case RowBlur: return effects.blurX;
    default: return effects.convergeAmount;
  }
}

void ILYR_DOCK::TakeLevel(int row, int level) {
  switch (row) {
    case RowRotate: effects.rotationAngle = level; break;
    case RowBrightness: effects.brightRed = effects.brightGreen = effects.brightBlue = level; break;
    case RowContrast: effects.contrast = level; break;
    case RowBlur: effects.blurX = effects.blurY = level; break;
    default: effects.convergeAmount = level; break;
  }
}

// Copies the live layer's filling and effects into the board, then from there into the widgets.
// Values are set with WfSilent so that loading is not taken for a user's edit and written back to
// the layer. Without a live layer the widgets keep what they last showed.
void ILYR_DOCK::LoadFields(unsigned phase) {
  if (Live()) {
    layer->LayFilling(filling);
    layer->LayEffects(effects);
    for (int i = 0; i < RowCount; ++i) {
      rows[i].box.SetSignaled((effects.effects & rows[i].effect) != 0, 0);
      VRNT level;
      level.SetInt4(LevelOf(i));
      rows[i].slider.SetValue(level, WfSilent);
    }
    VRNT colour;
    // One field serves two colours: it shows the converge colour while that effect is on,
    // otherwise the filling's.
    colour.SetInt4((effects.effects & EffectConverge) ? effects.convergeColour : filling.colour);
    colourField.SetValue(colour, WfSilent);
  }
  WDGT_MNGR::LoadFields(phase);
}

// The layer may have gone from the panel since Follow, so the kept number is looked up and the
// result compared with the pointer, which is not dereferenced. On a mismatch the pointer is
// dropped, and callers must test for null.
ZLYR* ILYR_DOCK::Live() {
  if (layer && (!panel || panel->FindLayerBy(uint32_t(layerNumber)) != layer)) layer = nullptr;
  return layer;
}

// Takes a position in the panel but remembers the layer's number, which Live uses later. A missing
// layer or one of another kind leaves layer null and the number 0, so later edits reach no layer.
void ILYR_DOCK::Follow(int position) {
  ZLYR* at = panel ? panel->FindLayerAt(position) : nullptr;
  layer = at && at->kind == LayerImage ? at : nullptr;
  layerNumber = layer ? layer->number : 0;
  WDGT_MNGR::update |= WuFields;
  if (layer) LoadFields(LoadBothPhases);
}

void ILYR_DOCK::OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned flags) {
  WDGT_MNGR::OnWidgetNotify(widget, id, value, data, flags);
  if (widget == static_cast<WDGT*>(this)) return;
  bool changed = false;
  if (id == ImageColourField) {
    int colour = value.tag == VRNT::Int4 ? int(value) : int(NoLevel);
    filling.colour = colour;
    effects.convergeColour = colour;
    if (Live()) layer->SetFilling(filling);
    changed = true;
  } else {
    for (int i = 0; i < RowCount; ++i) {
      ROW& r = rows[i];
      if (id == r.box.id && (flags & WnValue)) {
        bool on = value.tag == VRNT::Bool && bool(value);
        // Only the box switches the effect's bit. Moving a slider stores its level even while the
        // effect is off, and the level is there when the box is checked.
        effects.effects = on ? effects.effects | r.effect : effects.effects & ~r.effect;
        changed = true;
      } else if (id == r.slider.id && (flags & (i == RowRotate ? WnActivate : WnValue))) {
        // The rotation is applied when its drag ends: the slider's own value then.
        VRNT level = i == RowRotate ? r.slider.value : value;
        TakeLevel(i, level.tag == VRNT::Int4 ? int(level) : int(NoLevel));
        changed = true;
      }
    }
  }
  // Without a live layer the edit stays in the board's own copies, which the next LoadFields with
  // a live layer overwrites, and the client is not told.
  if (!changed || !Live()) return;
  layer->SetEffects(effects);
  if (VIEW::client) VIEW::client->OnFormResult(VIEW::key, VRNT(), BoardLayersChanged);
}

// Input: the view first, then the content.
VIEW_ROUTE_INPUT(ILYR_DOCK, WDGT_MNGR::)

int ILYR_DOCK::OnMessage(MSSG_EVNT& e) {
  if (VIEW::OnMessage(e)) return 1;
  // The message carries a layer position in data1, not a layer number.
  if (e.code == MsgFollowLayer) {
    Follow(int(e.data1));
    return 1;
  }
  return WDGT_MNGR::OnMessage(e) ? 1 : 0;
}

int ILYR_DOCK::OnIdle(unsigned ticks) {
  if (VIEW::OnIdle(ticks)) return 1;
  return WDGT_MNGR::OnIdle(ticks) ? 1 : 0;
}
