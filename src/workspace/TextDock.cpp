// The text dock: the current text layer's text, font, fill and effects.
#include "workspace/TextDock.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/Literals.h"
#include "editor/DrawDesk.h"
#include "sys/System.h"
#include "forms/FontChain.h"
#include "widgets/Globals.h"
#include "workspace/Panel.h"
#include "workspace/TextLayer.h"
#include "editor/ViewRoute.h"
#include "workspace/BoardWindows.h"

namespace {

// Each value is an index into the Literals table, from which Configure takes the captions.
enum : int {
  LiteralTextLabel = 166,
  LiteralCaption = 165,
  LiteralFont = 488,
  LiteralSize = 489,
  LiteralBoldCheck = 490,
  LiteralItalicCheck = 491,
  LiteralColour = 167,
  LiteralPattern = 168,
  LiteralRotate = 156,
  LiteralShear = 157,
  LiteralRelief = 158,
  LiteralBasement = 159,
  LiteralInverted = 169,
  LiteralOpaque = 170,
};
// The fonts of the dock.
constexpr const char16_t* DockFontFamily = u"HelveticaNeue";
// The regular style goes to the text label, the check boxes and the effects frame, the medium
// style to the fields that carry a caption column.
enum : unsigned { RegularStyle = 4, MediumStyle = 5 };
enum : int { DockFontSize = 11 };
// Holder flags: the multi-line text field; the size field as the layers
// board's dock asks for it; a check box.
enum : unsigned { TextFieldFlags = 0x10001, SizeFieldFlags = 0x4000, CheckFlags = WhCheckStyle };
// Angles and amounts of the sliders.
enum : int { AngleHigh = 360, AmountHigh = 100 };

VRNT Int4(int v) {
  VRNT value;
  value.SetInt4(v);
  return value;
}

// Carries an unsigned key, such as the fill's pattern key; Number turns it back into an int with
// the same bits.
VRNT Quad(unsigned v) {
  VRNT value;
  value.SetQuad(v);
  return value;
}

// A number read from a value ('INT4' or 'QUAD'), else 0x80000000.
int Number(const VRNT& v) {
  // The tag is tested before the conversion, so a value of another kind gives NoCoordinate and not
  // a misread number. A QUAD above 0x7FFFFFFF comes out negative.
  if (v.tag == VRNT::Int4) return int(v);
  if (v.tag == VRNT::Quad) return int(unsigned(v));
  return NoCoordinate;
}

// A value that is not a Bool counts as off, so an empty value clears the bit it is used for.
bool IsOn(const VRNT& v) { return v.tag == VRNT::Bool && bool(v); }

// The text a value carries (empty for none).
void TextOf(const VRNT& v, TEXT<char16_t>& out) {
  // Cleared first, so that a value of an unknown kind, or one with a null pointer, leaves the text
  // empty and not as the caller passed it.
  out.Clear();
  if (TEXT<char16_t>* t = v) out.Load(*t);
  else if (v.tag == VRNT::LentDualText && v.pointer) out.Load(*static_cast<TEXT<char16_t>*>(v.pointer));
  else if (v.tag == VRNT::Wstr && v.units) out.Load(v.units);
}

void SetBit(uint32_t& word, uint32_t bit, bool on) { word = on ? (word | bit) : (word & ~bit); }

}  // namespace

// The lambda reads the dock's own label, where Configure puts the caption or, for a null one, the
// default caption.
TEXT_DOCK* OpenTextBoard(const char16_t* caption, AREA area, VIEW* parent, unsigned flags, VIEW_CLNT* client,
                         unsigned key, XPNL* panel) {
  return OpenBoardWindow<TEXT_DOCK>(caption, area, PAIR(TextDockWidth, TextDockHeight), parent, flags, client, key,
                                    panel, nullptr, [](TEXT_DOCK& d) { return d.WDGT::label.data; });
}


// With no layer chosen, LoadFields leaves the fields alone and OnWidgetNotify changes nothing; a
// MsgSelectLayer supplies the layer. The three records start as zeros and are filled from the
// layer in LoadFields.
TEXT_DOCK::TEXT_DOCK(unsigned m)
    : VIEW(m), panel(nullptr), layer(nullptr), regularFont(nullptr), mediumFont(nullptr) {
  std::memset(static_cast<void*>(&filling), 0, sizeof filling);
  std::memset(static_cast<void*>(&effects), 0, sizeof effects);
  std::memset(static_cast<void*>(&styling), 0, sizeof styling);
}

