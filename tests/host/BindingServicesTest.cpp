// The host's services for the web-interface bindings: address parts, name
// conversions, form-data catalogs with their query and multipart texts, and
// blobs. Multipart bodies are read back by Python's own MIME parser.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "ServiceShell.h"
#include "TempDir.h"
#include "core/Uri.h"

namespace {

// Returns one part of an address as UTF-8. The preset marker separates three outcomes: a refused
// name, a success that wrote nothing, and a success that wrote an empty part.
std::string Explode(SERVICE_PAGE& page, const std::u16string& address, const char16_t* part) {
  TEXT<char16_t> out(u"<untouched>");
  if (!page.host.ExplodeAddress(address.c_str(), VozuNameID(part), out)) return "<refused>";
  return Utf8Of(out);
}

// The counterpart of Explode: returns the whole address after one part was replaced. A part that
// is accepted but ignored gives the old address back, while an unknown name gives "<refused>".
std::string Implode(SERVICE_PAGE& page, const std::u16string& address, const char16_t* part,
                    const std::u16string& value) {
  TEXT<char16_t> out(u"<untouched>");
  if (!page.host.ImplodeAddress(address.c_str(), VozuNameID(part), value.c_str(), out)) return "<refused>";
  return Utf8Of(out);
}

// Each test gets its own page. Script variables stay alive between Run calls within a test, so
// later calls can use what earlier ones declared.
class Services : public ::testing::Test {
protected:
  SERVICE_PAGE page;
  void SetUp() override { ASSERT_TRUE(page.Open()); }
};

TEST_F(Services, AddressPartsReadByName) {
  const std::u16string full = u"http://a.test:81/d/f.txt?q=1#h";
  struct ROW {
    std::u16string address;
    const char16_t* part;
    const char* expected;
  } rows[] = {
      {full, u"href", "http://a.test:81/d/f.txt?q=1#h"},
      {full, u"origin", "http://a.test:81"},
      {full, u"protocol", "http:"},
      {full, u"host", "a.test:81"},
      {full, u"hostname", "a.test"},
      {full, u"port", "81"},
      {full, u"pathname", "/d/f.txt"},
      {full, u"search", "?q=1"},
      {full, u"searchParams", "?q=1"},
      {full, u"hash", "#h"},
      {u"http://u@a.test/x", u"username", "u"},
      {u"http://a.test/x", u"hash", ""},
      {u"http://a.test/x", u"search", ""},
      {u"http://a.test/x", u"port", ""},
      {u"b.html", u"href", "http://a.test/b.html"},  // against the page's address
      {u"http://a.test/caf\u00e9", u"pathname", "/caf\xc3\xa9"},
      {full, u"nothing", "<refused>"},
      {full, u"length", "<refused>"},
  };
  // The part's name is added to a failure, since the rows share one assertion.
  for (const ROW& row : rows)
    EXPECT_EQ(Explode(page, row.address, row.part), row.expected) << Utf8Of(row.part, VozuLength(row.part));
}

TEST_F(Services, AddressPartsReplacedByName) {
  const std::u16string at = u"http://a.test/x/y.html?q=1#h";
  // The hash may come with or without its mark: "#x" and "x" give the same address. A new pathname
  // replaces folder, file name and extension together, so "/a/" drops y.html but keeps query and
  // hash. The names origin and searchParams are accepted and change nothing.
  struct ROW {
    const char16_t* part;
    std::u16string value;
    const char* expected;
  } rows[] = {
      {u"hash", u"#x", "http://a.test/x/y.html?q=1#x"},
      {u"hash", u"x", "http://a.test/x/y.html?q=1#x"},
      {u"search", u"?b=2", "http://a.test/x/y.html?b=2#h"},
      {u"pathname", u"/a/", "http://a.test/a/?q=1#h"},
      {u"pathname", u"/d/.profile", "http://a.test/d/.profile?q=1#h"},
      {u"pathname", u"/d/a.tar.gz", "http://a.test/d/a.tar.gz?q=1#h"},
      {u"port", u"8080", "http://a.test:8080/x/y.html?q=1#h"},
      {u"hostname", u"b.test", "http://b.test/x/y.html?q=1#h"},
      {u"protocol", u"https:", "https://a.test/x/y.html?q=1#h"},
      {u"href", u"http://c.test/", "http://c.test/"},
      {u"origin", u"http://evil.test", "http://a.test/x/y.html?q=1#h"},
      {u"searchParams", u"z=9", "http://a.test/x/y.html?q=1#h"},
      {u"bogus", u"v", "<refused>"},
  };
  for (const ROW& row : rows)
    EXPECT_EQ(Implode(page, at, row.part, row.value), row.expected) << Utf8Of(row.part, VozuLength(row.part));
}

TEST(AddressPaths, SplitIntoFolderNameAndExtension) {
  // The name starts after the last slash, and the extension after the last dot of the name. A dot
  // that opens the name does not count: ".profile" has no extension, while ".x.y" splits into ".x"
  // and "y".
  struct ROW {
    const char* path;
    const char *folder, *name, *extension;
  } rows[] = {
      {"a/", "a/", "", ""},
      {"/d/.profile", "/d/", ".profile", ""},
      {"/d/.x.y", "/d/", ".x", "y"},
      {"/d/a.tar.gz", "/d/", "a.tar", "gz"},
      {"/x", "/", "x", ""},
      {"", "", "", ""},
  };
  for (const ROW& row : rows) {
    // What the address had is replaced, even by nothing.
    WURI uri;
    // Old values are put in first, so a row with an empty name or extension fails if the split
    // merely leaves the field alone.
    uri.name.Load("y", 1);
    uri.extension.Load("html", 4);
    TEXT<char> path;
    path.Load(row.path, long(strlen(row.path)));
    VOZU::SplitPathname(path, uri);
    // Empty text may have a null data pointer, which std::string must not be given. The length
    // comes from count, so no terminator is needed.
    auto text = [](const TEXT<char>& t) { return std::string(t.data ? t.data : "", size_t(t.count)); };
    EXPECT_EQ(text(uri.folder), row.folder) << row.path;
    EXPECT_EQ(text(uri.name), row.name) << row.path;
    EXPECT_EQ(text(uri.extension), row.extension) << row.path;
  }
}

TEST(NameConversions, BetweenScriptHtmlAndCssNames) {
  using CONVERT = TEXT<char16_t>& (*)(TEXT<char16_t>&);
  // The converter is part of the row, so all four directions run through one loop. Inputs for
  // CssToDom and HtmlToDom are upper case with underscores. Not every underscore becomes a
  // capital: ACCEPT_CHARSET gives acceptCharset, but DATA_X gives data_x. Case matters too, as
  // className becomes class and classname stays.
  struct ROW {
    CONVERT convert;
    const char16_t* in;
    const char* out;
  } rows[] = {
      {VOZU::DomToCss, u"fontSize", "font-size"},
      {VOZU::DomToCss, u"cssFloat", "float"},
      {VOZU::DomToCss, u"borderTopWidth", "border-top-width"},
      {VOZU::DomToCss, u"WebkitBox", "-webkit-box"},
      {VOZU::DomToCss, u"color", "color"},
      {VOZU::CssToDom, u"FONT_SIZE", "fontSize"},
      {VOZU::CssToDom, u"BORDER_TOP_WIDTH", "borderTopWidth"},
      {VOZU::CssToDom, u"COLOR", "color"},
      {VOZU::DomToHtml, u"htmlFor", "for"},
      {VOZU::DomToHtml, u"className", "class"},
      {VOZU::DomToHtml, u"httpEquiv", "http-equiv"},
      {VOZU::DomToHtml, u"classname", "classname"},
      {VOZU::HtmlToDom, u"CLASS", "className"},
      {VOZU::HtmlToDom, u"TABINDEX", "tabIndex"},
      {VOZU::HtmlToDom, u"ACCEPT_CHARSET", "acceptCharset"},
      {VOZU::HtmlToDom, u"DATA_X", "data_x"},
  };
  for (const ROW& row : rows) {
    // The converters take a non-const reference, so they need a named object, built anew for each
    // row.
    TEXT<char16_t> name(row.in);
    EXPECT_EQ(Utf8Of(row.convert(name)), row.out) << Utf8Of(row.in, VozuLength(row.in));
  }
}

// ---- catalogs ------------------------------------------------------------------------

TEST_F(Services, CatalogKeepsOneEntryPerNameInFirstSetOrder) {
  // Setting 'a' a second time replaces its value but keeps its place ahead of 'b'. Each entry
  // reads as name, list of values, file name or null.
  EXPECT_EQ(page.Run("var f = formData(); setItem(f, 'a', '1'); setItem(f, 'b', '2'); setItem(f, 'a', '3');"
                     "JSON.stringify(entries(f))"),
            "[[\"a\",[\"3\"],null],[\"b\",[\"2\"],null]]");
  // The fifth argument appends instead of replacing, and the third argument of getItem asks for
  // the whole list.
  EXPECT_EQ(page.Run("setItem(f, 'a', '4', undefined, true); JSON.stringify(getItem(f, 'a', true))"),
            "[\"3\",\"4\"]");
  // Without that flag the first of the two values comes back.
  EXPECT_EQ(page.Run("getItem(f, 'a')"), "3");
  EXPECT_EQ(page.Run("String(getItem(f, 'zz'))"), "null");
  // A deleted name set again goes after the others; its old place stays a hole.
  EXPECT_EQ(page.Run("dropItem(f, 'a') + ',' + dropItem(f, 'a')"), "1,0");
  // The list is now a hole, 'b' and the new 'a'. Its length is therefore 3 although only two names
  // are set, and index 0 is not in it.
  EXPECT_EQ(page.Run("setItem(f, 'a', '5'); var e = entries(f);"
                     "[e.length, 0 in e, e[1][0], e[2][0], e[2][1]].join()"),
            "3,false,b,a,5");
  // Names match by their exact units.
  EXPECT_EQ(page.Run("setItem(f, 'A', '6'); entries(f).length"), "4");
  // An array value leaves its last element; a file name replaces item 2.
  EXPECT_EQ(page.Run("setItem(f, 'b', ['x', 'y'], 'n.txt'); JSON.stringify(entries(f)[1])"),
            "[\"b\",[\"y\"],\"n.txt\"]");
}

TEST_F(Services, CatalogFilledFromInitialValues) {
  // The init texts are script expressions pasted into the call. In the pair list, ['y'] makes an
  // entry without values, while 'skip' and the pair whose name is a number are passed over. Object
  // values keep their type, so 2 stays a number. Repeated names collapse to the last value, both
  // in 'a=1&a=2' and when another catalog is copied. A '#' ends the query text.
  struct ROW {
    const char* init;
    const char* entries;
  } rows[] = {
      {"'a=1&a=2'", "[[\"a\",[\"2\"],null]]"},
      {"'?x=1'", "[[\"x\",[\"1\"],null]]"},
      {"'x=1'", "[[\"x\",[\"1\"],null]]"},
      {"'q=a+b&r=%41%c3%a9'", "[[\"q\",[\"a b\"],null],[\"r\",[\"A\\u00E9\"],null]]"},
      {"'a=1#b=2'", "[[\"a\",[\"1\"],null]]"},
      {"''", "[]"},
      {"[['x', '1'], ['y'], 'skip', [5, 'n']]", "[[\"x\",[\"1\"],null],[\"y\",[],null]]"},
      {"{p: '1', q: 2}", "[[\"p\",[\"1\"],null],[\"q\",[2],null]]"},
      {"(function () { var g = formData(); setItem(g, 'm', '1'); setItem(g, 'm', '2', undefined, true);"
       " return g })()",
       "[[\"m\",[\"2\"],null]]"},
  };
  for (const ROW& row : rows)
    EXPECT_EQ(page.Run(std::string("JSON.stringify(entries(formData(") + row.init + ")))"), row.entries) << row.init;
  // Kinds that fill nothing.
  EXPECT_EQ(page.Run("JSON.stringify(entries(formData(5)))"), "[]");
}

TEST_F(Services, QueryTextWritesStringValuesOnly) {
  // The blob 'b' and the undefined 'c' add nothing, not even their names. String values go out
  // unchanged, so 'x&y=z' keeps its marks, and an empty name still writes "=e".
  EXPECT_EQ(page.Run("var f = formData(); setItem(f, 'a', 'x&y=z'); setItem(f, 'a', 'w', undefined, true);"
                     "setItem(f, '', 'e'); setItem(f, 'b', blob(['q'])); setItem(f, 'c'); query(f)"),
            "a=x&y=z&a=w&=e");
  EXPECT_EQ(page.Run("query(formData())"), "");
}

// Parses a multipart body with Python's email package and prints each part as
// name|filename|content-type|payload.
std::string ParseWithPython(const std::string& body, const std::string& boundary) {
  // The directory object must stay in scope until Python has read the body file.
  TempDir dir;
  std::string path = dir.file("body");
  {
    // The inner block closes the stream, so the bytes are on disk before the command starts.
    std::ofstream out(path, std::ios::binary);
    // The body alone does not say where its parts begin. The parser needs this header with the
    // boundary, and the blank line that ends the headers.
    out << "Content-Type: multipart/form-data; boundary=\"" << boundary << "\"\r\n\r\n" << body;
  }
  // A part without a content type prints '-', because the parser would otherwise report its
  // default type. A missing file name prints None. Latin-1 maps each payload byte to one
  // character, so no payload fails to decode.
  std::string command =
      "python3 -c \"import sys, email, email.policy\n"
      "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.HTTP)\n"
      "for p in m.iter_parts():\n"
      "  sys.stdout.write('%s|%s|%s|%s\\n' % (p.get_param('name', header='content-disposition'),"
      " p.get_filename(), p.get_content_type() if p.get('content-type') else '-',"
      " p.get_payload(decode=True).decode('latin-1')))\n\" " +
      path;
  std::string result;
  // If the command cannot be started, the result stays empty and the caller's comparison fails.
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.append(buffer, n);
    pclose(pipe);
  }
  return result;
}

