#include "docs/Page.h"

#include "core/Uri.h"
#include "docs/DocumentRecord.h"

namespace {

const HTML_PAGE_HOOKS PageHooks = {
    [](PAGE* page, HTML_ELMT* element) { page->ForgetElement(element); },
    [](PAGE*) -> HTML_ELMT* { return nullptr; },  // top-level pages only, for now
};

}  // namespace

int PAGE::Configure() {
  RegisterPageHooks(&PageHooks);
  if (!atoms.IsValid()) atoms.Configure(10, 0);
  parser.Erase();
  if (!tree.Configure(this)) return 0;
  if (!parser.Configure(this, &atoms)) return 0;
  parser.SetStackLevel(0, HTML_TAG_ROOT, HTML_MODEL_HTML, tree.root);
  return 1;
}

ATOM* PAGE::Atomize(const TEXT<char16_t>& text) { return atoms.IsValid() ? atoms.GrantItem(text) : nullptr; }

void PAGE::ForgetElement(HTML_ELMT* element) {
  if (!element) return;
  // The element's subtree leaves with it.
  auto inside = [element](HTML_ELMT* e) { return e && element->Contains(e); };
  if (inside(target)) target = nullptr;
  if (inside(focus)) focus = nullptr;
  if (inside(openForm)) openForm = nullptr;
  if (inside(menuLink)) menuLink = nullptr;
}

HTML_NODE* PAGE::OnOpeningTag(unsigned tag, ATOM* const* values, const HTKV* others, ATOM* const* hooks,
                              HTML_NODE* parent) {
  return tree.OnOpeningTag(tag, values, others, hooks, parent);
}

void PAGE::OnClosingTag(unsigned tag, HTML_NODE* node, int own) { tree.OnClosingTag(tag, node, own); }

void PAGE::OnTextRecord(const TEXT<char16_t>& text, HTML_NODE* parent) { tree.OnTextRecord(text, parent); }

void PAGE::OnNewCharset(const char16_t* name) { charset.Load(name); }

int PAGE::DispatchGuests(unsigned mode) {
  // The count is read again after each call: a guest may be withdrawn meanwhile.
  long i = 0;
  for (; i < guests.count; ++i) {
    PAGE* guest = guests.data[i];
    if (guest && !guest->document->IsInactive()) guest->DispatchEvents(mode & ~HostPass);
  }
  return int(guests.count);
}

PAIR PAGE::LaySourceSizes() { return PAIR(); }

PAIR PAGE::LayViewport() { return PAIR(); }
