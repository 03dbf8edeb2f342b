// The shared AVM1 movie suite (../shared/suites/swf-avm1) played as the
// player's loop plays a movie, on the test clock: each test's movie runs for
// its frames or ticks, the scripted input of its input.json given between
// frames, and its "Trace:" log is compared with the expected log (within the
// test's approximations) and its named pictures with theirs (within their
// tolerance). A test that does not pass must be in MovieSuiteFailures.txt
// with the signature of its outcome and the reason MovieSuiteRules.txt gives;
// a listed test that passes, or whose outcome changed, fails too, so that the
// list follows the player. VELUNOR_UPDATE_REFERENCES=1 writes the list anew
// from a run of the whole suite; VELUNOR_MOVIE_SUITE_ONLY=regex plays the
// tests whose names it matches; VELUNOR_MOVIE_SUITE_KEEP=folder keeps our
// logs and pictures of the tests that do not pass.
#include "QuietRegex.h"

#include <dirent.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AudioVideo.h"
#include "GoldenFrames.h"
#include "LogLines.h"
#include "HostFonts.h"
#include "Player.h"
#include "RuntimeKit.h"
#include "SuiteJson.h"
#include "References.h"
#include "Suites.h"
#include "Timeline.h"
#include "core/Clock.h"

namespace {

constexpr int kShards = 8;
// The suite's tests play at most this many frames here; a test asking more is
// cut (none of the shared half does).
constexpr int kMostFrames = 2000;

std::string ListPath(const char* name) { return std::string(VELUNOR_SOURCE_ROOT) + "/tests/kinetor/" + name; }

// ---- test.toml: the keys the runner reads, by their dotted path ----

struct CHECK {
  int tolerance = 0;
  long outliers = 0;
};

struct PICTURE_RULE {
  std::string name;
  int trigger = -1;  // -1: after the last frame
  std::vector<CHECK> checks;
  bool knownFailure = false;  // the suite's own player does not draw it either
};

struct CASE {
  std::string name;  // folder below the suite, e.g. "avm1/add2"
  std::string folder;
  int frames = 1;
  bool knownFailure = false;
  std::string expected = "output.txt";  // else the first subtest's log
  double epsilon = -1;  // < 0: no approximations
  bool bareNumbers = false;
  std::vector<std::string> numberPatterns;
  std::vector<PICTURE_RULE> pictures;
  PAIR viewport{0, 0};  // the canvas when the test gives one, else the movie's size
  std::string quality;  // the renderer's quality the test asks for ("low", "high"...)
};

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// A dotted key with its quotes taken off: a."b.c".d -> {a, b.c, d}.
std::vector<std::string> KeyPath(const std::string& key) {
  std::vector<std::string> out(1);
  bool quoted = false;
  for (char c : Trim(key)) {
    if (c == '"')
      quoted = !quoted;
    else if (c == '.' && !quoted)
      out.emplace_back();
    else if (quoted || (c != ' ' && c != '\t'))
      out.back() += c;
  }
  return out;
}

std::string StripComment(const std::string& line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); i++) {
    if (line[i] == '"' && (i == 0 || line[i - 1] != '\\')) quoted = !quoted;
    if (line[i] == '#' && !quoted) return line.substr(0, i);
  }
  return line;
}

PICTURE_RULE& Picture(CASE& c, const std::string& name) {
  for (PICTURE_RULE& p : c.pictures)
    if (p.name == name) return p;
  c.pictures.push_back({name, -1, {}});
  return c.pictures.back();
}

CASE ReadCase(const std::string& root, const std::string& name) {
  CASE c;
  c.name = name;
  c.folder = root + "/" + name;
  std::istringstream in(ReadSuiteFile(c.folder + "/test.toml"));
  std::vector<std::string> section;
  bool arrayItem = false;
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(StripComment(line));
    if (line.empty()) continue;
    if (line[0] == '[') {
      arrayItem = line.compare(0, 2, "[[") == 0;
      std::string inner = line.substr(arrayItem ? 2 : 1);
      inner = inner.substr(0, inner.find(']'));
      section = KeyPath(inner);
      if (arrayItem && section.size() == 3 && section[0] == "image_comparisons" && section[2] == "checks")
        Picture(c, section[1]).checks.push_back({});
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::vector<std::string> key = section;
    for (const std::string& k : KeyPath(line.substr(0, eq))) key.push_back(k);
    std::string value = Trim(line.substr(eq + 1));
    const std::string& last = key.back();
    if (key.size() == 1 && (last == "num_frames" || last == "num_ticks")) {
      c.frames = std::clamp(atoi(value.c_str()), 1, kMostFrames);
    } else if (key.size() == 2 && key[0] == "player_options" && last == "viewport_dimensions") {
      std::smatch w, h;
      if (std::regex_search(value, w, std::regex("width *= *(\\d+)")) &&
          std::regex_search(value, h, std::regex("height *= *(\\d+)")))
        c.viewport = PAIR(std::stoi(w[1]), std::stoi(h[1]));
    } else if (key.size() == 2 && key[0] == "player_options" && last == "with_renderer") {
      std::smatch q;
      if (std::regex_search(value, q, std::regex("quality *= *\"(\\w+)\""))) c.quality = q[1];
    } else if (key[0] == "known_failure") {
      c.knownFailure = value != "false";
    } else if (key.size() == 3 && key[0] == "subtests" && last == "output_path") {
      if (c.expected == "output.txt" && !ReadSuiteFile(c.folder + "/output.txt").size())
        c.expected = value.size() > 2 ? value.substr(1, value.size() - 2) : value;
    } else if (key.size() == 2 && key[0] == "approximations") {
      if (last == "epsilon") c.epsilon = atof(value.c_str());
      if (last == "bare_numbers") c.bareNumbers = value == "true";
      if (last == "number_patterns") {
        // ["(\\d+\\.\\d+)"]: TOML's escapes undone.
        std::regex item("\"((?:[^\"\\\\]|\\\\.)*)\"");
        for (std::sregex_iterator i(value.begin(), value.end(), item), e; i != e; ++i) {
          std::string p, raw = (*i)[1];
          for (size_t k = 0; k < raw.size(); k++) p += raw[k] == '\\' && k + 1 < raw.size() ? raw[++k] : raw[k];
          c.numberPatterns.push_back(p);
        }
      }
    } else if (key.size() >= 3 && key[0] == "image_comparisons") {
      PICTURE_RULE& p = Picture(c, key[1]);
      bool inCheck = key.size() == 4 && key[2] == "checks";
      if (inCheck && p.checks.empty()) p.checks.push_back({});
      CHECK* check = inCheck ? &p.checks.back() : nullptr;
      if (!check && (last == "tolerance" || last == "max_outliers")) {
        if (p.checks.empty()) p.checks.push_back({});
        check = &p.checks.front();
      }
      if (last == "trigger") p.trigger = value == "\"last\"" ? -1 : atoi(value.c_str());
      if (key.size() == 3 && last == "known_failure") p.knownFailure = value != "false";
      if (check && last == "tolerance") check->tolerance = atoi(value.c_str());
      if (check && last == "max_outliers") check->outliers = atol(value.c_str());
    }
  }
  for (PICTURE_RULE& p : c.pictures)
    if (p.checks.empty()) p.checks.push_back({});
  return c;
}

