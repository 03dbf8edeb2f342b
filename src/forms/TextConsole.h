// CNSL: a text console window: a read-only text that keeps the last 50,000
// characters written to it, a Clear button and a Close button. Any thread
// may append; the text reaches the window on its own thread.
#pragma once
#include <mutex>

#include "widgets/Button.h"
#include "widgets/Container.h"
#include "widgets/TextField.h"
#include "widgets/View.h"

class FREE_FONT;
class CNSL;

enum : unsigned { ConsoleText = 1030, ConsoleClear = 1059, ConsoleClose = 1026 };
enum : long { ConsoleKeptUnits = 50000 };
// The window's own message: appended text is waiting.
enum : unsigned { MsgConsoleText = 338 };

// The console's widgets; what they tell goes to the console.
class CNSL_CONTENT : public WDGT_MNGR {
public:
  CNSL* console = nullptr;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;
};

class CNSL : public VIEW {
public:
  CNSL_CONTENT content;
  TEXT_WDGT text;
  GATE_WDGT clear_button, close_button;
  FREE_FONT* font = nullptr;
  TEXT<char16_t> title;

  CNSL();
  ~CNSL() override;
  // Sets the title, the area (empty: 600 x 250 in the screen's bottom right
  // corner) and the widgets; 1.
  int Configure(const char16_t* caption, AREA& area);
  // Appends text from any thread.
  void Append(const char16_t* line, long length);
  // What the console shows.
  TEXT<char16_t> LayText();

  void Distribute() override;
  void Render(AREA area) override;
  void SetNotice(char16_t const* notice, unsigned flags) override;
  void Erase() override;
  int OnKeyPress(KYBD_EVNT& e) override;
  int OnButtonPress(CRSR_EVNT& e) override;
  int OnButtonRelease(CRSR_EVNT& e) override;
  int OnCursorMove(CRSR_EVNT& e) override;
  int OnMessage(MSSG_EVNT& e) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;

private:
  std::mutex pendingLock;
  TEXT<char16_t> pending;
  bool posted = false;
  void TakePending();
};

// Makes and opens a console window under the client's key; null when it
// could not be opened.
CNSL* OpenTextConsole(const char16_t* caption, AREA area, VIEW* owner, unsigned flags, VIEW_CLNT* client,
                      unsigned key);
