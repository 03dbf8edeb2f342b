// URL objects through scripts in the headless page: resolution against a
// base (cross-checked with Python's urllib), the parts read and written,
// writes that only make own properties, and data addresses of blobs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bindings/HeadlessPage.h"

namespace {

class Page : public HEADLESS_PAGE {
public:
  // The constructor uses EXPECT_TRUE because googletest's ASSERT macros return from the function,
  // which a constructor does not allow.
  Page() { EXPECT_TRUE(Load("<p id=a>x</p>")); }
};

// The program stands between single quotes on the shell's command line, so it must not contain one
// itself; callers quote Python strings with double quotes. The exit status is not looked at: a
// failed start or a program that prints nothing gives an empty string, which callers must check
// for.
std::string Python(const std::string& program) {
  std::string command = "python3 -c '" + program + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "";
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

TEST(UrlObjects, RelativeAddressesResolveAgainstTheBaseAsUrllibDoes) {
  Page page;
  const char* base = "http://h.test/a/b/c.html?q=1#f";
  std::vector<std::string> relatives = {"d.html", "../d", "/x/y.png", "?z=2", "#g", "sub/", "./e.txt",
                                        "//other.test/p", "https://s.test/", "../../../up.html", "d.html?k=v#h"};
  // The script and the Python program are built from the same list, one output line per address,
  // so the two outputs can be compared as a whole.
  std::string script = "var base = '" + std::string(base) + "';";
  std::string program = "import urllib.parse as u\nfor r in [";
  for (const std::string& r : relatives) {
    script += "console.log(new URL('" + r + "', base).href);";
    program += "\"" + r + "\",";
  }
  program += "]: print(u.urljoin(\"" + std::string(base) + "\", r))";
  std::string theirs = Python(program);
  ASSERT_FALSE(theirs.empty());
  // Python's print ends the last line with a newline that Run's result does not have. The check
  // for empty output must come first, since pop_back on an empty string is undefined.
  theirs.pop_back();
  EXPECT_EQ(page.Run(script), theirs);
}

TEST(UrlObjects, PartsReadFromTheAddress) {
  Page page;
  // The address type keeps credentials out of every address it writes.
  page.Run("var u = new URL('https://user:pw@h.test:8443/dir/file.tar.gz?a=1&b=2#top')");
  // The two spaces after https: are the empty username between its separators.
  EXPECT_EQ(page.Run("console.log(u.protocol, u.username, u.hostname, u.port, u.host, u.origin)"),
            "https:  h.test 8443 h.test:8443 https://h.test:8443");
  EXPECT_EQ(page.Run("console.log(u.pathname, u.search, u.hash, String(u) === u.href)"),
            "/dir/file.tar.gz ?a=1&b=2 #top true");
  // JSON shows that missing parts are empty strings and not undefined, which plain output would
  // not tell apart for the reader.
  EXPECT_EQ(page.Run("var v = new URL('http://h.test/p'); console.log(JSON.stringify([v.search, v.hash, v.port]))"),
            "[\"\",\"\",\"\"]");
  // A relative address without a base still makes a URL object, but its href and toString() give
  // undefined.
  EXPECT_EQ(page.Run("var w = new URL('p/q'); console.log(typeof w.href, typeof w.toString(), w instanceof URL)"),
            "undefined undefined true");
  // An object argument is turned into text through its toString. An empty base does not help to
  // resolve 'x', so href is undefined.
  EXPECT_EQ(page.Run("console.log(new URL({toString() { return 'http://o.test/' }}).href, new URL('x', '').href)"),
            "http://o.test/ undefined");
  // Called without new, URL gives null. An absolute address ignores the base, even one of another
  // scheme.
  EXPECT_EQ(page.Run("console.log(URL(), new URL('http://h.test/', 'ftp://b/').host)"), "null h.test");
}

// A new object's parts read at once are the parts read again later, after
// other addresses were read in between.
TEST(UrlObjects, PartsReadAtOnceAreThePartsReadLater) {
  Page page;
  const char* addresses[] = {
      "http://a.test/", "HTTP://A.Test:80/x/../y/./z.html?q=1#h", "https://b.test:8443/p;param?x=%41#%42",
      "https://user:pw@c.test/dir/", "http://d.test/%2541/a%20b", "ftp://e.test/f.tar.gz",
      "http://127.0.0.1:8080/d/e/", "file:///tmp/a%20b.txt", "http://f.test/a?b=c&d=e#", "mailto:x@y.test",
      "data:text/plain,hello", "http://g.test/\\back\\slash", "http://[::1]:81/v6", "blob:http://h.test/id"};
  for (const char* a : addresses) {
    std::string parts = "[u.href, u.protocol, u.username, u.password, u.host, u.hostname, u.port, u.origin, "
                        "u.pathname, u.search, u.hash].join('|')";
    // Reading the host of an unrelated URL in between would expose parts remembered for the wrong
    // object. On a mismatch the script prints both readings.
    std::string script = std::string("var u = new URL('") + a + "'); var first = " + parts +
                         "; new URL('http://other.test/elsewhere?z').host; console.log(first === " + parts +
                         " ? 'same' : first + ' / ' + " + parts + ")";
    EXPECT_EQ(page.Run(script), "same") << a;
  }
}

// Parts of several objects read in turns, and after a write, each from its
// own address (cross-checked with Python's urlsplit).
TEST(UrlObjects, PartsOfSeveralObjectsReadInTurns) {
  Page page;
  std::vector<std::string> addresses = {"http://a.test:81/x/y.html?q=1#h", "https://b.example.test/p",
                                        "http://127.0.0.1:8080/d/e/", "ftp://f.test/z.tar.gz"};
  std::string script = "var all = [";
  std::string program = "import urllib.parse as u\nall = [";
  for (const std::string& a : addresses) {
    script += "new URL('" + a + "'),";
    program += "u.urlsplit(\"" + a + "\"),";
  }
  // Each line reads one object's host, the next object's path and then the first one's path, so
  // consecutive reads change object. The second round repeats this once all have been read, and
  // the write to all[1] must leave all[0] alone.
  script += "]; for (var round = 0; round < 2; round++) for (var i = 0; i < all.length; i++)"
            "  console.log(all[i].host, all[(i + 1) % all.length].pathname, all[i].pathname);"
            "all[1].pathname = '/q/r.txt'; console.log(all[1].pathname, all[0].pathname, all[1].pathname)";
  // The written path is a literal here, as the Python side only parses the original addresses.
  // netloc can stand for host because no address in the list has credentials.
  program += "]\nfor _ in range(2):\n for i in range(len(all)): print(all[i].netloc, all[(i + 1) % len(all)].path, all[i].path)\n"
             "print(\"/q/r.txt\", all[0].path, \"/q/r.txt\")";
  std::string theirs = Python(program);
  ASSERT_FALSE(theirs.empty());
  theirs.pop_back();
  EXPECT_EQ(page.Run(script), theirs);
}

TEST(UrlObjects, WritesRebuildTheAddress) {
  Page page;
  page.Run("var u = new URL('http://h.test/a/b.html?x=1#f'); var v = new URL(u.href);");
  // The question mark is optional when search is written: '?y=2' and 'y=2' give the same address.
  EXPECT_EQ(page.Run("u.search = '?y=2'; v.search = 'y=2'; console.log(u.href, u.href === v.href)"),
            "http://h.test/a/b.html?y=2#f true");
  EXPECT_EQ(page.Run("u.hash = 'g'; u.pathname = '/c/d.txt'; u.hostname = 'k.test'; console.log(u.href)"),
            "http://k.test/c/d.txt?y=2#g");
  // The earlier writes went into the address and left no own properties. Writing port does make
  // one: u.port then reads 8080 while href stays without a port.
  EXPECT_EQ(page.Run("console.log(Object.keys(u).length); u.port = 8080; console.log(u.href, Object.keys(u), u.port)"),
            "0\nhttp://k.test/c/d.txt?y=2#g [\"port\"] 8080");
  // Writes to origin and host change neither the address nor the object's keys; only port from
  // before is listed.
  EXPECT_EQ(page.Run("u.origin = 'http://evil.test'; u.host = 'evil.test:1'; console.log(u.href, Object.keys(u))"),
            "http://k.test/c/d.txt?y=2#g [\"port\"]");
  // Writing href replaces the whole address, so protocol is read from the new one.
  EXPECT_EQ(page.Run("u.protocol = 'https'; u.href = 'ftp://f.test/z'; console.log(u.href, u.protocol)"),
            "ftp://f.test/z ftp:");
  // When the object has no valid address to start from, even href only becomes an own property.
  EXPECT_EQ(page.Run("var w = new URL('nope'); w.href = 'http://h.test/'; console.log(w.href, Object.keys(w))"),
            "http://h.test/ [\"href\"]");
}

TEST(UrlObjects, SearchParamsAreNewEachRead) {
  Page page;
  // Two reads give different objects, and reading them leaves the address as it was.
  EXPECT_EQ(page.Run("var u = new URL('http://h.test/?a=1&b=2'); var p = u.searchParams;"
                     "console.log(p === u.searchParams, p instanceof FormData, u.href)"),
            "false true http://h.test/?a=1&b=2");
}

TEST(UrlObjects, ObjectAddressesCarryTheBlobsBytes) {
  Page page;
  // The bytes 61 62 63 (hex) split into the six-bit values 24, 22, 9 and 35, which base64 writes
  // as YWJj.
  EXPECT_EQ(page.Run("console.log(URL.createObjectURL(new Blob(['abc'], {type: 'text/plain'})))"),
            "data:text/plain;base64,YWJj");
  // A blob made without a type leaves out the semicolon as well, while an explicitly empty type
  // keeps it.
  EXPECT_EQ(page.Run("console.log(URL.createObjectURL(new Blob(['abc'])))"), "data:base64,YWJj");
  EXPECT_EQ(page.Run("console.log(URL.createObjectURL(new Blob(['abc'], {type: ''})))"), "data:;base64,YWJj");
  // An empty blob gives an address that ends at the comma; an argument that is not a blob gives
  // undefined.
  EXPECT_EQ(page.Run("console.log(URL.createObjectURL(new Blob([])), typeof URL.createObjectURL('abc'))"),
            "data:base64, undefined");
  EXPECT_EQ(page.Run("console.log(URL.revokeObjectURL(5), URL.revokeObjectURL())"), "undefined undefined");
}

}  // namespace
