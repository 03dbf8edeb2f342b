// Text utilities: comparison, owned strings, templates, header tokenizers,
// dates and size texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "HTAtom.h"
#include "HTString.h"
#include "HTWWWStr.h"

// Checks the library's text helpers by giving them fixed inputs and comparing the exact answers.
// The larger groups run from tables in which a null, a zero or an empty text stands for a refusal,
// so one loop covers good and bad input. Tokenizers go through a helper that calls one of them
// until it answers null. Address and path texts that the library returns are freed by the test,
// and a profile that supplies the host name is deleted after the last call that uses it.
TEST(HTStringTest, CaseInsensitiveComparison) {
  EXPECT_LT(strcasecomp("abc", "ABD"), 0);
  // A text that ends first gives a plain -1 or 1 here, while strncasecomp below gives the byte
  // difference, 0 - 'C' or -67.
  EXPECT_EQ(strcasecomp("ab", "abc"), -1);
  EXPECT_EQ(strcasecomp("abc", "ab"), 1);
  EXPECT_EQ(strcasecomp("Hello", "hELLO"), 0);
  EXPECT_EQ(strcasecomp("\xC9", "\xE9"), 0xC9 - 0xE9);  // only ASCII folds
  EXPECT_EQ(strncasecomp("abc", "ABx", 2), 0);
  EXPECT_EQ(strncasecomp("ab", "abC", 3), -'C');  // the bytes as they are where one ends
  EXPECT_NE(strncasecomp("abc", "ABx", 3), 0);
  char text[] = "Content-TYPE: x";
  EXPECT_EQ(HTStrCaseStr(text, "type"), text + 8);
  EXPECT_EQ(HTStrCaseStr(text, ""), text);
  EXPECT_EQ(HTStrCaseStr(text, "none"), nullptr);
  // The tail is the first argument and the whole text the second. A tail of nine characters cannot
  // match a text of five.
  EXPECT_EQ(tailcomp(".html", "index.html"), 0);
  EXPECT_NE(tailcomp(".HTML", "index.html"), 0);
  EXPECT_EQ(tailcasecomp(".HTML", "index.html"), 0);
  EXPECT_NE(tailcomp("long.html", ".html"), 0);
}

// A match returns what the "*" stood for, so "a*b" on "axxx" gives "xxx". A template without "*"
// has to match the whole name and then gives an empty text, which is different from the null of a
// failed match.
TEST(HTStringTest, TemplateMatching) {
  struct CASE {
    const char* tmpl;
    const char* name;
    const char* rest;  // null: no match
    bool fold;
  } cases[] = {
      {"http://*", "https://h/", nullptr, false},
      {"http://*", "http://h/a", "h/a", false},
      {"http://*", "HTTP://h/a", nullptr, false},
      {"http://*", "HTTP://h/a", "h/a", true},
      {"*", "anything", "anything", false},
      {"same", "same", "", false},
      {"same", "samex", nullptr, false},
      {"a*b", "axxx", "xxx", false},  // the text after a "*" is never looked at
      {"a*b", "bxxx", nullptr, false},
  };
  for (const CASE& c : cases) {
    char* got = c.fold ? HTStrCaseMatch(c.tmpl, c.name) : HTStrMatch(c.tmpl, c.name);
    if (!c.rest)
      EXPECT_EQ(got, nullptr) << c.tmpl << " " << c.name;
    else
      EXPECT_STREQ(got, c.rest) << c.tmpl << " " << c.name;
  }
}

// A text copied or appended from itself, or from a place inside itself.
TEST(HTStringTest, OwnedStringsTakeTheirOwnText) {
  char* s = nullptr;
  HTSACopy(&s, "abcdef");
  // Source and target share one block here, so the old text has to be read before that block is
  // freed or moved. In "abcdef" s + 2 is "cdef", and in "cdefcdef" s + 6 is "ef".
  EXPECT_STREQ(HTSACopy(&s, s), "abcdef");
  EXPECT_STREQ(HTSACopy(&s, s + 2), "cdef");
  EXPECT_STREQ(HTSACat(&s, s), "cdefcdef");
  EXPECT_STREQ(HTSACat(&s, s + 6), "cdefcdefef");
  free(s);
}

