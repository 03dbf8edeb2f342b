// GLBL_DATA: the one process-wide object `Global` that holds what the whole
// program shares: its folders, the persisted settings and lists ("usr.prf"),
// the standard fonts, the shared cursors, icons and bitmaps, the printers,
// the openers, the font engine, the exchange list and the global lock.
//
// The object lives in the toolkit library because its members are toolkit,
// imaging and system-layer types. The drawing tools' settings belong to the
// drawing editor, a library above this one: the editor registers them
// (RegisterDrawSettings) and the global data starts, saves and ends them
// through that part.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/Hash.h"
#include "core/Nodes.h"
#include "core/Spawner.h"
#include "core/Text.h"
#include "imaging/FreeType.h"
#include "sys/Opener.h"
#include "sys/Gadgets.h"

class VIEW;
class PRNT;
class ARCH;

// A part of "usr.prf" kept by a library above this one: the drawing tools'
// record. That library registers it before the global data is configured.
class GLBL_PART {
public:
  virtual int Configure(const char16_t* executableFolder) = 0;
  virtual void Erase() = 0;
  virtual int Serialize(ARCH& stream) = 0;

protected:
  ~GLBL_PART() = default;
};

// A download rule of the settings file.
struct DWNL {
  TEXT<char16_t> type;         // "File type or suffix: "
  TEXT<char16_t> folder;       // "Save directly to folder: "
  TEXT<char16_t> application;  // "Open with application: "
  uint32_t handling;           // 0 none, 1 ask, 2 save, 3 save to the folder, 4 open, 5 ignore

  DWNL() : handling(0) {}
  bool operator==(const DWNL& o) const {
    return type == o.type && folder == o.folder && application == o.application && handling == o.handling;
  }
  int Serialize(SRLZ& s);
};

// A search engine of the web search, as the settings file keeps it.
struct CRWL {
  TEXT<char16_t> name;
  TEXT<char> address;   // host
  TEXT<char> query;     // query template
  uint32_t kind;        // 3: the question goes in as UTF-8
  uint32_t flags;       // 4: takes part in searches

  CRWL() : kind(0), flags(0) {}
  bool operator==(const CRWL& o) const {
    return name == o.name && address == o.address && query == o.query && kind == o.kind && flags == o.flags;
  }
  int Serialize(SRLZ& s);
};

// An entry of the exchange list; its ticket is the list node's uid. The
// owner, when set, is the queue the ticket waits in (never dereferenced):
// the owner's end drops its entries.
struct XCHG {
  TEXT<char16_t> text;
  uint32_t value;
  const void* owner;
  XCHG() : value(0), owner(nullptr) {}
  bool operator==(const XCHG& o) const { return text == o.text && value == o.value && owner == o.owner; }
};

// The settings' default colours.
enum : uint32_t {
  DefaultPageGround = 0xFFFFFF,
  DefaultLinkColour = 0x0022CC,
  DefaultVisitedColour = 0x800080,
  DefaultConsoleText = 0x6A0904,
  DefaultConsoleGround = 0xCFC6C6,
  // The title bars of page layers: the focused layer's text and ground, then the others'.
  DefaultFocusedTitleText = 0xFFFFFF,
  DefaultFocusedTitleGround = 0x932A07,
  DefaultTitleText = 0xF8F8F8,
  DefaultTitleGround = 0x727C72,
};

