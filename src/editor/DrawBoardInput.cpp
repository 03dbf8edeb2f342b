// The drawing board's input: zones under a point, the widget moved onto the
// focused zone, presses, keys, widget notices, the colour dialog, the
// pickers and the enlarged preview.
#include "core/Literals.h"
#include "editor/DrawBoard.h"
#include "editor/DrawDesk.h"
#include "editor/ResourcePicker.h"
#include "editor/ResourcePreviews.h"
#include "forms/Form.h"
#include "sys/System.h"
#include "widgets/Painter.h"

namespace {

// Turns mouse, keyboard and window events into changes of the desk's settings. A point becomes a
// zone, and Focalize moves the field, list or slider onto a zone that can be edited, or returns
// null so that the press acts directly. The widgets answer through OnWidgetNotify, and pickers and
// the colour dialog through OnFormResult; both write to the desk, and the part concerned is then
// painted again. activeWidget and currentZone tie these steps together: a notice is applied to the
// current zone, so the zone must not change before the old widget has let go of the focus.
enum : int { LiteralFirstStyleName = 177, LiteralFirstMixName = 226, TouchCount = 16 };
// Distances in pixels that ShowBoard uses to put a picker to the left of the board, or to its
// right when the left is too narrow.
enum : int { PickerClearance = 213, PickerGap = 173, PickerSideGap = 3 };
// The pickers reopen where they were last; a second press on a diamond closes its selector.
enum : unsigned { PickerViewFlags = WNDW_LSTN::ReuseRectangle, ColourViewFlags = WNDW_LSTN::CloseIfOpen };
// Three characters hold any byte value, the most the board's number boxes are drawn for.
enum : unsigned { TextLimit = 3 };

// Wraps a number with the Int4 tag, which OnWidgetNotify and the colour results test for before
// they read a value.
VRNT Int4(int v) {
  VRNT value;
  value.SetInt4(v);
  return value;
}

// The literal cut at its first '§'; empty when nothing is shown.
bool HasText(const char16_t* text) { return text && *text && *text != u'\u00A7'; }

// Blanks, an optional sign, then ASCII digits up to the first other
// character; no digits give 0.
int ReadTyped(const TEXT<char16_t>& text) {
  // Reads as much as makes a number and drops the rest: " -12a" gives -12, and "abc" gives 0.
  long i = 0, n = text.count;
  while (i < n && (text.data[i] == ' ' || text.data[i] == '\t')) ++i;
  bool negative = false;
  if (i < n && (text.data[i] == '+' || text.data[i] == '-')) negative = text.data[i++] == '-';
  long v = 0;
  // Once the value has reached 1000000 further digits are passed over, so it ends at 9999999 at
  // most and cannot overflow.
  for (; i < n && text.data[i] >= '0' && text.data[i] <= '9'; ++i)
    if (v < 1000000) v = v * 10 + (text.data[i] - '0');
  return int(negative ? -v : v);
}

}  // namespace

// Finds the diamond under a point by the colour index of the swatch's pixel, so the hit area
// follows the picture's exact shape. Anything that is neither diamond gives ZoneNone.
int DRAW_DOCK::SwatchZone(PAIR p) {
  if (!swatch.IsValid() || !swatch.raster) return ZoneNone;
  AREA box = rectangles[RectSwatch];
  // Uses the same centring as Render; if one changes, the other has to follow or presses will miss
  // the picture.
  int x = p.x - box.left - (box.LayWidth() - swatch.width) / 2;
  int y = p.y - box.top - (box.LayHeight() - swatch.height) / 2;
  if (x < 0 || y < 0 || x >= swatch.width || y >= swatch.height) return ZoneNone;
  const uint8_t* row = swatch.Row(y);
  int index;
  if (swatch.depth == 8) index = row[x];
  else if (swatch.depth == 4) index = (row[x / 2] >> ((x & 1) ? 0 : 4)) & 15;
  else return ZoneNone;
  return index == 2 ? ZoneForeColour : (index == 3 ? ZoneBackColour : ZoneNone);
}

