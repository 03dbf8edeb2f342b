// Address parsing, joining, simplifying and relative forms; escaping. Joined
// and simplified addresses are checked against libcurl's resolver too.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "HTEscape.h"
#include "HTParse.h"

namespace {
// Takes ownership of the returned text and frees it. A null result becomes "(null)", which keeps
// it apart from an empty string: the scheme of "a.b:c" is "", while joining an empty name gives
// null.
std::string Take(char* text) {
  std::string s = text ? text : "(null)";
  free(text);
  return s;
}
std::string Parse(const char* name, const char* base, int mask) { return Take(HTParse(name, base, mask)); }
// HTSimplify takes the address of the pointer, so it gets a heap copy, and Take frees whatever the
// pointer holds afterwards.
std::string Simplify(const char* address) {
  char* text = strdup(address);
  HTSimplify(&text);
  return Take(text);
}
}  // namespace

TEST(HTParseTest, PartsOfAnAddress) {
  const char* full = "http://h:8080/p/q?x#f";
  struct CASE {
    const char* name;
    const char* base;
    int mask;
    const char* want;
  } cases[] = {
      {full, nullptr, PARSE_VIEW, "/p/q?x"},
      {full, nullptr, PARSE_HOST, "h:8080"},
      {full, nullptr, PARSE_ACCESS, "http"},
      {full, nullptr, PARSE_ANCHOR, "f"},
      {full, nullptr, PARSE_ALL, full},
      {full, nullptr, PARSE_ALL_WITHOUT_ANCHOR, "http://h:8080/p/q?x"},
      {full, nullptr, 25, "http://h:8080"},
      {"http://h", nullptr, PARSE_VIEW, "/"},
      {"http://h?q", nullptr, PARSE_HOST, "h?q"},  // a "?" stays inside the host
      {"b", "http://h/a/c?q", PARSE_ALL, "http://h/a/b"},
      {"b", "http://h/c", PARSE_ALL, "http://h/b"},
      {"../x", "http://h/a/b", PARSE_ALL, "http://h/a/../x"},
      {"ftp://o/p", "http://h/a/b#f", PARSE_ALL, "ftp://o/p"},
      {"news:group", "http://h/a", PARSE_ALL, "news:group"},
      {"mailto:a@b.org", "http://h/a", PARSE_ALL, "mailto:a@b.org"},
      {"news:group", "news:", PARSE_ALL, "news:group"},
      {"www.x.org/p", "http:", PARSE_ALL, "http://www.x.org/p"},
      {" ht tp://h/\ta\n b ", nullptr, PARSE_ALL, "http://h/ab"},
      {"URL:http://h/a", nullptr, PARSE_ALL, "http://h/a"},
      {"url:URL:ftp://h/a", nullptr, PARSE_ACCESS, "ftp"},
      {"#s", "http://h/a?q#f", PARSE_ALL, "http://h/a?q#s"},
      {"/abs", "http://h/a/b#f", PARSE_ALL, "http://h/abs"},
      {"//other/x", "http://h/a", PARSE_ALL, "http://other/x"},
      {"x", "", PARSE_ALL, "x"},
      {"a.b:c", nullptr, PARSE_ACCESS, ""},  // a "." before ":" means no scheme
      {"", "http://h/", PARSE_ALL, "(null)"},
      {nullptr, "http://h/", PARSE_ALL, "(null)"},
  };
  for (const CASE& c : cases) EXPECT_EQ(Parse(c.name, c.base, c.mask), c.want) << (c.name ? c.name : "(null)");
}

// A colon makes a scheme if it comes before any "/" or "?": "mailto:x" is absolute, "a/b:c" and
// "x?y:z" are not.
TEST(HTParseTest, AbsoluteTest) {
  EXPECT_EQ(HTURL_isAbsolute("a/b:c"), 0);
  EXPECT_EQ(HTURL_isAbsolute("mailto:x"), 1);
  EXPECT_EQ(HTURL_isAbsolute("x?y:z"), 0);
  EXPECT_EQ(HTURL_isAbsolute("plain"), 0);
  EXPECT_EQ(HTURL_isAbsolute(nullptr), 0);
}

