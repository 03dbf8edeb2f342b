// Parsing about 20 MB of HTML (generated documents with nested tables, lists,
// paragraphs, inline markup, attributes and references, plus every
// tree-construction input of the html5lib suite) into a document tree, in
// 32 KB chunks, against gumbo and libxml2's HTML parser on the same bytes.
// Our parser reads UTF-16, the peers UTF-8: BM_HtmlPrsr gets its UTF-16 text
// ready before the clock starts, BM_HtmlPrsrFromUtf8 decodes each chunk too.
// The page pair parses one page of about 11 MB, ours into the arena tree
// pages use, and reports beside the time the heap the finished tree holds
// (heap_MB: bytes the C library counts in use, before the tree is freed).
#include <dirent.h>
#include <malloc.h>
#include <gumbo.h>
#include <libxml/HTMLparser.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PeerRatio.h"
#include "core/Hash.h"
#include "html/HtmlParser.h"
#include "html/HtmlTree.h"

namespace {

constexpr size_t Target = 20u << 20;
// Counted in bytes where UTF-8 is cut and in 16-bit units where UTF-16 is, so for ASCII text a
// chunk holds the same number of characters either way.
constexpr size_t Chunk = 32u << 10;
constexpr size_t PageBytes = 11u << 20;  // the one large page

// The seed is fixed, so each run draws the same sequence. The upper bits are used because the low
// bits of such a generator repeat quickly. n must not be 0; the result lies in 0 to n - 1.
struct RANDOM {
  unsigned long s = 12345;
  unsigned Next(unsigned n) {
    s = s * 6364136223846793005UL + 1442695040888963407UL;
    return unsigned(s >> 33) % n;
  }
};

// The generators draw with Next(16) for Words and Next(8) for Inline and Refs, so those bounds
// must change along with the lengths of these arrays.
const char* const Words[] = {"lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing", "elit",
                             "sed",   "do",    "eiusmod", "tempor", "incididunt", "ut", "labore", "magna"};
const char* const Inline[] = {"b", "i", "em", "strong", "span", "a", "code", "small"};
const char* const Refs[] = {"&amp;", "&lt;", "&gt;", "&eacute;", "&#8364;", "&#x263A;", "&nbsp;", "&copy;"};

// About one time in twelve a reference takes the place of the space, so it joins two words with no
// gap.
void Words_(std::string& out, RANDOM& r, int n) {
  for (int i = 0; i < n; ++i) {
    out += Words[r.Next(16)];
    out += r.Next(12) == 0 ? Refs[r.Next(8)] : " ";
  }
}

// About half the paragraphs leave out their end tag, so the parser has to close them itself when
// the next block starts.
void Paragraph(std::string& out, RANDOM& r) {
  out += "<p class=\"c" + std::to_string(r.Next(20)) + "\" id=p" + std::to_string(r.Next(100000)) + ">";
  for (int k = 0, n = 1 + int(r.Next(5)); k < n; ++k) {
    Words_(out, r, 3 + int(r.Next(8)));
    const char* t = Inline[r.Next(8)];
    out += std::string("<") + t + (t[0] == 'a' && t[1] == 0 ? " href=\"/x?a=1&amp;b=2\" title='t'" : "") + ">";
    Words_(out, r, 1 + int(r.Next(4)));
    out += std::string("</") + t + ">";
  }
  out += r.Next(2) ? "</p>\n" : "\n";
}

// Nesting stops at depth 2, so at most three tables lie inside one another. About a third of the
// cells leave out the end tag, which the next cell or the row's end has to imply.
void Table(std::string& out, RANDOM& r, int depth) {
  out += "<table border=1 cellpadding=2 width=\"100%\">";
  for (int row = 0, rows = 2 + int(r.Next(4)); row < rows; ++row) {
    out += "<tr>";
    for (int c = 0, cols = 2 + int(r.Next(3)); c < cols; ++c) {
      out += "<td align=left valign=top>";
      if (depth < 2 && r.Next(6) == 0)
        Table(out, r, depth + 1);
      else
        Words_(out, r, 2 + int(r.Next(5)));
      out += r.Next(3) ? "</td>" : "";
    }
    out += "</tr>\n";
  }
  out += "</table>\n";
}

// Items are not closed, and both end tags are written whichever list was opened. The one that does
// not match is stray at the top level and may close an outer list when nested, so the parser's
// handling of bad nesting is exercised. Depth runs from 0 to 3.
void List(std::string& out, RANDOM& r, int depth) {
  out += r.Next(2) ? "<ul>" : "<ol start=3>";
  for (int i = 0, n = 2 + int(r.Next(5)); i < n; ++i) {
    out += "<li>";
    Words_(out, r, 2 + int(r.Next(6)));
    if (depth < 3 && r.Next(4) == 0) List(out, r, depth + 1);
  }
  out += "</ul></ol>\n";
}

std::string Document(RANDOM& r) {
  std::string out = "<!DOCTYPE html><html><head><title>Generated &amp; page</title>"
                    "<meta charset=utf-8><style>p { color: red }</style></head><body>\n";
  // The size is looked at only between sections, so a document ends somewhat above 100,000 bytes.
  // On average half the blocks are paragraphs, a quarter tables and a quarter lists.
  while (out.size() < 100000) {
    out += "<div class=section><h2>";
    Words_(out, r, 3);
    out += "</h2>\n";
    for (int i = 0, n = 2 + int(r.Next(4)); i < n; ++i) {
      switch (r.Next(4)) {
        case 0: Table(out, r, 0); break;
        case 1: List(out, r, 0); break;
        default: Paragraph(out, r); break;
      }
    }
    out += "<!-- section end --></div>\n";
  }
  return out + "<script>if (a < b && c) run();</script></body></html>\n";
}

// Collects the text between each #data line and the #errors line after it, joined without a last
// newline. If the folder cannot be opened the result is empty, and CORPUS is filled with generated
// documents alone.
std::vector<std::string> SuiteInputs() {
  std::vector<std::string> inputs;
  std::string folder = std::string(VELUNOR_SOURCE_ROOT) + "/../shared/suites/html5lib-tests/tree-construction";
  DIR* d = opendir(folder.c_str());
  if (!d) return inputs;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    // The length is tested first so that size() - 4 cannot wrap below zero.
    if (n.size() < 5 || n.compare(n.size() - 4, 4, ".dat") != 0) continue;
    std::ifstream in(folder + "/" + n, std::ios::binary);
    std::string line, data;
    bool reading = false;
    while (std::getline(in, line)) {
      if (line == "#data") {
        reading = true;
        data.clear();
      } else if (reading && line == "#errors") {
        inputs.push_back(data);
        reading = false;
      } else if (reading) {
        data += (data.empty() ? "" : "\n") + line;
      }
    }
  }
  closedir(d);
  return inputs;
}