// ---- input.json: a list of records of plain values ----

using JSON = SUITE_JSON;

std::vector<JSON> ReadInput(const std::string& folder) {
  JSON list;
  if (!SUITE_JSON_READER::Load(folder + "/input.json", list) || list.kind != JSON::Array) return {};
  return list.items;
}

// ---- playing ----

long long wallClock = 0;
long long SuiteWallClock() { return wallClock + ClockMs(); }

// Serves movies and variables from the test's folder by relative address; fonts
// from the shipped DejaVu faces.
struct SUITE_HOST : ANMT {
  std::string folder;
  HOST_FONTS* fonts = nullptr;
  int FetchDocument(const char* address, unsigned kind, unsigned, const char* target, unsigned) override {
    if (!address || (kind != FETCH_MOVIE && kind != FETCH_VARIABLES)) return 0;
    std::string path = address;
    if (path.compare(0, 7, "file://") == 0) path.erase(0, 7);
    path = path.substr(0, path.find('?'));
    if (path.empty()) return 0;
    if (path[0] != '/') path = folder + "/" + path;
    std::string bytes = ReadSuiteFile(path);
    if (bytes.empty()) return 0;
    FEED feed;
    feed.kind = kind == FETCH_MOVIE ? FEED_MOVIE : FEED_VARIABLES;
    feed.target.Load(target ? target : "");
    if (!lock.On()) return 0;
    int ok = feed.bytes.Load(reinterpret_cast<const unsigned char*>(bytes.data()), long(bytes.size())) &&
             feeds.AppendItem(&feed);
    lock.Off();
    return ok;
  }
  FREE_FONT* GrantFont(const char16_t* family, unsigned kind, unsigned style, int size, const char*) override {
    return fonts ? fonts->Grant(family, kind, style, size) : nullptr;
  }
  int RenderText(TEXT<char16_t>& text, FREE_FONT* font, int colour, PXMP& target, int x, int y) override {
    return fonts ? fonts->Render(text, font, colour, target, x, y) : 0;
  }
  void ReleaseFont(FREE_FONT* font) override {
    if (fonts) fonts->Release(font);
  }
};

HOST_FONTS& Fonts() {
  static HOST_FONTS fonts{RuntimeFile16("fnt/").c_str()};
  return fonts;
}

// Shift, modifier 2, above a host key's value.
constexpr uint32_t kShiftModifier = HostKeyBackTab & ~HostKeyTab;

uint32_t HostKey(const JSON* key, char16_t& character) {
  character = 0;
  if (!key) return 0;
  if (key->kind == JSON::Object) {
    const JSON* c = key->Get(u"Char");
    if (!c) c = key->Get(u"Numpad");
    if (!c || c->text.empty()) return 0;
    character = c->text[0];
    return character;
  }
  static const std::map<std::u16string, uint32_t> named = {
      {u"Tab", HostKeyTab},       {u"Enter", HostKeyEnter}, {u"Escape", HostKeyEscape}, {u"Backspace", HostKeyBackspace},
      {u"Delete", HostKeyDelete}, {u"Left", HostKeyLeft},   {u"Right", HostKeyRight},   {u"Up", HostKeyUp},
      {u"Down", HostKeyDown},     {u"Home", HostKeyHome},   {u"End", HostKeyEnd},       {u"PageUp", HostKeyPageUp},
      {u"PageDown", HostKeyPageDown}, {u"Insert", HostKeyInsert}};
  if (key->text == u"Space") return character = u' ';
  auto found = named.find(key->text);
  return found == named.end() ? 0 : found->second;
}

struct OUTCOME {
  std::string log;
  std::string diagnostics;  // the player's other lines
  std::map<std::string, PXMP> pictures;  // by name, taken at their trigger
};

struct SESSION {
  const CASE& test;
  std::vector<std::string> traces;  // outlives the player: its unloads may trace
  SUITE_HOST host;
  FLSH player;
  bool shift = false;

  explicit SESSION(const CASE& c) : test(c) {}
  ~SESSION() { player.script.log = nullptr; }

  void Give(const JSON& e) {
    const JSON* type = e.Get(u"type");
    if (!type) return;
    MOVIE_EVNT event{};
    if (const JSON* pos = e.Get(u"pos"); pos && pos->items.size() == 2) {
      event.pointer.x = int(std::lround(pos->items[0].number));
      event.pointer.y = int(std::lround(pos->items[1].number));
      event.pointer.button = 1;
    }
    const std::u16string& t = type->text;
    if (t == u"MouseMove" || t == u"MouseDown" || t == u"MouseUp") {
      const JSON* button = e.Get(u"btn");
      if (button && button->text != u"Left") event.pointer.button = 2;
      // A pointer pressed or released elsewhere got there first, as a window
      // reports the motion before the button.
      if (t != u"MouseMove" && PAIR(event.pointer.x, event.pointer.y) != player.pointer) {
        MOVIE_EVNT move = event;
        move.base.kind = InputMove;
        player.HandleEvent(move);
      }
      event.base.kind = t == u"MouseMove" ? InputMove : t == u"MouseDown" ? InputPress : InputRelease;
      player.HandleEvent(event);
    } else if (t == u"KeyDown" || t == u"KeyUp") {
      const JSON* key = e.Get(u"key");
      if (key && key->kind == JSON::String && (key->text == u"LeftShift" || key->text == u"RightShift")) {
        shift = t == u"KeyDown";
        return;
      }
      char16_t character;
      uint32_t code = HostKey(key, character);
      if (!code) return;
      event.base.kind = t == u"KeyDown" ? InputKeyDown : InputKeyUp;
      // A key with Shift held carries the modifier (Tab with it is Shift-Tab).
      event.key.combined = code | (shift ? kShiftModifier : 0);
      event.key.keyValue = code;
      if (character) {
        event.key.characters[0] = character;
        event.key.count = 1;
      }
      player.HandleEvent(event);
    }
  }