TEST_F(Services, MultipartBodiesHaveTheExactBytes) {
  // The script call returns the byte count: 20 for the opening boundary line, 42 for the header
  // and blank line, 1 for the value, 2 for its line end and 22 for the closing line make 87.
  EXPECT_EQ(page.Run("multipart(formData({f: 'v'}))"), "87");
  EXPECT_EQ(SERVICE_SHELL::multipartBytes,
            "--AaB03xU9yyeH67F9\r\nContent-Disposition:form-data;name=\"f\"\r\n\r\nv\r\n--AaB03xU9yyeH67F9--\r\n");
  // An empty catalog gives -1 and clears the bytes of the call before it.
  EXPECT_EQ(page.Run("multipart(formData())"), "-1");
  EXPECT_EQ(SERVICE_SHELL::multipartBytes, "");
  // A part with an empty name is left out, but the closing line is still written: 2 + 20 + 2 = 24
  // bytes.
  EXPECT_EQ(page.Run("multipart(formData({'': 'v'}))"), "24");
  EXPECT_EQ(SERVICE_SHELL::multipartBytes, "\r\n--AaB03xU9yyeH67F9--\r\n");
  // Blobs with and without a suffix that has a type.
  EXPECT_EQ(page.Run("var f = formData(); setItem(f, 'p', blob(['PNG']), 'shot.png');"
                     "setItem(f, 'r', blob(['R']), 'README'); setItem(f, 'd', blob(['D']), '.profile');"
                     "setItem(f, 'n', blob(['N'])); multipart(f) > 0"),
            "true");
  // Parts follow the order the names were set. Only shot.png gets a type: README has no suffix,
  // and the dot of .profile opens the name. The last blob was set without a file name, so its
  // header has no filename field.
  EXPECT_EQ(SERVICE_SHELL::multipartBytes,
            "--AaB03xU9yyeH67F9\r\nContent-Disposition:form-data;name=\"p\";filename=\"shot.png\"\r\n"
            "Content-Type:image/png\r\nContent-Transfer-Encoding:binary\r\n\r\nPNG\r\n"
            "--AaB03xU9yyeH67F9\r\nContent-Disposition:form-data;name=\"r\";filename=\"README\"\r\n"
            "Content-Transfer-Encoding:binary\r\n\r\nR\r\n"
            "--AaB03xU9yyeH67F9\r\nContent-Disposition:form-data;name=\"d\";filename=\".profile\"\r\n"
            "Content-Transfer-Encoding:binary\r\n\r\nD\r\n"
            "--AaB03xU9yyeH67F9\r\nContent-Disposition:form-data;name=\"n\"\r\n"
            "Content-Transfer-Encoding:binary\r\n\r\nN\r\n--AaB03xU9yyeH67F9--\r\n");
  // The same bytes go through an independent parser, which checks that the exact text above is
  // also a readable body.
  EXPECT_EQ(ParseWithPython(SERVICE_SHELL::multipartBytes, SERVICE_SHELL::boundary),
            "p|shot.png|image/png|PNG\nr|README|-|R\nd|.profile|-|D\nn|None|-|N\n");
}

