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

#include "GoldenFrames.h"
#include "HostFonts.h"
#include "Player.h"
#include "RuntimeKit.h"
#include "Suites.h"
#include "Timeline.h"
#include "core/Clock.h"

namespace {

constexpr int kShards = 8;
// The suite's tests play at most this many frames here; a test asking more is
// cut (none of the shared half does).
constexpr int kMostFrames = 2000;

std::string ListPath(const char* name) { return std::string(VELUNOR_SOURCE_ROOT) + "/tests/kinetor/" + name; }

bool Updating() {
  const char* v = getenv("VELUNOR_UPDATE_REFERENCES");
  return v && std::string(v) == "1";
}

// ---- test.toml: the keys the runner reads, by their dotted path ----

struct CHECK {
  int tolerance = 0;
  long outliers = 0;
};

struct PICTURE_RULE {
  std::string name;
  int trigger = -1;  // -1: after the last frame
  std::vector<CHECK> checks;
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
      if (check && last == "tolerance") check->tolerance = atoi(value.c_str());
      if (check && last == "max_outliers") check->outliers = atol(value.c_str());
    }
  }
  for (PICTURE_RULE& p : c.pictures)
    if (p.checks.empty()) p.checks.push_back({});
  return c;
}

// ---- input.json: a list of records of plain values ----

struct JSON {
  enum Kind { Null, Number, String, List, Record } kind = Null;
  double number = 0;
  std::string text;
  std::vector<JSON> items;
  std::vector<std::pair<std::string, JSON>> members;
  const JSON* operator[](const char* name) const {
    for (const auto& [k, v] : members)
      if (k == name) return &v;
    return nullptr;
  }
};

struct JSON_READER {
  const std::string& s;
  size_t at = 0;
  void Space() {
    while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at]))) at++;
  }
  bool Text(std::string& out) {
    if (s[at] != '"') return false;
    for (at++; at < s.size() && s[at] != '"'; at++) {
      if (s[at] == '\\' && at + 1 < s.size()) {
        char e = s[++at];
        out += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
      } else {
        out += s[at];
      }
    }
    at++;
    return true;
  }
  bool Value(JSON& v, int depth = 0) {
    Space();
    if (at >= s.size() || depth > 32) return false;
    char c = s[at];
    if (c == '"') {
      v.kind = JSON::String;
      return Text(v.text);
    }
    if (c == '[' || c == '{') {
      v.kind = c == '[' ? JSON::List : JSON::Record;
      char end = c == '[' ? ']' : '}';
      at++;
      for (;;) {
        Space();
        if (at >= s.size()) return false;
        if (s[at] == end) return ++at, true;
        if (s[at] == ',') {
          at++;
          continue;
        }
        if (v.kind == JSON::List) {
          v.items.emplace_back();
          if (!Value(v.items.back(), depth + 1)) return false;
        } else {
          std::string name;
          if (!Text(name)) return false;
          Space();
          if (at >= s.size() || s[at++] != ':') return false;
          v.members.emplace_back(name, JSON());
          if (!Value(v.members.back().second, depth + 1)) return false;
        }
      }
    }
    size_t start = at;
    while (at < s.size() && !std::strchr(",]} \t\r\n", s[at])) at++;
    std::string word = s.substr(start, at - start);
    if (word == "null" || word == "true" || word == "false") {
      v.kind = JSON::Null;
      v.number = word == "true";
      return true;
    }
    v.kind = JSON::Number;
    v.number = atof(word.c_str());
    return !word.empty();
  }
};

