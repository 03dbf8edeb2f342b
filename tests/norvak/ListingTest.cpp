// The HTML generator and the listings written through it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "HTAtom.h"
#include "HTDir.h"
#include "HTEscape.h"
#include "HTFTPDir.h"
#include "HTFile.h"
#include "HTFilter.h"
#include "HTLib.h"
#include "HTMethod.h"
#include "HTNet.h"
#include "HTParse.h"
#include "HTProtocol.h"
#include "HTMLGen.h"
#include "HTPrompt.h"
#include "HTRequest.h"
#include "HTResponse.h"
#include "HTUtils.h"
#include "HTWSRC.h"
#include "PollLoop.h"
#include "StreamSupport.h"

namespace {
// Every line the generator writes, line feeds removed, joined back: what a
// reader of the text would see with breaks as spaces.
std::vector<std::string> Lines(const std::string& text) {
  // Text after the last line feed counts as a line, but a closing line feed adds no empty one:
  // "a\nb" gives two lines, "a\n" gives one, "\n\n" gives two empty ones.
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t lf; (lf = text.find('\n', at)) != std::string::npos; at = lf + 1) lines.push_back(text.substr(at, lf - at));
  if (at < text.size()) lines.push_back(text.substr(at));
  return lines;
}

// Holds a generator and the collector it writes to. The collector must be declared first, since
// members are initialised in order and the generator needs its stream. Close() ends the generator
// before it hands out the text, because the last line and its line feed are only sure to be there
// after the close; call it once, as the last step.
struct GEN {
  COLLECTOR out;
  HTStructured* g = HTMLGenerator_new(out.stream());
  std::string Close() {
    HTStructured_close(g, HT_CLOSE_NORMAL);
    return out.data;
  }
};
}  // namespace

TEST(HTMLGenTest, TextEscapesAmpersandAndLessThan) {
  GEN gen;
  HTStructured_putString(gen.g, "<&>");
  EXPECT_EQ(gen.Close(), "&lt;&amp;>\n");
  EXPECT_EQ(gen.out.closes, 1);
}

TEST(HTMLGenTest, ParagraphBreaksAfterFullStopBeforePlainSpace) {
  GEN gen;
  // A full stop early in the line, plain spaces after it: the line ends at
  // the full stop, the space there is not written.
  std::string text = "Short one. then many plain words follow here until the line must surely end now ok";
  // The text has 82 characters, so it cannot stay on one line of 79. "Short one. " takes 11 of
  // them, and the 71 that remain fit on the second line, which is why the rest is compared from
  // offset 11.
  HTStructured_putString(gen.g, text.c_str());
  std::vector<std::string> lines = Lines(gen.Close());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Short one.");
  EXPECT_EQ(lines[1], text.substr(11));
  for (const std::string& l : lines) EXPECT_LE(l.size(), 79u);
}

TEST(HTMLGenTest, LinesNeverPassSeventyNineAndKeepEveryWord) {
  GEN gen;
  std::string text;
  // Words 3, 10, 17 and so on are followed by a comma, so the text offers both kinds of break,
  // after punctuation and at plain spaces.
  for (int i = 0; i < 60; i++) text += "word" + std::to_string(i) + (i % 7 == 3 ? ", " : " ");
  HTStructured_putString(gen.g, text.c_str());
  std::string out = gen.Close();
  std::string joined;
  for (const std::string& l : Lines(out)) {
    EXPECT_LE(l.size(), 79u) << l;
    // Each break must have replaced exactly one space, so one space per line end restores the
    // text. The text ends in "word59, ", so the comparison also demands that the space at the very
    // end is kept.
    if (!joined.empty()) joined += ' ';
    joined += l;
  }
  EXPECT_EQ(joined, text);
}

TEST(HTMLGenTest, LongWordGoesOutInPiecesThenNextSpaceEndsLine) {
  GEN gen;
  // 200 letters with no space leave no place for a break, so the line may pass the usual limit
  // instead of having a line feed put inside the word.
  std::string word(200, 'x');
  HTStructured_putString(gen.g, (word + " tail").c_str());
  std::string out = gen.Close();
  // 200 bytes without a line feed, then the space ends the line.
  EXPECT_EQ(out, word + "\ntail\n");
}

TEST(HTMLGenTest, PreformattedTextIsNeverBroken) {
  GEN gen;
  HTStructured_start(gen.g, HTML_PRE, nullptr, nullptr);
  std::string long1(120, 'a');
  // Puts spaces at 5, 16, 27 and so on up to 104. Ordinary text would be broken at one of them
  // before column 79, so an unbroken line of 120 shows that PRE turns this off.
  for (int i = 0; i < 10; i++) long1[size_t(i * 11 + 5)] = ' ';
  HTStructured_putString(gen.g, (long1 + "\nsecond line\n").c_str());
  HTStructured_end(gen.g, HTML_PRE);
  // The generator adds a line feed after the start tag and another before the end tag. The second
  // one follows the text's own last line feed, hence the empty line.
  EXPECT_EQ(gen.Close(), "<PRE>\n" + long1 + "\nsecond line\n\n</PRE>\n");
}

