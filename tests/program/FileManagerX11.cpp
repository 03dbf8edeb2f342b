// The file manager's first window under real X input: quickly typed doubled
// letters arrive in every kind of field, the wheel scrolls the right way,
// text goes through the clipboard both ways, Ctrl shortcuts act, the
// keyboard opens the menu bar's menus under their titles, Find Files
// shows its results, and typed emoji name files whole.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "ProgramUnderX.h"

namespace {

// Where the Location field sits in the first window.
constexpr int LocationX = 360, LocationY = 23;
// The menu bar's height; its pull-downs open right under it.
constexpr int MenuBarHeight = 22;
// Between the bar's inside and its window's inside: twm's borders and title
// bar, whose middle is this far above the window's inside.
constexpr int MostAboveInside = 40, TitleMiddle = 9;

bool Exists(const std::string& path) {
  struct stat s;
  return stat(path.c_str(), &s) == 0;
}

struct FirstWindow : ::testing::Test {
  PROGRAM_UNDER_X p;
  Window fm = 0;

  void SetUp() override {
    ASSERT_TRUE(p.Start({}));
    fm = p.WaitForWindow("Velunor  : :");
    ASSERT_NE(fm, 0u);
    p.Focus(fm);
  }
  void TearDown() override {
    if (fm) p.Stop();
  }

