// The SVG reader's page services: a program page's, lent through a hook,
// or an environment of the reading's own.
#include "svg/SvgPage.h"

#include <atomic>

namespace {
// Page services come either on loan, through one process-wide function pointer, or from an
// environment that wires up its own tables. Until a lender is registered, every loan fails. The
// font calls forward to the styles and answer 0 or null without them.
std::atomic<bool (*)(PAGE*, SVG_PAGE&)> Lender{nullptr};
// Buckets of a reading's own atom table.
constexpr int AtomBuckets = 256;
}  // namespace

// The page points at this object's own members, so it is valid only while the object lives, and a
// copy would point back here.
SVG_ENVR::SVG_ENVR() {
  atoms.Configure(AtomBuckets, 0);
  styles.Configure(&atoms);
  page.atoms = &atoms;
  page.styles = &styles;
}

void RegisterSvgPageLender(bool (*lend)(PAGE* page, SVG_PAGE& out)) { Lender.store(lend); }

bool LendSvgPage(PAGE* page, SVG_PAGE& out) {
  // Loaded once, so the pointer tested is the pointer called.
  bool (*lend)(PAGE*, SVG_PAGE&) = Lender.load();
  if (!(page && lend && lend(page, out) && out.atoms && out.styles)) return false;
  out.choose_fonts = true;
  return true;
}

unsigned SVG_FONTS::register_family(const TEXT<char16_t>& name) {
  return styles && name.IsValid() ? styles->RegisterFont(name) : 0;
}

unsigned SVG_FONTS::choose_face(const unsigned* families) {
  return styles ? styles->ChooseFontFace(families) : 0;
}

const char16_t* SVG_FONTS::choose_instance(unsigned face, unsigned style, const TEXT<char16_t>** files) {
  if (!styles || !face) return nullptr;
  const TEXT<char16_t>* found[STYL_FONT_INSTANCES] = {};
  const TEXT<char16_t>* name = styles->ChooseFontInstance(face, style, found);
  // Up to eight slots are written, null where nothing was found, even if the result is null.
  if (files)
    for (unsigned i = 0; i < STYL_FONT_INSTANCES && i < 8; ++i) files[i] = found[i];
  return name && name->IsValid() ? name->LayData() : nullptr;
}

const char16_t* SVG_FONTS::face_name(unsigned face) {
  const TEXT<char16_t>* name = styles ? styles->LayFontFace(face) : nullptr;
  return name && name->IsValid() ? name->LayData() : nullptr;
}