  OUTCOME Play() {
    OUTCOME out;
    wallClock = 1600000000000LL - ClockMs();
    player.script.clock = SuiteWallClock;
    LogInto(player.script, traces);
    host.folder = test.folder;
    host.fonts = &Fonts();
    if (!player.Configure(&host)) return out;
    player.settings = player.settings.load() & ~uint32_t(SettingSounds);
    player.SetAddress(("file://" + test.folder + "/test.swf").c_str(), nullptr, 1);
    if (!host.FetchDocument("test.swf", FETCH_MOVIE, 0, "", 0)) return out;
    player.TakeSources();
    PAIR size = test.viewport.x > 0 && test.viewport.y > 0 ? test.viewport : player.movieSize;
    if (size.x < 1 || size.y < 1 || !player.SetDimensions(size)) return out;
    std::vector<JSON> input = ReadInput(test.folder);
    size_t next = 0;
    long timerDue = 0;
    for (int frame = 1; frame <= test.frames; frame++) {
      if (frame > 1) AdvanceClock(long(std::max<uint32_t>(player.frameInterval, 1)));
      if (host.feeds.first) player.TakeSources();
      if (player.imports.first) player.ResumeImports();
      if (player.timers.first) player.ServiceTimers(timerDue);
      player.PlayFrame(ClockMs());
      for (const PICTURE_RULE& p : test.pictures)
        if (p.trigger == frame || (p.trigger < 0 && frame == test.frames)) Keep(out.pictures[p.name]);
      // After each frame, the last one too, comes the input up to the next wait.
      for (; next < input.size(); next++) {
        const JSON* type = input[next].Get(u"type");
        if (type && type->text == u"Wait") {
          next++;
          break;
        }
        Give(input[next]);
      }
    }
    for (const std::string& t : traces)
      (t.compare(0, 7, "Trace: ") ? out.diagnostics : out.log) += (t.compare(0, 7, "Trace: ") ? t : t.substr(7)) + "\n";
    return out;
  }

  void Keep(PXMP& into) {
    if (!into.Configure(player.plotter.width, player.plotter.height, 32, 0, 0)) return;
    for (int y = 0; y < into.height; y++)
      std::memcpy(into.Row(y), player.plotter.Row(y), size_t(into.width) * 4);
  }
};

// ---- comparing ----

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::string t = text;
  for (size_t at; (at = t.find("\r\n")) != std::string::npos;) t.erase(at, 1);
  std::istringstream in(t);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

bool Near(double a, double b, double epsilon) {
  if (a == b || (std::isnan(a) && std::isnan(b))) return true;
  double d = std::fabs(a - b);
  return d <= epsilon || d <= epsilon * std::max(std::fabs(a), std::fabs(b));
}

bool IsNumber(const std::string& s, double& value) {
  if (s.empty()) return false;
  char* end = nullptr;
  value = std::strtod(s.c_str(), &end);
  return end && *end == 0;
}

bool SameLine(const CASE& c, const std::string& ours, const std::string& theirs) {
  if (ours == theirs) return true;
  if (c.epsilon < 0) return false;
  double a, b;
  if (c.bareNumbers && IsNumber(ours, a) && IsNumber(theirs, b)) return Near(a, b, c.epsilon);
  for (const std::string& pattern : c.numberPatterns) {
    std::regex r(pattern);
    std::sregex_iterator i(ours.begin(), ours.end(), r), j(theirs.begin(), theirs.end(), r), e;
    std::string restA, restB;
    size_t lastA = 0, lastB = 0;
    bool ok = true;
    for (; i != e && j != e; ++i, ++j) {
      restA += ours.substr(lastA, size_t(i->position(1)) - lastA);
      restB += theirs.substr(lastB, size_t(j->position(1)) - lastB);
      lastA = size_t(i->position(1) + i->length(1));
      lastB = size_t(j->position(1) + j->length(1));
      ok = ok && Near(atof((*i)[1].str().c_str()), atof((*j)[1].str().c_str()), c.epsilon);
    }
    if (i != e || j != e) continue;
    if (ok && restA + ours.substr(lastA) == restB + theirs.substr(lastB)) return true;
  }
  return false;
}

bool SameLog(const CASE& c, const std::string& ours, const std::string& theirs) {
  std::vector<std::string> a = Lines(ours), b = Lines(theirs);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (!SameLine(c, a[i], b[i])) return false;
  return true;
}

// Pixels off by more than the check's tolerance in a colour channel; -1 when
// the sizes differ or the reference cannot be read.
long Outliers(const PXMP& ours, const std::string& reference, int tolerance) {
  std::vector<uint8_t> argb;
  int w = 0, h = 0;
  if (!pngframes::ReadPng(reference, argb, w, h) || w != ours.width || h != ours.height) return -1;
  long off = 0;
  for (int y = 0; y < h; y++) {
    const uint8_t* a = ours.Row(y);
    const uint8_t* b = argb.data() + size_t(y) * size_t(w) * 4;
    for (int x = 0; x < w; x++, a += 4, b += 4) {
      int worst = 0;
      for (int k = 1; k < 4; k++) worst = std::max(worst, std::abs(a[k] - b[k]));
      off += worst > tolerance;
    }
  }
  return off;
}

// Whether every pixel off by more than the tolerance lies on an edge of both
// pictures: each changes colour by more than the tolerance within one pixel of
// it (where anti-aliasing or snapping to whole pixels draws an edge otherwise).
// A shape or line missing from either picture leaves pixels off away from
// that picture's edges.
bool OffOnlyOnEdges(const PXMP& ours, const std::string& reference, int tolerance) {
  std::vector<uint8_t> argb;
  int w = 0, h = 0;
  if (!pngframes::ReadPng(reference, argb, w, h) || w != ours.width || h != ours.height) return false;
  auto theirs = [&](int x, int y) { return argb.data() + (size_t(y) * size_t(w) + size_t(x)) * 4; };
  auto mine = [&](int x, int y) { return ours.Row(y) + size_t(x) * 4; };
  auto apart = [&](const uint8_t* a, const uint8_t* b) {
    for (int k = 1; k < 4; k++)
      if (std::abs(a[k] - b[k]) > tolerance) return true;
    return false;
  };
  auto onEdge = [&](auto at, int x, int y) {
    for (int dy = -1; dy <= 1; dy++)
      for (int dx = -1; dx <= 1; dx++)
        if (x + dx >= 0 && x + dx < w && y + dy >= 0 && y + dy < h && apart(at(x, y), at(x + dx, y + dy))) return true;
    return false;
  };
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      if (apart(mine(x, y), theirs(x, y)) && !(onEdge(theirs, x, y) && onEdge(mine, x, y))) return false;
  return true;
}

