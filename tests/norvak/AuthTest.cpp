// Authentication pieces: Base64, the per-server realm trees, and the Basic
// and Digest schemes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HTLib.h"
#include "HTUTree.h"
#include "HTUU.h"

namespace {
std::string Encode(const std::string& bytes) {
  // Whole groups of three give four characters each, and the 8 extra cover a padded group and the
  // terminator: 4 bytes get 12 places and use 8 + 1.
  std::vector<char> out(bytes.size() / 3 * 4 + 8);
  int n = HTUU_encode(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()), out.data());
  // The count returned leaves out the terminator.
  EXPECT_EQ(size_t(n), strlen(out.data()));
  return out.data();
}

// size must not exceed the 64 bytes of out. The decoder may return the full decoded length even
// when the room is smaller, so the result is cut to size.
std::string Decode(const char* text, int size = 64) {
  unsigned char out[64] = {};
  int n = HTUU_decode(text, out, size);
  return std::string(reinterpret_cast<char*>(out), size_t(std::min(n, size)));
}

// The clock the trees see, moved by hand. SetUp does not reset it, so tests should rely on
// differences and not on its value.
int64_t now = 1000000;
int64_t Clock() { return now; }
std::vector<std::string> freed;
// Contexts here are plain strings in static storage, so this notes which one was released and
// frees nothing.
int Free(void* context) {
  freed.push_back(static_cast<const char*>(context));
  return 1;
}

class AuthTest : public ::testing::Test {
protected:
  void SetUp() override {
    HTLibInit(0);
    HTUTree_setClock(Clock);
    // The list is global and would otherwise still hold the contexts released during an earlier
    // test or its TearDown.
    freed.clear();
  }
  void TearDown() override {
    // The library ends while the test clock is still set, and the clock is taken away after that.
    HTLibTerminate();
    HTUTree_setClock(nullptr);
  }
};
}  // namespace

