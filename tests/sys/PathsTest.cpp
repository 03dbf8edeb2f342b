/*
 * Runs the path functions on real files and links in a temporary folder made for each test, then
 * checks both the returned number and what is left on disk. Many of the functions rewrite the path
 * they are given, so a test loads a TEXT, calls once and reads the same object back. Copying and
 * deleting are checked by the contents that must survive as much as by those that must appear. The
 * later tests cover text work that needs no disk: common paths, web path lists, wildcards and
 * regular expressions.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <vector>

#include "SysTestSupport.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "core/Spawner.h"
#include "sys/Paths.h"
#include "sys/System.h"

// DuplicatePath rewrites its argument to a free name beside it. The counter goes before the last
// dot, but the leading dot of ".profile" starts no suffix. An existing counter is raised, 9 to 10,
// while "[#]" without digits is plain text and gets a marker behind it.
TEST(Paths, DuplicatePathCountsMarkers) {
  TempDir dir;
  struct { const char* existing; const char* expected; } cases[] = {
      {"a.b.c", "a.b[#2].c"},
      {".profile", ".profile[#2]"},
      {"x[#9].png", "x[#10].png"},
      {"x[#].png", "x[#][#2].png"},
      {"notes", "notes[#2]"},
  };
  for (auto& c : cases) {
    WriteFile(dir.file(c.existing), "");
    TEXT<char16_t> path = T(dir.file(c.existing));
    EXPECT_EQ(DuplicatePath(path), 1) << c.existing;
    EXPECT_EQ(Narrow(path), dir.file(c.expected)) << c.existing;
  }
  // The next free counter is taken.
  WriteFile(dir.file("p.png"), "");
  WriteFile(dir.file("p[#2].png"), "");
  // p.png leads to p[#2].png, which is taken as well, so the counter moves on to 3.
  TEXT<char16_t> path = T(dir.file("p.png"));
  EXPECT_EQ(DuplicatePath(path), 1);
  EXPECT_EQ(Narrow(path), dir.file("p[#3].png"));
  path = T(dir.file("fresh.txt"));
  EXPECT_EQ(DuplicatePath(path), 1);
  // A name that is still free gets a marker too, counted from 1, so the result never equals the
  // path passed in here.
  EXPECT_EQ(Narrow(path), dir.file("fresh[#1].txt"));
  TEXT<char16_t> empty;
  EXPECT_EQ(DuplicatePath(empty), 0);
}

TEST(Paths, TemporaryPathsAreMadeExclusively) {
  TempDir dir;
  ScopedEnv tmp("TMP", dir.path());
  TEXT<char16_t> a, b;
  // The call creates the file as well as naming it, which is what reserves the name; lstat below
  // finds it there.
  ASSERT_EQ(MakeTemporaryPath(a), 1);
  ASSERT_EQ(MakeTemporaryPath(b), 1);
  EXPECT_NE(Narrow(a), Narrow(b));
  std::string name = Narrow(a).substr(dir.path().size() + 1);
  ASSERT_EQ(name.size(), 4u + 24u);
  EXPECT_EQ(name.substr(0, 4), "_tmp");
  // The 24 units after "_tmp" are hexadecimal digits in upper case: isxdigit alone would also let
  // a to f through.
  for (char c : name.substr(4)) EXPECT_TRUE(isxdigit(c) && !islower(c)) << name;
  struct stat st;
  ASSERT_EQ(lstat(Narrow(a).c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // TMP is read again at each call, and a folder that does not exist gives 0 instead of a file
  // somewhere else.
  tmp.Set(dir.file("missing"));
  EXPECT_EQ(MakeTemporaryPath(a), 0);
}

TEST(Paths, GrantFolderStopsAtFiles) {
  TempDir dir;
  EXPECT_EQ(GrantFolder(U(dir.file("a/b/c/")).c_str()), 1);
  EXPECT_TRUE(Exists(dir.file("a/b/c")));
  WriteFile(dir.file("f"), "");
  // A file stands where the first folder is needed, so nothing can be made below it.
  EXPECT_EQ(GrantFolder(U(dir.file("f/x/y/")).c_str()), 0);
  EXPECT_FALSE(Exists(dir.file("f/x")));
  EXPECT_EQ(GrantFolder(u""), 0);
  // Only the folders before the last slash are made; the leaf itself is left for the caller to
  // create.
  EXPECT_EQ(GrantPathTrunkFor(U(dir.file("t/u/leaf")).c_str(), long(dir.path().size())), 1);
  EXPECT_TRUE(Exists(dir.file("t/u")));
  EXPECT_FALSE(Exists(dir.file("t/u/leaf")));
  EXPECT_EQ(FindFileNode(U(dir.file("t")).c_str()), 1);
  EXPECT_EQ(FindFileNode(u""), 0);
}

TEST(Paths, ResolveFileLinkFollowsAtMostNineLinks) {
  TempDir dir;
  WriteFile(dir.file("file"), "x");
  std::string next = "file";
  for (int i = 1; i <= 10; ++i) {  // l1 -> file, l2 -> l1, ... relative targets
    std::string name = "l" + std::to_string(i);
    // The target is a bare name, so it has to be resolved against the folder of the link and not
    // the working folder.
    symlink(next.c_str(), dir.file(name).c_str());
    next = name;
  }
  TEXT<char16_t> path = T(dir.file("l9"));
  // The result holds the file type bits of stat: 0x8000 is a regular file, 0x4000 a folder. l9
  // reaches the file over nine links, l10 would need ten and gives 0.
  EXPECT_EQ(ResolveFileLink(path), 0x8000u);
  EXPECT_EQ(Narrow(path), dir.file("file"));
  path = T(dir.file("l10"));
  EXPECT_EQ(ResolveFileLink(path), 0u);
  path = T(dir.path() + "//");
  // 0 also stands for a path that is no link, and for a dangling one below. The path may change
  // all the same: here its trailing slashes are cut.
  EXPECT_EQ(ResolveFileLink(path), 0u);
  EXPECT_EQ(Narrow(path), dir.path());
  symlink(dir.file("nowhere").c_str(), dir.file("dangling").c_str());
  path = T(dir.file("dangling"));
  EXPECT_EQ(ResolveFileLink(path), 0u);
  symlink(dir.path().c_str(), dir.file("tofolder").c_str());
  path = T(dir.file("tofolder"));
  EXPECT_EQ(ResolveFileLink(path), 0x4000u);
}

TEST(Paths, CopyRefusesItselfAndItsInside) {
  TempDir dir;
  mkdir(dir.file("b").c_str(), 0755);
  WriteFile(dir.file("b/f"), "keep");
  EXPECT_EQ(CopyFile(U(dir.file("b")).c_str(), U(dir.file("b/c")).c_str()), 0);
  EXPECT_EQ(CopyFile(U(dir.file("b")).c_str(), U(dir.file("b")).c_str()), 0);
  // "bc" begins with the text of "b" but lies beside it, so the test for being inside must compare
  // whole path components.
  EXPECT_EQ(CopyFile(U(dir.file("b")).c_str(), U(dir.file("bc")).c_str()), 1);
  EXPECT_EQ(ReadFile(dir.file("bc/f")), "keep");
  // A folder copied onto a folder that holds it would delete its own source.
  mkdir(dir.file("b/b").c_str(), 0755);
  WriteFile(dir.file("b/b/g"), "inner");
  EXPECT_EQ(CopyFile(U(dir.file("b/b")).c_str(), U(dir.file("b")).c_str()), 0);
  EXPECT_EQ(ReadFile(dir.file("b/b/g")), "inner");
  EXPECT_EQ(ReadFile(dir.file("b/f")), "keep");
  // The same through a link to the parent.
  symlink(dir.path().c_str(), dir.file("alias").c_str());
  // The two paths share no text after the temporary folder that would give them away; only
  // resolving alias shows that the target holds the source.
  EXPECT_EQ(CopyFile(U(dir.file("b/b")).c_str(), U(dir.file("alias/b")).c_str()), 0);
  EXPECT_EQ(ReadFile(dir.file("b/b/g")), "inner");
  // A file copied onto itself through another name.
  EXPECT_EQ(CopyFile(U(dir.file("b/f")).c_str(), U(dir.file("alias/b/f")).c_str()), 0);
  EXPECT_EQ(ReadFile(dir.file("b/f")), "keep");
}

TEST(Paths, CopyFileNodeReplacesAndCopiesLinks) {
  TempDir dir;
  mkdir(dir.file("src").c_str(), 0755);
  WriteFile(dir.file("src/x"), "new");
  mkdir(dir.file("dst").c_str(), 0755);
  WriteFile(dir.file("dst/old"), "old");
  SPWN worker;
  worker.state = SPWN::Running;
  // The target folder is replaced, not merged: dst/old is gone afterwards and only the contents of
  // src remain.
  EXPECT_EQ(CopyFileNode(U(dir.file("src")).c_str(), U(dir.file("dst")).c_str(), worker), 1);
  EXPECT_FALSE(Exists(dir.file("dst/old")));
  EXPECT_EQ(ReadFile(dir.file("dst/x")), "new");
  symlink("src/x", dir.file("rel").c_str());
  EXPECT_EQ(CopyFileNode(U(dir.file("rel")).c_str(), U(dir.file("copy")).c_str(), worker), 1);
  char target[512];
  ssize_t n = readlink(dir.file("copy").c_str(), target, sizeof target);
  // The copy is a link again, but its relative target "src/x" has become absolute, so it would
  // hold in another folder too. readlink adds no terminator, hence the explicit length, with a
  // failure of -1 taken as 0.
  EXPECT_EQ(std::string(target, size_t(n > 0 ? n : 0)), dir.file("src/x"));
  EXPECT_EQ(CopyFileNode(U(dir.file("src")).c_str(), u"/", worker), 0);
  worker.state = SPWN::Idle;
  // Deleting a link removes the link alone; the file it names is still there.
  EXPECT_EQ(DeleteFileNode(U(dir.file("copy")).c_str()), 1);
  EXPECT_TRUE(Exists(dir.file("src/x")));
  EXPECT_EQ(DeleteFileNode(U(dir.file("dst")).c_str()), 1);
  EXPECT_EQ(DeleteFileNode(U(dir.file("dst")).c_str()), 0);
}

TEST(Paths, CommonPathAndSubfolders) {
  LIST<TEXT<char16_t> > list;
  TEXT<char16_t> a = T("/a/b/c.txt"), b = T("/a/b/d/e.txt"), c = T("/a/bx/f");
  list.AppendItem(&a);
  list.AppendItem(&b);
  // The length counts the closing slash: "/a/b/" is 5.
  EXPECT_EQ(FindCommonPath(list), 5);
  list.AppendItem(&c);
  // All three paths begin with "/a/b", yet the result goes back to the last whole folder, "/a/",
  // which is 3.
  EXPECT_EQ(FindCommonPath(list), 3);
  LIST<TEXT<char16_t> > none;
  EXPECT_EQ(FindCommonPath(none), 0);
  LIST<TEXT<char16_t> > relative;
  TEXT<char16_t> r1 = T("x"), r2 = T("y");
  relative.AppendItem(&r1);
  relative.AppendItem(&r2);
  EXPECT_EQ(FindCommonPath(relative), 0);

  TempDir dir;
  mkdir(dir.file("p").c_str(), 0755);
  mkdir(dir.file("p/q").c_str(), 0755);
  mkdir(dir.file("p/q/r").c_str(), 0755);
  mkdir(dir.file(".h").c_str(), 0755);
  symlink(dir.path().c_str(), dir.file("p/up").c_str());  // listed, not entered
  LIST<TEXT<char16_t> > found;
  // The five are p, p/q, p/q/r, .h and the link p/up. That link leads back to the top folder, so
  // entering it would go round in circles.
  EXPECT_EQ(CollectSubfolders(U(dir.path()).c_str(), found), 5);
  std::vector<std::string> order;
  for (auto it = found.Top(); it; ++it) order.push_back(Narrow(*it));
  auto at = [&](const std::string& s) { return std::find(order.begin(), order.end(), s) - order.begin(); };
  EXPECT_LT(at(dir.file("p/")), at(dir.file("p/q/")));
  // A folder comes before its contents, with r straight after q. A name that is missing gives the
  // size of the list as its position, which the check of .h below rules out.
  EXPECT_EQ(at(dir.file("p/q/")) + 1, at(dir.file("p/q/r/")));
  EXPECT_LT(at(dir.file(".h/")), long(order.size()));
  EXPECT_EQ(CollectSubfolders(U(dir.file("none")).c_str(), found), 0);
}

TEST(Paths, WebPathListsRoundTrip) {
  TEXT<char16_t> paths(u"  /tmp/a b.txt  \n\n/home/\u00E9t\u00E9/x\n");
  TEXT<char> list;
  EncodeWebPathList(paths, list);
  EXPECT_STREQ(list.data, "file:///tmp/a%20b.txt\r\nfile:///home/%C3%A9t%C3%A9/x\r\n");
  TEXT<char16_t> back;
  DecodeWebPathList(list, back);
  EXPECT_TRUE(back == TEXT<char16_t>(u"/tmp/a b.txt\n/home/\u00E9t\u00E9/x\n"));
}

TEST(Paths, WildcardsAndExpressions) {
  char16_t out[64];
  WildcardsToExpression(u"*.txt", out);
  EXPECT_EQ(std::u16string(out), u"^.*\\.txt$");
  WildcardsToExpression(u"a[*.]?", out);
  // Between brackets the star and the dot are copied as they are; outside them "?" becomes "." and
  // a dot is escaped.
  EXPECT_EQ(std::u16string(out), u"^a[*.].$");
  REXP rexp;
  ASSERT_EQ(rexp.Configure(u"^(a)(b)?.*\\.TXT$", 1), 1);
  // Three numbers each for the whole match and the two groups: (2 + 1) * 3 = 9.
  EXPECT_EQ(rexp.size, 9);
  EXPECT_EQ(rexp.Matches(u"abc.txt"), 1);
  EXPECT_EQ(rexp.Matches(u"xbc.txt"), 0);
  EXPECT_EQ(rexp.Configure(u"([", 0), 0);
  EXPECT_NE(rexp.error, nullptr);
  // Matches may still be called after a failed Configure and answers 0.
  EXPECT_EQ(rexp.Matches(u"anything"), 0);
}

// Results stay those of the interpreter, on long inputs too: a repeated
// group over thousands of units outgrows the machine code's default stack.
TEST(Paths, ExpressionsMatchLongInputs) {
  const struct {
    const char16_t* pattern;
    int options;
    std::u16string units;
    int matches;
  } rows[] = {
      {u"^(a|b)*c$", 0, std::u16string(20000, u'a') + u"c", 1},
      {u"^(a|b)*c$", 0, std::u16string(20000, u'a') + u"d", 0},
      {u"k\\w+y", 0, std::u16string(100000, u' ') + u"key", 1},
      {u"KEY", 1, std::u16string(100000, u'x') + u"key", 1},
      {u"\u00e9t\u00e9", 0x800, u"l'\u00c9T\u00c9 et l'\u00e9t\u00e9", 1},
  };
  REXP rexp;
  for (const auto& r : rows) {
    // One object takes all the patterns in turn, so each Configure has to replace what the last
    // one set up.
    ASSERT_EQ(rexp.Configure(r.pattern, r.options), 1) << rexp.error;
    EXPECT_EQ(rexp.Matches(r.units.data(), long(r.units.size())), r.matches) << r.units.size();
  }
  ASSERT_EQ(rexp.Configure(u"(b+)(c)?", 0), 1);
  std::u16string units = u"aabbbd";
  // The search starts at unit 3, inside the run of b at 2 to 4, so the match is 3 to 5 and not 2
  // to 5. The result 2 counts the whole match and group 1; group 2 took no part.
  EXPECT_EQ(rexp.Execute(units.data(), long(units.size()), 3), 2);
  EXPECT_EQ(rexp.vector[0], 3);
  EXPECT_EQ(rexp.vector[1], 5);
}

TEST(Paths, ExpandPathResolvesWithoutChangingFolder) {
  TempDir dir;
  mkdir(dir.file("x").c_str(), 0755);
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  TEXT<char16_t> path = T(dir.file("x/../x/."));
  EXPECT_EQ(ExpandPath(path), 1);
  char* real = realpath(dir.file("x").c_str(), nullptr);
  // The expected text comes from realpath because the temporary folder may itself be reached
  // through links. ExpandPath adds the closing slash.
  EXPECT_EQ(Narrow(path), std::string(real) + "/");
  free(real);
  WriteFile(dir.file("file"), "");
  path = T(dir.file("file"));
  EXPECT_EQ(ExpandPath(path), 0);
  // A file is no folder to expand, and the failure empties the argument, so a caller that still
  // needs the path must keep a copy.
  EXPECT_TRUE(path.IsEmpty());
  char after[4096];
  // The working folder belongs to the whole process; a change left behind would redirect every
  // later relative path.
  ASSERT_NE(getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(before, after);
}