// 64-bit FNV-1a, for outcomes kept in the list.
uint64_t Hash(const std::string& s, uint64_t h = 1469598103934665603ULL) {
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ULL;
  return h;
}

struct RESULT {
  bool log = false;
  int pictures = 0, picturesPassed = 0;
  std::string signature;  // what the list keeps: our log's hash and each picture's outliers
  int picturesOffKnown = 0;  // pictures off that the suite's own player does not draw either
  bool Passes() const { return log && picturesPassed == pictures; }
};

RESULT Judge(const CASE& c, const OUTCOME& o, const std::string& expected) {
  RESULT r;
  r.log = SameLog(c, o.log, expected);
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Hash(o.log)));
  r.signature = std::string(r.log ? "log ok" : "log ") + (r.log ? "" : hash);
  for (const PICTURE_RULE& p : c.pictures) {
    r.pictures++;
    auto taken = o.pictures.find(p.name);
    bool passed = taken != o.pictures.end();
    std::string counts;
    for (const CHECK& check : p.checks) {
      long off = taken == o.pictures.end()
                     ? -1
                     : Outliers(taken->second, c.folder + "/" + p.name + ".expected.png", check.tolerance);
      passed = passed && off >= 0 && off <= check.outliers;
      counts += (counts.empty() ? "" : "/") + std::to_string(off);
    }
    r.picturesPassed += passed;
    r.picturesOffKnown += !passed && p.knownFailure;
    r.signature += ", " + p.name + " " + counts;
  }
  return r;
}

// ---- the list and its rules ----

// A rule names the behaviour that explains a test's outcome; the first rule
// that holds gives the reason. Kinds:
//  numbers: every line we print otherwise equals the expected one but for how
//    its numbers are written (the same values to the 6 decimals of "%f");
//  prints <regex>: every line we print equals the expected one, or equals it
//    once each match of the regex in it is replaced by its first group (how
//    the player writes a value as text; numbers as for `numbers`);
//  asks <regex>: a line of the player's own log matches: the script asked for
//    a name the player does not have ("GetNative: XML"), or called a method no
//    native answered ("InvokeNative: hasOwnProperty");
//  writes <regex> <replacement>: our log equals the expected one (numbers as
//    for `numbers`) once the replacement is made in it over and over until
//    nothing changes; the log is matched as its lines, each ended by "\n"
//    and the first also begun by one, and "\n" in the replacement is a line
//    end (what the player's own rule makes of the values the test prints);
//  harness <regex>: the expected log holds lines of the suite's own player
//    (such as its navigator's report of fetches) that the regex matches, and
//    without them it equals ours;
//  writes4 <regex> <replacement>: as writes, for movies of version 4 and
//    below only (read from the movie's header); consecutive writes or
//    writes4 rules of one reason are made together, in their order;
//  shows <regex> <lines>: a line of the player's own log matches the regex,
//    and every line outside the longest run our log and the expected one
//    share (lines equal as for `numbers`) matches the lines' regex: the
//    behaviour the player names is all that differs;
//  skips <regex> <lines>: as shows, and an expected line that we do not
//    print may also be a whole text of the movie (what code the player
//    leaves out would have printed);
//  floats <regex>: every line we print equals the expected one, or both
//    match the regex and their numbers agree within 1e-6 of the larger of
//    their sizes and 360, or are both a half turn, -180 or 180 (values read
//    back from single-precision floats);
//  uses <regex>: the movie's texts (its names and strings) or sources match;
//  pictures <regex>: the log is right, a picture is off, the movie's texts match;
//  and when no one rule holds, the fewest harness, writes and prints rules
//    that hold together give the reasons (ComposedReason);
//  edges <regex>: the log is right and every picture off differs from its
//    expected one only on edges of both (OffOnlyOnEdges), and "quality <the
//    renderer quality the test asks for>", a line, then the movie's texts match.
struct RULE {
  std::string kind;
  std::regex pattern;
  std::string reason;
  std::string replacement;  // writes: the replacement; shows and skips: the lines' regex
};

std::vector<RULE> ReadRules() {
  std::vector<RULE> out;
  for (const auto& f : ReadTabbedLines(ListPath("MovieSuiteRules.txt"), 3)) {
    RULE rule{f[0], std::regex(f[1]), f[2], ""};
    if (rule.kind == "writes" || rule.kind == "writes4" || rule.kind == "shows" || rule.kind == "skips") {
      // The expected log's rewriting (a backslash and n for a line break), a tab, the reason.
      size_t c = rule.reason.find('\t');
      if (c == std::string::npos) continue;
      for (size_t at = 0; at < c; at++) {
        if (rule.reason.compare(at, 2, "\\n") == 0) {
          rule.replacement += '\n';
          at++;
        } else {
          rule.replacement += rule.reason[at];
        }
      }
      rule.reason.erase(0, c + 1);
    }
    out.push_back(rule);
  }
  return out;
}

// ---- what the movie's tags ask for, as lines of the movie's texts ----

struct BITS {
  const std::string& s;
  size_t at, end;
  int bit = 0;
  unsigned Read(int n) {
    unsigned v = 0;
    while (n-- > 0) {
      unsigned b = at < end ? (uint8_t(s[at]) >> (7 - bit)) & 1 : 0;
      v = v << 1 | b;
      if (++bit == 8) bit = 0, at++;
    }
    return v;
  }
  void Align() {
    if (bit) bit = 0, at++;
  }
};

