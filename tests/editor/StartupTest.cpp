// Program start: the language option, the data folder rule, and a whole
// Configure / Terminate run in a temporary home.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "TempDir.h"
#include "core/Literals.h"
#include "editor/DrawDesk.h"
#include "sys/Opener.h"
#include "sys/Paths.h"
#include "sys/System.h"
#include "widgets/Globals.h"
#include "widgets/HelpTip.h"

namespace {

bool Exists(const std::string& p) { return access(p.c_str(), F_OK) == 0; }

void WriteUtf16(const std::string& file, const std::u16string& text) {
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(text.data()),
                                              std::streamsize(text.size() * 2));
}

unsigned ModeOf(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

unsigned Parse(std::initializer_list<const char*> args) {
  std::vector<char*> v{const_cast<char*>("velunor")};
  for (const char* a : args) v.push_back(const_cast<char*>(a));
  return GLBL_DATA::ParseArguments(int(v.size()), v.data());
}

// A home and an executable's folder under the temporary folder, and the
// drawing tools' part of the settings registered.
void PrepareRun(TempDir& dir) {
  mkdir(dir.file("bin").c_str(), 0755);
  mkdir(dir.file("home").c_str(), 0755);
  setenv("HOME", dir.file("home").c_str(), 1);
  RegisterDrawDesk();
  System.executableFolder = TEXT<char16_t>((dir.path() + "/bin/").c_str());
}

}  // namespace

TEST(Startup, LanguageOption) {
  EXPECT_EQ(28u, Parse({"-lde"}));
  EXPECT_EQ(0u, Parse({"-ljp"}));
  EXPECT_EQ(0u, Parse({"-l"}));
  EXPECT_EQ(0u, Parse({"-len2"}));
  EXPECT_EQ(0u, Parse({"-Len"}));
  EXPECT_EQ(28u, Parse({"-lfr", "-lde"}));
  EXPECT_EQ(40u, Parse({"-lde", "x", "-lfr"}));
  EXPECT_EQ(112u, Parse({"-lpt"}));
}

TEST(Startup, DataFolderRule) {
  TempDir dir;
  TEXT<char16_t> exe((dir.path() + "/bin/").c_str()), home((dir.path() + "/home/").c_str());
  mkdir(dir.file("bin").c_str(), 0755);
  mkdir(dir.file("data").c_str(), 0755);
  Global.productName = u"Velunor";
  Global.ChooseDataFolder(exe, &home);
  EXPECT_EQ(dir.path() + "/home/.velunor/", std::string(TEXT<char>().Encode(Global.dataFolder.data).data));
  Global.ChooseDataFolder(exe, nullptr);
  EXPECT_TRUE(Global.dataFolder == u"/Velunor/");
  std::u16string named(dir.path().begin(), dir.path().end());
  struct CASE {
    std::u16string content;
    std::string expect;
  } cases[] = {
      {named + u"/data", dir.path() + "/data/"},
      {named + u"/data/", dir.path() + "/data/"},
      {named + u"/data" + std::u16string(1, u'\0') + u"junk", dir.path() + "/data/"},
      {named + u"/data\n", dir.path() + "/home/.velunor/"},
      {named + u"/missing", dir.path() + "/home/.velunor/"},
  };
  for (const CASE& c : cases) {
    WriteUtf16(dir.file("bin/prj.ubc"), c.content);
    Global.ChooseDataFolder(exe, &home);
    EXPECT_EQ(c.expect, std::string(TEXT<char>().Encode(Global.dataFolder.data).data));
  }
}