// Members are erased in the reverse of the order in which Configure adds them, and the manager
// that holds them comes last. A widget added to Configure needs a place in this list too.
TEXT_DOCK::~TEXT_DOCK() {
  ReleaseFonts();
  WDGT* members[] = {&opaque,   &inverted,   &basementAmount, &basement,     &reliefAmount, &relief,
                     &shearAmount, &shear,   &rotation,       &rotate,       &effectsFrame, &patternField,
                     &colourField, &italic,  &bold,           &sizeField,    &fontField,    &textField,
                     &textLabel};
  for (WDGT* w : members) w->Erase();
  WDGT_MNGR::Erase();
}

// Shared by the destructor and Configure, which calls it before granting fonts so that configuring
// again does not lose the chains already held. On the first call both pointers are still null.
void TEXT_DOCK::ReleaseFonts() {
  ReleaseFontChain(regularFont);
  ReleaseFontChain(mediumFont);
}

// Builds the content for the panel carried in v and returns 1. When v carries no panel it returns
// 0 with panel null: the base is configured and the caption set by then, but no member has been
// added.
int TEXT_DOCK::Configure(unsigned newId, char16_t const* caption, VRNT v, WDGT_HLDR*, unsigned flags) {
  // The dock is a holder twice over, through VIEW and through WDGT_MNGR, so the casts pick one.
  // The manager is held by the view part, while the controls are held by the manager part (content
  // below).
  WDGT_HLDR* own = static_cast<VIEW*>(this);
  WDGT_MNGR::Configure(newId, nullptr, v, own, flags | McDialog);
  WDGT::label.Load(caption ? caption : Literals[LiteralCaption]);
  // The pointer in v is untyped, so both the panel tag and the record flag must agree before it is
  // cast.
  if (v.tag != PanelTag || !(v.flags & VRNT::Record)) {
    panel = nullptr;
    return 0;
  }
  panel = static_cast<XPNL*>(v.pointer);
  if (!panel) return 0;
  WDGT::area = AREA(0, 0, TextDockWidth, TextDockHeight);
  groundColour = TextDockGround;
  ReleaseFonts();
  // Either font may come back null; the widgets meant to use it are then left with the font they
  // have.
  regularFont = Global.fontEngine.GrantFont(DockFontFamily, 0, RegularStyle, DockFontSize, nullptr);
  mediumFont = Global.fontEngine.GrantFont(DockFontFamily, 0, MediumStyle, DockFontSize, nullptr);
  WDGT_HLDR* content = static_cast<WDGT_MNGR*>(this);
  auto regular = [&](WDGT& w) {
    if (regularFont) w.SetFont(regularFont, 0);
  };
  // One fixed caption width for the captioned fields, so that their boxes begin at the same x
  // whatever the length of the caption.
  auto column = [&](SNAP_WDGT& s) {
    s.text.captionWidth = DockLabelColumn;
    s.text.captionFixed = 1;
    if (mediumFont) s.SetFont(mediumFont, 0);
  };

  // Members are placed in the order they are added, and the OfPrevious flags refer to the one
  // added just before. Moving or inserting a block therefore shifts the members that follow it.
  textLabel.Configure(0, Literals[LiteralTextLabel], VRNT(), content, 0);
  regular(textLabel);
  AddMember(&textLabel, 5, 3, 0, 0, 0);
  textField.Configure(DockTextId, nullptr, VRNT(), content, TextFieldFlags);
  textField.SetColors(DockTextInk, NoCoordinate, NoCoordinate, 0);
  AddMember(&textField, 5, 0, 270, 75, MfBottomOfPrevious);
  fontField.Configure(DockFontId, Literals[LiteralFont], VRNT(), content, 0);
  fontField.pickerKind = SNAP_WDGT::FontKind;
  // The qualified call sets the empty value in the base widget, past any override in the picker
  // field.
  fontField.WDGT::SetValue(VRNT(), 0);
  column(fontField);
  AddMember(&fontField, 5, 8, 270, 16, MfBottomOfPrevious);
  sizeField.Configure(DockSizeId, Literals[LiteralSize], VRNT(), content, SizeFieldFlags);
  for (int i = 0; i < DockSizeCount; ++i) {
    char narrow[16];
    // Sizes are padded to two places with a space on each side, so 8 reads "  8 " and 12 reads "
    // 12 ". ParseSize skips the leading spaces and stops at the trailing one, so a chosen option
    // can be parsed like typed text.
    snprintf(narrow, sizeof narrow, " %2d ", DockSizeFirst + DockSizeStep * i);
    TEXT<char16_t> option(narrow);
    sizeField.list.InsertOption(option.data, VRNT(), nullptr, -1, 0, 0);
  }
  sizeField.text.captionWidth = DockLabelColumn;
  sizeField.text.captionFixed = 1;
  if (mediumFont) sizeField.SetFont(mediumFont, 0);
  AddMember(&sizeField, 5, 8, 90, 16, MfBottomOfPrevious | MfSetAnchorY);
  bold.Configure(DockBoldId, Literals[LiteralBoldCheck], VRNT(), content, CheckFlags);
  regular(bold);
  AddMember(&bold, 7, 8, 0, 0, MfBottomOfPrevious);
  italic.Configure(DockItalicId, Literals[LiteralItalicCheck], VRNT(), content, CheckFlags);
  regular(italic);
  AddMember(&italic, 7, 0, 0, 0, MfTopOfPrevious | MfRightOfPrevious);
  colourField.Configure(DockColourId, Literals[LiteralColour], VRNT(), content, 0);
  colourField.pickerKind = SNAP_WDGT::ColourKind;
  colourField.WDGT::SetValue(VRNT(), 0);
  column(colourField);
  AddMember(&colourField, 129, 0, 146, 16, MfAnchorY);
  patternField.Configure(DockPatternId, Literals[LiteralPattern], VRNT(), content, 0);
  column(patternField);
  AddMember(&patternField, 0, 8, 146, 16, MfBottomOfPrevious | MfLeftOfPrevious);
  effectsFrame.Configure(0, nullptr, VRNT(), content, 0);
  regular(effectsFrame);
  AddMember(&effectsFrame, 5, 8, 270, 112, MfBottomOfPrevious | MfSetAnchorY);

  // One row for each effect: a check box that switches it and a slider that sets its angle or
  // amount. The first row hangs from the anchor set by the effects frame, the others from the row
  // above.
  struct ROW {
    FLAG_WDGT* check;
    unsigned checkId;
    int literal;
    RULE_WDGT* slider;
    unsigned sliderId;
    int high;
    int y;
    unsigned flags;
  } rows[] = {
      {&rotate, DockRotateId, LiteralRotate, &rotation, DockRotationId, AngleHigh, 8, MfAnchorY},
      {&shear, DockShearId, LiteralShear, &shearAmount, DockShearAmountId, AngleHigh, 4, MfBottomOfPrevious},
      {&relief, DockReliefId, LiteralRelief, &reliefAmount, DockReliefAmountId, AmountHigh, 4, MfBottomOfPrevious},
      {&basement, DockBasementId, LiteralBasement, &basementAmount, DockBasementAmountId, AmountHigh, 4,
       MfBottomOfPrevious},
  };
  for (ROW& r : rows) {
    r.check->Configure(r.checkId, Literals[r.literal], VRNT(), content, CheckFlags);
    regular(*r.check);
    AddMember(r.check, 15, r.y, 0, 0, r.flags);
    r.slider->Configure(r.sliderId, nullptr, VRNT(), content, 0);
    r.slider->SetRange(0, r.high, 0);
    // The slider is added straight after its check box, because MfTopOfPrevious lines it up with
    // that box.
    AddMember(r.slider, 98, 0, 166, 21, MfTopOfPrevious);
  }
  inverted.Configure(DockInvertedId, Literals[LiteralInverted], VRNT(), content, CheckFlags);
  regular(inverted);
  AddMember(&inverted, 51, 12, 0, 0, MfBottomOfPrevious);
  opaque.Configure(DockOpaqueId, Literals[LiteralOpaque], VRNT(), content, CheckFlags);
  regular(opaque);
  AddMember(&opaque, 46, 0, 0, 0, MfTopOfPrevious | MfRightOfPrevious);
  return 1;
}

