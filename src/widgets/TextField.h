// TEXT_WDGT: the text field. One widget serves as single-line field, numeric
// field, masked (password) field, read-only display and multi-line editor
// with word wrap and an inner vertical scroll bar, chosen by holder flags.
// The text is UTF-16 with U+000A line breaks; the caret and the anchor are
// unit indexes; the step table holds each unit's advance and the stair table
// the first unit of every display line.
#pragma once
#include <cstdint>

#include "core/Spawner.h"
#include "widgets/ScrollBar.h"
#include "widgets/Widget.h"

// Holder flags of the text field.
enum : uint32_t {
  ThReadOnly = 0x1000, ThTextField = 0x2000, ThNumeric = 0x4000, ThMasked = 0x8000, ThMultiLine = 0x10000,
  ThLoseFocusOnReturn = 0x100, ThSelectOnClick = 0x80, ThTakesReturn = 0x40000, ThNoRevert = 0x8000000
};

// Flags of the editing calls: InsertString leaves the anchor before the
// inserted text, so that it is selected; RemoveSelection stops once the text
// changed (its caller lays out and tells); PixelToCharacter gives -1 for a
// point on no character instead of the nearest caret place.
enum : uint32_t { TeSelectInserted = 0x100, TeOnCharacter = 0x200, TeNoFollowUp = 0x400000 };

// Colours of the field.
enum : int32_t {
  FieldGround = 0xF4F2F8,
  FieldDisabledGround = WidgetGround,
  FieldDropGround = 0xEEFFEE,        // the drop target highlight
  FieldSelectionGround = 0xFFCC99,
};

// Notification codes of the text field.
enum : uint32_t {
  TnActivated = 0x400, TnCommitted = 0x800, TnScrolled = 0x20000, TnCaret = 0x100000, TnInserted = 0x800080,
  TnRemoved = 0x1000080
};

class TEXT_WDGT : public WDGT, public WDGT_HLDR {
public:
  enum : uint32_t { TimerTag = 0x5744475D, BarId = 1405, MaxUnits = 0xFFFFFF };

  TEXT<char16_t> text;
  TEXT<char16_t> focusCopy;      // the text when the field last got focus
  TEXT<short> steps;             // advance of every unit
  TEXT<int> stairs;              // first unit of every display line
  int32_t widest;                // widest line in pixels
  int32_t textHeight;            // lines x line height
  int32_t captionWidth;
  int32_t captionColour;
  int32_t textWidth;             // usable (wrap) width
  int32_t lineHeight;
  int32_t visibleHeight;
  int32_t inset;                 // vertical inset
  int32_t maxLength;
  AREA textArea;                 // right of the caption, holder coordinates
  PAIR origin;                   // first line's start inside the text area
  int32_t scrollX, scrollY;
  ROLL_WDGT bar;
  GRPH context;
  AREA caretClip;
  uint32_t caretTimer;
  int32_t caret;
  int32_t anchor;
  int32_t movedStart, movedLength;
  int32_t pressY;
  uint16_t pointerZone;
  int16_t blinkCount;
  uint8_t captionFixed, lineHeightFixed, insetFixed;
  uint8_t focusSelectedAll;
  uint8_t barTracking, selecting, pressInSelection, draggingOut;

  // The caret line as the main thread last computed it (port coordinates),
  // for the blink timer, which draws and reads nothing else.
  struct CARET {
    GRPH* port = nullptr;
    int x = 0, top = 0, bottom = 0;
    int colour = 0;
    int valid = 0;
  };
  CARET caretShape;
  LOCK caretLock;

  TEXT_WDGT();
  ~TEXT_WDGT() override;

  // ---- input handlers
  int OnFocusIn(FCLZ_EVNT& e) override;
  int OnFocusOut(FCLZ_EVNT& e) override;
  int OnKeyPress(KYBD_EVNT& e) override;
  int OnButtonPress(CRSR_EVNT& e) override;
  int OnButtonRelease(CRSR_EVNT& e) override;
  int OnCursorMove(CRSR_EVNT& e) override;
  int OnCursorEnter(CRSR_EVNT& e) override;
  int OnCursorLeave(CRSR_EVNT& e) override;
  int OnMessage(MSSG_EVNT& e) override;
  // Runs an edit command (1046 copy, 1047 cut, 1049 paste, 1056 select all)
  // as its menu command; 1 when the field took it.
  int RunCommand(unsigned command);

  // ---- widget operations
  int Configure(unsigned id, char16_t const* label, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void SetValue(VRNT value, unsigned flags) override;
  int LayGuide(PAIR point, TEXT<char16_t>& out) override;
  int Planify(PAIR& size, int width) override;
  void Distribute() override;
  void Render(AREA area) override;
  int IsValid() override;
  void Erase() override;
  void LosePort() override;
  operator TEXT_WDGT*() override { return this; }

  // ---- holder of the scroll bar
  VIEW* LayWidgetView(WDGT* widget) override;
  GRPH* LayWidgetPort(WDGT* widget, PAIR& offset, AREA& clip, unsigned flags) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;

  // ---- text, caret and selection
  int SetCurrent(int pos, unsigned flags);
  int SetSelection(int start, int count, unsigned flags);
  int NormalizeSelection(int& low, int& high) const;
  int SelectWord(int pos, unsigned flags);
  int InsertString(const char16_t* units, int length, int pos, unsigned flags);
  int RemoveSelection(unsigned flags);
  int RemoveCharacter(int pos);
  void UpdateSteps(int first, int count);
  void UpdateStairs(int from);

  // ---- layout, scrolling and caret
  void SetViewable(int pos, unsigned flags);
  void SetViewport(int x, int y, unsigned flags);
  int CharacterToPixel(int pos, PAIR& out) const;
  int PixelToCharacter(PAIR point, unsigned flags) const;
  void RenderCaret(unsigned flags);
  static int CaretTick(VRNT* value);

  // The line that holds a position (the last stair not above it).
  int LineOf(int pos) const;
  // First unit of a line and the end of its units (before the unit it broke after).
  int LineStart(int line) const { return line < stairs.count ? stairs.data[line] : int(text.count); }
  int LineEnd(int line) const;
  // x of a position within its line, in text pixels.
  int XOf(int pos) const;
  // Units of the character at pos: 2 for a surrogate pair, else 1.
  int UnitsAt(int pos) const;
  // pos itself, or off the middle of a surrogate pair to the side of step.
  int Boundary(int pos, int step) const;
  int IsMultiLine() const { return (holderFlags & ThMultiLine) != 0; }
  int IsReadOnly() const { return (holderFlags & ThReadOnly) != 0; }
  int IsMasked() const { return (holderFlags & ThMasked) != 0; }

private:
  void Defaults();
  void LendText();
  void StopCaret();
  void StartCaret();
  void ComputeCaret();
  void SelectAll();
  // Moves the caret (anchor kept with keep), scrolls it into view and tells.
  void MoveCaret(int pos, int keep);
  void InsertTaken(const TEXT<char16_t>& taken);
  void ScrollBy(int dy);
  int ZoneOf(int x, int y) const;
  int ValidNumeric(const char16_t* units, int length) const;
};