// Finds the zone at a point of the board. The dress rectangles overlap between modes, so they are
// tested only for the mode now shown.
int DRAW_DOCK::PixelToZone(PAIR p) {
  const AREA* r = rectangles;
  // Comes first because an open list panel lies over other zones. A point on it counts as the
  // current zone, so the press reaches the list and does not move the focus.
  if (popupArea.IsValid() && popupArea.Contains(p.x, p.y)) return currentZone;
  if (r[RectGrid].Contains(p.x, p.y))
    return ZoneFirstTool + (p.x - r[RectGrid].left) / CellWidth + GridColumns * ((p.y - r[RectGrid].top) / CellHeight);
  if (r[RectColourFill].Contains(p.x, p.y)) return ZoneColourFill;
  if (r[RectSwatch].Contains(p.x, p.y)) return SwatchZone(p);
  static const int Plain[][2] = {{RectGradientFill, ZoneGradientFill}, {RectGradient, ZoneGradient},
                                 {RectPatternFill, ZonePatternFill},   {RectPattern, ZonePattern},
                                 {RectStyle, ZoneStyle},               {RectStep, ZoneStep},
                                 {RectMix, ZoneMix},                   {RectDensity, ZoneDensity}};
  for (const auto& z : Plain)
    if (r[z[0]].Contains(p.x, p.y)) return z[1];
  if (dressMode == DressSize) {
    static const int Size[][2] = {{RectFilterSwitch, ZoneFilterSwitch}, {RectWidthDown, ZoneWidthDown},
                                  {RectWidthUp, ZoneWidthUp},           {RectWidth, ZoneWidth},
                                  {RectHeightDown, ZoneHeightDown},     {RectHeightUp, ZoneHeightUp},
                                  {RectHeight, ZoneHeight},             {RectBlur, ZoneBlur}};
    for (const auto& z : Size)
      if (r[z[0]].Contains(p.x, p.y)) return z[1];
  } else if (dressMode == DressFilter) {
    if (r[RectFilterSwitch].Contains(p.x, p.y)) return ZoneFilterSwitch;
    if (r[RectFilter].Contains(p.x, p.y)) return ZoneFilter;
  }
  return ZoneNone;
}

// The active widget loses the focus and goes; its place is painted again.
void DRAW_DOCK::Deactivate() {
  // The pointer is kept in a local because the widget's focus notice can clear activeWidget during
  // the calls below.
  WDGT* w = activeWidget;
  if (!w) return;
  // A field that commits as it loses the focus still edits its zone.
  if (w == &list && list.IsPanelOpen()) list.DeployPanel(0, 2);
  w->SetFocused(0, FcSilent);
  // Cleared only after the focus has gone, since OnWidgetNotify ignores a widget that is not the
  // active one and a last commit would be lost. currentZone is left to the caller for the same
  // reason.
  activeWidget = nullptr;
  w->SetVisible(0, 0);
  AREA place = w->area;
  // The widget is hidden and no longer active by now, so Render draws the still picture of the
  // value in its place.
  if (place.IsValid()) Render(place);
}

