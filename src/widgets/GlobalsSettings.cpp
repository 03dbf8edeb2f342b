// The settings file "usr.prf": the global data's stamp, the archive
// descriptor, the drawing tools' record, the settings block, the setting
// texts and the persisted lists, and a closing stamp. It is written to a new
// file that replaces the old one only once it is complete and on disk; a
// file that cannot be read is set aside, never saved over.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/FormatCodes.h"
#include "core/Literals.h"
#include "core/Memory.h"
#include "core/Replace.h"
#include "core/Serial.h"
#include "sys/Paths.h"
#include "sys/System.h"
#include "widgets/Globals.h"
#include "widgets/Openers.h"

namespace {

// The five engines a reset offers, none taking part in searches: a name, a
// host and the flags.
const struct {
  const char16_t* name;
  const char16_t* host;
  uint32_t flags;
} BaseCrawlerTable[5] = {
    {u"AlltheWeb", u"www.alltheweb.com", 0}, {u"Altavista", u"www.altavista.com", 0}, {u"Ask Jeeves", u"www.ask.com", 0},
    {u"Google", u"www.google.com", 0},       {u"Yahoo", u"search.yahoo.com", 0},
};

void SettingsPath(const TEXT<char16_t>& folder, TEXT<char16_t>& path) { path.Load(folder).Append(u"usr.prf"); }

int Transfer(GLBL_DATA& g, ARCH& a) {
  uint32_t stamp = GLBL_DATA::Stamp;
  if (!a.TransferStamp(stamp) || !a.TransferDescriptor()) return 0;
  if (!g.drawSettings || !g.drawSettings->Serialize(a)) return 0;
  g.settings.stamp = g.settings.closingStamp = GLBL_DATA::Stamp;
  if (!a.Transfer(&g.settings, sizeof g.settings)) return 0;
  if (g.settings.stamp != GLBL_DATA::Stamp || g.settings.closingStamp != GLBL_DATA::Stamp) return 0;
  // Texts and lists are not checked one by one: a damaged one leaves the
  // stream out of step, which the closing stamp shows.
  g.homePage.Serialize(a);
  for (TEXT<char16_t>& t : g.wideSettings) t.Serialize(a);
  for (TEXT<char>& t : g.byteSettings) t.Serialize(a);
  for (TEXT<char16_t>& t : g.folderSettings) t.Serialize(a);
  if (a.flags & 2) {
    // The system's defaults are read at every start, not kept.
    LIST<OPNR> own;
    KeepOwnOpeners(g.openers, own);
    own.Serialize(a);
  } else {
    g.openers.Serialize(a);
  }
  g.downloads.Serialize(a);
  g.engines.Serialize(a);
  g.lastSubjects.Serialize(a);
  g.startFolders.Serialize(a);
  g.openFolders.Serialize(a);
  g.findTexts.Serialize(a);
  g.pivots.Serialize(a, 1);  // with their ids and the last id: places keep them across runs
  return a.TransferStamp(stamp) ? 1 : 0;
}

}  // namespace

int GLBL_DATA::Serialize(const TEXT<char16_t>& path, unsigned mode) {
  if (!drawSettings) return 0;  // the file cannot be whole without the drawing tools' record
  if (mode != 2) {
    ARCH a;
    if (!a.Open(path.data, 1)) return 0;
    FreeOpeners();
    // A text or list entry lost for want of memory makes the read fail.
    unsigned long failures = AllocationFailures();
    int done = Transfer(*this, a) && AllocationFailures() == failures;
    // Each opener shows the icon of its application.
    for (OPNR* o = openers.FirstItem(); o; o = openers.NextItem()) {
      if (o->application.IsEmpty()) continue;
      ICON* icon = new (std::nothrow) ICON;
      if (icon && icon->FromApplication(o->application.data, 0))
        o->icon = icon;
      else
        delete icon;
    }
    return done;
  }
  // Written beside the file, synced, then renamed over it.
  RPLC a;
  if (!a.OpenReplacing(path.data, PrivateFileMode)) return 0;
  unsigned long failures = AllocationFailures();
  if (!Transfer(*this, a)) return 0;
  if (AllocationFailures() != failures) {
    a.Erase();
    errno = ENOMEM;
    return 0;
  }
  return a.Commit() ? 1 : 0;
}

