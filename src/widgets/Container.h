// WDGT_MNGR: the container widget. It holds up to 64 member widgets (it only
// points to them), lays them out, paints the ground between them, and routes
// focus, keys, pointer events and messages to them; it is the holder of its
// members. Every dialog content and the compound fields derive from it: a
// subclass's Configure calls the container's and then AddMember for each of
// its members.
#pragma once
#include "widgets/Widget.h"

// Member flags (the last argument of AddMember).
inline constexpr uint32_t MfLeftOfPrevious = 0x1;
inline constexpr uint32_t MfTopOfPrevious = 0x2;
inline constexpr uint32_t MfRightOfPrevious = 0x4;
inline constexpr uint32_t MfBottomOfPrevious = 0x8;
inline constexpr uint32_t MfAnchorX = 0x10;
inline constexpr uint32_t MfAnchorY = 0x20;
inline constexpr uint32_t MfSetAnchorX = 0x100;
inline constexpr uint32_t MfSetAnchorY = 0x200;
inline constexpr uint32_t MfIndependent = 0x10000;
inline constexpr uint32_t MfSatellite = 0x40000;
inline constexpr uint32_t MfDeployed = 0x50000;

// EmplaceMember flag: a width or height <= 0 keeps the member's present one.
inline constexpr uint32_t EmKeepSize = 0x20000000;

// Phases of LoadFields: the container asks for the first before it paints and
// for the second after, so that fields show before a slow load; other callers
// ask for both at once.
inline constexpr uint32_t LoadBeforePaint = 0x10000000;
inline constexpr uint32_t LoadAfterPaint = 0x20000000;
inline constexpr uint32_t LoadBothPhases = LoadBeforePaint | LoadAfterPaint;

// Conclusion bits: how a content ended (Conclude's argument).
inline constexpr uint32_t CbAccepted = 0x1;
inline constexpr uint32_t CbCancelled = 0x2;

// Container flags (the last argument of WDGT_MNGR::Configure).
inline constexpr uint32_t McNoEscape = 0x400000;
inline constexpr uint32_t McCaption = 0x800000;
inline constexpr uint32_t McKeepLabel = 0x1000000;
inline constexpr uint32_t McNoConclude = 0x10000000;
inline constexpr uint32_t McRow = 0x20000000;
inline constexpr uint32_t McDialog = 0x40000000;

// The help tip as containers reach it. The tip (one instance, kept with the
// global data) fills this in when it is configured and clears it when it is
// erased; without it containers show no tips.
struct HELP_LINK {
  WDGT* tip = nullptr;                     // its holder is the container that asked last
  void (*cancel)() = nullptr;              // hides the tip and stops its timer
  int (*support)(WDGT*, PAIR) = nullptr;   // schedules the tip for a widget at a point
  void (*relocate)(PAIR) = nullptr;        // moves a pending tip, or hides a shown one
  int (*active)() = nullptr;               // a tip is shown or scheduled
};
extern HELP_LINK HelpLink;

// The modifier bits (2 shift, 4 control, 8 option, 0x10 command) a key was
// really pressed with. A record whose option key gave a printable character
// carries none (the character is typed as given); for such a record the flags
// of the platform event being dispatched tell. Mnemonics go by these.
unsigned PressedModifiers(const KYBD_EVNT& e);
// Option alone was held and the key gave a letter: a mnemonic press. The
// widgets that take typing pass such a key on to their container.
bool IsMnemonicPress(const KYBD_EVNT& e);

class WDGT_MNGR : public WDGT, public WDGT_HLDR {
public:
  enum { MemberLimit = 64, GroundPieceLimit = 512 };

  struct MMBR {
    WDGT* widget;
    AREA area;       // in the container's coordinates
    PAIR home;       // layout input
    uint32_t flags;
  };

