// Shared by the configuration tests: a page stand-in that records every
// request configuration makes, and a parsed page configured element by
// element in document order as the parser would.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../html/HtmlKit.h"
#include "../widgets/WidgetKit.h"
#include "style/ElementConfigure.h"
#include "style/StyleManager.h"

// Stands in for the page while elements are configured, so that tests can set the conditions and
// see what was asked for. ConfiguredPage ties a parsed page, a style manager and this host to one
// atom table, then walks the tree and calls ConfigureElement on each element. The host answers
// questions from its public fields, which a test sets before Load, and writes requests for linked
// content as text lines in log. Afterwards a test searches the log with Logged or Find, or looks
// up an element with E.
class RecordingHost : public ELMT_HOST {
public:
  // The host does not own these pointers; ConfiguredPage sets them to its own members before
  // anything is configured.
  HASH<TEXT<char16_t>>* atoms = nullptr;
  STYL_MNGR* styles = nullptr;
  HTML_ELMT* openForm = nullptr;
  // Lines stand in call order and begin with the method's name, which is what makes searching by
  // prefix work.
  std::vector<std::string> log;
  unsigned tabulation = 0, language = 0;
  bool images = true, frames = true, forms = true, navigator = true, allowRedirect = true;
  unsigned linkColour = 0xFF0000EE, visitedColour = 0xFF551A8B;
  unsigned documentFormat = 0, documentCharset = 0;
  unsigned scriptType = CNFG_FORMAT_SCRIPT, styleType = CNFG_FORMAT_CSS;
  int viewportWidth = 800, viewportHeight = 600;
  // A made-up address that may be compared or passed on but not read through. Setting it to null
  // plays a refused request.
  DCMT* answer = reinterpret_cast<DCMT*>(0x1000);  // what a granted request returns
  std::string visited;                              // an address marked visited
  ADDR pendingRedirect;