namespace {

void (*TellSettings)(const char16_t* message, const char16_t* detail) = nullptr;

// A notice on the file name (system bytes) for TellSettingsNotice.
void LeaveNotice(GLBL_DATA& g, int literal, const TEXT<char>& name) {
  g.settingsNotice = literal;
  DecodePath(name.data, name.count, g.settingsNoticeDetail);
}

// The first settings file found and read. A damaged one of the data folder is
// set aside; one found elsewhere is not the program's to move: it is left as
// it is and the next one tried. Either leaves a notice.
int ReadFirstSettings(GLBL_DATA& g) {
  TEXT<char16_t> candidates[3];
  SettingsPath(g.dataFolder, candidates[0]);
  SettingsPath(System.executableFolder, candidates[1]);
  // The current folder's by its full name: a notice says where it lies.
  char* here = getcwd(nullptr, 0);
  if (here) {
    DecodePath(here, long(strlen(here)), candidates[2]);
    free(here);
    if (candidates[2].IsValid() && candidates[2].data[candidates[2].count - 1] != '/') candidates[2].Append('/');
  }
  candidates[2].Append(u"usr.prf");
  for (TEXT<char16_t>& path : candidates) {
    TEXT<char> name;
    struct stat st;
    if (!EncodePath(path.data, name) || stat(name.data, &st) != 0) continue;
    bool own = &path == &candidates[0] && g.dataFolder.count;
    if (!S_ISREG(st.st_mode)) {
      fprintf(stderr, "Velunor: the settings file %s is not a file; %s\n", name.data,
              own ? "the defaults are used" : "it is passed over");
      if (!own) continue;
      LeaveNotice(g, LiteralFormatNotValid, name);
      return 0;
    }
    unsigned long failures = AllocationFailures();
    if (g.Serialize(path, 1)) return 1;
    if (AllocationFailures() != failures) return 0;  // the file may be whole: the caller keeps it
    if (!own) {
      fprintf(stderr, "Velunor: the settings file %s cannot be read; it is passed over\n", name.data);
      LeaveNotice(g, LiteralFormatNotValid, name);
      continue;
    }
    TEXT<char> bad(name);
    bad.Append(".bad");
    if (bad.IsValid() && rename(name.data, bad.data) == 0) {
      fprintf(stderr, "Velunor: the settings file %s cannot be read; it is kept as %s and the defaults are used\n",
              name.data, bad.data);
      LeaveNotice(g, LiteralFormatNotValid, bad);
      return 0;
    }
    fprintf(stderr, "Velunor: the settings file %s cannot be read nor set aside (%s); the defaults are used\n",
            name.data, strerror(errno));
    LeaveNotice(g, LiteralFormatNotValid, name);
    // Saving would replace the only copy: the file stays as it is.
    g.keepSettingsFile = 1;
    return 0;
  }
  return 0;
}

}  // namespace

void RegisterSettingsNotice(void (*tell)(const char16_t* message, const char16_t* detail)) { TellSettings = tell; }

// One that cannot be read is set aside as "usr.prf.bad" beside it (replacing
// an older one), so that the defaults saved at exit never replace the only
// copy; the user is told. When memory runs out on the way, no file is
// trusted to be missing or damaged: none is set aside and none saved over.
int GLBL_DATA::ReadSettings() {
  keepSettingsFile = 0;
  settingsNotice = 0;
  settingsDefaulted = 0;
  if (!drawSettings) return 0;  // no program registered its part of the file
  unsigned long failures = AllocationFailures();
  if (ReadFirstSettings(*this)) return 1;
  if (settingsNotice) settingsDefaulted = 1;
  if (AllocationFailures() != failures) {
    keepSettingsFile = 1;
    fputs("Velunor: not enough memory to read the settings; the defaults are used and not saved\n", stderr);
  }
  return 0;
}

int GLBL_DATA::SaveSettings() {
  if (!drawSettings || dataFolder.IsEmpty()) return 0;
  TEXT<char16_t> path;
  SettingsPath(dataFolder, path);
  TEXT<char> name;
  EncodePath(path.data, name);
  if (keepSettingsFile) {
    fprintf(stderr, "Velunor: the settings are not saved, so that %s stays as it was\n", name.data);
    return 0;
  }
  errno = 0;
  if (Serialize(path, 2)) return 1;
  int error = errno;
  fprintf(stderr, "Velunor: the settings could not be saved to %s: %s\n", name.data,
          error ? strerror(error) : "the file could not be written");
  LeaveNotice(*this, LiteralCannotWriteFolder, name);
  TellSettingsNotice();
  return 0;
}

void GLBL_DATA::TellSettingsNotice() {
  if (!settingsNotice || !TellSettings) return;
  TEXT<char16_t> message(Literals[settingsNotice]);
  message.Append(u"\n\n\r%ls");
  if (settingsDefaulted) message.Append(u"\n\n\r").Append(Literals[LiteralDefaultSettingsUsed]);
  TEXT<char16_t> detail(settingsNoticeDetail);
  settingsNotice = 0;
  settingsDefaulted = 0;
  settingsNoticeDetail.Clear();
  TellSettings(message.data, detail.data);
}