TEST(HTMLGenTest, AttributesBreakBeforeAttributeAndValuesAreEscaped) {
  GEN gen;
  HTStructured_putString(gen.g, std::string(40, 'y').c_str());
  // The quote and the tag in the address would end the attribute and open a script element if they
  // were copied as they are. The 30 letters at the end make the attribute long enough to force
  // line breaks around it.
  std::string address = "/a\"><script>x</script>&" + std::string(30, 'z');
  HTStartAnchor(gen.g, "n", address.c_str());
  HTStructured_putString(gen.g, "t");
  HTStructured_end(gen.g, HTML_A);
  std::string out = gen.Close();
  EXPECT_EQ(out.find("<script"), std::string::npos);
  EXPECT_NE(out.find("HREF=\"/a&quot;&gt;&lt;script&gt;x&lt;/script&gt;&amp;"), std::string::npos) << out;
  std::vector<std::string> lines = Lines(out);
  ASSERT_GE(lines.size(), 2u);
  // Once escaped, the HREF attribute alone has 84 characters: 77 for the value and 7 for the name,
  // the equals sign and the quotes. It cannot follow the 42 already on the line, so the break
  // falls before it and not inside the value.
  EXPECT_EQ(lines[0], std::string(40, 'y') + "<A");  // the space before the attribute dropped
  EXPECT_EQ(lines[1].rfind("HREF=", 0), 0u);
  EXPECT_EQ(lines.back(), "NAME=\"n\">t</A>");  // the value does not fit beside it
}

TEST(HTMLGenTest, ImageBaseAndEntities) {
  GEN gen;
  HTMLPutImg(gen.g, "stock:icon/folder", "[DIR]", nullptr);
  HTMLPutBase(gen.g, "http://h/");
  int amp = HTMLEntity_index("amp"), nbsp = HTMLEntity_index("nbsp");
  ASSERT_GE(amp, 0);
  ASSERT_GE(nbsp, 0);
  EXPECT_EQ(HTMLEntity_index("nope"), -1);
  EXPECT_EQ(HTMLDictionary_get()->entities[0], std::string("AElig"));  // ASCII order
  // The generator takes the entity by its place in the table, not by name, so the index looked up
  // above is passed on and comes out as the entity's text.
  gen.g->isa->put_entity(gen.g, nbsp);
  EXPECT_EQ(gen.Close(), "<IMG ALT=\"[DIR]\" SRC=\"stock:icon/folder\"><BASE HREF=\"http://h/\">&nbsp;\n");
}

TEST(HTMLGenTest, PlainTextInsidePre) {
  for (bool convert : {false, true}) {
    COLLECTOR out;
    int flag = 1;
    // A pointer to a flag set to 1 turns escaping on, and a null pointer leaves the text as it is;
    // both cases must give the same frame of tags.
    HTStream* s = HTPlainToHTML(nullptr, convert ? &flag : nullptr, nullptr, nullptr, out.stream());
    // The opening tags are already out before any text has been written, so the reader gets a
    // well-formed start even if no data follows.
    EXPECT_EQ(out.data, "<HTML><BODY><PRE>\n");
    HTStream_write(s, "a<b\n", 4);
    HTStream_close(s, HT_CLOSE_NORMAL);
    EXPECT_EQ(out.data, std::string("<HTML><BODY><PRE>\n") + (convert ? "a&lt;b\n" : "a<b\n") +
                            "\n</PRE></BODY></HTML>\n");
    EXPECT_EQ(out.closes, 1);
  }
}

namespace {
// Indexed directly by the message code, so the order must match the codes the listings ask for,
// and these must stay within 0 to 5.
const char* const kLabels[] = {"Index of", "Entries:", "Name", "Size", "Date", "Notes"};
// Stands in for the message side of the prompt manager. snprintf cuts a label that is too long and
// still ends it with a null byte; the 1 tells the caller that a text was given.
int Labels(void*, HTRequest*, int code, char* buffer, int size) {
  snprintf(buffer, size_t(size), "%s", kLabels[code]);
  return 1;
}

// A request whose listing page is kept as text.
struct LISTING {
  COLLECTOR out;
  HTRequest* request = HTRequest_new();
  explicit LISTING(const char* address = "file:/srv/pub") {
    // The prompt manager is shared by the whole process and the destructor clears it again, so two
    // of these objects must not be alive together: the first to go would take the labels from the
    // other.
    HTSetPromptManager(nullptr, Labels, nullptr);
    HTRequest_setNominalAddress(request, address);
    // HTDir_new records the format of the page in the response, so a response has to be in place
    // before a listing is started.
    HTRequest_setResponse(request, HTResponse_new());
    HTRequest_setInputFormat(request, HTAtom_for("text/html"));
    HTRequest_setInputStream(request, out.stream());
  }
  // The request goes first, while the collector it points to still exists: members are destroyed
  // only after this body has run.
  ~LISTING() {
    HTRequest_delete(request);
    HTSetPromptManager(nullptr, nullptr, nullptr);
  }
  // The page without spaces and line feeds, so that where the generator
  // broke its lines does not matter; Has() squashes what it looks for alike.
  std::string Page() const { return Squash(out.data); }
  // Spaces inside names vanish too, so "a b" and "ab" compare equal here. A test that cares about
  // spacing has to look at the raw text.
  static std::string Squash(const std::string& text) {
    std::string page;
    for (char c : text)
      if (c != '\n' && c != ' ') page += c;
    return page;
  }
  bool Has(const std::string& text) const { return Page().find(Squash(text)) != std::string::npos; }
};
}  // namespace