TEST(Startup, FirstRunAndSettingsBesideTheExecutable) {
  TempDir dir;
  PrepareRun(dir);
  char* argv[] = {const_cast<char*>("velunor"), const_cast<char*>("-lde")};
  ASSERT_EQ(1, Global.Configure(2, argv));
  std::string data = dir.file("home/.velunor/");
  for (const char* sub : {"net", "icn", "wds", "fmd"}) EXPECT_TRUE(Exists(data + sub)) << sub;
  EXPECT_EQ(28, InterfaceLanguage[Literals.row].language);
  EXPECT_EQ(111, Global.downloads.LayItemCount());
  // The shared help tip is configured (its text measured in the standard
  // font) and hidden until a holder shows it.
  EXPECT_EQ(1416u, HelpTip.id);
  EXPECT_EQ(Global.fonts[0], HelpTip.font);
  EXPECT_FALSE(HelpTip.IsVisible());
  HelpTip.Advertise(u"tip", PAIR(0, 0));
  Global.settings.zoom = 140;
  EXPECT_EQ(1, Global.Terminate());
  EXPECT_EQ(0u, HelpTip.id);
  EXPECT_EQ(0u, HelpTip.timer);
  ASSERT_TRUE(Exists(data + "usr.prf"));

  // The settings only beside the executable: read from there, written to the data folder.
  ASSERT_EQ(0, rename((data + "usr.prf").c_str(), dir.file("bin/usr.prf").c_str()));
  Global.settings.zoom = 100;
  char* plain[] = {const_cast<char*>("velunor")};
  ASSERT_EQ(1, Global.Configure(1, plain));
  EXPECT_EQ(140, Global.settings.zoom);
  EXPECT_EQ(1, Global.Terminate());
  EXPECT_TRUE(Exists(data + "usr.prf"));
}

// The interface follows the locale of each start until the user picks a
// language; the picked one then wins over any later locale.
TEST(Startup, LanguageFollowsTheLocaleUntilChosen) {
  TempDir dir;
  PrepareRun(dir);
  short was = System.language;
  char* plain[] = {const_cast<char*>("velunor")};
  char* german[] = {const_cast<char*>("velunor"), const_cast<char*>("-lde")};
  struct RUN {
    short locale;
    int argc;
    char** argv;
    int chosen;  // the user's pick during the run, 0 for none
    int expect;  // the interface language of the run
  } runs[] = {
      {31, 1, plain, 0, 31},   // first run: the locale's
      {28, 1, plain, 0, 28},   // the settings file exists, the new locale holds
      {40, 2, german, 0, 28},  // the option beats the locale for one run
      {40, 1, plain, 112, 40}, // the user picks Portuguese under French
      {28, 1, plain, 0, 112},  // the pick outlives a new locale
      {31, 2, german, 0, 28},  // and the option still beats the pick for one run
      {31, 1, plain, 0, 112},
  };
  for (const RUN& r : runs) {
    SCOPED_TRACE(r.expect);
    System.language = r.locale;
    ASSERT_EQ(1, Global.Configure(r.argc, r.argv));
    EXPECT_EQ(r.expect, InterfaceLanguage[Literals.row].language);
    if (r.chosen) {
      Global.settings.language = r.chosen;
      Global.settings.languageChosen = 1;
    }
    ASSERT_EQ(1, Global.Terminate());
  }
  System.language = was;
}

