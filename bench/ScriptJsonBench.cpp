// JSON against duk and jsc --useJIT=false on the same script
// (bench/scripts/json.js): a generated 20 MB document read, written back
// compact and indented, and read again, checksums the three engines must
// agree on. The document reaches each engine as string literals joined into
// DOC; a second program doing only that is each side's set-up, taken off.
#include <cstdint>

#include "ScriptPeers.h"

namespace {

constexpr size_t kDocumentBytes = 20 * 1000 * 1000;
constexpr size_t kLiteralBytes = 16 * 1024;  // a literal has a length limit

struct DOCUMENT {
  std::string out;
  uint32_t seed = 2463534242u;
  uint32_t Next() { return seed = seed * 1103515245u + 12345u, seed >> 8; }

  // Numbers of every shape the writer formats: integers, negatives,
  // fractions, exponents, small magnitudes.
  void Number() {
    char text[64];
    uint32_t r = Next();
    int n = 0;
    switch (r % 6) {
      case 0: n = std::snprintf(text, sizeof(text), "%u", Next() % 100000); break;
      case 1: n = std::snprintf(text, sizeof(text), "-%u", Next() % 5000); break;
      case 2: n = std::snprintf(text, sizeof(text), "%u.%02u", Next() % 10000, Next() % 100); break;
      case 3: n = std::snprintf(text, sizeof(text), "%u.%ue%d", 1 + Next() % 9, Next() % 1000, int(Next() % 40) - 20); break;
      case 4: n = std::snprintf(text, sizeof(text), "0.000%u", 1 + Next() % 997); break;
      default: n = std::snprintf(text, sizeof(text), "%u", Next()); break;
    }
    out.append(text, size_t(n));
  }

  // ASCII text with the writer's short escapes and \u escapes of ASCII
  // (every engine writes those alike).
  void String(int words) {
    static const char* const parts[] = {"river", "stone", "lantern", "quiet", "north", "\\\"quoted\\\"", "a\\\\b",
                                        "line\\nbreak", "tab\\there", "\\u0041\\u0062c", "slash\\/ed", "12:30"};
    out += '"';
    for (int i = 0; i < words; i++) {
      if (i) out += ' ';
      out += parts[Next() % 12];
    }
    out += '"';
  }

  void Record(uint32_t id, int depth) {
    out += "{\"id\":" + std::to_string(id) + ",\"name\":";
    String(2);
    out += ",\"active\":";
    out += Next() % 2 ? "true" : "false";
    out += ",\"parent\":null,\"score\":";
    Number();
    out += ",\"tags\":[";
    for (uint32_t i = 0, n = Next() % 5; i < n; i++) {
      if (i) out += ',';
      String(1);
    }
    out += "],\"geo\":{\"lat\":";
    Number();
    out += ",\"lon\":";
    Number();
    out += "},\"values\":[";
    for (uint32_t i = 0, n = 3 + Next() % 8; i < n; i++) {
      if (i) out += ',';
      Number();
    }
    out += "],\"note\":";
    String(4 + int(Next() % 8));
    if (depth < 2) {
      out += ",\"children\":[";
      for (uint32_t i = 0, n = Next() % 3; i < n; i++) {
        if (i) out += ',';
        Record(id * 10 + i, depth + 1);
      }
      out += ']';
    }
    out += '}';
  }
};

std::string Document() {
  DOCUMENT d;
  d.out = "[";
  for (uint32_t id = 1; d.out.size() < kDocumentBytes; id++) {
    if (id > 1) d.out += ",\n";
    d.Record(id, 0);
  }
  return d.out + "]";
}

// DOC as script text: literals of about kLiteralBytes each, joined.
std::string DocumentScript() {
  const std::string doc = Document();
  std::string out = "var DOC = [\n";
  for (size_t at = 0; at < doc.size(); at += kLiteralBytes) {
    out += at ? ",\n\"" : "\"";
    for (char c : doc.substr(at, kLiteralBytes)) {
      if (c == '\\' || c == '"') out += '\\';
      out += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    out += '"';
  }
  return out + "].join(\"\");\n";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string doc = DocumentScript();
  std::vector<ScriptPeers::PROGRAM> programs = {
      {"json-setup", doc + "print(\"length \" + DOC.length);\n", "", false},
      {"json", doc + ScriptPeers::ReadSource("bench/scripts/json.js"), "json-setup", true},
  };
  return ScriptPeers::Main(argc, argv, ScriptPeers::Register(programs));
}
