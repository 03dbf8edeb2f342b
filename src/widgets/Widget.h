// WDGT_HLDR and WDGT: the widget-holder interface and the widget base.
//
// A widget is a rectangle inside a holder (a view, a container or a compound
// widget). It draws itself into an image of its own and copies that image
// into the drawing context its holder lends it, takes focus, keys and pointer
// events, and tells its holder what happened (OnWidgetNotify with a code).
// Layout and drawing are lazy: setters raise update flags, and the next
// Distribute or Render redoes what they name.
#pragma once
#include <cstdint>

#include "core/Geometry.h"
#include "core/Text.h"
#include "core/Variant.h"
#include "sys/Events.h"
#include "sys/Graphics.h"
#include "sys/Gadgets.h"

class VIEW;
class WDGT;
class FREE_FONT;
class TEXT_WDGT;

// Widget kinds (the kind field).
inline constexpr uint16_t WdgtLabel = 1;
inline constexpr uint16_t WdgtGate = 2;
inline constexpr uint16_t WdgtFlag = 3;
inline constexpr uint16_t WdgtFork = 4;
inline constexpr uint16_t WdgtIcon = 5;
inline constexpr uint16_t WdgtRing = 6;
inline constexpr uint16_t WdgtRule = 7;
inline constexpr uint16_t WdgtRoll = 8;
inline constexpr uint16_t WdgtText = 9;
inline constexpr uint16_t WdgtList = 10;
inline constexpr uint16_t WdgtGrid = 11;
inline constexpr uint16_t WdgtMenu = 12;
inline constexpr uint16_t WdgtHelp = 13;
inline constexpr uint16_t WdgtMngr = 14;
inline constexpr uint16_t WdgtSnap = 15;
inline constexpr uint16_t WdgtDesk = 16;
inline constexpr uint16_t WdgtTree = 17;

// Categories.
inline constexpr uint16_t WdgtSimple = 1;
inline constexpr uint16_t WdgtCompound = 2;
inline constexpr uint16_t WdgtContainer = 3;

// Colours the widgets share; CheckPattern (the grey check texture) is the
// ground most of them start with.
enum : int32_t {
  WidgetInk = 0x0A0000,          // the default text and border colour
  WidgetGround = 0xCFC6C6,       // buttons, menus, pictures and sliders; disabled fields
  WidgetDisabledInk = 0x6F6F6F,
  WidgetFrame = 0x999999,        // a container's border
};

// A coordinate or colour argument that leaves the current one as it is.
inline constexpr int NoCoordinate = int(0x80000000u);

// Aux word of a key record: the container routes it to the widget its
// mnemonic chose, which takes it whatever the key.
inline constexpr uint16_t KaMnemonic = 0x40;

// State bits.
inline constexpr uint32_t WsVisible = 0x2;
inline constexpr uint32_t WsEnabled = 0x4;
inline constexpr uint32_t WsFocused = 0x8;
inline constexpr uint32_t WsSignaled = 0x10;
inline constexpr uint32_t WsHovered = 0x20;
inline constexpr uint32_t WsPressed = 0x40;
inline constexpr uint32_t WsCursorSet = 0x100;
inline constexpr uint32_t WsDeployed = 0x400;
inline constexpr uint32_t WsDeployedFocus = 0x800;
inline constexpr uint32_t WsLaidOut = 0x4000;
inline constexpr uint32_t WsRendered = 0x8000;
inline constexpr uint32_t WsAnnounced = 0x10000;
inline constexpr uint32_t WsChanged = 0x20000;
inline constexpr uint32_t WsTransparent = 0x80000;
inline constexpr uint32_t WsNoFocusMark = 0x100000;
inline constexpr uint32_t WsLabelHidden = 0x400000;
inline constexpr uint32_t WsMember = 0x1000000;
inline constexpr uint32_t WsNoGuide = 0x2000000;
inline constexpr uint32_t WsDropTarget = 0x4000000;   // a drag that can drop here hovers
inline constexpr uint32_t WsSuspended = 0x8000000;