// The system's default openers are read at every start, so an application
// associated after the first run opens its type; only the user's own
// openers are kept in the settings file, and they win over the system's.
TEST(Startup, SystemOpenersReadAtEveryStartUserOnesKept) {
  TempDir dir;
  for (const char* sub : {"bin", "home", "data", "data/mime", "data/applications", "config"})
    mkdir(dir.file(sub).c_str(), 0755);
  struct VARIABLE {
    const char* name;
    std::string value;
    std::string was;
    bool set;
  } variables[] = {{"HOME", dir.file("home"), "", false},
                   {"XDG_DATA_HOME", dir.file("data"), "", false},
                   {"XDG_DATA_DIRS", dir.file("none"), "", false},
                   {"XDG_CONFIG_HOME", dir.file("config"), "", false},
                   {"XDG_CONFIG_DIRS", dir.file("none"), "", false}};
  for (VARIABLE& v : variables) {
    const char* was = getenv(v.name);
    v.set = was != nullptr;
    if (was) v.was = was;
    setenv(v.name, v.value.c_str(), 1);
  }
  RegisterDrawDesk();
  System.executableFolder = TEXT<char16_t>((dir.path() + "/bin/").c_str());
  char* plain[] = {const_cast<char*>("velunor")};
  auto Opener = [] {
    TEXT<char16_t> program;
    Global.FindOpener(u"/x/notes.vtst", u"vtst", program);
    return std::string(TEXT<char>().Encode(program.data).data);
  };
  std::string desktop = dir.file("data/applications/velunor-test.desktop");
  auto Associate = [&](bool on) {
    if (!on) {
      unlink(desktop.c_str());
      unlink(dir.file("config/mimeapps.list").c_str());
      return;
    }
    std::ofstream(dir.file("data/mime/globs2")) << "50:application/x-velunor-test:*.vtst\n";
    std::ofstream(desktop) << "[Desktop Entry]\nType=Application\nName=Test Opener\nExec=/bin/true %f\n";
    std::ofstream(dir.file("config/mimeapps.list"))
        << "[Default Applications]\napplication/x-velunor-test=velunor-test.desktop\n";
  };

  ASSERT_EQ(1, Global.Configure(1, plain));  // the first run: no opener of the type
  EXPECT_EQ("", Opener());
  ASSERT_EQ(1, Global.Terminate());
  Associate(true);
  ASSERT_EQ(1, Global.Configure(1, plain));
  EXPECT_EQ(desktop, Opener());  // taken up at the next start
  ASSERT_EQ(1, Global.Terminate());
  Associate(false);
  ASSERT_EQ(1, Global.Configure(1, plain));
  EXPECT_EQ("", Opener());  // the system's was not kept as the user's
  OPNR mine;
  mine.type = u"vtst";
  mine.name = u"Mine";
  mine.application = u"/usr/bin/mine";
  Global.openers.AppendItem(&mine);
  ASSERT_EQ(1, Global.Terminate());
  Associate(true);
  ASSERT_EQ(1, Global.Configure(1, plain));
  EXPECT_EQ("/usr/bin/mine", Opener());  // the user's own choice wins
  ASSERT_EQ(1, Global.Terminate());

  for (VARIABLE& v : variables) {
    if (v.set) setenv(v.name, v.was.c_str(), 1);
    else unsetenv(v.name);
  }
}

// Without HOME the home folder is the user's entry in the password database,
// so the data folder, the window's title and the settings stay where they were.
TEST(Startup, HomeFromThePasswordDatabaseWithoutHome) {
  const char* was = getenv("HOME");
  std::string saved = was ? was : "";
  passwd* entry = getpwuid(getuid());
  ASSERT_NE(entry, nullptr);
  std::string expect = std::string(entry->pw_dir) + (std::string(entry->pw_dir).back() == '/' ? "" : "/");
  for (const char* value : {(const char*)nullptr, ""}) {
    if (value) setenv("HOME", value, 1);
    else unsetenv("HOME");
    TEXT<char16_t> home;
    SYST::LayUserFolder(home);
    EXPECT_EQ(expect, std::string(TEXT<char>().Encode(home.data).data));
  }
  if (was) setenv("HOME", saved.c_str(), 1);
}

// What the program keeps for its user is for the user alone, on a first run
// and over the open folders and files an earlier version left, whatever the
// mask the program starts with.
TEST(Startup, DataFolderAndSettingsArePrivate) {
  struct CASE {
    const char* name;
    bool earlier;  // an earlier run left the folders 0755 and the file 0644
  } cases[] = {{"first run", false}, {"earlier run", true}};
  mode_t mask = umask(022);
  RegisterDrawDesk();
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    mkdir(dir.file("bin").c_str(), 0755);
    mkdir(dir.file("home").c_str(), 0755);
    setenv("HOME", dir.file("home").c_str(), 1);
    System.executableFolder = TEXT<char16_t>((dir.path() + "/bin/").c_str());
    std::string data = dir.file("home/.velunor/");
    const char* subs[] = {"net", "icn", "wds", "fmd"};
    char* argv[] = {const_cast<char*>("velunor")};
    if (c.earlier) {
      ASSERT_EQ(1, Global.Configure(1, argv));
      ASSERT_EQ(1, Global.Terminate());
      chmod(data.c_str(), 0755);
      for (const char* sub : subs) chmod((data + sub).c_str(), 0755);
      chmod((data + "usr.prf").c_str(), 0644);
    }
    ASSERT_EQ(1, Global.Configure(1, argv));
    EXPECT_EQ(0700u, ModeOf(data));
    for (const char* sub : subs) EXPECT_EQ(0700u, ModeOf(data + sub)) << sub;
    ASSERT_EQ(1, Global.Terminate());
    EXPECT_EQ(0600u, ModeOf(data + "usr.prf"));
  }
  umask(mask);
}