TEST(HTDirTest, IconsFoldersAndColumns) {
  LISTING l;
  HTDir* dir = HTDir_new(l.request, HT_DS_SIZE | HT_DS_DATE | HT_DS_ICON, HT_DK_NONE);
  ASSERT_NE(dir, nullptr);
  EXPECT_EQ(HTAtom_name(HTResponse_format(HTRequest_response(l.request))), std::string("text/html"));
  EXPECT_EQ(HTDir_addElement(dir, "notes.txt", "01-02-03 04:05", "1K", HT_IS_FILE), 1);
  EXPECT_EQ(HTDir_addElement(dir, "README", "01-02-03 04:05", "12", HT_IS_FILE), 1);
  EXPECT_EQ(HTDir_addElement(dir, "src", "01-02-03 04:05", "-", HT_IS_DIR), 1);
  // An empty name and a null listing are both refused with 0 and are not counted, so the page ends
  // with three entries although five were offered.
  EXPECT_EQ(HTDir_addElement(dir, "", nullptr, nullptr, HT_IS_FILE), 0);
  EXPECT_EQ(HTDir_addElement(nullptr, "x", nullptr, nullptr, HT_IS_FILE), 0);
  // Freeing the listing is what completes the page: the count and the closing tags are written
  // here and the stream is closed, so the text can only be checked afterwards.
  EXPECT_EQ(HTDir_free(dir), 1);
  std::string page = l.Page();
  // The request's address has no slash at its end, but the base gets one. Without it a browser
  // would resolve "notes.txt" against /srv/ and not against /srv/pub/.
  EXPECT_TRUE(l.Has("<BASE HREF=\"file:/srv/pub/\">")) << page;
  EXPECT_TRUE(l.Has("<TITLE>/srv/pub/</TITLE>"));
  EXPECT_TRUE(l.Has(std::string("<STYLE>") + HTDirStyle + "</STYLE>"));
  EXPECT_TRUE(l.Has("<H1>Index of /srv/pub/</H1>"));
  EXPECT_TRUE(l.Has("<A HREF=\"..\"><IMG SRC=\"stock:icon/scope\"></IMG></A><TABLE>"));
  EXPECT_TRUE(l.Has("<TR><TH></TH><TH>Name</TH><TH>Size</TH><TH>Date</TH></TR><TR></TR>"));
  // The icon follows the name: a suffix gives its own icon, a name without one such as README
  // gives the blank icon, and a directory gives the folder icon and a slash after its name, in the
  // link as well.
  EXPECT_TRUE(l.Has("<TR><TD><IMG SRC=\"stock:icon/.txt\"></TD><TD><DIV><A HREF=\"notes.txt\">notes.txt</A></DIV>"
                      "</TD><TD>1K</TD><TD>01-02-03 04:05</TD></TR>"));
  EXPECT_TRUE(l.Has("<IMG SRC=\"stock:icon/blank\"></TD><TD><DIV><A HREF=\"README\">README</A>"));
  EXPECT_TRUE(l.Has("<IMG SRC=\"stock:icon/folder\"></TD><TD><DIV><A HREF=\"src/\">src/</A>"));
  EXPECT_TRUE(l.Has("</TABLE><HR>Entries:  3</BODY></HTML>"));
  EXPECT_EQ(l.out.closes, 1);
}

