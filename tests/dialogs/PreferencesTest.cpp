// The preferences dialog: which page opens, what OK writes and what it
// leaves, Reset, the change flags the network engine receives, and the
// settings pages' own rules and conversions.
#include <cstdlib>

#include "HTProxy.h"
#include "PreferencesKit.h"
#include "core/Literals.h"
#include "sys/Events.h"

namespace {

using namespace prefs;

struct Preferences : PREFERENCES_TEST {};

// A part of the settings file standing for the drawing tools' record.
class NO_PART : public GLBL_PART {
public:
  int Configure(const char16_t*) override { return 1; }
  void Erase() override {}
  int Serialize(ARCH&) override { return 1; }
};

// Opening with a page number selects that page, and anything unusable falls back to slot 0.
// Without a number the page stored by the last OK is used.
TEST_F(Preferences, OpensThePageAskedForOrTheOneShownLast) {
  // The tag counts as well as the number: PageCookies opens slot 7 as a Quad but slot 0 as an
  // Int4. The unknown 9999 and the value with its top bit set also give slot 0.
  const struct {
    uint32_t tag;
    uint32_t value;
    int slot;
  } rows[] = {{VRNT::Quad, 0, 0},          {VRNT::Quad, PageSearch, 10}, {VRNT::Quad, 9999, 0},
              {VRNT::Quad, PageCookies, 7}, {VRNT::Int4, PageCookies, 0}, {VRNT::Quad, 0x80000000u, 0}};
  for (const auto& r : rows) {
    VRNT v;
    v.Set(nullptr, r.tag, 0);
    // Written straight into the variant, so that each tag can be paired with each number whatever
    // the setters would do.
    v.value = long(r.value);
    PRFR_FORM* f = Show(v);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->current, r.slot) << r.value;
    EXPECT_EQ(f->page_list.current, r.slot);
    EXPECT_TRUE(f->pages[r.slot]->state & WsVisible);
    EXPECT_EQ(Shown(*f), u"Preferences");
    Cancel(f);
  }
  // OK on the Cookies page: the next opening without a page shows it;
  // a later Cancel on another page keeps it.
  PRFR_FORM* f = ShowPage(PageCookies);
  Ok(f);
  // The low two bits of the result tell how the dialog ended: 1 after OK, 2 after Cancel.
  EXPECT_EQ(LastBits() & 3, 1u);
  EXPECT_EQ(Global.preferencePage, int(PageCookies));
  f = Show();
  EXPECT_EQ(f->current, 7);
  Choose(f, 1);
  EXPECT_EQ(f->current, 1);
  // Choosing another page must also hide the one left, or two pages would be visible at once.
  EXPECT_FALSE(f->pages[7]->state & WsVisible);
  Cancel(f);
  EXPECT_EQ(LastBits() & 3, 2u);
  EXPECT_EQ(Global.preferencePage, int(PageCookies));
  EXPECT_EQ(Show()->current, 7);
}

// The page itself is concluded here, not the form, and the client must still receive the dialog's
// cancel result.
TEST_F(Preferences, EscapeInAPageCancelsTheDialog) {
  PRFR_FORM* f = ShowPage(PageNavigation);
  auto* page = Page<NVGT_CLST>(f, PageNavigation);
  page->zoom.SetValue(Wide(u"300"), 0);
  // The notification makes this a real edit, so the zoom of 100 at the end shows that a touched
  // page is discarded too.
  page->OnWidgetNotify(&page->zoom, PrefZoom, VRNT(), nullptr, WnValue);
  page->Conclude(CbCancelled);
  ASSERT_FALSE(client.results.empty());
  EXPECT_EQ(LastBits() & 3, 2u);
  EXPECT_EQ(Global.settings.zoom, 100);
}

