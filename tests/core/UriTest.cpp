// Addresses: parsing, resolution, composition, escaping, records and interning.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/Hash.h"
#include "core/Memory.h"
#include "core/Nodes.h"
#include "core/Serial.h"
#include "core/Uri.h"

namespace {

std::string S(const TEXT<char>& t) { return std::string(t.data, t.count); }

std::string Full(const WURI& u) {
  TEXT<char> t;
  return S(u.LayFullAddress(t));
}

std::string Escaped(const char* in, unsigned char mask) {
  TEXT<char> t;
  t = in;
  return S(WURI::Escape(t, mask));
}

std::string Unescaped(const std::string& in, unsigned flags) {
  TEXT<char> t;
  t.Load(in.data(), long(in.size()));
  return S(WURI::Unescape(t, flags));
}

std::vector<unsigned char> Record(WURI& u) {
  std::vector<unsigned char> buf(4096);
  SRLZ s;
  s.Bind(buf.data(), buf.size(), SRLZ::Writing);
  EXPECT_EQ(u.Serialize(s), 1);
  buf.resize(size_t(s.LayOffset()));
  return buf;
}

bool Contains(const std::vector<unsigned char>& bytes, const char* needle) {
  std::string hay(bytes.begin(), bytes.end());
  return hay.find(needle) != std::string::npos;
}

}  // namespace

TEST(Uri, SplitsAFullAddressIntoItsParts) {
  WURI u;
  EXPECT_EQ(u.Configure("http://u:p@host:8080/a/b/c.html;p?q=1#top", nullptr, 0), 1);
  EXPECT_EQ(S(u.scheme), "http");
  EXPECT_EQ(S(u.user), "u");
  EXPECT_EQ(S(u.password), "p");
  EXPECT_EQ(S(u.host), "host");
  EXPECT_EQ(S(u.port), "8080");
  EXPECT_EQ(S(u.folder), "/a/b/");
  EXPECT_EQ(S(u.name), "c");
  EXPECT_EQ(S(u.extension), "html");
  EXPECT_EQ(S(u.parameters), "p");
  EXPECT_EQ(S(u.query), "q=1");
  EXPECT_EQ(S(u.fragment), "top");
  EXPECT_EQ(u.flags & WURI::SchemeMask, unsigned(WURI::Http));
  // The credentials stay in the parts only: not even the given text keeps them.
  EXPECT_TRUE(u.flags & WURI::GivenNotStored);
  EXPECT_EQ(S(u.given), "");
  EXPECT_EQ(Full(u), "http://host:8080/a/b/c.html;p?q=1#top");

  WURI v;
  v.Configure("ftp://anonymous@files.example.org/pub/x.tar.gz", nullptr, 0);
  EXPECT_EQ(Full(v), "ftp://anonymous@files.example.org/pub/x.tar.gz");
  EXPECT_EQ(S(v.name), "x.tar");
  EXPECT_EQ(S(v.extension), "gz");
  EXPECT_EQ(S(v.given), "ftp://anonymous@files.example.org/pub/x.tar.gz");
}

