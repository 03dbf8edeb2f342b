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
#include "widgets/Gadgets.h"

class VIEW;
class WDGT;
class FREE_FONT;
class TEXT_WDGT;

// Widget kinds (the kind field).
enum : uint16_t {
  WdgtLabel = 1, WdgtGate = 2, WdgtFlag = 3, WdgtFork = 4, WdgtIcon = 5, WdgtRing = 6, WdgtRule = 7,
  WdgtRoll = 8, WdgtText = 9, WdgtList = 10, WdgtGrid = 11, WdgtMenu = 12, WdgtHelp = 13, WdgtMngr = 14,
  WdgtSnap = 15, WdgtDesk = 16, WdgtTree = 17
};

// Categories.
enum : uint16_t { WdgtSimple = 1, WdgtCompound = 2, WdgtContainer = 3 };

// State bits.
enum : uint32_t {
  WsVisible = 0x2, WsEnabled = 0x4, WsFocused = 0x8, WsSignaled = 0x10, WsHovered = 0x20, WsPressed = 0x40,
  WsCursorSet = 0x100, WsDeployed = 0x400, WsDeployedFocus = 0x800, WsLaidOut = 0x4000, WsRendered = 0x8000,
  WsAnnounced = 0x10000, WsChanged = 0x20000, WsTransparent = 0x80000, WsNoFocusMark = 0x100000,
  WsLabelHidden = 0x400000, WsMember = 0x1000000, WsNoGuide = 0x2000000, WsSuspended = 0x8000000
};

// Holder flags (the last argument of Configure).
enum : uint32_t {
  WhInitialFocus = 0x1, WhDisabled = 0x2, WhSignaled = 0x4, WhCheckStyle = 0x8, WhNoClickFocus = 0x10,
  WhHidden = 0x20, WhKeepCaret = 0x1000, WhLabelHidden = 0x4000, WhNoTab = 0x80000, WhFollower = 0x200000,
  WhDefault = 0x20000000, WhStretch = 0x40000000, WhPopup = 0x80000000
};

// Update flags.
enum : uint32_t {
  WuFirst = 0x1, WuUnconfigured = 0x2, WuFields = 0x8, WuLabel = 0x20, WuGeometry = 0x80, WuConfigured = 0x700,
  WuLook = 0x1000, WuContent = 0x2000, WuGround = 0x4000, WuRedraw = 0x7000, WuLayout = 0x7A0, WuArea = 0xC0000
};

// Setter flags.
enum : uint32_t { WfReset = 0x1, WfKeepCaret = 0x2, WfTell = 0x10000, WfRender = 0x20000, WfSilent = 0x800000 };

// Focus causes (the last word of a focus record).
enum : uint32_t {
  FcClick = 0x4, FcTab = 0x8, FcMnemonic = 0x10, FcForward = 0x20, FcBackward = 0x40, FcDropped = 0x10000,
  FcRedraw = 0x20000, FcSetter = 0x400000, FcSilent = 0x800000, FcHiding = 0x1000000
};

// Notification codes.
enum : uint32_t {
  WnFocusIn = 1, WnFocusOut = 2, WnMngrFocusIn = 4, WnMngrFocusOut = 8, WnClick = 0x20, WnValue = 0x80,
  WnIgnored = 0x40000000, WnConclusion = 0x80000000
};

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
  virtual operator TEXT_WDGT*() { return nullptr; }

  void SetLabel(char16_t const* text, unsigned flags);
  void SetFont(FREE_FONT* font, unsigned flags);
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
  // Base defaults (constructor and Erase).
  void Defaults();

private:
  void CopyValue(VRNT& to, const VRNT& from);
  int AlternateFont(FREE_FONT*& other) const;
};

// Sets the view's current cursor (null: its default) and shows it.
void SetViewCursor(VIEW* view, CRSR* cursor);
