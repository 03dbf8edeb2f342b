// The CSS reftests of the csswg suite beside the project: each test and the
// references it names (rel=match, rel=mismatch) are fetched from their files
// and painted off screen at 800 x 600 as a page layer paints them, with the
// suite's Ahem font among the installed ones; a test passes when its picture
// equals one of its match references' (they are alternatives) and differs
// from every mismatch reference's. A test whose only differing pixels are
// those of black in one picture and 0x080808 in the other, the near-black an
// element without a colour paints its text and borders in, fails as
// "near-black". A failure must be on CssReftestFailures.txt with the result
// it gave, its reason the first rule of CssReftestRules.txt that matches the
// file; VELUNOR_UPDATE_REFERENCES=1 writes the entries of the tests run
// anew.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CssSuitePages.h"
#include "TempDir.h"
#include "imaging/ImageFile.h"
#include "imaging/Pixmap.h"

namespace {

using namespace CssSuite;

// How many times a result the list does not keep is judged again.
constexpr int RejudgeLimit = 3;

// The longest wait for one page on the real clock: far above any page's
// time, so that only a page that never completes fails it.
constexpr long PageWaitMs = 120000;
// Each run is split into shards, each its own CTest test; a test goes to the
// shard of its first reference, so that a shard paints a shared reference once.
constexpr int Shards = 16;

std::string SourcePath(const std::string& relative) { return std::string(VELUNOR_SOURCE_ROOT) + "/" + relative; }
bool Updating() {
  const char* u = getenv("VELUNOR_UPDATE_REFERENCES");
  return u && std::string(u) == "1";
}

int ShardOf(const REFTEST& t) { return int(std::hash<std::string>()(t.references[0].first) % Shards); }

// A page's picture, or why there is none.
struct SHOT {
  PXMP picture;
  std::string fault;
};

SHOT Paint(const std::string& path) {
  SHOT s;
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    s.fault = "missing";
    return s;
  }
  PAGE_SHOT shot;
  shot.waitMs = PageWaitMs;
  if (!RenderPageOffScreen(path.c_str(), s.picture, AREA(0, 0, PageWidth, PageHeight), shot, nullptr, nullptr))
    s.fault = "unpainted";
  else if (!shot.complete)
    s.fault = "incomplete";
  return s;
}

// The pixels that differ between two pictures (every pixel when the sizes
// do) and, when all of them are one colour in the second picture, the
// colours: " each #<first> for #<second>" when they are one colour in the
// first too, else " within #<first> for #<second>" with the highest of each
// channel in the first (antialiased text of one colour over the second).
struct DIFFERENCE {
  long pixels = 0;
  std::string shade;
};

DIFFERENCE Differing(const PXMP& a, const PXMP& b) {
  DIFFERENCE d;
  if (a.width != b.width || a.height != b.height || a.depth != b.depth) {
    d.pixels = long(PageWidth) * PageHeight;
    return d;
  }
  int bytes = a.depth / 8;
  const uint8_t *first = nullptr, *second = nullptr;
  uint8_t highest[4] = {0, 0, 0, 0};
  bool uniform = true, under = true;
  for (int y = 0; y < a.height; ++y) {
    const uint8_t* p = a.Row(y);
    const uint8_t* q = b.Row(y);
    for (int x = 0; x < a.width; ++x) {
      if (memcmp(p + x * bytes, q + x * bytes, size_t(bytes)) == 0) continue;
      if (!d.pixels++) first = p + x * bytes, second = q + x * bytes;
      uniform = uniform && memcmp(first, p + x * bytes, size_t(bytes)) == 0;
      under = under && memcmp(second, q + x * bytes, size_t(bytes)) == 0;
      for (int i = 0; i < bytes && i < 4; ++i) highest[i] = std::max(highest[i], p[x * bytes + i]);
    }
  }
  if (d.pixels && under && bytes >= 3) {
    // Rows hold the colour bytes after any alpha byte, red first.
    auto hex = [&](const uint8_t* c) {
      char text[8];
      snprintf(text, sizeof text, "%02x%02x%02x", c[bytes - 3], c[bytes - 2], c[bytes - 1]);
      return std::string(text);
    };
    d.shade = (uniform ? " each #" + hex(first) : " within #" + hex(highest)) + " for #" + hex(second);
  }
  return d;
}

// The near-black the engine paints text and borders in for an element
// without a colour.
constexpr uint8_t NearBlack = 0x08;

