// BBBL_FORM: the element information bubble (form 14). The properties of
// one fetched document (name, address, type, size, dimensions, depth or
// frame delay) and buttons to see its source in the user's editor, view it
// and save it.
#pragma once
#include "widgets/Button.h"
#include "widgets/Container.h"
#include "widgets/TextField.h"
#include "widgets/ViewClient.h"

class DCMT;
class FGRT;
class FREE_FONT;

enum : unsigned { BubbleView = 1030, BubbleSource = 1031, BubbleSave = 1039, BubbleClose = 1026 };
enum : unsigned { BubbleSaveResult = 1935 };

// What the bubble knows of an animation through its handler: frame count
// and frame delay in milliseconds (0: none). Set by the movie layer.
struct ANIMATION_FACTS {
  int (*frameCount)(FGRT* handler);
  int (*frameDelay)(FGRT* handler);
};
void RegisterAnimationFacts(const ANIMATION_FACTS* facts);

class BBBL_FORM : public WDGT_MNGR, public VIEW_CLNT {
public:
  enum { Rows = 6 };
  DCMT* document = nullptr;
  FREE_FONT* label_font = nullptr;
  FREE_FONT* value_font = nullptr;
  WDGT frame;
  WDGT labels[Rows];
  TEXT_WDGT values[Rows];
  GATE_WDGT view_button, source_button, save_button, close_button;
  int shown_rows = 0;

  ~BBBL_FORM() override;
  int Configure(unsigned id, char16_t const* caption, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;
  void OnFormResult(unsigned code, VRNT const& value, unsigned bits) override;

  // "%d KB" rounded up; empty for 0 bytes.
  static void SizeText(long bytes, TEXT<char16_t>& out);
  // Pixels, else the hundredths of a vector picture; empty when neither.
  static void DimensionsText(int planned, AREA size, bool vector, TEXT<char16_t>& out);
  // The MIME type, or "<type> animated in <n> frames".
  static void FormatText(const char* mime, int frames, TEXT<char16_t>& out);
  // Content with more than 9 bytes of 0 to 8 among its first 1024 becomes
  // two hexadecimal digits a byte, a line feed after every 32nd.
  static void SourceText(const unsigned char* bytes, long count, TEXT<unsigned char>& out);
  // Writes the source into a new private file of the temporary folder and
  // starts the editor on it once complete; 1 when the editor started.
  int ShowSource();
};

WDGT_MNGR* MakeElementBubble();