TEST_F(Preferences, OkWritesOnlyTheTouchedAndTheSelfMarkingPages) {
  PRFR_FORM* f = Show();
  // Each page has to be visited, because a self-marking page is marked when it is shown. An OK
  // that never visits the Network page queues no online mode, as the language test shows.
  for (int slot = 0; slot < PreferencePages; ++slot) Choose(f, slot);
  // Slots 2, 4, 5 and 7 mark themselves on loading. The other seven stay unmarked although they
  // were shown.
  const bool marked[PreferencePages] = {false, false, true, false, true, true, false, true, false, false, false};
  for (int slot = 0; slot < PreferencePages; ++slot) EXPECT_EQ(f->pages[slot]->IsChanged(), marked[slot]) << slot;
  // Settings changed behind the dialog: only the dumped pages put their
  // shown values back.
  Global.settings.zoom = 777;                  // Navigation, not dumped
  Global.settings.showImages = 0;              // Layout, dumped
  Global.settings.enableScripts = 0;           // JavaScript, dumped
  Global.settings.resultsPerEngine = 5;        // Search, not dumped
  Global.settings.consoleFontSize = 99;        // Interface, not dumped
  // A list of one engine replaces the loaded one. Were the Search page written back, its own list
  // would take the place of this single entry and the count would differ.
  Global.engines.Erase();
  CRWL engine;
  engine.name = u"kept";
  Global.engines.AppendItem(&engine);
  Commands();
  Ok(f);
  EXPECT_EQ(Global.settings.zoom, 777);
  EXPECT_EQ(Global.settings.showImages, 1);
  EXPECT_EQ(Global.settings.enableScripts, 1);
  EXPECT_EQ(Global.settings.resultsPerEngine, 5);
  EXPECT_EQ(Global.settings.consoleFontSize, 99);
  EXPECT_EQ(Global.engines.LayItemCount(), 1);
  EXPECT_EQ(Record().reconfigures, 0);
  // The Network page marks itself, so its OK sends the online mode although nothing was edited. No
  // credentials command follows, since the identity is the same.
  EXPECT_EQ(Commands(), std::vector<uint64_t>{NetCommand(NTWK_ONLINE_MODE, 1)});
  // The loop ended on slot 10, which is the Search page, and OK stores the page shown at that
  // moment.
  EXPECT_EQ(Global.preferencePage, int(PageSearch));
}

// First declines the question and finds everything as it was, then accepts it and checks three
// groups: values back at their defaults, values kept, and pages reloaded from the result.
TEST_F(Preferences, ResetRestoresTheDefaultsAndKeepsWhatItNames) {
  GLBL_BLCK& s = Global.settings;
  Global.homePage = "http://home.example/";
  Global.wideSettings[GLBL_DATA::UserStylePath] = u"/tmp/user.css";
  Global.wideSettings[GLBL_DATA::UserScriptPath] = u"/tmp/user.js";
  Global.wideSettings[GLBL_DATA::SerifFont] = u"x";
  Global.byteSettings[GLBL_DATA::SelectedHosts] = "a.example\n";
  Global.byteSettings[GLBL_DATA::HttpProxy] = "proxy.example";
  Global.folderSettings[GLBL_DATA::TextEditor] = u"/usr/bin/ed";
  s.proxyPorts[0] = 3128;
  s.proxyPorts[4] = 9;
  s.useProxy[0] = 1;
  s.zoom = 300;
  s.tabulation = 0;
  s.darkScheme = 1;
  s.cookieFilter = 4;
  s.browserAspect = 1;
  s.enableScripts = 0;
  s.warnScriptRedirect = 1;
  s.userScript = 1;
  // Counted before the custom entry is added. The same count after the reset proves that the
  // system's associations were neither lost nor loaded twice.
  const int systemOpeners = Global.openers.LayItemCount();
  OPNR custom;
  custom.type = u"custom-type";
  custom.application = u"/usr/bin/custom";
  Global.openers.AppendItem(&custom);
  PRFR_FORM* f = ShowPage(PageProxies);
  Record().answer = 0;
  Click(f, f->reset_button);
  EXPECT_EQ(Global.openers.LayItemCount(), systemOpeners + 1);
  EXPECT_EQ(Record().questions, 1);
  EXPECT_EQ(s.zoom, 300);  // declined: nothing changes
  Record().answer = 1;
  Click(f, f->reset_button);
  // The dialog was opened on Proxies, but an accepted reset goes back to the first page.
  EXPECT_EQ(f->current, 0);
  EXPECT_EQ(s.zoom, 100);
  EXPECT_EQ(s.tabulation, 2);
  EXPECT_EQ(s.darkScheme, 0);
  EXPECT_EQ(s.cookieFilter, 1);
  EXPECT_EQ(s.useProxy[0], 0);
  EXPECT_EQ(s.browserAspect, 0);
  // The ten script switches are read as consecutive bytes from enableScripts on, so this table
  // depends on the order and the one-byte size of those fields in GLBL_BLCK. A field added between
  // them shifts the comparison.
  const uint8_t scripts[10] = {1, 1, 0, 1, 1, 0, 1, 1, 0, 0};
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&s)[offsetof(GLBL_BLCK, enableScripts) + i], scripts[i]) << i;
  EXPECT_EQ(Str(Global.wideSettings[GLBL_DATA::SerifFont]), u"dejavu serif");
  // The custom associations are erased, the system's loaded once.
  EXPECT_EQ(Global.openers.LayItemCount(), systemOpeners);
  for (OPNR* o = Global.openers.FirstItem(); o; o = Global.openers.NextItem()) EXPECT_NE(Str(o->type), u"custom-type");
  // Kept by the reset.
  EXPECT_EQ(Narrow8(Global.homePage), "http://home.example/");
  EXPECT_EQ(Str(Global.wideSettings[GLBL_DATA::UserStylePath]), u"/tmp/user.css");
  EXPECT_EQ(Str(Global.wideSettings[GLBL_DATA::UserScriptPath]), u"/tmp/user.js");
  EXPECT_EQ(Narrow8(Global.byteSettings[GLBL_DATA::SelectedHosts]), "a.example\n");
  EXPECT_EQ(Narrow8(Global.byteSettings[GLBL_DATA::HttpProxy]), "proxy.example");
  EXPECT_EQ(Str(Global.folderSettings[GLBL_DATA::TextEditor]), u"/usr/bin/ed");
  EXPECT_EQ(s.proxyPorts[0], 3128);
  EXPECT_EQ(s.proxyPorts[4], 9);
  // The identity is rebuilt: the identification may have changed.
  EXPECT_EQ(Global.changeFlags[GLBL_DATA::CredentialsChanged], 1);
  // Every page holds the defaults now, the proxies page its kept ports.
  auto* proxies = Page<PRXY_CLST>(f, PageProxies);
  // The kept port is shown again while its switch is off: useProxy went back to 0 but
  // proxyPorts[0] stayed 3128.
  EXPECT_EQ(Str(proxies->ports[0].text), u"3128");
  EXPECT_FALSE(proxies->use[0].state & WsSignaled);
  auto* layout = Page<FTRS_CLST>(f, PageLayout);
  EXPECT_EQ(layout->tabulation.current, 2);
  // The reset has already written the settings, so Cancel does not bring the old ones back: zoom
  // stays 100 and not 300.
  Cancel(f);
  EXPECT_EQ(s.zoom, 100);
  EXPECT_EQ(s.tabulation, 2);
}