TEST(HTDirTest, SortedByNameWithoutCaseAndCountOnLastLine) {
  struct CASE {
    int key;
    // The names go in as b, A, c. Both sorted keys give A, b, c, and no key keeps the order of
    // arrival.
    const char* order;
  } cases[] = {{HT_DK_CINS, "Abc"}, {HT_DK_CSEN, "Abc"}, {HT_DK_NONE, "bAc"}};
  for (const CASE& c : cases) {
    LISTING l;
    HTDir* dir = HTDir_new(l.request, HT_DS_ICON | HT_DS_HOTI, c.key);
    for (const char* name : {"b", "A", "c"}) HTDir_addElement(dir, name, nullptr, nullptr, HT_IS_FILE);
    HTDir_free(dir);
    std::string page = l.Page(), order;
    // Looks for a tag end, then a single character, then the end of a link, and collects that
    // character. The icon tag inside the link also ends in a quote and a bracket, so a match
    // counts only if the link closes right after one letter.
    for (size_t at = 0; (at = page.find("\">", at)) != std::string::npos; at++)
      if (page.compare(at + 3, 4, "</A>") == 0) order += page[at + 2];
    EXPECT_EQ(order, c.order) << page;
    // Icons inside the links: no empty heading cell.
    EXPECT_TRUE(l.Has("<TR><TH>Name</TH></TR>"));
    // The count ends the page, two spaces after the label (a line break
    // there stands for the space it drops).
    std::string tail = l.out.data;
    // Works on the raw text, since the squashed page could not show whether there are two spaces
    // after the label.
    for (char& ch : tail)
      if (ch == '\n') ch = ' ';
    EXPECT_NE(tail.find("<HR>Entries:  3"), std::string::npos) << l.out.data;
    EXPECT_TRUE(l.Has("Entries:3</BODY></HTML>"));
  }
  for (int key : {HT_DK_NONE, HT_DK_CINS}) {  // an empty listing has a head line only when sorted
    LISTING l;
    HTDir_free(HTDir_new(l.request, HT_DS_SIZE, key));
    EXPECT_EQ(l.Page().find("<TH>") != std::string::npos, key != HT_DK_NONE);
    EXPECT_TRUE(l.Has("Entries:  0"));
  }
  // A sorted byte comparison puts upper case first.
  LISTING l;
  // With b, B and a the two sorted keys differ: by byte value B is 66, a is 97 and b is 98, so B
  // comes first, while a comparison without case would put a first. The b, A, c above could not
  // tell them apart.
  HTDir* dir = HTDir_new(l.request, 0, HT_DK_CSEN);
  for (const char* name : {"b", "B", "a"}) HTDir_addElement(dir, name, nullptr, nullptr, HT_IS_FILE);
  HTDir_free(dir);
  std::string page = l.Page();
  ASSERT_NE(page.find(">a</A>"), std::string::npos);
  EXPECT_LT(page.find(">B</A>"), page.find(">a</A>"));
  EXPECT_LT(page.find(">a</A>"), page.find(">b</A>"));
}

TEST(HTDirTest, NamesAreEscapedInTextAndLinks) {
  LISTING l;
  HTDir* dir = HTDir_new(l.request, 0, HT_DK_NONE);
  // The same name needs two encodings. In the link each special byte and the space become percent
  // codes; in the text only the less-than sign and the ampersand become entities, and the quote
  // and E9 stay.
  HTDir_addElement(dir, "a\"<&\xE9 b", nullptr, nullptr, HT_IS_FILE);
  HTDir_free(dir);
  std::string page = l.Page();
  EXPECT_TRUE(l.Has("<A HREF=\"a%22%3C%26%E9%20b\">a\"&lt;&amp;\xE9 b</A>")) << page;
}

TEST(HTDirTest, TitleCutAtParameterOrQuery) {
  struct CASE {
    const char* address;
    const char* title;
  } cases[] = {{"ftp://h/pub;type=d", "/pub"}, {"ftp://h/a/b?x=1", "/a/b"}, {"file:/a%20b", "/a b/"}};
  for (const CASE& c : cases) {
    LISTING l(c.address);
    HTDir_free(HTDir_new(l.request, 0, HT_DK_NONE));
    EXPECT_TRUE(l.Has(std::string("<TITLE>") + c.title + "</TITLE>")) << l.Page();
  }
}

// ---- local files through the library ----

