// CLIP_FORM: the content of form 21, the window showing the file manager's
// path clipboard. Selected paths go back to the window to be pasted,
// compressed or removed; Reset empties the clipboard; files dropped on the
// list join it.
#pragma once
#include "core/Nodes.h"
#include "core/Text.h"
#include "widgets/Button.h"
#include "widgets/Container.h"
#include "widgets/List.h"

class DRCT;
class FREE_FONT;
struct MSSG_EVNT;

// Ids of the dialog's own members.
enum : unsigned { ClipList = 1882, ClipPaste = 1049, ClipReset = 1072 };

// Result bits of the dialog's buttons (with bit 1, the accept bit).
enum : unsigned {
  ClipPasteBits = 0x20001, ClipCompressBits = 0x801, ClipRemoveBits = 0x101, ClipResetBits = 0x20000000
};

// Row inks: under a pending cut, and otherwise.
enum : int { ClipCutInk = 0x900000, ClipInk = 0x000090 };

class CLIP_FORM : public WDGT_MNGR {
public:
  DRCT* folder = nullptr;
  LIST<TEXT<char16_t> > paths;
  FREE_FONT* list_font = nullptr;

  LIST_WDGT clip_list;
  GATE_WDGT paste_gate, compress_gate, remove_gate, reset_gate;

  CLIP_FORM() = default;
  ~CLIP_FORM() override;

  int Configure(unsigned id, char16_t const* caption, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void LoadFields(unsigned phase) override;
  unsigned DumpFields(unsigned phase) override;
  int OnMessage(MSSG_EVNT& e) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;
  int HandleDropData(void* data);
  // Adds dropped text (one path or "file://" address a line) when the drop
  // landed on the list; 1 when paths joined the clipboard.
  int TakeDroppedText(const TEXT<char16_t>& text, WDGT* target);
};

// Lets the forms make form 21.
void RegisterClipboardForm();