TEST_F(AuthTest, Base64) {
  struct CASE {
    std::string bytes, text;
  } cases[] = {
      {"abc", "YWJj"},
      {"abcd", "YWJjZA=="},
      {"abcde", "YWJjZGU="},
      {"", ""},
      {"Aladdin:open sesame", "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
      {std::string("\xff\xfe\x00\x01", 4), "//4AAQ=="},
  };
  for (const CASE& c : cases) {
    EXPECT_EQ(Encode(c.bytes), c.text) << c.text;
    EXPECT_EQ(Decode(c.text.c_str()), c.bytes) << c.text;
  }
  EXPECT_EQ(Decode(" \tYWJj ZGVm"), "abc");  // leading blanks skipped, stops at the space
  // Without a buffer the call answers just the length needed, 6 for eight characters without
  // padding.
  EXPECT_EQ(HTUU_decode("YWJjZGVm", nullptr, 0), 6);
  EXPECT_EQ(Decode("YWJjZGVm", 4), "abcd");  // never beyond the room given
}

// Expiry is lazy: a tree past its time is removed when a lookup comes across it, so the counts
// below depend on the order of the lookups.
TEST_F(AuthTest, TreesAreKeyedByNameHostAndPortAndExpire) {
  EXPECT_EQ(HTUTree_count(), 0);
  HTUTree* a = HTUTree_new("auth", "h", 80, Free);
  HTUTree* b = HTUTree_new("auth", "h", 8080, Free);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  // Asking again for a known name, host and port returns the existing tree, and the count stays at
  // 2.
  EXPECT_EQ(HTUTree_new("auth", "h", 80, Free), a);
  EXPECT_EQ(HTUTree_count(), 2);
  EXPECT_EQ(HTUTree_find("news", "h", 80), nullptr);
  // Static, because a context is handed to Free when its tree goes, which may be after the test
  // body has ended.
  static char ctx[] = "ctx";
  EXPECT_EQ(HTUTree_addNode(a, "realm", "http://h/*", ctx), 1);
  // One past the timeout makes both trees too old, as neither was used since the clock moved.
  now += HT_UTREE_TIMEOUT + 1;
  // This lookup removes the tree on port 80 and releases its node, which puts "ctx" into freed.
  // The new tree made below therefore starts empty.
  EXPECT_EQ(HTUTree_find("auth", "h", 80), nullptr);
  EXPECT_EQ(freed, std::vector<std::string>{"ctx"});
  EXPECT_EQ(HTUTree_count(), 1);
  HTUTree* fresh = HTUTree_new("auth", "h", 80, Free);
  EXPECT_EQ(HTUTree_findNode(fresh, "realm", "http://h/x"), nullptr);
  EXPECT_EQ(HTUTree_count(), 2);  // the expired one on 8080 stays until a lookup meets it
  EXPECT_EQ(HTUTree_delete("auth", "h", 80), 1);
  EXPECT_EQ(HTUTree_count(), 1);
  // Now the old tree on 8080 is met, removed and reported as not found, bringing the count to 0.
  EXPECT_EQ(HTUTree_find("auth", "h", 8080), nullptr);
  EXPECT_EQ(HTUTree_count(), 0);
  HTUTree_new("auth", "h", 80, Free);
  HTUTree_new("auth", "k", 80, Free);
  HTUTree_deleteAll();
  EXPECT_EQ(HTUTree_count(), 0);
}

TEST_F(AuthTest, NewestMatchingTemplateWinsAndNodesCanBeReplacedAndDeleted) {
  HTUTree* t = HTUTree_new("auth", "h", 80, Free);
  static char dir[] = "dir", file[] = "file", other[] = "other";
  HTUTree_addNode(t, "outer", "http://h/a/*", dir);
  HTUTree_addNode(t, "inner", "http://h/a/b.html*", file);
  EXPECT_EQ(HTUTree_findNode(t, nullptr, "http://h/a/b.html"), file);
  EXPECT_EQ(HTUTree_findNode(t, nullptr, "http://h/a/c.html"), dir);
  EXPECT_EQ(HTUTree_findNode(t, "outer", "http://elsewhere/"), dir);  // the realm first
  // The node is found by address alone, its old context is released, and the new one takes its
  // place under the same realm and template.
  EXPECT_EQ(HTUTree_replaceNode(t, nullptr, "http://h/a/b.html", other), 1);
  EXPECT_EQ(freed, std::vector<std::string>{"file"});
  EXPECT_EQ(HTUTree_findNode(t, "inner", nullptr), other);
  EXPECT_EQ(HTUTree_deleteNode(t, nullptr, "http://h/a/b.html"), 1);
  // With the inner node gone, the outer template serves the address again.
  EXPECT_EQ(HTUTree_findNode(t, nullptr, "http://h/a/b.html"), dir);
  // When neither realm nor address matches, nothing is replaced and 0 is returned, so the caller
  // still owns the context.
  EXPECT_EQ(HTUTree_replaceNode(t, "none", "http://x/", other), 0);
}

// ---- the schemes ----

#include "HTAA.h"
#include "HTMD5.h"
#include "HTMethod.h"
#include "HTPrompt.h"
#include "HTRequest.h"

namespace {
// The defaults are the user and password of the RFC's Digest example, and the expected response
// hash depends on them. asked keeps the order of the questions.
struct PROMPTS {
  std::vector<int> asked;
  std::string user = "Mufasa", password = "Circle Of Life";
  bool confirm = true;
};
PROMPTS prompts;

// Returning 1 means the question was answered. For HT_PROMPT_CREDENTIALS the return value is
// itself the answer, whether to try again.
int Prompt(void*, HTRequest*, int code, char* buffer, int size) {
  prompts.asked.push_back(code);
  if (code == HT_PROMPT_USER) snprintf(buffer, size_t(size), "%s", prompts.user.c_str());
  if (code == HT_PROMPT_PASSWORD) snprintf(buffer, size_t(size), "%s", prompts.password.c_str());
  if (code == HT_PROMPT_CREDENTIALS) return prompts.confirm;
  return 1;
}

// The client nonce goes into the response hash, so it has to be fixed for the result to be
// compared with a known value.
const char* FixedNonce() { return "0a4f113b"; }

class SchemeTest : public AuthTest {
protected:
  void SetUp() override {
    // The library is set up first, then the prompts and the request that rely on it. TearDown goes
    // the other way and deletes the request and response before the library ends.
    AuthTest::SetUp();
    prompts = PROMPTS();
    HTSetPromptManager(&prompts, nullptr, Prompt);
    HTDigest_setClientNonceSource(FixedNonce);
    request = HTRequest_new();
    // This address supplies the host and port of the realm tree, the space the credentials cover,
    // and the "uri" of Digest.
    HTRequest_setNominalAddress(request, "http://www.nowhere.org/dir/index.html");
    HTRequest_setMethod(request, METHOD_GET);
  }
  void TearDown() override {
    HTRequest_delete(request);
    if (response) HTResponse_delete(response);
    HTDigest_setClientNonceSource(nullptr);
    AuthTest::TearDown();
  }
  // A fresh challenge answer and the scheme's verdict on it.
  int Challenge(const char* scheme, const char* parameters, int status = HT_AA_CHALLENGED) {
    // One response is alive at a time: the earlier one goes here, the last one in TearDown.
    if (response) HTResponse_delete(response);
    response = HTResponse_new();
    HTResponse_addChallenge(response, scheme, parameters);
    HTAAModule* module = HTAA_findModule(scheme);
    // -2 marks a scheme without a module, apart from the -1 with which a module refuses a
    // challenge.
    return module ? module->parse(request, response, module, status) : -2;
  }
  // Credentials made for the request as the filter would ask.
  std::string Generate(int status, const char* address = nullptr) {
    // Credentials of an earlier round are removed, so the header read below can come just from
    // this call.
    HTRequest_deleteCredentialsAll(request);
    // Relies on the realm that the last Challenge left in the request. With no matching element
    // the result is "(none)", and a scheme that declines gives "(refused)".
    HTAAElement* e = HTAA_findElement(0, HTRequest_realm(request),
                                      address ? address : HTRequest_nominalAddress(request));
    if (!e) return "(none)";
    if (e->scheme->generate(request, e->context, status) != 0) return "(refused)";
    const char* value = HTAssocList_findObject(HTRequest_credentials(request), "Authorization");
    return value ? value : "";
  }
  HTRequest* request = nullptr;
  HTResponse* response = nullptr;
};

// A plain text search that takes the first hit. "nonce=" also occurs inside "cnonce=", so asking
// for "nonce" works as long as the header puts nonce before cnonce.
std::string Param(const std::string& header, const std::string& name) {
  size_t at = header.find(name + "=");
  if (at == std::string::npos) return "(absent)";
  at += name.size() + 1;
  bool quoted = header[at] == '"';
  if (quoted) at++;
  // A quoted value ends at the next quote and may hold commas, an unquoted one ends at the next
  // comma or at the end of the header.
  size_t end = header.find(quoted ? '"' : ',', at);
  return header.substr(at, end == std::string::npos ? std::string::npos : end - at);
}
}  // namespace

TEST(MD5Test, KnownDigestsAndSplitInput) {
  struct CASE {
    std::string text, hex;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {std::string(1000, 'a'), "cabe45dcc9ae5b66ba86600cca6b8ba8"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const CASE& c : cases) {
    // The digest must not depend on how the input is cut. For 1000 characters the first part is
    // 333, five blocks of 64 and 13 over, so the second call has to continue a partly filled
    // block.
    for (size_t split : {size_t(0), c.text.size() / 3}) {
      MD5_CTX context;
      MD5Init(&context);
      MD5Update(&context, c.text.data(), unsigned(split));
      MD5Update(&context, c.text.data() + split, unsigned(c.text.size() - split));
      unsigned char digest[16];
      MD5Final(digest, &context);
      char hex[33];
      // Each call writes two digits and a terminator that the next one overwrites. The last uses
      // places 30 to 32 of the 33.
      for (int i = 0; i < 16; i++) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
      EXPECT_EQ(hex, c.hex) << c.text.size();
    }
  }
}

TEST_F(SchemeTest, BasicCredentials) {
  EXPECT_EQ(Challenge("Basic", "realm=\"WallyWorld\""), 0);
  EXPECT_STREQ(HTRequest_realm(request), "WallyWorld");
  prompts.user = "Aladdin";
  prompts.password = "open sesame";
  EXPECT_EQ(Generate(HT_AA_CHALLENGED), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  EXPECT_EQ(prompts.asked, (std::vector<int>{HT_PROMPT_USER, HT_PROMPT_PASSWORD}));
  // Sent in advance without asking, to any address of the space.
  EXPECT_EQ(Generate(HT_AA_ADVANCE, "http://www.nowhere.org/dir/other.html"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  // Still the two questions from before: the answers are kept with the realm and used again.
  EXPECT_EQ(prompts.asked.size(), 2u);
  // Never over another scheme or port of the same host.
  EXPECT_EQ(Generate(HT_AA_ADVANCE, "https://www.nowhere.org/dir/index.html"), "(none)");
  EXPECT_EQ(Generate(HT_AA_ADVANCE, "http://www.nowhere.org:8080/dir/index.html"), "(none)");
  EXPECT_EQ(Challenge("Basic", "charset=UTF-8, realm=\"x\""), -1);  // realm must come first
}

TEST_F(SchemeTest, BasicRetriesAreConfirmedAndLimited) {
  EXPECT_EQ(Challenge("Basic", "realm=\"r\""), 0);
  EXPECT_EQ(Generate(HT_AA_CHALLENGED).rfind("Basic ", 0), 0u);
  // The first challenge and the MAX - 1 of this loop make HT_AA_MAX_RETRY accepted ones, so the
  // next is the first to be refused.
  for (int i = 1; i < HT_AA_MAX_RETRY; i++) {
    prompts.asked.clear();
    EXPECT_EQ(Challenge("Basic", "realm=\"r\""), 0) << i;
    // A repeated challenge asks whether to try again, and parse returns 0 because prompts.confirm
    // is true.
    EXPECT_EQ(prompts.asked, std::vector<int>{HT_PROMPT_CREDENTIALS});
    Generate(HT_AA_CHALLENGED);
  }
  prompts.asked.clear();
  EXPECT_EQ(Challenge("Basic", "realm=\"r\""), -1);  // the eleventh
  // The limit is checked before the user is asked, so the refusal comes without a question.
  EXPECT_TRUE(prompts.asked.empty());
  prompts.password = "";
  prompts.user = "";
  // Another realm and another part of the site get credentials of their own, so the used-up
  // retries of "r" do not count here.
  HTRequest_setNominalAddress(request, "http://www.nowhere.org/elsewhere/x");
  EXPECT_EQ(Challenge("Basic", "realm=\"other\""), 0);
  EXPECT_EQ(Generate(HT_AA_CHALLENGED), "Basic Og==");  // a lone colon
}

TEST_F(SchemeTest, DigestReproducesTheRfcExample) {
  EXPECT_EQ(Challenge("Digest",
                      "realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
                      "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\""),
            0);
  std::string first = Generate(HT_AA_CHALLENGED);
  EXPECT_EQ(first.rfind("Digest username=\"Mufasa\",realm=\"testrealm@host.com\",", 0), 0u) << first;
  EXPECT_EQ(Param(first, "uri"), "/dir/index.html");
  // The server offers two kinds of protection and the plain "auth" is taken.
  EXPECT_EQ(Param(first, "qop"), "auth");
  EXPECT_EQ(Param(first, "nc"), "00000001");
  EXPECT_EQ(Param(first, "cnonce"), "0a4f113b");
  EXPECT_EQ(Param(first, "response"), "6629fae49393a05397450978507c4ef1");
  EXPECT_EQ(Param(first, "opaque"), "5ccc069c403ebaf9f0171e9517f40e41");
  // Reusing the nonce raises the count to 2. The count is part of what is hashed, so the response
  // changes although address and password do not.
  std::string second = Generate(HT_AA_ADVANCE);
  EXPECT_EQ(Param(second, "nc"), "00000002");
  EXPECT_NE(Param(second, "response"), Param(first, "response"));
  // A next nonce starts the count again.
  HTResponse_addChallenge(response, "authentication-info", "nextnonce=\"fresh\"");
  // The module is found as "digest" here and as "Digest" above, so the lookup ignores case.
  EXPECT_EQ(HTDigest_updateInfo(request, response, HTAA_findModule("digest"), 200), 0);
  std::string third = Generate(HT_AA_ADVANCE);
  EXPECT_EQ(Param(third, "nonce"), "fresh");
  EXPECT_EQ(Param(third, "nc"), "00000001");
}

TEST_F(SchemeTest, DigestWithoutQopAndWithOtherAlgorithms) {
  EXPECT_EQ(Challenge("Digest", "realm=\"r\", nonce=\"n1\""), 0);
  // Without qop in the challenge there is no count and no client nonce either, and the three
  // parameters are left out of the header.
  std::string header = Generate(HT_AA_CHALLENGED);
  EXPECT_EQ(Param(header, "qop"), "(absent)");
  EXPECT_EQ(Param(header, "nc"), "(absent)");
  EXPECT_EQ(Param(header, "cnonce"), "(absent)");
  // Without qop the response is MD5(HA1:nonce:HA2).
  auto md5 = [](const std::string& s) {
    MD5_CTX c;
    MD5Init(&c);
    MD5Update(&c, s.data(), unsigned(s.size()));
    unsigned char d[16];
    MD5Final(d, &c);
    char hex[33];
    for (int i = 0; i < 16; i++) snprintf(hex + 2 * i, 3, "%02x", d[i]);
    return std::string(hex);
  };
  // HA1 is made from user, realm and password, HA2 from method and path. The expected value is
  // built here step by step from the default prompts.
  EXPECT_EQ(Param(header, "response"),
            md5(md5("Mufasa:r:Circle Of Life") + ":n1:" + md5("GET:/dir/index.html")));
  // An algorithm the module does not handle is refused while the challenge is parsed, before the
  // user is asked for a password.
  EXPECT_EQ(Challenge("Digest", "realm=\"s\", nonce=\"n\", algorithm=SHA-256"), -1);
}

TEST_F(SchemeTest, DigestDomainsOfOtherServersAreIgnored) {
  EXPECT_EQ(Challenge("Digest", "realm=\"r\", nonce=\"n\", domain=\"/docs/ http://evil.example/ https://www.nowhere.org/x/\""),
            0);
  // Asks for the user and password once, so that the requests in advance below have credentials to
  // send.
  Generate(HT_AA_CHALLENGED);
  EXPECT_NE(Generate(HT_AA_ADVANCE, "http://www.nowhere.org/docs/a"), "(none)");
  EXPECT_EQ(Generate(HT_AA_ADVANCE, "http://evil.example/a"), "(none)");
  // The same host under https is another server, since its port differs, and naming it in domain
  // does not extend the space to it.
  EXPECT_EQ(Generate(HT_AA_ADVANCE, "https://www.nowhere.org/x/a"), "(none)");
}