// The content fills the view, so its area is taken from the current view size, with its origin at
// 0, before the manager lays out the members.
void TEXT_DOCK::Distribute() {
  WDGT::area = AREA(0, 0, size.x, size.y);
  WDGT_MNGR::Distribute();
}

void TEXT_DOCK::Render(AREA a) { WDGT_MNGR::Render(a); }

// Copies the layer's fill, effects and styling into the dock's records, then shows them in the
// fields. The order matters beyond display: OnWidgetNotify changes one member of a record and
// hands the whole record back, so the records must hold this layer's settings before an edit.
void TEXT_DOCK::LoadFields(unsigned phase) {
  if (!layer) {
    WDGT_MNGR::LoadFields(phase);
    return;
  }
  layer->LayFilling(filling);
  layer->LayEffects(effects);
  layer->LayStyling(styling);
  textField.SetValue(OwnedText(layer->text), 0);
  TEXT<char16_t> family(styling.family);
  fontField.SetValue(OwnedText(family), 0);
  sizeField.SetValue(Int4(styling.size), 0);
  // Any weight bit shows the box ticked, not just the one that ticking it sets.
  bold.SetSignaled((styling.style & DockWeightBits) != 0, 0);
  italic.SetSignaled((styling.style & DockSlantBits) != 0, 0);
  colourField.SetValue(Int4(filling.colour), 0);
  patternField.SetValue(Quad(unsigned(FillWord(filling, FillPatternKeyAt))), 0);
  rotate.SetSignaled((effects.effects & DockRotateBit) != 0, 0);
  shear.SetSignaled((effects.effects & DockShearBit) != 0, 0);
  relief.SetSignaled((effects.effects & DockReliefBit) != 0, 0);
  basement.SetSignaled((effects.effects & DockBasementBit) != 0, 0);
  rotation.SetValue(Int4(effects.rotationAngle), 0);
  shearAmount.SetValue(Int4(effects.skewX), 0);
  reliefAmount.SetValue(Int4(effects.reliefAmount), 0);
  basementAmount.SetValue(Int4(effects.basementAmount), 0);
  inverted.SetSignaled((styling.flags & TextInverted) != 0, 0);
  opaque.SetSignaled((styling.flags & TextOpaque) != 0, 0);
  WDGT_MNGR::LoadFields(phase);
}