  // Types into the Location field (all its text replaced), without Return.
  void TypeLocation(const std::string& text) {
    p.Click(fm, LocationX, LocationY);
    p.Key("ctrl+a");
    p.Type(text);
  }
  // Shows a folder by typing its path into the Location field.
  bool Go(const std::string& folder) {
    TypeLocation(folder);
    p.Key("Return");
    return p.WaitFor("the folder in the title", [&] { return p.Title(fm).find(folder) != std::string::npos; });
  }
  // Insert > New Folder (Ctrl+N) with a name typed into its dialog; the new
  // folder becomes the selected row.
  bool NewFolder(const std::string& in, const std::string& name) {
    p.Key("ctrl+n");
    Window prompt = p.WaitForWindow("New Folder");
    if (!prompt) return false;
    p.Focus(prompt);
    p.Type(name);
    p.Key("Return");
    bool made = p.WaitFor("the new folder", [&] { return Exists(in + "/" + name); });
    p.Focus(fm);
    return made;
  }
  // A window's pixels (the first window's by default) once it is drawn and still.
  PROGRAM_UNDER_X::SHOT Settled(Window w = 0) { return p.Settled(w ? w : fm); }
  // Down three notches of the wheel at (x, y) and back up: the window shows
  // what it showed before.
  void ExpectTheWheelScrollsDownAndBack(Window w, int x, int y) {
    PROGRAM_UNDER_X::SHOT top = Settled(w), now;
    p.Wheel(w, x, y, -3);
    EXPECT_TRUE(p.WaitFor("the list scrolled down",
                          [&] { return PROGRAM_UNDER_X::Difference(now = p.Shot(w), top) > 0.01; }));
    p.Wheel(w, x, y, 3);
    bool atTop = p.WaitFor("the list back at the top",
                           [&] { return PROGRAM_UNDER_X::Difference(now = p.Shot(w), top, 0) == 0; });
    EXPECT_TRUE(atTop) << PROGRAM_UNDER_X::Difference(now, top);
  }
  // A shown window whose whole title is the text.
  Window WindowTitled(const std::string& title) {
    for (Window w : p.Windows())
      if (p.Title(w) == title) return w;
    return 0;
  }
  XWindowAttributes Attributes(Window w) {
    XWindowAttributes a{};
    XGetWindowAttributes(p.peer, w, &a);
    return a;
  }
};

// Doubled letters typed 10 ms apart reach a dialog's field (the new
// folder's name), a row being renamed and the Location field.
TEST_F(FirstWindow, DoubledLettersTypedQuicklyAllArrive) {
  std::string folder = p.tmp.file("aabbccddee-moved-tree");
  ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
  ASSERT_TRUE(Go(folder));  // the Location field

  ASSERT_TRUE(NewFolder(folder, "bookkeeper-llama"));  // a dialog's field
  p.Key("Down");  // the list takes the keyboard; the new folder, its only row, stays selected
  p.Key("F2");    // renames it
  p.Key("ctrl+a");
  p.Type("committee-aardvark");
  p.Key("Return");
  EXPECT_TRUE(p.WaitFor("the renamed folder", [&] { return Exists(folder + "/committee-aardvark"); }));
  EXPECT_FALSE(Exists(folder + "/bookkeeper-llama"));
}

// Wheel up (button 4) at the top moves nothing, down scrolls, up comes back.
TEST_F(FirstWindow, TheWheelScrollsTheFileListBothWays) {
  std::string folder = p.tmp.file("many");
  ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
  for (int i = 0; i < 150; ++i) std::ofstream(folder + "/file-" + std::to_string(1000 + i) + ".txt") << i;
  ASSERT_TRUE(Go(folder));
  PROGRAM_UNDER_X::BOX box = p.Frame(fm);
  int x = box.width / 2, y = box.height / 2;
  p.MoveTo(fm, x, y);
  p.Wheel(fm, x, y, 3);  // up: already at the top
  ExpectTheWheelScrollsDownAndBack(fm, x, y);
}

// Selected text of a field goes to the clipboard as text, with Ctrl+C and
// with Ctrl+Insert; another program's text comes in with Ctrl+V and with
// Shift+Insert.
TEST_F(FirstWindow, TextGoesThroughTheClipboardBothWays) {
  const struct {
    const char* copy;
    const char* text;
  } copies[] = {{"ctrl+c", "copied by ctrl+c"}, {"ctrl+Insert", "copied by ctrl+insert \xC3\xA9t\xC3\xA9"}};
  for (const auto& c : copies) {
    TypeLocation(c.text);
    p.Key("ctrl+a");
    p.Key(c.copy);
    EXPECT_TRUE(p.WaitFor("the field's text on the clipboard", [&] { return p.Selection() == c.text; }))
        << c.copy << ": " << p.Selection();
    std::vector<std::string> targets = p.SelectionTargets();
    for (const char* t : {"TARGETS", "UTF8_STRING", "STRING", "TEXT"})
      EXPECT_NE(std::find(targets.begin(), targets.end(), t), targets.end()) << c.copy << " offers no " << t;
    EXPECT_EQ(p.Selection("CLIPBOARD", "TEXT"), c.text);
  }

  const char* pastes[] = {"ctrl+v", "shift+Insert"};
  for (const char* paste : pastes) {
    std::string folder = p.tmp.file(std::string("pasted-") + (paste[0] == 'c' ? "ctrl-v" : "shift-insert"));
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    p.SetClipboard(folder);
    TypeLocation("x");
    p.Key("ctrl+a");
    PROGRAM_UNDER_X::SHOT shown = Settled();
    p.Key(paste);  // a menu's key: its command comes after keys already queued
    EXPECT_TRUE(p.WaitFor("the pasted text drawn", [&] { return PROGRAM_UNDER_X::Difference(p.Shot(fm), shown) > 0.001; }))
        << paste;
    p.Key("Return");
    EXPECT_TRUE(p.WaitFor("the pasted folder in the title", [&] { return p.Title(fm).find(folder) != std::string::npos; }))
        << paste << ": " << p.Title(fm);
  }
}

// Copied files are offered to other programs as addresses and as their paths.
TEST_F(FirstWindow, CopiedFilesAreOfferedAsTextToo) {
  std::string folder = p.tmp.file("copy-source");
  ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
  ASSERT_TRUE(Go(folder));
  ASSERT_TRUE(NewFolder(folder, "chosen"));
  p.Key("ctrl+c");  // copies the selected row
  EXPECT_TRUE(p.WaitFor("the copied folder's path", [&] { return p.Selection().find(folder + "/chosen") == 0; }))
      << p.Selection();
  std::vector<std::string> targets = p.SelectionTargets();
  for (const char* t : {"text/uri-list", "x-special/gnome-copied-files", "UTF8_STRING", "STRING", "TEXT"})
    EXPECT_NE(std::find(targets.begin(), targets.end(), t), targets.end()) << "no " << t;
  EXPECT_EQ(p.Selection("CLIPBOARD", "text/uri-list").find("file://" + folder + "/chosen"), 0u);
}

// F10 opens the first menu and Alt with a title's letter its menu, each right
// under its title wherever the window manager put the bar.
TEST_F(FirstWindow, TheKeyboardOpensTheMenusUnderTheirTitles) {
  Window bar = p.WaitForWindow("Velunor menu");
  ASSERT_NE(bar, 0u);
  const struct {
    const char* keys;
  } opens[] = {{"F10"}, {"alt+e"}};
  std::vector<int> lefts;
  for (const auto& o : opens) {
    p.Focus(fm);
    p.Key(o.keys);
    std::vector<Window> shown;
    ASSERT_TRUE(p.WaitFor("a pull-down", [&] { return (shown = p.PullDowns()).size() == 1; })) << o.keys;
    PROGRAM_UNDER_X::BOX where = p.Frame(bar);  // the bar settles beside its window once shown
    XWindowAttributes a = Attributes(shown[0]);
    EXPECT_EQ(a.y, where.y + MenuBarHeight) << o.keys;
    EXPECT_GE(a.x, where.x) << o.keys;
    EXPECT_LT(a.x, where.x + where.width) << o.keys;
    lefts.push_back(a.x);
    p.Key("Escape");
    EXPECT_TRUE(p.WaitFor("the pull-down closed", [&] { return p.PullDowns().empty(); })) << o.keys;
  }
  ASSERT_EQ(lefts.size(), 2u);
  EXPECT_GT(lefts[1], lefts[0]);  // Edit is the second title
}

// A pull-down opened while another client holds the keyboard cannot take it:
// keys then reach the window with the focus, and Escape still closes it.
TEST_F(FirstWindow, APullDownWithoutTheKeyboardStillClosesOnEscape) {
  Window bar = p.WaitForWindow("Velunor menu");
  ASSERT_NE(bar, 0u);
  ASSERT_EQ(XGrabKeyboard(p.peer, DefaultRootWindow(p.peer), False, GrabModeAsync, GrabModeAsync, CurrentTime),
            GrabSuccess);
  p.Sync();
  p.Click(bar, 12, MenuBarHeight / 2);  // the first title
  EXPECT_TRUE(p.WaitFor("a pull-down", [&] { return p.PullDowns().size() == 1; }));
  XUngrabKeyboard(p.peer, CurrentTime);
  XSetInputFocus(p.peer, fm, RevertToParent, CurrentTime);
  p.Sync();
  p.Key("Escape");
  EXPECT_TRUE(p.WaitFor("the pull-down closed", [&] { return p.PullDowns().empty(); }));
}

// The menu bar stays just above its window, as wide as it, when the user
// drags the window by its title and when another program has the window
// manager move it; its menus then open under their titles there.
TEST_F(FirstWindow, TheMenuBarStaysWithItsWindow) {
  Window bar = p.WaitForWindow("Velunor menu");
  ASSERT_NE(bar, 0u);
  // Above the window's inside, no further than a title bar and borders.
  auto withTheWindow = [&] {
    PROGRAM_UNDER_X::BOX b = p.Frame(bar), w = p.Frame(fm);
    int gap = w.y - (b.y + b.height);
    return b.x == w.x && b.width == w.width && gap >= 0 && gap <= MostAboveInside;
  };
  EXPECT_TRUE(p.WaitFor("the bar with the window", withTheWindow));
  const struct {
    const char* how;
    int dx, dy;
  } moves[] = {{"dragged by its title", -90, 140}, {"moved by the window manager", 120, -60}};
  for (const auto& m : moves) {
    PROGRAM_UNDER_X::BOX before = p.Frame(fm);
    if (m.how[0] == 'd') {
      p.Drag(fm, before.width / 2, -TitleMiddle, before.width / 2 + m.dx, m.dy - TitleMiddle);
    } else {
      XMoveWindow(p.peer, fm, before.x + m.dx, before.y + m.dy);
      p.Sync();
    }
    EXPECT_TRUE(p.WaitFor("the window moved", [&] {
      PROGRAM_UNDER_X::BOX now = p.Frame(fm);
      return now.x != before.x && now.y != before.y;
    })) << m.how;
    EXPECT_TRUE(p.WaitFor("the bar with the window", withTheWindow)) << m.how;
  }
  p.Focus(fm);
  p.Key("F10");
  std::vector<Window> shown;
  ASSERT_TRUE(p.WaitFor("a pull-down", [&] { return (shown = p.PullDowns()).size() == 1; }));
  PROGRAM_UNDER_X::BOX b = p.Frame(bar);
  XWindowAttributes a = Attributes(shown[0]);
  EXPECT_EQ(a.y, b.y + MenuBarHeight);
  EXPECT_GE(a.x, b.x);
  p.Key("Escape");
}

// Find Files (Ctrl+F): a name typed into its dialog, Return presses OK; the
// results window lists every file of that name (a literal name matches
// whatever its case) and its list scrolls with the wheel.
TEST_F(FirstWindow, FindFilesShowsItsResults) {
  std::string folder = p.tmp.file("find-here");
  ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
  constexpr int Variants = 48;  // more rows than the results list shows
  for (int i = 0; i < Variants; ++i) {
    std::string name = "needle.txt";
    for (int b = 0; b < 6; ++b)
      if (i & (1 << b)) name[size_t(b)] = char(name[size_t(b)] - 'a' + 'A');
    std::ofstream(folder + "/" + name) << i;
  }
  std::ofstream(folder + "/other.txt") << "x";
  ASSERT_TRUE(Go(folder));

  p.Key("ctrl+f");
  Window dialog = p.WaitForWindow("Find Matching Files");
  ASSERT_NE(dialog, 0u);
  p.Focus(dialog);
  p.Type("needle.txt");
  p.Key("Return");
  Window results = 0;
  ASSERT_TRUE(p.WaitFor("the results window", [&] { return (results = WindowTitled("Matching Files")) != 0; }));
  EXPECT_EQ(WindowTitled("Find Matching Files"), 0u);  // OK closed the dialog

  // Focused first: a list draws its current row otherwise when the focus
  // comes to its window, which on a loaded machine can be after any shot.
  p.Focus(results);
  PROGRAM_UNDER_X::BOX box = p.Frame(results);
  ASSERT_GT(box.width, 0);
  int x = box.width / 2, y = box.height / 2;
  p.MoveTo(results, x, y);
  ExpectTheWheelScrollsDownAndBack(results, x, y);
}

// Emoji typed through X (characters the key map lacks) reach a dialog's
// field and a rename whole: one BackSpace takes one emoji away.
TEST_F(FirstWindow, EmojiTypedIntoFieldsNameTheFiles) {
  std::string folder = p.tmp.file("emoji");
  ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
  ASSERT_TRUE(Go(folder));
  const std::string party = "\xF0\x9F\x8E\x89", rocket = "\xF0\x9F\x9A\x80";
  ASSERT_TRUE(NewFolder(folder, "party-" + party));
  p.Key("Down");  // the list takes the keyboard; the new folder stays selected
  p.Key("F2");
  p.Key("ctrl+a");
  p.Type(rocket + "-" + rocket + rocket + "x");
  p.Key("BackSpace");
  p.Key("BackSpace");  // the last rocket, both its halves
  p.Key("Return");
  EXPECT_TRUE(p.WaitFor("the renamed folder", [&] { return Exists(folder + "/" + rocket + "-" + rocket); }));
  EXPECT_FALSE(Exists(folder + "/party-" + party));
}

}  // namespace