// Three rounds with OK: the page untouched, the language in force picked again, and another
// language picked. Only the last may rebuild the windows and renew the engine's identity.
TEST_F(Preferences, ANewInterfaceLanguageRebuildsTheWindowsOnce) {
  PRFR_FORM* f = Show();
  auto* page = Page<SKIN_CLST>(f, PageInterface);
  EXPECT_EQ(page->language.current, 2);
  Ok(f);  // not touched: not dumped
  EXPECT_EQ(Record().reconfigures, 0);
  f = Show();
  page = Page<SKIN_CLST>(f, PageInterface);
  // Picking marks the page, so it is dumped this time. The rebuild depends on the language
  // differing from the one in force, not on the page being marked.
  Pick(page, page->language, 2);  // the language in force
  Ok(f);
  EXPECT_EQ(Record().reconfigures, 0);
  EXPECT_TRUE(Commands().empty());
  f = Show();
  page = Page<SKIN_CLST>(f, PageInterface);
  Pick(page, page->language, 1);
  EXPECT_EQ(Str(page->language.LayOptionLabel(1)), u"Deutsch");
  Ok(f);
  EXPECT_EQ(Literals.row, 1);
  // The setting holds a language number and not the list index: entry 1 is stored as 28, while the
  // literals use row 1.
  EXPECT_EQ(Global.settings.language, 28);
  EXPECT_EQ(Global.settings.languageChosen, 1);  // kept over the locale's on later starts
  EXPECT_EQ(Record().reconfigures, 1);
  EXPECT_EQ(Commands(), std::vector<uint64_t>{NetCommand(NTWK_CREDENTIALS, 0)});
  // The profile may be read only while this hold lives. It lasts to the end of the test, after the
  // last use of the dialog.
  auto hold = Ring().LockProfile();
  EXPECT_EQ(Ring().profile.language, 28);
}