// Case is folded in the host but not in the user before "@", and dots are resolved up to the first
// ";", "?" or "#". Under a root a surplus ".." is dropped. In a relative path it stays: in
// "a/b/../../../c" the first two cancel b and a, the third remains, giving "../c". Port 800 is
// kept, so the default 80 must match as a whole.
TEST(HTParseTest, Simplify) {
  struct CASE {
    const char* in;
    const char* want;
  } cases[] = {
      {"HTTP://WWW.Example.COM.:80/a/./b/../c//d?q=/../x", "http://www.example.com/a/c/d?q=/../x"},
      {"http://h:/a", "http://h/a"},
      {"http://h:8080/a", "http://h:8080/a"},
      {"http://h:800/a", "http://h:800/a"},
      {"https://h:80", "https://h"},
      {"gopher://h:70/1", "gopher://h/1"},
      {"ftp://h:21/x/..", "ftp://h/"},
      {"ftp://h:70/x", "ftp://h:70/x"},
      {"http://User@Host/x", "http://User@host/x"},
      {"http://h/a/b/..", "http://h/a/"},
      {"http://h/a/b/.", "http://h/a/b/"},
      {"http://h/../../a", "http://h/a"},
      {"http://h/a/../../b", "http://h/b"},
      {"http://h//a/../b", "http://h//b"},
      {"http://h/a;p/../x", "http://h/a;p/../x"},
      {"http://h/a/..#f/../g", "http://h/#f/../g"},
      {"x:/a/../b", "x:/b"},
      {"a/b/../../../c", "../c"},
      {"..", ".."},
      {"../", "../"},
      {"news:Foo@Bar.COM", "news:Foo@bar.com"},
      {"news:Group.Name", "news:group.name"},
      {"http://h", "http://h"},
      {"", ""},
  };
  for (const CASE& c : cases) EXPECT_EQ(Simplify(c.in), c.want) << c.in;
  // The pointer to the text must be valid, but the text itself may be null, and null then comes
  // back.
  char* none = nullptr;
  EXPECT_EQ(HTSimplify(&none), nullptr);
}

// Joining then simplifying agrees with libcurl's resolver on the reference
// forms both read alike, for a short base and for addresses longer than the
// parser's working area on the stack.
TEST(HTParseTest, JoinAgreesWithCurl) {
  std::string longPath;
  for (int i = 0; i < 300; i++) longPath += "seg" + std::to_string(i) + "/";
  const std::string longBase = "http://a/" + longPath + "d;p?q";
  const std::string longRef = "../" + longPath + "g?y#s";
  const std::string longAbsolute = "http://other/" + longPath + "../y";
  for (const char* base : {"http://a/b/c/d;p?q", longBase.c_str()}) {
    const char* refs[] = {"g", "./g", "g/", "/g", "//g", "g?y", "g#s", "g?y#s", "..", "../", "../g", "../..",
                          "../../g", ";x", "g;x", "g;x?y#s", ".", "./", "http://other/x/../y",
                          longRef.c_str(), longAbsolute.c_str()};
    for (const char* ref : refs) {
      char* joined = HTParse(ref, base, PARSE_ALL);
      // HTParse leaves the dots in, so the two steps together match what libcurl does in one.
      // Comparing before this call would fail on "../g".
      HTSimplify(&joined);
      CURLU* url = curl_url();
      ASSERT_EQ(curl_url_set(url, CURLUPART_URL, base, 0), CURLUE_OK);
      // Setting a URL on a handle that already holds one resolves it against that one, so the base
      // has to be set first.
      ASSERT_EQ(curl_url_set(url, CURLUPART_URL, ref, 0), CURLUE_OK) << ref;
      char* theirs = nullptr;
      ASSERT_EQ(curl_url_get(url, CURLUPART_URL, &theirs, 0), CURLUE_OK);
      EXPECT_STREQ(joined, theirs) << ref;
      // Text from libcurl goes back through curl_free, the text from HTParse through free, and
      // both after the comparison.
      curl_free(theirs);
      curl_url_cleanup(url);
      free(joined);
    }
  }
}

// What both addresses share is left out: with the same host the path remains, as "../b" from
// "/a/d/c" to "/a/b". With another host the form starts at "//", and with another scheme the
// address stays whole.
TEST(HTParseTest, RelativeForms) {
  struct CASE {
    const char* address;
    const char* base;
    const char* want;
  } cases[] = {
      {"http://h/a/b", "http://h/a/c", "b"},
      {"http://h/a/b", "http://h/a/d/c", "../b"},
      {"http://h1/a", "http://h2/a", "//h1/a"},
      {"ftp://h/a", "http://h/a", "ftp://h/a"},
      {"http://h/a/b/c", "http://h/a/b", "./c"},
      {"http://h/a/", "http://h/a/x", "./"},
  };
  for (const CASE& c : cases) EXPECT_EQ(Take(HTRelative(c.address, c.base)), c.want) << c.address;
}