namespace {
// 0 means that no request has ended yet, and Fetch() waits for any other value.
int lastStatus = 0;
int Ended(HTRequest*, HTResponse*, void*, int status) {
  lastStatus = status;
  return HT_OK;
}

// Gives each test an initialised library, an event loop and an empty folder of its own. Requests
// are kept until TearDown(), because tests read the response through last after Fetch() has
// returned.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HTLibInit(0);
    HTSetEventManager(&loop, LOOP::Resolve, LOOP::Register, LOOP::Unregister);
    HTSetPromptManager(nullptr, Labels, nullptr);
    // Registered for HT_ALL, so failed requests reach Ended() as well; if only successes did,
    // Fetch() would wait in vain for the others.
    HTNet_addAfter(Ended, nullptr, nullptr, HT_ALL, HT_FILTER_LAST);
    // mkdtemp() writes the chosen name over the six X's, so this must be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/norvak-file-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override {
    HTLibTerminate();
    for (HTRequest* r : requests) HTRequest_delete(r);
    HTProtocol_deleteAllLoads();
    // The loop is a member and goes away with the fixture, so the base functions replace its
    // hooks. The context must not be null here, or the call would change nothing.
    HTSetEventManager(&loop, BaseResolve, BaseRegister, BaseUnregister);
    HTSetPromptManager(nullptr, nullptr, nullptr);
    HTFile_setDirAccess(HT_DIR_OK);
    system(("rm -rf '" + folder + "'").c_str());
  }
  void Put(const std::string& name, const std::string& bytes) {
    // A failed assertion leaves only this function, not the test that called it.
    FILE* f = fopen((folder + "/" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  // Runs one request for the address; its status and what reached the reader.
  int Fetch(const std::string& address, int method, COLLECTOR* out) {
    HTRequest* r = HTRequest_new();
    requests.push_back(r);
    HTRequest_setMethod(r, method);
    HTRequest_setNominalAddress(r, address.c_str());
    HTRequest_setInputFormat(r, HTAtom_for("*/*"));
    HTRequest_setInputStream(r, out->stream());
    last = r;
    // Cleared before the launch and not after it, so that a status set while HTLaunch() is still
    // running is not lost.
    lastStatus = 0;
    // A launch that fails gives -1000 at once, as the loop would otherwise wait for an end that
    // never comes.
    if (!HTLaunch(r, 0)) return -1000;
    EXPECT_TRUE(loop.RunUntil([] { return lastStatus != 0; }));
    HTRequest_setInputStream(r, nullptr);  // the collector belongs to the caller
    return lastStatus;
  }
  LOOP loop;
  std::string folder;
  std::vector<HTRequest*> requests;
  HTRequest* last = nullptr;
};
}  // namespace

TEST_F(FileTest, GetReadsTheFileAndHeadReadsNothing) {
  std::string body(100000, '\0');
  // Seven times the index alone repeats every 256 bytes, so a lost or doubled block could go
  // unnoticed. The slow i / 300 breaks this: byte 256 is 0, but byte 512 is 1.
  for (size_t i = 0; i < body.size(); i++) body[i] = char(i * 7 + i / 300);
  Put("data.bin", body);
  struct stat s;
  ASSERT_EQ(stat((folder + "/data.bin").c_str(), &s), 0);
  for (const std::string& address : {"file:" + folder + "/data.bin", "file://localhost" + folder + "/data.bin"}) {
    COLLECTOR out;
    EXPECT_EQ(Fetch(address, METHOD_GET, &out), HT_LOADED);
    EXPECT_EQ(out.data, body);
  }
  COLLECTOR head;
  EXPECT_EQ(Fetch("file:" + folder + "/data.bin", METHOD_HEAD, &head), HT_LOADED);
  EXPECT_EQ(head.data, "");
  // The length and the date must come from the file's status, as HEAD delivers no bytes to count.
  EXPECT_EQ(HTResponse_length(HTRequest_response(last)), 100000);
  EXPECT_EQ(HTResponse_lastModified(HTRequest_response(last)), int64_t(s.st_mtime));
  EXPECT_EQ(loop.sockets.size(), 0u);  // the file's channel is closed
}

TEST_F(FileTest, EmptyMissingAndForbidden) {
  Put("empty", "");
  COLLECTOR out;
  EXPECT_EQ(Fetch("file:" + folder + "/empty", METHOD_GET, &out), HT_NO_DATA);
  EXPECT_EQ(Fetch("file:" + folder + "/none", METHOD_GET, &out), HT_ERROR);
  HTFile_setDirAccess(HT_DIR_FORBID);
  EXPECT_EQ(Fetch("file:" + folder + "/", METHOD_GET, &out), HT_ERROR);
  HTFile_setDirAccess(HT_DIR_SELECTIVE);
  EXPECT_EQ(Fetch("file:" + folder + "/", METHOD_GET, &out), HT_ERROR);
  // The same address was refused just before; only the marker file has changed, so it alone makes
  // the folder readable under the selective setting.
  Put(HT_DIR_BROWSABLE, "");
  EXPECT_EQ(Fetch("file:" + folder + "/", METHOD_GET, &out), HT_LOADED);
  EXPECT_TRUE(LISTING::Squash(out.data).find(".www_browsable") != std::string::npos);
  EXPECT_EQ(out.data.find("Entries:  ") == std::string::npos, false);
}

// A file arrives whole at every size around one read's buffer, and past
// what is read at once where it is opened (that much goes through a channel).
TEST_F(FileTest, AFileOfAnySizeArrivesWhole) {
  for (size_t size : {size_t(1), size_t(131071), size_t(131072), size_t(131073), size_t(8 << 20) + 1}) {
    std::string body(size, '\0');
    // The pattern shifts by one every 4099 bytes, so it does not repeat at the buffer size: byte 0
    // is 0, byte 131072 is 31. A buffer delivered twice or out of order would show.
    for (size_t i = 0; i < size; i++) body[i] = char(i * 13 + i / 4099);
    Put("sized", body);
    COLLECTOR out;
    EXPECT_EQ(Fetch("file:" + folder + "/sized", METHOD_GET, &out), HT_LOADED) << size;
    // Compared as a truth value, so a failure prints the two sizes and not megabytes of binary
    // data.
    EXPECT_TRUE(out.data == body) << size << ": " << out.data.size() << " bytes";
    EXPECT_EQ(HTResponse_length(HTRequest_response(last)), int64_t(size));
    EXPECT_EQ(loop.sockets.size(), 0u) << size;
  }
}

// A pipe no one writes to and a device have no size: they give no data, and
// looking at them does not wait for a writer.
TEST_F(FileTest, APipeOrADeviceGivesNoDataAtOnce) {
  ASSERT_EQ(mkfifo((folder + "/pipe").c_str(), 0600), 0);
  for (const std::string& address : {"file:" + folder + "/pipe", std::string("file:/dev/null")}) {
    COLLECTOR out;
    EXPECT_EQ(Fetch(address, METHOD_GET, &out), HT_NO_DATA) << address;
    EXPECT_EQ(out.data, "") << address;
  }
}

TEST_F(FileTest, DirectoryListedSortedAndEveryNameOpens) {
  Put("b", "bee");
  Put("A", "ay");
  Put("c\"<&\xE9", "odd");
  ASSERT_EQ(mkdir((folder + "/src").c_str(), 0755), 0);
  COLLECTOR out;
  std::string base = "file:" + folder;
  EXPECT_EQ(Fetch(base, METHOD_GET, &out), HT_LOADED);
  std::string page = LISTING::Squash(out.data);
  size_t a = page.find(">A</A>"), b = page.find(">b</A>"), c = page.find(">c\"&lt;&amp;\xE9</A>"),
         src = page.find(">src/</A>");
  ASSERT_NE(a, std::string::npos) << out.data;
  ASSERT_NE(c, std::string::npos) << out.data;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_LT(c, src);
  EXPECT_NE(page.find("<IMGSRC=\"stock:icon/folder\">"), std::string::npos);
  EXPECT_NE(page.find("<BASEHREF=\"" + base + "/\">"), std::string::npos);
  // The link of the odd name, resolved against the page's base, opens it.
  size_t href = page.rfind("HREF=\"", c);
  ASSERT_NE(href, std::string::npos);
  // The 6 skips HREF=" and the next quote ends the link. The quote in the file's name cannot cut
  // it short, because it is written as %22.
  std::string link = page.substr(href + 6, page.find('"', href + 6) - href - 6);
  EXPECT_EQ(link, "c%22%3C%26%E9");
  // The base needs its slash, or the link would replace the folder's name. HTParse() returns a
  // string that the caller frees.
  char* target = HTParse(link.c_str(), (base + "/").c_str(), PARSE_ALL);
  COLLECTOR odd;
  EXPECT_EQ(Fetch(target, METHOD_GET, &odd), HT_LOADED);
  EXPECT_EQ(odd.data, "odd");
  free(target);
}

TEST_F(FileTest, SecureModeOrAnotherHostTriesTheAddressAsFtp) {
  Put("x", "local");
  // Nothing serves "ftp" here: the retried request fails, and the local file
  // is never read.
  struct CASE {
    bool secure;
    std::string address;
  } cases[] = {{true, "file:" + folder + "/x"}, {false, "file://elsewhere.example" + folder + "/x"}};
  for (const CASE& c : cases) {
    HTLib_setSecure(c.secure);
    COLLECTOR out;
    EXPECT_EQ(Fetch(c.address, METHOD_GET, &out), HT_ERROR);
    EXPECT_EQ(out.data, "");
    std::string physical = HTRequest_physicalAddress(last);
    EXPECT_EQ(physical.rfind("ftp:", 0), 0u) << physical;
    // "ftp:" has 4 characters and "file:" has 5, so this compares all that follows the scheme:
    // only the scheme may change in the retry.
    EXPECT_EQ(physical.substr(4), c.address.substr(5));
  }
  // The secure setting is global and would send the file requests of later tests to FTP as well.
  HTLib_setSecure(0);
}

// ---- FTP listings ----

TEST(FTPListingTest, LinesOfEachDialect) {
  struct CASE {
    int server;
    const char* line;
    // Marks the first line of the answer, where a Unix server may send its "total" line.
    bool first;
    // Whether the line yields an entry; the fields after this one are only compared if it does.
    bool added;
    // Unix links lose the arrow and the target. VMS names lose the version and go to lower case,
    // except for an ending like _Z, and .DIR is dropped from directories.
    const char* name;
    // Directories show a dash. Files show kilobytes, and small ones still show 1K: 7 bytes give
    // 1K, 2048 give 2K. VMS counts blocks of 512 bytes, so 4 blocks are 2K.
    const char* size;
    const char* date;
    bool directory;
  } cases[] = {
      {FTP_UNIX, "drwxr-xr-x 2 owner group 512 Jan 01 12:00 pub", false, true, "pub", "-", "Jan 01 12:00", true},
      {FTP_UNIX, "-rw-r--r-- 1 owner group 2048 Feb  3  2019 notes.txt", false, true, "notes.txt", "2K", "Feb  3  2019",
       false},
      {FTP_UNIX, "-rw-r--r-- 1 owner 2048 Feb  3  2019 nogroup", false, true, "nogroup", "2K", "Feb  3  2019", false},
      {FTP_UNIX, "lrwxrwxrwx 1 o g 7 Mar 10 09:15 latest -> pub/v2", false, true, "latest", "1K", "Mar 10 09:15", false},
      {FTP_UNIX, "total 12", true, false, "", "", "", false},
      {FTP_UNIX, "-rw-r--r-- 1 o g 5 Jan", false, false, "", "", "", false},  // too short: skipped
      {FTP_UNIX, "-rw", false, false, "", "", "", false},
      {FTP_VMS, "README.TXT;3 4 1-JAN-2000 12:00 [OWNER] (RWED)", false, true, "readme.txt", "2K", "1-JAN-2000 12:00",
       false},
      {FTP_VMS, "README.TXT;3 4", false, true, "readme.txt", "2K", "", false},
      {FTP_VMS, "SUB.DIR;1 1 2-FEB-2001 08:00 [X]", false, true, "sub", "-", "2-FEB-2001 08:00", true},
      {FTP_VMS, "ARCHIVE.TAR_Z;1 2", false, true, "archive.tar_Z", "1K", "", false},
      {FTP_VMS, "NOVERSION.TXT 4", false, false, "", "", "", false},
      {FTP_VMS, "ALONE.TXT;1", false, false, "", "", "", false},
      {FTP_WINNT, "01-02-20  10:00AM       <DIR>          My Folder", false, true, "My Folder", "-", "01-02-20 10:00AM",
       true},
      {FTP_WINNT, "12-31-19  11:59PM                 1024 a b.txt", false, true, "a b.txt", "1K", "12-31-19 11:59PM",
       false},
      {FTP_WINNT, "-rw-r--r-- 1 owner group 512 Jan 01 12:00 unixform", false, true, "unixform", "1K",
       "Jan 01 12:00", false},
      {FTP_WINNT, "01-02-20  10:00AM  junk name", false, false, "", "", "", false},
      {FTP_NCSA, "folder/", false, true, "folder/", "", "", true},
      {FTP_GENERIC, "plain name", false, true, "plain name", "", "", false},
  };
  for (const CASE& c : cases) {
    HTFTPEntry e;
    ASSERT_EQ(HTFTPParseLine(c.server, c.line, c.first, &e), c.added) << c.line;
    if (!c.added) continue;
    EXPECT_EQ(e.name, c.name) << c.line;
    EXPECT_EQ(e.size, c.size) << c.line;
    EXPECT_EQ(e.date, c.date) << c.line;
    EXPECT_EQ(e.directory, c.directory) << c.line;
  }
}

TEST(FTPListingTest, StreamReadsLinesWhateverTheCuts) {
  std::string answer =
      "total 3\r\n"
      "-rw-r--r-- 1 o g 10 Jan 01 12:00 b.txt\r\n"
      "\n"
      "drwxr-xr-x 2 o g 512 Jan 01 12:00 A\n"
      "-rw-r--r-- 1 o g 10 Jan 01 12:00 " + std::string(200, 'x') + "\r\n"
      "-rw-r--r-- 1 o g 10 Jan 01 12:00 cr\rthrown\n"
      "-rw-r--r-- 1 o g 10 Jan 01 12:00 c<&\r\n";
  std::string expected;
  // One byte at a time puts the carriage return and the line feed into separate writes, seven cuts
  // through names and dates, and the full size gives everything in one write.
  for (size_t cut : {size_t(1), size_t(7), answer.size()}) {
    LISTING l("ftp://h/pub/");
    HTStream* s = HTFTPDir_new(l.request, FTP_UNIX, 'L');
    for (size_t at = 0; at < answer.size(); at += cut)
      HTStream_write(s, answer.data() + at, int(std::min(cut, answer.size() - at)));
    HTStream_close(s, HT_CLOSE_NORMAL);
    std::string page = l.Page();
    EXPECT_NE(page.find(">A/</A>"), std::string::npos) << page;
    EXPECT_LT(page.find(">A/</A>"), page.find(">b.txt</A>"));
    EXPECT_LT(page.find(">b.txt</A>"), page.find(">c&lt;&amp;</A>"));
    EXPECT_EQ(page.find("xxxxxxxx"), std::string::npos);  // the long line is dropped whole
    EXPECT_EQ(page.find("thrown"), std::string::npos);
    EXPECT_TRUE(l.Has("Entries:  3"));
    EXPECT_TRUE(l.Has("<TH>Size</TH><TH>Date</TH><TH>Notes</TH>"));
    // The first cut's raw text becomes the model for the others, so even the line breaks must not
    // depend on how the data arrived.
    if (expected.empty()) expected = l.out.data;
    EXPECT_EQ(l.out.data, expected);
  }
}

// ---- WAIS source descriptions ----

namespace {
// The page made of a description written in pieces of three bytes.
std::string WaisPage(const std::string& source) {
  HTLibInit(0);
  COLLECTOR out;
  HTRequest* r = HTRequest_new();
  HTRequest_setNominalAddress(r, "http://h/db.src");
  HTStream* s = HTWSRCConvert(r, nullptr, HTAtom_for("text/x-wais-source"), HTAtom_for("*/*"), out.stream());
  // Pieces of three bytes split field names, quoted values and escapes across writes, so the
  // parser has to keep its state from one call to the next.
  for (size_t at = 0; at < source.size(); at += 3)
    HTStream_write(s, source.data() + at, int(std::min<size_t>(3, source.size() - at)));
  HTStream_close(s, HT_CLOSE_NORMAL);
  HTRequest_delete(r);
  HTLibTerminate();
  // The generator breaks lines at spaces: the text without either.
  std::string page;
  for (char c : out.data)
    if (c != '\n' && c != ' ') page += c;
  return page;
}

// A file that cannot be opened gives an empty string, so comparing with text that is not empty
// also proves that the file exists.
std::string ReadFile(const std::string& path) {
  std::string text;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    fclose(f);
  }
  return text;
}
}  // namespace