// A settings file outside the data folder is read when it is whole and is
// never moved or changed when it is not: the next place is tried.
TEST(Startup, SettingsOutsideTheDataFolderAreNeverMoved) {
  struct CASE {
    const char* name;
    bool damagedBesideExecutable, damagedInCurrentFolder;
    int zoom;  // the zoom read (100: the defaults)
  } cases[] = {
      {"damaged beside the executable, whole in the current folder", true, false, 140},
      {"whole beside the executable, damaged in the current folder", false, true, 140},
      {"damaged in both", true, true, 100},
  };
  RegisterDrawDesk();
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    mkdir(dir.file("bin").c_str(), 0755);
    mkdir(dir.file("home").c_str(), 0755);
    mkdir(dir.file("here").c_str(), 0755);
    setenv("HOME", dir.file("home").c_str(), 1);
    System.executableFolder = TEXT<char16_t>((dir.path() + "/bin/").c_str());
    // A whole file with zoom 140, made by a run and moved out of the data folder.
    char* argv[] = {const_cast<char*>("velunor")};
    ASSERT_EQ(1, Global.Configure(1, argv));
    Global.settings.zoom = 140;
    ASSERT_EQ(1, Global.Terminate());
    std::string made = dir.file("home/.velunor/usr.prf");
    std::string places[2] = {dir.file("bin/usr.prf"), dir.file("here/usr.prf")};
    bool damaged[2] = {c.damagedBesideExecutable, c.damagedInCurrentFolder};
    std::ifstream in(made, std::ios::binary);
    std::string whole((std::istreambuf_iterator<char>(in)), {});
    for (int i = 0; i < 2; ++i) std::ofstream(places[i], std::ios::binary) << (damaged[i] ? "not settings" : whole);
    ASSERT_EQ(0, unlink(made.c_str()));
    ASSERT_EQ(0, chdir(dir.file("here").c_str()));
    Global.settings.zoom = 100;
    testing::internal::CaptureStderr();
    ASSERT_EQ(1, Global.Configure(1, argv));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.zoom, Global.settings.zoom);
    EXPECT_EQ(0, Global.keepSettingsFile);
    // A damaged file met on the way leaves a notice, kept while there is no
    // way to show it; the current folder's is not reached after a whole one.
    EXPECT_EQ(c.damagedBesideExecutable ? int(LiteralFormatNotValid) : 0, Global.settingsNotice);
    // It names the last damaged file by its whole path, and says when the
    // defaults are what is left.
    if (c.damagedBesideExecutable) {
      char* here = realpath(places[1].c_str(), nullptr);
      std::string named = c.damagedInCurrentFolder && here ? here : places[0];
      free(here);
      TEXT<char> detail;
      EncodePath(Global.settingsNoticeDetail.data, detail);
      EXPECT_EQ(named, std::string(detail.data ? detail.data : ""));
    }
    EXPECT_EQ(c.zoom == 100 ? 1 : 0, int(Global.settingsDefaulted));
    Global.settingsNotice = 0;
    Global.settingsDefaulted = 0;
    ASSERT_EQ(1, Global.Terminate());
    ASSERT_EQ(0, chdir(cwd));
    for (int i = 0; i < 2; ++i) {
      std::ifstream f(places[i], std::ios::binary);
      EXPECT_EQ(damaged[i] ? std::string("not settings") : whole, std::string((std::istreambuf_iterator<char>(f)), {}))
          << places[i];
      EXPECT_FALSE(Exists(places[i] + ".bad")) << places[i];
    }
  }
}
