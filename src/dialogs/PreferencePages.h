// The eleven pages of the preferences dialog, in slot order. Each edits a
// part of the global settings (see PRFR_PAGE for the shared rules).
#pragma once
#include "dialogs/Preferences.h"
#include "widgets/Combo.h"
#include "widgets/Frame.h"
#include "widgets/MenuWidget.h"
#include "widgets/Picker.h"
#include "widgets/TextField.h"
#include "widgets/ViewClient.h"
#include "widgets/Globals.h"

enum : unsigned {
  // Interface
  PrefLanguage = 2129, PrefFixMenu = 2130, PrefScrollbars = 2131, PrefTooltips = 2132, PrefConfirmExit = 2133,
  PrefTextEditor = 2134, PrefSourceEditor = 2135, PrefMailer = 2136, PrefConsoleFont = 2137,
  PrefConsoleSize = 2138, PrefConsoleText = 2139, PrefConsoleGround = 2140,
  // Navigation
  PrefStartLast = 2141, PrefStartNew = 2142, PrefStartHome = 2143, PrefHomePage = 2144, PrefZoom = 2145,
  PrefOpacity = 2146, PrefNewPage = 1856, PrefActiveOnTop = 2147, PrefListSwitch = 2148, PrefCycling = 2149,
  PrefPageModel = 2150, PrefOverlapWidth = 2151, PrefOverlapHeight = 2152, PrefIntervalX = 2153,
  PrefIntervalY = 2154,
  // Layout
  PrefShowImages = 2155, PrefProgressive = 2156, PrefPlayGif = 2157, PrefPlaySwf = 2158, PrefPlaySounds = 2159,
  PrefTransitions = 2160, PrefShowFrames = 2161, PrefDisplayForms = 2162, PrefPlugins = 2163,
  PrefDownloadPlugins = 2164, PrefRequestLanguage = 2165, PrefRequestList = 2166, PrefColourScheme = 2167,
  PrefTabulation = 2168, PrefAuthorStyles = 2169, PrefUserStyles = 2170, PrefStyleSheet = 2171,
  // Formatting
  PrefStandardFont = 2172, PrefTextFont = 2173, PrefSerifFont = 2174, PrefSansFont = 2175, PrefMonoFont = 2176,
  PrefPageFontSize = 2177, PrefInputFontSize = 2178, PrefPageGround = 2179, PrefLinkColour = 2180,
  PrefVisitedColour = 2181, PrefUnderline = 2182,
  // JavaScript
  PrefScripts = 2183, PrefUserScript = 2192, PrefScriptPath = 2193,
  // Network
  PrefNetworkOn = 2194, PrefBrowserAspect = 2203,
  // Security
  PrefCertificates = 2206, PrefImport = 2207, PrefImportResult = 2208,
  // Cookies
  PrefCookiesOn = 2209, PrefCookieFilter = 2213, PrefCookieHosts = 2214,
  // Proxies
  PrefHttpProxy = 2215, PrefBypass = 2230, PrefHttp11 = 2231,
  // Download
  PrefRuleChooser = 2232, PrefAsk = 2233, PrefSave = 2234, PrefSaveTo = 2235, PrefFolder = 2236,
  PrefOpenWith = 2237, PrefApplication = 2238, PrefIgnore = 2239,
  // Search
  PrefEngines = 2240, PrefEngineLimit = 2241, PrefSearchLimit = 2242, PrefSearchLanguageOn = 2243,
  PrefSearchLanguage = 2244, PrefEngineMenu = 1398, PrefInsert = 1028, PrefModify = 1029, PrefRemove = 1060
};
// Forms the pages open, and their result codes.
enum : unsigned { FormSearchEngine = 27, EngineInserted = 1901, EngineModified = 1902 };
// Flag of a form content opened to insert.
inline constexpr uint32_t EngineInsertion = 0x1000;
// Flag of an engine that takes part in searches.
inline constexpr uint32_t EngineActive = 4;
// The interface texts the pages show.
enum : int { LiteralFormatInvalid = 716, LiteralOverwriteCertificate = 715, LiteralImportCertificate = 457 };