// Moves the focus to a zone and returns the widget placed there, or null when the zone has none.
// The former widget is let go first, with currentZone still naming its zone. The desk must be set.
// Asking for the current zone again changes nothing, but zone 0 always goes through and clears the
// focus.
WDGT* DRAW_DOCK::Focalize(int zone, unsigned flags) {
  if (zone == currentZone && zone) return activeWidget;
  Deactivate();
  const TOOL_CASE& t = desk->tools[desk->activeTool & 15];
  int tool = desk->activeTool & 15;
  WDGT* w = nullptr;
  AREA place;
  switch (zone) {
    case ZoneStyle:
    case ZoneMix:
      w = &list;
      place = rectangles[zone == ZoneStyle ? RectStyle : RectMix];
      break;
    case ZoneStep:
    case ZoneDensity:
      w = &slider;
      place = rectangles[zone == ZoneStep ? RectStep : RectDensity];
      break;
    case ZoneBlur:
      // Blur, width and height exist only in size mode; in another mode the zone becomes current
      // without a widget.
      if (dressMode == DressSize) w = &slider, place = rectangles[RectBlur];
      break;
    case ZoneWidth:
    case ZoneHeight:
      if (dressMode == DressSize) w = &field, place = rectangles[zone == ZoneWidth ? RectWidth : RectHeight];
      break;
    default:
      break;
  }
  // Set even when no widget follows: the release handler needs it to repaint the grid, and Tab
  // goes on from it.
  currentZone = zone;
  if (!w) return nullptr;
  activeWidget = w;
  w->SetArea(place, 0);
  if (w == &list) {
    // One list serves both style and mix, so its options are built anew each time.
    list.ClearOptions();
    if (zone == ZoneStyle) {
      for (int s = 0; s < 2; ++s) {
        const char16_t* name = Literals[LiteralFirstStyleName + 2 * tool + s];
        // A tool may have fewer than two styles; an empty name, or one that starts with '§', is
        // left out of the list.
        if (HasText(name)) list.InsertOption(name, Int4(s), nullptr, -1, 0, 0);
      }
      list.SetSelected(Int4(t.style), 0);
    } else {
      for (int k = 0; k < TouchCount; ++k) list.InsertOption(Literals[LiteralFirstMixName + k], Int4(k), nullptr, -1, 0, 0);
      list.SetSelected(Int4(desk->touch), 0);
    }
  } else if (w == &slider) {
    // The ranges have to match those that Render stamps, or the knob would jump when the zone gets
    // the focus.
    if (zone == ZoneStep) slider.SetRange(0, t.maxStep, t.step);
    else if (zone == ZoneDensity) slider.SetRange(0, 100, desk->density);
    else slider.SetRange(0, 50, t.blur);
  } else {
    field.maxLength = TextLimit;
    field.SetValue(Int4(zone == ZoneWidth ? t.width : t.height), 0);
  }
  // The widget is shown, marked for redrawing and focused before it is rendered, so that it
  // appears at once with its focus.
  w->SetVisible(1, 0);
  w->update |= WuRedraw;
  w->SetFocused(1, flags | FcRedraw);
  w->Render(place);
  return w;
}

// Shows the enlarged preview for a gradient, pattern or filter zone, and hides it for ZoneNone.
// Each zone matches one of the three lookups, so at most one pointer given to Show is not null.
int DRAW_DOCK::ZoomItem(int zone, PAIR point) {
  if (zone == ZoneNone) {
    zoom.Hide();
    return 1;
  }
  RAMP* ramp = zone == ZoneGradient ? desk->LayGradient(desk->gradientUid) : nullptr;
  TILE* tile = zone == ZonePattern ? desk->LayPattern(desk->patternUid) : nullptr;
  MASK* mask = zone == ZoneFilter ? desk->LayFilter(desk->filterUid) : nullptr;
  return zoom.Show(*this, point, ramp, tile, mask);
}

// Gives the uid handed to a picker as it opens. Patterns and filters are looked up by the desk's
// uid and the found resource's uid is returned; the gradient picker gets 0.
unsigned DRAW_DOCK::PickerUid(unsigned code) {
  if (code == PatternPickerCode) return desk->LayPatternUid(desk->LayPattern(desk->patternUid));
  if (code == FilterPickerCode) return desk->LayFilterUid(desk->LayFilter(desk->filterUid));
  return 0;
}

// Opens one of the three pickers beside the board. Other codes give 0, as does a zero from
// NeedConsultant, and then no picker is opened.
int DRAW_DOCK::ShowBoard(unsigned code) {
  if (code < GradientPickerCode || code > FilterPickerCode) return 0;
  if (!NeedConsultant(code, FocusIfOpen)) return 0;
  // The window's position is used where it is known; NoCoordinate falls back to the area.
  int left = position.x != NoCoordinate ? position.x : area.left;
  int top = position.y != NoCoordinate ? position.y : area.top;
  int width = size.x > 0 ? size.x : BoardWidth;
  int frame = sideWidth;
  // With a frame of 4, a board at 300 has 296 pixels to its left, enough for 213, so the picker
  // goes to 123. A board at 100 has just 96, so the picker goes to its right, at 100 + 280 + 8 + 3
  // = 391.
  int x = left - frame >= PickerClearance ? left - frame - PickerGap : left + width + 2 * frame + PickerSideGap;
  DRAW_MEAN kind = code == GradientPickerCode ? MeanGradients : (code == PatternPickerCode ? MeanPatterns : MeanFilters);
  return OpenDrawPick(nullptr, AREA(x, top, x + PickerWidth, top + PickerHeight), this, PickerViewFlags, this, code,
                      desk, kind, PickerUid(code)) != nullptr;
}