std::vector<JSON> ReadInput(const std::string& folder) {
  std::string text = ReadSuiteFile(folder + "/input.json");
  JSON list;
  JSON_READER reader{text};
  if (text.empty() || !reader.Value(list) || list.kind != JSON::List) return {};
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

uint32_t HostKey(const JSON* key, char16_t& character) {
  character = 0;
  if (!key) return 0;
  if (key->kind == JSON::Record) {
    const JSON* c = (*key)["Char"];
    if (!c) c = (*key)["Numpad"];
    if (!c || c->text.empty()) return 0;
    character = char16_t(static_cast<unsigned char>(c->text[0]));
    return character;
  }
  static const std::map<std::string, uint32_t> named = {
      {"Tab", HostKeyTab},       {"Enter", HostKeyEnter}, {"Escape", HostKeyEscape},     {"Backspace", HostKeyBackspace},
      {"Delete", HostKeyDelete}, {"Left", HostKeyLeft},   {"Right", HostKeyRight},       {"Up", HostKeyUp},
      {"Down", HostKeyDown},     {"Home", HostKeyHome},   {"End", HostKeyEnd},           {"PageUp", HostKeyPageUp},
      {"PageDown", HostKeyPageDown}, {"Insert", HostKeyInsert}};
  if (key->text == "Space") return character = u' ';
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
    const JSON* type = e["type"];
    if (!type) return;
    MOVIE_EVNT event{};
    if (const JSON* pos = e["pos"]; pos && pos->items.size() == 2) {
      event.pointer.x = int(std::lround(pos->items[0].number));
      event.pointer.y = int(std::lround(pos->items[1].number));
      event.pointer.button = 1;
    }
    const std::string& t = type->text;
    if (t == "MouseMove" || t == "MouseDown" || t == "MouseUp") {
      const JSON* button = e["btn"];
      if (button && button->text != "Left") event.pointer.button = 2;
      event.base.kind = t == "MouseMove" ? InputMove : t == "MouseDown" ? InputPress : InputRelease;
      player.HandleEvent(event);
    } else if (t == "KeyDown" || t == "KeyUp") {
      const JSON* key = e["key"];
      if (key && key->kind == JSON::String && (key->text == "LeftShift" || key->text == "RightShift")) {
        shift = t == "KeyDown";
        return;
      }
      char16_t character;
      uint32_t code = HostKey(key, character);
      if (!code) return;
      if (code == HostKeyTab && shift) code = HostKeyBackTab;
      event.base.kind = t == "KeyDown" ? InputKeyDown : InputKeyUp;
      event.key.combined = code;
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
    player.script.log = [](void* context, const char* line) {
      static_cast<std::vector<std::string>*>(context)->push_back(line);
    };
    player.script.logContext = &traces;
    host.folder = test.folder;
    host.fonts = &Fonts();
    if (!player.Configure(&host)) return out;
    player.settings = player.settings.load() & ~uint32_t(SettingSounds);
    player.SetAddress(("file://" + test.folder + "/test.swf").c_str(), nullptr, 1);
    if (!host.FetchDocument("test.swf", FETCH_MOVIE, 0, "", 0)) return out;
    player.TakeSources();
    PAIR size = player.movieSize;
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
        const JSON* type = input[next]["type"];
        if (type && type->text == "Wait") {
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

// 64-bit FNV-1a, for outcomes kept in the list.
uint64_t Hash(const std::string& s, uint64_t h = 1469598103934665603ULL) {
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ULL;
  return h;
}

struct RESULT {
  bool log = false;
  int pictures = 0, picturesPassed = 0;
  std::string signature;  // what the list keeps: our log's hash and each picture's outliers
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
//  harness <regex>: the expected log holds lines of the suite's own player
//    (such as its navigator's report of fetches) that the regex matches, and
//    without them it equals ours;
//  uses <regex>: the movie's texts (its names and strings) or sources match;
//  pictures <regex>: the log is right, a picture is off, the movie's texts match.
struct RULE {
  std::string kind;
  std::regex pattern;
  std::string reason;
};

std::vector<RULE> ReadRules() {
  std::vector<RULE> out;
  std::ifstream in(ListPath("MovieSuiteRules.txt"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t a = line.find('\t'), b = a == std::string::npos ? a : line.find('\t', a + 1);
    if (b == std::string::npos) continue;
    out.push_back({line.substr(0, a), std::regex(line.substr(a + 1, b - a - 1)), line.substr(b + 1)});
  }
  return out;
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

std::string ReasonOf(const std::vector<RULE>& rules, const CASE& c, const OUTCOME& o, const std::string& expected,
                     const RESULT& r) {
  if (c.knownFailure) return "the suite's own player does not pass it either";
  std::string texts = MovieTexts(c.folder);
  std::vector<std::string> ours = Lines(o.log), theirs = Lines(expected);
  for (const RULE& rule : rules) {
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
    }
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
  std::ifstream in(ListPath("MovieSuiteFailures.txt"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t a = line.find('\t'), b = a == std::string::npos ? a : line.find('\t', a + 1);
    if (b == std::string::npos) continue;
    out[line.substr(0, a)] = {line.substr(a + 1, b - a - 1), line.substr(b + 1)};
  }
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
};

void WritePicture(const PXMP& p, const std::string& path) { pngframes::WritePng(path, p); }

class MovieSuite : public ::testing::TestWithParam<int> {};

TEST_P(MovieSuite, EveryTestButTheListedOnesPasses) {
  const bool whole = Updating();
  if (whole && GetParam() != 0) GTEST_SKIP() << "shard 0 runs the whole suite";
  const std::string root = SuitePath("swf-avm1");
  std::vector<std::string> all;
  Walk(root, "", &all);
  if (all.empty()) GTEST_SKIP() << "swf-avm1 not found beside the project";
  std::sort(all.begin(), all.end());
  UseTestClock();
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
  COUNT sum;
  for (const auto& [folder, n] : counts) {
    std::cout << "swf-avm1 " << folder << ": " << n.passed << " of " << n.total << " passed, " << n.logs
              << " logs equal, " << n.picturesPassed << " of " << n.pictures << " pictures within tolerance\n";
    sum.passed += n.passed;
    sum.total += n.total;
    sum.logs += n.logs;
    sum.pictures += n.pictures;
    sum.picturesPassed += n.picturesPassed;
  }
  std::cout << "swf-avm1 all: " << sum.passed << " of " << sum.total << " passed, " << sum.logs << " logs equal, "
            << sum.picturesPassed << " of " << sum.pictures << " pictures within tolerance\n";
  std::map<std::string, int> reasons;
  for (const auto& [name, l] : failing) reasons[l.reason]++;
  for (const auto& [reason, n] : reasons) std::cout << "swf-avm1 listed: " << n << " " << reason << "\n";
  if (whole) {
    std::ofstream out(ListPath("MovieSuiteFailures.txt"));
    out << "# swf-avm1 tests that do not pass: <test><TAB><outcome: our log's hash, each picture's\n"
           "# pixels off per check><TAB><reason from MovieSuiteRules.txt>.\n"
           "# Written by VELUNOR_UPDATE_REFERENCES=1 on tests/kinetor/kinetor_MovieSuiteTest.\n";
    for (const auto& [name, l] : failing) out << name << "\t" << l.signature << "\t" << l.reason << "\n";
  }
}

INSTANTIATE_TEST_SUITE_P(Shard, MovieSuite, ::testing::Range(0, kShards));

}  // namespace