// "PlaceObject3 filter <id>", "PlaceObject3 blend <mode>" (other than normal),
// "PlaceObject3 bitmap cache", "DefineShape4 nonzero" and "DefineShape4
// evenodd" (the fill rule a shape asks for), "gradient spread <mode>",
// "gradient interpolation <mode>" and "gradient focal" (of a shape's first
// fill styles), "DefineVideoStream codec <id>", for the tags of the timeline
// and of every sprite.
void TagLines(const std::string& s, size_t at, size_t end, std::string& out, int depth = 0) {
  while (at + 2 <= end) {
    unsigned header = uint8_t(s[at]) | uint8_t(s[at + 1]) << 8;
    at += 2;
    unsigned code = header >> 6;
    size_t length = header & 63;
    if (length == 63) {
      if (at + 4 > end) return;
      length = uint8_t(s[at]) | uint8_t(s[at + 1]) << 8 | uint8_t(s[at + 2]) << 16 | size_t(uint8_t(s[at + 3])) << 24;
      at += 4;
    }
    if (code == 0 || length > end - at) return;
    size_t tag = at, tagEnd = at + length;
    at = tagEnd;
    if (code == 39 && depth < 8) {
      TagLines(s, tag + 4, tagEnd, out, depth + 1);
    } else if ((code == 2 || code == 22 || code == 32 || code == 83) && length > 2) {
      // DefineShape: id, bounds, for DefineShape4 edge bounds and the flags
      // byte, then the first fill style array.
      BITS b{s, tag + 2, tagEnd};
      for (int r = 0; r < (code == 83 ? 2 : 1); r++) {
        int n = int(b.Read(5));
        b.Read(4 * n);
        b.Align();
      }
      if (code == 83 && b.at < tagEnd)
        out += std::string("DefineShape4 ") + (s[b.at++] & 4 ? "nonzero" : "evenodd") + "\n";
      size_t colour = code >= 32 ? 4 : 3;
      int styles = b.at < tagEnd ? uint8_t(s[b.at++]) : 0;
      if (styles == 0xFF && code != 2 && b.at + 1 < tagEnd) {
        styles = uint8_t(s[b.at]) | uint8_t(s[b.at + 1]) << 8;
        b.at += 2;
      }
      for (int i = 0; i < styles && b.at < tagEnd; i++) {
        int kind = uint8_t(s[b.at++]);
        auto matrix = [&] {
          for (int part = 0; part < 2; part++)
            if (b.Read(1)) b.Read(2 * int(b.Read(5)));
          b.Read(2 * int(b.Read(5)));
          b.Align();
        };
        if (kind == 0) {
          b.at += colour;
        } else if (kind == 0x10 || kind == 0x12 || kind == 0x13) {
          matrix();
          int count = b.at < tagEnd ? uint8_t(s[b.at++]) : 0;
          if (count >> 6) out += "gradient spread " + std::to_string(count >> 6) + "\n";
          if ((count >> 4) & 3) out += "gradient interpolation " + std::to_string((count >> 4) & 3) + "\n";
          if (kind == 0x13) out += "gradient focal\n";
          b.at += size_t(count & 15) * (1 + colour) + (kind == 0x13 ? 2 : 0);
        } else if (kind >= 0x40 && kind <= 0x43) {
          b.at += 2;
          matrix();
        } else {
          break;
        }
      }
    } else if (code == 60 && length >= 10) {
      out += "DefineVideoStream codec " + std::to_string(uint8_t(s[tag + 9])) + "\n";
    } else if (code == 70 && length >= 4) {
      unsigned flags = uint8_t(s[tag]) | uint8_t(s[tag + 1]) << 8;
      BITS b{s, tag + 4, tagEnd};
      auto skipString = [&] {
        while (b.at < tagEnd && s[b.at]) b.at++;
        b.at++;
      };
      if (flags & 0x800) skipString();
      if (flags & 0x2) b.at += 2;
      if (flags & 0x4) {
        for (int part = 0; part < 2; part++)
          if (b.Read(1)) {
            int n = int(b.Read(5));
            b.Read(2 * n);
          }
        int n = int(b.Read(5));
        b.Read(2 * n);
        b.Align();
      }
      if (flags & 0x8) {
        unsigned add = b.Read(1), multiply = b.Read(1);
        int n = int(b.Read(4));
        b.Read(n * 4 * int(add + multiply));
        b.Align();
      }
      if (flags & 0x10) b.at += 2;
      if (flags & 0x20) skipString();
      if (flags & 0x40) b.at += 2;
      if (flags & 0x100 && b.at < tagEnd) {
        int n = uint8_t(s[b.at++]);
        for (int i = 0; i < n && b.at < tagEnd; i++) {
          int id = uint8_t(s[b.at++]);
          out += "PlaceObject3 filter " + std::to_string(id) + "\n";
          size_t sizes[] = {23, 9, 15, 27, 0, 0, 80, 0};
          if (id == 4 || id == 7) {
            size_t colours = b.at < tagEnd ? uint8_t(s[b.at]) : 0;
            b.at += 1 + colours * 5 + 19;
          } else if (id == 5) {
            size_t cells = b.at + 1 < tagEnd ? size_t(uint8_t(s[b.at])) * uint8_t(s[b.at + 1]) : 0;
            b.at += 2 + 8 + cells * 4 + 5;
          } else if (id < 8) {
            b.at += sizes[id];
          } else {
            break;
          }
        }
      }
      if (flags & 0x200 && b.at < tagEnd && uint8_t(s[b.at]) > 1)
        out += "PlaceObject3 blend " + std::to_string(uint8_t(s[b.at])) + "\n";
      if (flags & 0x200) b.at++;
      if (flags & 0x400 && b.at < tagEnd && s[b.at]) out += "PlaceObject3 bitmap cache\n";
    }
  }
}

// The movie's bytes, a compressed body inflated, and the sources beside it.
std::string MovieTexts(const std::string& folder) {
  std::string swf = ReadSuiteFile(folder + "/test.swf");
  std::string body = swf;
  if (swf.size() > 8 && swf[0] == 'C') {
    uLongf size = uLongf(uint8_t(swf[4]) | uint8_t(swf[5]) << 8 | uint8_t(swf[6]) << 16 | uint32_t(uint8_t(swf[7])) << 24);
    size = std::min<uLongf>(size, 64u << 20);
    std::string inflated(size, '\0');
    if (uncompress(reinterpret_cast<Bytef*>(inflated.data()), &size, reinterpret_cast<const Bytef*>(swf.data() + 8),
                   uLong(swf.size() - 8)) == Z_OK || size > 0)
      body = inflated.substr(0, size);
  }
  std::string texts;
  size_t start = body.size() > 8 && swf[0] == 'C' ? 0 : 8;
  if (start < body.size()) {
    size_t tags = start + (5 + 4 * (uint8_t(body[start]) >> 3) + 7) / 8 + 4;
    TagLines(body, tags, body.size(), texts);
  }
  std::string run;
  for (char ch : body) {
    if (ch >= 32 && ch < 127) {
      run += ch;
    } else {
      if (run.size() >= 2) texts += run + "\n";
      run.clear();
    }
  }
  if (run.size() >= 2) texts += run + "\n";
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 3 && n.compare(n.size() - 3, 3, ".as") == 0) texts += ReadSuiteFile(folder + "/" + n);
    }
    closedir(d);
  }
  return texts;
}

