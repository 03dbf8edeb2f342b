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
  std::vector<char> out(bytes.size() / 3 * 4 + 8);
  int n = HTUU_encode(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()), out.data());
  EXPECT_EQ(size_t(n), strlen(out.data()));
  return out.data();
}

std::string Decode(const char* text, int size = 64) {
  unsigned char out[64] = {};
  int n = HTUU_decode(text, out, size);
  return std::string(reinterpret_cast<char*>(out), size_t(std::min(n, size)));
}

int64_t now = 1000000;
int64_t Clock() { return now; }
std::vector<std::string> freed;
int Free(void* context) {
  freed.push_back(static_cast<const char*>(context));
  return 1;
}

class AuthTest : public ::testing::Test {
protected:
  void SetUp() override {
    HTLibInit(0);
    HTUTree_setClock(Clock);
    freed.clear();
  }
  void TearDown() override {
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
  EXPECT_EQ(HTUU_decode("YWJjZGVm", nullptr, 0), 6);
  EXPECT_EQ(Decode("YWJjZGVm", 4), "abcd");  // never beyond the room given
}

TEST_F(AuthTest, TreesAreKeyedByNameHostAndPortAndExpire) {
  HTUTree* a = HTUTree_new("auth", "h", 80, Free);
  HTUTree* b = HTUTree_new("auth", "h", 8080, Free);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_EQ(HTUTree_new("auth", "h", 80, Free), a);
  EXPECT_EQ(HTUTree_find("news", "h", 80), nullptr);
  static char ctx[] = "ctx";
  EXPECT_EQ(HTUTree_addNode(a, "realm", "http://h/*", ctx), 1);
  now += HT_UTREE_TIMEOUT + 1;
  EXPECT_EQ(HTUTree_find("auth", "h", 80), nullptr);
  EXPECT_EQ(freed, std::vector<std::string>{"ctx"});
  HTUTree* fresh = HTUTree_new("auth", "h", 80, Free);
  EXPECT_EQ(HTUTree_findNode(fresh, "realm", "http://h/x"), nullptr);
}

TEST_F(AuthTest, NewestMatchingTemplateWinsAndNodesCanBeReplacedAndDeleted) {
  HTUTree* t = HTUTree_new("auth", "h", 80, Free);
  static char dir[] = "dir", file[] = "file", other[] = "other";
  HTUTree_addNode(t, "outer", "http://h/a/*", dir);
  HTUTree_addNode(t, "inner", "http://h/a/b.html*", file);
  EXPECT_EQ(HTUTree_findNode(t, nullptr, "http://h/a/b.html"), file);
  EXPECT_EQ(HTUTree_findNode(t, nullptr, "http://h/a/c.html"), dir);
  EXPECT_EQ(HTUTree_findNode(t, "outer", "http://elsewhere/"), dir);  // the realm first
  EXPECT_EQ(HTUTree_replaceNode(t, nullptr, "http://h/a/b.html", other), 1);
  EXPECT_EQ(freed, std::vector<std::string>{"file"});
  EXPECT_EQ(HTUTree_findNode(t, "inner", nullptr), other);
  EXPECT_EQ(HTUTree_deleteNode(t, nullptr, "http://h/a/b.html"), 1);
  EXPECT_EQ(HTUTree_findNode(t, nullptr, "http://h/a/b.html"), dir);
  EXPECT_EQ(HTUTree_replaceNode(t, "none", "http://x/", other), 0);
}
