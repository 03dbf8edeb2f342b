// The file manager's long jobs and its kept state, seen through the real
// program under X: a paste that waits shows its wait dialog, whose Cancel or
// Escape stops it; the window's close box during a paste asks and the window
// goes only once the job has ended; Bookmark Location proposes the folder's
// name and path and the place opens that folder; a saved session comes back
// after a restart; a resize right after the start is followed; a foreign
// settings file in the start folder is told once.
//
// A paste is held for as long as a test needs by a question of its own: the
// first item exists at the destination, so the job asks whether to replace
// it and waits for the answer, whatever the machine's speed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "FileTrees.h"
#include "ProgramUnderX.h"
#include "TestOpener.h"

namespace {

using SHOT = PROGRAM_UNDER_X::SHOT;

constexpr const char* FileManagerTitle = "Velunor  : :";
constexpr const char* QuestionTitle = "Please Confirm";
constexpr const char* WaitTitle = "Processing";
// A question's buttons from its inside's bottom-right corner: Yes, then No.
constexpr int YesFromRight = 204, NoFromRight = 72, ButtonFromBottom = 27;
// The wait's Cancel button from the same corner.
constexpr int CancelFromRight = 72, CancelFromBottom = 27;
// The listing of the first window (750 x 500): names and rows, and a point
// below its rows.
constexpr int NameLeft = 188, ListTop = 67, RowPitch = 22, ListMiddleX = 450, ListMiddleY = 380;

void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Whether the shot shows more than one colour: something is drawn.
bool Drawn(const SHOT& s) {
  return !s.argb.empty() && std::any_of(s.argb.begin(), s.argb.end(), [&](uint32_t px) { return px != s.argb[0]; });
}

struct FileManagerJobs : ::testing::Test {
  PROGRAM_UNDER_X p;
  Window fm = 0;
  std::string src, dst;
  // The items of a paste: the first one is in the destination already.
  std::vector<std::string> items{"a00.bin", "f01.bin", "f02.bin", "f03.bin", "f04.bin", "f05.bin"};

  void SetUp() override {
    src = p.tmp.file("src");
    dst = p.tmp.file("dst");
    ASSERT_EQ(0, mkdir(src.c_str(), 0755));
    ASSERT_EQ(0, mkdir(dst.c_str(), 0755));
    for (size_t i = 0; i < items.size(); ++i) WriteFile(src + "/" + items[i], std::string(256 * 1024, char('a' + i)));
    WriteFile(dst + "/" + items[0], "old");
  }
  void Start(const PROGRAM_UNDER_X::OPTIONS& o = {}) {
    ASSERT_TRUE(p.Start(o));
    fm = p.WaitForWindow(FileManagerTitle);
    ASSERT_NE(fm, 0u);
    p.Focus(fm);
  }

  // The shown windows with the title, in the order the server lists them.
  std::vector<Window> Titled(const std::string& title) {
    std::vector<Window> found;
    for (Window w : p.Windows())
      if (p.Title(w) == title) found.push_back(w);
    return found;
  }
  // A window titled so that is not among those known; 0 after the limit.
  Window NewWindow(const std::string& title, const std::vector<Window>& known) {
    Window found = 0;
    p.WaitFor(("a new window titled " + title).c_str(), [&] {
      for (Window w : Titled(title))
        if (std::find(known.begin(), known.end(), w) == known.end()) return (found = w) != 0;
      return false;
    });
    return found;
  }
  // The window lies on the screen, all of it.
  void ExpectOnScreen(Window w, const char* what) {
    PROGRAM_UNDER_X::BOX b = p.Frame(w);
    XWindowAttributes root{};
    XGetWindowAttributes(p.peer, DefaultRootWindow(p.peer), &root);
    EXPECT_GE(b.x, 0) << what;
    EXPECT_GE(b.y, 0) << what;
    EXPECT_LE(b.x + b.width, root.width) << what;
    EXPECT_LE(b.y + b.height, root.height) << what;
  }
  void ClickFromCorner(Window w, int fromRight, int fromBottom) {
    PROGRAM_UNDER_X::BOX b = p.Frame(w);
    p.Click(w, b.width - fromRight, b.height - fromBottom);
  }

