// The SVG reader's page services: a program page's, lent through a hook,
// or an environment of the reading's own.
#include "svg/SvgPage.h"

#include <atomic>

namespace {
std::atomic<bool (*)(PAGE*, SVG_PAGE&)> Lender{nullptr};
// Buckets of a reading's own atom table.
constexpr int AtomBuckets = 256;
}  // namespace

SVG_ENVR::SVG_ENVR() {
  atoms.Configure(AtomBuckets, 0);
  styles.Configure(&atoms);
  page.atoms = &atoms;
  page.styles = &styles;
}

void RegisterSvgPageLender(bool (*lend)(PAGE* page, SVG_PAGE& out)) { Lender.store(lend); }

bool LendSvgPage(PAGE* page, SVG_PAGE& out) {
  bool (*lend)(PAGE*, SVG_PAGE&) = Lender.load();
  return page && lend && lend(page, out) && out.atoms && out.styles;
}