// ---- handlers ------------------------------------------------------------------------------------

int DRAW_DOCK::OnWindowExpose(EXPS_EVNT& e) {
  // The preview has a window of its own, whose exposures arrive here and must not repaint the
  // board.
  if (!zoom.Holds(e.window)) return VIEW::OnWindowExpose(e);
  zoom.Paint();
  return 1;
}

// Handles a press in this order: the base view, then the preview, then the focus, then the button.
// Zones with a widget hand the event on to it; for the others the left button acts and the right
// one shows a preview.
int DRAW_DOCK::OnButtonPress(CRSR_EVNT& e) {
  if (VIEW::OnButtonPress(e)) return 1;
  if (!desk || zoom.Holds(e.window)) return 1;
  PAIR p(e.x, e.y);
  int zone = PixelToZone(p);
  // The focus moves before the button is looked at, so any button takes it from the former widget
  // and lets that commit its value.
  if (WDGT* w = Focalize(zone, FcClick)) {
    w->OnButtonPress(e);
    return 1;
  }
  if (e.button == 3) {
    if (zone == ZoneGradient || zone == ZonePattern || zone == ZoneFilter) ZoomItem(zone, p);
    return 1;
  }
  if (e.button != 1) return 1;
  // Set before the action, because the grid repaint that follows draws the undo or redo cell
  // pressed in.
  pressedZone = zone;
  static const int Figures[6] = {1, 2, 3, 4, 6, 7};
  const TOOL_CASE& t = desk->tools[desk->activeTool & 15];
  switch (zone) {
    // These zone numbers are the tool numbers themselves, so the zone is passed straight on.
    case 2: case 3: case 4: case 5: case 6: case 7:
      desk->SetActiveTool(zone);
      Render(DiTool);
      break;
    case ZoneBand:
    case ZoneBandMover:
      desk->SetActiveTool(zone == ZoneBand ? 8 : 9);
      Render(DiTool);
      break;
    case 8: case 9: case 10: case 11: case 12: case 13:
      desk->SetActiveTool(1);
      // Figure cells choose tool 1 and then the figure: zone 12 gives Figures[4], which is 6.
      desk->SetFigure(Figures[zone - ZoneFirstFigure]);
      Render(DiTool);
      break;
    case ZoneRefreshing:
      desk->SetRefreshing(!desk->refreshing);
      Render(DiTool);
      break;
    case ZoneSolidify:
      desk->SetSolidify(!desk->solidify);
      Render(DiTool);
      break;
    case ZoneUndo:
    case ZoneRedo:
      // The board undoes nothing itself. It tells its client under its own key which of the two
      // was pressed, with the modifier keys as the value.
      if (client) {
        VRNT modifiers;
        modifiers.SetQuad(e.modifiers);
        client->OnFormResult(key, modifiers, zone == ZoneUndo ? DrUndo : DrRedo);
      }
      Render(DiTool);
      break;
    case ZoneColourFill:
    case ZoneGradientFill:
    case ZonePatternFill:
      desk->SetFill(zone == ZoneColourFill ? 1 : (zone == ZoneGradientFill ? 4 : 8));
      Render(DiFill);
      break;
    case ZoneForeColour:
    case ZoneBackColour:
      // The dialog's answer comes later to OnFormResult, where the code tells the fore colour from
      // the back colour.
      LaunchForm(FormColorSelector, nullptr, Int4(zone == ZoneForeColour ? desk->foreColour : desk->backColour), this,
                 ColourViewFlags, this, zone == ZoneForeColour ? ForeColourCode : BackColourCode, FfAtPointer);
      break;
    case ZoneGradient: ShowBoard(GradientPickerCode); break;
    case ZonePattern: ShowBoard(PatternPickerCode); break;
    case ZoneFilter: ShowBoard(FilterPickerCode); break;
    case ZoneFilterSwitch:
      // DiDress works out the dress mode again, as the switch swaps the size controls for the
      // filter or back.
      desk->SetFiltering(t.filtering ? 0 : 1);
      Render(DiDress);
      break;
    case ZoneWidthDown:
    case ZoneWidthUp:
      // The repaint reads the width back from the desk, so the box shows what the desk kept and
      // not the number asked for.
      desk->SetToolWidth(t.width + (zone == ZoneWidthUp ? 1 : -1));
      Render(DiWidth);
      break;
    case ZoneHeightDown:
    case ZoneHeightUp:
      desk->SetToolHeight(t.height + (zone == ZoneHeightUp ? 1 : -1));
      Render(DiHeight);
      break;
    default:
      break;
  }
  return 1;
}