TEST_F(Preferences, InterfaceSwitchesAndNumbersAreReadAsTyped) {
  // Leading blanks and one sign are accepted, then digits up to the first other character, so "
  // 12pt" gives 12. Without digits the result is 0, as for " - 3", where a blank follows the sign.
  // Numbers too large for 32 bits stop at the nearest limit.
  const struct {
    const char16_t* typed;
    int32_t stored;
  } rows[] = {{u" 12pt", 12}, {u"-3", -3}, {u"pt", 0}, {u"+7", 7}, {u"", 0}, {u"99999999999", INT32_MAX},
              {u"-99999999999", INT32_MIN}, {u" - 3", 0}};
  for (const auto& r : rows) EXPECT_EQ(ReadDecimal(TEXT<char16_t>(r.typed)), r.stored) << Narrow(r.typed);
  PRFR_FORM* f = Show();
  auto* page = Page<SKIN_CLST>(f, PageInterface);
  // The field shows its number with a leading blank, which is why the reader has to skip blanks.
  EXPECT_EQ(Str(page->console_size.text.text), u" 13");
  Type(page, page->console_size, u" 12pt");
  Tick(page, page->switches[0], 0);
  Tick(page, page->switches[0], 1);  // back as it was: nothing announced
  // Tooltips are stored without a rebuild, unlike switch 0, whose real change in the second round
  // asks for one.
  Tick(page, page->switches[2], 0);
  Ok(f);
  EXPECT_EQ(Global.settings.consoleFontSize, 12);
  EXPECT_EQ(Global.settings.showTooltips, 0);
  EXPECT_EQ(Record().reconfigures, 0);
  f = Show();
  page = Page<SKIN_CLST>(f, PageInterface);
  Tick(page, page->switches[0], 0);
  Ok(f);
  EXPECT_EQ(Global.settings.fixMainMenu, 0);
  EXPECT_EQ(Record().reconfigures, 1);
}

TEST_F(Preferences, NavigationStoresTheStartActionModelAndHomePage) {
  PRFR_FORM* f = ShowPage(PageNavigation);
  auto* page = Page<NVGT_CLST>(f, PageNavigation);
  EXPECT_TRUE(page->start[1].state & WsSignaled);  // default 1: a new subject
  EXPECT_EQ(page->model.current, 1);
  // The field shows a percent sign. Reading stops at it, so "150%" below is stored as 150.
  EXPECT_EQ(Str(page->zoom.text.text), u" 100%");
  Pick(page, page->model, 5);
  EXPECT_EQ(Str(page->model.LayOptionLabel(5)), u"Tiled 3x2");
  Type(page, page->home_page, u"http://ex\u00e4mple.org/");
  Type(page, page->zoom, u"150%");
  Ok(f);
  EXPECT_EQ(Global.settings.pageModel, 5);
  EXPECT_EQ(Global.settings.zoom, 150);
  // The home page is kept as UTF-8 bytes: the single character U+00E4 becomes C3 A4, and turns
  // back into one character when the page is loaded again.
  EXPECT_EQ(Narrow8(Global.homePage), "http://ex\xc3\xa4mple.org/");
  f = ShowPage(PageNavigation);
  page = Page<NVGT_CLST>(f, PageNavigation);
  EXPECT_EQ(Str(page->home_page.text), u"http://ex\u00e4mple.org/");
  // Set without a notification, so this alone does not mark the page. The Type call after it does,
  // and OK then stores both. With no start button set, atStart becomes 0.
  page->start[1].SetSignaled(0, 0);
  Type(page, page->sizes[0], u"");
  Ok(f);
  EXPECT_EQ(Global.settings.atStart, 0);
  EXPECT_EQ(Global.settings.overlapWidth, 0);
}

// Check 0 rules checks 1 to 4, and check 3 rules check 4. The list of request languages drives
// check 10, and the path of the style sheet drives the user style switch.
TEST_F(Preferences, LayoutEnablingRulesAndTheRequestLanguage) {
  PRFR_FORM* f = ShowPage(PageLayout);
  auto* page = Page<FTRS_CLST>(f, PageLayout);
  EXPECT_TRUE(page->IsChanged());  // marked by its own load
  for (int i = 1; i <= 4; ++i) EXPECT_TRUE(page->checks[i].state & WsEnabled) << i;
  Tick(page, page->checks[0], 0);
  for (int i = 1; i <= 4; ++i) EXPECT_FALSE(page->checks[i].state & WsEnabled) << i;
  Tick(page, page->checks[0], 1);
  Tick(page, page->checks[3], 0);
  EXPECT_FALSE(page->checks[4].state & WsEnabled);  // Play sounds follows SWF
  Tick(page, page->checks[0], 0);
  // Check 3 is still off here. Turning check 0 on enables its four dependents without looking at
  // check 3.
  Tick(page, page->checks[0], 1);
  EXPECT_TRUE(page->checks[4].state & WsEnabled);  // all four again, sounds too
  Pick(page, page->request_list, 28);
  // An entry other than the first ticks the request language switch and entry 0 clears it, so
  // picking 40 stores both requestLanguage 1 and pageLanguage 40.
  EXPECT_TRUE(page->checks[10].state & WsSignaled);
  Pick(page, page->request_list, 0);
  EXPECT_FALSE(page->checks[10].state & WsSignaled);
  Pick(page, page->request_list, 40);
  EXPECT_EQ(Str(page->request_list.LayOptionLabel(40)), u"French");
  Commands();
  Ok(f);
  EXPECT_EQ(Global.settings.requestLanguage, 1);
  EXPECT_EQ(Global.settings.pageLanguage, 40);
  EXPECT_EQ(Commands(), std::vector<uint64_t>{NetCommand(NTWK_CREDENTIALS, 0)});
  // Shown again and accepted untouched: written back, nothing announced,
  // the style file read again.
  std::string css = data.file("user.css");
  FILE* out = fopen(css.c_str(), "w");
  fputs("p{color:red}", out);
  fclose(out);
  Global.wideSettings[GLBL_DATA::UserStylePath] = TEXT<char16_t>(std::u16string(css.begin(), css.end()).c_str());
  // The page marks itself on loading, so OK writes it and reads the style file although nothing
  // was touched. The identity has not changed, so the ring stays empty.
  f = ShowPage(PageLayout);
  Ok(f);
  EXPECT_TRUE(Commands().empty());
  EXPECT_EQ(Narrow8(Global.userStyleText), "p{color:red}");
  f = ShowPage(PageLayout);
  page = Page<FTRS_CLST>(f, PageLayout);
  // Clearing the path makes the page untick the user style switch itself. OK then empties the text
  // read earlier.
  Type(page, page->style_sheet, u"");
  EXPECT_FALSE(page->user_styles.state & WsSignaled);
  Ok(f);
  EXPECT_TRUE(Global.userStyleText.IsEmpty());
}

