// The global data: construction, the command line, the data folder, the
// shared resources and the standard fonts.
#include "widgets/Globals.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <new>

#include "core/Literals.h"
#include "core/Services.h"
#include "sys/Paths.h"
#include "sys/Printer.h"
#include "sys/System.h"
#include "widgets/Painter.h"
#include "widgets/Widget.h"

// Sets up and frees the contents of the one shared object: its folders, user files, cursors,
// icons, bitmaps and fonts. The constructor only puts fields in an empty state, and the rest is
// filled by separate calls. ChooseDataFolder must run before GrantDataFolders, which builds its
// paths from the result, and ReadUserFiles needs the settings loaded. Resources and standard fonts
// each have a method to obtain them and one to give them back, while the destructor itself frees
// the openers and printers.
GLBL_DATA Global;

extern "C" void LogRegister(const char*, ...) {}

// The chain fixes the order of the fields in the stream and stops at the first that fails, giving
// 0 with the later ones not transferred.
int DWNL::Serialize(SRLZ& s) {
  return type.Serialize(s) && folder.Serialize(s) && application.Serialize(s) && s.TransferValue(handling) ? 1 : 0;
}

int CRWL::Serialize(SRLZ& s) {
  return name.Serialize(s) && address.Serialize(s) && query.Serialize(s) && s.TransferValue(kind) &&
                 s.TransferValue(flags)
             ? 1
             : 0;
}

GLBL_DATA::GLBL_DATA()
    : drawSettings(nullptr), workers(ServiceWorkers), focusedView(nullptr), dialogX(NoCoordinate),
      dialogY(NoCoordinate), preferencePage(0), anchorChoice(0), fonts{}, changeFlags{}, temporaryReady(0),
      keepSettingsFile(0),
      settingsNotice(0),
      settingsDefaulted(0) {
  // Clears every byte, reserved fields included, because the block is written raw.
  ZeroFill(&settings, sizeof settings);
}

GLBL_DATA::~GLBL_DATA() {
  FreeOpeners();
  FreePrinters();
}

// ---- command line and folders ---------------------------------------------------

unsigned GLBL_DATA::ParseArguments(int argc, char** argv) {
  unsigned chosen = 0;
  for (int i = 1; i < argc && argv; ++i) {
    const char* a = argv[i];
    // Only four-character arguments such as "-lde" count, the last two letters being the language
    // code. The last usable one wins; 0 means none was given.
    if (!a || strlen(a) != 4 || a[0] != '-' || a[1] != 'l') continue;
    for (unsigned code = 1; code < 160; ++code) {
      const char* iso = IsoLanguageCode[code];
      if (!iso || iso[0] != a[2] || iso[1] != a[3] || iso[2]) continue;
      // A known language counts only if the interface has it; otherwise an earlier choice stands.
      for (const LANG_ROWS& row : InterfaceLanguage)
        if (row.language == int(code)) chosen = code;
      break;
    }
  }
  return chosen;
}

void GLBL_DATA::ChooseDataFolder(const TEXT<char16_t>& executableFolder, const TEXT<char16_t>* home) {
  dataFolder.Clear();
  TEXT<char16_t> name(executableFolder);
  name.Append(u"prj.ubc");
  TEXT<char16_t> named;
  if (FindFileNode(name.data) && named.FromFile(name.data)) {
    // Keeps the text up to the first zero unit, if the file has one.
    long end = 0;
    while (end < named.count && named.data[end]) ++end;
    named.Cut(end);
    // The named folder must exist already; if not, the home folder rule below applies.
    if (named.IsValid() && FindFileNode(named.data)) {
      dataFolder = named;
      if (dataFolder.data[dataFolder.count - 1] != '/') dataFolder.Append('/');
      return;
    }
  }
  TEXT<char16_t> lower(productName);
  lower.SetLower();
  if (home && home->IsValid()) {
    // The home path must end in '/', as none is put before the dot: "/home/u/" and product "Abc"
    // give "/home/u/.abc/". Without a home the case is kept: "/Abc/".
    dataFolder.Load(*home).Append('.').Append(lower).Append('/');
  } else {
    dataFolder.Load(u"/").Append(productName).Append('/');
  }
}