int DRAW_DOCK::OnButtonRelease(CRSR_EVNT& e) {
  if (VIEW::OnButtonRelease(e)) return 1;
  // Cleared before the grid is painted below, so that a pressed undo or redo cell comes up again.
  pressedZone = 0;
  // Any release ends the preview and does nothing else.
  if (zoom.shown) {
    ZoomItem(ZoneNone, PAIR(e.x, e.y));
    return 1;
  }
  if (activeWidget) activeWidget->OnButtonRelease(e);
  else if (currentZone >= ZoneFirstTool && currentZone <= ZoneBandMover) Render(rectangles[RectGrid]);
  return 1;
}

int DRAW_DOCK::OnCursorMove(CRSR_EVNT& e) {
  if (VIEW::OnCursorMove(e) || zoom.Holds(e.window)) return 1;
  if (WDGT* w = activeWidget) {
    // The widgets share the board's window, so entering and leaving one is worked out here from
    // its area and its hover state.
    bool inside = w->area.Contains(e.x, e.y), hovered = (w->state & WsHovered) != 0;
    if (inside && !hovered) w->OnCursorEnter(e);
    else if (!inside && hovered) w->OnCursorLeave(e);
    // Tested again because the calls above can lead to a notice that clears the active widget.
    if (activeWidget) activeWidget->OnCursorMove(e);
  }
  return 1;
}

int DRAW_DOCK::OnFocusOut(FCLZ_EVNT& e) {
  if (zoom.Holds(e.window) || VIEW::OnFocusOut(e)) return 1;
  if (activeWidget && currentZone) {
    Deactivate();
    // Reset after Deactivate, which may still commit a value to this zone.
    currentZone = 0;
  }
  return 1;
}

// Tab walks through the zones, Escape goes to the active widget first and closes the board if that
// does not use it, and other keys go to the widget.
int DRAW_DOCK::OnKeyPress(KYBD_EVNT& e) {
  if (VIEW::OnKeyPress(e)) return 1;
  if (!desk) return 1;
  unsigned keyValue = e.keyValue & 0xFFFF;
  if (keyValue == KeyTab) {
    bool back = (e.modifiers & ModShift) != 0;
    int z = currentZone;
    // Steps on until Focalize finds a zone with a widget. From density in the empty dress mode,
    // Tab passes 31 to 39 and 0 to 26 and stops at style, 27, after 37 tries; the limit of 41
    // covers a full round and ends the loop if nothing takes the focus.
    for (int tries = 0; tries < ZoneLast + 2; ++tries) {
      if (!back) z = z >= ZoneLast ? 0 : (z < 0 ? ZoneLast : z + 1);
      else z = z <= 1 ? ZoneLast : (z > ZoneLast + 1 ? 0 : z - 1);
      if (Focalize(z, FcTab)) break;
    }
    return 1;
  }
  if (keyValue == KeyEscape) {
    if (!activeWidget || !activeWidget->OnKeyPress(e)) Close();
    return 1;
  }
  if (activeWidget) activeWidget->OnKeyPress(e);
  return 1;
}

int DRAW_DOCK::OnMessage(MSSG_EVNT& m) {
  if (VIEW::OnMessage(m)) return 1;
  if (m.code == MsgDrawSettings) {
    Render(DiWhole);
    return 1;
  }
  if (m.code == MsgReconfigure && desk) {
    // A copy, because Configure writes the fixed size into the area it is given.
    AREA a = area;
    // The active widget goes before Configure replaces the fonts, and its last value is committed
    // while its zone is still current.
    Deactivate();
    currentZone = 0;
    Configure(nullptr, a, desk);
    Render(DiWhole);
    return 1;
  }
  return 0;
}