  static std::string Text(const TEXT<char16_t>& t) { return Utf8(t); }
  static std::string Text(const ATOM* a) { return a ? Utf8(a->item) : "(null)"; }
  // With %#x a zero prints as plain 0, without the 0x, which matters when a test spells out a
  // whole log line.
  static std::string Hex(unsigned v) {
    char b[16];
    snprintf(b, sizeof b, "%#x", v);
    return b;
  }
  void Log(const std::string& s) { log.push_back(s); }
  bool Logged(const std::string& prefix) const {
    for (const auto& l : log)
      if (l.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
  }
  // Gives the first matching line, or an empty string when there is none.
  std::string Find(const std::string& prefix) const {
    for (const auto& l : log)
      if (l.compare(0, prefix.size(), prefix) == 0) return l;
    return "";
  }

  bool ShowsImages() override { return images; }
  bool ShowsFrames() override { return frames; }
  bool DisplaysForms() override { return forms; }
  unsigned TabulationMode() override { return tabulation; }
  unsigned PageLanguage() override { return language; }
  HASH<TEXT<char16_t>>* Atoms() override { return atoms; }
  STYL_MNGR* Styles() override { return styles; }
  HTML_ELMT* OpenForm() override { return openForm; }
  int ViewportWidth() override { return viewportWidth; }
  int ViewportHeight() override { return viewportHeight; }
  unsigned LinkColour() override { return linkColour; }
  unsigned VisitedColour() override { return visitedColour; }
  void SetLinkColour(unsigned c) override { linkColour = c; }
  // Text without "://" is put directly behind the fixed host root, not resolved against the page's
  // own path, so #top does not keep page.html. Empty text gives an empty address.
  ADDR ResolveAddress(const TEXT<char16_t>& text) override {
    if (text.IsEmpty()) return ADDR();
    TEXT<char> t;
    t.Encode(text.data, int(text.count));
    TEXT<char> full("http://example.org/");
    if (t.Find("://") < 0) t.Prepend(full.data);
    return WURI::GrantAddress(t);
  }
  // The address must match in full; an empty visited marks nothing as visited.
  bool IsVisited(const ADDR& a) override { return !visited.empty() && visited == a.LayData(); }
  ADDR DocumentAddress() override {
    TEXT<char> t("http://example.org/page.html");
    return WURI::GrantAddress(t);
  }
  unsigned DocumentFormat() override { return documentFormat; }
  void SetDocumentFormat(unsigned f) override { documentFormat = f; }
  unsigned DocumentCharset() override { return documentCharset; }
  unsigned DefaultScriptType() override { return scriptType; }
  unsigned DefaultStyleType() override { return styleType; }
  void SetDefaultStyleType(unsigned f) override { styleType = f; }
  void SetAuthor(ATOM* a) override { Log("author " + Text(a)); }
  bool HasNavigator() override { return navigator; }
  bool CanRedirect(const ADDR& from, const ADDR& to, const TEXT<char>& domain) override {
    // An empty domain may have no data, and a std::string must not be built from a null pointer.
    Log(std::string("CanRedirect ") + from.LayData() + " " + to.LayData() + " " +
        std::string(domain.data ? domain.data : "", size_t(domain.count)));
    return allowRedirect;
  }
  // Kept in a field instead of the log, so tests read pendingRedirect directly.
  void SetPendingRedirect(const ADDR& a) override { pendingRedirect = a; }
  DCMT* OnLinkedStyle(ATOM* a, unsigned format, HTML_ELMT*, unsigned charset, DCMT*) override {
    Log("OnLinkedStyle " + Text(a) + " " + Hex(format) + " " + std::to_string(charset));
    return answer;
  }
  DCMT* OnLinkedScript(ATOM* a, unsigned format, HTML_ELMT*, unsigned, DCMT*) override {
    Log("OnLinkedScript " + Text(a) + " " + Hex(format));
    return answer;
  }
  // Unlike its neighbours, this line also notes when no element was passed.
  DCMT* OnLinkedImage(ATOM* a, HTML_ELMT* e, unsigned size, unsigned flags, DCMT*) override {
    Log("OnLinkedImage " + Text(a) + " " + Hex(size) + " " + Hex(flags) + (e ? "" : " no-element"));
    return answer;
  }
  DCMT* OnLinkedResource(ATOM* a, unsigned format, HTML_ELMT*, unsigned flags, DCMT*) override {
    Log("OnLinkedResource " + Text(a) + " " + Hex(format) + " " + Hex(flags));
    return answer;
  }
  DCMT* OnLinkedPage(ATOM* a, unsigned flags, HTML_ELMT*, unsigned scroll, DCMT*, TEXT<char16_t>& text) override {
    Log("OnLinkedPage " + Text(a) + " " + Hex(flags) + " " + Hex(scroll));
    // An address within the page asks for no document: #top hands back "top" through text and
    // returns null.
    if (a && a->item.count && a->item.data[0] == '#') {
      text.Load(a->item.data + 1, a->item.count - 1);
      return nullptr;
    }
    return answer;
  }
  DCMT* MakeInternalDocument(unsigned format, HTML_ELMT*) override {
    Log("MakeInternalDocument " + Hex(format));
    return answer;
  }
  void FollowAnchor(const TEXT<char>& address, unsigned format, unsigned, unsigned, unsigned flags) override {
    Log("FollowAnchor " + std::string(address.data, size_t(address.count)) + " " + Hex(format) + " " + Hex(flags));
  }
  void OnNewCharset(const char16_t* name) override { Log("OnNewCharset " + Utf8(name)); }
  unsigned GetReferrerPolicy(const TEXT<char>& t) override {
    // A fixed non-zero answer for any non-empty text shows that the attribute's text reached the
    // host.
    return t.count ? 7u : 0u;
  }
};

// A parsed page whose elements are configured in document order, as the
// page does when its parser opens them.
struct ConfiguredPage {
  // Declared first and so destroyed last, because styles and host point into its atom table.
  ParsedPage page;
  STYL_MNGR styles;
  RecordingHost host;

  // The pointers set here lead into this same object, so a copy would still refer to the
  // original's members. Keep the object in place and use the reference that Load returns.
  ConfiguredPage() {
    kit::GrantFonts();
    styles.Configure(&page.atoms.table);
    host.atoms = &page.atoms.table;
    host.styles = &styles;
  }
  // Configuration happens within this call, so host fields must be set beforehand to have an
  // effect.
  ConfiguredPage& Load(const char16_t* html) {
    page.Parse(html);
    ConfigureAll();
    return *this;
  }
  void ConfigureAll() {
    for (HTML_NODE* n = page.tree.root; n; n = n->LayNextNode())
      if (HTML_ELMT* e = n->AsElement()) {
        // The form the parser is inside, as the page keeps it.
        if (host.openForm && !host.openForm->Contains(e)) host.openForm = nullptr;
        // Set after the check above and before configuring, so a form sees itself as the open form
        // and its descendants see it too.
        if (e->tag == HTML_TAG_FORM) host.openForm = e;
        ConfigureElement(e, &host, HTML_CONFIGURE_OPENED);
      }
  }
  // Finds the first element in document order with this id. A missing id fails the test but does
  // not stop it, and the caller then gets null.
  HTML_ELMT* E(const char* id) {
    // Widened byte by byte, which is right for ASCII ids.
    std::u16string want(id, id + strlen(id));
    for (HTML_NODE* n = page.tree.root; n; n = n->LayNextNode()) {
      HTML_ELMT* e = n->AsElement();
      if (e && e->slots[HTML_KEY_ID] &&
          std::u16string(e->slots[HTML_KEY_ID]->item.data, size_t(e->slots[HTML_KEY_ID]->item.count)) == want)
        return e;
    }
    ADD_FAILURE() << "no element " << id;
    return nullptr;
  }
};