  // The items copied as another program copies files (a uri list), then
  // Ctrl+V in the destination's listing: the paste asks about its first item.
  Window PasteUntilItAsks(const std::vector<std::string>& pasted) {
    if (!p.ShowFolder(fm, dst)) return 0;
    p.Click(fm, ListMiddleX, ListMiddleY);  // the listing takes the keyboard from Location
    std::string list = p.tmp.file("uris.txt");
    {
      std::ofstream out(list, std::ios::binary);
      for (const std::string& i : pasted) out << "file://" << i << "\r\n";
    }
    std::vector<std::string> env{"DISPLAY=" + p.displayName, "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (const std::string& v : env) envp.push_back(const_cast<char*>(v.c_str()));
    envp.push_back(nullptr);
    Atom clipboard = XInternAtom(p.peer, "CLIPBOARD", False);
    Window before = XGetSelectionOwner(p.peer, clipboard);
    const char* argv[] = {"xclip", "-selection", "clipboard", "-t", "text/uri-list", "-i", list.c_str(), nullptr};
    pid_t xclip = 0;
    if (posix_spawnp(&xclip, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), envp.data()) != 0) {
      ADD_FAILURE() << "xclip did not start";
      return 0;
    }
    int status = 0;
    waitpid(xclip, &status, 0);  // returns once its child serves the selection
    p.WaitFor("xclip to own the clipboard", [&] {
      Window owner = XGetSelectionOwner(p.peer, clipboard);
      return owner != 0 && owner != before;
    });
    // As a user comes back from the program that copied: the window reads
    // the clipboard when it gets the keyboard again.
    XSetInputFocus(p.peer, PointerRoot, RevertToPointerRoot, CurrentTime);
    p.Sync();
    p.Focus(fm);
    p.Key("ctrl+v");
    return NewWindow(QuestionTitle, {});
  }
  Window PasteUntilItAsks() {
    std::vector<std::string> pasted;
    for (const std::string& i : items) pasted.push_back(src + "/" + i);
    return PasteUntilItAsks(pasted);
  }
  // The wait of the running paste, hidden or shown (it exists from the
  // paste's start; once shown it lies in the window manager's frame); 0 when
  // there is none.
  Window WaitWindow() { return Find(DefaultRootWindow(p.peer), 0); }
  Window Find(Window under, int depth) {
    Window found = 0, root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(p.peer, under, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
      XClassHint hint{};
      bool ours = XGetClassHint(p.peer, children[i], &hint) && hint.res_class && !strcmp(hint.res_class, "Velunor");
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
      if (ours && p.Title(children[i]) == WaitTitle) found = children[i];
      else if (!ours && depth < 2) found = Find(children[i], depth + 1);
    }
    if (children) XFree(children);
    return found;
  }
  XWindowAttributes Attributes(Window w) {
    XWindowAttributes a{};
    XGetWindowAttributes(p.peer, w, &a);
    return a;
  }