// Whether some pixels differ and every one of them is what black and the
// near-black grey give, one picture's text or border in each: pure black in
// one and the near-black in the other (at least one such pixel), or, on the
// edges of smoothed text, a grey lighter in every colour by the share of the
// near-black its coverage gives, always in the same picture. The alpha is
// unchanged; no other difference, however small, is taken for it.
bool NearBlackOnly(const PXMP& test, const PXMP& reference) {
  if (test.width != reference.width || test.height != reference.height || test.depth != reference.depth) return false;
  // 32-bit pixels are alpha, red, green, blue; 24-bit ones red, green, blue.
  int bytes = test.depth / 8, first = test.depth == 32 ? 1 : 0;
  if (test.depth != 32 && test.depth != 24) return false;
  long differing = 0;
  int lighter = 0;  // +1 the test is the lighter picture, -1 the reference
  bool core = false;  // a pixel black in one and the near-black in the other
  for (int y = 0; y < test.height; ++y) {
    const uint8_t* t = test.Row(y);
    const uint8_t* r = reference.Row(y);
    for (int x = 0; x < test.width; ++x, t += bytes, r += bytes) {
      if (memcmp(t, r, size_t(bytes)) == 0) continue;
      if (first && t[0] != r[0]) return false;
      int shift = int(t[first]) - int(r[first]);
      if (shift == 0 || shift > NearBlack || shift < -NearBlack) return false;
      // A smoothed edge covering a share of the pixel shifts it by that
      // share of the near-black: within one step of it.
      int darker = shift > 0 ? r[first] : t[first];
      int share = NearBlack * (255 - darker);
      int magnitude = shift > 0 ? shift : -shift;
      if (magnitude * 255 <= share - 255 || magnitude * 255 >= share + 255) return false;
      for (int c = first + 1; c < bytes; ++c)
        if (int(t[c]) - int(r[c]) != shift) return false;
      core = core || (magnitude == NearBlack && darker == 0);
      int side = shift > 0 ? 1 : -1;
      if (lighter && side != lighter) return false;
      lighter = side;
      differing++;
    }
  }
  return differing > 0 && core;
}

// VELUNOR_CSS_REFTEST_PICTURES=folder keeps the pictures of a test that
// differs from its reference there, as "<path with _>.png" and "...-ref.png".
void KeepPictures(const std::string& file, PXMP& test, PXMP& reference) {
  const char* folder = getenv("VELUNOR_CSS_REFTEST_PICTURES");
  if (!folder) return;
  std::string base = std::string(folder) + "/" + file;
  std::replace(base.begin() + long(strlen(folder)) + 1, base.end(), '/', '_');
  std::u16string a(base.begin(), base.end()), b = a + u"-ref.png";
  a += u".png";
  WritePngFile(test, a.c_str(), 0, 0);
  WritePngFile(reference, b.c_str(), 0, 0);
}

// The result of one test: empty for a pass, else its kind and measure:
// "differs <pixels>" from the first match reference when it equals none of
// them (several match references are alternatives, such as a colour
// rounded up or down), "near-black <pixels>" when those differ only so
// (NearBlackOnly), "equals" a mismatch one, "<fault> test|reference".
std::string Judge(const std::string& root, const REFTEST& t, std::map<std::string, SHOT>& references) {
  SHOT test = Paint(root + t.file);
  if (!test.fault.empty()) return test.fault + " test";
  std::string differs;
  bool matched = false;
  SHOT* first = nullptr;
  for (const auto& [path, match] : t.references) {
    auto it = references.find(path);
    if (it == references.end()) it = references.emplace(path, Paint(root + path)).first;
    SHOT& ref = it->second;
    if (!ref.fault.empty()) return ref.fault + " reference";
    DIFFERENCE differing = Differing(test.picture, ref.picture);
    if (match && !differing.pixels) matched = true;
    if (match && differing.pixels && differs.empty()) {
      differs = NearBlackOnly(test.picture, ref.picture) ? "near-black " + std::to_string(differing.pixels)
                                                         : "differs " + std::to_string(differing.pixels) + differing.shade;
      first = &ref;
    }
    if (!match && !differing.pixels) return "equals";
  }
  if (matched || differs.empty()) return "";
  KeepPictures(t.file, test.picture, first->picture);
  return differs;
}

