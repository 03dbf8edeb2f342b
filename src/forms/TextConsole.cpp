// The text console window.
#include "forms/TextConsole.h"

#include "core/Literals.h"
#include "forms/FontChain.h"
#include "imaging/FreeType.h"
#include "sys/Events.h"
#include "sys/System.h"
#include "widgets/Globals.h"

namespace {
// Runs a window that shows text appended from any thread. Append gathers the text in pending under
// a lock and posts one message; OnMessage answers it on the window's side by calling TakePending,
// which moves the text into the widget. Configure reads font and colours from the global settings
// and runs again on MsgReconfigure. Input goes to the VIEW base first and then to content, and
// button clicks come back from content to the console.
enum : int {
  LiteralClear = 35, LiteralClose = 2, Margin = 8, ButtonHeight = 26, ButtonRow = 34, DefaultWidth = 600,
  DefaultHeight = 250, ScreenGap = 15, Surround = 0xCFC6C6, DefaultInk = 0x6A0904, DefaultSize = 13
};
enum : uint32_t { ConsoleTextFlags = 0x11000, ButtonFlags = 16, ConsoleOpenFlags = 0x180, RedrawValue = 0x20000 };
constexpr int HeapMode = 2;
}  // namespace

void CNSL_CONTENT::OnWidgetNotify(WDGT* widget, unsigned memberId, VRNT const& v, void* data, unsigned code) {
  WDGT_MNGR::OnWidgetNotify(widget, memberId, v, data, code);
  if (console) console->OnWidgetNotify(widget, memberId, v, data, code);
}

CNSL::CNSL() : VIEW(HeapMode) { content.console = this; }

CNSL::~CNSL() { ReleaseFontChain(font); }

int CNSL::Configure(const char16_t* caption, AREA& area) {
  if (caption) title = caption;
  // An empty or inverted area is replaced, and the caller sees the result through the reference.
  // On a 1024 x 768 screen it becomes 409, 503, 1009, 753.
  if (area.left >= area.right || area.top >= area.bottom) {
    int w = System.screenWidth > 0 ? System.screenWidth : 1024, h = System.screenHeight > 0 ? System.screenHeight : 768;
    area = AREA(w - DefaultWidth - ScreenGap, h - DefaultHeight - ScreenGap, w - ScreenGap, h - ScreenGap);
  }
  TEXT<char16_t> face;
  int size = DefaultSize, ink = DefaultInk, ground = Surround;
  // The settings are copied to locals under the lock, so the font search below runs without
  // holding it.
  Global.lock.On();
  face = Global.folderSettings[GLBL_DATA::ConsoleFont];
  if (Global.settings.consoleFontSize > 0) size = Global.settings.consoleFontSize;
  // The signed test makes a colour with its top bit set mean "not set", while 0 still counts as a
  // colour.
  if (int32_t(Global.settings.consoleText) >= 0) ink = int(Global.settings.consoleText);
  if (int32_t(Global.settings.consoleGround) >= 0) ground = int(Global.settings.consoleGround);
  Global.lock.Off();
  // The setting holds the family, a U+0000, then the name as chosen.
  const char16_t* family = face.count && face.data[0] ? face.data : u"dejavu mono";
  // Configure can run more than once, so the earlier font chain is released before the member is
  // overwritten.
  ReleaseFontChain(font);
  font = Global.fontEngine.GrantFont(family, 0, 0, size, nullptr);
  content.Configure(0, nullptr, VRNT(), this, 0);
  text.Configure(ConsoleText, nullptr, VRNT(), &content, ConsoleTextFlags);
  text.SetColors(ink, ground, Surround, 0);
  text.SetBorder(2, 6, NoCoordinate);
  if (font) text.SetFont(font, 0);
  clear_button.Configure(ConsoleClear, Literals[LiteralClear], VRNT(), &content, ButtonFlags);
  close_button.Configure(ConsoleClose, Literals[LiteralClose], VRNT(), &content, ButtonFlags);
  // The members are added on the first run only; their 1 x 1 sizes last until Distribute places
  // them.
  if (!content.memberCount) {
    content.AddMember(&text, Margin, Margin, 1, 1, 0);
    content.AddMember(&clear_button, 0, 0, 1, 1, 0);
    content.AddMember(&close_button, 0, 0, 1, 1, 0);
  }
  return 1;
}