TEST_F(Preferences, FormattingStoresFontsColoursAndSizes) {
  TEXT<char16_t> stored, out;
  // A stored font can hold two names with a zero between them, and the second is the one to show.
  // Here 11 characters, the zero and 16 more make the length 28, which must be given because the
  // text contains a zero.
  stored.Load(u"dejavu sans\0DejaVu Sans Bold", 28);
  FRMT_CLST::ShownFontName(stored, out);
  EXPECT_EQ(Str(out), u"DejaVu Sans Bold");
  // The first name is empty here, and the part after the zero is still found. A text without a
  // zero, as in the next case, is shown whole.
  stored.Load(u"\0x", 2);
  FRMT_CLST::ShownFontName(stored, out);
  EXPECT_EQ(Str(out), u"x");
  stored = u"dejavu sans";
  FRMT_CLST::ShownFontName(stored, out);
  EXPECT_EQ(Str(out), u"dejavu sans");

  // With its top bit set the value is no colour, so the field starts empty and OK stores it as -1.
  Global.settings.linkColour = 0x80000000u;
  PRFR_FORM* f = ShowPage(PageFormatting);
  auto* page = Page<FRMT_CLST>(f, PageFormatting);
  EXPECT_EQ(Str(page->fonts[0].text.text), u"dejavu sans");
  EXPECT_EQ(Str(page->sizes[0].text.text), u" 16");
  EXPECT_TRUE(page->colours[1].text.text.IsEmpty());
  VRNT none;
  // Set without a notification. The edits after it mark the page, and OK then writes all its
  // fields, this one included.
  page->colours[0].SetValue(none.SetInt4(-1), 0);  // cleared by the user
  Type(page, page->fonts[3], u"");
  Type(page, page->sizes[1], u"  24");
  Ok(f);
  const std::u16string standard = Str(Global.wideSettings[GLBL_DATA::StandardFont]);
  // Even the untouched font is rewritten, with its name on both sides of the zero: 11 + 1 + 11 =
  // 23 characters.
  EXPECT_EQ(standard, std::u16string(u"dejavu sans\0dejavu sans", 23));
  // An emptied font keeps the same form with two empty names, which leaves just the zero.
  EXPECT_EQ(Str(Global.wideSettings[GLBL_DATA::SansFont]), std::u16string(1, u'\0'));
  EXPECT_EQ(int32_t(Global.settings.backgroundColour), -1);
  EXPECT_EQ(int32_t(Global.settings.linkColour), -1);
  EXPECT_EQ(Global.settings.visitedColour, 0x800080u);
  EXPECT_EQ(Global.settings.inputFontSize, 24);
}