// The settings block of "usr.prf" (336 bytes, written raw). Reserved fields
// are kept as read.
struct GLBL_BLCK {
  uint32_t stamp;                // "GLBL"
  uint8_t renewFromOrigin;       // 4
  uint8_t openInNewPage;
  union {
    uint8_t reserved6[8];
    int16_t browserArea[4];      // the browsing window's last rectangle: x1, y1, x2, y2
  };
  uint8_t panelLayout;           // 14
  uint8_t sortUpperFirst;
  uint8_t sortDigitsNumerically;
  uint8_t sortFoldersWithFiles;
  uint8_t hideDotItems;
  uint8_t filterFolderNames;
  uint8_t showSubfolderPreview;  // 20
  uint8_t reserved21[8];
  uint8_t fixMainMenu;           // 29
  uint8_t showScrollbars;
  uint8_t showTooltips;
  uint8_t askBeforeClosing;
  uint8_t activeOnTop;
  uint8_t listToChangePage;
  uint8_t showImages;            // 35
  uint8_t progressiveImages;
  uint8_t playGif;
  uint8_t playSwf;
  uint8_t reserved39;
  uint8_t playSounds;            // 40
  uint8_t showFrames;
  uint8_t displayForms;
  uint8_t enablePlugins;
  uint8_t downloadPlugins;
  uint8_t requestLanguage;       // 45
  uint8_t darkScheme;
  uint8_t tabulation;
  uint8_t gradualTransitions;
  uint8_t authorStyles;
  uint8_t userStyles;            // 50
  uint8_t underlineLinks;
  uint8_t enableScripts;
  uint8_t scriptsRedirect;
  uint8_t warnScriptRedirect;
  uint8_t scriptsOpenPages;      // 55
  uint8_t scriptsOpenUnsolicited;
  uint8_t scriptsOpenBackground;
  uint8_t scriptsSendForms;
  uint8_t warnFormTransmission;
  uint8_t macroAttributes;       // 60
  uint8_t userScript;
  uint8_t enableNetwork;
  uint8_t automaticRedirects;
  uint8_t confirmHostRedirect;
  uint8_t sendReferrer;          // 65
  uint8_t doNotTrack;
  uint8_t publishIdentity;
  uint8_t reserved68[3];
  uint8_t closeConnectionAtExit; // 71
  uint8_t enableCookies;
  uint8_t cookiesUnsolicited;
  uint8_t cookiesRedirected;
  uint8_t keepCookies;
  uint8_t useProxy[5];           // 76: HTTP, HTTPS, FTP, Gopher, WAIS
  uint8_t enableHttp11;          // 81
  uint8_t searchLanguageOn;
  uint8_t languageChosen;        // 83: the user chose `language`; else it follows the locale
  uint8_t reserved84[4];
  int32_t atStart;               // 88
  int32_t zoom;
  int32_t opacity;
  int32_t printScaling;          // 100
  uint32_t printOptions;
  int32_t pageCycling;
  int32_t pageModel;             // 112
  int32_t intervalX, intervalY;
  int32_t overlapWidth, overlapHeight;
  int32_t language;              // 132
  int32_t pageLanguage;
  int32_t pageFontSize;          // 140
  int32_t inputFontSize;
  uint32_t backgroundColour;
  uint32_t linkColour;
  uint32_t visitedColour;        // 156
  int32_t retries;
  int32_t scriptWait;
  int32_t imageWait;
  int32_t browserAspect;         // 172
  int32_t cookieFilter;
  int32_t proxyPorts[5];         // 180
  int32_t resultsPerEngine;      // 200
  int32_t resultsPerSearch;
  int32_t searchLanguage;
  int32_t searchZoom;            // 212
  int32_t searchOpacity;
  int32_t searchPageModel;
  int32_t searchIntervalX, searchIntervalY;
  int32_t searchOverlapWidth, searchOverlapHeight;
  int32_t consoleFontSize;       // 240
  uint32_t consoleText;
  uint32_t consoleGround;
  uint32_t titleColours[4];      // 252
  int32_t customColours[10];     // 268
  int32_t formArea[4];           // 308
  int32_t frameOffsetX;          // 324
  int32_t frameOffsetY;
  uint32_t closingStamp;         // 332
};
static_assert(sizeof(GLBL_BLCK) == 336, "the settings block is 336 bytes");
static_assert(offsetof(GLBL_BLCK, panelLayout) == 14 && offsetof(GLBL_BLCK, fixMainMenu) == 29 &&
              offsetof(GLBL_BLCK, closeConnectionAtExit) == 71 && offsetof(GLBL_BLCK, atStart) == 88 &&
              offsetof(GLBL_BLCK, language) == 132 && offsetof(GLBL_BLCK, browserAspect) == 172 &&
              offsetof(GLBL_BLCK, resultsPerEngine) == 200 && offsetof(GLBL_BLCK, titleColours) == 252 &&
              offsetof(GLBL_BLCK, formArea) == 308 && offsetof(GLBL_BLCK, closingStamp) == 332,
              "settings block offsets");

