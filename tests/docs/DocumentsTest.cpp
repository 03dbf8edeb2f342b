// Document records, the choice of their content handlers, the handlers'
// teardown marks and the planned sizes of the port's channel messages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/FormatCodes.h"
#include "core/Unicode.h"
#include "docs/PdfView.h"
#include "docs/ContentHandlers.h"
#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "docs/PluginPort.h"
#include "docs/PluginRegistry.h"
#include "docs/PortMessages.h"
#include "html/HtmlElement.h"
#include "widgets/Globals.h"

namespace {

// Exercises document records from configuration to teardown. Most tests fill a DCMT through one of
// the two small helpers here, set its bytes and state by hand in place of a real load, and then
// check what reading, copying, serializing or specializing makes of it. Specialize links the two
// halves: it turns a record into a content handler, which the record then points to and which
// writes its presentation marks back. The last part checks planned message sizes against the bytes
// written. Several tests change global settings, hooks or the plug-in registry, and these must be
// put back before the next test runs.
WURI Address(const char* text) {
  WURI u;
  u.Configure(text, nullptr, 0);
  return u;
}

// Covers the common case of the nine-argument Configure: no referring document, no target name and
// no size or presentation flags. The result is dropped, so tests that care whether the address is
// usable call the member directly.
void Configure(DCMT& d, const char* address, unsigned format = 0, unsigned fetch = 0, PAGE* page = nullptr,
               HTML_ELMT* element = nullptr) {
  WURI u = Address(address);
  d.Configure(u, format, fetch, nullptr, page, element, nullptr, 0, 0);
}

// Builds the string from the stored count rather than from a terminator, so a comparison also
// catches a wrong count or a stray zero inside the text.
std::u16string Str(const TEXT<char16_t>& t) { return std::u16string(t.data, size_t(t.count)); }

// ---- the record --------------------------------------------------------------------

TEST(DocumentRecord, SpecialSchemesTakeTheRequestingPagesBase) {
  DCMT top;
  Configure(top, "http://example.org/a/b.html");
  PAGE page(top);
  EXPECT_EQ(top.base, top.address.entry) << "an http document is its own base";

  // None of these addresses can serve as a base for relative links. The first two get the
  // requesting page through Configure and take over its document's base; the third has no page and
  // must end with an invalid one.
  DCMT data, script, orphan;
  Configure(data, "data:text/html,<p>x", 0, 0, &page);
  Configure(script, "javascript:void(0)", 0, 0, &page);
  Configure(orphan, "data:text/html,<p>x");
  EXPECT_EQ(data.base, top.base);
  EXPECT_EQ(script.base, top.base);
  EXPECT_FALSE(orphan.base.IsValid()) << "no page, no base";
  ADDR resolved = data.ResolveAddress(TEXT<char16_t>(u"c.png"), nullptr);
  ASSERT_TRUE(resolved.IsValid());
  EXPECT_STREQ(resolved.LayData(), "http://example.org/a/c.png");
}

TEST(DocumentRecord, AnEmbeddingElementsTypeLosesItsParameters) {
  HASH<TEXT<char16_t> > atoms;
  atoms.Configure(4, 0);
  HTML_ELMT element;
  element.SetTag(HTML_TAG_EMBED);
  unsigned key = HTML_RGST::FindKey(HTML_TAG_EMBED, u"TYPE");
  // The key is used as a slot index on the next line, so the test stops here if the TYPE attribute
  // has no positive key for this tag.
  ASSERT_GT(key, 0u);
  element.slots[key] = atoms.GrantItem(TEXT<char16_t>(u"application/x-shockwave-flash; q=1"));
  DCMT d;
  Configure(d, "http://example.org/m.swf", 0, 0, nullptr, &element);
  // Configure takes the type from the embedding element and cuts it at the semicolon, so "; q=1"
  // is gone. The default script and style types are set as well, even though no format was passed.
  EXPECT_STREQ(d.mime.data, "application/x-shockwave-flash");
  EXPECT_EQ(d.scriptType, unsigned(FormatDefaultScript));
  EXPECT_EQ(d.styleType, unsigned(FormatDefaultStyle));
}

TEST(DocumentRecord, ConfigureReportsWhetherTheAddressIsUsable) {
  // The same trailing slash is judged by scheme: it is fine over http, but a file address ending
  // in one names a directory and is refused. A data address needs no host or path to be usable.
  const struct { const char* address; int usable; } cases[] = {
      {"http://example.org/", 1}, {"file:///tmp/", 0}, {"file:///tmp/x.html", 1},
      {"data:text/plain,hi", 1},
  };
  for (const auto& c : cases) {
    DCMT d;
    WURI u = Address(c.address);
    EXPECT_EQ(d.Configure(u, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0) != 0, c.usable != 0) << c.address;
  }
  // The target name passed below is kept as an entry of a shared atom table. The table is set up
  // only if it is not valid yet, so that entries already held there stay as they are.
  if (!Global.atoms.IsValid()) Global.atoms.Configure(32, 0);  // as the program's start does
  DCMT sized, coded;
  WURI u = Address("http://example.org/i.png");
  // One argument carries both dimensions, width in the upper 16 bits and height in the lower: (120
  // << 16) | 45 comes back as 120 by 45.
  sized.Configure(u, 0, 0, nullptr, nullptr, nullptr, u"frame1", (120u << 16) | 45u, 0);
  EXPECT_EQ(sized.width, 120);
  EXPECT_EQ(sized.height, 45u);
  ASSERT_NE(sized.target, nullptr);
  EXPECT_TRUE(sized.target->item == u"frame1");
  // With ShowSizeIsCharset the size argument is read as a charset number instead. The 6 lands in
  // charset and the width stays 0, so the two uses exclude each other.
  coded.Configure(u, 0, 0, nullptr, nullptr, nullptr, nullptr, 6, ShowSizeIsCharset);
  EXPECT_EQ(coded.charset, 6);
  EXPECT_EQ(coded.width, 0);
}

TEST(DocumentRecord, ReplicatingOntoItselfOrFromNothingFailsAndChangesNothing) {
  DCMT d;
  Configure(d, "http://example.org/p.html", FormatHtml);
  d.title.Load(u"kept");
  // Replicate must notice these two sources before it clears or overwrites anything; otherwise
  // copying a record onto itself would lose the title that is checked below.
  EXPECT_EQ(d.Replicate(&d), 0);
  EXPECT_EQ(d.Replicate(nullptr), 0);
  EXPECT_TRUE(d.title == u"kept");
  EXPECT_EQ(d.format, unsigned(FormatHtml));
}

TEST(DocumentRecord, ReplicateCopiesContentAndDropsSharingMarks) {
  DCMT source, copy;
  Configure(source, "http://example.org/s.css", FormatDefaultStyle);
  source.AppendBytes(reinterpret_cast<const unsigned char*>("p{}"), 3);
  source.mime.Load("text/css");
  source.state = DocumentComplete;
  // Of these four flags only StateBuilt describes the content, and it alone survives the copy. The
  // other three tell how the source is held or shared, which is not true of a fresh copy.
  source.SetStateFlags(StateInactive | StateFromRepository | StateShared | StateBuilt);
  ASSERT_EQ(copy.Replicate(&source), 1);
  EXPECT_EQ(copy.address.entry, source.address.entry);
  EXPECT_EQ(copy.bytes.count, 3);
  EXPECT_EQ(copy.state, DocumentComplete);
  EXPECT_EQ(copy.stateFlags.load(), unsigned(StateBuilt));
  EXPECT_EQ(copy.handler, nullptr);
}

TEST(DocumentRecord, ADescriptorWrittenAndReadBackRestoresTheRecord) {
  DCMT d;
  Configure(d, "http://example.org/dir/page.html?q=1");
  TEXT<char> baseText("http://example.org/base/");
  d.base = WURI::GrantAddress(baseText);
  BTKV h;
  h.key.Load("content-type");
  h.value.Load("text/html; charset=utf-8");
  d.headers.AppendItem(&h);
  // The same pair object is loaded again after it was appended. The list therefore has to keep its
  // own copy of the first header, or the checks after reading back would find "etag" twice.
  h.key.Load("etag");
  h.value.Load("\"abc\"");
  d.headers.AppendItem(&h);
  d.received = 1700000000;
  d.modified = 1600000000;
  d.format = FormatHtml;
  d.charset = 3;

  DCMT_DSCR out;
  d.ExportDescriptor(out);
  unsigned char buffer[4096];
  SRLZ writer(buffer, sizeof buffer, SRLZ::Writing);
  ASSERT_TRUE(out.Serialize(writer));
  // The offset after writing is the true length of the record. It locates the trailing fields
  // below, bounds the reader and sets the range of the truncation loop.
  long size = writer.LayOffset();
  // Signature first, then the address as an 8-bit text record.
  EXPECT_EQ(memcmp(buffer, d.address.signature.LayData(), 32), 0);
  uint32_t stamp;
  // Fields are copied out with memcpy because their offsets in the buffer need not be aligned. The
  // stamp sits at offset 32, directly behind the signature.
  memcpy(&stamp, buffer + 32, 4);
  EXPECT_EQ(stamp, 0x425954C5u);
  // The last eight bytes: format, charset and zero flags.
  uint32_t format;
  uint16_t charset, flags;
  memcpy(&format, buffer + size - 8, 4);
  memcpy(&charset, buffer + size - 4, 2);
  memcpy(&flags, buffer + size - 2, 2);
  EXPECT_EQ(format, unsigned(FormatHtml));
  EXPECT_EQ(charset, 3);
  EXPECT_EQ(flags, 0);

  // Reading goes through the same Serialize as writing, with the direction set by the SRLZ object,
  // so both sides share one field order. ImportDescriptor then fills a record that was never
  // configured.
  DCMT_DSCR in;
  SRLZ reader(buffer, size_t(size), SRLZ::Reading);
  ASSERT_TRUE(in.Serialize(reader));
  DCMT back;
  back.ImportDescriptor(in);
  EXPECT_STREQ(back.address.entry.LayData(), d.address.entry.LayData());
  EXPECT_EQ(back.base, d.base);
  ASSERT_EQ(back.headers.count, 2);
  EXPECT_STREQ(back.headers.first->item.value.data, "text/html; charset=utf-8");
  EXPECT_STREQ(back.headers.first->next->item.key.data, "etag");
  EXPECT_EQ(back.received, d.received);
  EXPECT_EQ(back.modified, d.modified);
  EXPECT_EQ(back.format, d.format);
  EXPECT_EQ(back.charset, d.charset);

  // Every shorter record is refused.
  for (long n = 0; n < size; ++n) {
    // A fresh descriptor for each length keeps fields read by an earlier attempt from hiding a
    // failure. Lengths run from 0 to size - 1, so a cut inside a field and a cut between two
    // fields are both covered.
    DCMT_DSCR cut;
    SRLZ r(buffer, size_t(n), SRLZ::Reading);
    EXPECT_FALSE(cut.Serialize(r)) << n;
  }
}

// Room made for a body keeps what is held, and the pieces that follow land
// without moving it; a length past what a text may hold is refused.
TEST(DocumentRecord, ReservedRoomKeepsTheBytesAndTakesThePiecesInPlace) {
  struct Case {
    const char* held;
    long total;
    int made;
  } cases[] = {
      {"", 4096, 1},
      {"abc", 100000, 1},
      {"abcdef", 3, 1},  // less than held: nothing to do
      {"abc", TEXT<unsigned char>::Limit + 1, 0},
  };
  for (const Case& c : cases) {
    DCMT d;
    long n = long(strlen(c.held));
    ASSERT_EQ(1, d.AppendBytes(reinterpret_cast<const unsigned char*>(c.held), n));
    EXPECT_EQ(c.made, d.ReserveBytes(c.total)) << c.total;
    EXPECT_EQ(std::string(c.held), std::string(reinterpret_cast<const char*>(d.bytes.data), size_t(d.bytes.count)));
    // The byte after the content must be zero in each case, also after a refused reservation and
    // for an empty body. It is not part of the count.
    EXPECT_EQ(0, d.bytes.data[d.bytes.count]);
    // The refused case and the one asking for less than is held end here, as they promise no new
    // room. For "abc" with a total of 100000, the rest appended below is 99997 bytes.
    if (!c.made || c.total <= n) continue;
    EXPECT_GE(d.bytes.capacity, c.total);
    const unsigned char* before = d.bytes.data;
    std::string rest(size_t(c.total - n), 'r');
    ASSERT_EQ(1, d.AppendBytes(reinterpret_cast<const unsigned char*>(rest.data()), long(rest.size())));
    // Equal pointers show that the append did not reallocate. Without the reservation, a large
    // body arriving in pieces could be moved again and again.
    EXPECT_EQ(before, d.bytes.data) << "the pieces land in the room made";
    EXPECT_EQ(std::string(c.held) + rest,
              std::string(reinterpret_cast<const char*>(d.bytes.data), size_t(d.bytes.count)));
  }
}

TEST(DocumentRecord, StripCommentsRemovesClosedCommentsAndOuterBlanks) {
  const struct { const char16_t* in; const char16_t* out; int result; } cases[] = {
      {u"  <!-- a -->x <!-- open", u"x <!-- open", 1},
      {u"<!--a-->b<!--c-->d", u"bd", 1},
      {u" \t\n ", u"", 0},
      {u"<!-- all -->", u"", 0},
      {u"\u00A0x\u00A0", u"\u00A0x\u00A0", 1},  // only ASCII blanks are trimmed
  };
  // StripComments works in place and returns 1 if text is left, 0 if nothing remains. In the first
  // row the leading blanks and the closed comment go, while the unclosed one stays as ordinary
  // text.
  for (const auto& c : cases) {
    TEXT<char16_t> t(c.in);
    EXPECT_EQ(DCMT::StripComments(t), c.result);
    EXPECT_EQ(Str(t), std::u16string(c.out));
  }
}

TEST(DocumentRecord, ReadSourceDecodesOnlyCompleteDocuments) {
  DCMT loading;
  Configure(loading, "http://example.org/a.html", FormatHtml);
  loading.AppendBytes(reinterpret_cast<const unsigned char*>("abc"), 3);
  loading.state = DocumentRequested;
  // The output starts with known text, so a refused read can be told from one that clears the
  // output first.
  TEXT<char16_t> out(u"untouched");
  EXPECT_EQ(loading.ReadSource(out), 0);
  EXPECT_TRUE(out == u"untouched");

  // A complete document without bytes also gives 0, so a result of 0 does not by itself mean that
  // the document is still loading.
  DCMT empty;
  Configure(empty, "http://example.org/e.html", FormatHtml);
  empty.state = DocumentComplete;
  EXPECT_EQ(empty.ReadSource(out), 0);

  DCMT utf8;
  Configure(utf8, "http://example.org/u.html", FormatHtml);
  utf8.AppendBytes(reinterpret_cast<const unsigned char*>("caf\xC3\xA9"), 5);
  utf8.state = DocumentComplete;
  // The result counts decoded characters, not bytes: five bytes give four, since C3 A9 is a single
  // letter in UTF-8.
  EXPECT_EQ(utf8.ReadSource(out), 4);
  EXPECT_EQ(Str(out), u"caf\u00E9");

  DCMT sheet;
  Configure(sheet, "http://example.org/s.css", FormatDefaultStyle);
  const char css[] = "@charset \"iso-8859-1\"; p{content:'\xE9'}";
  sheet.AppendBytes(reinterpret_cast<const unsigned char*>(css), long(strlen(css)));
  sheet.state = DocumentComplete;
  ASSERT_GT(sheet.ReadSource(out), 0);
  EXPECT_EQ(sheet.charset, UNCD::FindCharset("iso-8859-1"));
  // The sheet ends with the letter, a quote and a brace, so the decoded letter is third from the
  // end. The sheets in the table below end the same way and are checked at the same place.
  EXPECT_EQ(out.data[out.count - 3], u'\u00E9');

  // The charset a sheet names in an "@charset" rule at its very start,
  // written exactly so; a wide charset named in ASCII gives UTF-8, and
  // without a name the sheet is UTF-8, whose reading takes a stray byte as
  // Latin-1.
  const struct {
    const char* head;
    const char* charset;  // the charset the sheet is read in
    char16_t decoded;     // the byte 0xE9 read in it
  } sheets[] = {
      {"@charset \"iso-8859-5\";", "iso-8859-5", u'\u0449'},
      {"@charset \"ISO-8859-7\";", "iso-8859-7", u'\u03B9'},
      {"@charset 'iso-8859-7';", "utf-8", u'\u00E9'},
      {"@charset(iso-8859-1);", "utf-8", u'\u00E9'},
      {"@CHARSET \"iso-8859-5\";", "utf-8", u'\u00E9'},
      {" @charset \"iso-8859-5\";", "utf-8", u'\u00E9'},
      {"p{} @charset \"iso-8859-5\";", "utf-8", u'\u00E9'},
      {"@charset \"iso-8859-5\" ;", "utf-8", u'\u00E9'},
      {"@charset \"utf-16\";", "utf-8", u'\u00E9'},
      {"@charset \"UTF-16BE\";", "utf-8", u'\u00E9'},
      {"@charset \"koi8r\";", "utf-8", u'\u00E9'},
      {"@charset \"iso-8859-5;", "utf-8", u'\u00E9'},
  };
  for (const auto& c : sheets) {
    SCOPED_TRACE(c.head);
    DCMT named;
    Configure(named, "http://example.org/n.css", FormatDefaultStyle);
    std::string text = std::string(c.head) + " p{content:'\xE9'}";
    named.AppendBytes(reinterpret_cast<const unsigned char*>(text.data()), long(text.size()));
    named.state = DocumentComplete;
    ASSERT_GT(named.ReadSource(out), 0);
    EXPECT_EQ(named.charset, UNCD::FindCharset(c.charset));
    EXPECT_EQ(out.data[out.count - 3], c.decoded);
  }

  DCMT data;
  // No bytes are appended to this record: the body is decoded from the address itself, where the
  // base64 text aGVsbG8= stands for "hello".
  Configure(data, "data:text/plain;base64,aGVsbG8=");
  data.state = DocumentComplete;
  EXPECT_EQ(data.ReadSource(out), 5);
  EXPECT_EQ(Str(out), u"hello");
}

// Which charset a sheet is read in: a byte-order mark first, then a charset
// the protocol gave, the sheet's own "@charset", the charset its link
// names, the charset of the document that refers to it, else UTF-8.
TEST(DocumentRecord, SheetCharsetsTakeTheirTurns) {
  const unsigned latin5 = UNCD::FindCharset("iso-8859-5"), latin7 = UNCD::FindCharset("iso-8859-7"),
                 utf16 = UNCD::FindCharset("utf-16");
  struct CASE {
    const char* name;
    std::string bytes;
    unsigned given;      // a charset given before reading
    bool byLink;         // given by the link rather than the protocol
    unsigned referring;  // the referring document's charset
    const char16_t* text;
  };
  // The byte E9 tells which charset won: it reads as U+0449 in iso-8859-5 and as U+03B9 in
  // iso-8859-7. A row that sets these two against each other thus shows the winner in its text.
  const std::string named = "@charset \"iso-8859-7\";\xE9";
  const unsigned sjis = UNCD::FindCharset("shift_jis");
  // A class name in Shift_JIS: two byte pairs.
  const std::string peace = ".\x95\xBD\x98\x61{}";
  // Rows with zero bytes give std::string an explicit length, because the constructor would
  // otherwise stop at the first zero. Expected texts have no byte-order mark: it chooses the
  // charset and is then dropped.
  const CASE cases[] = {
      {"Shift_JIS by its rule", "@charset \"Shift-JIS\";" + peace, 0, false, 0,
       u"@charset \"Shift-JIS\";.\u5E73\u548C{}"},
      {"Shift_JIS by the link", peace, sjis, true, 0, u".\u5E73\u548C{}"},
      {"Shift_JIS by the referring document", peace, 0, false, sjis, u".\u5E73\u548C{}"},
      {"UTF-16BE mark over all", std::string("\xFE\xFF\0a\0\xE9", 6), latin5, false, latin5, u"a\u00E9"},
      {"UTF-16LE mark", std::string("\xFF\xFE" "a\0\xE9\0", 6), 0, false, 0, u"a\u00E9"},
      {"UTF-8 mark over the link", "\xEF\xBB\xBF\xC3\xA9", latin5, true, 0, u"\u00E9"},
      {"protocol over the rule", named, latin5, false, 0, u"@charset \"iso-8859-7\";\u0449"},
      {"rule over the link", named, latin5, true, latin5, u"@charset \"iso-8859-7\";\u03B9"},
      {"link over the referring document", "\xE9", latin7, true, latin5, u"\u03B9"},
      {"referring document", "\xE9", 0, false, latin5, u"\u0449"},
      {"a wide referring charset is not taken", "a", 0, false, utf16, u"a"},
      {"a link's UTF-16 without a mark: the zero bytes show the order", std::string("b\0", 2), utf16, true, 0,
       u"b"},
      {"UTF-16 without a mark, big-endian", std::string("\0b", 2), utf16, true, 0, u"b"},
      {"nothing: UTF-8", "\xC3\xA9", 0, false, 0, u"\u00E9"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    DCMT referring;
    Configure(referring, "http://example.org/p.html", FormatHtml);
    referring.charset = uint16_t(c.referring);
    DCMT sheet;
    WURI u = Address("http://example.org/s.css");
    // A charset from the link goes in through the size argument with ShowSizeIsCharset, which lets
    // the record know its weaker origin. One from the protocol is stored directly in the field
    // afterwards and so outranks the sheet's own rule.
    sheet.Configure(u, FormatDefaultStyle, 0, &referring, nullptr, nullptr, nullptr, c.byLink ? c.given : 0,
                    c.byLink ? unsigned(ShowSizeIsCharset) : 0u);
    if (!c.byLink) sheet.charset = uint16_t(c.given);
    sheet.AppendBytes(reinterpret_cast<const unsigned char*>(c.bytes.data()), long(c.bytes.size()));
    sheet.state = DocumentComplete;
    TEXT<char16_t> out;
    sheet.ReadSource(out);
    EXPECT_EQ(Str(out), std::u16string(c.text));
    // Read again, the sheet keeps what it was read in.
    TEXT<char16_t> again;
    sheet.ReadSource(again);
    EXPECT_EQ(Str(again), std::u16string(c.text));
  }
}

TEST(DocumentRecord, RootScopeClimbsFramesToTheTopPage) {
  DCMT top, frame, picture;
  Configure(top, "http://example.org/");
  PAGE topPage(top);
  HTML_ELMT frameElement;
  Configure(frame, "http://example.org/f.html", 0, 0, &topPage, &frameElement);
  PAGE framePage(frame);
  Configure(picture, "http://example.org/i.png", 0, 0, &framePage);
  // The climb goes from the picture to the page that requested it, to that page's document, and on
  // until a document has no page. The top document itself has nothing above it and gives null, not
  // its own address.
  EXPECT_EQ(picture.LayRootScope(), &top);
  EXPECT_EQ(frame.LayRootScope(), &top);
  EXPECT_EQ(top.LayRootScope(), nullptr);
}

TEST(DocumentRecord, SerialsCompareAcrossTheWrap) {
  // The rows agree with taking a - b in 16 bits and asking whether it is positive. For -32768 and
  // 32767 the difference wraps to 1, so the first is newer; for 100 and -32668 it is 32768, which
  // wraps to a negative number.
  const struct { int16_t a, b; bool newer; } cases[] = {
      {1, 0, true}, {0, 1, false}, {-32768, 32767, true}, {5, 5, false}, {-2, 32767, true}, {-2, 32000, false}, {100, -32668, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsNewerSerial(c.a, c.b), c.newer) << c.a << " " << c.b;
  // Documents made after 32,768 others are still newer than their predecessor.
  int16_t previous = NextDocumentSerial();
  // 70000 steps exceed the 65536 values of a 16-bit serial, so the counter passes its wrap at
  // least once wherever it started.
  for (int i = 0; i < 70000; ++i) {
    int16_t next = NextDocumentSerial();
    ASSERT_TRUE(IsNewerSerial(next, previous)) << i;
    previous = next;
  }
}

// ---- handler selection --------------------------------------------------------------

enum Kind { None, Picture, Film, Book, Page, Port };

// Relies on the handler's conversions to the concrete pointer types, which must give null for
// every kind but its own. The first that is not null decides.
Kind KindOf(FGRT* h) {
  if (!h) return None;
  if (static_cast<PCTR*>(*h)) return Picture;
  if (static_cast<FILM*>(*h)) return Film;
  if (static_cast<BOOK*>(*h)) return Book;
  if (static_cast<PAGE*>(*h)) return Page;
  if (static_cast<PORT*>(*h)) return Port;
  return None;
}

// Saves both plug-in settings on construction and restores them on destruction. This also holds
// when a failed ASSERT leaves the test early, so later tests see the settings they expect.
struct SettingsScope {
  uint8_t plugins = Global.settings.enablePlugins, download = Global.settings.downloadPlugins;
  ~SettingsScope() {
    Global.settings.enablePlugins = plugins;
    Global.settings.downloadPlugins = download;
  }
};

TEST(ContentHandlers, SpecializeChoosesByTypeFormatSuffixAndContent) {
  SettingsScope keep;
  Global.settings.enablePlugins = 0;
  enum Element { NoElement, Image, FrameShowingIt };
  const struct {
    const char* name;
    const char* mime;
    unsigned format;
    const char* address;
    const char* data;
    unsigned fetch;
    Element element;
    Kind kind;
    unsigned finalFormat;  // 0: not checked
    bool saveOnly;
  } cases[] = {
      {"animated GIF stays a movie", "image/gif", FormatAnimatedGif, "http://h/a.gif", nullptr, 0, NoElement, Film,
       FormatAnimatedGif, false},
      {"still GIF", "image/gif", 0, "http://h/a", nullptr, 0, NoElement, Picture, FormatStillGif, false},
      {"png by its suffix", "", 0, "http://h/p.png", nullptr, 0, NoElement, Picture, 0x20010002, false},
      {"png by its bytes", "", 0, "http://h/p", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01", 0, NoElement, Picture,
       0x20010002, false},
      {"HTML for an image", "text/html", 0x20010002, "http://h/img", "<html><body>", 0, Image, Page, FormatHtml,
       true},
      {"HTML for the frame that shows it", "text/html", 0x20010002, "http://h/f", "<html>", 0, FrameShowingIt,
       Page, FormatHtml, false},
      {"unknown type shown over http", "", 0, "http://h/thing", nullptr, FetchForDisplay, NoElement, Page,
       FormatHtml, false},
      {"unknown type not for display", "", 0, "http://h/thing", nullptr, 0, NoElement, None, 0, false},
      {"unknown type shown from a file", "", 0, "file:///tmp/thing", nullptr, FetchForDisplay, NoElement, None, 0,
       false},
      {"any page", "", 0x2000, "http://h/x", nullptr, 0, NoElement, Page, FormatHtml, false},
      {"PDF", "application/pdf", 0, "http://h/d", nullptr, 0, NoElement, Book, FormatPdf, false},
      {"SVG", "image/svg+xml", 0, "http://h/d", nullptr, 0, NoElement, Picture, FormatSvg, false},
      {"applet without plug-ins", "application/x-java-applet", 0, "http://h/a.class", nullptr, 0, NoElement, None,
       FormatJavaApplet, false},
      {"plain text", "text/plain", 0, "http://h/t.txt", nullptr, FetchForDisplay, NoElement, None, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HTML_ELMT element;
    element.SetTag(c.element == Image ? HTML_TAG_IMG : HTML_TAG_IFRAME);
    DCMT d;
    Configure(d, c.address, c.format, c.fetch, nullptr, c.element == NoElement ? nullptr : &element);
    // Pointing the frame at the document makes it the document's own container. HTML arriving
    // there is shown normally, whereas HTML arriving for an image element still makes a page but
    // is marked save-only.
    if (c.element == FrameShowingIt) element.document = &d;
    d.mime.Load(c.mime);
    // The PNG row needs its length given as 24: 8 bytes of signature, 4 of chunk length, 4 of
    // chunk name and 4 each for width and height. strlen would stop after the first 8.
    const unsigned char* data = reinterpret_cast<const unsigned char*>(c.data);
    // The PNG signature holds zero bytes: its length is that of the whole header.
    long length = !c.data ? 0 : c.data[0] == '\x89' ? 24 : long(strlen(c.data));
    FGRT* h = d.Specialize(c.data ? data : nullptr, length);
    EXPECT_EQ(KindOf(h), c.kind);
    EXPECT_EQ(d.handler, h);
    if (c.finalFormat) {
      EXPECT_EQ(d.format, c.finalFormat);
    }
    EXPECT_EQ((d.fetchFlags & FetchSaveOnly) != 0, c.saveOnly);
    // Indexed by Kind, so the order must follow that enum. None and Picture have no mark of their
    // own and hold 0, which makes the check below demand nothing of them.
    const unsigned marks[] = {0, 0, ShowFilm, ShowBook, ShowPage, ShowPort};
    EXPECT_EQ(d.presentation & marks[c.kind], marks[c.kind]);
    if (c.finalFormat == FormatSvg) {
      EXPECT_TRUE(d.presentation & ShowOwnSize);
    }
  }
}

TEST(ContentHandlers, AReplacedHandlerIsCancelledAndKeptAsPredecessor) {
  DCMT d;
  Configure(d, "http://h/p.png");
  FGRT* first = d.Specialize(nullptr, 0);
  // Specializing again makes a new handler even though nothing about the document changed. The old
  // one stays reachable through predecessor instead of being deleted, so pointers to it remain
  // usable.
  FGRT* second = d.Specialize(nullptr, 0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, first);
  EXPECT_EQ(second->predecessor, first);
  EXPECT_EQ(d.handler, second);
  // A handler that goes clears the document's pointer to it.
  delete d.handler;
  EXPECT_EQ(d.handler, nullptr);
}

struct FollowCall {
  PAGE* page;
  HTML_ELMT* link;
  unsigned flags, fetch, presentation;
};
// Filled by a lambda without captures that is installed as the page's follow hook, so the calls
// have to be recorded outside the test body.
std::vector<FollowCall> Followed;

TEST(ContentHandlers, PluginTypesGetAPortOrFollowTheDownloadLink) {
  SettingsScope keep;
  PLGN_CARD card;
  card.path.Load(u"/opt/plg/npjava.so");
  card.fileName.Load(u"npjava.so");
  // Written in mixed case while the documents below use lower case: the lookup of a plug-in by
  // type must ignore case.
  TEXT<char> type("Application/X-Java-Applet");
  card.types.AppendItem(&type);
  card.format = FormatJavaApplet;
  card.hostFlags = PLGN_CARD::JavaHostFlags;
  Followed.clear();
  PageFollowAnchor = [](PAGE* page, HTML_ELMT* link, unsigned flags, unsigned fetch, const char16_t*, unsigned,
                        unsigned presentation) { Followed.push_back({page, link, flags, fetch, presentation}); };

  DCMT top;
  Configure(top, "http://h/");
  PAGE page(top);
  HTML_ELMT link;
  link.SetTag(HTML_TAG_EMBED);
  link.elementFlags = HTML_ELMT_HYPERLINK;

  Global.settings.enablePlugins = 1;
  Global.settings.downloadPlugins = 1;
  {
    DCMT d;
    Configure(d, "http://h/a.class", 0, 0, &page, &link);
    d.mime.Load("application/x-java-applet");
    // With plug-ins and downloading enabled but no card registered, no handler is made. Instead
    // the embedding element is followed once on its page, with the presentation that asks for
    // plug-in installation.
    EXPECT_EQ(d.Specialize(nullptr, 0), nullptr) << "no card yet";
    ASSERT_EQ(Followed.size(), 1u);
    EXPECT_EQ(Followed[0].page, &page);
    EXPECT_EQ(Followed[0].link, &link);
    EXPECT_EQ(Followed[0].presentation, unsigned(ShowInstallPlugins));
  }
  PluginRegistry.cards.AppendItem(&card);
  {
    DCMT d;
    Configure(d, "http://h/a.class", 0, 0, &page, &link);
    d.mime.Load("application/x-java-applet");
    PORT* port = static_cast<PORT*>(*d.Specialize(nullptr, 0));
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(port->library == u"/opt/plg/npjava.so");
    EXPECT_EQ(port->mode, 0xF0000u);
    EXPECT_EQ(port->toolkit, 1);  // an XEmbed library: the second host program
    EXPECT_EQ(d.presentation & ShowPort, unsigned(ShowPort));
  }
  Global.settings.enablePlugins = 0;
  {
    DCMT d;
    Configure(d, "http://h/a.class");
    // The card is still registered and downloading still enabled, so the result here depends on
    // the plug-in setting alone.
    d.mime.Load("application/x-java-applet");
    EXPECT_EQ(d.Specialize(nullptr, 0), nullptr) << "plug-ins disabled";
  }
  // The registry and the hook outlive this test and are emptied here. The count checked last is
  // still 1, so neither the port nor the disabled case followed the link.
  PluginRegistry.Erase();
  PageFollowAnchor = nullptr;
  EXPECT_EQ(Followed.size(), 1u);
}

// ---- teardown marks and accessors -----------------------------------------------------

std::vector<int> ClosedHandles;

TEST(ContentHandlers, ErasingLeavesEachKindsMarkOnItsDocument) {
  DCMT svg, png, movie, port;
  Configure(svg, "http://h/a.svg", FormatSvg);
  Configure(png, "http://h/a.png", 0x20010002);
  Configure(movie, "http://h/a.mp4", 0x20040001);
  Configure(port, "http://h/a.x");
  PCTR svgPicture(svg), pngPicture(png);
  FILM film(movie);
  PLGN_CARD card;
  card.path.Load(u"/x/np.so");
  PORT plugin(port, card);
  // The handlers are built directly, not through Specialize, and marked valid by hand. This gives
  // Erase something to reset and leaves its own marks as the only ones on the documents.
  svgPicture.valid = pngPicture.valid = film.built = plugin.valid = 1;
  svgPicture.Erase();
  pngPicture.Erase();
  film.Erase();
  plugin.Erase();
  EXPECT_EQ(svg.presentation, unsigned(ShowOwnSize));
  EXPECT_EQ(png.presentation, 0u);
  EXPECT_EQ(movie.presentation, unsigned(ShowFilm));
  EXPECT_EQ(port.presentation, unsigned(ShowPort));
  // The four results are combined with a bitwise or, so a single handler that still claims to be
  // valid makes the sum nonzero.
  EXPECT_EQ(svgPicture.IsValid() | pngPicture.IsValid() | film.IsValid() | plugin.IsValid(), 0);
  EXPECT_EQ(svgPicture.planned.left, int(0x80000000u));
  EXPECT_NE(svgPicture.LayImage(), nullptr);
}

TEST(ContentHandlers, ErasingABookClosesOnlyAnOpenDocument) {
  ClosedHandles.clear();
  PdfCloser = [](int handle) { ClosedHandles.push_back(handle); };
  DCMT d;
  Configure(d, "http://h/d.pdf", FormatPdf);
  {
    BOOK book(d);
    book.displayFlags = 0x40;
    // The opened flag alone does not lead to a close: what counts is a nonzero handle. Erase must
    // also zero the handle after closing, or the destructor would close the same document twice.
    book.opened = 1;
    book.Erase();
    EXPECT_TRUE(ClosedHandles.empty());
    EXPECT_EQ(book.displayFlags, 3u);
    EXPECT_EQ(book.IsValid(), 0);
    EXPECT_EQ(book.viewport.x, int(0x80000000u));
    EXPECT_EQ(d.presentation & ShowBook, unsigned(ShowBook));
    book.handle = 7;
    book.Erase();
    EXPECT_EQ(ClosedHandles, std::vector<int>{7});
    EXPECT_EQ(book.handle, 0);
    // Left open on purpose so that the end of the block closes it through the destructor. The hook
    // may be removed only after that block.
    book.handle = 9;
  }
  EXPECT_EQ(ClosedHandles, (std::vector<int>{7, 9})) << "the destructor closes an open document";
  PdfCloser = nullptr;
}

TEST(ContentHandlers, IsPictureTellsTheStillImageFamily) {
  const struct { unsigned format; bool picture; } cases[] = {
      {0x20010002, true}, {FormatSvg, true}, {0x20020002, false}, {FormatPdf, false}, {FormatHtml, false},
  };
  for (const auto& c : cases) {
    DCMT d;
    // Only the format is set, without an address or a handler, so the answer must come from the
    // format code alone.
    d.format = c.format;
    EXPECT_EQ(d.IsPicture() != 0, c.picture) << std::hex << c.format;
  }
}

// ---- port messages ------------------------------------------------------------------

long Written(SNPS_RQST& message) {
  // The buffer is exactly as large as the plan, so a body that does not fit shows up as -1 or as a
  // length that differs from the plan.
  std::vector<unsigned char> buffer(size_t(message.Planify()));
  SRLZ s(buffer.data(), buffer.size(), SRLZ::Writing);
  if (!message.Serialize(s)) return -1;
  return s.LayOffset();
}

TEST(PortMessages, PlansCoverTheBodiesTheyWrite) {
  SNPS_PSCR none;
  EXPECT_EQ(none.Planify(), 26);
  EXPECT_EQ(Written(none), 26);

  SNPS_PSCR text;
  SNPS_VRNT v;
  v.kind = SNPS_VRNT::String;
  v.bytes.Load("hello", 5);
  text.values.AppendItem(&v);
  // An empty message takes 26 bytes. One string value adds 21: the 5 bytes of "hello" and 16
  // around them.
  EXPECT_EQ(text.Planify(), 47);
  EXPECT_EQ(Written(text), 47);

  SNPS_PSCR flag;
  SNPS_VRNT b;
  b.kind = SNPS_VRNT::Boolean;
  b.value.boolean = 1;
  flag.values.AppendItem(&b);
  EXPECT_EQ(flag.Planify(), 38);
  // For a boolean the plan of 38 may exceed what is written, so the test asks for success rather
  // than equal sizes.
  EXPECT_GT(Written(flag), 0) << "an upper bound holds the body";

  SNPS_FTCH fetch;
  fetch.address.Load("http://h/x");
  fetch.target.Load("_self");
  // A fixed 36 bytes plus the text lengths without terminators: 10 for the address and 5 for the
  // target, 51 in all.
  EXPECT_EQ(fetch.Planify(), 36 + 10 + 5);
  EXPECT_EQ(Written(fetch), fetch.Planify());

  SNPS_GNRT made;
  const unsigned char bytes[] = {1, 2, 3, 4};
  // The message holds a plain pointer to the caller's bytes, so the array has to live until the
  // message has been written.
  made.data.data = bytes;
  made.data.length = 4;
  made.mime.Load("text/html");
  made.target.Load("_parent");
  EXPECT_EQ(made.Planify(), 36 + 4 + 7 + 9);
  EXPECT_EQ(Written(made), made.Planify());
}

}  // namespace