TEST_F(Services, MultipartChoosesAnotherBoundaryAndEscapesNames) {
  // The value of 'v' contains the closing line of the usual boundary. Written with that boundary,
  // the body would end in the middle of this value.
  ASSERT_EQ(page.Run("var f = formData(); setItem(f, 'v', 'a\\r\\n--AaB03xU9yyeH67F9--\\r\\nb');"
                     "setItem(f, 'q\"x\\r\\ny', 'w'); setItem(f, 'f', blob(['1']), 'a\"b.txt'); multipart(f) > 0"),
            "true");
  // A reference to the shell's static string, which the multipart call above has just filled.
  const std::string& boundary = SERVICE_SHELL::boundary;
  EXPECT_NE(boundary, "AaB03xU9yyeH67F9");
  EXPECT_GT(boundary.size(), 16u);
  // The body must open with the boundary that is reported, or a reader told that boundary would
  // find no parts.
  EXPECT_EQ(SERVICE_SHELL::multipartBytes.find("--" + boundary), 0u);
  // Quotes and line breaks in a name are percent-escaped, since raw ones would end the quoted text
  // or the header line.
  EXPECT_NE(SERVICE_SHELL::multipartBytes.find("name=\"q%22x%0D%0Ay\""), std::string::npos);
  // Python's parser reads its input with universal line ends, so the CR LF pairs inside the value
  // come back as plain LF. It leaves the percent escapes in names as they are.
  EXPECT_EQ(ParseWithPython(SERVICE_SHELL::multipartBytes, boundary),
            "v|None|-|a\n--AaB03xU9yyeH67F9--\nb\nq%22x%0D%0Ay|None|-|w\nf|a%22b.txt|text/plain|1\n");
}