// Check 0 rules all the others and the script path. Below it check 3 rules 4 and 5, and check 6
// rules 7.
TEST_F(Preferences, JavaScriptSwitchesEnableOneAnother) {
  Global.settings.enableScripts = 0;
  PRFR_FORM* f = ShowPage(PageJavaScript);
  auto* page = Page<JVSC_CLST>(f, PageJavaScript);
  // The rules must already hold when the page is loaded with scripts off, before a click has been
  // handled.
  for (int i = 1; i < JVSC_CLST::Checks; ++i) EXPECT_FALSE(page->checks[i].state & WsEnabled) << i;
  EXPECT_FALSE(page->script_path.state & WsEnabled);
  Tick(page, page->checks[0], 1);
  for (int i = 1; i < JVSC_CLST::Checks; ++i) EXPECT_TRUE(page->checks[i].state & WsEnabled) << i;
  EXPECT_TRUE(page->script_path.state & WsEnabled);
  Tick(page, page->checks[3], 0);
  EXPECT_FALSE(page->checks[4].state & WsEnabled);
  EXPECT_FALSE(page->checks[5].state & WsEnabled);
  Tick(page, page->checks[6], 0);
  EXPECT_FALSE(page->checks[7].state & WsEnabled);
  Ok(f);
  EXPECT_EQ(Global.settings.enableScripts, 1);
  EXPECT_EQ(Global.settings.scriptsOpenPages, 0);
  EXPECT_EQ(Global.settings.scriptsSendForms, 0);
}

TEST_F(Preferences, NetworkPageQueuesTheOnlineModeAndTheIdentity) {
  PRFR_FORM* f = ShowPage(PageNetwork);
  auto* page = Page<NTWK_CLST>(f, PageNetwork);
  Tick(page, page->checks[0], 0);
  int disabled = 0;
  for (int i = 1; i < 6; ++i) disabled += !(page->checks[i].state & WsEnabled);
  for (TEXT_WDGT& t : page->limits) disabled += !(t.state & WsEnabled);
  disabled += !(page->aspect.state & WsEnabled);
  // Five checks, three limits and the aspect list: 5 + 3 + 1 = 9 controls follow the network
  // switch.
  EXPECT_EQ(disabled, 9);
  // Text without digits reads as 0, so the retries become 0 and do not keep their former value.
  Type(page, page->limits[0], u"many");
  Commands();
  Ok(f);
  EXPECT_EQ(Global.settings.enableNetwork, 0);
  EXPECT_EQ(Global.settings.retries, 0);
  EXPECT_EQ(Commands(), std::vector<uint64_t>{NetCommand(NTWK_ONLINE_MODE, 0)});
  {
    // The braces end the hold before the dialog is used again, since a later OK publishes into the
    // same profile.
    auto hold = Ring().LockProfile();
    EXPECT_FALSE(Ring().profile.online);
  }
  // The identification: one credentials command for a change, none for
  // the same mode again.
  for (int round = 0; round < 2; ++round) {
    f = ShowPage(PageNetwork);
    page = Page<NTWK_CLST>(f, PageNetwork);
    Pick(page, page->aspect, 1);
    Ok(f);
    // An OK with this page sends the online mode in both rounds, ahead of the credentials. In
    // round 1 the aspect is already 1, so the credentials command is missing.
    std::vector<uint64_t> expected{NetCommand(NTWK_ONLINE_MODE, 0)};
    if (round == 0) expected.push_back(NetCommand(NTWK_CREDENTIALS, 0));
    EXPECT_EQ(Commands(), expected) << round;
  }
  EXPECT_EQ(Global.settings.browserAspect, 1);
  auto hold = Ring().LockProfile();
  EXPECT_EQ(Str(Ring().profile.appName), std::u16string(TraditionalUserAgent));
}

