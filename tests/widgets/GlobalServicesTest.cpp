// Services of the global data: exchange tickets, the temporary folder, the
// browser identification, openers and editors.
#include <gtest/gtest.h>
#include <unistd.h>
#include <fstream>

#include "TempDir.h"
#include "sys/System.h"
#include "widgets/Globals.h"

namespace {
// Checks the services of Global: texts exchanged by ticket, the temporary folder, the browser
// identification and the choice of a program for a file. The object is shared by the tests of the
// process, so they set the fields they depend on first, and the last test clears its openers and
// editors again. Narrow makes wide results comparable with ordinary strings.
std::string Narrow(const TEXT<char16_t>& t) { return std::string(TEXT<char>().Encode(t.data).data); }

void AddOpener(const char16_t* type, const char16_t* app) {
  OPNR o;
  o.type = type;
  o.application = app;
  Global.openers.AppendItem(&o);
}
}  // namespace

TEST(GlobalServices, ExchangeTicketsAreConsecutive) {
  // A length of -1 takes the text up to its end. The 6 of the next call cuts "second!" down to
  // "second".
  unsigned a = Global.PutExchange(u"first", -1, 7);
  unsigned b = Global.PutExchange(u"second!", 6, 8);
  EXPECT_EQ(a + 1, b);
  TEXT<char16_t> out;
  EXPECT_EQ(8u, Global.PopExchange(b, out));
  EXPECT_TRUE(out == u"second");
  // An entry can be popped once. After that its ticket gives 0 and the text is emptied, the same
  // answer as for a ticket that was not given out.
  EXPECT_EQ(0u, Global.PopExchange(b, out));
  EXPECT_TRUE(out.IsEmpty());
  EXPECT_EQ(7u, Global.PopExchange(a, out));
  EXPECT_TRUE(out == u"first");
  EXPECT_EQ(0u, Global.PopExchange(12345, out));
}

// Taking tells a ticket whose entry went from an entry with no text.
TEST(GlobalServices, TakingAnExchangeEntryTellsWhetherItWasThere) {
  const unsigned empty = Global.PutExchange(u"", 0, 5);
  // The address of empty merely serves as a mark of ownership. DropExchanges removes the one entry
  // with that mark, and the first entry, put without one, stays.
  const unsigned dropped = Global.PutExchange(u"gone", -1, 6, &empty);
  EXPECT_EQ(Global.DropExchanges(&empty), 1);
  struct ROW {
    unsigned ticket;
    bool found;
    unsigned value;
  };
  // The order counts: the first row takes the empty entry out, so the second finds the same ticket
  // gone.
  const ROW rows[] = {{empty, true, 5}, {empty, false, 0}, {dropped, false, 0}, {0, false, 0}};
  for (const ROW& r : rows) {
    // Both outputs start with leftovers, to show that a failed take resets them too.
    TEXT<char16_t> text(u"stale");
    unsigned value = 99;
    EXPECT_EQ(Global.TakeExchange(r.ticket, text, value), r.found) << r.ticket;
    EXPECT_EQ(value, r.value) << r.ticket;
    EXPECT_TRUE(text.IsEmpty()) << r.ticket;
  }
}

TEST(GlobalServices, TemporaryFolderEmptiedOncePerRun) {
  TempDir dir;
  Global.dataFolder = TEXT<char16_t>((dir.path() + "/").c_str());
  mkdir(dir.file("tmp").c_str(), 0755);
  std::ofstream(dir.file("tmp/old")) << "x";
  TEXT<char16_t> tmp;
  // The first call removes what an earlier run left in the folder but keeps the folder itself. The
  // second call below must leave the files written since then alone.
  Global.LayTemporaryFolder(tmp);
  EXPECT_EQ(dir.path() + "/tmp/", Narrow(tmp));
  EXPECT_NE(0, access(dir.file("tmp/old").c_str(), F_OK));
  EXPECT_EQ(0, access(dir.file("tmp").c_str(), F_OK));
  std::ofstream(dir.file("tmp/kept")) << "y";
  Global.LayTemporaryFolder(tmp);
  EXPECT_EQ(0, access(dir.file("tmp/kept").c_str(), F_OK));
}

TEST(GlobalServices, UserAgentInBothAspects) {
  Global.productName = u"Velunor";
  Global.systemName = u"Linux";
  Global.systemRelease = u"6.1.0";
  Global.machine = u"x86_64";
  // The aspect is set directly, so the call with 0 changes nothing and leaves the flag down,
  // though it still builds the identification text.
  Global.settings.browserAspect = 0;
  Global.changeFlags[GLBL_DATA::CredentialsChanged] = 0;
  Global.SetBrowserAspect(0);
  EXPECT_EQ(0, Global.changeFlags[GLBL_DATA::CredentialsChanged]);
  EXPECT_EQ("Velunor/1.0.6 (Linux 6.1.0 x86_64)", Narrow(Global.wideSettings[GLBL_DATA::UserAgent]));
  Global.SetBrowserAspect(1);
  EXPECT_EQ(1, Global.changeFlags[GLBL_DATA::CredentialsChanged]);
  Global.changeFlags[GLBL_DATA::CredentialsChanged] = 0;
  Global.SetBrowserAspect(1);
  EXPECT_EQ(0, Global.changeFlags[GLBL_DATA::CredentialsChanged]);
  EXPECT_TRUE(Global.wideSettings[GLBL_DATA::UserAgent] == TraditionalUserAgent);
}

TEST(GlobalServices, OpenersAndEditors) {
  TempDir dir;
  Global.openers.Erase();
  AddOpener(u"txt", u"");
  AddOpener(u"TXT", u"/usr/bin/upper");
  TEXT<char16_t> out;
  // The search ignores case and passes over the first entry, which has no application, to reach
  // the one for TXT.
  EXPECT_EQ(1, Global.FindOpener(nullptr, u"txt", out));
  EXPECT_TRUE(out == u"/usr/bin/upper");
  EXPECT_EQ(0, Global.FindOpener(nullptr, u"png", out));
  Global.folderSettings[GLBL_DATA::SourceEditor] = u"/usr/bin/source";
  // There is no opener for html, so the source editor answers for it.
  EXPECT_EQ(1, Global.FindOpener(nullptr, u"html", out));
  EXPECT_TRUE(out == u"/usr/bin/source");

  // A UTF-16 file with a byte-order mark: the text editor when one is set.
  std::ofstream(dir.file("u16.txt"), std::ios::binary).write("\xFF\xFE" "a\0b\0c\0d\0", 10);
  // The file is 10 bytes long, the mark FF FE and four characters of two bytes. The length is
  // given because the bytes contain zeros.
  TEXT<char16_t> path((dir.path() + "/u16.txt").c_str());
  Global.folderSettings[GLBL_DATA::TextEditor] = u"/usr/bin/text";
  EXPECT_EQ(1, Global.FindEditor(path.data, out));
  EXPECT_TRUE(out == u"/usr/bin/text");
  Global.folderSettings[GLBL_DATA::TextEditor].Clear();
  // Without a text editor the same file falls back to the source editor.
  EXPECT_EQ(1, Global.FindEditor(path.data, out));
  EXPECT_TRUE(out == u"/usr/bin/source");
  Global.folderSettings[GLBL_DATA::SourceEditor].Clear();
  Global.openers.Erase();
}