// ---- blobs ---------------------------------------------------------------------------

TEST_F(Services, BlobBytesFromParts) {
  // Strings add their UTF-8 bytes, so one é gives c3a9, and a blob adds its content. Numbers,
  // null, undefined, plain objects and booleans add no bytes.
  struct ROW {
    const char* parts;
    const char* hex;
  } rows[] = {
      {"['ab', new Uint8Array([1, 2])]", "61620102"},
      {"[new Uint8Array(new ArrayBuffer(16), 4, 2)]", "00000000000000000000000000000000"},
      {"[new DataView(new Uint8Array([7, 8, 9]).buffer, 1)]", "070809"},
      {"[new Uint8Array([5, 6]).buffer]", "0506"},
      {"[5, null, undefined, {}, true]", ""},
      {"['\\u00e9']", "c3a9"},
      {"[blob(['x']), 'y']", "7879"},
      {"[]", ""},
  };
  for (const ROW& row : rows) EXPECT_EQ(page.Run(std::string("bytesOf(blob(") + row.parts + "))"), row.hex) << row.parts;
  // A catalog used as a part is written as its multipart body, the same 87 bytes as for the single
  // field above.
  EXPECT_EQ(page.Run("sizeOf(blob([formData({f: 'v'})]))"), "87");
  EXPECT_EQ(page.Run("var b = blob(['x'], {type: 'text/x'}); b._options_.type"), "text/x");
}