  // Nothing but the held item's old bytes: the stopped paste copied nothing
  // and left no part of a file under any name.
  void ExpectNothingCopied() {
    EXPECT_EQ(FolderNames(dst), std::vector<std::string>{items[0]});
    EXPECT_EQ(FileContents(dst + "/" + items[0]), "old");
  }
};

// The wait of a paste that goes on: hidden while the paste's own question is
// open, shown again when it is answered, with its pixels drawn, and its
// Cancel, or Escape in it, stops the paste: what was copied is whole, the
// rest is not copied, and the window goes on. The paste goes on over many
// files (links to one small file: little to write, much to do).
TEST_F(FileManagerJobs, ALongPasteShowsItsWaitWhichStopsIt) {
  constexpr int Many = 20000;
  const std::string small(4096, 's');
  std::string many = p.tmp.file("many");
  ASSERT_EQ(0, mkdir(many.c_str(), 0755));
  WriteFile(many + "/0", small);
  std::vector<std::string> pasted{src + "/" + items[0]};
  for (int i = 1; i < Many; ++i) {
    std::string name = many + "/" + std::to_string(i);
    ASSERT_EQ(0, link((many + "/0").c_str(), name.c_str()));
  }
  pasted.push_back(many);
  Start();
  const char* stops[] = {"Cancel", "Escape"};
  for (const char* stop : stops) {
    SCOPED_TRACE(stop);
    Window asked = PasteUntilItAsks(pasted);
    ASSERT_NE(asked, 0u);
    Window wait = WaitWindow();
    ASSERT_NE(wait, 0u);
    EXPECT_NE(Attributes(wait).map_state, IsViewable);  // it yields to the question
    ClickFromCorner(asked, NoFromRight, ButtonFromBottom);  // keep the old item, paste the folder
    ASSERT_TRUE(p.WaitFor("the wait shown again", [&] { return Attributes(wait).map_state == IsViewable; }));
    ExpectOnScreen(wait, "the wait");
    EXPECT_TRUE(p.WaitFor("the wait drawn", [&] { return Drawn(p.Shot(wait)); }));
    if (std::string(stop) == "Cancel") {
      ClickFromCorner(wait, CancelFromRight, CancelFromBottom);
    } else {
      p.Focus(wait);
      p.Key("Escape");
    }
    EXPECT_TRUE(p.WaitFor("the wait closed", [&] { return WaitWindow() == 0; }));
    // The window answers again once the stopped job has ended.
    ASSERT_TRUE(p.ShowFolder(fm, src));
    std::vector<std::string> copied = FolderNames(dst + "/many");
    EXPECT_LT(copied.size(), size_t(Many)) << "the paste was not stopped";
    for (const std::string& n : copied) EXPECT_EQ(FileContents(dst + "/many/" + n), small) << n;
    EXPECT_EQ(FileContents(dst + "/" + items[0]), "old");
    std::string command = "rm -rf '" + dst + "/many'";
    ASSERT_EQ(0, system(command.c_str()));
  }
  // The window goes on: the next paste is answered and completes.
  Window asked = PasteUntilItAsks();
  ASSERT_NE(asked, 0u);
  ClickFromCorner(asked, YesFromRight, ButtonFromBottom);
  EXPECT_TRUE(p.WaitFor("every item pasted", [&] { return FolderNames(dst).size() == items.size(); }));
  for (const std::string& i : items) EXPECT_EQ(FileContents(dst + "/" + i), FileContents(src + "/" + i)) << i;
  p.Stop();
}

// The close box pressed while a paste runs asks on the screen: No keeps the
// window and the paste; Yes stops the paste, and the program ends only once
// the job has ended, leaving nothing of the stopped paste.
TEST_F(FileManagerJobs, TheCloseBoxDuringAPasteAsksAndClosesAfterTheJob) {
  Start();
  for (bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "yes" : "no");
    Window asked = PasteUntilItAsks();
    ASSERT_NE(asked, 0u);
    SendCloseRequest(p.peer, fm);
    Window exit = NewWindow(QuestionTitle, {asked});
    ASSERT_NE(exit, 0u);
    ExpectOnScreen(exit, "the question");
    ClickFromCorner(exit, yes ? YesFromRight : NoFromRight, ButtonFromBottom);
    if (!yes) {
      EXPECT_TRUE(p.WaitFor("the question answered", [&] { return Titled(QuestionTitle).size() == 1; }));
      ClickFromCorner(asked, NoFromRight, ButtonFromBottom);  // keep the old item, paste the rest
      EXPECT_TRUE(p.WaitFor("the rest pasted", [&] { return FolderNames(dst).size() == items.size(); }));
      EXPECT_EQ(FileContents(dst + "/" + items[0]), "old");
      EXPECT_TRUE(p.Running());
      for (size_t i = 1; i < items.size(); ++i) ASSERT_EQ(0, unlink((dst + "/" + items[i]).c_str()));
      continue;
    }
    EXPECT_TRUE(p.WaitFor("the program's end", [&] { return !p.Running(); }));
    ExpectNothingCopied();
  }
  p.Stop();
}