TEST(HTStringTest, OwnedStringsAndStrip) {
  char* s = nullptr;
  EXPECT_STREQ(HTSACopy(&s, "abc"), "abc");
  EXPECT_STREQ(HTSACat(&s, "def"), "abcdef");
  EXPECT_STREQ(HTSACat(&s, ""), "abcdef");
  // Copying null leaves s itself null, and the HTSACat that follows starts a new text from it.
  EXPECT_EQ(HTSACopy(&s, nullptr), nullptr);
  EXPECT_STREQ(HTSACat(&s, "x"), "x");
  EXPECT_STREQ(StrAllocMCopy(&s, "a", "b", "c", (const char*)nullptr), "abc");
  // The null ends the list of pieces. An empty piece adds nothing and does not end the list.
  EXPECT_STREQ(StrAllocMCat(&s, "d", "", "e", (const char*)nullptr), "abcde");
  EXPECT_STREQ(StrAllocMCat(&s, "", (const char*)nullptr), "abcde");
  // With nothing but empty pieces a copy gives null, not an empty text, whereas the append above
  // keeps the text it had.
  EXPECT_EQ(StrAllocMCopy(&s, "", (const char*)nullptr), nullptr);
  free(s);
  char text[] = " \t padded \r\n ";
  EXPECT_STREQ(HTStrip(text), "padded");
  EXPECT_EQ(HTStrip(nullptr), nullptr);
  char high[] = "\xA0x\xA0";
  EXPECT_STREQ(HTStrip(high), "\xA0x\xA0");  // bytes above 0x7F are never white space
}

namespace {
// Runs one tokenizer over a whole text. It works on a copy because the tokenizers take a writable
// text through a cursor, and it stores the tokens as strings so that they outlive that copy.
std::vector<std::string> Tokens(const char* text, char* (*next)(char**)) {
  std::string copy = text;
  char* cursor = copy.data();
  std::vector<std::string> out;
  while (char* t = next(&cursor)) out.push_back(t);
  // A tokenizer that answers null must have used up the text, even after an open quote or comment.
  EXPECT_EQ(*cursor, '\0');
  return out;
}
using V = std::vector<std::string>;
}  // namespace

// The tokenizers differ in where they cut. HTNextField cuts at "=", ";", "," and spaces, and drops
// comments and outer quotes. HTNextPair keeps quotes and leading spaces, HTNextParam cuts at ";"
// but not at ",", and HTNextElement leaves a comma inside parentheses alone.
TEST(HTWWWStrTest, Tokenizers) {
  struct CASE {
    const char* text;
    char* (*next)(char**);
    V want;
  } cases[] = {
      {"a=1; b=\"x y\"; (c) d", HTNextField, {"a", "1", "b", "x y", "d"}},
      {"<http://h/a,b>; rel=\"x\\\"y\"", HTNextField, {"http://h/a,b", "rel", "x\\\"y"}},
      {"text/html; q=0.5", HTNextSegment, {"text", "html", "q", "0.5"}},
      {"no-cache, max-age=0", HTNextPair, {"no-cache", " max-age=0"}},
      {"a=\"x,y\";b", HTNextPair, {"a=\"x,y\"", "b"}},
      {"a=1, b; c", HTNextParam, {"a=1, b", " c"}},
      {"  one\ttwo  three ", HTNextLWSToken, {"one", "two", "three"}},
      {" a (b, c), d ,", HTNextElement, {"a (b, c)", "d "}},
      {"", HTNextField, {}},
      {"\"unterminated", HTNextField, {"unterminated"}},
      {"(open comment", HTNextField, {}},
      {";;,,", HTNextPair, {}},
  };
  for (const CASE& c : cases) EXPECT_EQ(Tokens(c.text, c.next), c.want) << c.text;
}

// The first word inside the braces is the result, and params receives the remainder with its inner
// braces intact. A text that does not open with a brace gives null.
TEST(HTWWWStrTest, SExpressions) {
  std::string text = "  {name {a b} c} rest";
  char* cursor = text.data();
  char* params = nullptr;
  EXPECT_STREQ(HTNextSExp(&cursor, &params), "name");
  EXPECT_STREQ(params, "{a b} c");
  EXPECT_EQ(cursor, text.data());  // not used up: the cursor stays
  std::string whole = "{x y}";
  cursor = whole.data();
  EXPECT_STREQ(HTNextSExp(&cursor, &params), "x");
  EXPECT_STREQ(params, "y");
  EXPECT_EQ(*cursor, '\0');
  std::string plain = "x";
  cursor = plain.data();
  EXPECT_EQ(HTNextSExp(&cursor, &params), nullptr);
}