TEST(Uri, ResolvesAndNormalisesAddresses) {
  const char* base = "http://h.t/x/y/z.html?q=1";
  struct Case { const char* text; const char* base; const char* full; int valid; } cases[] = {
      {"x.y.z/p/q", nullptr, "http://x.y.z/p/q", 1},
      {"localhost/d/f.txt", nullptr, "file://localhost/d/f.txt", 1},
      {"../c/d.e", base, "http://h.t/x/c/d.e", 1},
      {"#top", base, "http://h.t/x/y/z.html?q=1#top", 1},
      {"?r=2", base, "http://h.t/x/y/z.html?r=2", 1},
      {"w.html", base, "http://h.t/x/y/w.html", 1},
      {"/abs/w.html", base, "http://h.t/abs/w.html", 1},
      {"//other.host/p/", base, "http://other.host/p/", 1},
      {"https://s.t/k", base, "https://s.t/k", 1},
      {"d.e", "no scheme or host", "http://d.e/", 1},
      {"d.e", " \t ", "http://d.e/", 1},  // a base that does not parse is ignored
      {"HTTP://H.T/", nullptr, "http://H.T/", 1},
      {"http://h.t:80a/", nullptr, "http://h.t/", 1},
      {"http://h.t:8080/", nullptr, "http://h.t:8080/", 1},
      {"http:/path", nullptr, "http://localhost/path", 1},
      {"http://h.t/a/./b/../c/", nullptr, "http://h.t/a/c/", 1},
      {"http://h.t/a/b/..", nullptr, "http://h.t/a/", 1},
      {"http://h.t/../../x", nullptr, "http://h.t/x", 1},
      {"http://h.t/a/..b/c", nullptr, "http://h.t/a/..b/c", 1},
      {"http://h.t/a%2Fb", nullptr, "http://h.t/a/b", 1},
      {"http://h.t/%2541", nullptr, "http://h.t/A", 1},
      {"http://h.t/p?x=%41", nullptr, "http://h.t/p?x=%41", 1},
      {"  http://h.t/p \r\n", nullptr, "http://h.t/p", 1},
      {"http://[fe80::1]/", nullptr, "http://[fe80/", 1},
      {"h:8080", nullptr, "file://localhost/h:8080", 1},
      {"http://[::1]/x", nullptr, "http://localhost/[::1]/x", 1},
      {"C:/dir/f.txt", nullptr, "file://localhost/C:/dir/f.txt", 1},
      {"url:http://h.t/", nullptr, "http://http//h.t/", 1},  // "url:" goes, the rest has no scheme
      {"mailto:joe@example.com", nullptr, "mailto:joe@example.com", 1},
      {"news:comp.lang.c", nullptr, "news:comp.lang.c", 1},
      {"file://localhost/dir/", nullptr, "file://localhost/dir/", 0},  // a folder is not valid
      {"javascript:f(1)", nullptr, "javascript:f(1)", 1},
      {"about:", nullptr, "about:", 0},
      {"x.y", nullptr, "http://x.y/", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WURI u;
    EXPECT_EQ(u.Configure(c.text, c.base, 0), c.valid);
    EXPECT_EQ(Full(u), c.full);
    ASSERT_TRUE(u.entry.IsValid());
    EXPECT_EQ(std::string(u.entry.LayData()), c.full);
  }
}

TEST(Uri, InfersHostsAndSchemes) {
  WURI u;
  u.Configure("x.y.z/p/q", nullptr, 0);
  EXPECT_EQ(S(u.host), "x.y.z");
  EXPECT_EQ(S(u.folder), "/p/");
  EXPECT_EQ(S(u.name), "q");
  EXPECT_EQ(u.flags & WURI::SchemeMask, unsigned(WURI::Http));
  u.Configure("localhost/d/f.txt", nullptr, 0);
  EXPECT_EQ(S(u.scheme), "file");
  EXPECT_EQ(u.flags & WURI::SchemeMask, unsigned(WURI::File));
  u.Configure("http:/path", nullptr, 0);
  EXPECT_EQ(S(u.host), "localhost");
  EXPECT_EQ(S(u.scheme), "http");
  u.Configure("http://[fe80::1]/", nullptr, 0);
  EXPECT_EQ(S(u.host), "[fe80");
  EXPECT_EQ(S(u.port), "");
  u.Configure("h:8080", nullptr, 0);
  EXPECT_EQ(S(u.host), "localhost");
  EXPECT_EQ(S(u.folder), "/h:");
  u.Configure("../c/d.e", "http://h.t/x/y/z.html?q=1", 0);
  EXPECT_EQ(S(u.query), "");
  u.Configure("#top", "http://h.t/x/y/z.html?q=1", 0);
  EXPECT_EQ(S(u.folder), "/x/y/");
  EXPECT_EQ(S(u.name), "z");
  EXPECT_EQ(S(u.extension), "html");
  EXPECT_EQ(S(u.query), "q=1");
  EXPECT_EQ(S(u.fragment), "top");
}

TEST(Uri, TrailingDotKeepsAZeroByteExtension) {
  WURI u;
  EXPECT_EQ(u.Configure("http://h.t/f.", nullptr, 0), 1);
  EXPECT_EQ(S(u.name), "f");
  ASSERT_EQ(u.extension.count, 1);
  EXPECT_EQ(u.extension.data[0], 0);
  EXPECT_EQ(Full(u), std::string("http://h.t/f.\0", 14));
  TEXT<char> fetch;
  EXPECT_EQ(S(u.LayFetchAddress(fetch)), "http://h.t/f.");
}

TEST(Uri, DataAddresses) {
  WURI u;
  EXPECT_EQ(u.Configure("data:text/plain;base64,SGk=", nullptr, 0), 1);
  EXPECT_EQ(S(u.user), "text/plain");
  EXPECT_EQ(S(u.password), "SGk=");
  EXPECT_TRUE(u.flags & WURI::Base64Data);
  EXPECT_EQ(u.flags & WURI::SchemeMask, unsigned(WURI::Data));
  EXPECT_EQ(Full(u), "data:text/plain;base64,SGk=");

  EXPECT_EQ(u.Configure("data:,Hi", nullptr, 0), 1);
  EXPECT_EQ(S(u.user), "");
  EXPECT_EQ(S(u.password), ",Hi");
  EXPECT_FALSE(u.flags & WURI::Base64Data);
  EXPECT_EQ(Full(u), "data:,Hi");

  EXPECT_EQ(u.Configure("data:;base64,SGk=", nullptr, 0), 1);
  EXPECT_EQ(S(u.user), ";base64");
  EXPECT_EQ(S(u.password), "SGk=");
  EXPECT_FALSE(u.flags & WURI::Base64Data);
  EXPECT_EQ(Full(u), "data:;base64,SGk=");

  EXPECT_EQ(u.Configure("data:text/plain;charset=utf-8;base64,SGk=", nullptr, 0), 1);
  EXPECT_EQ(S(u.user), "text/plain");
  EXPECT_TRUE(u.flags & WURI::Base64Data);
  EXPECT_EQ(S(u.password), "SGk=");

  EXPECT_EQ(u.Configure("base64:SGk=", nullptr, 0), 1);
  EXPECT_TRUE(u.flags & WURI::Base64Data);
  EXPECT_EQ(S(u.password), "SGk=");
}

TEST(Uri, OpaqueAddressesStoreNoGivenText) {
  WURI u;
  EXPECT_EQ(u.Configure("javascript:f(1)", nullptr, 0), 1);
  EXPECT_EQ(S(u.password), "f(1)");
  EXPECT_EQ(S(u.given), "");
  EXPECT_EQ(S(u.host), "");
  TEXT<char> t;
  EXPECT_EQ(S(u.LayEntityName(t, 0)), "f(1)");
}

TEST(Uri, EscapeMasks) {
  EXPECT_EQ(Escaped("a b/c", 1), "a%20b%2Fc");
  EXPECT_EQ(Escaped("a b/c", 2), "a%20b/c");
  EXPECT_EQ(Escaped("a b/c", 9), "a+b%2Fc");
  EXPECT_EQ(Escaped("a b/c", 4), "a%20b/c");
  for (unsigned char mask : {1, 2, 4, 9}) EXPECT_EQ(Escaped("%41x", mask), "%41x") << int(mask);
  EXPECT_EQ(Escaped("&+,=?", 4), "&+,=?");
  EXPECT_EQ(Escaped("&+,=?", 1), "%26%2B%2C%3D%3F");
  EXPECT_EQ(Escaped("-_.!~*'()", 1), "-_.!~*'()");
  EXPECT_EQ(Escaped("\"#$:;<>@[\\]^`{|}", 4), "%22%23%24%3A%3B%3C%3E%40%5B%5C%5D%5E%60%7B%7C%7D");
  EXPECT_EQ(Escaped("\xC3\xA9", 1), "%C3%A9");
  EXPECT_EQ(Escaped("%4", 1), "%254");
  EXPECT_EQ(Escaped("%", 1), "%25");
  EXPECT_EQ(Escaped("", 1), "");
}

// Escapes are decoded after the address is split, so an encoded '#', '?',
// '/' or '%' stays inside its part; the query keeps its escapes.
TEST(Uri, SplitsBeforeDecoding) {
  struct Case {
    const char* text;
    const char* folder;
    const char* name;
    const char* extension;
    const char* query;
    const char* fragment;
    const char* fetch;
  };
  const Case cases[] = {
      {"file:///tmp/a%231.html", "/tmp/", "a#1", "html", "", "", "file://localhost/tmp/a%231.html"},
      {"file:///tmp/a%3F1.html", "/tmp/", "a?1", "html", "", "", "file://localhost/tmp/a%3F1.html"},
      {"file:///tmp/50%25.html", "/tmp/", "50%", "html", "", "", "file://localhost/tmp/50%25.html"},
      {"file:///tmp/a%231.html#top", "/tmp/", "a#1", "html", "", "top", "file://localhost/tmp/a%231.html"},
      {"file:///d%20e/f%2Eg.txt", "/d e/", "f.g", "txt", "", "", "file://localhost/d%20e/f.g.txt"},
      {"http://h.t/a%2Fb", "/", "a/b", "", "", "", "http://h.t/a%2Fb"},
      {"http://h.t/p.html?x=%41#f%41", "/", "p", "html", "x=%41", "f%41", "http://h.t/p.html?x=%41"},
      {"http://h.t/p.html#f%41", "/", "p", "html", "", "fA", "http://h.t/p.html"},
      {"http://h.t/%2541", "/", "A", "", "", "", "http://h.t/A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WURI u;
    ASSERT_EQ(u.Configure(c.text, nullptr, 0), 1);
    EXPECT_EQ(S(u.folder), c.folder);
    EXPECT_EQ(S(u.name), c.name);
    EXPECT_EQ(S(u.extension), c.extension);
    EXPECT_EQ(S(u.query), c.query);
    EXPECT_EQ(S(u.fragment), c.fragment);
    TEXT<char> t;
    EXPECT_EQ(S(u.LayFetchAddress(t)), c.fetch);
  }
}

TEST(Uri, Unescape) {
  struct Case { std::string in; unsigned flags; std::string out; } cases[] = {
      {"%2541", 0, "A"},
      {"%25252541", 0, "A"},
      {"%00e9", 0, "\xE9"},
      {"%FF41", 0, "A"},
      {"%ff%41", 0, std::string("\xFF" "A")},
      {"a?%41", 0, "a?%41"},
      {"a?%0041", 0, "a?%41"},
      {"%41?%41", WURI::UnescapeAll, "A?A"},
      {"a+b?c+d", WURI::PlusIsSpace, "a b?c d"},
      {"a+b", 0, "a+b"},
      {"%zz%4", 0, "%zz%4"},
      {"100%", 0, "100%"},
      {"%00", 0, std::string("\0", 1)},
  };
  for (const Case& c : cases) EXPECT_EQ(Unescaped(c.in, c.flags), c.out) << c.in;
}

TEST(Uri, TokenizesQueries) {
  WURI u;
  u.Configure("http://h.t/p?a=1&b=x+y&c", nullptr, 0);
  LIST<BTKV> list;
  EXPECT_EQ(u.TokenizeQuery(list), 1);
  ASSERT_EQ(list.LayItemCount(), 2);
  BTKV* p = list.FirstItem();
  EXPECT_EQ(S(p->key), "a");
  EXPECT_EQ(S(p->value), "1");
  p = list.NextItem();
  EXPECT_EQ(S(p->key), "b");
  EXPECT_EQ(S(p->value), "x y");

  u.Configure("http://h.t/p?&&x=1", nullptr, 0);
  EXPECT_EQ(u.TokenizeQuery(list), 1);
  ASSERT_EQ(list.LayItemCount(), 1);
  EXPECT_EQ(S(list.FirstItem()->key), "&&x");
  EXPECT_EQ(S(list.FirstItem()->value), "1");

  u.Configure("http://h.t/p? k = v%2Bw+x &z=", nullptr, 0);  // trimmed, then decoded
  EXPECT_EQ(u.TokenizeQuery(list), 1);
  ASSERT_EQ(list.LayItemCount(), 2);
  EXPECT_EQ(S(list.FirstItem()->key), "k");
  EXPECT_EQ(S(list.FirstItem()->value), "v+w x");

  u.Configure("http://h.t/p?novalue", nullptr, 0);
  EXPECT_EQ(u.TokenizeQuery(list), 0);
  EXPECT_EQ(list.LayItemCount(), 0);
}

TEST(Uri, Compositions) {
  WURI u;
  u.Configure("https://www.ex.org:8443/d/e/f.txt;k?q=a b#frag", nullptr, 0);
  TEXT<char> t;
  EXPECT_EQ(S(u.LayOrigin(t)), "https://www.ex.org:8443");
  EXPECT_EQ(S(u.LayEndPoint(t)), "www.ex.org:8443");
  EXPECT_EQ(S(u.LayFilePath(t)), "/d/e/f.txt");
  EXPECT_EQ(S(u.LayFileName(t)), "f.txt");
  EXPECT_EQ(S(u.LayEntityName(t, 0)), "www.ex.org/d/e/f.txt");
  EXPECT_EQ(S(u.LayEntityName(t, 1)), "www.ex.org/d/e/f.txt?q=a b");
  EXPECT_EQ(S(u.LayDomain(t)), "ex.org");
  EXPECT_EQ(S(u.LayFetchAddress(t)), "https://www.ex.org:8443/d/e/f.txt;k?q=a%20b");

  WURI m;
  m.Configure("mailto:joe@example.com", nullptr, 0);
  EXPECT_EQ(S(m.LayOrigin(t)), "mailto:example.com");
  EXPECT_EQ(S(m.user), "joe");

  WURI e;
  e.Configure("http://h.t/a b/\xC3\xA9.html?x=1&y=2 3", nullptr, 0);
  EXPECT_EQ(S(e.LayFetchAddress(t)), "http://h.t/a%20b/%C3%A9.html?x=1&y=2%203");
}

TEST(Uri, DomainsAndContainment) {
  TEXT<char> t;
  for (auto [in, out] : {std::pair{"a.b.c", "b.c"}, {"b.c", "b.c"}, {".b.c", ".b.c"}, {"a..c", "a..c"},
                         {"x.a.b.c", "a.b.c"}, {"localhost", "localhost"}, {"", ""}}) {
    t = in;
    WURI::HostToDomain(t);
    EXPECT_EQ(S(t), out) << in;
  }
  WURI a, b, c;
  a.Configure("http://www.ex.org/p", nullptr, 0);
  b.Configure("https://mail.ex.org/q", nullptr, 0);
  c.Configure("http://ex.com/p", nullptr, 0);
  EXPECT_EQ(a.IsSameDomainAs(b), 1);
  EXPECT_EQ(a.IsSameDomainAs(c), 0);

  WURI d;
  d.Configure("ftp://u@www.ex.org:21/p;x#y", nullptr, 0);
  EXPECT_EQ(a.Contains(d), 1);  // scheme, authority, port, parameters and fragment are not compared
  EXPECT_EQ(a.Contains(b), 0);
  WURI j1, j2;
  j1.Configure("javascript:x", nullptr, 0);
  j2.Configure("javascript:x", nullptr, 0);
  EXPECT_EQ(j1.Contains(j2), 0);  // no hosts
}

TEST(Uri, RequestBodyFlags) {
  WURI u;
  EXPECT_EQ(u.Configure("http://h.t/p?body=1#more", nullptr, WURI::RequestBody), 1);
  EXPECT_EQ(S(u.query), "body=1#more");
  EXPECT_EQ(S(u.fragment), "");
  EXPECT_TRUE(u.flags & WURI::RequestBody);
  TEXT<char> t;
  EXPECT_EQ(S(u.LayFetchAddress(t)), "http://h.t/p");
  // Both flags keep the previous query when the text has none.
  EXPECT_EQ(u.Configure("http://h.t/other", nullptr, WURI::RequestBody | WURI::GivenNotStored), 1);
  EXPECT_EQ(S(u.query), "body=1#more");
  EXPECT_TRUE(u.flags & WURI::GivenNotStored);
  EXPECT_EQ(u.Configure("http://h.t/other", nullptr, WURI::RequestBody), 1);
  EXPECT_EQ(S(u.query), "");
  EXPECT_EQ(S(u.given), "http://h.t/other");
  // A body keeps its trailing blanks (multipart data end in CRLF); the
  // address before it, and an address without a body, are trimmed.
  EXPECT_EQ(u.Configure("  http://h.t/p?--b--\r\n", nullptr, WURI::RequestBody), 1);
  EXPECT_EQ(S(u.query), "--b--\r\n");
  EXPECT_EQ(u.Configure("http://h.t/p \r\n", nullptr, WURI::RequestBody), 1);
  EXPECT_EQ(S(u.query), "");
  EXPECT_EQ(S(u.LayFetchAddress(t)), "http://h.t/p");
  EXPECT_EQ(u.Configure("http://h.t/p?q=1 \r\n", nullptr, 0), 1);
  EXPECT_EQ(S(u.query), "q=1");
}

TEST(Uri, BadTextsFailAndKeepTheEarlierEntry) {
  WURI u;
  ASSERT_EQ(u.Configure("http://kept.example/x", nullptr, 0), 1);
  ADDR before = u.entry;
  SGNT sig = u.signature;
  std::string big(16777216, 'a');
  const char* bad[] = {nullptr, "", " \t\r\n\v\f", big.c_str()};
  for (const char* text : bad) {
    EXPECT_EQ(u.Configure(text, nullptr, 0), 0);
    EXPECT_EQ(u.flags, 0u);
    EXPECT_EQ(u.host.count, 0);
    EXPECT_TRUE(u.entry == before);
    EXPECT_TRUE(u.signature == sig);
  }
  // Long but allowed.
  big.resize(16777215 - 12);
  std::string longer = "http://h.t/" + big;
  EXPECT_EQ(u.Configure(longer.c_str(), nullptr, WURI::GivenNotStored), 1);
}

TEST(Uri, SignatureIsTheHexadecimalSignatureOfTheFullAddress) {
  WURI u;
  u.Configure("http://h.t/x/y/z.html?q=1", nullptr, 0);
  std::string full = Full(u);
  SGNT s;
  s.Build(reinterpret_cast<const unsigned char*>(full.data()), int(full.size()), int(full.size()), 0,
          SGNT::Hexadecimal);
  EXPECT_TRUE(s == u.signature);
}

TEST(Uri, PasswordNeverLeavesTheParts) {
  const char* text = "https://alice:s3cr3t@bank.example/acct/view.html?id=7#top";
  WURI u;
  EXPECT_EQ(u.Configure(text, nullptr, 0), 1);
  EXPECT_EQ(S(u.user), "alice");
  EXPECT_EQ(S(u.password), "s3cr3t");
  EXPECT_TRUE(u.HasCredentials());
  TEXT<char> t;
  for (const std::string& form :
       {Full(u), S(u.LayFetchAddress(t)), S(u.LayOrigin(t)), S(u.LayEntityName(t, 1)), S(u.given),
        std::string(u.entry.LayData())}) {
    EXPECT_EQ(form.find("s3cr3t"), std::string::npos) << form;
    EXPECT_EQ(form.find("alice"), std::string::npos) << form;
  }
  EXPECT_EQ(std::string(u.entry.LayData()), "https://bank.example/acct/view.html?id=7#top");
  // The signature is that of the address without credentials.
  WURI plain;
  plain.Configure("https://bank.example/acct/view.html?id=7#top", nullptr, 0);
  EXPECT_TRUE(plain.signature == u.signature);
  EXPECT_TRUE(plain.entry == u.entry);

  auto bytes = Record(u);
  EXPECT_FALSE(Contains(bytes, "s3cr3t"));
  EXPECT_FALSE(Contains(bytes, "alice"));
  WURI back;
  SRLZ s;
  s.Bind(bytes.data(), bytes.size(), SRLZ::Reading);
  EXPECT_EQ(back.Serialize(s), 1);
  EXPECT_TRUE(back.entry == u.entry);

  // A relative address resolved against a base with credentials: composed forms stay clean.
  WURI rel;
  rel.Configure("other.html", text, 0);
  EXPECT_EQ(S(rel.password), "s3cr3t");
  EXPECT_EQ(Full(rel), "https://bank.example/acct/other.html");
  EXPECT_EQ(S(rel.given), "other.html");
}

TEST(Uri, FilePathsKeepTheirCase) {
  WURI u;
  EXPECT_EQ(u.Configure("FILE:///Home/Docs/ReadMe.TXT", nullptr, 0), 1);
  EXPECT_EQ(S(u.scheme), "file");
  EXPECT_EQ(S(u.folder), "/Home/Docs/");
  EXPECT_EQ(S(u.name), "ReadMe");
  EXPECT_EQ(S(u.extension), "TXT");
  EXPECT_EQ(Full(u), "file://localhost/Home/Docs/ReadMe.TXT");
  WURI lower;
  lower.Configure("file:///home/docs/readme.txt", nullptr, 0);
  EXPECT_FALSE(lower.entry == u.entry);
}

TEST(Uri, CommasAreOrdinaryPathCharacters) {
  struct Case {
    const char* text;
    const char* base;
    const char* folder;
    const char* name;
    const char* extension;
    const char* parameters;
    const char* full;
  } cases[] = {
      {"support/,uri-014.png", "file:///s/t.xht", "/s/support/", ",uri-014", "png", "",
       "file://localhost/s/support/,uri-014.png"},
      {"http://h.t/w_100,h_200/a,b.jpg;p?x=1,2", nullptr, "/w_100,h_200/", "a,b", "jpg", "p",
       "http://h.t/w_100,h_200/a,b.jpg;p?x=1,2"},
      {"a,b;c,d", "http://h.t/x/", "/x/", "a,b", "", "c,d", "http://h.t/x/a,b;c,d"},
  };
  for (const Case& c : cases) {
    WURI u;
    ASSERT_EQ(u.Configure(c.text, c.base, 0), 1) << c.text;
    EXPECT_EQ(S(u.folder), c.folder) << c.text;
    EXPECT_EQ(S(u.name), c.name) << c.text;
    EXPECT_EQ(S(u.extension), c.extension) << c.text;
    EXPECT_EQ(S(u.parameters), c.parameters) << c.text;
    EXPECT_EQ(Full(u), c.full) << c.text;
  }
  WURI file;
  file.Configure("file:///s/support/,uri-014.png", nullptr, 0);
  TEXT<char> path;
  EXPECT_EQ(S(file.LayFilePath(path)), "/s/support/,uri-014.png");
}

TEST(Uri, DotFileAddressesStartAtTheWorkingFolder) {
  char cwd[1024];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  std::string folder = cwd;
  if (folder.back() != '/') folder += '/';
  WURI u;
  EXPECT_EQ(u.Configure("file:./a.txt", nullptr, 0), 1);
  EXPECT_EQ(S(u.folder), folder);
  EXPECT_EQ(S(u.name), "a");
  std::string parent = folder.substr(0, folder.find_last_of('/', folder.size() - 2) + 1);
  EXPECT_EQ(u.Configure("file:../b/c.txt", nullptr, 0), 1);
  EXPECT_EQ(S(u.folder), parent + "b/");
}

TEST(Uri, RecordRoundTrips) {
  WURI u;
  u.Configure("http://h.t:81/a/b.c;p?q#f", nullptr, 0);
  auto bytes = Record(u);
  ASSERT_GE(bytes.size(), 8u);
  unsigned stamp, presence;
  std::memcpy(&stamp, bytes.data(), 4);
  std::memcpy(&presence, bytes.data() + 4, 4);
  EXPECT_EQ(stamp, 0x57555249u);  // "WURI"
  EXPECT_EQ(presence, 1u);
  // Twelve text records (16 bytes of header each), 32 signature bytes, 4 flag bytes.
  size_t texts = 0;
  for (const TEXT<char>* p : {&u.scheme, &u.user, &u.password, &u.host, &u.port, &u.folder, &u.name,
                              &u.extension, &u.parameters, &u.query, &u.fragment, &u.given})
    texts += 12 + size_t(p->count);
  EXPECT_EQ(bytes.size(), 8 + texts + 32 + 4);

  WURI back;
  SRLZ s;
  s.Bind(bytes.data(), bytes.size(), SRLZ::Reading);
  ASSERT_EQ(back.Serialize(s), 1);
  EXPECT_EQ(Full(back), Full(u));
  EXPECT_TRUE(back.entry == u.entry);
  EXPECT_TRUE(back.signature == u.signature);
  EXPECT_EQ(back.flags, u.flags);
  EXPECT_EQ(S(back.given), S(u.given));
}

TEST(Uri, TruncatedOrWrongRecordsFailCleanly) {
  WURI u;
  u.Configure("http://h.t/a/b.c?q#f", nullptr, 0);
  auto bytes = Record(u);
  WURI target;
  target.Configure("http://other.example/", nullptr, 0);
  std::string before = Full(target);
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    // An exact-size heap copy, so that ASan sees any read past the end.
    std::vector<unsigned char> part(bytes.begin(), bytes.begin() + long(cut));
    SRLZ s;
    s.Bind(part.data(), part.size(), SRLZ::Reading);
    EXPECT_EQ(target.Serialize(s), 0) << cut;
    EXPECT_EQ(Full(target), before);
  }
  // A count larger than the buffer in the first text record.
  std::vector<unsigned char> lying(bytes);
  long huge = 16777215;
  std::memcpy(lying.data() + 12, &huge, 8);
  SRLZ s;
  s.Bind(lying.data(), lying.size(), SRLZ::Reading);
  EXPECT_EQ(target.Serialize(s), 0);
  EXPECT_EQ(Full(target), before);
  // A different stamp.
  lying = bytes;
  lying[0] ^= 1;
  s.Bind(lying.data(), lying.size(), SRLZ::Reading);
  EXPECT_EQ(target.Serialize(s), 0);
}

TEST(Uri, InvalidAddressWritesOnlyStampAndPresence) {
  WURI folder;
  EXPECT_EQ(folder.Configure("file://localhost/dir/", nullptr, 0), 0);
  auto bytes = Record(folder);
  ASSERT_EQ(bytes.size(), 8u);
  WURI target;
  target.Configure("http://kept.example/", nullptr, 0);
  SRLZ s;
  s.Bind(bytes.data(), bytes.size(), SRLZ::Reading);
  EXPECT_EQ(target.Serialize(s), 1);
  EXPECT_EQ(Full(target), "http://kept.example/");
}

TEST(Interning, EqualAddressesShareOneEntry) {
  WURI a, b;
  a.Configure("http://share.example/x.html", nullptr, 0);
  b.Configure("HTTP://share.example/x.html", nullptr, 0);
  ASSERT_TRUE(a.entry.IsValid());
  EXPECT_TRUE(a.entry == b.entry);
  EXPECT_EQ(a.entry.LayUseCount(), 2);
  {
    WURI c(a);
    EXPECT_EQ(a.entry.LayUseCount(), 3);
    WURI d;
    d = c;
    EXPECT_EQ(a.entry.LayUseCount(), 4);
    d.Configure("http://share.example/y.html", nullptr, 0);
    EXPECT_EQ(a.entry.LayUseCount(), 3);
  }
  EXPECT_EQ(a.entry.LayUseCount(), 2);
  const TEXT<char>* entryText = a.entry.LayText();
  a.Configure("http://elsewhere.example/", nullptr, 0);
  EXPECT_EQ(b.entry.LayUseCount(), 1);
  b.Configure("http://elsewhere.example/", nullptr, 0);
  // Nobody holds it now; granting it again revives the same entry.
  TEXT<char> t;
  t = "http://share.example/x.html";
  ADDR again = WURI::GrantAddress(t);
  EXPECT_EQ(again.LayText(), entryText);
  EXPECT_EQ(again.LayUseCount(), 1);

  TEXT<char> empty;
  ADDR e1 = WURI::GrantAddress(empty), e2 = WURI::GrantAddress(empty);
  EXPECT_TRUE(e1.IsValid());
  EXPECT_TRUE(e1 == e2);
  EXPECT_EQ(e1.LayUseCount(), 2);
  ADDR none(0);
  EXPECT_FALSE(none.IsValid());
  EXPECT_EQ(none.LayText(), nullptr);
  EXPECT_STREQ(none.LayData(), "");
}

TEST(Interning, ATransientAddressHasTheSamePartsAndNoEntry) {
  struct CASE {
    const char* text;
    const char* base;
  } cases[] = {
      {"http://transient.example/a/../b.html?q=1#f", nullptr},
      {"/find?q=a+b&start=10", "http://transient.example/s/index.html?q=x"},
      {"transient.example/docs", nullptr},
      {"http://user:secret@transient.example:8080/", nullptr},
      {"data:text/plain;base64,QUJD", nullptr},
      {"mailto:someone@transient.example", nullptr},
      {"%zz", nullptr},
      {"dir3/file7.html?q=7#f", "http://a.test/base/index.html"},
      {"//x.y.z.test:8080/p/9", "http://127.0.0.1:81/base/index.html"},
  };
  for (const CASE& c : cases) {
    long entries = Uriscape.count;
    WURI plain, transient;
    int valid = plain.Configure(c.text, c.base, 0);
    EXPECT_EQ(transient.Configure(c.text, c.base, WURI::Transient), valid) << c.text;
    EXPECT_EQ(Full(transient), Full(plain)) << c.text;
    TEXT<char> a, b;
    EXPECT_EQ(S(transient.LayEntityName(a, 1)), S(plain.LayEntityName(b, 1))) << c.text;
    EXPECT_EQ(S(transient.host), S(plain.host)) << c.text;
    EXPECT_EQ(S(transient.password), S(plain.password)) << c.text;
    EXPECT_EQ(transient.flags, plain.flags) << c.text;
    EXPECT_FALSE(transient.entry.IsValid()) << c.text;
    EXPECT_LE(Uriscape.count, entries + 1) << c.text;  // the plain one's entry only
  }
  // Configured again as transient, an interned address lets go of its entry
  // and its signature.
  WURI held, reused;
  held.Configure("http://held-transient.example/", nullptr, 0);
  reused.Configure("http://held-transient.example/", nullptr, 0);
  EXPECT_EQ(held.entry.LayUseCount(), 2);
  reused.Configure("http://held-transient.example/", nullptr, WURI::Transient);
  EXPECT_EQ(held.entry.LayUseCount(), 1);
  EXPECT_EQ(std::memcmp(reused.signature.bytes, SGNT().bytes, sizeof reused.signature.bytes), 0);
}

TEST(Uri, ABaseSplitOnceResolvesAsItsText) {
  const char* base = "http://once.example/s/index.html?q=x";
  WURI parsed;
  ASSERT_TRUE(parsed.Parse(base, 0));
  const char* texts[] = {"/find?q=a+b&start=10", "b.html?x=1", "?q=2", "#frag", "sub/", "//other.example/y",
                         "https://full.example/", "mailto:a@once.example", "%zz", ""};
  for (const char* text : texts) {
    WURI byText, bySplit;
    int valid = byText.Configure(text, base, 0);
    EXPECT_EQ(bySplit.ConfigureAgainst(text, &parsed, 0), valid) << text;
    EXPECT_EQ(Full(bySplit), Full(byText)) << text;
    EXPECT_TRUE(bySplit.entry == byText.entry) << text;
    WURI alone, none;
    EXPECT_EQ(none.ConfigureAgainst(text, nullptr, 0), alone.Configure(text, nullptr, 0)) << text;
    EXPECT_EQ(Full(none), Full(alone)) << text;
  }
}

TEST(Interning, PurgeFreesUnusedEntriesPastTheLimit) {
  WURI held;
  held.Configure("http://held.example/", nullptr, 0);
  char text[64];
  for (int i = 0; i < 100005; ++i) {
    std::snprintf(text, sizeof text, "http://p%d.example/", i);
    TEXT<char> t;
    t = text;
    ADDR a = WURI::GrantAddress(t);
    ASSERT_TRUE(a.IsValid());
  }
  EXPECT_LE(Uriscape.count, 100001 + 2);
  EXPECT_EQ(std::string(held.entry.LayData()), "http://held.example/");
  EXPECT_EQ(held.entry.LayUseCount(), 1);
  WURI again;
  again.Configure("http://held.example/", nullptr, 0);
  EXPECT_TRUE(again.entry == held.entry);
}

TEST(Interning, EightThreadsInternFindReleaseAndPurge) {
  constexpr int kThreads = 8, kRounds = 13000;  // more than the purge limit in all
  std::vector<WURI> shared(kThreads);
  for (auto& w : shared) w.Configure("http://common.example/index.html", nullptr, 0);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &failures] {
      char text[96];
      std::vector<WURI> kept;
      for (int i = 0; i < kRounds; ++i) {
        WURI u;
        std::snprintf(text, sizeof text, "http://t%d.example/page%d.html?i=%d", t, i % 5000, i);
        if (u.Configure(text, nullptr, 0) != 1 || !u.entry.IsValid()) ++failures;
        if (std::strcmp(u.entry.LayData(), text) != 0) ++failures;
        WURI common;
        common.Configure("http://common.example/index.html", nullptr, 0);
        WURI copy(common);
        if (!(copy.entry == common.entry)) ++failures;
        if (i % 100 == 0) kept.push_back(u);
        TEXT<char> g;
        g = "http://common.example/index.html";
        ADDR a = WURI::GrantAddress(g);
        if (!(a == common.entry)) ++failures;
      }
      for (auto& k : kept)
        if (k.entry.LayText() == nullptr || std::strncmp(k.entry.LayData(), "http://t", 8) != 0) ++failures;
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_LT(Uriscape.count, kThreads * kRounds);  // unused entries were purged on the way
  EXPECT_EQ(shared[0].entry.LayUseCount(), kThreads);
  for (auto& w : shared) EXPECT_TRUE(w.entry == shared[0].entry);
}

TEST(Interning, UseCountStopsAtItsLimit) {
  TEXT<char> t;
  t = "http://popular.example/";
  ADDR first = WURI::GrantAddress(t);
  ASSERT_TRUE(first.IsValid());
  std::vector<ADDR> holders(32766, first);
  EXPECT_EQ(first.LayUseCount(), 32767);
  ADDR extra(first);  // no room for another holder
  EXPECT_FALSE(extra.IsValid());
  EXPECT_FALSE(WURI::GrantAddress(t).IsValid());
  EXPECT_EQ(first.LayUseCount(), 32767);
  holders.clear();
  EXPECT_EQ(first.LayUseCount(), 1);
}

TEST(Uri, OpaqueFetchAddressFollowsTheCommonOrder) {
  WURI u;
  u.Configure("javascript:f(1)", nullptr, 0);
  TEXT<char> t;
  EXPECT_EQ(S(u.LayFetchAddress(t)), "javascript::f(1)");
}

TEST(Uri, ArbitraryTextsNeverBreakParsing) {
  // Short texts built from the characters that steer the splitting.
  const char alphabet[] = ":/@?#;,.%[]|aF0 \x80+=&";
  std::mt19937 g(7);
  WURI base;
  base.Configure("http://b.example/x/y.z?q#f", nullptr, 0);
  TEXT<char> full;
  for (int i = 0; i < 20000; ++i) {
    std::string text(1 + g() % 24, ' ');
    for (char& c : text) c = alphabet[g() % (sizeof alphabet - 1)];
    WURI u;
    u.Configure(text.c_str(), (i & 1) ? "http://b.example/x/y.z?q#f" : nullptr, 0);
    if (!u.entry.IsValid()) continue;
    u.LayFullAddress(full);
    ASSERT_EQ(*u.entry.LayText(), full) << text;
    std::vector<unsigned char> bytes(4096);
    SRLZ s;
    s.Bind(bytes.data(), bytes.size(), SRLZ::Writing);
    ASSERT_EQ(u.Serialize(s), 1);
    LIST<BTKV> pairs;
    u.TokenizeQuery(pairs);
  }
}

// A composed address is sized once from its parts: one allocation into an
// empty text, and the same text when that allocation fails (the parts are
// then appended as they come).
TEST(Uri, ComposedAddressesTakeOneAllocation) {
  struct {
    const char* text;
    const char* full;
    const char* fetch;
    const char* entity;
  } cases[] = {
      {"https://www.ex.org:8443/d/e/f.txt;k?q=a b#frag", "https://www.ex.org:8443/d/e/f.txt;k?q=a b#frag",
       "https://www.ex.org:8443/d/e/f.txt;k?q=a%20b", "www.ex.org/d/e/f.txt?q=a b"},
      {"http://h.t/a b/\xC3\xA9.html?x=1&y=2 3", "http://h.t/a b/\xC3\xA9.html?x=1&y=2 3",
       "http://h.t/a%20b/%C3%A9.html?x=1&y=2%203", "h.t/a b/\xC3\xA9.html?x=1&y=2 3"},
      {"file:///work/shared/suites/csswg-test/css-flexbox/a-rather-long-page-name-001.xht",
       "file://localhost/work/shared/suites/csswg-test/css-flexbox/a-rather-long-page-name-001.xht",
       "file://localhost/work/shared/suites/csswg-test/css-flexbox/a-rather-long-page-name-001.xht",
       "/work/shared/suites/csswg-test/css-flexbox/a-rather-long-page-name-001.xht"},
  };
  for (const auto& c : cases) {
    WURI u;
    ASSERT_TRUE(u.Configure(c.text, nullptr, 0)) << c.text;
    using LAY = std::function<TEXT<char>&(TEXT<char>&)>;
    struct {
      LAY lay;
      const char* expect;
    } forms[] = {{[&](TEXT<char>& t) -> TEXT<char>& { return u.LayFullAddress(t); }, c.full},
                 {[&](TEXT<char>& t) -> TEXT<char>& { return u.LayFetchAddress(t); }, c.fetch},
                 {[&](TEXT<char>& t) -> TEXT<char>& { return u.LayEntityName(t, 1); }, c.entity}};
    for (const auto& f : forms) {
      TEXT<char> t;
      FailAllocationAfter(1L << 40);  // armed only to count
      f.lay(t);
      long made = AllocationCount();
      FailAllocationAfter(0);
      EXPECT_EQ(S(t), f.expect);
      EXPECT_EQ(made, 1) << f.expect;
      TEXT<char> failed;
      FailAllocationAfter(1);
      f.lay(failed);
      int struck = AllocationFailed();
      FailAllocationAfter(0);
      EXPECT_TRUE(struck);
      EXPECT_EQ(S(failed), f.expect);
    }
  }
}
