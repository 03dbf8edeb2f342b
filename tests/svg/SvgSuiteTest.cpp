// The resvg test suite (../shared/suites/resvg-tests) drawn as the program
// shows an SVG file: ReadImageFile at the reference picture's size, with the
// suite's fonts visible to the program's font lookup. Each file is compared
// with its reference by the suite's rule (no channel off by more than 1) and
// a tolerant one (at most 1% of the pixels off by more than 32 in a channel).
// A file failing the tolerant rule must be in SvgSuiteFailures.txt with its
// count of pixels off and the reason SvgSuiteRules.txt gives for its content;
// a listed file that passes, or whose count changed, fails too, so that the
// list follows the renderer. VELUNOR_UPDATE_REFERENCES=1 writes the list
// anew from a run of the whole suite; VELUNOR_SVG_SUITE_STRIDE=n draws every
// n-th file only; VELUNOR_SVG_SUITE_KEEP=folder keeps our pictures of failing
// files; VELUNOR_SVG_SUITE names the suite's folder when it lies elsewhere;
// VELUNOR_SVG_SUITE_PEER=1 counts rsvg-convert's pictures by the same rules;
// VELUNOR_SVG_SUITE_ONLY=regex draws the files whose names it matches;
// VELUNOR_SVG_SUITE_CHECK=1 checks each failing file's rule (below).
#include "QuietRegex.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>

#include "ShippedFonts.h"
#include "References.h"
#include "Suites.h"
#include "imaging/ImageFile.h"
#include "agg_svg_builder.h"
#include "agg_svg_text.h"
#include "svg/SvgEntryPoints.h"
#include "sys/FontServices.h"

