// Configures the elements of random markup by their tags, as a page does
// while it parses: every opened element is set up through a host that grants
// each request, reconfigured once more at the end (reusing its documents),
// and the tree is then torn down. Documents are never dereferenced by
// configuration, so the host answers with stand-in pointers.
#include <cstdint>
#include <string>

#include "core/Unicode.h"
#include "html/HtmlElement.h"
#include "html/HtmlParser.h"
#include "html/HtmlTree.h"
#include "style/ElementConfigure.h"
#include "style/StyleManager.h"

namespace {

DCMT* const Granted = reinterpret_cast<DCMT*>(0x1000);

class HOST : public ELMT_HOST {
public:
  HASH<TEXT<char16_t>>* atoms = nullptr;
  STYL_MNGR* styles = nullptr;
  HTML_ELMT* form = nullptr;
  HASH<TEXT<char16_t>>* Atoms() override { return atoms; }
  STYL_MNGR* Styles() override { return styles; }
  HTML_ELMT* OpenForm() override { return form; }
  ADDR ResolveAddress(const TEXT<char16_t>& text) override {
    if (text.IsEmpty()) return ADDR();
    TEXT<char> utf8;
    UNCD::EncodeUtf8(text.data, int(text.count), utf8);
    WURI u;
    if (!utf8.count || !u.Configure(utf8.data, "http://example.org/dir/page.html", 0)) return ADDR();
    return u.entry;
  }
  bool HasNavigator() override { return true; }
  DCMT* OnLinkedStyle(ATOM*, unsigned, HTML_ELMT*, unsigned, DCMT* old) override { return old ? old : Granted; }
  DCMT* OnLinkedScript(ATOM*, unsigned, HTML_ELMT*, unsigned, DCMT* old) override { return old ? old : Granted; }
  DCMT* OnLinkedImage(ATOM*, HTML_ELMT*, unsigned, unsigned, DCMT* old) override { return old ? old : Granted; }
  DCMT* OnLinkedResource(ATOM*, unsigned, HTML_ELMT*, unsigned, DCMT* old) override { return old ? old : Granted; }
  DCMT* OnLinkedPage(ATOM*, unsigned, HTML_ELMT*, unsigned, DCMT* old, TEXT<char16_t>& text) override {
    text.Load(u"name");
    return old;
  }
};

// The parser's client: the tree makes the nodes, the host configures them.
class CLIENT : public HTML_FCTR {
public:
  HTML_TREE* tree;
  HOST* host;
  HTML_NODE* OnOpeningTag(unsigned tag, ATOM* const* values, const HTKV* others, ATOM* const* hooks,
                          HTML_NODE* parent) override {
    HTML_NODE* node = tree->OnOpeningTag(tag, values, others, hooks, parent);
    if (node && node->IsElement()) {
      HTML_ELMT* e = node->AsElement();
      ConfigureElement(e, host, HTML_CONFIGURE_OPENED);
      if (tag == HTML_TAG_FORM) host->form = e;
    }
    return node;
  }
  void OnClosingTag(unsigned tag, HTML_NODE*, int own) override {
    if (tag == HTML_TAG_FORM && own) host->form = nullptr;
  }
  void OnTextRecord(const TEXT<char16_t>& text, HTML_NODE* parent) override { tree->OnTextRecord(text, parent); }
  void OnNewCharset(const char16_t*) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TEXT<char16_t> text;
  UNCD::DecodeUtf8(data, int(size), text);
  HASH<TEXT<char16_t>> atoms;
  atoms.Configure(5, 0);
  STYL_MNGR styles;
  styles.Configure(&atoms);
  HOST host;
  host.atoms = &atoms;
  host.styles = &styles;
  {
    HTML_TREE tree;
    if (!tree.Configure(nullptr)) return 0;
    CLIENT client;
    client.tree = &tree;
    client.host = &host;
    HTML_PRSR parser;
    if (!parser.Configure(&client, &atoms)) return 0;
    parser.SetStackLevel(0, HTML_TAG_ROOT, HTML_MODEL_HTML, tree.root);
    parser.Analyze(text, 1);
    parser.Conclude();
    host.form = nullptr;
    // A second pass over the finished tree reuses the documents it was given.
    for (HTML_NODE* n = tree.root; n; n = n->LayNextNode())
      if (n->IsElement()) ConfigureElement(n->AsElement(), &host, 0);
    styles.Erase();
  }
  return 0;
}
