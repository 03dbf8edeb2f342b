// Feeds arbitrary text to the parser in chunks of varying size with a real
// tree, parses part of it again as a fragment, and writes the tree back in
// every form. The first byte picks the chunk sizes, whether the rest is
// read as bytes or as UTF-16 units, and (its top bit) XML syntax.
#include <cstdint>
#include <vector>

#include "ParsedTree.h"
#include "html/HtmlSerializer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 0x40000) return 0;
  unsigned mode = data[0];
  ++data;
  --size;
  std::vector<char16_t> text;
  if (mode & 1)
    for (size_t i = 0; i + 1 < size; i += 2) text.push_back(char16_t(data[i] | data[i + 1] << 8));
  else
    for (size_t i = 0; i < size; ++i) text.push_back(char16_t(data[i]));
  PARSED_TREE parsed;
  HTML_TREE& tree = parsed.tree;
  HTML_PRSR& parser = parsed.parser;
  if (mode & 0x80) parser.flags |= HTML_PARSE_XML;
  long chunk = 1 + long(mode >> 1) * 3;
  long n = long(text.size());
  for (long at = 0; at < n || at == 0; at += chunk) {
    long len = n - at < chunk ? n - at : chunk;
    parser.Analyze(text.data() + at, len, at + len >= n);
    if (n == 0) break;
  }
  parser.Conclude();
  HTML_ELMT* body = tree.LayBasicNode(HTML_TAG_BODY);
  if (body && n > 0) {
    TEXT<char16_t> fragment(text.data(), n / 2);
    HTML_ELMT* context = tree.InsertElement(body, HTML_ATTACH_LAST);
    if (context) {
      context->SetTag(mode % 145);
      parser.Reform(context, fragment, &tree, mode & 2 ? HTML_REFORM_CONTENT : HTML_REFORM_DOCUMENT);
    }
  }
  HTML_ELMT* html = tree.LayBasicNode(HTML_TAG_HTML);
  for (unsigned flags : {0u, unsigned(HTML_WRITE_PRETTY | HTML_WRITE_DEBUG), unsigned(HTML_WRITE_INNER),
                         unsigned(HTML_WRITE_XML)}) {
    TEXT<char16_t> out;
    StringizeElement(html, &parser, 0, out, flags);
  }
  if (body) tree.PurgeNode(body, -int(HTML_TAG_P));
  tree.Free();
  return 0;
}