TEST_F(Services, FeedReportsThePartsFormat) {
  // A report is a format word in hex, a colon and the length in bytes, so a Uint16Array of 2
  // elements reports 4. An empty string or blob keeps its format with length 0. An empty catalog
  // reports no format at all, just like a number or a plain object.
  struct ROW {
    const char* part;
    const char* report;
  } rows[] = {
      {"'ab'", "10001001:2"},          {"''", "10001001:0"},
      {"blob(['xyz'])", "82000002:3"}, {"blob([])", "82000002:0"},
      {"new Uint16Array(2)", "82000002:4"}, {"new ArrayBuffer(5)", "82000002:5"},
      {"formData({f: 'v'})", "82000010:87"}, {"formData()", "00000000:0"},
      {"5", "00000000:0"},             {"({})", "00000000:0"},
  };
  for (const ROW& row : rows) EXPECT_EQ(page.Run(std::string("feed(") + row.part + ")"), row.report) << row.part;
}

TEST_F(Services, BlobPartsBeyondTheLimitAreLeftOutWhole) {
  // The limit is 16777215 bytes. The 8 letters would reach 16777218 and are skipped whole, yet the
  // smaller parts after them still fit: 16777210 + 2 + 1 = 16777213.
  EXPECT_EQ(page.Run("sizeOf(blob([new Uint8Array(16777210), 'abcdefgh', 'xy', 'z']))"), "16777213");
  // A blob may reach the limit exactly; one more byte is left out.
  EXPECT_EQ(page.Run("sizeOf(blob([new Uint8Array(16777215), 'a']))"), "16777215");
}

