// PRFR_FORM: the preferences dialog (form 39). A list of eleven pages on the
// left, the page chosen on the right, OK, Cancel and Reset below. OK writes
// back only the pages the user touched; Reset restores the defaults at once.
// PRFR_PAGE is what every page shares: its changed mark, its locked load and
// the conversions between settings and controls.
#pragma once
#include <cstdint>

#include "core/Nodes.h"
#include "widgets/Button.h"
#include "widgets/Container.h"
#include "widgets/List.h"

class FREE_FONT;
class NTWK;
class SNAP_WDGT;
class SURF_MNGR;
class VIEW;
class VIEW_CLNT;
struct CRWL;

// Member ids of the dialog; a page's id is also the value that opens it.
enum : unsigned {
  PreferencePageList = 2117, PreferenceReset = 1072,
  PageInterface = 2118, PageNavigation = 2119, PageLayout = 2120, PageFormatting = 2121, PageJavaScript = 2122,
  PageNetwork = 2123, PageSecurity = 2124, PageCookies = 2125, PageProxies = 2126, PageDownload = 2127,
  PageSearch = 2128
};
enum : int { PreferencePages = 11, PreferenceSlots = 16 };
enum : int { LiteralPreferencesTitle = 520, LiteralFirstPageTitle = 521, LiteralResetQuestion = 723 };
// The page changed mark of a page's state word.
inline constexpr uint32_t PageChanged = WsChanged;
// An opening value that names no page: the page shown last.
inline constexpr uint32_t NoPageNamed = 0x80000000u;

// What the dialog reaches outside itself; tests put their own in.
struct PRFR_SEAMS {
  // Reset's question; 1 when the user agrees.
  int (*confirm)(const char16_t* question, VIEW* view);
  // A notice over the dialog (a failed certificate import).
  void (*notice)(const char16_t* text, const char16_t* detail, VIEW* view);
  // Message 260 to the outermost view of the dialog's window.
  void (*reconfigure)(VIEW* outermost);
  // The network engine the change flags go to.
  NTWK* (*network)();
  // The trusted certificates the security page lists (DER blocks).
  int (*certificates)(LIST<POOL<unsigned char> >& blocks);
  // Runs a form modally for a page (the viewer, the file selector, the
  // engine dialog); RunForm's result.
  int (*run)(unsigned id, const char16_t* title, VRNT value, VIEW* parent, VIEW_CLNT* client, unsigned code,
             unsigned flags);
  // Engine learning for an engine that has an address but no query yet;
  // 1 when it learned one (search engines page).
  int (*learn)(CRWL& engine);
  // The browsing store the cookie settings go to.
  SURF_MNGR* (*store)();
};
extern PRFR_SEAMS PreferenceSeams;
// The engine learning of the web search, which registers itself here.
void RegisterEngineLearning(int (*learn)(CRWL& engine));

// Decimal reading of a number field: blanks, one optional sign, digits up to
// anything else; 0 without digits. Read in 64 bits, clamped to 32.
int32_t ReadDecimal(const TEXT<char16_t>& text);
// A host list as it is stored: lower case, one host a line, every host
// ended by a line feed; blank input gives an empty list.
void NormalizeHostList(TEXT<char>& hosts);
// Every run of white space (blank, tab, line feed, vertical tab, form feed,
// carriage return) shrunk to one blank; nothing trimmed.
void CollapseWhiteSpace(TEXT<char16_t>& text);

// The base of every page: a container whose every notification marks it
// changed, whose load runs under the global lock and whose controls convert
// settings by the shared rules.
class PRFR_PAGE : public WDGT_MNGR {
public:
  enum { PageWidth = 590, PageHeight = 420 };

  // Configure as the base does, with the page's title, and the page's area.
  int Configure(unsigned id, char16_t const* label, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;
  void LoadFields(unsigned phase) override;
  unsigned DumpFields(unsigned phase) override;
  bool IsChanged() const { return (state & PageChanged) != 0; }

protected:
  // The page's title literal.
  virtual int TitleLiteral() const = 0;
  // Builds the members (after the base is configured).
  virtual void Build() = 0;
  // Copies settings into controls and back, the global lock held.
  virtual void Load() = 0;
  virtual void Dump() = 0;
  // What follows a dump, the lock released (the network engine's update).
  virtual void AfterDump() {}
  // What a page does with a notification besides marking itself.
  virtual void Follow(WDGT*, unsigned, VRNT const&, unsigned) {}

  // Posts message 260 to the outermost view holding the page.
  void Reconfigure();
  // Runs the page's rules on a control as its own notification would,
  // marking the page changed (the pages that enable controls by others).
  void ApplyRule(WDGT& control);

  // While set (the copy into the controls), the controls' notifications
  // neither follow the rules nor mark the page.
  bool quiet_ = false;

  // Conversions.
  static int Signaled(const WDGT& w) { return (w.state & WsSignaled) ? 1 : 0; }
  static int EnabledAndSignaled(const WDGT& w) { return (w.state & (WsEnabled | WsSignaled)) == (WsEnabled | WsSignaled); }
  static VRNT WideValue(const TEXT<char16_t>& text);
  static VRNT NumberValue(const char16_t* format, int number);
  static VRNT ByteValue(const TEXT<char>& text);
  static int32_t ColourOf(const SNAP_WDGT& chooser);
  static const TEXT<char16_t>& FieldText(WDGT& field);
  // The value of the list when it is an INT4, else 0x80000000.
  static int32_t ListNumber(const LIST_WDGT& list);
  static void Frame(WDGT_MNGR* page, WDGT& frame, int y, int height);
};

class PRFR_FORM : public WDGT_MNGR {
public:
  LIST_WDGT page_list;
  GATE_WDGT ok_button, cancel_button, reset_button;
  PRFR_PAGE* pages[PreferenceSlots] = {};
  int current = -1;
  FREE_FONT* list_font = nullptr;

  PRFR_FORM() = default;
  ~PRFR_FORM() override;

  int Configure(unsigned id, char16_t const* caption, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void LoadFields(unsigned phase) override;
  unsigned DumpFields(unsigned phase) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;

  // The slot of the page with a widget id; slot 0 when none has it.
  int SlotOf(unsigned pageId) const;
  // Restores the defaults after the user agreed and loads every page again.
  void Reset();

private:
  void Show(int slot);
};

WDGT_MNGR* MakePreferences();

// Gives the network engine the settings of the global data and queues a
// command for each raised change flag; the flags whose command was queued
// are cleared. With `start`, fills the engine's settings before it starts and
// queues nothing.
void PublishNetworkSettings(NTWK& engine, bool start = false);
// The engine the pages report to (the program's, or a test's).
NTWK& PreferencesNetwork();
// Gives the browsing store the cookie settings of the global data (whether
// cookies are kept at all, from embedded and redirected documents, after the
// session, the filter and its hosts) and the engine whether to send them.
void PublishCookieSettings(NTWK& engine, SURF_MNGR& store);
// The store the pages report to (the program's, or a test's).
SURF_MNGR& PreferencesStore();
