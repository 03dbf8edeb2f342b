#include "docs/PageComposer.h"

#include "docs/DocumentRecord.h"
#include "html/HtmlElement.h"

namespace {
FREE_TYPE* ComposerFonts = nullptr;
}

PAGE_COMPOSER::PAGE_COMPOSER(PAGE& owner, FREE_TYPE* engine) : page(owner), fonts(engine), area(0, 0, 800, 600), surface(nullptr) {}

PAGE_COMPOSER::~PAGE_COMPOSER() { cmps.Erase(); }

int PAGE_COMPOSER::Bind(AREA layerArea) {
  area = layerArea;
  if (!cmps.IsBound() && !cmps.Configure(this)) return 0;
  if (!cmps.Reubicate(0)) return 0;
  return cmps.Rebuild(nullptr, 0);
}

void PAGE_COMPOSER::Erase() { cmps.Erase(); }

uint32_t PAGE_COMPOSER::LayDocumentFlags() { return page.document->fetchFlags; }

HTML_ELMT* PAGE_COMPOSER::LayFrameElement() { return page.depth > 0 ? page.document->element : nullptr; }

ADDR PAGE_COMPOSER::LayDocumentAddress() { return page.document->address.entry; }

void RegisterPageComposer(FREE_TYPE* fonts) {
  ComposerFonts = fonts;
  if (fonts) MakePageComposer = [](PAGE& page) -> PAGE_PART* { return new PAGE_COMPOSER(page, ComposerFonts); };
  else MakePageComposer = nullptr;
}