void CNSL::Distribute() {
  int w = size.x, h = size.y;
  content.SetArea(AREA(0, 0, w, h), 0);
  // With h = 250 the text is 200 high and ends at 208, and the buttons run from 216 to 242. The
  // height is held at 0 in a very low window.
  content.EmplaceMember(&text, Margin, Margin, w - 2 * Margin, h - Margin - 42 > 0 ? h - Margin - 42 : 0, 0);
  PAIR s;
  close_button.Planify(s, 0);
  int closeLeft = w - Margin - s.x;
  content.EmplaceMember(&close_button, closeLeft, h - ButtonRow, s.x, ButtonHeight, 0);
  PAIR c;
  clear_button.Planify(c, 0);
  content.EmplaceMember(&clear_button, closeLeft - Margin - c.x, h - ButtonRow, c.x, ButtonHeight, 0);
  content.Distribute();
}

void CNSL::Render(AREA a) { content.Render(a); }

void CNSL::Append(const char16_t* line, long length) {
  if (!line || length <= 0) return;
  bool post = false;
  {
    std::lock_guard<std::mutex> hold(pendingLock);
    // The backlog is cut to its last 50,000 units before the new text is added, so it can exceed
    // that by the length of one append.
    if (pending.count > ConsoleKeptUnits) {
      TEXT<char16_t> kept(pending.data + pending.count - ConsoleKeptUnits, ConsoleKeptUnits);
      pending = kept;
    }
    pending.Append(line, length);
    // Only the first append since the last TakePending posts a message; later ones join the text
    // already waiting.
    post = !posted;
    posted = true;
  }
  // The message goes out after the lock is released, since TakePending takes the same mutex and it
  // is not recursive.
  if (post) System.SendMessage(this, MsgConsoleText, 0, 0);
}

void CNSL::SetNotice(char16_t const* notice, unsigned) {
  if (notice) Append(notice, long(TEXT<char16_t>(notice).count));
}

void CNSL::TakePending() {
  TEXT<char16_t> add;
  {
    std::lock_guard<std::mutex> hold(pendingLock);
    // The text is taken and posted is cleared under one lock, so an append that comes later posts
    // a message of its own and no text is left waiting.
    add = pending;
    pending.Clear();
    posted = false;
  }
  if (!add.count) return;
  TEXT<char16_t> shown(text.text);
  if (shown.count > ConsoleKeptUnits) {
    TEXT<char16_t> kept(shown.data + shown.count - ConsoleKeptUnits, ConsoleKeptUnits);
    shown = kept;
  }
  shown.Append(add);
  VRNT v;
  text.SetValue(v.Assign(shown), RedrawValue);
}

TEXT<char16_t> CNSL::LayText() { return text.text; }

void CNSL::Erase() {
  ReleaseFontChain(font);
  // The destructor releases font too; null keeps it from releasing the same chain twice.
  font = nullptr;
  content.Erase();
  VIEW::Erase();
}

int CNSL::OnKeyPress(KYBD_EVNT& e) {
  if (VIEW::OnKeyPress(e)) return 1;
  content.OnKeyPress(e);
  return 1;
}

#define CNSL_ROUTE(Handler, Record) \
  int CNSL::Handler(Record& e) {    \
    if (VIEW::Handler(e)) return 1; \
    content.Handler(e);             \
    return 1;                       \
  }
CNSL_ROUTE(OnButtonPress, CRSR_EVNT)
CNSL_ROUTE(OnButtonRelease, CRSR_EVNT)
CNSL_ROUTE(OnCursorMove, CRSR_EVNT)
#undef CNSL_ROUTE

int CNSL::OnMessage(MSSG_EVNT& e) {
  if (VIEW::OnMessage(e)) return 1;
  if (e.code == MsgConsoleText) {
    TakePending();
    return 1;
  }
  if (e.code == MsgReconfigure) {
    // The area Configure settles on lands in a local and is dropped, and the null caption keeps
    // the present title.
    AREA none;
    Configure(nullptr, none);
    SetCaption(title.data);
    Distribute();
    return 1;
  }
  return 0;
}

void CNSL::OnWidgetNotify(WDGT*, unsigned memberId, VRNT const&, void*, unsigned code) {
  if (!(code & WnClick)) return;
  if (memberId == ConsoleClose) {
    Close();
  } else if (memberId == ConsoleClear) {
    VRNT v;
    text.SetValue(v.Assign(TEXT<char16_t>()), RedrawValue);
  }
}

CNSL* OpenTextConsole(const char16_t* caption, AREA area, VIEW* owner, unsigned flags, VIEW_CLNT* client,
                      unsigned key) {
  CNSL* console = new CNSL;
  // Configure has to come before Open, because it fills in the title and the area that Open is
  // given.
  console->Configure(caption, area);
  if (!console->Open(console->title.data, area, owner, flags | ConsoleOpenFlags, client, key, &Global.cursors[0],
                     nullptr)) {
    delete console;
    return nullptr;
  }
  return console;
}