// "<rule> => <reason>" lines of the rules file: "path <prefix>" matches the
// test's path, "flag <word>" a word of its flags, "text <words>" its source
// or its first reference's (without case; "exact <words>" with case; "\n"
// in either stands for a line feed), "result <text>" the start of its
// result, "shade #<test colour> for #<reference colour>" a result whose
// differing pixels are all the reference colour in the reference and the
// test colour (or shades up to it) in the test, and "any" every test; rules
// joined by " & " match together.
struct RULE {
  std::string kind, what, reason;
  std::vector<std::pair<std::string, std::string>> also;  // further conditions joined by " & "
};

std::vector<RULE> ReadRules(const std::string& path) {
  std::vector<RULE> rules;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t arrow = line.find(" => ");
    if (arrow == std::string::npos) continue;
    std::string head = line.substr(0, arrow);
    std::vector<std::pair<std::string, std::string>> conditions;
    for (size_t start = 0;;) {
      size_t join = head.find(" & ", start);
      std::string one = head.substr(start, join == std::string::npos ? std::string::npos : join - start);
      size_t space = one.find(' ');
      conditions.push_back({one.substr(0, space), space == std::string::npos ? "" : one.substr(space + 1)});
      if (join == std::string::npos) break;
      start = join + 3;
    }
    RULE r;
    for (auto& [kind, what] : conditions)
      for (size_t at; (kind == "text" || kind == "exact") && (at = what.find("\\n")) != std::string::npos;)
        what.replace(at, 2, "\n");
    r.kind = conditions[0].first;
    r.what = conditions[0].second;
    r.also.assign(conditions.begin() + 1, conditions.end());
    r.reason = line.substr(arrow + 4);
    rules.push_back(r);
  }
  return rules;
}

// The folder a test is counted in: css21's sections, the other suites whole.
std::string CountFolder(const std::string& file) {
  size_t first = file.find('/');
  size_t second = file.find('/', first + 1);
  if (file.compare(0, first, "css21") != 0 || second == std::string::npos) return file.substr(0, first);
  return file.substr(0, second);
}

// The style sheets a page imports by "@import" with a quoted address, read
// from beside the page (a sheet the page names is part of what it tests).
std::string ImportedSheets(const std::string& root, const std::string& file, const std::string& page) {
  std::string folder = file.substr(0, file.rfind('/') + 1), sheets;
  for (size_t at = page.find("@import"); at != std::string::npos; at = page.find("@import", at + 7)) {
    size_t open = page.find_first_of("\"'\n;", at + 7);
    if (open == std::string::npos || (page[open] != '"' && page[open] != '\'')) continue;
    size_t close = page.find(page[open], open + 1);
    if (close == std::string::npos) continue;
    std::string address = page.substr(open + 1, close - open - 1);
    if (address.find(':') == std::string::npos && address.find("..") == std::string::npos)
      sheets += ReadFile(root + folder + address);
  }
  return sheets;
}

std::string ReasonFor(const std::vector<RULE>& rules, const std::string& root, const REFTEST& t,
                      const std::string& result) {
  std::string source, text;
  auto holds = [&](const std::string& kind, const std::string& what) {
    if (kind == "result") return result.rfind(what, 0) == 0;
    if (kind == "shade")
      return result.find(" each " + what) != std::string::npos || result.find(" within " + what) != std::string::npos;
    if (kind == "path") return t.file.rfind(what, 0) == 0;
    if (kind == "flag") return t.flags.find(" " + what + " ") != std::string::npos;
    if (kind == "text" || kind == "exact") {
      if (source.empty()) {
        std::string page = ReadFile(root + t.file);
        source = page + ImportedSheets(root, t.file, page) + ReadFile(root + t.references[0].first);
      }
      if (kind == "exact") return source.find(what) != std::string::npos;
      if (text.empty()) text = Lower(source);
      return text.find(Lower(what)) != std::string::npos;
    }
    return kind == "any";
  };
  for (const RULE& r : rules) {
    // "<rule> & <rule>" holds when both do.
    bool all = holds(r.kind, r.what);
    for (size_t i = 0; all && i < r.also.size(); ++i) all = holds(r.also[i].first, r.also[i].second);
    if (all) return r.reason;
  }
  return "fault: not yet mended (" + CountFolder(t.file) + ")";
}

// The list: "<file> <result> => <reason>".
struct LISTED {
  std::string result, reason;
};

