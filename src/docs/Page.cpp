#include "docs/Page.h"

#include "core/Uri.h"
#include "docs/Document.h"

namespace {

const HTML_PAGE_HOOKS PageHooks = {
    [](PAGE* page, HTML_ELMT* element) { page->ForgetElement(element); },
    [](PAGE*) -> HTML_ELMT* { return nullptr; },  // top-level pages only, for now
};

}  // namespace

bool DCMT::ReadSource(TEXT<char16_t>& text) const {
  text.Clear();
  return false;
}

ADDR DCMT::ResolveAddress(const TEXT<char16_t>&, TEXT<char>* out) const {
  if (out) out->Clear();
  return ADDR();
}

PAGE::PAGE() {
  RegisterPageHooks(&PageHooks);
  atoms.Configure(10, 0);
}

int PAGE::Configure() {
  parser.Erase();
  if (!HTML_TREE::Configure(this)) return 0;
  if (!parser.Configure(this, &atoms)) return 0;
  parser.SetStackLevel(0, HTML_TAG_ROOT, HTML_MODEL_HTML, root);
  return 1;
}

ATOM* PAGE::Atomize(const TEXT<char16_t>& text) { return atoms.GrantItem(text); }

void PAGE::ForgetElement(HTML_ELMT* element) {
  if (!element) return;
  // The element's subtree leaves with it.
  auto inside = [element](HTML_ELMT* e) { return e && element->Contains(e); };
  if (inside(target)) target = nullptr;
  if (inside(focus)) focus = nullptr;
  if (inside(openForm)) openForm = nullptr;
}

void PAGE::OnNewCharset(const char16_t* name) { charset.Load(name); }