// The text is cut at the first refused byte and 1 tells that it was. Tab, 0xA0 and 0xFE pass,
// while carriage return, 0x7F and 0xFF, the byte that begins a telnet command, do not.
TEST(HTParseTest, CleanTelnetString) {
  struct CASE {
    const char* in;
    const char* want;
    int cut;
  } cases[] = {
      {"ok\ttext\xA0\xFE", "ok\ttext\xA0\xFE", 0},
      {"bad\rrest", "bad", 1},
      {"bad\xFFrest", "bad", 1},
      {"bad\x7Frest", "bad", 1},
  };
  for (const CASE& c : cases) {
    // A writable copy, since the cut is made in place. Reading it through c_str() then stops at
    // the new end.
    std::string s = c.in;
    EXPECT_EQ(HTCleanTelnetString(s.data()), c.cut);
    EXPECT_STREQ(s.c_str(), c.want);
  }
  EXPECT_EQ(HTCleanTelnetString(nullptr), 0);
}

// A mask names what may pass beyond letters, digits and "*-.@_": PATH adds "/", COLON adds ":" and
// PLUS adds "+". "~" is escaped under all four, and control or high bytes become two hex digits,
// tab being "%09".
TEST(HTEscapeTest, MasksDecideWhatPasses) {
  struct CASE {
    const char* in;
    int mask;
    const char* want;
  } cases[] = {
      {"a b/c", HT_ESCAPE_STRICT, "a%20b%2Fc"},
      {"a b/c", HT_ESCAPE_PATH, "a%20b/c"},
      {"~", HT_ESCAPE_STRICT, "%7E"},
      {"~", HT_ESCAPE_PLUS, "%7E"},
      {"~", HT_ESCAPE_PATH, "%7E"},
      {"~", HT_ESCAPE_COLON, "%7E"},
      {":", HT_ESCAPE_PATH, "%3A"},
      {":", HT_ESCAPE_COLON, ":"},
      {"+", HT_ESCAPE_STRICT, "%2B"},
      {"+", HT_ESCAPE_PLUS, "+"},
      {"\xE9\t", HT_ESCAPE_PATH, "%E9%09"},
      {"*-.@_Az09", HT_ESCAPE_STRICT, "*-.@_Az09"},
      {"%", HT_ESCAPE_COLON, "%25"},
      {"", HT_ESCAPE_STRICT, ""},
  };
  for (const CASE& c : cases) EXPECT_EQ(Take(HTEscape(c.in, c.mask)), c.want) << c.in << " " << c.mask;
  // Null stays null, while an empty string gives an empty string that the caller has to free.
  EXPECT_EQ(HTEscape(nullptr, 1), nullptr);
}

// A missing second digit counts as 0, so "x%4" ends in 0x40, "@". A "%" with nothing after it
// stays as it is.
TEST(HTEscapeTest, UnEscape) {
  struct CASE {
    const char* in;
    const char* want;
  } cases[] = {
      {"%41b%2f%2F", "Ab//"}, {"x%4", "x@"}, {"x%", "x%"}, {"%", "%"}, {"%%41", "\xE4" "1"}, {"plain", "plain"},
  };
  for (const CASE& c : cases) {
    // Decoding happens in place, which works because three characters shrink to one and the text
    // cannot grow.
    std::string s = c.in;
    EXPECT_STREQ(HTUnEscape(s.data()), c.want) << c.in;
  }
  EXPECT_EQ(HTUnEscape(nullptr), nullptr);
  EXPECT_EQ(HTAsciiHexToChar('a'), 10);
  EXPECT_EQ(HTAsciiHexToChar('F'), 15);
}

// Every byte escaped under every mask decodes back, and libcurl reads our
// escapes as the same bytes.
TEST(HTEscapeTest, RoundTripAndCurlAgree) {
  // Starts at 1 because a zero byte would end the C string that HTEscape reads.
  std::string all;
  for (int b = 1; b < 256; b++) all += char(b);
  // 1 to 15 runs through each non-empty combination of the four low mask bits.
  for (int mask = 1; mask <= 15; mask++) {
    char* escaped = HTEscape(all.c_str(), mask);
    int length = 0;
    // A length of 0 lets libcurl measure the text itself. It must read the escapes before
    // HTUnEscape below overwrites them in place.
    char* theirs = curl_easy_unescape(nullptr, escaped, 0, &length);
    EXPECT_EQ(std::string(theirs, size_t(length)), all);
    curl_free(theirs);
    EXPECT_EQ(std::string(HTUnEscape(escaped)), all);
    free(escaped);
  }
}