void GLBL_DATA::ResetSerializedFields() {
  GLBL_BLCK& s = settings;
  s.renewFromOrigin = 0;
  s.openInNewPage = 1;
  s.panelLayout = 0;
  s.sortUpperFirst = s.sortDigitsNumerically = s.sortFoldersWithFiles = s.hideDotItems = s.filterFolderNames = 0;
  s.showSubfolderPreview = 1;
  s.fixMainMenu = s.showScrollbars = s.showTooltips = s.askBeforeClosing = 1;
  s.activeOnTop = s.listToChangePage = 0;
  s.showImages = s.progressiveImages = s.playGif = s.playSwf = 1;
  s.playSounds = 0;
  s.showFrames = s.displayForms = 1;
  s.enablePlugins = s.downloadPlugins = s.requestLanguage = s.darkScheme = 0;
  s.tabulation = 2;
  s.gradualTransitions = s.authorStyles = 1;
  s.userStyles = 0;
  s.underlineLinks = s.enableScripts = s.scriptsRedirect = 1;
  s.warnScriptRedirect = 0;
  s.scriptsOpenPages = s.scriptsOpenUnsolicited = 1;
  s.scriptsOpenBackground = 0;
  s.scriptsSendForms = s.warnFormTransmission = 1;
  s.macroAttributes = s.userScript = 0;
  s.enableNetwork = s.automaticRedirects = 1;
  s.confirmHostRedirect = 0;
  s.sendReferrer = 1;
  s.doNotTrack = 0;
  s.publishIdentity = 1;
  s.reserved68[0] = s.reserved68[1] = s.reserved68[2] = 1;
  s.closeConnectionAtExit = 0;
  s.enableCookies = 1;
  s.cookiesUnsolicited = s.cookiesRedirected = s.keepCookies = 0;
  for (uint8_t& p : s.useProxy) p = 0;
  s.enableHttp11 = s.searchLanguageOn = 0;
  s.atStart = 1;
  s.zoom = s.opacity = s.printScaling = 100;
  s.printOptions = 24;
  s.pageCycling = 2;
  s.pageModel = 1;
  s.intervalX = s.intervalY = 250;
  s.overlapWidth = 500;
  s.overlapHeight = 600;
  s.language = System.language > 0 ? System.language : 0;
  s.languageChosen = 0;
  s.pageLanguage = 0;
  s.pageFontSize = 16;
  s.inputFontSize = 11;
  s.backgroundColour = DefaultPageGround;
  s.linkColour = DefaultLinkColour;
  s.visitedColour = DefaultVisitedColour;
  s.retries = 0;
  s.scriptWait = 15;
  s.imageWait = 0;
  s.browserAspect = 0;
  s.cookieFilter = 1;
  s.resultsPerEngine = s.resultsPerSearch = 1000;
  s.searchLanguage = 0;
  s.searchZoom = s.searchOpacity = 100;
  s.searchPageModel = 1;
  s.searchIntervalX = s.searchIntervalY = 250;
  s.searchOverlapWidth = 500;
  s.searchOverlapHeight = 600;
  s.consoleFontSize = 13;
  s.consoleText = DefaultConsoleText;
  s.consoleGround = DefaultConsoleGround;
  const uint32_t titles[4] = {DefaultFocusedTitleText, DefaultFocusedTitleGround, DefaultTitleText,
                              DefaultTitleGround};
  for (int i = 0; i < 4; ++i) s.titleColours[i] = titles[i];
  for (int32_t& c : s.customColours) c = -1;
  s.frameOffsetX = 1;
  s.frameOffsetY = 30;

  wideSettings[StandardFont] = u"dejavu sans";
  wideSettings[TextFont] = u"utopia";
  wideSettings[SerifFont] = u"dejavu serif";
  wideSettings[SansFont] = u"dejavu sans";
  wideSettings[MonoFont] = u"dejavu mono";
  folderSettings[ConsoleFont] = u"dejavu mono";

  SetBrowserAspect(s.browserAspect);

  SYST::DetectStandardOpener(u"txt", folderSettings[SourceEditor]);
  SYST::DetectStandardMailer(folderSettings[MailApplication]);
  // The custom associations go: the system's alone stand again.
  FreeOpeners();
  SYST::LoadStandardOpeners(openers);

  folderSettings[PrintFolder] = dataFolder;
  folderSettings[SaveFolder] = dataFolder;
  folderSettings[StartFolder] = dataFolder;

  downloads.Erase();
  for (const FORMAT_ROW& row : FileSuffixTable) {
    DWNL rule;
    rule.type = row.suffix;
    downloads.AppendItem(&rule);
  }
  engines.Erase();
  for (const auto& row : BaseCrawlerTable) {
    CRWL engine;
    engine.name = row.name;
    for (const char16_t* p = row.host; *p; ++p) engine.address.Append(char(*p));
    engine.flags = row.flags;
    engines.AppendItem(&engine);
  }
}