namespace {

// Makes the folder, or takes from one of this user's the bits that let
// others in: it holds the user's history and settings.
void GrantPrivateFolder(const TEXT<char16_t>& path) {
  if (path.IsEmpty() || !GrantFolder(path.data, PrivateFolderMode)) return;
  TEXT<char> name;
  struct stat st;
  // The mode is changed only on a folder this user owns that has bits beyond the private ones.
  // Masking can only remove bits, so a stricter mode stays as it is.
  if (EncodePath(path.data, name) && stat(name.data, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
      (st.st_mode & 07777 & ~PrivateFolderMode))
    chmod(name.data, st.st_mode & PrivateFolderMode);
}

}  // namespace

void GLBL_DATA::GrantDataFolders() {
  // The data folder comes first because the others lie inside it.
  GrantPrivateFolder(dataFolder);
  static const char16_t* const Subfolders[] = {u"net/", u"icn/", u"wds/"};
  for (const char16_t* sub : Subfolders) {
    TEXT<char16_t> path(dataFolder);
    GrantPrivateFolder(path.Append(sub));
  }
  metaFolder.Load(dataFolder).Append(u"fmd/");
  GrantPrivateFolder(metaFolder);
}

void GLBL_DATA::ReadUserFiles() {
  // Cleared first, so a path since unset leaves no old text behind.
  userStyleText.Clear();
  userScriptText.Clear();
  if (wideSettings[UserStylePath].IsValid()) userStyleText.FromFile(wideSettings[UserStylePath].data);
  if (wideSettings[UserScriptPath].IsValid()) userScriptText.FromFile(wideSettings[UserScriptPath].data);
}

// ---- shared resources --------------------------------------------------------------

int GLBL_DATA::MakeOwnedResources() {
  // Slots 0 to 11 take system cursors 1 to 12, and slots 12 to 16 below take stock entries 5 to 9.
  for (unsigned i = 0; i < 12; ++i) cursors[i].FromSystem(i + 1);
  for (int i = 0; i < 5; ++i) cursors[12 + i].FromStock(STCK_INDX(5 + i));
  static const int IconStock[IconCount] = {108, 109, 75, 82, 83, 89, 90, 91, 92, 93, 94, 95,
                                           96,  97,  98, 100, 99, 101, 102, 103, 104, 105, 106, 107};
  for (int i = 0; i < IconCount; ++i) icons[i].FromStock(STCK_INDX(IconStock[i]), 0);
  // Each colour pair appears twice, for 24 and then 32 bits, so the 32-bit bitmap directly follows
  // its 24-bit one: 1 and 2, 3 and 4, 5 and 6.
  static const int BitmapSetting[BitmapCount][4] = {
      {0, 0, -1, -1},         {1, 24, CheckLight, CheckDark}, {1, 32, CheckLight, CheckDark},
      {1, 24, RoseCheckDark, RoseCheckLight}, {1, 32, RoseCheckDark, RoseCheckLight},
      {1, 24, PaleCheckLight, PaleCheckDark}, {1, 32, PaleCheckLight, PaleCheckDark}};
  int result = 0;
  for (int i = 0; i < BitmapCount; ++i)
    result = bitmaps[i].FromStock(STCK_INDX(BitmapSetting[i][0]), BitmapSetting[i][1], BitmapSetting[i][2],
                                  BitmapSetting[i][3]);
  return result;
}

// Each resource goes back to its empty state; a borrowed cursor is only
// forgotten (its own destructor knows which it owns).
void GLBL_DATA::EraseOwnedResources() {
  for (CRSR& c : cursors) {
    // Rebuilding in place keeps the address of each array element, so pointers to it still lead to
    // a valid, empty cursor.
    c.~CRSR();
    new (&c) CRSR();
  }
  for (ICON& i : icons) {
    i.~ICON();
    new (&i) ICON();
  }
  for (BTMP& b : bitmaps) {
    b.~BTMP();
    new (&b) BTMP();
  }
}

void GLBL_DATA::GrantStandardFonts() {
  struct STANDARD {
    const char16_t* family;
    unsigned kind, style;
    int size;
  };
  constexpr unsigned Normal = FontNormalWidth | FontRoman;
  static const STANDARD Standard[FontCount] = {{u"HelveticaNeue", 2, Normal | FontRegular, 13},
                                               {u"dejavu sans", 2, FontNormalWidth | FontOblique | FontRegular, 13},
                                               {u"dejavu serif", 1, Normal | FontRegular, 10},
                                               {u"lato", 2, Normal | FontSemibold, 13},
                                               {u"lato", 2, Normal | FontBold, 11}};
  for (int i = 0; i < FontCount; ++i)
    fonts[i] = fontEngine.GrantFont(Standard[i].family, Standard[i].kind, Standard[i].style, Standard[i].size, nullptr);
}

void GLBL_DATA::DetachStandardFonts() {
  for (FREE_FONT*& font : fonts) {
    // One use of the font and of each font of its fall-back chain.
    FREE_FONT* f = font;
    // The count bounds the walk at 64 fonts should the chain lead back into itself.
    for (int guard = 0; f && guard < 64; ++guard) {
      // Read before the release, after which the font may be gone.
      FREE_FONT* next = f->next;
      if (f->face) f->face->ReleaseFont(*f, 1);
      f = next;
    }
    // Forgotten here, so a second call releases nothing twice.
    font = nullptr;
  }
}

void GLBL_DATA::FreeOpeners() {
  lock.On();
  for (OPNR* o = openers.FirstItem(); o; o = openers.NextItem()) {
    // The icon is deleted by hand and its pointer cleared, so no entry refers to a deleted icon
    // while the list is erased.
    delete o->icon;
    o->icon = nullptr;
  }
  openers.Erase();
  lock.Off();
}

void GLBL_DATA::FreePrinters() {
  lock.On();
  // The list holds bare pointers, so the printers are deleted before it is erased. Pointers that
  // LayPrinter or GrantPrinter gave out end here too.
  for (PRNT** p = printers.FirstItem(); p; p = printers.NextItem()) delete *p;
  printers.Erase();
  lock.Off();
}