// Holder flags (the last argument of Configure).
inline constexpr uint32_t WhInitialFocus = 0x1;
inline constexpr uint32_t WhDisabled = 0x2;
inline constexpr uint32_t WhSignaled = 0x4;
inline constexpr uint32_t WhCheckStyle = 0x8;
inline constexpr uint32_t WhNoClickFocus = 0x10;
inline constexpr uint32_t WhHidden = 0x20;
inline constexpr uint32_t WhKeepCaret = 0x1000;
inline constexpr uint32_t WhLabelHidden = 0x400000;  // apart from the kinds' 0x4000 (numeric, narrow)
inline constexpr uint32_t WhNoTab = 0x80000;
inline constexpr uint32_t WhFollower = 0x200000;
inline constexpr uint32_t WhDefault = 0x20000000;
inline constexpr uint32_t WhStretch = 0x40000000;
inline constexpr uint32_t WhPopup = 0x80000000;

// Holder flag read by several kinds: flat button, radio Tab stop, scroll bar full redraw.
inline constexpr uint32_t WhFlat = 0x80;
// Holder flag: a vertical scroll bar, a slider with a vertical pointer axis.
inline constexpr uint32_t WhVertical = 0x200;

// Update flags.
inline constexpr uint32_t WuFirst = 0x1;
inline constexpr uint32_t WuUnconfigured = 0x2;
inline constexpr uint32_t WuFields = 0x8;
inline constexpr uint32_t WuLabel = 0x20;
inline constexpr uint32_t WuGeometry = 0x80;
inline constexpr uint32_t WuConfigured = 0x700;
inline constexpr uint32_t WuLook = 0x1000;
inline constexpr uint32_t WuContent = 0x2000;
inline constexpr uint32_t WuGround = 0x4000;
inline constexpr uint32_t WuRedraw = 0x7000;
inline constexpr uint32_t WuLayout = 0x7A0;
inline constexpr uint32_t WuArea = 0xC0000;

// Setter flags.
inline constexpr uint32_t WfReset = 0x1;
inline constexpr uint32_t WfKeepCaret = 0x2;
inline constexpr uint32_t WfTell = 0x10000;
inline constexpr uint32_t WfRender = 0x20000;
inline constexpr uint32_t WfSilent = 0x800000;

// Focus causes (the last word of a focus record).
inline constexpr uint32_t FcClick = 0x4;
inline constexpr uint32_t FcTab = 0x8;
inline constexpr uint32_t FcMnemonic = 0x10;
inline constexpr uint32_t FcForward = 0x20;
inline constexpr uint32_t FcBackward = 0x40;
inline constexpr uint32_t FcDropped = 0x10000;
inline constexpr uint32_t FcRedraw = 0x20000;
inline constexpr uint32_t FcSetter = 0x400000;
inline constexpr uint32_t FcSilent = 0x800000;
inline constexpr uint32_t FcHiding = 0x1000000;

// Notification codes.
inline constexpr uint32_t WnFocusIn = 1;
inline constexpr uint32_t WnFocusOut = 2;
inline constexpr uint32_t WnMngrFocusIn = 4;
inline constexpr uint32_t WnMngrFocusOut = 8;
inline constexpr uint32_t WnClick = 0x20;
inline constexpr uint32_t WnRepeatStep = 0x40;    // a scroll bar's auto-repeat step
inline constexpr uint32_t WnValue = 0x80;
inline constexpr uint32_t WnRadio = 0x100;
inline constexpr uint32_t WnActivate = 0x400;     // activation, or the end of a drag
inline constexpr uint32_t WnCommit = 0x800;       // text committed
inline constexpr uint32_t WnRightPress = 0x2000;
inline constexpr uint32_t WnHover = 0x4000;
inline constexpr uint32_t WnScrolled = 0x20000;
inline constexpr uint32_t WnCurrentMoved = 0x100000;  // caret or current item moved
inline constexpr uint32_t WnIgnored = 0x40000000;
inline constexpr uint32_t WnConclusion = 0x80000000;