// Reads leading spaces, an optional sign and digits, and stops at the first other character: " 12
// " gives 12, "12.5" gives 12 and "-5" gives -5. Null or text without digits gives 0. The range is
// left to the caller.
int TEXT_DOCK::ParseSize(const char16_t* text) {
  if (!text) return 0;
  while (*text == u' ') ++text;
  bool negative = *text == u'-';
  if (*text == u'+' || *text == u'-') ++text;
  long n = 0;
  // Once n reaches ten times DockSizeHigh further digits are passed over, so a long run of digits
  // cannot overflow; n stays below a hundred times DockSizeHigh, still large enough for the
  // caller's clamp to catch.
  for (; *text >= u'0' && *text <= u'9'; ++text)
    if (n < DockSizeHigh * 10L) n = n * 10 + (*text - u'0');
  return int(negative ? -n : n);
}

// Tells the client, if there is one, that the layer changed. The value is empty: the key
// identifies the dock, and what changed is not passed on.
void TEXT_DOCK::Applied() {
  if (VIEW::client) VIEW::client->OnFormResult(VIEW::key, VRNT(), DrLayerChanged);
}

// The manager sees the notice first. Each case then filters on the flags it needs and returns on
// others; a case that ends in break has changed the layer and reaches Applied, so the client hears
// once for each accepted change.
void TEXT_DOCK::OnWidgetNotify(WDGT* widget, unsigned widgetId, VRNT const& v, void* data, unsigned flags) {
  WDGT_MNGR::OnWidgetNotify(widget, widgetId, v, data, flags);
  if (!layer) return;
  const bool changed = (flags & WnValue) != 0;
  const bool ended = (flags & WnActivate) != 0;
  // Changes one bit of the kept record and sends the record whole, so the other effects and their
  // amounts stay as they were.
  auto effect = [&](uint32_t bit) {
    SetBit(effects.effects, bit, IsOn(v));
    layer->SetEffects(effects);
  };
  auto style = [&]() { layer->SetStyling(styling); };
  switch (widgetId) {
    case DockTextId: {
      // A plain value change is ignored here: the text goes to the layer when the field reports an
      // activation or a commit.
      if (!(flags & (WnActivate | WnCommit))) return;
      TEXT<char16_t> t;
      TextOf(v, t);
      layer->SetText(t.data);
      break;
    }
    case DockFontId: {
      if (!changed) return;
      TEXT<char16_t> t;
      TextOf(v, t);
      // The family holds 31 units and its terminating zero.
      int n = t.count < DockFamilyUnits - 1 ? int(t.count) : DockFamilyUnits - 1;
      for (int i = 0; i < n; ++i) styling.family[i] = t.data[i];
      // Zeros run to the end of the array, so nothing of a longer earlier name remains: after a
      // name of 13 units, units 13 to 31 are cleared. A name of 31 units or more still leaves one
      // zero.
      for (int i = n; i < DockFamilyUnits; ++i) styling.family[i] = 0;
      style();
      break;
    }
    case DockSizeId: {
      // A size typed (a value change, Return) or chosen from the list.
      if (!(flags & (WnValue | WnActivate | DnChosen))) return;
      TEXT<char16_t> t;
      TextOf(v, t);
      // A number is taken as it is, other values are parsed as text. The clamp below covers both,
      // so text that gives 0 or a negative size still ends between DockSizeLow and DockSizeHigh.
      int n = v.tag == VRNT::Int4 ? int(v) : ParseSize(t.data);
      styling.size = n < DockSizeLow ? DockSizeLow : n > DockSizeHigh ? DockSizeHigh : n;
      style();
      break;
    }
    case DockBoldId:
      if (!changed) return;
      // The weight bits are cleared as a group first, so ticking replaces another weight and does
      // not combine with it, and unticking leaves none.
      styling.style = (styling.style & ~uint32_t(DockWeightBits)) | (IsOn(v) ? uint32_t(DockBold) : 0u);
      style();
      break;
    case DockItalicId:
      if (!changed) return;
      // Any slant bit shows the box ticked: unticking clears them all.
      SetBit(styling.style, IsOn(v) ? uint32_t(DockItalicBit) : uint32_t(DockSlantBits), IsOn(v));
      style();
      break;
    case DockColourId:
      if (!changed) return;
      filling.colour = Number(v);
      layer->SetFilling(filling);
      break;
    case DockPatternId:
      if (!changed) return;
      SetFillWord(filling, FillPatternKeyAt, Number(v));
      layer->SetFilling(filling);
      break;
    case DockRotateId:
      if (!changed) return;
      effect(DockRotateBit);
      break;
    case DockShearId:
      if (!changed) return;
      effect(DockShearBit);
      break;
    case DockReliefId:
      if (!changed) return;
      effect(DockReliefBit);
      break;
    case DockBasementId:
      if (!changed) return;
      effect(DockBasementBit);
      break;
    case DockRotationId:
      // The two angles wait for the activation, while the two amounts below are applied at each
      // value change.
      if (!ended) return;
      effects.rotationAngle = Number(v);
      layer->SetEffects(effects);
      break;
    case DockShearAmountId:
      if (!ended) return;
      effects.skewX = Number(v);
      layer->SetEffects(effects);
      break;
    case DockReliefAmountId:
      if (!changed) return;
      effects.reliefAmount = Number(v);
      layer->SetEffects(effects);
      break;
    case DockBasementAmountId:
      if (!changed) return;
      effects.basementAmount = Number(v);
      layer->SetEffects(effects);
      break;
    case DockInvertedId:
      if (!changed) return;
      SetBit(styling.flags, TextInverted, IsOn(v));
      style();
      break;
    case DockOpaqueId:
      if (!changed) return;
      SetBit(styling.flags, TextOpaque, IsOn(v));
      style();
      break;
    // Widgets without a case, such as the label and the frame with id 0, must not reach Applied,
    // or the client would be told of a change that did not happen.
    default: return;
  }
  Applied();
}