// Follows the proxies from the page through the settings and the engine's profile to libwww's own
// proxy lists, then checks a second OK with different input.
TEST_F(Preferences, ProxiesAreRegisteredOnEveryOk) {
  PRFR_FORM* f = ShowPage(PageProxies);
  auto* page = Page<PRXY_CLST>(f, PageProxies);
  // Port 0 means that none is set and is shown as an empty field, not as a zero.
  EXPECT_TRUE(page->ports[0].text.IsEmpty());
  Tick(page, page->use[0], 1);
  Type(page, page->hosts[0], u"proxy.example.net");
  Tick(page, page->use[2], 1);  // FTP ticked without a host
  Type(page, page->bypass, u"A.Example  b.example\n");
  Ok(f);
  // One command covers the two switches, the host and the bypass list. It carries no data; the
  // values are taken from the profile.
  EXPECT_EQ(Commands(), std::vector<uint64_t>{NetCommand(NTWK_PROXIES, 0)});
  EXPECT_EQ(Narrow8(Global.byteSettings[GLBL_DATA::ProxyBypass]), "a.example\nb.example\n");
  {
    auto hold = Ring().LockProfile();
    EXPECT_TRUE(Ring().profile.proxies[0].enabled);
    // The profile gets the host with a scheme in front, although the page was given the bare name.
    EXPECT_EQ(Narrow8(Ring().profile.proxies[0].host), "http://proxy.example.net");
    EXPECT_EQ(Ring().profile.proxies[0].port, 0);
  }
  // The test does the engine's part by hand here, because queuing the command does not itself
  // register anything with the library.
  Ring().RegisterProxies();
  char* found = HTProxy_find("http://www.example.org/");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(std::string(found), "http://proxy.example.net/");  // the library drops the default port
  free(found);
  // FTP was ticked but has no host, so no proxy was registered for it.
  EXPECT_EQ(HTProxy_find("ftp://files.example.org/"), nullptr);
  EXPECT_EQ(HTProxy_find("http://b.example/"), nullptr);
  EXPECT_EQ(HTProxy_find("http://www.a.example/"), nullptr);
  // Touched but unchanged: registered again all the same. A name and
  // password typed into a host are not kept.
  f = ShowPage(PageProxies);
  page = Page<PRXY_CLST>(f, PageProxies);
  Type(page, page->ports[1], u"8");
  Type(page, page->hosts[1], u"user:secret@proxy.example.net");
  Ok(f);
  EXPECT_EQ(Commands(), std::vector<uint64_t>{NetCommand(NTWK_PROXIES, 0)});
  EXPECT_TRUE(Global.byteSettings[GLBL_DATA::HttpsProxy].IsEmpty());
  f = ShowPage(PageProxies);
  // The port typed beside the rejected host is kept, so refusing the host does not discard the
  // rest of the page.
  EXPECT_EQ(Str(Page<PRXY_CLST>(f, PageProxies)->ports[1].text), u" 8");
  // The library's lists are shared by the process and would otherwise redirect lookups in later
  // tests.
  HTProxy_deleteAll();
  HTNoProxy_deleteAll();
}

TEST_F(Preferences, AFullRingKeepsTheChangeForTheNextUpdate) {
  Commands();
  // Fills the ring to its last place, so that the command of the coming OK cannot be queued.
  for (int i = 0; i < NTWK_RING_SIZE; ++i) ASSERT_EQ(Ring().PostCommand(NetCommand(NTWK_IDLE_TIMER, 0)), 1);
  PRFR_FORM* f = ShowPage(PageProxies);
  auto* page = Page<PRXY_CLST>(f, PageProxies);
  Type(page, page->hosts[0], u"later.example");
  Ok(f);
  EXPECT_EQ(Global.changeFlags[GLBL_DATA::ProxiesChanged], 0);  // handed over
  // Just the fillers come out, which shows that the proxies command was not queued. Taking them
  // also makes room for the next update.
  EXPECT_EQ(Commands().size(), size_t(NTWK_RING_SIZE));
  // The next update of any page sends what did not fit.
  PublishNetworkSettings(Ring());
  EXPECT_EQ(Commands(), std::vector<uint64_t>{NetCommand(NTWK_PROXIES, 0)});
}

TEST_F(Preferences, HostListsAreStoredOneLowerCaseHostALine) {
  // Runs of blanks and line ends count as one break, with vertical tab and form feed among them,
  // so "a\vb\fc" gives three lines. Each host ends with a newline, the last one too, and input of
  // blanks alone gives an empty text.
  const struct {
    const char* typed;
    const char* stored;
  } rows[] = {{"Foo.Example  Bar.example\n", "foo.example\nbar.example\n"}, {"  \n\t ", ""}, {"", ""},
              {"\r\nONE\r\n\r\ntwo", "one\ntwo\n"}, {"a\vb\fc", "a\nb\nc\n"}};
  for (const auto& r : rows) {
    TEXT<char> t(r.typed);
    NormalizeHostList(t);
    EXPECT_EQ(Narrow8(t), r.stored) << r.typed;
  }
  PRFR_FORM* f = ShowPage(PageCookies);
  auto* page = Page<COOK_CLST>(f, PageCookies);
  Tick(page, page->checks[0], 0);
  EXPECT_FALSE(page->filter.state & WsEnabled);
  EXPECT_FALSE(page->hosts.state & WsEnabled);
  for (int i = 1; i < 4; ++i) EXPECT_FALSE(page->checks[i].state & WsEnabled);
  Tick(page, page->checks[0], 1);
  EXPECT_TRUE(page->hosts.state & WsEnabled);
  Type(page, page->hosts, u"Foo.Example  Bar.example\n");
  Pick(page, page->filter, 3);
  Ok(f);
  EXPECT_EQ(Narrow8(Global.byteSettings[GLBL_DATA::SelectedHosts]), "foo.example\nbar.example\n");
  EXPECT_EQ(Global.settings.cookieFilter, 3);
  // Cookie settings use no ring commands. They go to the store and to a member of the engine, as
  // the next test shows.
  EXPECT_TRUE(Commands().empty());
}