// Whether our line equals the expected one but for how numbers are written:
// the same text between them, the same values (to the 6 decimals of "%f").
bool SameButNumbers(const std::string& ours, const std::string& theirs) {
  static const std::regex number("-?(Infinity|inf)|NaN|nan|-?\\d+(\\.\\d+)?(e[-+]\\d+)?");
  auto split = [](const std::string& line, std::vector<double>& values) {
    std::string rest;
    size_t last = 0;
    for (std::sregex_iterator i(line.begin(), line.end(), number), e; i != e; ++i) {
      rest += line.substr(last, size_t(i->position()) - last) + "#";
      std::string n = i->str();
      bool negative = n[0] == '-';
      if (n == "NaN" || n == "nan")
        values.push_back(std::nan(""));
      else if (n.find("inf") != std::string::npos || n.find("Infinity") != std::string::npos)
        values.push_back(negative ? -HUGE_VAL : HUGE_VAL);
      else
        values.push_back(std::strtod(n.c_str(), nullptr));
      last = size_t(i->position() + i->length());
    }
    return rest + line.substr(last);
  };
  std::vector<double> a, b;
  if (split(ours, a) != split(theirs, b) || a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (!(std::isnan(a[i]) && std::isnan(b[i])) && a[i] != b[i] &&
        !(std::fabs(a[i] - b[i]) <= 5e-7 + 1e-12 * std::fabs(b[i])))
      return false;
  return true;
}

// The log's lines as a writes rule matches them: each ended by "\n" and the
// first also begun by one.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text = "\n";
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Makes the rule's replacement until nothing changes; whether it changed any.
bool Rewrite(const RULE& rule, std::string& text) {
  bool changed = false;
  for (int pass = 0; pass < 10000; pass++) {
    std::string next = std::regex_replace(text, rule.pattern, rule.replacement);
    if (next == text) break;
    text = next;
    changed = true;
  }
  return changed;
}

// The movie's version from its header; 0 when it cannot be read.
int MovieVersionOf(const CASE& c) {
  std::string head = ReadSuiteFile(c.folder + "/test.swf").substr(0, 4);
  return head.size() == 4 ? uint8_t(head[3]) : 0;
}

// The lines of both logs outside the longest run they share, lines equal as
// for `numbers`; false when the logs are too long to compare so.
bool DifferingLines(const CASE& c, const std::vector<std::string>& ours, const std::vector<std::string>& theirs,
                    std::vector<std::string>& oursOnly, std::vector<std::string>& theirsOnly) {
  size_t n = ours.size(), m = theirs.size();
  if (n * m > 4000000) return false;
  auto same = [&](size_t i, size_t j) { return SameLine(c, ours[i], theirs[j]) || SameButNumbers(ours[i], theirs[j]); };
  std::vector<std::vector<uint32_t>> run(n + 1, std::vector<uint32_t>(m + 1, 0));
  for (size_t i = n; i-- > 0;)
    for (size_t j = m; j-- > 0;)
      run[i][j] = same(i, j) ? run[i + 1][j + 1] + 1 : std::max(run[i + 1][j], run[i][j + 1]);
  size_t i = 0, j = 0;
  while (i < n && j < m) {
    if (same(i, j) && run[i][j] == run[i + 1][j + 1] + 1)
      i++, j++;
    else if (run[i + 1][j] >= run[i][j + 1])
      oursOnly.push_back(ours[i++]);
    else
      theirsOnly.push_back(theirs[j++]);
  }
  while (i < n) oursOnly.push_back(ours[i++]);
  while (j < m) theirsOnly.push_back(theirs[j++]);
  return true;
}

// Whether numbers of the two lines, the rest equal, agree as read back from
// single-precision floats.
bool SameButFloats(const std::string& ours, const std::string& theirs) {
  static const std::regex number("-?\\d+(\\.\\d+)?");
  auto split = [](const std::string& line, std::vector<double>& values) {
    std::string rest;
    size_t last = 0;
    for (std::sregex_iterator i(line.begin(), line.end(), number), e; i != e; ++i) {
      rest += line.substr(last, size_t(i->position()) - last) + "#";
      values.push_back(std::strtod(i->str().c_str(), nullptr));
      last = size_t(i->position() + i->length());
    }
    return rest + line.substr(last);
  };
  std::vector<double> a, b;
  if (split(ours, a) != split(theirs, b) || a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    double tolerance = 1e-6 * std::max({std::fabs(a[i]), std::fabs(b[i]), 360.0});
    // A half turn reads back as -180 or 180 degrees.
    bool halfTurn = std::fabs(std::fabs(a[i]) - 180) <= tolerance && std::fabs(std::fabs(b[i]) - 180) <= tolerance;
    if (std::fabs(a[i] - b[i]) > tolerance && !halfTurn) return false;
  }
  return true;
}

bool SameOnceWritten(const CASE& c, const std::vector<std::string>& ours, const std::string& text) {
  std::vector<std::string> written = Lines(text.substr(1));
  if (written.size() != ours.size()) return false;
  for (size_t i = 0; i < ours.size(); i++)
    if (!SameLine(c, ours[i], written[i]) && !SameButNumbers(ours[i], written[i])) return false;
  return true;
}

// Several behaviours at once: the fewest of the harness rules that hold some
// expected lines, the writes runs (writes4 in movies of version 4 and below)
// that change the expected log and the prints rules that, made together,
// give our log (each line equal as for `numbers`, or as a prints rule of the
// set writes it); their reasons joined, or nothing when no such set holds.
std::string ComposedReason(const std::vector<RULE>& rules, const CASE& c, int version,
                           const std::vector<std::string>& ours, const std::vector<std::string>& theirs) {
  struct STEP {
    size_t at, end;
  };
  std::vector<STEP> steps;
  for (size_t at = 0; at < rules.size(); at++) {
    const RULE& rule = rules[at];
    if (rule.kind == "writes" || (rule.kind == "writes4" && version > 0 && version <= 4)) {
      size_t end = at + 1;
      while (end < rules.size() && rules[end].kind == rule.kind && rules[end].reason == rule.reason) end++;
      std::string text = JoinLines(theirs);
      bool changed = false;
      for (size_t k = at; k < end; k++) changed |= Rewrite(rules[k], text);
      if (changed) steps.push_back({at, end});
      at = end - 1;
    } else if (rule.kind == "harness") {
      for (const std::string& line : theirs)
        if (std::regex_search(line, rule.pattern)) {
          steps.push_back({at, at + 1});
          break;
        }
    } else if (rule.kind == "prints") {
      steps.push_back({at, at + 1});
    }
  }
  if (steps.size() < 2 || steps.size() > 10) return "";
  auto holds = [&](unsigned set) {
    std::vector<std::string> rest;
    for (const std::string& line : theirs) {
      bool dropped = false;
      for (size_t s = 0; s < steps.size() && !dropped; s++)
        dropped = (set >> s & 1) && rules[steps[s].at].kind == "harness" &&
                  std::regex_search(line, rules[steps[s].at].pattern);
      if (!dropped) rest.push_back(line);
    }
    std::string text = JoinLines(rest);
    for (size_t s = 0; s < steps.size(); s++)
      if ((set >> s & 1) && rules[steps[s].at].kind.compare(0, 6, "writes") == 0)
        for (size_t k = steps[s].at; k < steps[s].end; k++) Rewrite(rules[k], text);
    std::vector<std::string> written = Lines(text.substr(1));
    if (written.size() != ours.size()) return false;
    for (size_t i = 0; i < ours.size(); i++) {
      bool same = SameLine(c, ours[i], written[i]) || SameButNumbers(ours[i], written[i]);
      for (size_t s = 0; s < steps.size() && !same; s++) {
        if (!(set >> s & 1) || rules[steps[s].at].kind != "prints") continue;
        std::string w = std::regex_replace(written[i], rules[steps[s].at].pattern, "$1");
        same = SameLine(c, ours[i], w) || SameButNumbers(ours[i], w);
      }
      if (!same) return false;
    }
    return true;
  };
  // The smallest set of at least two rules.
  for (int size = 2; size <= int(steps.size()); size++)
    for (unsigned set = 0; set < (1u << steps.size()); set++) {
      if (__builtin_popcount(set) != size || !holds(set)) continue;
      std::string reason;
      for (size_t s = 0; s < steps.size(); s++)
        if (set >> s & 1) reason += (reason.empty() ? "" : "; and ") + rules[steps[s].at].reason;
      return reason;
    }
  return "";
}

std::string ReasonOf(const std::vector<RULE>& rules, const CASE& c, const OUTCOME& o, const std::string& expected,
                     const RESULT& r) {
  if (c.knownFailure || (r.log && r.picturesPassed + r.picturesOffKnown == r.pictures))
    return "the suite's own player does not pass it either";
  std::string texts = MovieTexts(c.folder);
  std::vector<std::string> ours = Lines(o.log), theirs = Lines(expected);
  std::set<std::string> movieTexts;
  for (const std::string& line : Lines(texts)) movieTexts.insert(line);
  const int version = MovieVersionOf(c);
  for (size_t at = 0; at < rules.size(); at++) {
    const RULE& rule = rules[at];
    if ((rule.kind == "writes" || rule.kind == "writes4") && !r.log) {
      // The run of rewritings of one reason.
      size_t end = at + 1;
      while (end < rules.size() && rules[end].kind == rule.kind && rules[end].reason == rule.reason) end++;
      std::string text = JoinLines(theirs);
      bool changed = false;
      for (size_t k = at; k < end; k++) changed |= Rewrite(rules[k], text);
      at = end - 1;
      if ((rule.kind == "writes" || (version > 0 && version <= 4)) && changed && SameOnceWritten(c, ours, text))
        return rule.reason;
      continue;
    }
    if ((rule.kind == "shows" || rule.kind == "skips") && !r.log) {
      bool asked = false;
      for (const std::string& line : Lines(o.diagnostics)) asked = asked || std::regex_search(line, rule.pattern);
      std::vector<std::string> oursOnly, theirsOnly;
      if (!asked || !DifferingLines(c, ours, theirs, oursOnly, theirsOnly)) continue;
      const std::regex lines(rule.replacement);
      bool all = true;
      for (const std::string& line : oursOnly) all = all && std::regex_search(line, lines);
      for (const std::string& line : theirsOnly)
        all = all && (std::regex_search(line, lines) || (rule.kind == "skips" && movieTexts.count(line)));
      if (all) return rule.reason;
      continue;
    }
    if (rule.kind == "floats" && !r.log && ours.size() == theirs.size()) {
      bool all = true, used = false;
      for (size_t i = 0; i < ours.size() && all; i++) {
        if (SameLine(c, ours[i], theirs[i]) || SameButNumbers(ours[i], theirs[i])) continue;
        all = used = std::regex_search(ours[i], rule.pattern) && std::regex_search(theirs[i], rule.pattern) &&
                     SameButFloats(ours[i], theirs[i]);
      }
      if (all && used) return rule.reason;
      continue;
    }
    if (rule.kind == "numbers" && !r.log && ours.size() == theirs.size()) {
      bool all = true;
      for (size_t i = 0; i < ours.size() && all; i++) all = SameLine(c, ours[i], theirs[i]) || SameButNumbers(ours[i], theirs[i]);
      if (all) return rule.reason;
    } else if (rule.kind == "prints" && !r.log && ours.size() == theirs.size()) {
      bool all = true, used = false;
      for (size_t i = 0; i < ours.size() && all; i++) {
        if (SameLine(c, ours[i], theirs[i]) || SameButNumbers(ours[i], theirs[i])) continue;
        std::string written = std::regex_replace(theirs[i], rule.pattern, "$1");
        all = used = SameLine(c, ours[i], written) || SameButNumbers(ours[i], written);
      }
      if (all && used) return rule.reason;
    } else if (rule.kind == "asks") {
      for (const std::string& line : Lines(o.diagnostics))
        if (std::regex_search(line, rule.pattern)) return rule.reason;
    } else if (rule.kind == "harness") {
      std::vector<std::string> rest;
      for (const std::string& line : theirs)
        if (!std::regex_search(line, rule.pattern)) rest.push_back(line);
      bool all = rest.size() < theirs.size() && rest.size() == ours.size();
      for (size_t i = 0; i < ours.size() && all; i++) all = SameLine(c, ours[i], rest[i]);
      if (all) return rule.reason;
    } else if (rule.kind == "uses" && std::regex_search(texts, rule.pattern)) {
      return rule.reason;
    } else if (rule.kind == "pictures" && r.log && !r.Passes() && std::regex_search(texts, rule.pattern)) {
      return rule.reason;
    } else if (rule.kind == "edges" && r.log && !r.Passes() &&
               std::regex_search("quality " + c.quality + "\n" + texts, rule.pattern)) {
      bool all = true;
      for (const PICTURE_RULE& p : c.pictures) {
        auto taken = o.pictures.find(p.name);
        std::string reference = c.folder + "/" + p.name + ".expected.png";
        for (const CHECK& check : p.checks) {
          if (taken == o.pictures.end()) {
            all = false;
            continue;
          }
          long off = Outliers(taken->second, reference, check.tolerance);
          if (off >= 0 && off <= check.outliers) continue;
          all = all && OffOnlyOnEdges(taken->second, reference, check.tolerance);
        }
      }
      if (all) return rule.reason;
    }
  }
  if (!r.log) {
    std::string composed = ComposedReason(rules, c, version, ours, theirs);
    if (!composed.empty()) return composed;
  }
  // A fault still to mend, by what the log shows.
  if (r.log) return "fault: a picture off beyond its tolerance";
  if (ours.empty()) return "fault: prints nothing";
  if (ours.size() < theirs.size() && std::equal(ours.begin(), ours.end(), theirs.begin()))
    return "fault: stops early";
  size_t i = 0;
  while (i < ours.size() && i < theirs.size() && ours[i] == theirs[i]) i++;
  if (i < ours.size() && i < theirs.size() && ours[i].find("undefined") != std::string::npos &&
      theirs[i].find("undefined") == std::string::npos)
    return "fault: undefined where a value is expected";
  return "fault: other values";
}

struct LISTED {
  std::string signature, reason;
};

// Lines "<test><TAB><signature><TAB><reason>".
std::map<std::string, LISTED> ReadList() {
  std::map<std::string, LISTED> out;
  for (const auto& f : ReadTabbedLines(ListPath("MovieSuiteFailures.txt"), 3)) out[f[0]] = {f[1], f[2]};
  return out;
}

void Walk(const std::string& root, const std::string& relative, std::vector<std::string>* out) {
  DIR* d = opendir((root + "/" + relative).c_str());
  if (!d) return;
  bool isTest = false;
  std::vector<std::string> below;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    if (n == "test.toml") isTest = true;
    struct stat st;
    std::string full = root + "/" + relative + n;
    if (stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) below.push_back(relative + n + "/");
  }
  closedir(d);
  if (isTest) out->push_back(relative.substr(0, relative.size() - 1));
  for (const std::string& b : below) Walk(root, b, out);
}