std::map<std::string, LISTED> ReadListed(const std::string& path) {
  std::map<std::string, LISTED> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t space = line.find(' '), arrow = line.find(" => ");
    if (space == std::string::npos || arrow == std::string::npos || arrow < space) continue;
    out[line.substr(0, space)] = {line.substr(space + 1, arrow - space - 1), line.substr(arrow + 4)};
  }
  return out;
}

void WriteList(const std::string& path, const std::map<std::string, LISTED>& listed);

// Rewrites under a lock the list's entries of the tests this shard ran.
void UpdateList(const std::string& path, const std::set<std::string>& ran, const std::map<std::string, LISTED>& now) {
  int fd = open((path + ".lock").c_str(), O_CREAT | O_RDWR, 0644);
  ASSERT_GE(fd, 0);
  flock(fd, LOCK_EX);
  std::map<std::string, LISTED> listed = ReadListed(path);
  for (const std::string& file : ran) listed.erase(file);
  for (const auto& [file, entry] : now) listed[file] = entry;
  WriteList(path, listed);
  flock(fd, LOCK_UN);
  close(fd);
  unlink((path + ".lock").c_str());
}

void WriteList(const std::string& path, const std::map<std::string, LISTED>& listed) {
  std::ofstream out(path);
  out << "# CSS reftests that fail, with the result each gave (\"differs <pixels>\"\n"
         "# from a match reference, \"near-black <pixels>\" where those are black there\n"
         "# and 0x080808 in the test, \"equals\" a mismatch reference, or a page that\n"
         "# was \"missing\", \"unpainted\" or \"incomplete\") and, after \" => \", the\n"
         "# first rule of CssReftestRules.txt that matches it.\n"
         "# Written by a run with VELUNOR_UPDATE_REFERENCES=1.\n";
  for (const auto& [file, entry] : listed) out << file << " " << entry.result << " => " << entry.reason << "\n";
}

// The first word of a result: a change of it is a change of the kind.
std::string Kind(const std::string& result) { return result.substr(0, result.find(' ')); }

class CssReftests : public ::testing::TestWithParam<int> {};

