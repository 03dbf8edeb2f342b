// Finding files: the search of a folder model by name, content and metadata
// criteria on a fixture tree, the window's search through the service pool
// and the job wait, the results dialog's actions, and "Compress" read back
// with libzip.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>

#include "FileManagerKit.h"
#include "FolderJobsKit.h"
#include "SystemLibraries.h"
#include "ZipArchives.h"
#include "core/Literals.h"
#include "core/Services.h"
#include "files/Directory.h"
#include "files/FindCard.h"
#include "files/FindForm.h"
#include "files/FindResults.h"
#include "files/FolderJobs.h"
#include "files/PathSelect.h"
#include "forms/Form.h"
#include "sys/System.h"
#include "widgets/Globals.h"

namespace {

using namespace fm;

// Cuts root.size() units off each path without comparing them, so the paths must start with root;
// a shorter one would make substr throw. Being a set, the result forgets order and duplicates,
// which is why the tests check the count apart. An empty root keeps the whole path.
std::set<std::string> Names(LIST<TEXT<char16_t> >& list, const std::string& root) {
  std::set<std::string> out;
  for (auto p = list.Top(); p; ++p) out.insert(Narrow(p->data).substr(root.size()));
  return out;
}

// Fills the criteria first and calls Settle last, since what Settle derives depends on the
// finished fields. An empty name passed with expression set comes out with name_is_expression 0,
// as a test below checks.
FILE_CARD Card(const char16_t* name, bool expression, const char16_t* content, bool subfolders = false) {
  FILE_CARD c;
  c.name_pattern.Load(name);
  c.content_expression.Load(content);
  c.name_is_expression = expression ? 1 : 0;
  c.in_subfolders = subfolders ? 1 : 0;
  c.Settle();
  return c;
}

// ---- the search of a folder model -------------------------------------------------------

class FindItems : public ::testing::Test {
protected:
  TempDir tmp, meta;
  std::string root;
  // Declared before the model, which keeps a pointer to it in reports: members are destroyed in
  // reverse order, so the recorder outlives the model.
  RECORDER rec;
  DRCT d;

