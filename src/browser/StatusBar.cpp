// The status bar of the browsing window.
#include "browser/StatusBar.h"

#include "browser/BrowserIds.h"
#include "browser/BrowserLinks.h"
#include "core/Literals.h"
#include "core/Tag.h"
#include "forms/FontChain.h"
#include "sys/System.h"
#include "widgets/Globals.h"
#include "widgets/View.h"

namespace {
// Lays a notice line and a network light in a row and keeps the light in step with the link.
// LoadFields reads the link's state, picks the light's image and starts or stops the blink timer.
// A tick reaches the window as a message, and OnTick then flips blinkPhase and runs LoadFields
// again, so blinking ends once the transfers do. A click changes the online setting after a
// confirmation and refreshes through the same method.
constexpr uint32_t BarTag = Tag4("WDGb");
constexpr int NoticeHeight = 21;
constexpr int MemberGap = 6;
constexpr int LedX = 10, LedWidth = 80, LedHeight = 16;
constexpr unsigned LedOnlineFlags = WhFollower | WhSignaled | WhCheckStyle;  // 0x20000C
constexpr unsigned LedSecondImage = 0x100;  // the blinking image: brightened
constexpr unsigned LedOfflineFlags = WhFollower | WhNoClickFocus | WhFlat;   // 0x200090

struct KIND {
  char16_t symbol;
  int32_t colour;
};
const KIND Kinds[] = {
    {0x0020, 0x2C2C2C}, {0x25AA, 0x2C2C2C}, {0x25BA, 0x000066}, {0x25C6, 0x002500}, {0x25C9, 0x800000},
};
}  // namespace

STTS_TOOL::STTS_TOOL() : font(nullptr), ledShown(0), blinkPhase(0), blinkTimer(0), link(nullptr), ticksPosted(0) {}

STTS_TOOL::~STTS_TOOL() {
  StopBlinking();
  ReleaseFonts();
}

MAIN_LINK& STTS_TOOL::Link() { return link ? *link : ProgramLink(); }

void STTS_TOOL::ReleaseFonts() {
  if (font) {
    // The notice must let go of the font first, or it would be left holding a released chain.
    notice.SetFont(nullptr, 0);
    ReleaseFontChain(font);
  }
}

void STTS_TOOL::StopBlinking() { StopWidgetTimer(blinkTimer); }

// A kind of 5 or more falls back to entry 0, so 7 gives 0x0020.
char16_t STTS_TOOL::KindSymbol(unsigned kind) { return Kinds[kind < 5 ? kind : 0].symbol; }

int32_t STTS_TOOL::KindColour(unsigned kind) { return Kinds[kind < 5 ? kind : 0].colour; }

int STTS_TOOL::Configure(unsigned i, char16_t const*, VRNT v, WDGT_HLDR* h, unsigned flags) {
  if (!WDGT_MNGR::Configure(i, nullptr, v, h, flags | McRow)) return 0;
  label.Clear();
  if (!font) font = Global.fontEngine.GrantFont(u"HelveticaNeue", 2, 4, 12, nullptr);
  SetArea(AREA(0, 0, 0, NoticeHeight), 0);
  gap = MemberGap;
  notice.Configure(StatusNoticeId, nullptr, VRNT(), this, WhStretch);
  if (font) notice.SetFont(font, 0);
  AddMember(&notice, 0, 0, 0, NoticeHeight, 0);
  led.Configure(StatusLedId, nullptr, VRNT(), this, 0);
  AddMember(&led, LedX, 0, LedWidth, LedHeight, 0);
  return 1;
}

void STTS_TOOL::LoadFields(unsigned) {
  MAIN_LINK& l = Link();
  if (l.Online() && l.ConnectionAvailable()) {
    // The light is set up only on the change to online; later passes, ticks included, just choose
    // between its two images.
    if (!ledShown) {
      led.Configure(StatusLedId, nullptr, VRNT(), this, LedOnlineFlags);
      led.SetEmblem(STCK_INDX(stock_icon_green_led), 2, LedSecondImage);
      ledShown = 1;
      blinkPhase = 1;
    }
    if (l.Transfers() <= 0) {
      led.SelectEmblem(0, WfRender);
      StopBlinking();
    } else {
      led.SelectEmblem(blinkPhase, WfRender);
      // Ticks come back through here, so the check for a running timer keeps them from starting
      // another.
      if (!blinkTimer) blinkTimer = StartWidgetTimer(&STTS_TOOL::LedTick, this, BarTag, LedPeriodMs);
    }
  } else if (ledShown) {
    StopBlinking();
    led.Configure(StatusLedId, nullptr, VRNT(), this, LedOfflineFlags);
    led.SetEmblem(STCK_INDX(stock_icon_offline), 1, 0);
    led.SelectEmblem(0, WfRender);
    ledShown = 0;
  }
  update |= WuContent;
  update &= ~WuFields;
}

int STTS_TOOL::LedTick(VRNT* value) {
  STTS_TOOL* bar = static_cast<STTS_TOOL*>(TimerWidget(value, BarTag));
  // This runs off the window's thread, hence the atomic read; a zero ticket ends the timer.
  if (!bar || !__atomic_load_n(&bar->blinkTimer, __ATOMIC_ACQUIRE)) return 0;
  VIEW* view = bar->LayView();
  // With no view, or a message not accepted, the tick is dropped uncounted but the timer goes on.
  if (!view || !System.SendMessage(view, MsgLedTick, reinterpret_cast<long>(bar), 0)) return 1;
  __atomic_add_fetch(&bar->ticksPosted, 1u, __ATOMIC_ACQ_REL);
  return 1;
}

void STTS_TOOL::OnTick() {
  // A tick posted before the timer was stopped can still arrive; it must not flip the light.
  if (!blinkTimer) return;
  blinkPhase ^= 1;
  LoadFields(0);
}

void STTS_TOOL::OnWidgetNotify(WDGT*, unsigned i, VRNT const&, void*, unsigned code) {
  if (i != StatusLedId || !(code & WnClick)) return;
  MAIN_LINK& l = Link();
  VIEW* parent = LayView();
  if (!l.Online()) {
    if (l.Confirm(LitOpenConnection, parent)) {
      l.SetOnline(true);
      l.UpdateProfile();
      if (l.InterfaceExists() && !l.ConnectionAvailable() && l.OpenNetworkConnection()) l.CheckConnection();
    }
  } else if (l.Confirm(LitCloseConnection, parent)) {
    l.SetOnline(false);
    l.UpdateProfile();
  }
  LoadFields(0);
}

int STTS_TOOL::SetNotice(const char16_t* text, unsigned kind) {
  TEXT<char16_t> line;
  // Without text the line stays empty, symbol included; kind 2 with "Done" gives 0x25BA, two
  // spaces and Done.
  if (text && *text) {
    line.Append(int(KindSymbol(kind)));
    line.Append(u"  ");
    line.Append(text);
  }
  notice.SetColors(KindColour(kind), NoCoordinate, NoCoordinate, WfRender);
  notice.SetLabel(line.data, WfRender);
  return 1;
}

void STTS_TOOL::Erase() {
  StopBlinking();
  ReleaseFonts();
  // With ledShown cleared, the next LoadFields that finds a connection sets the light up anew.
  ledShown = blinkPhase = 0;
  notice.Erase();
  led.Erase();
  WDGT_MNGR::Erase();
}
