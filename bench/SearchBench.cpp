// Result extraction and next-page detection of a generated results page,
// through our pipeline (parse, GetSearchResults, GetSearchQuestion), against
// libxml2's HTML parser with the XPath query //a/@href over the same page.
// Pages of 100, 500 and 2,000 links; the parse alone is timed too, to show
// what the extraction and next-page detection add to it.
#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>

#include <string>
#include <vector>

#include "../tests/htmlfuzz/ParsedTree.h"
#include "PeerRatio.h"
#include "search/Search.h"
#include "search/SearchKit.h"

namespace {

// Results, the engine's own links and links to further pages, mixed.
std::string ResultsPage(int links) {
  std::string html = "<!DOCTYPE html><html><head><meta charset=utf-8><title>cheap flights</title></head><body>\n";
  for (int i = 0; i < links; ++i) {
    switch (i % 5) {
    case 0:
    case 1:
    case 2:
      html += "<div class=r><a href=\"http://site" + std::to_string(i) + ".example.org/page/" + std::to_string(i) +
              "?id=" + std::to_string(i) + "\">Result " + std::to_string(i) + "</a><p>Some text about it.</p></div>\n";
      break;
    case 3: html += "<a href=\"/preferences?hl=en&amp;n=" + std::to_string(i) + "\">Settings</a>\n"; break;
    default:
      html += "<a href=\"/find?q=cheap+flights&amp;start=" + std::to_string((i / 5 + 1) * 10) + "\">" +
              std::to_string(i / 5 + 2) + "</a>\n";
    }
  }
  return html + "</body></html>\n";
}

const std::string& Page(int links) {
  static std::vector<std::pair<int, std::string> > pages;
  for (auto& p : pages)
    if (p.first == links) return p.second;
  pages.emplace_back(links, ResultsPage(links));
  return pages.back().second;
}

void BM_SearchPipeline(benchmark::State& state) {
  const std::string& page = Page(int(state.range(0)));
  std::vector<char16_t> text(page.begin(), page.end());
  WURI address;
  address.Configure("http://search.example.com/find?q=cheap+flights", nullptr, 0);
  TEXT<char> question("cheap flights");
  long found = 0;
  for (auto _ : state) {
    PARSED_TREE parsed(true);  // an arena tree, as the search parses a results page
    parsed.Parse(text.data(), long(text.size()));
    SRCH_LINKS links;  // one walk shared by both passes, as the search process does
    SRCH_RESULTS_PAGE results;
    results.links = &links;
    results.root = parsed.tree.root;
    results.address = &address;
    results.charset = 3;
    LIST<TEXT<char> > taken;
    found += SRCH::GetSearchResults(results, 3, taken, nullptr) ? taken.count : 0;
    TEXT<char> next;
    found += SRCH::GetSearchQuestion(results, 3, taken, question, 1, taken.count, next);
  }
  benchmark::DoNotOptimize(found);
}

// The parse alone: the share of the pipeline that is the HTML parser's.
void BM_SearchParse(benchmark::State& state) {
  const std::string& page = Page(int(state.range(0)));
  std::vector<char16_t> text(page.begin(), page.end());
  long nodes = 0;
  for (auto _ : state) {
    PARSED_TREE parsed(true);  // an arena tree, as the search parses a results page
    parsed.Parse(text.data(), long(text.size()));
    nodes += parsed.tree.root != nullptr;
  }
  benchmark::DoNotOptimize(nodes);
}

void BM_Libxml2XPath(benchmark::State& state) {
  const std::string& page = Page(int(state.range(0)));
  long found = 0;
  int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
  for (auto _ : state) {
    htmlDocPtr doc = htmlReadMemory(page.data(), int(page.size()), "http://search.example.com/", "UTF-8", options);
    xmlXPathContextPtr context = xmlXPathNewContext(doc);
    xmlXPathObjectPtr hrefs = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>("//a/@href"), context);
    if (hrefs && hrefs->nodesetval) found += hrefs->nodesetval->nodeNr;
    xmlXPathFreeObject(hrefs);
    xmlXPathFreeContext(context);
    xmlFreeDoc(doc);
  }
  benchmark::DoNotOptimize(found);
}

}  // namespace

BENCHMARK(BM_SearchPipeline)->Arg(100)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchParse)->Arg(100)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libxml2XPath)->Arg(100)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  xmlInitParser();
  return PeerRatio::Main(argc, argv,
                         {{"BM_SearchPipeline/100", "BM_Libxml2XPath/100"},
                          {"BM_SearchPipeline/500", "BM_Libxml2XPath/500"},
                          {"BM_SearchPipeline/2000", "BM_Libxml2XPath/2000"}});
}