class WDGT_HLDR {
public:
  virtual ~WDGT_HLDR() {}
  // The view that finally holds the widget.
  virtual VIEW* LayWidgetView(WDGT*) { return nullptr; }
  // The context to draw into; adds the holder's origin in it to offset and
  // narrows clip (empty: no limit); flag 1 asks for the satellite's port.
  virtual GRPH* LayWidgetPort(WDGT*, PAIR&, AREA&, unsigned) { return nullptr; }
  virtual int LayWidgetGuide(WDGT*, TEXT<char16_t>&) { return 0; }
  // Flag 1 opens a satellite for the widget at area, flag 2 closes it.
  virtual int OnWidgetDeploy(WDGT*, AREA&, AREA, PAIR, WDGT*, unsigned) { return 0; }
  virtual void OnWidgetUpdate(WDGT*, VRNT const&, unsigned) {}
  virtual void OnWidgetNotify(WDGT*, unsigned, VRNT const&, void*, unsigned) {}
  // The port lent for the widget's satellite goes once this returns (told
  // on the view's thread): a holder that lends it to another thread waits
  // for a drawing there to end and lends it no more.
  virtual void LoseWidgetPort(WDGT*) {}
};

class WDGT : public EVNT_LSTN {
public:
  uint16_t kind;
  uint16_t category;
  uint32_t id;
  TEXT<char16_t> label;       // shown part before the first U+00A7, the guide after it
  VRNT value;
  VRNT resetValue;
  uint32_t holderFlags;
  AREA area;                  // in the holder's coordinates
  SIMG image;                 // the widget's own raster
  int32_t textColour;
  int32_t groundColour;       // -6: the standard dithered ground
  int32_t surroundColour;
  int32_t borderColour;
  int16_t borderWidth;
  uint8_t borderStyle;
  int16_t innerMargin;
  int16_t spacing;
  FREE_FONT* font;
  FREE_FONT* heldFont = nullptr;  // a font the widget holds a counted use of
  int16_t ascent, descent;
  int16_t mnemonic;           // index of the mnemonic character in the label, -1 none
  int16_t labelLength;        // label characters shown
  uint32_t shortcut;          // key value | modifiers << 16
  uint32_t state;
  uint32_t update;
  WDGT_HLDR* holder;

  WDGT();
  virtual ~WDGT();
  WDGT(const WDGT&) = delete;
  WDGT& operator=(const WDGT&) = delete;

  int OnFocusIn(FCLZ_EVNT& e) override;
  int OnMessage(MSSG_EVNT& e) override;

  virtual int Configure(unsigned id, char16_t const* label, VRNT value, WDGT_HLDR* holder, unsigned flags);
  virtual void SetValue(VRNT value, unsigned flags);
  virtual int SetSignaled(int on, unsigned flags);
  virtual int LayGuide(PAIR point, TEXT<char16_t>& text);
  virtual int Deploy(int show, int x, int y, unsigned flags);
  virtual int Planify(PAIR& size, int width);
  virtual void Distribute();
  virtual void Render(AREA area);
  virtual int IsValid();
  virtual void Erase();
  // The port the widget draws in is about to go (its pop-up window closes):
  // whatever draws there on its own, such as a timer, stops first. By
  // default the holder is told.
  virtual void LosePort();
  virtual operator TEXT_WDGT*() { return nullptr; }