  MMBR members[MemberLimit];
  TEXT<char16_t> mnemonicLetters;   // lower-case letters given out
  PAIR lastPointer;                 // container coordinates
  WDGT* focused;
  WDGT* hovered;
  WDGT* pressed;
  WDGT* dropTarget;
  WDGT* remembered;
  int32_t memberCount;
  int16_t defaultMarkCount;
  uint8_t mnemonicsAssigned;
  uint8_t tipPending;
  AREA client;                      // the area less the border on the edges of the edge mask
  int16_t gap;
  uint8_t edgeMask;                 // 1 left, 2 top, 4 right, 8 bottom
  uint32_t activity;
  uint32_t lastFocusedId;
  uint32_t containerFlags;

  WDGT_MNGR();
  ~WDGT_MNGR() override;

  int OnFocusIn(FCLZ_EVNT& e) override;
  int OnFocusOut(FCLZ_EVNT& e) override;
  int OnKeyPress(KYBD_EVNT& e) override;
  int OnKeyRelease(KYBD_EVNT& e) override;
  int OnButtonPress(CRSR_EVNT& e) override;
  int OnButtonRelease(CRSR_EVNT& e) override;
  int OnCursorMove(CRSR_EVNT& e) override;
  int OnCursorEnter(CRSR_EVNT& e) override;
  int OnCursorLeave(CRSR_EVNT& e) override;
  int OnMessage(MSSG_EVNT& e) override;
  int OnIdle(unsigned ticks) override;

  int Configure(unsigned id, char16_t const* label, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void SetValue(VRNT value, unsigned flags) override;
  void Distribute() override;
  void Render(AREA area) override;
  int IsValid() override;
  void Erase() override;
  void LosePort() override;

  VIEW* LayWidgetView(WDGT* widget) override;
  GRPH* LayWidgetPort(WDGT* widget, PAIR& offset, AREA& clip, unsigned flags) override;
  int OnWidgetDeploy(WDGT* widget, AREA& area, AREA anchor, PAIR offset, WDGT* owner, unsigned flags) override;
  void OnWidgetUpdate(WDGT* widget, VRNT const& value, unsigned flags) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;
  virtual void LoadFields(unsigned phase);
  virtual unsigned DumpFields(unsigned phase);
  virtual int Conclude(unsigned code);
  // Whether the window hosting the container may close when asked to from
  // outside (its close box); 0 keeps it open.
  virtual int MayClose() { return 1; }
  // The smallest size the layout holds together at (0 for no limit); the
  // window hosting the container gives it to the window manager.
  virtual PAIR LayMinimumSize() { return PAIR(); }

  int AddMember(WDGT* widget, int x, int y, int width, int height, unsigned flags);
  int EmplaceMember(WDGT* widget, int x, int y, int width, int height, unsigned flags);
  int ItemToRange(WDGT* widget) const;
  int RemoveMember(WDGT* widget, unsigned mask);
  int FindMagnet(unsigned, char16_t const* label);
  WDGT* PixelToItem(PAIR point) const;
  WDGT* KeyToItem(unsigned key) const;
  WDGT* LetterToItem(int letter) const;
  WDGT* RoleToItem(unsigned mask) const;
  int Tabulate(int direction);
  int Focalize(WDGT* widget, unsigned cause);
  void PaintGround(GRPH& port, AREA area, int colour, PAIR origin, AREA clip, WDGT* except);

  // The default button: the first member with holder flag WhDefault.
  WDGT* DefaultButton() const { return RoleToItem(WhDefault); }

protected:
  // Clears every reference (focus, hover, press, drop target, remembered) to a widget.
  void Forget(WDGT* widget);
  // Sets the default button's mark suppression to (default-mark count > 0).
  void MarkDefault();
  // Container defaults (constructor and Erase).
  void MngrDefaults();
  // The look shared by the compound fields (a field and its members): the
  // kind, the standard ground, and a border of the given width and style in
  // the text colour.
  void CompoundDefaults(uint16_t kind, int borderWidth, unsigned borderStyle);
  // Moves the focus among the members as Tab does, with the given causes;
  // 1 when it moved.
  int TabMembers(int forward, unsigned offerCause, unsigned dropCause);
  // Restores a pointer record's position from the last pointer position.
  void RestorePointer(CRSR_EVNT& e) const {
    e.x = lastPointer.x;
    e.y = lastPointer.y;
  }
};