// The view gets each message first, and the manager gets what the view leaves, except
// MsgSelectLayer, which the dock answers itself. That one returns 1 even when no text layer is
// found.
int TEXT_DOCK::OnMessage(MSSG_EVNT& m) {
  if (VIEW::OnMessage(m)) return 1;
  if (m.code != MsgSelectLayer) return WDGT_MNGR::OnMessage(m) ? 1 : 0;
  ZLYR* found = panel ? panel->FindLayerAt(int(m.data1)) : nullptr;
  // The cast rests on the kind test. A missing layer or one of another kind sets layer to null:
  // the fields keep what they show, but edits no longer reach the layer chosen before.
  layer = found && found->kind == LayerText ? static_cast<TLYR*>(found) : nullptr;
  // The fields follow the new layer at once, so that the next change does
  // not hand the previous layer's settings to it.
  if (layer) {
    LoadFields(LoadBothPhases);
    WDGT_MNGR::Render(AREA());
  }
  return 1;
}

// Input: the view first, then the content.
VIEW_ROUTE_INPUT(TEXT_DOCK, WDGT_MNGR::)

int TEXT_DOCK::OnIdle(unsigned ticks) {
  // The content gets its idle turn only when the view did not use it.
  if (VIEW::OnIdle(ticks)) return 1;
  return WDGT_MNGR::OnIdle(ticks) ? 1 : 0;
}
