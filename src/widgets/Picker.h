// SNAP_WDGT: a field for values better chosen in a dialog than typed: a
// path, a colour or a font. A text field with, at its right, a small button
// that opens the picker form; the form's result comes back to the field as
// its view client.
#pragma once
#include "core/Stock.h"
#include "widgets/Button.h"
#include "widgets/Container.h"
#include "widgets/TextField.h"
#include "widgets/ViewClient.h"

// The holder flags the picker hands on to its text field.
inline constexpr uint32_t SnapFieldFlags =
    ThSelectOnClick | ThReadOnly | ThTextField | ThNumeric | ThMasked | ThMultiLine | ThTakesReturn;

class SNAP_WDGT : public WDGT_MNGR, public VIEW_CLNT {
public:
  enum : unsigned { TextId = 1411, ButtonId = 1412 };
  enum : int { PathKind = 1, FolderKind = 2, FileKind = 3, ColourKind = 4, FontKind = 5 };
  // The picker forms (run through the toolkit's form runner), the codes of
  // their results and the file manager's modes for paths, folders and files.
  enum : unsigned { PathForm = 35, ColourForm = 36, FontForm = 37 };
  enum : unsigned { PathPicked = 1925, FolderPicked = 1926, FilePicked = 1927, ColourPicked = 1966, FontPicked = 2084 };
  enum : unsigned { PickPath = 0x4000, PickFolder = 0x8000, PickFile = 0x10000 };
  // SetValue flag: the text field keeps its text.
  enum : unsigned { KeepText = 0x40000 };

  TEXT_WDGT text;
  GATE_WDGT button;
  int32_t pickerKind;  // 1 to 3 paths (form 35), 4 colour (36), 5 font (37)
  uint8_t buttonGap;   // pixels between the text field and the button
  uint8_t pickerOpen;  // the picker was opened by the button and has not answered

  SNAP_WDGT();
  ~SNAP_WDGT() override;

  int Configure(unsigned id, char16_t const* label, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void SetValue(VRNT value, unsigned flags) override;
  int LayGuide(PAIR point, TEXT<char16_t>& text) override;
  int Planify(PAIR& size, int width) override;
  void Distribute() override;
  void Erase() override;
  operator TEXT_WDGT*() override { return &text; }
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;
  void OnFormResult(unsigned code, VRNT const& result, unsigned bits) override;

  void SetColors(int text, int ground, int surround, unsigned flags);
  void SetFont(FREE_FONT* font, unsigned flags);
  void SetLabel(char16_t const* label, unsigned flags);
  void SetBorder(int width, unsigned style, int colour) { text.SetBorder(width, style, colour); }
  int SetEmblem(STCK_INDX index, int count, unsigned effects);
  int SetEnabled(int on, unsigned flags);
  int PerformSelection();

  // The colour a value names: "INT4" (negative: none) or a text "#rrggbb"; -1 for none.
  static int ParseColour(const VRNT& value);

private:
  void SnapDefaults();
};