  void SetUp() override {
    Literals.Configure(2);
    root = tmp.path() + "/";
    // Metadata goes to a temporary folder of its own, so describing a file adds nothing to the
    // tree being searched. The path is given with its closing slash.
    Global.metaFolder.Load((U16(meta.path()) + u"/").c_str());
    d.reports = &rec;
    // Parents stand before their children in the list, because mkdir does not create missing
    // parents.
    for (const char* f : {"t", "t/sub", "other", "plain"}) mkdir((root + f).c_str(), 0755);
    WriteFile(root + "t/notes.txt", "a line with hello in it\n");
    // Differs from notes.txt in one place, where the dot stands. It shows whether a dot in an
    // expression matches any unit or just a dot.
    WriteFile(root + "t/notesXtxt", "nothing\n");
    WriteFile(root + "t/README.MD", "read me\n");
    // The name begins like README.MD but goes on, so a literal search for Readme.md must pass it
    // over: the whole name has to match.
    WriteFile(root + "t/Readme.md.bak", "read me\n");
    // A picture whose bytes hold the text: never searched by content.
    static const char png[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR hello";
    // The array holds zero bytes, so its length must be given; a plain C string would stop at the
    // first of them. The 1 taken off is the literal's closing zero.
    WriteFile(root + "t/pic.png", std::string(png, sizeof png - 1));
    // UTF-16 with its mark: "say hello".
    std::string utf16 = "\xFF\xFE";
    // A zero byte after each ASCII character makes little-endian UTF-16, in agreement with the
    // mark FF FE put in front.
    for (char c : std::string("say hello\n")) utf16 += std::string(1, c) + '\0';
    WriteFile(root + "t/wide.txt", utf16);
    WriteFile(root + "t/sub/deep.txt", "hello from below\n");
    WriteFile(root + "other/far.txt", "hello from afar\n");
    // far.txt lies outside t and is reached through this link alone, so it is expected under the
    // link's path, t/away/far.txt.
    symlink((root + "other").c_str(), (root + "t/away").c_str());
    // A search that followed this link without noticing the ancestor would list the same files
    // again below t/sub/loop, or not end.
    symlink((root + "t").c_str(), (root + "t/sub/loop").c_str());  // back to an ancestor
  }
  // Scans the folder into the model, then searches it. The card is taken by value because the rows
  // of the tests are const and the search gets a pointer to the card. The result is the number of
  // matches or one of the Job codes. EXPECT is used since ASSERT cannot return from a function
  // with a result.
  int Find(FILE_CARD card, LIST<TEXT<char16_t> >& results, const std::string& folder = "t/") {
    EXPECT_TRUE(d.Scan(U16(root + folder).c_str(), nullptr, 0, 0x20001, 0));
    TEST_WORKER w;
    return d.FindMatchingItems(&card, results, w.w);
  }
  // Stores tag, categories and comment for one path through the model's own writer. A failing
  // ASSERT here leaves just this helper; the calling test goes on.
  void Describe(const std::string& path, int tag, const char16_t* categories, const char16_t* comment) {
    FILE_DSCR e;
    e.path.Load(U16(path).c_str());
    TEXT<char16_t> c(categories), m(comment);
    ASSERT_TRUE(DRCT::WriteMetadata(e, -1, tag, &c, &m));
  }
};

TEST_F(FindItems, NameAndContentCriteria) {
  const struct {
    const char* what;
    FILE_CARD card;
    std::set<std::string> found;
  } rows[] = {
      {"expression ignores case, '.' any unit", Card(u"*.TXT", true, u""),
       {"t/notes.txt", "t/notesXtxt", "t/wide.txt"}},
      {"literal name, whole and caseless", Card(u"Readme.md", false, u""), {"t/README.MD"}},
      {"an anchored expression is kept", Card(u"^note", true, u""), {"t/notes.txt", "t/notesXtxt"}},
      {"content: text files only, UTF-16 read", Card(u"", false, u"hel+o"), {"t/notes.txt", "t/wide.txt"}},
      {"content is case-sensitive", Card(u"", false, u"HELLO"), {}},
      {"a literal start, wide text read whole", Card(u"", false, u"say hel+o"), {"t/wide.txt"}},
      {"content with (?i)", Card(u"", false, u"(?i)HELLO"), {"t/notes.txt", "t/wide.txt"}},
      {"sub-folders and a linked folder, a loop ended", Card(u"", false, u"hello", true),
       {"t/notes.txt", "t/wide.txt", "t/sub/deep.txt", "t/away/far.txt"}},
      {"name and content both", Card(u"*.txt", true, u"below", true), {"t/sub/deep.txt"}},
  };
  // A new list for each row keeps the matches of one search out of the next.
  for (const auto& r : rows) {
    LIST<TEXT<char16_t> > results;
    int n = Find(r.card, results);
    EXPECT_EQ(Names(results, root), r.found) << r.what;
    // Compared with the size of the set, this also catches a path reported twice, which the set
    // alone would hide.
    EXPECT_EQ(n, int(r.found.size())) << r.what;
  }
  EXPECT_TRUE(rec.notices.empty());
  // The end is reported once per search, also for the row that finds nothing.
  EXPECT_EQ(rec.Count(MsgJobEnded), int(std::size(rows)));
}

TEST_F(FindItems, MissingCriteriaAndBadExpressionsLeaveTheResults) {
  // The list starts with one entry that is no match of any search below. It must still be the sole
  // entry after four refused searches.
  LIST<TEXT<char16_t> > results = Paths({"/kept"});
  FILE_CARD none = Card(u"", true, u"");
  EXPECT_EQ(none.name_is_expression, 0);  // an empty name is no expression
  EXPECT_EQ(Find(none, results), JobNoCriteria);
  // A tag is the one criterion here, and it needs metadata to be compared with.
  FILE_CARD tagged;
  tagged.tag = 3;
  tagged.Settle();
  EXPECT_EQ(Find(tagged, results), JobNoCriteria);  // no metadata folder: at once
  EXPECT_TRUE(rec.notices.empty());
  // An unclosed group in the name and, next, an unclosed class in the content: both expressions
  // are refused before the results are touched.
  EXPECT_EQ(Find(Card(u"(", true, u""), results), JobBadExpression);
  EXPECT_EQ(Find(Card(u"", false, u"[a"), results), JobBadExpression);
  // Two notices for four searches: a bad expression is told to the user, missing criteria are
  // passed over in silence.
  EXPECT_EQ(rec.notices, (std::vector<int>{LiteralBadExpression, LiteralBadExpression}));
  EXPECT_EQ(Names(results, ""), std::set<std::string>{"/kept"});
  // Refused searches report their end too, so whoever waits for that message is not left waiting.
  EXPECT_EQ(rec.Count(MsgJobEnded), 4);
}

TEST_F(FindItems, MetadataCriteria) {
  // The files are empty and their names are plain letters, so what tells them apart is their
  // metadata.
  for (const char* f : {"a", "b", "c", "d", "e"}) WriteFile(root + "plain/" + f, "");
  Describe(root + "plain/a", 3, u"work", u"");
  // The blanks around the names are there on purpose: the stored list must be split and trimmed
  // before "urgent" can match.
  Describe(root + "plain/b", 3, u" urgent , home", u"call back");
  Describe(root + "plain/c", 1, u"work,urgent", u"");
  // The capital makes this another category: "work" must not find d, and "Work" must find d alone.
  Describe(root + "plain/d", 3, u"Work", u"");
  Describe(root + "plain/e", 0, u"", u"note");
  // Builds a card with metadata criteria alone; all_categories asks for every listed category
  // instead of one of them.
  auto card = [](int tag, const char16_t* categories, bool all, bool commented) {
    FILE_CARD c;
    c.tag = uint8_t(tag);
    c.categories.Load(categories);
    c.all_categories = all;
    c.commented_only = commented;
    c.Settle();
    return c;
  };
  // For "work, urgent" one category is enough in the first row: a has work, b has urgent, c has
  // both. When all are required just c is left. Tag 3 with "urgent" gives b, since c has the
  // category but tag 1. The text " , " is not empty yet splits into no category, so it excludes
  // none of the five files.
  const struct {
    FILE_CARD card;
    std::set<std::string> found;
  } rows[] = {
      {card(0, u"work, urgent", false, false), {"a", "b", "c"}},
      {card(0, u"work, urgent", true, false), {"c"}},
      {card(0, u"Work", false, false), {"d"}},
      {card(3, u"", false, false), {"a", "b", "d"}},
      {card(3, u"urgent", false, false), {"b"}},
      {card(0, u"", false, true), {"b", "e"}},
      {card(0, u" , ", false, false), {"a", "b", "c", "d", "e"}},  // no target categories
  };
  for (const auto& r : rows) {
    LIST<TEXT<char16_t> > results;
    Find(r.card, results, "plain/");
    std::set<std::string> names;
    for (const std::string& n : Names(results, root + "plain/")) names.insert(n);
    EXPECT_EQ(names, r.found) << Narrow(r.card.categories.data) << " tag " << int(r.card.tag);
  }
}

TEST_F(FindItems, AStoppedSearchSaysSo) {
  ASSERT_TRUE(d.Scan(U16(root + "t/").c_str(), nullptr, 0, 0x20001, 0));
  FILE_CARD card = Card(u"*", true, u"");
  LIST<TEXT<char16_t> > results;
  TEST_WORKER w;
  // The stop is asked for before the search begins, so the result does not depend on timing. The
  // end is still reported once.
  w.Stop();
  EXPECT_EQ(d.FindMatchingItems(&card, results, w.w), JobStopped);
  EXPECT_EQ(rec.Count(MsgJobEnded), 1);
}

// What a file's bytes must hold before it is decoded and searched.
TEST(FindCard, RequiredLiteral) {
  // The literal is text that a matching file must contain. A repeat sign or a count takes the last
  // unit back: "abc*" also matches "ab", so "ab" is left. Alternatives give nothing, because
  // neither branch is required, and so does (?i), because the case may differ. In "say hel+o" the
  // expected literal ends before the blank. In "ab?c" and "a.c" a single leading unit would
  // remain, and the rows expect an empty result.
  const struct {
    const char16_t* expression;
    const char* literal;
  } rows[] = {
      {u"needle[0-9]{3}x", "needle"}, {u"^abc\\d", "abc"}, {u"abc*", "ab"},   {u"ab?c", ""},
      {u"abc{2}", "ab"},             {u"abc|xyz", ""},     {u"x(abc|d)", ""}, {u"(?i)abc", ""},
      {u"\\Qabc", ""},             {u"a.c", ""},         {u"say hel+o", "say"}, {u"", ""},
  };
  for (const auto& r : rows) {
    TEXT<char> out;
    RequiredLiteral(r.expression, out);
    // An empty literal may come with a null data pointer, from which std::string must not be
    // built; "" with the count stands in for it.
    EXPECT_EQ(std::string(out.data ? out.data : "", size_t(out.count)), r.literal) << Narrow(r.expression);
  }
}

TEST(FindCard, Pieces) {
  LIST<TEXT<char16_t> > pieces;
  // Blanks are trimmed at the ends of a piece but kept inside it, and empty or blank pieces are
  // dropped: six pieces between the commas give three.
  SplitCategories(TEXT<char16_t>(u" a b ,,c,  , d"), pieces);
  std::vector<std::string> got;
  for (auto p = pieces.Top(); p; ++p) got.push_back(Narrow(p->data));
  EXPECT_EQ(got, (std::vector<std::string>{"a b", "c", "d"}));
  // A star becomes ".*" while a dot stays as it is, which is why "*.TXT" found notesXtxt above.
  // The anchors are added as a pair, and not at all when the pattern has one of its own: "x"
  // becomes "^x$" but "^a" stays.
  const struct {
    const char16_t* pattern;
    const char* expression;
  } rows[] = {{u"*.TXT", "^.*.TXT$"}, {u"^a", "^a"}, {u"a$", "a$"}, {u"x", "^x$"}};
  for (const auto& r : rows) {
    TEXT<char16_t> out;
    MakeNameExpression(TEXT<char16_t>(r.pattern), out);
    EXPECT_EQ(Narrow(out.data), r.expression);
  }
}

// ---- the window: search, results, compress ------------------------------------------------

class WindowFind : public WINDOW_TEST {
protected:
  WINDOW_REPORTS rec;
  // Whether a libzip was found and linked for this test; the tests that pack files skip themselves
  // without it.
  bool zip = false;
  void SetUp() override {
    WINDOW_TEST::SetUp();
    mkdir((root + "exe").c_str(), 0755);
    zip = LinkSystemLibrary(root + "exe", "libzip", "libzip.so.");
    // The archive code looks for libzip in this folder, so the link made above must be in place
    // there. A test below points the folder elsewhere to make the library missing.
    System.executableFolder.Load(U16(root + "exe/").c_str());
    // The criteria are shared by the whole process. They are reset here and again in TearDown, so
    // that no test searches with what another one left.
    FindCriteria() = FILE_CARD();
    RegisterFolderServices();
  }
  void TearDown() override { FindCriteria() = FILE_CARD(); }
  // The recorder is attached before the window opens its folder, so reports made while opening
  // reach it as well.
  void Show(PATH_SLCT& w, const std::string& start) {
    w.drct.reports = &rec;
    rec.window = &w;
    Open(w, start, PsManager | 2);
    Present(w);
  }
};

TEST_F(WindowFind, ASecondSearchReplacesTheResultsAndNoCriteriaRunsNothing) {
  WriteFile(root + "a/one.txt", "alpha\n");
  WriteFile(root + "a/two.txt", "beta\n");
  PATH_SLCT w;
  Show(w, root + "a/");
  w.StartFileSearch(0);
  // Without criteria no job is started: there was no wait, and the list of results was not even
  // created.
  EXPECT_EQ(rec.waits, 0);
  EXPECT_FALSE(w.last_results.IsValid());
  FindCriteria() = Card(u"", false, u"alpha");
  ASSERT_EQ(w.FindMatchingFiles(w.last_results), 1);
  EXPECT_EQ(Names(w.last_results, root), std::set<std::string>{"a/one.txt"});
  FindCriteria() = Card(u"", false, u"beta");
  ASSERT_EQ(w.FindMatchingFiles(w.last_results), 1);
  // The first file is gone from the list: a search into the same list replaces its matches instead
  // of adding to them.
  EXPECT_EQ(Names(w.last_results, root), std::set<std::string>{"a/two.txt"});
  FindCriteria() = Card(u"", false, u"gamma");
  EXPECT_EQ(w.FindMatchingFiles(w.last_results), 0);
  // One wait for each of the three searches that had criteria, including the one that found
  // nothing; the call without criteria added none.
  EXPECT_EQ(rec.waits, 3);
  EXPECT_EQ(w.find_job, 0);
}

TEST_F(WindowFind, CompressNamesTheArchiveAfterTheFirstItem) {
  if (!zip) GTEST_SKIP() << "no libzip";
  WriteFile(root + "a/report.final.txt", "the report");
  WriteFile(root + "a/.profile", "umask 022");
  mkdir((root + "a/photos").c_str(), 0755);
  WriteFile(root + "a/photos/p1.jpg", "jpeg bytes");
  PATH_SLCT w;
  Show(w, root + "a/");
  // The order of the rows matters. The second packs the same file again and gets "[#2]" because
  // the first row's archive is already there. The last extension is replaced, so
  // "report.final.txt" gives "report.final.zip", but the leading dot of ".profile" starts no
  // extension and the name is kept whole. A folder has an entry of its own, which the reader shows
  // as "/".
  const struct {
    const char* item;
    const char* archive;
    std::map<std::string, std::string> entries;
  } rows[] = {
      {"report.final.txt", "report.final.zip", {{"report.final.txt", "the report"}}},
      {"report.final.txt", "report.final[#2].zip", {{"report.final.txt", "the report"}}},
      {"photos", "photos.zip", {{"photos/", "/"}, {"photos/p1.jpg", "jpeg bytes"}}},
      {".profile", ".profile.zip", {{".profile", "umask 022"}}},
  };
  for (const auto& r : rows) {
    LIST<TEXT<char16_t> > list = Paths({root + "a/" + r.item});
    ASSERT_EQ(w.CreateArchive(ArchiveFromResults, &list), 1) << r.item;
    EXPECT_EQ(ReadArchive(root + "a/" + r.archive), r.entries) << r.archive;
    EXPECT_EQ(Narrow(w.leaf.data), r.archive);
    // The new archive is the current item and its name is open for editing, ready to be renamed.
    EXPECT_TRUE(w.leaf_grid.editing);
    // Ends the edition before the next row makes another archive and opens its name in the same
    // grid.
    w.leaf_grid.CloseEdition(0);
  }
  // Nothing to pack: nothing made, nothing said.
  LIST<TEXT<char16_t> > empty;
  EXPECT_EQ(w.CreateArchive(ArchiveFromResults, &empty), 0);
}

TEST_F(WindowFind, WithoutLibzipTheArchiveFailsWithANotice) {
  // Overrides the folder prepared by SetUp with one that does not exist, so the library is not
  // found even where the system has it.
  System.executableFolder.Load(U16(root + "nowhere/").c_str());
  WriteFile(root + "a/x.txt", "x");
  PATH_SLCT w;
  Show(w, root + "a/");
  LIST<TEXT<char16_t> > list = Paths({root + "a/x.txt"});
  EXPECT_EQ(w.CreateArchive(ArchiveFromResults, &list), 0);
  EXPECT_FALSE(Exists(root + "a/x.zip"));
  EXPECT_EQ(rec.notices, std::vector<int>{LiteralArchiveFailed});
  // The notice carries the full path of the archive that could not be made, not the path of the
  // item to be packed.
  EXPECT_EQ(rec.noticeArguments, std::vector<std::string>{root + "a/x.zip"});
}

TEST_F(WindowFind, ResultActionsReachTheWindowsOperations) {
  if (!zip) GTEST_SKIP() << "no libzip";
  WriteFile(root + "a/b/one.txt", "1");
  WriteFile(root + "a/b/c/two.txt", "22");
  PATH_SLCT w;
  Show(w, root + "a/");
  LIST<TEXT<char16_t> > found = Paths({root + "a/b/one.txt", root + "a/b/c/two.txt"});
  // Select: goes to each item.
  w.OnFindResults(VRNT(&found, Tag4("LIST"), VRNT::Record), unsigned(FrSelect) | FrConcluded);
  // The items are visited in list order, so the window ends in the folder of the last one, with
  // that file as its leaf.
  EXPECT_EQ(Folder(w), root + "a/b/c/");
  EXPECT_EQ(Narrow(w.leaf.data), "two.txt");
  // Copy: the path clipboard holds both.
  w.OnFindResults(VRNT(&found, Tag4("LIST"), VRNT::Record), FrCopy);
  EXPECT_EQ(w.drct.operation, unsigned(OperationCopy));
  EXPECT_EQ(w.drct.clipboard.count, 2);
  // Compress: one archive in the current folder holding both.
  w.OnFindResults(VRNT(&found, Tag4("LIST"), VRNT::Record), FrCompress);
  // Relies on the Select step above, which left the window in a/b/c/: the archive goes there
  // although one.txt lies in a/b/. The name comes from the first item. The entries are relative to
  // a/b/, the folder both items share, hence "c/two.txt".
  EXPECT_EQ(ReadArchive(root + "a/b/c/one.zip"),
            (std::map<std::string, std::string>{{"one.txt", "1"}, {"c/two.txt", "22"}}));
}

// ---- the dialogs -------------------------------------------------------------------------

// Records the actions a results dialog sends.
class ACTIONS : public HOLDER {
public:
  // One pair for each action, in the order of arrival: the command and the paths sent with it.
  std::vector<std::pair<unsigned, std::vector<std::string> > > sent;
  void OnWidgetNotify(WDGT* w, unsigned id, VRNT const& value, void* data, unsigned code) override {
    // Takes clicks that carry a list record; other notifications go on to the base holder.
    if ((code & WnClick) && value.tag == Tag4("LIST")) {
      std::vector<std::string> paths;
      // The paths are copied out as strings, so the record stays valid whatever the sender does
      // with its list afterwards.
      for (auto p = static_cast<LIST<TEXT<char16_t> >*>(value.pointer)->Top(); p; ++p) paths.push_back(Narrow(p->data));
      // The command travels as a number inside the data pointer, so it is cast back and never
      // dereferenced.
      sent.push_back({unsigned(reinterpret_cast<uintptr_t>(data)), paths});
      return;
    }
    HOLDER::OnWidgetNotify(w, id, value, data, code);
  }
};

class FindDialogs : public WINDOW_TEST {
protected:
  void SetUp() override {
    WINDOW_TEST::SetUp();
    FindCriteria() = FILE_CARD();
    // The history of categories is global like the criteria, so it is emptied before and after
    // each test.
    Global.findTexts.Erase();
  }
  void TearDown() override {
    FindCriteria() = FILE_CARD();
    Global.findTexts.Erase();
  }
  void Show(FILE_FIND_FORM& form) {
    // The form is given the address of the shared criteria, not a copy. That is how accepting it
    // can write them and how the next form can show them.
    ASSERT_EQ(form.Configure(0, nullptr, VRNT(&FindCriteria(), Tag4("GLOB"), VRNT::Record), &holder, 0), 1);
    form.LoadFields(LoadBothPhases);
  }
  // Configures a results form with a list, 825 pixels wide, laid out and filled.
  static bool ShowResults(FIND_RSLT_FORM& form, LIST<TEXT<char16_t> >& list, WDGT_HLDR* to, int height) {
    if (form.Configure(0, nullptr, VRNT(&list, Tag4("LIST"), VRNT::Record), to, 0) != 1) return false;
    // The area is set before Distribute, which places the form's parts within it.
    form.SetArea(AREA(0, 0, 825, height), 0);
    form.Distribute();
    form.LoadFields(LoadBothPhases);
    return true;
  }
  // Puts the text into the field as a value, without key events.
  static void Type(TEXT_WDGT& field, const char16_t* text) {
    VRNT v;
    v.Assign(TEXT<char16_t>(text));
    field.SetValue(v, 0);
  }
  std::vector<std::string> History() {
    std::vector<std::string> out;
    for (auto t = Global.findTexts.Top(); t; ++t) out.push_back(Narrow(t->data));
    return out;
  }
};

TEST_F(FindDialogs, TheCriteriaWrittenOnOk) {
  // The four rows write to the same criteria in turn, so a flag left over from an earlier row
  // would show up. The last row's name "x" and tag 4 are what the checks after the loop expect to
  // find.
  const struct {
    const char16_t* name;
    bool expression;
    bool commented;
    int tag;
    uint8_t name_is_expression, has_name, has_tags;
  } rows[] = {
      {u"", true, false, 0, 0, 0, 0},        // an empty name is no expression
      {u"*.c", true, false, 0, 1, 1, 0},
      {u"", false, true, 0, 0, 0, 1},        // "only if commented" alone asks for metadata
      {u"x", false, false, 4, 0, 1, 1},
  };
  for (const auto& r : rows) {
    FILE_FIND_FORM form;
    Show(form);
    Type(form.name_text, r.name);
    form.expression_flag.SetSignaled(r.expression, 0);
    form.commented_flag.SetSignaled(r.commented, 0);
    VRNT tag;
    tag.SetInt4(r.tag);
    form.OnWidgetNotify(&form, FindTagPalette, tag, nullptr, 0);  // not from the palette: ignored
    if (r.tag) {
      // The strip that sends the choice exists once the palette is open, so the palette must be
      // opened first.
      form.OpenTagPalette();
      ASSERT_NE(form.tag_palette.strip, nullptr);
      form.OnWidgetNotify(form.tag_palette.strip, FindTagPalette, tag, nullptr, WnActivate);
    }
    form.Conclude(CbAccepted);
    const FILE_CARD& c = FindCriteria();
    EXPECT_EQ(c.name_is_expression, r.name_is_expression) << Narrow(r.name);
    EXPECT_EQ(c.has_name, r.has_name) << Narrow(r.name);
    EXPECT_EQ(c.has_tags, r.has_tags) << Narrow(r.name);
    EXPECT_EQ(c.tag, r.tag);
    EXPECT_EQ(c.has_content, 0);
  }
  // Cancel writes nothing; a reopened dialog shows the last criteria.
  FILE_FIND_FORM cancelled;
  Show(cancelled);
  Type(cancelled.name_text, u"other");
  cancelled.Conclude(CbCancelled);
  FILE_FIND_FORM again;
  Show(again);
  // Still the name from the last accepted row: the cancelled "other" did not reach the criteria.
  EXPECT_EQ(Narrow(again.name_text.text.data), "x");
  EXPECT_EQ(int(again.tag_gate.value), 4);
  // No record: nothing written.
  FILE_FIND_FORM none;
  // Configured with an empty value, the form has no criteria to write to, and accepting it must
  // leave the shared ones alone.
  ASSERT_EQ(none.Configure(0, nullptr, VRNT(), &holder, 0), 1);
  none.LoadFields(LoadBothPhases);
  Type(none.name_text, u"lost");
  none.Conclude(CbAccepted);
  EXPECT_EQ(Narrow(FindCriteria().name_pattern.data), "x");
}

// Return or Enter in the name field (which does not take them) presses OK:
// the dialog concludes accepted with the typed name in the criteria.
TEST_F(FindDialogs, ReturnInTheNameFieldPressesOk) {
  const struct {
    unsigned key;
    const char16_t* typed;
  } keys[] = {{KeyReturn, u"by-return"}, {KeyEnter, u"by-enter"}};
  for (const auto& k : keys) {
    // A known name is set first, so the check at the end shows that the key press itself wrote the
    // typed one.
    FindCriteria().name_pattern = TEXT<char16_t>(u"kept");
    FILE_FIND_FORM form;
    Show(form);
    // The key is given to the form, not to the field, so the name field must have the focus for
    // this to test what it should.
    ASSERT_TRUE(form.Focalize(&form.name_text, FcRedraw));
    Type(form.name_text, k.typed);
    // The holder is shared by both passes; without this the second would count the first one's
    // conclusion too.
    holder.concluded.clear();
    KYBD_EVNT e = KeyRecord(k.key);
    EXPECT_EQ(form.OnKeyPress(e), 1) << Narrow(k.typed);
    ASSERT_EQ(holder.concluded.size(), 1u) << Narrow(k.typed);
    EXPECT_EQ(holder.concluded[0], unsigned(CbAccepted)) << Narrow(k.typed);
    EXPECT_EQ(Narrow(FindCriteria().name_pattern.data), Narrow(k.typed));
  }
}

TEST_F(FindDialogs, TheCategoriesHistory) {
  FILE_FIND_FORM form;
  Show(form);
  // Plays the part of the category field announcing a newly entered text, without typing.
  auto commit = [&](const std::string& text) {
    std::u16string wide = U16(text);
    VRNT v;
    v.SetUnits(wide.c_str());
    form.OnWidgetNotify(&form.category_desk, FindCategories, v, nullptr, DnInserted);
  };
  // The newest text goes to the front, so after c1 to c100 the list is full and runs from c100
  // back to c1.
  for (int i = 1; i <= CategoryHistoryLimit; ++i) commit("c" + std::to_string(i));
  ASSERT_EQ(Global.findTexts.count, CategoryHistoryLimit);
  EXPECT_EQ(History().front(), "c100");
  EXPECT_EQ(History().back(), "c1");
  commit("c50");  // moves to the front, no copy
  EXPECT_EQ(Global.findTexts.count, CategoryHistoryLimit);
  EXPECT_EQ(History().front(), "c50");
  commit("c101");  // the 101st pushes the oldest out
  EXPECT_EQ(Global.findTexts.count, CategoryHistoryLimit);
  EXPECT_EQ(History().front(), "c101");
  // c1 was the oldest and made room for c101, so c2 is now last; moving c50 earlier pushed nothing
  // out.
  EXPECT_EQ(History().back(), "c2");
  // A new dialog lists the history; dropping an option forgets its text.
  FILE_FIND_FORM next;
  Show(next);
  ASSERT_EQ(next.category_desk.list.optionCount, CategoryHistoryLimit);
  // The list now begins c101, c50, c100, so option 1 is c50. Options are in the order of the
  // history, which lets an index stand for a text.
  EXPECT_EQ(Narrow(next.category_desk.list.LayOptionLabel(1).data), "c50");
  VRNT index;
  index.SetInt4(1);
  next.OnWidgetNotify(&next.category_desk, FindCategories, index, nullptr, DnRemoved);
  EXPECT_EQ(Global.findTexts.count, CategoryHistoryLimit - 1);
  // With c50 removed from the second place, c100 moves up into it.
  EXPECT_EQ(History()[1], "c100");
}

TEST_F(FindDialogs, ResultsWindowSizeAndList) {
  // Pairs the number of results with the expected window size. 10 and 11 stand on both sides of
  // the step from the lower window to the higher one.
  const struct {
    int count;
    int width, height;
  } sizes[] = {{0, 600, 200}, {1, 825, 300}, {10, 825, 300}, {11, 825, 500}};
  for (const auto& r : sizes) {
    std::vector<std::string> paths;
    // The same existing file is repeated, since the size depends on the number of entries and not
    // on different paths.
    for (int i = 0; i < r.count; ++i) paths.push_back(root + "a/Readme");
    LIST<TEXT<char16_t> > list = Paths(paths);
    FIND_RSLT_FORM form;
    ASSERT_EQ(form.Configure(0, nullptr, VRNT(&list, Tag4("LIST"), VRNT::Record), &holder, 0), 1);
    EXPECT_EQ(form.Width(), r.width) << r.count;
    EXPECT_EQ(form.Height(), r.height) << r.count;
  }
  // A folder is listed without its slash and sent with it; a vanished path
  // is not listed.
  LIST<TEXT<char16_t> > list = Paths({root + "a/b/", root + "a/Readme", root + "a/gone"});
  ACTIONS actions;
  FIND_RSLT_FORM form;
  ASSERT_TRUE(ShowResults(form, list, &actions, 300));
  // Three paths were given; a/gone does not exist on disk and gets no row.
  ASSERT_EQ(form.result_list.optionCount, 2);
  EXPECT_EQ(Narrow(form.result_list.LayOptionLabel(0).data), root + "a/b");
  EXPECT_FALSE(form.compress_gate.IsEnabled());
  EXPECT_FALSE(form.SendSelection(CmdCompress));  // nothing selected: nothing sent
  form.result_list.SetSelected(0, LmAdd);
  // The change of selection is announced by hand here, and the Compress button is enabled in
  // answer to it.
  form.OnWidgetNotify(&form.result_list, ResultList, VRNT(), nullptr, WnValue);
  EXPECT_TRUE(form.compress_gate.IsEnabled());
  form.OnWidgetNotify(&form.compress_gate, CmdCompress, VRNT(), nullptr, WnClick);
  // Activating a row sends Select, where the button sent Compress; both carry the selected paths.
  form.OnWidgetNotify(&form.result_list, ResultList, VRNT(), nullptr, WnActivate);
  ASSERT_EQ(actions.sent.size(), 2u);
  EXPECT_EQ(actions.sent[0], (std::pair<unsigned, std::vector<std::string> >{CmdCompress, {root + "a/b/"}}));
  EXPECT_EQ(actions.sent[1].first, unsigned(CmdSelect));
  form.result_list.ClearSelection(0);
  form.OnWidgetNotify(&form.result_list, ResultList, VRNT(), nullptr, WnValue);
  EXPECT_FALSE(form.compress_gate.IsEnabled());
  // Narrower than 765 pixels with results: no Find button.
  EXPECT_GT(form.find_gate.Width(), 0);
  form.SetArea(AREA(0, 0, 760, 300), 0);
  form.Distribute();
  // A width of zero is how the form takes the button out of view.
  EXPECT_EQ(form.find_gate.Width(), 0);
}

TEST_F(FindDialogs, TheResultsListScrollsWithTheWheel) {
  // Sixty rows are more than a window 500 pixels high can show, so there is something to scroll.
  std::vector<std::string> paths(60, root + "a/Readme");
  LIST<TEXT<char16_t> > list = Paths(paths);
  FIND_RSLT_FORM form;
  ASSERT_TRUE(ShowResults(form, list, &holder, 500));
  ASSERT_EQ(form.result_list.optionCount, 60);
  const AREA& a = form.result_list.area;
  // Presses a wheel button at the middle of the list, but through the form, so finding the widget
  // under the pointer is tested too. Returns the list's scroll offset after it.
  auto wheel = [&](uint32_t button) {
    CRSR_EVNT e{};
    e.kind = EvntPress;
    e.button = button;
    e.x = (a.left + a.right) / 2;
    e.y = (a.top + a.bottom) / 2;
    form.OnButtonPress(e);
    return form.result_list.scroll.y;
  };
  EXPECT_EQ(wheel(ButtonWheelUp), 0);  // at the top already
  int down = wheel(ButtonWheelDown);
  EXPECT_GT(down, 0);
  EXPECT_GT(wheel(ButtonWheelDown), down);
  // Going back up passes the same offset as on the way down, so the steps are equal, and the next
  // one ends exactly at the top.
  EXPECT_EQ(wheel(ButtonWheelUp), down);
  EXPECT_EQ(wheel(ButtonWheelUp), 0);
}

TEST_F(FindDialogs, TheHeaderRepeatsTheCriteria) {
  FILE_CARD& c = FindCriteria();
  c.content_expression.Load(u"needle");
  c.categories.Load(u"work");
  c.all_categories = 1;
  c.Settle();
  LIST<TEXT<char16_t> > list = Paths({root + "a/Readme"});
  FIND_RSLT_FORM form;
  // The last argument asks for the header; the second form below goes without it and shows no
  // criteria, though they are still set.
  ASSERT_EQ(form.Configure(0, nullptr, VRNT(&list, Tag4("LIST"), VRNT::Record), &holder, FindResultsHeader), 1);
  EXPECT_EQ(Narrow(form.content_label.label.data), "/needle/");
  EXPECT_EQ(Narrow(form.category_label.label.data), "[ work ]");
  // No name was asked for, so its label is not made part of the form.
  EXPECT_FALSE(form.name_label.state & WsMember);
  FIND_RSLT_FORM plain;
  ASSERT_EQ(plain.Configure(0, nullptr, VRNT(&list, Tag4("LIST"), VRNT::Record), &holder, 0), 1);
  EXPECT_FALSE(plain.content_label.state & WsMember);
}

// Headless, from the window: the find dialog searches by content, two results
// are selected and compressed into an archive holding both.
TEST_F(WindowFind, FindSelectCompress) {
  if (!zip) GTEST_SKIP() << "no libzip";
  WriteFile(root + "a/one.txt", "the needle here\n");
  WriteFile(root + "a/b/two.txt", "another needle\n");
  WriteFile(root + "a/b/three.txt", "nothing\n");
  PATH_SLCT w;
  Show(w, root + "a/");
  w.OnWidgetNotify(&w, PcFindFiles, VRNT(), nullptr, WnClick);
  FORM* criteria = static_cast<FORM*>(w.FindConsultant(PrFindCriteria));
  ASSERT_NE(criteria, nullptr);
  auto* find = static_cast<FILE_FIND_FORM*>(criteria->content);
  ASSERT_NE(find, nullptr);
  // The test loads the fields itself before it touches them.
  find->LoadFields(LoadBothPhases);
  VRNT typed;
  typed.Assign(TEXT<char16_t>(u"needle"));
  find->content_text.SetValue(typed, 0);
  // Needed to find a/b/two.txt, which lies one level below the folder shown.
  find->subfolders_flag.SetSignaled(1, 0);
  find->OnWidgetNotify(&find->accept_gate, GateOk, VRNT(), nullptr, WnClick);
  // The search has finished when the click returns: its one wait is already counted and the
  // results can be read.
  EXPECT_EQ(rec.waits, 1);
  EXPECT_EQ(Names(w.last_results, root), (std::set<std::string>{"a/one.txt", "a/b/two.txt"}));
  FORM* shown = static_cast<FORM*>(w.FindConsultant(PrFindResults));
  ASSERT_NE(shown, nullptr);
  auto* results = static_cast<FIND_RSLT_FORM*>(shown->content);
  ASSERT_NE(results, nullptr);
  results->LoadFields(LoadBothPhases);
  ASSERT_EQ(results->result_list.optionCount, 2);
  results->result_list.SetSelected(0, LmAdd);
  results->result_list.SetSelected(1, LmAdd);
  results->OnWidgetNotify(&results->result_list, ResultList, VRNT(), nullptr, WnValue);
  results->OnWidgetNotify(&results->compress_gate, CmdCompress, VRNT(), nullptr, WnClick);
  // The order of the results is not fixed, so the archive's name is worked out from whichever came
  // first. The part between its last slash and last dot is taken: a/one.txt gives "one" and so
  // a/one.zip.
  std::string first = Narrow(w.last_results.FirstItem()->data);
  std::string archive = root + "a/" + first.substr(first.rfind('/') + 1, first.rfind('.') - first.rfind('/') - 1) + ".zip";
  // Entry names are relative to a/, the folder both files share, and this holds whichever file
  // gave the archive its name.
  EXPECT_EQ(ReadArchive(archive), (std::map<std::string, std::string>{{"one.txt", "the needle here\n"},
                                                                       {"b/two.txt", "another needle\n"}}));
  shown->Close();
}

}  // namespace