// utf8[i] and utf16[i] hold the same document, and the benchmarks pass both under one index. bytes
// is the UTF-8 size, used for either form, so the rates compare across parsers.
struct CORPUS {
  std::vector<std::string> utf8;
  std::vector<std::u16string> utf16;
  size_t bytes = 0;
  CORPUS() {
    utf8 = SuiteInputs();
    RANDOM r;
    size_t total = 0;
    for (auto& s : utf8) total += s.size();
    while (total < Target) {
      utf8.push_back(Document(r));
      total += utf8.back().size();
    }
    for (auto& s : utf8) {
      TEXT<char16_t> t;
      t.Decode(s.data(), int(s.size()));
      utf16.emplace_back(t.data, size_t(t.count));
      bytes += s.size();
    }
  }
};

// Built on the first call, which each benchmark makes ahead of its loop, so the work is not timed.
const CORPUS& Corpus() {
  static CORPUS c;
  return c;
}

// Bytes of the heap in use, as the C library counts them (mapped blocks too).
size_t HeapInUse() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// One document into a fresh page-like tree; decode: the chunks arrive as
// UTF-8 and are turned into UTF-16 on the way, as a page receives them;
// arena: the tree makes its nodes in its arena, as pages do. held: the heap
// the finished tree holds, when asked.
long ParseDocument(const std::u16string& doc, const std::string& bytes, bool decode, bool arena = false,
                   size_t* held = nullptr) {
  // Only its address is used, as a page pointer that is not null. There is no PAGE behind it, so
  // the tree must not read through it.
  static int token;
  // Taken before the atoms and the parser exist and compared while they still live, so held covers
  // them along with the tree.
  size_t before = held ? HeapInUse() : 0;
  HASH<TEXT<char16_t>> atoms;
  atoms.Configure(10, 0);
  HTML_TREE tree;
  if (arena) tree.UseArena();
  tree.Configure(reinterpret_cast<PAGE*>(&token));
  HTML_PRSR parser;
  parser.Configure(&tree, &atoms);
  parser.SetStackLevel(0, HTML_TAG_ROOT, HTML_MODEL_HTML, tree.root);
  if (decode) {
    // Chunks end on a character boundary, as a decoder carrying partial
    // characters over would hand them on.
    TEXT<char16_t> wide;
    size_t n = bytes.size();
    for (size_t at = 0; at < n;) {
      size_t len = n - at < Chunk ? n - at : Chunk;
      while (at + len < n && (bytes[at + len] & 0xC0) == 0x80) --len;
      // A character split by the cut goes whole into the next chunk: with a two-byte one at 32,767
      // and 32,768, len drops to 32,767. Hence at moves on by len, not by Chunk.
      wide.Decode(bytes.data() + at, int(len));
      parser.Analyze(wide, at + len >= n);
      at += len;
    }
    if (!n) parser.Analyze(u"", 0, 1);
  } else {
    size_t n = doc.size();
    // The second test gives an empty document one round, so the parser still gets its closing
    // call.
    for (size_t at = 0; at < n || at == 0; at += Chunk) {
      size_t len = n - at < Chunk ? n - at : Chunk;
      parser.Analyze(doc.data() + at, long(len), at + len >= n);
      if (!n) break;
    }
  }
  parser.Conclude();
  if (held) *held = HeapInUse() - before;
  // Tree, parser and atoms are freed on the way out, inside the timed loop, as gumbo's output is
  // in its benchmarks.
  return tree.count;
}