class SKIN_CLST : public PRFR_PAGE {
public:
  RING_WDGT frames[4];
  LIST_WDGT language;
  FLAG_WDGT switches[4];       // fix menu, scroll bars, tooltips, confirm exit
  SNAP_WDGT programs[3];       // text editor, source editor, mail
  SNAP_WDGT console_font;
  DESK_WDGT console_size;
  SNAP_WDGT console_colours[2];

protected:
  int TitleLiteral() const override { return 521; }
  void Build() override;
  void Load() override;
  void Dump() override;
  void AfterDump() override;
private:
  bool credentials_ = false;
};

class NVGT_CLST : public PRFR_PAGE {
public:
  RING_WDGT frames[4];
  FORK_WDGT start[3];          // last subject, new subject, home page
  TEXT_WDGT home_page;
  FLAG_WDGT checks[3];         // new page, active on top, list switching
  WDGT cycling_label, model_label;
  LIST_WDGT cycling, model;
  DESK_WDGT zoom, opacity;
  TEXT_WDGT sizes[4];          // overlap width, height, interval X, Y

protected:
  int TitleLiteral() const override { return 522; }
  void Build() override;
  void Load() override;
  void Dump() override;
};

class FTRS_CLST : public PRFR_PAGE {
public:
  enum { Checks = 11 };
  RING_WDGT frames[2];
  FLAG_WDGT checks[Checks];    // 2155 to 2165
  LIST_WDGT request_list, scheme, tabulation;
  WDGT scheme_label, tabulation_label;
  FLAG_WDGT author_styles, user_styles;
  SNAP_WDGT style_sheet;

protected:
  int TitleLiteral() const override { return 523; }
  void Build() override;
  void Load() override;
  void Dump() override;
  void AfterDump() override;
  void Follow(WDGT* widget, unsigned id, VRNT const& value, unsigned code) override;
private:
  uint8_t noted_request_ = 0;
  int32_t noted_index_ = 0;
};

class FRMT_CLST : public PRFR_PAGE {
public:
  RING_WDGT frame;
  WDGT caption;
  SNAP_WDGT fonts[5];
  DESK_WDGT sizes[2];
  SNAP_WDGT colours[3];
  FLAG_WDGT underline;

  // The part of a stored font setting the field shows.
  static void ShownFontName(const TEXT<char16_t>& stored, TEXT<char16_t>& shown);
  // The stored form: normalised family, U+0000, the name as chosen.
  static void StoredFontName(const TEXT<char16_t>& chosen, TEXT<char16_t>& stored);

protected:
  int TitleLiteral() const override { return 524; }
  void Build() override;
  void Load() override;
  void Dump() override;
};

class JVSC_CLST : public PRFR_PAGE {
public:
  enum { Checks = 10 };
  RING_WDGT frames[2];
  FLAG_WDGT checks[Checks];    // 2183 to 2192
  SNAP_WDGT script_path;

protected:
  int TitleLiteral() const override { return 525; }
  void Build() override;
  void Load() override;
  void Dump() override;
  void Follow(WDGT* widget, unsigned id, VRNT const& value, unsigned code) override;
};

class NTWK_CLST : public PRFR_PAGE {
public:
  RING_WDGT frame;
  FLAG_WDGT checks[6];         // 2194-2196, 2200-2202
  TEXT_WDGT limits[3];         // 2197-2199
  LIST_WDGT aspect;

protected:
  int TitleLiteral() const override { return 526; }
  void Build() override;
  void Load() override;
  void Dump() override;
  void AfterDump() override;
  void Follow(WDGT* widget, unsigned id, VRNT const& value, unsigned code) override;
};

class SCRT_CLST : public PRFR_PAGE, public VIEW_CLNT {
public:
  RING_WDGT frame;
  LIST_WDGT list;
  GATE_WDGT import_button;
  LIST<POOL<unsigned char> > blocks;