// OK on the cookies page gives the store every cookie setting and the engine
// whether to send cookies; Reset gives them the defaults at once.
TEST_F(Preferences, CookieSettingsReachTheStoreAndTheEngine) {
  PRFR_FORM* f = ShowPage(PageCookies);
  auto* page = Page<COOK_CLST>(f, PageCookies);
  for (int i = 1; i < 4; ++i) Tick(page, page->checks[i], 1);
  Pick(page, page->filter, 3);
  Type(page, page->hosts, u"Bank.Example");
  Ok(f);
  COOKIE_SETTINGS s = Store().LayCookieSettings();
  EXPECT_TRUE(s.enabled);
  EXPECT_TRUE(s.unsolicited);
  EXPECT_TRUE(s.redirected);
  EXPECT_TRUE(s.keepAfterSession);
  // Entry 3 of the filter list is the mode for selected hosts, and the store gets the host list
  // already in lower case with its closing newline.
  EXPECT_EQ(s.filter, COOKIE_SELECTED_HOSTS);
  EXPECT_EQ(s.selectedHosts, "bank.example\n");
  EXPECT_TRUE(Ring().cookiesEnabled);

  f = ShowPage(PageCookies);
  page = Page<COOK_CLST>(f, PageCookies);
  Tick(page, page->checks[0], 0);
  Ok(f);
  EXPECT_FALSE(Store().LayCookieSettings().enabled);
  EXPECT_FALSE(Ring().cookiesEnabled);

  f = Show();
  // The recorded answer is still 1, so the reset is accepted and reaches the store and the engine
  // without an OK.
  Click(f, f->reset_button);
  s = Store().LayCookieSettings();
  // A freshly built COOKIE_SETTINGS serves as the expected result. The host list is left out of
  // the comparison because a reset keeps it.
  COOKIE_SETTINGS defaults;
  EXPECT_EQ(s.enabled, defaults.enabled);
  EXPECT_EQ(s.unsolicited, defaults.unsolicited);
  EXPECT_EQ(s.redirected, defaults.redirected);
  EXPECT_EQ(s.keepAfterSession, defaults.keepAfterSession);
  EXPECT_EQ(s.filter, defaults.filter);
  EXPECT_TRUE(Ring().cookiesEnabled);
  Click(f, f->cancel_button);
}

TEST_F(Preferences, HomePageAndProxyComeBackAfterARestart) {
  PRFR_FORM* f = ShowPage(PageNavigation);
  auto* navigation = Page<NVGT_CLST>(f, PageNavigation);
  Type(navigation, navigation->home_page, u"http://start.example/");
  // The edit on the first page must survive the change of page, as one OK at the end writes both.
  Choose(f, 8);
  auto* proxies = Page<PRXY_CLST>(f, PageProxies);
  Tick(proxies, proxies->use[1], 1);
  Type(proxies, proxies->hosts[1], u"secure.example.net");
  Type(proxies, proxies->ports[1], u"8443");
  Ok(f);
  // Static, because a pointer to it is registered and may be used after this test has returned.
  static NO_PART part;
  RegisterDrawSettings(&part);
  std::u16string file = data.file16("usr.prf");
  TEXT<char16_t> path(file.c_str());
  // Mode 2 writes the file and mode 1 further down reads it.
  ASSERT_EQ(Global.Serialize(path, 2), 1);
  // A new run: the defaults, then the file.
  Global.ResetSerializedFields();
  // These are cleared by hand so that the old values do not simply remain in memory. What is
  // checked afterwards must have come from the file.
  Global.homePage.Clear();
  for (TEXT<char>& t : Global.byteSettings) t.Clear();
  Global.settings.proxyPorts[1] = 0;
  ASSERT_EQ(Global.Serialize(path, 1), 1);
  EXPECT_EQ(Narrow8(Global.homePage), "http://start.example/");
  // A fresh engine stands for the new run, so nothing from the shared one can help it.
  NTWK restarted;
  // With true the profile is filled without queuing a command, so the ring is empty and the
  // proxies are ready to register.
  PublishNetworkSettings(restarted, true);
  uint64_t command;
  EXPECT_FALSE(restarted.TakeCommand(command));
  restarted.RegisterProxies();
  char* found = HTProxy_find("https://bank.example/");
  ASSERT_NE(found, nullptr);
  // The proxy for https pages is itself addressed by http. Its port 8443 is not the default, so
  // the library keeps it in the address.
  EXPECT_EQ(std::string(found), "http://secure.example.net:8443/");
  free(found);
  HTProxy_deleteAll();
  HTNoProxy_deleteAll();
}

}  // namespace