int DRAW_DOCK::OnWidgetDeploy(WDGT* widget, AREA& a, AREA anchor, PAIR offset, WDGT* owner, unsigned flags) {
  int result = VIEW::OnWidgetDeploy(widget, a, anchor, offset, owner, flags);
  // The area is read after the base call, which receives it by reference. It is kept so that
  // PixelToZone can send presses on the panel to the list; a panel that failed to open leaves it
  // empty.
  if (flags & 1) popupArea = result ? a : AREA();
  else if (flags & 2) popupArea.Clear();
  return result;
}

// Writes a widget's new value to the setting of the current zone. Notices from a widget that is
// not active are dropped, since the zone would not belong to them.
void DRAW_DOCK::OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void*, unsigned flags) {
  if (!desk || widget != activeWidget) return;
  if (id == BoardSliderId && (flags & WnValue)) {
    // A value of another type is passed on as NoCoordinate, not converted.
    int level = value.tag == VRNT::Int4 ? int(value) : NoCoordinate;
    if (currentZone == ZoneStep) desk->SetToolStep(level);
    else if (currentZone == ZoneDensity) desk->SetDensity(level);
    else if (currentZone == ZoneBlur) desk->SetToolBlur(level);
  } else if (id == BoardListId && (flags & WnValue)) {
    int chosen = value.tag == VRNT::Int4 ? int(value) : NoCoordinate;
    if (currentZone == ZoneStyle) desk->SetToolStyle(chosen);
    else if (currentZone == ZoneMix) desk->SetTouch(chosen);
  } else if (id == BoardFieldId && (flags & (WnActivate | WnCommit))) {
    int typed = ReadTyped(field.text);
    const TOOL_CASE& t = desk->tools[desk->activeTool & 15];
    if (currentZone == ZoneWidth) {
      desk->SetToolWidth(typed);
      // t refers to the desk's own record, so this puts the width the desk kept back into the
      // field in place of the typed text.
      field.SetValue(Int4(t.width), WfRender);
    } else if (currentZone == ZoneHeight) {
      desk->SetToolHeight(typed);
      field.SetValue(Int4(t.height), WfRender);
    }
  }
  // Comes last because one notice can carry both a commit and the loss of focus, and the commit
  // needs the zone.
  if (flags & WnFocusOut) {
    activeWidget = nullptr;
    currentZone = 0;
  }
}

// Takes the answers of the pickers and the colour dialog. Choosing a gradient, pattern or colour
// also switches the fill to that kind, and choosing a filter turns filtering on.
void DRAW_DOCK::OnFormResult(unsigned code, VRNT const& value, unsigned bits) {
  VIEW::OnFormResult(code, value, bits);
  if (!desk) return;
  const unsigned chosen = DrValid | DrNewCurrent;
  switch (code) {
    case GradientPickerCode:
    case PatternPickerCode:
      // Both bits are needed, 0x21 together; an answer with DrValid alone names no new resource
      // and is ignored.
      if ((bits & chosen) != chosen) return;
      if (code == GradientPickerCode) {
        desk->SetFill(4);
        desk->SetGradientUid(unsigned(value));
      } else {
        desk->SetFill(8);
        desk->SetPatternUid(unsigned(value));
      }
      Render(DiFill);
      Render(code == GradientPickerCode ? DiGradient : DiPattern);
      break;
    case FilterPickerCode:
      if ((bits & chosen) != chosen) return;
      desk->SetFiltering(1);
      desk->SetFilterUid(unsigned(value));
      Render(DiFilter);
      break;
    case ForeColourCode:
    case BackColourCode:
      // A cancelled dialog, a value of another type or a negative colour leaves the settings as
      // they are.
      if (!(bits & DrValid) || value.tag != VRNT::Int4 || int(value) < 0) return;
      desk->SetFill(1);
      if (code == ForeColourCode) desk->SetForeColor(int(value));
      else desk->SetBackColor(int(value));
      Render(DiFill);
      // One item serves both colours, as the two diamonds are painted together in the swatch.
      Render(DiForeColour);
      break;
    default:
      break;
  }
}