// One page of about 11 MB: the generated documents' bodies one after another.
struct PAGE_TEXT {
  std::string utf8;
  std::u16string utf16;
  PAGE_TEXT() {
    RANDOM r;
    utf8 = "<!DOCTYPE html><html><head><title>Page</title></head><body>\n";
    while (utf8.size() < PageBytes) {
      std::string d = Document(r);
      // Only what lies between the body tags is kept, 6 being the length of the opening tag, so
      // the page has one head and one body however many documents go in.
      size_t from = d.find("<body>") + 6, to = d.rfind("</body>");
      utf8 += d.substr(from, to - from);
    }
    utf8 += "</body></html>\n";
    TEXT<char16_t> t;
    t.Decode(utf8.data(), int(utf8.size()));
    utf16.assign(t.data, size_t(t.count));
  }
};

const PAGE_TEXT& Page() {
  static PAGE_TEXT p;
  return p;
}

void BM_HtmlPrsrPage(benchmark::State& state) {
  const PAGE_TEXT& p = Page();
  long nodes = 0;
  size_t held = 0;
  // held is written anew in each round, so heap_MB shows the last one.
  for (auto _ : state) nodes += ParseDocument(p.utf16, p.utf8, false, true, &held);
  benchmark::DoNotOptimize(nodes);
  state.counters["heap_MB"] = double(held) / 1e6;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.utf8.size()));
}

void BM_GumboPage(benchmark::State& state) {
  const PAGE_TEXT& p = Page();
  long roots = 0;
  size_t held = 0;
  for (auto _ : state) {
    size_t before = HeapInUse();
    GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, p.utf8.data(), p.utf8.size());
    held = HeapInUse() - before;
    roots += out->root != nullptr;
    gumbo_destroy_output(&kGumboDefaultOptions, out);
  }
  benchmark::DoNotOptimize(roots);
  state.counters["heap_MB"] = double(held) / 1e6;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.utf8.size()));
}

void BM_HtmlPrsr(benchmark::State& state) {
  const CORPUS& c = Corpus();
  long nodes = 0;
  for (auto _ : state)
    for (size_t i = 0; i < c.utf16.size(); ++i) nodes += ParseDocument(c.utf16[i], c.utf8[i], false);
  benchmark::DoNotOptimize(nodes);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.bytes));
}

// With decode set, the UTF-16 text is passed along but not read.
void BM_HtmlPrsrFromUtf8(benchmark::State& state) {
  const CORPUS& c = Corpus();
  long nodes = 0;
  for (auto _ : state)
    for (size_t i = 0; i < c.utf8.size(); ++i) nodes += ParseDocument(c.utf16[i], c.utf8[i], true);
  benchmark::DoNotOptimize(nodes);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.bytes));
}

void BM_Gumbo(benchmark::State& state) {
  const CORPUS& c = Corpus();
  long roots = 0;
  for (auto _ : state) {
    for (const std::string& doc : c.utf8) {
      // gumbo takes the whole document in one call, so the chunk size has no effect on its time.
      GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, doc.data(), doc.size());
      roots += out->root != nullptr;
      gumbo_destroy_output(&kGumboDefaultOptions, out);
    }
  }
  benchmark::DoNotOptimize(roots);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.bytes));
}

void BM_Libxml2Html(benchmark::State& state) {
  const CORPUS& c = Corpus();
  long docs = 0;
  int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
  for (auto _ : state) {
    for (const std::string& doc : c.utf8) {
      htmlParserCtxtPtr ctxt = htmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr, XML_CHAR_ENCODING_UTF8);
      htmlCtxtUseOptions(ctxt, options);
      size_t n = doc.size();
      for (size_t at = 0; at < n; at += Chunk) {
        size_t len = n - at < Chunk ? n - at : Chunk;
        htmlParseChunk(ctxt, doc.data() + at, int(len), 0);
      }
      // The call with terminate set ends the document; an empty one gets this call alone.
      htmlParseChunk(ctxt, nullptr, 0, 1);
      // Freeing the context does not free the document built in it, so that is freed here first.
      if (ctxt->myDoc) {
        ++docs;
        xmlFreeDoc(ctxt->myDoc);
      }
      htmlFreeParserCtxt(ctxt);
    }
  }
  benchmark::DoNotOptimize(docs);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.bytes));
}

}  // namespace

BENCHMARK(BM_HtmlPrsr)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HtmlPrsrFromUtf8)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Gumbo)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Libxml2Html)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HtmlPrsrPage)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GumboPage)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
  xmlInitParser();
  return PeerRatio::Main(argc, argv,
                         {{"BM_HtmlPrsr", "BM_Gumbo"}, {"BM_HtmlPrsr", "BM_Libxml2Html"},
                          {"BM_HtmlPrsrFromUtf8", "BM_Gumbo"}, {"BM_HtmlPrsrFromUtf8", "BM_Libxml2Html"},
                          {"BM_HtmlPrsrPage", "BM_GumboPage"}});
}