TEST_P(CssReftests, PaintLikeTheirReferences) {
  // VELUNOR_CSS_REFTEST_ONLY keeps the tests whose path holds its text;
  // VELUNOR_CSS_REFTEST_STRIDE=n every n-th test: 4 by default under CI on
  // two cores or fewer, so that the run stays within a few minutes there.
  const char* only = getenv("VELUNOR_CSS_REFTEST_ONLY");
  size_t stride = getenv("CI") && std::thread::hardware_concurrency() <= 2 ? 4 : 1;
  if (const char* s = getenv("VELUNOR_CSS_REFTEST_STRIDE")) stride = size_t(std::max(1, atoi(s)));
  const std::string root = SuitePath("csswg-test/");
  struct stat info;
  if (stat(root.c_str(), &info) != 0) GTEST_SKIP() << "csswg-test not found beside the project";
  ASSERT_TRUE(PreparePages());

  std::vector<REFTEST> tests;
  size_t reftests = 0;
  for (REFTEST& t : ListTests(root))
    if ((!only || t.file.find(only) != std::string::npos) && reftests++ % stride == 0 && ShardOf(t) == GetParam())
      tests.push_back(std::move(t));
  ASSERT_FALSE(tests.empty());
  std::sort(tests.begin(), tests.end(), [](const REFTEST& a, const REFTEST& b) {
    return a.references[0].first != b.references[0].first ? a.references[0].first < b.references[0].first
                                                          : a.file < b.file;
  });

  const std::string listPath = SourcePath("tests/workspace/CssReftestFailures.txt");
  std::vector<RULE> rules = ReadRules(SourcePath("tests/workspace/CssReftestRules.txt"));
  std::map<std::string, LISTED> listed = ReadListed(listPath), failures;
  std::map<std::string, SHOT> references;
  std::set<std::string> ran;
  struct COUNT {
    int pass = 0, total = 0, listed = 0;
  };
  std::map<std::string, COUNT> counts;
  std::ofstream outcomes;
  std::string outcomesPath = getenv("VELUNOR_CSS_REFTEST_RAN") ? getenv("VELUNOR_CSS_REFTEST_RAN") : "";
  std::string outcomeLines;
  for (const REFTEST& t : tests) {
    // A reference no later test of the shard names is let go.
    if (!references.empty() && !references.count(t.references[0].first)) references.clear();
    std::string result = Judge(root, t, references);
    // A result the list does not keep is judged again, afresh, a few times,
    // so that one slip of a loaded machine does not fail the shard.
    auto it = listed.find(t.file);
    auto unexpected = [&] { return it == listed.end() ? !result.empty() : Kind(it->second.result) != Kind(result); };
    for (int again = 0; !Updating() && again < RejudgeLimit && unexpected(); ++again) {
      std::map<std::string, SHOT> fresh;
      result = Judge(root, t, fresh);
    }
    ran.insert(t.file);
    COUNT& count = counts[CountFolder(t.file)];
    count.total++;
    if (result.empty()) count.pass++;
    if (listed.count(t.file)) count.listed++;
    if (!result.empty()) failures[t.file] = {result, ReasonFor(rules, root, t, result)};
    outcomeLines += t.file + " " + (result.empty() ? "pass" : result) + "\n";
  }
  for (const auto& [folder, count] : counts)
    std::cout << "css reftests " << folder << ": " << count.pass << " of " << count.total << " passed, "
              << count.listed << " listed\n";
  // VELUNOR_CSS_REFTEST_RAN=file adds every test of the run with its result.
  if (!outcomesPath.empty()) {
    int fd = open(outcomesPath.c_str(), O_CREAT | O_WRONLY | O_APPEND, 0644);
    ASSERT_GE(fd, 0);
    flock(fd, LOCK_EX);
    ASSERT_EQ(write(fd, outcomeLines.data(), outcomeLines.size()), ssize_t(outcomeLines.size()));
    flock(fd, LOCK_UN);
    close(fd);
  }
  // Only the entries of the tests run change, whatever the selection.
  if (Updating()) {
    UpdateList(listPath, ran, failures);
    return;
  }
  int unexpected = 0, fixed = 0;
  for (const auto& [file, failure] : failures) {
    auto it = listed.find(file);
    if (it == listed.end()) {
      ADD_FAILURE() << file << ": " << failure.result << " (" << failure.reason << ")";
      if (++unexpected > 50) break;
    } else if (Kind(it->second.result) != Kind(failure.result)) {
      ADD_FAILURE() << file << ": " << failure.result << " where the list keeps " << it->second.result;
    } else if (it->second.result != failure.result) {
      std::cout << "css reftest changed: " << file << " " << it->second.result << " -> " << failure.result << "\n";
    }
  }
  for (const std::string& file : ran)
    if (listed.count(file) && !failures.count(file)) {
      std::cout << "css reftest now passes: " << file << "\n";
      fixed++;
    }
  if (fixed) std::cout << fixed << " tests of the list now pass\n";
}

INSTANTIATE_TEST_SUITE_P(Shard, CssReftests, ::testing::Range(0, Shards));

// Every entry of the list gives the reason of the first rule that matches its
// test, so that a rule changed shows in the list; VELUNOR_UPDATE_REFERENCES=1
// writes the reasons anew from the rules without painting.
TEST(CssReftestList, EveryEntryGivesTheReasonOfItsFirstRule) {
  const std::string root = SuitePath("csswg-test/");
  struct stat info;
  if (stat(root.c_str(), &info) != 0) GTEST_SKIP() << "csswg-test not found beside the project";
  const std::string listPath = SourcePath("tests/workspace/CssReftestFailures.txt");
  std::vector<RULE> rules = ReadRules(SourcePath("tests/workspace/CssReftestRules.txt"));
  std::map<std::string, LISTED> listed = ReadListed(listPath);
  std::map<std::string, int> reasons;
  for (auto& [file, entry] : listed) {
    REFTEST t = ReadTest(root, file);
    ASSERT_FALSE(t.references.empty()) << file << " is no reftest of the suite";
    std::string reason = ReasonFor(rules, root, t, entry.result);
    if (Updating())
      entry.reason = reason;
    else
      EXPECT_EQ(entry.reason, reason) << file;
    reasons[entry.reason]++;
  }
  if (Updating()) WriteList(listPath, listed);
  std::vector<std::pair<int, std::string>> largest;
  for (const auto& [reason, n] : reasons) largest.push_back({n, reason});
  std::sort(largest.rbegin(), largest.rend());
  for (const auto& [n, reason] : largest) std::cout << "css reftests listed " << n << ": " << reason << "\n";
}