TEST(WaisSourceTest, FieldsAreReadWhateverTheSpacingAndQuotes) {
  char folder[] = "/tmp/wsrctestXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  HTWSRC_setCacheFolder((std::string(folder) + "/").c_str());
  std::string page = WaisPage(
      "(:source\n :version  3\n :ip-name   \n  \"wais.example\"\n :tcp-port 210\n"
      " :odd-field (a b (c) d)\n :database-name \"Papers.SRC\"\n"
      " :maintainer \"Ann \\\"the\\\" Keeper <ann@x>\"\n"
      " :description \"Old <papers> & notes\"\n) trailing junk");
  // The suffix is dropped from the title whatever its case, but the link below keeps the full
  // database name, which the server needs.
  EXPECT_NE(page.find("<TITLE>PapersWAISsourcefile</TITLE>"), std::string::npos) << page;
  EXPECT_NE(page.find("<AHREF=\"wais://wais.example:210/Papers.SRC\">Directaccess</A>"), std::string::npos) << page;
  EXPECT_NE(page.find("Ann\"the\"Keeper&lt;ann@x>"), std::string::npos) << page;
  EXPECT_NE(page.find("<PRE>Old&lt;papers>&amp;notes</PRE>"), std::string::npos) << page;
  EXPECT_EQ(page.find("d)"), std::string::npos) << page;  // the unknown field's value is skipped
  // The cache file is named after host, port and database, and holds the description as it was
  // given, without HTML escapes.
  EXPECT_EQ(ReadFile(std::string(folder) + "/WSRC-wais.example:210:Papers.SRC.txt"), "Old <papers> & notes");
  struct CASE {
    const char* database;
    const char* title;
  } cases[] = {{"a.src", "<TITLE>aWAISsourcefile</TITLE>"}, {".src", "<TITLE>.srcWAISsourcefile</TITLE>"}};
  // "a.src" loses its suffix, but ".src" keeps it, since nothing would be left for the title.
  // Without a host name the page says so.
  for (const CASE& c : cases) {
    page = WaisPage(std::string("(:database-name \"") + c.database + "\")");
    EXPECT_NE(page.find(c.title), std::string::npos) << page;
    EXPECT_NE(page.find("ip-nameNOTGIVENinsourcefile;database-name:"), std::string::npos) << page;
  }
  // Server-given names never lead the cache file out of its folder.
  for (const char* host : {"../escape", "up/down", ".."}) {
    WaisPage(std::string("(:ip-name \"") + host + "\" :database-name \"d\")");
    // The count must stay at 1, the file kept from the first page: none of these hosts may add
    // another. grep -c prints a number even for no match, so there is something to read.
    std::string listing = "ls " + std::string(folder) + " | grep -c WSRC";
    FILE* p = popen(listing.c_str(), "r");
    int files = 0;
    ASSERT_EQ(fscanf(p, "%d", &files), 1);
    pclose(p);
    EXPECT_EQ(files, 1) << host;
  }
  // The cache folder is a global setting, so it is cleared before the folder itself is removed.
  HTWSRC_setCacheFolder(nullptr);
  EXPECT_EQ(system(("rm -rf " + std::string(folder)).c_str()), 0);
}