TEST(HTWWWStrTest, DateForms) {
  constexpr int64_t kInstant = 784111777;  // 06 Nov 1994 08:49:37 UTC
  // A fixed present makes the relative form exact: "120" gives 1000000120.
  constexpr int64_t kNow = 1000000000;
  struct CASE {
    const char* text;
    int64_t want;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", kInstant},
      {"Sunday, 06-Nov-94 08:49:37 GMT", kInstant},
      {"Sun Nov  6 08:49:37 1994", kInstant},
      {"  Sun Nov  6 08:49:37 1994", kInstant},
      {"sun, 06 NOV 1994 08:49:37 GMT", kInstant},
      {"1994.11.06T08:49:37Z ", kInstant},
      {"1994-11-06T08:49:37", 0},  // too short without a zone
      {"Sunday, 06-Nov-1994 08:49:37 GMT", 0},
      {"Sun, 06 Nov 1994 08:49:37 -0500", 0},  // read as the two-digit-year form
      {"Thursday, 01-Jan-26 00:00:00 GMT", 1767225600},
      {"120", kNow + 120},
      {"Sun, 06 Nov 1994 24:49:37 GMT", 0},
      {"Sun, 32 Nov 1994 08:49:37 GMT", 0},
      {"Sun, 06 Nov 1970 08:49:37 GMT", 0},
      {"Sun, 06 Nov 2901 08:49:37 GMT", 0},
      {"Sun, 06 Nov 1994", 0},
      {"Sun, 06 Xyz 1994 08:49:37 GMT", 757846177},  // unknown month: January
      {"x", 0},
      {"", 0},
      {nullptr, 0},
  };
  // Zero is the answer for unreadable dates, so the table needs no separate failure flag.
  for (const CASE& c : cases) EXPECT_EQ(HTParseTimeAt(c.text, kNow), c.want) << (c.text ? c.text : "(null)");
  // The clock of the plain call is the system's.
  int64_t before = time(nullptr);
  // The clock is read before and after the call, so the check holds even if a second passes in
  // between.
  int64_t got = HTParseTime("120");
  EXPECT_GE(got, before + 120);
  EXPECT_LE(got, int64_t(time(nullptr)) + 120);
}