// The runner's own reading of tests: references resolved against the
// test's folder, every rel=match/mismatch link in its order, the flags.
TEST(CssReftestReading, LinksAreResolvedAgainstTheTestsFolder) {
  TempDir dir;
  std::string root = dir.file("") + "/";
  system(("mkdir -p '" + root + "a/b'").c_str());
  std::ofstream(root + "a/b/t.xht") << "<html><head><link rel=\"author\" href=\"x.htm\"/>"
                                       "<LINK href='../ref.xht' REL='match'><link rel=mismatch href=./no.htm>"
                                       "<meta name=\"flags\" content=\"ahem image\"/></head></html>";
  REFTEST t = ReadTest(root, "a/b/t.xht");
  ASSERT_EQ(t.references.size(), 2u);
  EXPECT_EQ(t.references[0], std::make_pair(std::string("a/ref.xht"), true));
  EXPECT_EQ(t.references[1], std::make_pair(std::string("a/b/no.htm"), false));
  EXPECT_EQ(t.flags, " ahem image ");
  // Blanks around an address are not part of it.
  std::ofstream(root + "a/b/u.html") << "<link rel='match' href=' ../ref.xht\n'><link rel=mismatch href='  '>";
  REFTEST u = ReadTest(root, "a/b/u.html");
  ASSERT_EQ(u.references.size(), 1u);
  EXPECT_EQ(u.references[0], std::make_pair(std::string("a/ref.xht"), true));
  EXPECT_EQ(Resolve("a/b/t.xht", "/c/r.htm"), "c/r.htm");
  EXPECT_EQ(Resolve("a/b/t.xht", "../../../r.htm"), "r.htm");
}

// A rule's text is looked for in the page, the sheets it imports by a quoted
// address beside it, and its reference; addresses out of its folder or with
// a scheme are not read.
TEST(CssReftestReading, RuleTextsReachImportedSheets) {
  TempDir dir;
  std::string root = dir.file("") + "/";
  system(("mkdir -p '" + root + "a/support'").c_str());
  std::ofstream(root + "a/t.xht") << "<style>@import \"support/s.css\"; @import '../o.css'; @import url(u.css);"
                                     "@import 'http://x/h.css';</style>";
  std::ofstream(root + "a/r.xht") << "<p>reference</p>";
  std::ofstream(root + "a/support/s.css") << "@charset \"Shift-JIS\"; p { color: green }";
  std::ofstream(root + "o.css") << "outside";
  std::ofstream(root + "a/u.css") << "unquoted";
  REFTEST t{"a/t.xht", {{"a/r.xht", true}}, ""};
  const struct {
    const char* rule;
    const char* reason;
  } cases[] = {
      {"text shift-jis => not built: a", "not built: a"},
      {"text <p>REFERENCE => kept: b", "kept: b"},
      {"text outside => kept: c", "fault: not yet mended (a)"},
      {"text unquoted => kept: d", "fault: not yet mended (a)"},
  };
  for (const auto& c : cases) {
    std::ofstream(root + "rules.txt") << c.rule << "\n";
    EXPECT_EQ(ReasonFor(ReadRules(root + "rules.txt"), root, t, "differs 1"), c.reason) << c.rule;
  }
}

// Tags are found in the page's own text, its letters folded as they are
// compared: a name cut off by the text's end, or only partly there, is none.
TEST(CssReftestReading, NamesAreFoundWhateverTheirCase) {
  const size_t none = std::string::npos;
  struct {
    const char* text;
    const char* needle;
    size_t from, at;
  } cases[] = {
      {"<p><LiNk rel=match>", "<link", 0, 3},  {"<link><LINK>", "<link", 1, 6},
      {"<lin", "<link", 0, none},                {"<li<link", "<link", 0, 3},
      {"x<META", "<meta", 0, 1},                 {"aBc", "bc", 0, 1},
      {"abc", "bc", 2, none},                    {"abc", "", 3, 3},
      {"abc", "a", 9, none},                     {"[link]", "<link", 0, none},
  };
  for (auto& c : cases)
    EXPECT_EQ(FindFolded(c.text, c.needle, c.from), c.at) << c.text << " / " << c.needle << " from " << c.from;
}