TEST_F(Services, FilesAreReadOnlyWhenTheUserPickedThem) {
  TempDir dir;
  std::string path = dir.file("notes.txt");
  {
    std::ofstream out(path, std::ios::binary);
    out << "hello";
  }
  struct stat status;
  // The modification time is read after the file was closed, so it is the one the File should
  // report below.
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  std::u16string wide = Wide(path);
  // The path is pasted into script source between single quotes, so it must not contain a quote or
  // a backslash.
  std::string quoted = "'" + path + "'";
  // A path a script gives is never read: no File, and a file field keeps the text.
  EXPECT_EQ(page.Run("String(fileOf(" + quoted + "))"), "undefined");
  // The catalog 'f' stays in the page and gets the same field again after the grant.
  EXPECT_EQ(page.Run("var f = formData(); addField(f, 'up', " + quoted + ", 1); typeof getItem(f, 'up')"),
            "string");
  // From here on this one path may be read. Nothing else changes between the refusals above and
  // the reads below.
  page.host.GrantPickedFile(wide.c_str());
  EXPECT_EQ(page.Run("var file = fileOf(" + quoted + "); bytesOf(file)"), "68656c6c6f");
  // The name is the last path component only. The file time is in seconds and lastModified in
  // milliseconds, hence the factor 1000.
  EXPECT_EQ(page.Run("[file._options_.name, file._options_.type, file._options_.lastModified].join()"),
            "notes.txt,file," + std::to_string(long(status.st_mtime) * 1000));
  // The same call that left a string before now stores a File in its place. The sum joins its
  // bytes, the hex of "hello", with the file name kept as item 2 of the entry.
  EXPECT_EQ(page.Run("addField(f, 'up', " + quoted + ", 1); bytesOf(getItem(f, 'up')) + entries(f)[0][2]"),
            "68656c6c6fnotes.txt");
  // A picked file that went away gives an empty File.
  std::string gone = dir.file("gone.bin");
  // The file is never created, so the grant is valid but there is nothing to read or to take a
  // time from.
  page.host.GrantPickedFile(Wide(gone).c_str());
  EXPECT_EQ(page.Run("var g = fileOf('" + gone + "'); sizeOf(g) + ',' + g._options_.lastModified + ',' +"
                     " g._options_.name"),
            "0,0,gone.bin");
}

TEST_F(Services, CatalogsAndBlobsSurviveCollections) {
  // Each catalog holds a string and a named blob and is reachable only through the script array
  // 'keep'.
  ASSERT_EQ(page.Run("var keep = []; for (var i = 0; i < 200; i++) { var f = formData({k: 'v' + i});"
                     " setItem(f, 'b', blob(['x' + i]), 'f' + i); keep.push(f); } keep.length"),
            "200");
  // Forces a full collection, so an object that is not marked through its catalog would be lost
  // before the reads below.
  fxCollectGarbage(page.host.machine);
  // 7837 is the hex of "x7", the blob made in the round with i = 7. The && yields this text only
  // if the last catalog still produces a body.
  EXPECT_EQ(page.Run("multipart(keep[199]) > 0 && bytesOf(getItem(keep[7], 'b'))"), "7837");
}

}  // namespace