TEST(HTWWWStrTest, DateTextRoundTrips) {
  for (int64_t t : {int64_t(784111777), int64_t(0), int64_t(1767225600), int64_t(4102444799)}) {
    const char* text = HTDateTimeStr(t);
    // Times before 1971 are formatted but not read back, since the parser answers 0 for the year
    // 1970.
    if (t >= 31536000) {
      EXPECT_EQ(HTParseTime(text), t) << text;
    }
  }
  EXPECT_STREQ(HTDateTimeStr(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  char buffer[20];
  EXPECT_EQ(HTDateDirStr(784111777, buffer, sizeof buffer), 1);
  EXPECT_EQ(strlen(buffer), 14u);
  // The text takes 14 characters, so five bytes are too few: the call answers 0 and leaves an
  // empty text.
  EXPECT_EQ(HTDateDirStr(784111777, buffer, 5), 0);
  EXPECT_STREQ(buffer, "");
}

// Sizes are rounded up, so 500 bytes give "1K". When the length is too small the text is empty
// rather than cut: 500 bytes need a length of 6. The largest value is 2^64 - 1, which rounds up to
// 2^34 units of 2^30.
TEST(HTWWWStrTest, SizeTexts) {
  struct CASE {
    uint64_t bytes;
    int length;
    const char* want;
  } cases[] = {
      {0, 20, "0K"},           {500, 20, "1K"},           {999, 20, "1K"},
      {2048, 20, "2K"},        {1047552, 20, "1.0M"},     {1048576, 20, "1.1M"},
      {10485760, 20, "10M"},   {500, 5, ""},              {500, 6, "1K"},
      {5ull << 30, 20, "5.0G"}, {200ull << 30, 20, "200G"}, {~0ull, 20, "17179869184G"},
      {~0ull, 8, ""},
  };
  for (const CASE& c : cases) {
    char buffer[32];
    // Filling the buffer first shows that an empty result and its terminator were written by the
    // call.
    memset(buffer, 'x', sizeof buffer);
    HTNumToStr(c.bytes, buffer, c.length);
    EXPECT_STREQ(buffer, c.want) << c.bytes << " in " << c.length;
  }
}

// A template matches through its "*", so "text/html" gives 0 although it names the same type.
// "text*" has no slash and gives 0 too.
TEST(HTWWWStrTest, MediaTypeTemplates) {
  HTAtom* html = HTAtom_for("Text/HTML");
  struct CASE {
    const char* tmpl;
    int want;
  } cases[] = {
      {"text/*", 1}, {"*/*", 1}, {"*", 1}, {"*/html", 1}, {"image/*", 0}, {"text/html", 0}, {"text*", 0},
  };
  for (const CASE& c : cases) EXPECT_EQ(HTMIMEMatch(HTAtom_for(c.tmpl), html), c.want) << c.tmpl;
  EXPECT_EQ(HTMIMEMatch(nullptr, html), 0);
}

// A null or empty scheme means "file:", and a path without a leading slash gets one. An empty path
// gives null, which free accepts.
TEST(HTWWWStrTest, LocalPathsBecomeFileAddresses) {
  struct CASE {
    const char* path;
    const char* scheme;
    const char* want;
  } cases[] = {
      {"tmp/a b", nullptr, "file://localhost/tmp/a%20b"},
      {"/x/y~z", "", "file://localhost/x/y%7Ez"},
      {"/c", "cache:", "cache://localhost/c"},
      {"", nullptr, nullptr},
  };
  for (const CASE& c : cases) {
    char* got = HTLocalToWWW(c.path, c.scheme);
    if (c.want)
      EXPECT_STREQ(got, c.want);
    else
      EXPECT_EQ(got, nullptr);
    free(got);
  }
}

#include <unistd.h>

#include "HTUser.h"

// An address is local when its scheme is file or cache and its host is missing, localhost in any
// case, or the profile's own name. Parameters and queries are cut off and escapes are decoded, so
// "a%20b;type=a" becomes "a b".
TEST(HTWWWStrTest, FileAddressesBecomeLocalPaths) {
  HTUserProfile* profile = HTUserProfile_new("p", nullptr);
  HTUserProfile_setFqdn(profile, "me.example.org");
  struct CASE {
    const char* address;
    const char* want;  // null: not local
  } cases[] = {
      {"file://LOCALHOST/tmp/a%20b;type=a", "/tmp/a b"},
      {"file:///tmp/x?q", "/tmp/x"},
      {"file://me.example.org/etc/hosts", "/etc/hosts"},
      {"cache:/c/d", "/c/d"},
      {"file://other.example.org/etc/hosts", nullptr},
      {"http://localhost/x", nullptr},
  };
  for (const CASE& c : cases) {
    char* got = HTWWWToLocal(c.address, "", profile);
    if (c.want)
      EXPECT_STREQ(got, c.want) << c.address;
    else
      EXPECT_EQ(got, nullptr) << c.address;
    free(got);
  }
  HTUserProfile_delete(profile);
  // Without a known name of this host, only localhost and no host are local.
  char* other = HTWWWToLocal("file://other.example.org/etc/hosts", "", nullptr);
  EXPECT_EQ(other, nullptr);
  free(other);
  char* local = HTWWWToLocal("file://localhost/etc/hosts", "", nullptr);
  EXPECT_STREQ(local, "/etc/hosts");
  free(local);
}

TEST(HTWWWStrTest, MessageIdentifiers) {
  HTUserProfile* profile = HTUserProfile_new("p", nullptr);
  HTUserProfile_setFqdn(profile, "me.example.org");
  std::string id = HTMessageIdStr(profile, nullptr);
  // The part before the "Z" varies, so the test compares the fixed end: process number, "@" and
  // host.
  std::string tail = "Z" + std::to_string(getpid()) + "@me.example.org>";
  EXPECT_EQ(id.front(), '<');
  EXPECT_EQ(id.substr(id.size() - tail.size()), tail);
  // Without a profile "@@@" takes the place of the host after the separating "@".
  EXPECT_STREQ(strchr(HTMessageIdStr(nullptr, nullptr), '@'), "@@@@>");
  HTUserProfile_setFqdn(profile, std::string(90, 'h').c_str());
  EXPECT_EQ(HTMessageIdStr(profile, nullptr), nullptr);  // does not fit its buffer
  HTUserProfile_delete(profile);
}