// Two local pages that draw the same square pass as match and fail as
// mismatch; a page that differs fails with the count of its pixels.
TEST(CssReftestReading, PagesAreJudgedByTheirPixels) {
  ASSERT_TRUE(PreparePages());
  TempDir dir;
  std::string root = dir.file("") + "/";
  std::ofstream(root + "t.html") << "<style>div{width:100px;height:50px;background:green}</style><div></div>";
  std::ofstream(root + "r.html") << "<div style='width:100px;height:50px;background:green'></div>";
  std::ofstream(root + "w.html") << "<div style='width:101px;height:50px;background:green'></div>";
  std::map<std::string, SHOT> refs;
  REFTEST t{"t.html", {{"r.html", true}}, ""};
  EXPECT_EQ(Judge(root, t, refs), "");
  t.references = {{"r.html", false}};
  EXPECT_EQ(Judge(root, t, refs), "equals");
  t.references = {{"w.html", true}};
  EXPECT_EQ(Judge(root, t, refs), "differs 50 each #ffffff for #008000");
  // Shades over one reference colour name the highest of each channel.
  std::ofstream(root + "s.html") << "<div style='width:100px;height:50px;background:#000'></div>"
                                    "<div style='width:100px;height:1px;background:#040404'></div>"
                                    "<div style='width:100px;height:1px;background:#080800'></div>";
  std::ofstream(root + "k.html") << "<div style='width:100px;height:52px;background:#000'></div>";
  REFTEST shades{"s.html", {{"k.html", true}}, ""};
  EXPECT_EQ(Judge(root, shades, refs), "differs 200 within #080804 for #000000");
  // Match references are alternatives; a mismatch one still fails it.
  t.references = {{"w.html", true}, {"r.html", true}};
  EXPECT_EQ(Judge(root, t, refs), "");
  t.references = {{"w.html", true}, {"r.html", true}, {"r.html", false}};
  EXPECT_EQ(Judge(root, t, refs), "equals");
  t.references = {{"none.html", true}};
  EXPECT_EQ(Judge(root, t, refs), "missing reference");
  // A border without a colour is near-black where the reference is black;
  // one that is red is not.
  std::ofstream(root + "b.html") << "<div style='width:100px;height:0;border-bottom:50px solid'></div>";
  std::ofstream(root + "black.html") << "<div style='width:100px;height:50px;background:black'></div>";
  std::ofstream(root + "red.html") << "<div style='width:100px;height:0;border-bottom:50px solid red'></div>";
  REFTEST border{"b.html", {{"black.html", true}}, ""}, red{"red.html", {{"black.html", true}}, ""};
  EXPECT_EQ(Judge(root, border, refs), "near-black 5000");
  EXPECT_EQ(Judge(root, red, refs), "differs 5000 each #ff0000 for #000000");
}

// A test is near-black only where each differing pixel is black in one
// picture and exactly 0x080808 in the other, or a smoothed edge of such text
// (a grey lighter in every colour by its share of the near-black), always in
// the same picture, alpha and all.
TEST(CssReftestReading, NearBlackIsOnlyBlackPaintedAsTheEnginesNearBlack) {
  struct CASE {
    const char* name;
    uint32_t reference[2], test[2];  // 0xAARRGGBB of two pixels, the rest alike
    bool nearBlack;
  };
  const CASE cases[] = {
      {"black painted near-black", {0xFF000000, 0xFF000000}, {0xFF080808, 0xFF080808}, true},
      {"one pixel alone", {0xFF000000, 0xFF000000}, {0xFF000000, 0xFF080808}, true},
      {"the reference is the near-black one", {0xFF080808, 0xFF000000}, {0xFF000000, 0xFF000000}, true},
      {"a smoothed edge beside a core pixel", {0xFF000000, 0xFF7F7F7F}, {0xFF080808, 0xFF838383}, true},
      {"a smoothed edge alone", {0xFFFFFFFF, 0xFF7F7F7F}, {0xFFFFFFFF, 0xFF838383}, false},
      {"a mid grey lightened by 8", {0xFF000000, 0xFF808080}, {0xFF080808, 0xFF888888}, false},
      {"lighter in one picture, darker in the other", {0xFF000000, 0xFF080808}, {0xFF080808, 0xFF000000}, false},
      {"a pixel lighter by more", {0xFF000000, 0xFF000000}, {0xFF080808, 0xFF090909}, false},
      {"a pixel darker than near-black", {0xFF000000, 0xFF000000}, {0xFF080808, 0xFF070707}, false},
      {"one channel left black", {0xFF000000, 0xFF000000}, {0xFF080808, 0xFF080800}, false},
      {"white painted near-black", {0xFF000000, 0xFFFFFFFF}, {0xFF080808, 0xFF080808}, false},
      {"alpha changed", {0xFF000000, 0xFF000000}, {0xFF080808, 0x80080808}, false},
      {"nothing differs", {0xFF000000, 0xFF000000}, {0xFF000000, 0xFF000000}, false},
  };
  auto set = [](PXMP& p, int x, int y, uint32_t argb) {
    uint8_t* at = p.Row(y) + x * 4;
    at[0] = uint8_t(argb >> 24), at[1] = uint8_t(argb >> 16), at[2] = uint8_t(argb >> 8), at[3] = uint8_t(argb);
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    // 3 x 2 pictures, white but for the two pixels.
    PXMP reference, test;
    ASSERT_TRUE(reference.Configure(3, 2, 32, 0, 0) && test.Configure(3, 2, 32, 0, 0));
    for (PXMP* p : {&reference, &test})
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) set(*p, x, y, 0xFFFFFFFF);
    set(reference, 0, 0, c.reference[0]), set(test, 0, 0, c.test[0]);
    set(reference, 2, 1, c.reference[1]), set(test, 2, 1, c.test[1]);
    EXPECT_EQ(NearBlackOnly(test, reference), c.nearBlack);
  }
  // Pictures of different sizes are never near-black.
  PXMP small, large;
  ASSERT_TRUE(small.Configure(2, 2, 32, 0, 0) && large.Configure(3, 2, 32, 0, 0));
  EXPECT_FALSE(NearBlackOnly(small, large));
}