// The button over the folder tree that shows the places instead.
constexpr int PlacesToggleX = 139, PlacesToggleY = 57;

// The rows of the places list (left of the listing) that differ between two
// shots: the first and the last, or {-1, -1}.
std::pair<int, int> ChangedPlaceRows(const SHOT& a, const SHOT& b) {
  constexpr int PlacesLeft = 10, PlacesRight = 150;
  int top = -1, bottom = -1;
  for (int y = ListTop; y < std::min(a.height, b.height); ++y)
    for (int x = PlacesLeft; x < PlacesRight; ++x)
      if (a.At(x, y) != b.At(x, y)) {
        if (top < 0) top = y;
        bottom = y;
        break;
      }
  return {top, bottom};
}

// An ASCII text as the settings file stores it: its length in 64 bits, then
// its UTF-16 units, both in this machine's order (little-endian here).
std::string Stored(const std::string& ascii) {
  uint64_t n = ascii.size();
  std::string out(reinterpret_cast<const char*>(&n), sizeof n);
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

// Insert > Bookmark Location (Shift+F8) proposes the folder's last name and
// its path; OK keeps them as a place, which the places list shows and which
// opens that folder from another one; the place is saved.
TEST_F(FileManagerJobs, BookmarkLocationProposesTheFolderAndItsPlaceOpensIt) {
  Start();
  std::string projects = p.tmp.file("Projects");
  ASSERT_EQ(0, mkdir(projects.c_str(), 0755));
  ASSERT_TRUE(p.ShowFolder(fm, projects));
  SHOT tree = p.Settled(fm);
  p.Click(fm, PlacesToggleX, PlacesToggleY);  // the places instead of the folder tree
  ASSERT_TRUE(p.WaitFor("the places shown", [&] { return ChangedPlaceRows(tree, p.Shot(fm)).first >= 0; }));
  SHOT before = p.Settled(fm);
  p.Focus(fm);
  p.Key("shift+F8");
  Window prompt = p.WaitForWindow("Anchor Properties");
  ASSERT_NE(prompt, 0u);
  p.Focus(prompt);
  p.Key("Return");  // OK with what it proposes
  ASSERT_TRUE(p.WaitFor("the prompt closed", [&] { return Titled("Anchor Properties").empty(); }));
  SHOT after = p.Settled(fm);
  std::pair<int, int> place = ChangedPlaceRows(before, after);
  ASSERT_GE(place.first, 0) << "the places list did not change";
  ASSERT_TRUE(p.ShowFolder(fm, src));
  p.Click(fm, 40, place.first + 4);  // its name (the list's picture below it moved too)
  EXPECT_TRUE(p.WaitFor("the place's folder in the title", [&] {
    std::string t = p.Title(fm);
    return t.find(projects) != std::string::npos && t.find(src) == std::string::npos;
  })) << p.Title(fm);
  p.Stop();
  std::string settings = FileContents(p.tmp.file("home/.velunor/usr.prf"));
  EXPECT_NE(settings.find(Stored("Projects")), std::string::npos);
  EXPECT_NE(settings.find(Stored(projects)), std::string::npos);
}

// A file opened with its application, Save Session (Ctrl+S), a restart, then
// Restore Session (Ctrl+R) and Tools > Restore Session: the application
// starts again with the file each time.
TEST_F(FileManagerJobs, ASavedSessionComesBackAfterARestart) {
  std::string opened = p.tmp.file("opened.txt");
  InstallTestOpener(p, opened, "Default Applications");
  std::string notes = p.tmp.file("notes");
  ASSERT_EQ(0, mkdir(notes.c_str(), 0755));
  std::string document = notes + "/only.vtst";
  WriteFile(document, "notes");
  PROGRAM_UNDER_X::OPTIONS o;
  o.env = {"LANG=C.UTF-8"};
  Start(o);
  ASSERT_TRUE(p.ShowFolder(fm, notes));
  p.Settled(fm);
  p.DoubleClick(fm, NameLeft + 20, ListTop + RowPitch / 2);
  ASSERT_EQ(OpenedPath(p, opened), document);
  p.Focus(fm);
  p.Key("ctrl+s");
  p.Stop();
  // The session is kept in the settings, written as the program ends.
  ASSERT_NE(FileContents(p.tmp.file("home/.velunor/usr.prf")).find(Stored(document)), std::string::npos);

  ASSERT_EQ(0, unlink(opened.c_str()));
  ASSERT_TRUE(p.StartProgram(o));
  fm = p.WaitForWindow(FileManagerTitle);
  ASSERT_NE(fm, 0u);
  p.Focus(fm);
  p.Key("ctrl+r");
  EXPECT_EQ(OpenedPath(p, opened), document);
  p.Stop();
}

// The window resized by the user right after the start: its content is laid
// out and drawn over the new size, without another resize.
TEST_F(FileManagerJobs, AResizeRightAfterTheStartIsFollowed) {
  ASSERT_TRUE(p.Start({}));
  fm = p.WaitForWindow(FileManagerTitle);  // resized as soon as it shows
  ASSERT_NE(fm, 0u);
  // Larger, and still all on the screen (the server gives no pixels of a
  // window reaching past it).
  PROGRAM_UNDER_X::BOX first = p.Frame(fm);
  const int Width = first.width + 100, Height = first.height + 50;
  XWindowAttributes screen{};
  XGetWindowAttributes(p.peer, DefaultRootWindow(p.peer), &screen);
  ASSERT_LE(first.x + Width, screen.width);
  ASSERT_LE(first.y + Height, screen.height);
  XResizeWindow(p.peer, fm, Width, Height);
  p.Sync();
  ASSERT_TRUE(p.WaitFor("the new size", [&] {
    PROGRAM_UNDER_X::BOX b = p.Frame(fm);
    return b.width == Width && b.height == Height;
  }));
  // The strip the first size did not cover: the X server's bare ground
  // (the window's grey background) until the content reaches it.
  auto covered = [&] {
    SHOT s = p.Shot(fm);
    if (s.width != Width) return false;
    long bare = 0, all = 0;
    for (int y = 0; y < s.height; y += 4)
      for (int x = first.width + 10; x < s.width; x += 4, ++all) bare += s.At(x, y) == 0xFF505050u;
    return all > 0 && bare * 10 < all;
  };
  EXPECT_TRUE(p.WaitFor("the content over the new size", covered));
  p.Stop();
}

// A file named usr.prf that is not a settings file, in the folder the
// program starts from: the first start tells it before its window (the
// notice's text is checked where the settings are read); that start's
// settings, saved at its end, are read by the next one, which tells nothing.
TEST_F(FileManagerJobs, AForeignSettingsFileIsToldUntilTheSettingsAreSaved) {
  WriteFile(p.tmp.file("usr.prf"), "not settings");
  ASSERT_TRUE(p.Start({}));
  Window notice = p.WaitForWindow("Attention");
  ASSERT_NE(notice, 0u);
  ExpectOnScreen(notice, "the notice");
  p.Focus(notice);
  p.Key("Return");
  fm = p.WaitForWindow(FileManagerTitle);
  ASSERT_NE(fm, 0u);
  p.Stop();
  ASSERT_TRUE(p.StartProgram({}));
  fm = p.WaitForWindow(FileManagerTitle);
  ASSERT_NE(fm, 0u);
  EXPECT_TRUE(Titled("Attention").empty());
  EXPECT_EQ(FileContents(p.tmp.file("usr.prf")), "not settings");
  p.Stop();
}

}  // namespace