class GLBL_DATA {
public:
  enum : uint32_t { Stamp = 0x474C424C };
  // The persisted UTF-16 settings, in file order.
  enum { UserStylePath, UserScriptPath, StandardFont, TextFont, SerifFont, SansFont, MonoFont, UserAgent,
         WideSettingCount };
  enum { SelectedHosts, HttpProxy, HttpsProxy, FtpProxy, GopherProxy, WaisProxy, ProxyBypass, ByteSettingCount };
  enum { ConsoleFont, SourceEditor, TextEditor, MailApplication, StartFolder, SaveFolder, PrintFolder,
         FolderSettingCount };
  enum { CursorCount = 26, IconCount = 24, BitmapCount = 7, FontCount = 5 };
  // Run-time change flags, each turned into a command of the network engine:
  // online mode, identity (language and identification), proxies, trust.
  enum { OnlineModeChanged, CredentialsChanged, ProxiesChanged, CertificatesChanged, ChangeFlagCount = 8 };

  HASH<TEXT<char16_t> > atoms;     // the text-atom table
  FREE_TYPE fontEngine;
  GLBL_PART* drawSettings;          // the drawing tools' settings (registered by the drawing editor)
  LIST<PRNT*> printers;             // node uid: the printer's identifier; remarks 4: current
  SPWN* workers;                    // the eight pooled service workers (core/Services.h)
  LIST<XCHG> exchange;
  LOCK lock;                        // settings, openers, printers, exchange list, temporary folder

  TEXT<char16_t> productName;
  TEXT<char16_t> dataFolder;        // ends in '/'
  TEXT<char16_t> metaFolder;        // data folder + "fmd/"
  TEXT<char> userStyleText;
  TEXT<char> userScriptText;
  TEXT<char16_t> ftpHost, ftpUser, ftpPassword;

  VIEW* focusedView;
  int dialogX, dialogY;             // 0x80000000 when unset
  int preferencePage, anchorChoice;

  CRSR cursors[CursorCount];
  ICON icons[IconCount];
  BTMP bitmaps[BitmapCount];        // 1, 2: the checker for 24 and 32 bits
  FREE_FONT* fonts[FontCount];

  uint8_t changeFlags[ChangeFlagCount];
  uint8_t temporaryReady;           // the temporary folder was emptied this run
  uint8_t keepSettingsFile;         // a damaged "usr.prf" could not be set aside: not saved over
  int settingsNotice;               // the literal of a notice on the settings file not yet told (0: none)
  TEXT<char16_t> settingsNoticeDetail;  // the file it is about
  uint8_t settingsDefaulted;        // the notice is about the defaults now in use
  TEXT<char16_t> systemName, systemRelease, machine;  // as the system object recorded them

  // ---- persisted
  GLBL_BLCK settings;
  TEXT<char> homePage;
  TEXT<char16_t> wideSettings[WideSettingCount];
  TEXT<char> byteSettings[ByteSettingCount];
  TEXT<char16_t> folderSettings[FolderSettingCount];
  LIST<OPNR> openers;
  LIST<DWNL> downloads;
  LIST<CRWL> engines;
  LIST<TEXT<char16_t> > lastSubjects, startFolders, openFolders, findTexts;
  LIST<WTKV> pivots;

  GLBL_DATA();
  ~GLBL_DATA();
  GLBL_DATA(const GLBL_DATA&) = delete;
  GLBL_DATA& operator=(const GLBL_DATA&) = delete;