struct COUNT {
  int passed = 0, logs = 0, pictures = 0, picturesPassed = 0, total = 0;
  COUNT& operator+=(const COUNT& o) {
    passed += o.passed, logs += o.logs, pictures += o.pictures, picturesPassed += o.picturesPassed, total += o.total;
    return *this;
  }
  void Print(const std::string& what) const {
    std::cout << "swf-avm1 " << what << ": " << passed << " of " << total << " passed, " << logs << " logs equal, "
              << picturesPassed << " of " << pictures << " pictures within tolerance\n";
  }
};

void WritePicture(const PXMP& p, const std::string& path) { pngframes::WritePng(path, p); }

class MovieSuite : public ::testing::TestWithParam<int> {};

TEST_P(MovieSuite, EveryTestButTheListedOnesPasses) {
  const bool whole = UpdatingReferences();
  if (whole && GetParam() != 0) GTEST_SKIP() << "shard 0 runs the whole suite";
  const std::string root = SuitePath("swf-avm1");
  std::vector<std::string> all;
  Walk(root, "", &all);
  if (all.empty()) GTEST_SKIP() << "swf-avm1 not found beside the project";
  std::sort(all.begin(), all.end());
  UseTestClock();
#ifdef KINETOR_FFSHIM
  // Videos are decoded through the FFmpeg shim the build makes.
  SetAudioVideoLibrary(KINETOR_FFSHIM);
  InitializeAudioVideo();
#endif
  std::vector<RULE> rules = ReadRules();
  std::map<std::string, LISTED> known = ReadList();
  std::map<std::string, COUNT> counts;
  std::map<std::string, LISTED> failing;
  const char* only = whole ? nullptr : getenv("VELUNOR_MOVIE_SUITE_ONLY");
  const std::regex chosen(only && *only ? only : "");
  const char* keep = getenv("VELUNOR_MOVIE_SUITE_KEEP");
  int unexpected = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    if (!whole && int(i % kShards) != GetParam()) continue;
    if (only && *only && !std::regex_search(all[i], chosen)) continue;
    CASE c = ReadCase(root, all[i]);
    std::string expected = ReadSuiteFile(c.folder + "/" + c.expected);
    OUTCOME o;
    {
      SESSION session(c);
      o = session.Play();
    }
    RESULT r = Judge(c, o, expected);
    COUNT& count = counts[all[i].substr(0, all[i].find('/'))];
    count.total++;
    count.passed += r.Passes();
    count.logs += r.log;
    count.pictures += r.pictures;
    count.picturesPassed += r.picturesPassed;
    auto entry = known.find(all[i]);
    if (r.Passes()) {
      if (entry != known.end() && !whole) ADD_FAILURE() << all[i] << " passes now: take it off the list";
      continue;
    }
    LISTED now{r.signature, ReasonOf(rules, c, o, expected, r)};
    failing[all[i]] = now;
    if (keep) {
      std::string base = std::string(keep) + "/" + std::regex_replace(all[i], std::regex("/"), "-");
      std::ofstream(base + ".log") << o.log;
      std::ofstream(base + ".diag") << o.diagnostics;
      for (const auto& [name, picture] : o.pictures) WritePicture(picture, base + "." + name + ".png");
    }
    if (whole) continue;
    if (entry == known.end()) {
      if (++unexpected <= 50) ADD_FAILURE() << all[i] << ": " << now.signature << ", not on the list";
    } else if (entry->second.signature != now.signature || entry->second.reason != now.reason) {
      ADD_FAILURE() << all[i] << ": listed as " << entry->second.signature << " (" << entry->second.reason
                    << "), now " << now.signature << " (" << now.reason << ")";
    }
  }
  PrintCounts(counts);
  PrintListedReasons("swf-avm1", failing);
  if (whole) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& [name, l] : failing) rows.push_back({name, l.signature, l.reason});
    WriteTabbedLines(ListPath("MovieSuiteFailures.txt"),
                     "# swf-avm1 tests that do not pass: <test><TAB><outcome: our log's hash, each picture's\n"
                     "# pixels off per check><TAB><reason from MovieSuiteRules.txt>.\n"
                     "# Written by VELUNOR_UPDATE_REFERENCES=1 on tests/kinetor/kinetor_MovieSuiteTest.\n",
                     rows);
  }
}

INSTANTIATE_TEST_SUITE_P(Shard, MovieSuite, ::testing::Range(0, kShards));

}  // namespace