namespace {

constexpr int kShards = 8;
// The suite's rule: no channel off by more than this.
constexpr int kStrictDifference = 1;
// The tolerant rule: at most kTolerantShare of the pixels off by more than
// kTolerantDifference.
constexpr int kTolerantDifference = 32;
constexpr double kTolerantShare = 0.01;

std::string ListPath(const char* name) { return std::string(VELUNOR_SOURCE_ROOT) + "/tests/svg/" + name; }

size_t Stride() {
  if (const char* s = getenv("VELUNOR_SVG_SUITE_STRIDE")) return size_t(std::max(1, atoi(s)));
  return 1;  // the whole suite takes under a minute under the sanitizers
}

std::string ReadFile(const std::string& path) { return ReadSuiteFile(path); }

void Walk(const std::string& folder, const std::string& relative, std::vector<std::string>* out) {
  DIR* d = opendir(folder.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    std::string full = folder + "/" + n;
    struct stat st;
    if (stat(full.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      Walk(full, relative + n + "/", out);
    else if (n.size() > 4 && n.compare(n.size() - 4, 4, ".svg") == 0)
      out->push_back(relative + n);
  }
  closedir(d);
}

// A behaviour outside what the renderer draws, known by a file's content,
// and how to take it out of a file (its matches replaced by their first
// group, or by nothing), when it can be.
struct RULE {
  std::regex pattern;
  std::string reason;
  bool removable = false;
  std::regex removal;
};

// Lines "<ECMAScript regular expression><TAB><reason>[<TAB><removal>]",
// first match wins.
std::vector<RULE> ReadRules() {
  std::vector<RULE> out;
  std::ifstream in(ListPath("SvgSuiteRules.txt"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    size_t second = line.find('\t', tab + 1);
    RULE r;
    r.pattern = std::regex(line.substr(0, tab));
    r.reason = line.substr(tab + 1, second == std::string::npos ? second : second - tab - 1);
    if (second != std::string::npos) {
      r.removable = true;
      r.removal = std::regex(line.substr(second + 1));
    }
    out.push_back(std::move(r));
  }
  return out;
}

const char* const Unexplained = "fault: drawn otherwise than described";

// A failing file's rule: the first its content matches, else none (a fault
// of a behaviour the renderer means to draw).
const RULE* RuleOf(const std::vector<RULE>& rules, const std::string& text) {
  for (const RULE& r : rules)
    if (std::regex_search(text, r.pattern)) return &r;
  return nullptr;
}

std::string ReasonOf(const std::vector<RULE>& rules, const std::string& text) {
  const RULE* r = RuleOf(rules, text);
  return r ? r->reason : Unexplained;
}

struct LISTED {
  long off = 0;  // pixels off by more than the tolerant difference
  std::string reason;
};

// Lines "<file><TAB><pixels off><TAB><reason>".
std::map<std::string, LISTED> ReadList() {
  std::map<std::string, LISTED> out;
  for (const auto& f : ReadTabbedLines(ListPath("SvgSuiteFailures.txt"), 3)) out[f[0]] = {atol(f[1].c_str()), f[2]};
  return out;
}

struct RESULT {
  bool drawn = false;
  long strict = 0;    // pixels off by more than the strict difference
  long off = 0;       // pixels off by more than the tolerant difference
  long pixels = 0;
  bool Strict() const { return drawn && strict == 0; }
  bool Tolerant() const { return drawn && double(off) <= kTolerantShare * double(pixels); }
};

int Premultiplied(int channel, int alpha) { return (channel * alpha + 127) / 255; }


std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The reference read by libpng itself, as RGBA rows not premultiplied.
struct PICTURE {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

bool ReadReference(const std::string& path, PICTURE& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGBA;
  out.width = int(image.width);
  out.height = int(image.height);
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  return out.width > 0 && out.height > 0;
}

// Our pixmap (32 bits, alpha first, not premultiplied) as RGBA rows.
PICTURE Rows(PXMP& p) {
  PICTURE out;
  out.width = p.width;
  out.height = p.height;
  out.rgba.resize(size_t(p.width) * size_t(p.height) * 4);
  for (int y = 0; y < p.height; ++y) {
    const uint8_t* a = p.Row(y);
    uint8_t* b = out.rgba.data() + size_t(y) * size_t(p.width) * 4;
    for (int x = 0; x < p.width; ++x, a += 4, b += 4) {
      b[0] = a[1];
      b[1] = a[2];
      b[2] = a[3];
      b[3] = a[0];
    }
  }
  return out;
}

// Neither premultiplied: compared premultiplied so that the colour of a
// transparent pixel does not count.
RESULT Compare(const PICTURE& ours, const PICTURE& theirs) {
  RESULT r;
  r.pixels = long(theirs.width) * theirs.height;
  if (ours.width != theirs.width || ours.height != theirs.height) return r;
  r.drawn = true;
  for (size_t i = 0; i < theirs.rgba.size(); i += 4) {
    const uint8_t* a = ours.rgba.data() + i;
    const uint8_t* b = theirs.rgba.data() + i;
    int worst = std::abs(a[3] - b[3]);
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(Premultiplied(a[c], a[3]) - Premultiplied(b[c], b[3])));
    r.strict += worst > kStrictDifference;
    r.off += worst > kTolerantDifference;
  }
  return r;
}

// VELUNOR_SVG_SUITE_PEER=1 draws with rsvg-convert instead, the suite's
// fonts given to it through a fontconfig file, for its counts alone.
bool Peer() { return getenv("VELUNOR_SVG_SUITE_PEER") && std::string(getenv("VELUNOR_SVG_SUITE_PEER")) == "1"; }

// A file drawn by rsvg-convert at a size, with the suite's fonts.
bool DrawWithPeer(const std::string& svg, int width, int height, const std::string& suite, PICTURE& drawn) {
  static const std::string scratch = [&] {
    char folder[] = "/tmp/svg-suite-peer-XXXXXX";
    std::string f = mkdtemp(folder) ? folder : "/tmp";
    std::ofstream conf(f + "/fonts.conf");
    conf << "<?xml version='1.0'?><fontconfig><include ignore_missing='yes'>/etc/fonts/fonts.conf</include><dir>"
         << suite << "/fonts</dir></fontconfig>\n";
    return f;
  }();
  std::string out = scratch + "/peer.png";
  std::remove(out.c_str());
  std::string command = "FONTCONFIG_FILE='" + scratch + "/fonts.conf' rsvg-convert -w " + std::to_string(width) +
                        " -h " + std::to_string(height) + " -o '" + out + "' '" + svg + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0 && ReadReference(out, drawn);
}

RESULT DrawByPeer(const std::string& svg, const PICTURE& theirs, const std::string& suite) {
  PICTURE drawn;
  if (!DrawWithPeer(svg, theirs.width, theirs.height, suite, drawn)) {
    RESULT r;
    r.pixels = long(theirs.width) * theirs.height;
    return r;
  }
  return Compare(drawn, theirs);
}

RESULT Draw(const std::string& svg, const std::string& png, const std::string& suite, PXMP& ours) {
  RESULT r;
  PICTURE theirs;
  if (!ReadReference(png, theirs)) return r;
  r.pixels = long(theirs.width) * theirs.height;
  if (Peer()) return DrawByPeer(svg, theirs, suite);
  std::u16string name = Wide(svg);
  if (!ReadImageFile(name.c_str(), ours, nullptr, AREA(0, 0, theirs.width, theirs.height), nullptr, 0)) return r;
  if (ours.depth != 32) return r;
  return Compare(Rows(ours), theirs);
}

// VELUNOR_SVG_SUITE_CHECK=1 puts each failing file's rule to the test: the
// rule's behaviour is taken out of the file and the rest drawn by us and by
// rsvg-convert. When the two agree, the behaviour was the file's one
// difference; when they do not, the rule hides another difference (ours to
// mend, or the peer's), and the file is named with the pixels apart.
bool Checking() { return getenv("VELUNOR_SVG_SUITE_CHECK") && std::string(getenv("VELUNOR_SVG_SUITE_CHECK")) == "1"; }

enum class VERDICT { Unchecked, Confirmed, NothingTaken, Differs, NotDrawn };

const char* VerdictName(VERDICT v) {
  switch (v) {
    case VERDICT::Unchecked: return "unchecked (no removal)";
    case VERDICT::Confirmed: return "confirmed";
    case VERDICT::NothingTaken: return "the removal finds nothing";
    case VERDICT::Differs: return "differs without the behaviour";
    case VERDICT::NotDrawn: return "not drawn";
  }
  return "";
}

// The file's own rule is checked with every other behaviour the file shows
// (text beside a filter, say) taken out too.
VERDICT CheckRule(const std::vector<RULE>& rules, const std::string& file, const std::string& text,
                  const std::string& suite, const PICTURE& reference, long& apart, PXMP& ours, PICTURE& peer) {
  apart = 0;
  const RULE* rule = RuleOf(rules, text);
  if (!rule || !rule->removable) return VERDICT::Unchecked;
  std::string reduced = std::regex_replace(text, rule->removal, "$1");
  if (reduced == text) return VERDICT::NothingTaken;
  for (const RULE& other : rules)
    if (&other != rule && other.removable && std::regex_search(text, other.pattern))
      reduced = std::regex_replace(reduced, other.removal, "$1");
  // Beside a link to the suite's resources, at the file's own depth, so
  // that its relative references still lead there.
  static const std::string scratch = [&] {
    char folder[] = "/tmp/svg-suite-check-XXXXXX";
    std::string f = mkdtemp(folder) ? folder : "/tmp";
    (void)!symlink((suite + "/resources").c_str(), (f + "/resources").c_str());
    return f;
  }();
  std::string path = scratch + "/tests/" + file;
  std::string command = "mkdir -p '" + path.substr(0, path.rfind('/')) + "'";
  if (std::system(command.c_str()) != 0) return VERDICT::NotDrawn;
  {
    std::ofstream out(path, std::ios::binary);
    out << reduced;
  }
  std::u16string name = Wide(path);
  if (!DrawWithPeer(path, reference.width, reference.height, suite, peer) ||
      !ReadImageFile(name.c_str(), ours, nullptr, AREA(0, 0, reference.width, reference.height), nullptr, 0) ||
      ours.depth != 32)
    return VERDICT::NotDrawn;
  RESULT r = Compare(Rows(ours), peer);
  apart = r.off;
  return r.Tolerant() ? VERDICT::Confirmed : VERDICT::Differs;
}

// The program's font set-up, with the suite's fonts among the system's.
void SetUpFonts(const std::string& suite) {
  static bool done = false;
  if (done) return;
  done = true;
  std::string folders = suite + "/fonts";
  if (const char* had = getenv("FONTDIRS")) folders += std::string(":") + had;
  setenv("FONTDIRS", folders.c_str(), 1);
  ConnectFontServices();
  agg::svg::set_font_engine(&ShippedFontEngine());
  agg::svg::set_font_finder(nullptr);
  RegisterSvgImages();
}

struct COUNT {
  int strict = 0, tolerant = 0, total = 0, listed = 0;
  COUNT& operator+=(const COUNT& o) {
    strict += o.strict, tolerant += o.tolerant, total += o.total, listed += o.listed;
    return *this;
  }
  void Print(const std::string& what) const {
    std::cout << "resvg " << what << ": " << strict << " strict, " << tolerant << " tolerant of " << total << ", "
              << listed << " listed\n";
  }
};

class SvgSuite : public ::testing::TestWithParam<int> {};

TEST_P(SvgSuite, EveryFileButTheListedOnesMatchesItsPicture) {
  const bool whole = UpdatingReferences();
  if (whole && GetParam() != 0) GTEST_SKIP() << "shard 0 runs the whole suite";
  const char* other = getenv("VELUNOR_SVG_SUITE");
  const std::string root = other && *other ? other : SuitePath("resvg-tests");
  std::vector<std::string> all;
  Walk(root + "/tests", "", &all);
  if (all.empty()) GTEST_SKIP() << "resvg-tests not found beside the project";
  std::sort(all.begin(), all.end());
  SetUpFonts(root);
  const size_t stride = whole ? 1 : Stride();
  std::vector<RULE> rules = ReadRules();
  std::map<std::string, LISTED> known = ReadList();
  std::map<std::string, COUNT> counts;
  std::map<std::string, LISTED> failing;
  std::map<std::string, int> verdicts;
  const char* keep = getenv("VELUNOR_SVG_SUITE_KEEP");
  const char* only = whole ? nullptr : getenv("VELUNOR_SVG_SUITE_ONLY");
  const std::regex chosen(only && *only ? only : "");
  int unexpected = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    if (i % stride != 0 || (!whole && int((i / stride) % kShards) != GetParam())) continue;
    const std::string& file = all[i];
    if (only && *only && !std::regex_search(file, chosen)) continue;
    const std::string svg = root + "/tests/" + file;
    const std::string png = svg.substr(0, svg.size() - 4) + ".png";
    struct stat st;
    if (stat(png.c_str(), &st) != 0) continue;
    PXMP ours;
    RESULT r = Draw(svg, png, root, ours);
    COUNT& count = counts[file.substr(0, file.find('/'))];
    ++count.total;
    count.strict += r.Strict();
    count.tolerant += r.Tolerant();
    auto entry = known.find(file);
    if (r.Tolerant()) {
      if (entry != known.end() && !whole && !Peer()) ADD_FAILURE() << file << " passes now: take it off the list";
      continue;
    }
    ++count.listed;
    const std::string text = ReadFile(svg);
    LISTED now{r.drawn ? r.off : -1, ReasonOf(rules, text)};
    failing[file] = now;
    if (Checking()) {
      PICTURE reference;
      long apart = 0;
      PXMP reducedOurs;
      PICTURE reducedPeer;
      VERDICT v = ReadReference(png, reference)
                      ? CheckRule(rules, file, text, root, reference, apart, reducedOurs, reducedPeer)
                      : VERDICT::NotDrawn;
      verdicts[now.reason + ": " + VerdictName(v)]++;
      if (v != VERDICT::Confirmed && v != VERDICT::Unchecked) {
        std::cout << "check " << file << ": " << VerdictName(v) << " (" << apart << " pixels apart) [" << now.reason
                  << "]\n";
        if (keep && reducedOurs.IsValid()) {
          std::u16string out = Wide(std::string(keep) + "/" + std::to_string(i) + "-reduced.png");
          WritePngFile(reducedOurs, out.c_str(), 0, 0);
        }
      }
    }
    if (keep && r.drawn && !Peer()) {
      std::u16string out = Wide(std::string(keep) + "/" + std::to_string(i) + ".png");
      WritePngFile(ours, out.c_str(), 0, 0);
      std::cout << "kept " << i << ".png: " << file << "\n";
    }
    if (whole || Peer()) continue;
    if (entry == known.end()) {
      if (++unexpected <= 50) ADD_FAILURE() << file << ": " << now.off << " pixels off, not on the list";
    } else if (entry->second.off != now.off || entry->second.reason != now.reason) {
      ADD_FAILURE() << file << ": listed with " << entry->second.off << " pixels off (" << entry->second.reason
                    << "), now " << now.off << " (" << now.reason << ")";
    }
  }
  PrintCounts(counts);
  PrintListedReasons("resvg", failing);
  for (const auto& [verdict, n] : verdicts) std::cout << "resvg rule " << verdict << ": " << n << "\n";
  if (whole && !Peer()) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& [file, l] : failing) rows.push_back({file, std::to_string(l.off), l.reason});
    WriteTabbedLines(ListPath("SvgSuiteFailures.txt"),
                     "# resvg-tests files drawn with more than 1% of their pixels off by more than 32:\n"
                     "# <file><TAB><pixels off, -1 when not drawn><TAB><reason from SvgSuiteRules.txt>.\n"
                     "# Written by VELUNOR_UPDATE_REFERENCES=1 on tests/svg/svg_SvgSuiteTest.\n",
                     rows);
  }
}

INSTANTIATE_TEST_SUITE_P(Shard, SvgSuite, ::testing::Range(0, kShards));

}  // namespace