  // ---- start and end
  int Configure(int argc, char** argv);
  int Terminate();  // 1 when the settings were saved
  // mode 1 reads, 2 writes (a new file renamed over the old one); 1 when
  // done. A failed write leaves errno telling why.
  int Serialize(const TEXT<char16_t>& path, unsigned mode);
  // The first "usr.prf" of the data folder, the executable folder and the
  // current folder; 0 when none is read. A file of the data folder that
  // cannot be read is set aside as "usr.prf.bad"; one found elsewhere is
  // never touched (the next is tried). A damaged file leaves a notice for
  // TellSettingsNotice and a line on stderr.
  int ReadSettings();
  // Writes "usr.prf" to the data folder; a failure is told on stderr and in
  // a notice.
  int SaveSettings();
  // Shows the pending notice on the settings file through the hook set by
  // RegisterSettingsNotice, and forgets it; kept while no hook is set.
  void TellSettingsNotice();
  void ResetSerializedFields();

  static unsigned ParseArguments(int argc, char** argv);
  // The data folder rule: "prj.ubc" in the executable folder, else a dot
  // folder in the home folder, else "/" + product + "/".
  void ChooseDataFolder(const TEXT<char16_t>& executableFolder, const TEXT<char16_t>* home);
  // Creates "net/", "icn/", "wds/" and the metadata folder "fmd/".
  void GrantDataFolders();
  // Reads the user style sheet and script named by the settings.
  void ReadUserFiles();
  int MakeOwnedResources();
  void EraseOwnedResources();
  void DetachStandardFonts();
  void GrantStandardFonts();
  void FreeOpeners();
  void FreePrinters();

  // ---- services
  void SetBrowserAspect(int aspect);
  int FindOpener(const char16_t* path, const char16_t* type, TEXT<char16_t>& out);
  int FindEditor(const char16_t* path, TEXT<char16_t>& out);
  ICON* FindIcon(const char16_t* type);
  PRNT* LayPrinter();
  void SetPrinter(PRNT* printer);
  PRNT* GrantPrinter(const TEXT<char16_t>& name);
  void LayTemporaryFolder(TEXT<char16_t>& out);
  // The folder of the certificates the user imported ("net/certs/" of the
  // data folder); empty before the data folder is known.
  void LayTrustFolder(TEXT<char16_t>& out);
  // The exchange list carries a text and a value to another thread under a
  // ticket (0: not put). Tickets are never given twice, so a ticket whose
  // entry went finds nothing: the text comes out empty, the value 0.
  unsigned PutExchange(const char16_t* text, long length, unsigned value, const void* owner = nullptr);
  unsigned PopExchange(unsigned ticket, TEXT<char16_t>& out);
  // PopExchange that tells whether the ticket found its entry: a message
  // whose entry went (its receiver ended) finds none and does nothing.
  bool TakeExchange(unsigned ticket, TEXT<char16_t>& out, unsigned& value);
  // Takes out every entry the owner names; the number taken out.
  long DropExchanges(const void* owner);
  long CountExchanges(const void* owner);

private:
  int FindOpenerOfType(const char16_t* type, TEXT<char16_t>& out);
};

extern GLBL_DATA Global;

// Sets the part of "usr.prf" kept above the toolkit (see GLBL_PART).
void RegisterDrawSettings(GLBL_PART* part);
// Sets how the user is told about the settings file (the notice form of a
// library above this one): a message with "%ls" for the detail, answered
// before the call returns.
void RegisterSettingsNotice(void (*tell)(const char16_t* message, const char16_t* detail));
// Sets the start of the plug-in registry (a library above this one), which
// Configure calls once the data folder is known.
void RegisterPluginRegistry(int (*configure)());
// Sets the start and end of the browsing store (a library above this one):
// Configure starts it with the data folder, Terminate ends it, and the
// network engine with it, once the workers have stopped.
void RegisterBrowsingStore(int (*configure)(const char16_t* dataFolder), void (*terminate)());

extern const char16_t TraditionalUserAgent[];

// The diagnostic sink the movie player binds by name; writes nothing.
extern "C" void LogRegister(const char* format, ...);