  ~SCRT_CLST() override;
  void OnFormResult(unsigned code, VRNT const& value, unsigned bits) override;
  // Reloads the blocks and the list.
  void LoadCertificates();
  // Imports a PEM file holding a CA certificate into the user's trust
  // folder; 1 when it was imported. Anything else shows the notice.
  int Import(const TEXT<char16_t>& path);
  void LoadFields(unsigned phase) override;

protected:
  int TitleLiteral() const override { return 527; }
  void Build() override;
  void Load() override {}
  void Dump() override {}
  void AfterDump() override;
  void Follow(WDGT* widget, unsigned id, VRNT const& value, unsigned code) override;
};

class COOK_CLST : public PRFR_PAGE {
public:
  RING_WDGT frame;
  FLAG_WDGT checks[4];         // 2209-2212
  LIST_WDGT filter;
  WDGT hosts_label;
  TEXT_WDGT hosts;

protected:
  int TitleLiteral() const override { return 528; }
  void Build() override;
  void Load() override;
  void Dump() override;
  void AfterDump() override;
  void Follow(WDGT* widget, unsigned id, VRNT const& value, unsigned code) override;
};

class PRXY_CLST : public PRFR_PAGE {
public:
  enum { Schemes = 5 };
  RING_WDGT frame;
  WDGT caption, bypass_label;
  FLAG_WDGT use[Schemes];
  TEXT_WDGT hosts[Schemes], ports[Schemes];
  FLAG_WDGT http11;
  TEXT_WDGT bypass;

  // False when a host field carries a user name or password ("user@host").
  static bool AcceptableHost(const TEXT<char>& host);

protected:
  int TitleLiteral() const override { return 529; }
  void Build() override;
  void Load() override;
  void Dump() override;
  void AfterDump() override;
};

class DWNL_CLST : public PRFR_PAGE {
public:
  RING_WDGT frame;
  WDGT caption;
  DESK_WDGT chooser;
  FORK_WDGT modes[5];          // 2234 save, 2235 folder, 2237 open, 2233 ask, 2239 ignore
  SNAP_WDGT folder, application;
  LIST<DWNL> rules;
  uint32_t current_rule = 0;

  void StoreItem();
  void ShowItem(unsigned flags);
  void ChangeRule(uint32_t id);
  DWNL* CurrentRule();

protected:
  int TitleLiteral() const override { return 530; }
  void Build() override;
  void Load() override;
  void Dump() override;
  void Follow(WDGT* widget, unsigned id, VRNT const& value, unsigned code) override;
private:
  void GuessApplication();
};

class SRCH_CLST : public PRFR_PAGE, public VIEW_CLNT {
public:
  RING_WDGT frames[3];
  WDGT engines_label, model_label;
  LIST_WDGT engines;
  TEXT_WDGT limits[2];
  FLAG_WDGT use_language;
  LIST_WDGT language;
  DESK_WDGT zoom, opacity;
  LIST_WDGT model;
  TEXT_WDGT sizes[4];          // overlap width, height, interval X, Y
  MENU_WDGT menu;
  LIST<CRWL> copy;

  void OnFormResult(unsigned code, VRNT const& value, unsigned bits) override;
  void LoadCrawlers(unsigned flags);
  void CrawlerMaintenance(CRWL* entry, int x, int y);
  // The entry with a list id: the cursor first, then from the head.
  CRWL* FindEntry(unsigned id);
  // Appends an empty entry with an id no entry of the copy has.
  CRWL* InsertEntry();
  void RemoveEntry(CRWL* entry);

protected:
  int TitleLiteral() const override { return 531; }
  void Build() override;
  void Load() override;
  void Dump() override;
  void Follow(WDGT* widget, unsigned id, VRNT const& value, unsigned code) override;
private:
  void Edit(CRWL* entry, unsigned code);
};

// The percent combo of zoom (20 to 500) or opacity (0 to 100), in tens.
void FillPercentCombo(DESK_WDGT& combo, int from, int to);
// The eight page models.
void FillModelList(LIST_WDGT& list);
// The whole file a user style sheet or script path names into the text
// kept for the pages (empty when the path is empty or unreadable); the
// caller holds the global lock, so readers see the old or the new text.
void ReadUserFile(const TEXT<char16_t>& path, TEXT<char>& kept);

// English names of the languages of IsoLanguageCode (entry 0 empty).
extern const char16_t* const IsoLanguageName[160];