// A script's change of a table part's border lays the table out again as
// if the page had loaded so: each page changes one part at load and must
// paint as the page written with the change.
TEST(CssReftestReading, TablesChangedByScriptsPaintAsLoaded) {
  ASSERT_TRUE(PreparePages());
  struct CASE {
    const char* name;
    const char* table;  // the table's attributes
    const char* part;   // the changed part's attributes before the change
    const char* tag;    // the changed part: td, tr or table
    const char* after;  // its style after the change
  };
  const CASE cases[] = {
      {"collapsed cell: none to solid", "style='border-collapse:collapse'", "style='border-style:none'", "td",
       "border-style:solid"},
      {"collapsed cell: wider", "style='border-collapse:collapse'", "style='border-width:2px'", "td",
       "border-width:16px"},
      {"collapsed cell: hidden", "style='border-collapse:collapse'", "", "td", "border-style:hidden"},
      {"collapsed row: solid", "style='border-collapse:collapse'", "style='border:6px none red'", "tr",
       "border:6px solid red"},
      {"collapsed table: double", "", "style='border-collapse:collapse;border:12px none blue'", "table",
       "border-collapse:collapse;border:12px double blue"},
      {"separate cell: none to solid", "", "style='border-style:none'", "td", "border-style:solid"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string root = dir.file("") + "/";
    // The page before the change, with the script that makes it, and after it.
    enum { Before, Scripted, After };
    auto page = [&](int kind) {
      std::string sheet = "<style>td{border:4px solid green;padding:2px} table{margin:20px}</style>";
      std::string target = std::string(" id=target ") + (kind == After ? "style='" + std::string(c.after) + "'" : c.part);
      std::string script = kind == Scripted ? std::string("<script>function change(){document.getElementById("
                                                          "'target').setAttribute('style','") + c.after + "')}</script>"
                                            : "";
      auto on = [&](const char* tag) { return std::string(c.tag) == tag ? target : std::string(); };
      return "<html><head>" + sheet + script + "</head><body" + (kind == Scripted ? " onload='change()'" : "") +
             "><table " + c.table + on("table") + "><tr><td>a</td><td>b</td><td>c</td></tr><tr" + on("tr") +
             "><td>d</td><td" + on("td") + ">e</td><td>f</td></tr><tr><td>g</td><td>h</td><td>i</td></tr>"
             "</table></body></html>";
    };
    std::ofstream(root + "before.html") << page(Before);
    std::ofstream(root + "t.html") << page(Scripted);
    std::ofstream(root + "after.html") << page(After);
    std::map<std::string, SHOT> refs;
    REFTEST changed{"t.html", {{"after.html", true}}, ""}, unchanged{"before.html", {{"after.html", false}}, ""};
    EXPECT_EQ(Judge(root, unchanged, refs), "");
    EXPECT_EQ(Judge(root, changed, refs), "");
  }
}

}  // namespace