  void SetLabel(char16_t const* text, unsigned flags);
  void SetFont(FREE_FONT* font, unsigned flags);
  // SetFont with a font that is not one of the program's standing ones: the
  // widget holds a counted use of it until it holds another or goes.
  void HoldFont(FREE_FONT* font, unsigned flags);
  void SetArea(AREA area, unsigned flags);
  int SetFocused(int on, unsigned flags);
  void SetColors(int text, int ground, int surround, unsigned flags);
  void SetBorder(int width, unsigned style, int colour);
  void ResetValue(unsigned flags);
  unsigned SetState(unsigned bits, int on, unsigned flags);
  int SetVisible(int on, unsigned flags);
  int SetEnabled(int on, unsigned flags);
  int GetLabelLine(int start, int width, FREE_FONT* font, PAIR& size, PAIR& mnemonic);
  void RenderLabel(GRPH& g, int x, int y, int colour);

  int IsFocused() const { return (state & WsFocused) != 0; }
  int IsEnabled() const { return (state & WsEnabled) != 0; }
  int IsVisible() const { return (state & WsVisible) != 0; }
  int IsDeployed() const { return (state & WsDeployed) != 0; }
  int Width() const { return area.right - area.left; }
  int Height() const { return area.bottom - area.top; }
  int LineHeight() const { return ascent + descent + 2; }
  // Tells the holder code with the widget's id and value.
  void Notify(unsigned code, void* data = nullptr);
  // With flag 0x20000, renders when any update flag is set.
  void Refresh(unsigned flags) {
    if ((flags & WfRender) && update) Render(AREA());
  }
  // The view that holds the widget, through the holder.
  VIEW* LayView() { return holder ? holder->LayWidgetView(this) : nullptr; }
  // Sends the widget its own focus record; the handler's answer.
  int SendFocus(int in, unsigned cause);

protected:
  // The drawing frame shared by the kinds: port, offset and clip from the
  // holder, the widget's rectangle in the port (where) and the dirty part.
  struct FRAME {
    GRPH* port = nullptr;
    GRPH ctx;               // the image's context
    GRPH* g = nullptr;      // &ctx while drawing into the image, else null
    PAIR offset;
    AREA clip;
    AREA where;             // the widget's area in port coordinates
    AREA dirty;             // what the render covers in port coordinates
    AREA saved;             // the port's clip before
    int full = 0;           // update 0x4000 was pending
  };
  // Steps 1 to 5 of a render: 0 when nothing is to be drawn. With own image,
  // prepares the image context (held) as frame.g.
  int BeginRender(AREA requested, FRAME& f, int ownImage);
  // Copies the image into the port (when there is one), releases both,
  // clears the redraw flags and marks the widget drawn.
  void EndRender(FRAME& f);
  // Step 6: the ground of the image (transparent: the port's pixels).
  void RenderGroundOf(FRAME& f, int colour);
  // Sets the widget's area as SetArea does (focus-out when it becomes empty).
  void TakeArea(AREA a);
  // The flag bookkeeping that ends every Distribute.
  void MarkDistributed() {
    update &= ~WuLayout;
    update |= WuRedraw;
    state &= ~0x4000000u;
    state |= WsLaidOut;
  }
  // Base defaults (constructor and Erase).
  void Defaults();

private:
  void CopyValue(VRNT& to, const VRNT& from);
  void GiveBackFont();
  int AlternateFont(FREE_FONT*& other) const;
};

// A periodic timer of the service pool (code 22) calling tick every period
// milliseconds, for ever, with the widget as an object value of the tag;
// the ticket, 0 when none started.
unsigned StartWidgetTimer(int (*tick)(VRNT*), WDGT* widget, uint32_t tag, int period);
// Clears the ticket and stops the timer: a tick not yet started never runs,
// a tick in progress is waited for, and none comes afterwards (from the
// callback's own thread it only cancels).
void StopWidgetTimer(unsigned& ticket);
// The widget carried by a timer's value, or null.
WDGT* TimerWidget(const VRNT* value, uint32_t tag);

// A button is held during a pointer record.
inline bool ButtonHeld(const CRSR_EVNT& e) { return (e.modifiers & (ModLeft | ModRight)) != 0; }

// Sets the view's current cursor (null: its default) and shows it.
void SetViewCursor(VIEW* view, CRSR* cursor);
