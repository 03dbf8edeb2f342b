// The html5lib encoding suite over the page's character-set guess: each case
// gives a document's first bytes and the character set a browser settles on
// before parsing. The page's guess follows its own rules (an XML declaration
// in double quotes, the first META naming a known charset, no byte order
// mark, no UTF-16 from a META), so some cases differ on purpose: they are
// listed with what the guess gives in Html5libEncodingNonPasses.txt, and every
// other case must pass. VELUNOR_UPDATE_REFERENCES=1 writes the list anew.
#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Suites.h"
#include "core/Unicode.h"
#include "docs/Page.h"

namespace {

struct CASE {
  std::string name;  // "<file> <index>"
  std::string data;
  std::string encoding;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A .dat file: "#data" lines, then "#encoding" and the name on the next line.
std::vector<CASE> ReadCases(const std::string& file, const std::string& text) {
  std::vector<CASE> out;
  std::istringstream in(text);
  std::string line, data;
  enum { NONE, DATA, ENCODING } part = NONE;
  while (std::getline(in, line)) {
    if (line == "#data") {
      part = DATA;
      data.clear();
    } else if (line == "#encoding") {
      part = ENCODING;
    } else if (part == DATA) {
      data += line + "\n";
    } else if (part == ENCODING && !line.empty()) {
      out.push_back({file + " " + std::to_string(out.size()), data, line});
      part = NONE;
    }
  }
  return out;
}

std::string ListPath() { return std::string(VELUNOR_SOURCE_ROOT) + "/tests/docs/Html5libEncodingNonPasses.txt"; }

bool Updating() {
  const char* v = getenv("VELUNOR_UPDATE_REFERENCES");
  return v && std::string(v) == "1";
}

std::map<std::string, std::string> ReadList() {
  std::map<std::string, std::string> out;
  std::ifstream in(ListPath());
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    out[line.substr(0, tab)] = tab == std::string::npos ? "" : line.substr(tab + 1);
  }
  return out;
}

// What the page reads the bytes as: the guess, or windows-1252 (the page's
// default for documents that name nothing) when it predicts nothing.
unsigned PageCharset(const std::string& bytes) {
  unsigned id = PAGE::PredetectCharset(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
  return id ? id : UNCD::FindCharset("windows-1252");
}

TEST(Html5libEncoding, EveryCaseButTheListedOnesPasses) {
  const std::string folder = SuitePath("html5lib-tests/encoding");
  std::vector<std::string> files;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".dat") == 0) files.push_back(n);
    }
    closedir(d);
  }
  if (files.empty()) GTEST_SKIP() << "html5lib-tests not found beside the project";
  std::sort(files.begin(), files.end());
  // scripted/ changes the character set from a script while parsing and
  // chardet/ guesses from the text itself: neither is the first bytes' guess.
  std::map<std::string, std::string> known = ReadList();
  std::map<std::string, std::string> differing;
  int passed = 0, total = 0;
  for (const std::string& file : files)
    for (const CASE& c : ReadCases("encoding/" + file, ReadFile(folder + "/" + file))) {
      ++total;
      unsigned expected = UNCD::FindCharset(c.encoding.c_str());
      unsigned got = PageCharset(c.data);
      if (expected && got == expected) {
        ++passed;
        EXPECT_FALSE(known.count(c.name)) << c.name << " passes now: take it off the list";
        continue;
      }
      const char* name = UNCD::LayCharsetName(got);
      std::string reason = !expected ? "the registry has no charset named " + c.encoding
                                     : std::string("reads as ") + (name ? name : "?") + ", not " + c.encoding;
      differing[c.name] = reason;
      if (!Updating()) {
        EXPECT_TRUE(known.count(c.name)) << c.name << ": " << reason;
      }
    }
  std::cout << "html5lib encoding: " << passed << " of " << total << " cases pass\n";
  EXPECT_GT(total, 50);
  if (Updating()) {
    std::ofstream out(ListPath());
    out << "# html5lib encoding cases the page's character-set guess reads otherwise: <file> <case><TAB>what it gives.\n"
           "# Written by VELUNOR_UPDATE_REFERENCES=1 on tests/docs/docs_Html5libEncodingTest.\n";
    for (const auto& [name, reason] : differing) out << name << "\t" << reason << "\n";
  }
}

}  // namespace
