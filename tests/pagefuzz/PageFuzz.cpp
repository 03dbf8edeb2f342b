// Loads random bytes as a whole web page, as a page layer does: the page
// opens its session, guesses the character set of the first bytes, parses
// them as they arrive in chunks of random sizes, configures its elements
// (presentational attributes, forms, pictures, frames) and asks a navigator
// for its sub-resources, which an offline navigator fails at once; then its composer styles and
// lays it out at 800 x 600 and paints it, and the page is torn down. Scripts
// are off and nothing reaches the network.
#include <cstdint>
#include <deque>
#include <memory>

#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "docs/PageComposer.h"
#include "imaging/FreeType.h"
#include "imaging/Pixmap.h"
#include "sys/Graphics.h"

#define PAGE_FUZZ_TEXT(x) #x
#define PAGE_FUZZ_STRING(x) PAGE_FUZZ_TEXT(x)

namespace {

// The documents the page asked for, held until the page is gone. (Left
// requested, a deferred script would hold the page at its 5 s wait.)
std::deque<std::unique_ptr<DCMT>>& Fetched() {
  static std::deque<std::unique_ptr<DCMT>> fetched;
  return fetched;
}

DCMT* Fetch(NVGT*, WURI& address, unsigned format, unsigned fetchFlags, DCMT* parent, PAGE* page,
            HTML_ELMT* element, unsigned size, unsigned presentation) {
  Fetched().emplace_back(new DCMT());
  DCMT* d = Fetched().back().get();
  d->Configure(address, format, fetchFlags, parent, page, element, nullptr, size, presentation);
  d->state = DocumentFailed;
  return d;
}

class HOLDER : public PBLC_HOLDER {
public:
  PBLC* LayPublication() override { return nullptr; }
  VIEW* LayView() override { return nullptr; }
  int IsHidden() override { return 0; }
  void SetDocument(PBLC*) override {}
  void SetVisible(int) override {}
  void TellVisited(const ADDR&) override {}
  void PostMessage(unsigned, long, long) override {}
  VIEW* LayWidgetView(WDGT*) override { return nullptr; }
  GRPH* LayWidgetPort(WDGT*, PAIR&, AREA&, unsigned) override { return nullptr; }
  int OnWidgetDeploy(WDGT*, AREA&, AREA, PAIR, WDGT*, unsigned) override { return 0; }
};

struct SURFACE : HLYR {
  PXMP pixmap;
  GRPH graphics;
  SURFACE() {
    pixmap.Configure(800, 600, 32, -1, 0);
    graphics.Configure(pixmap);
  }
  GRPH* StartDrawing(int& changed) override {
    changed = 0;
    return &graphics;
  }
  void StopDrawing(AREA) override {}
};

FREE_TYPE& Fonts() {
  static FREE_TYPE* engine = [] {
    static const std::string path = PAGE_FUZZ_STRING(PAGE_FUZZ_FONTS);
    static const std::u16string folder(path.begin(), path.end());
    FREE_TYPE* e = new FREE_TYPE();
    e->shippedFolder = folder.c_str();
    e->Configure();
    return e;
  }();
  return *engine;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  PageSettings = PAGE_SETTINGS();
  PageSettings.runScripts = false;
  static const PAGE_NAVIGATION navigation = {Fetch, nullptr, nullptr};
  RegisterPageNavigation(&navigation);
  MakePageScriptHost = nullptr;
  RegisterPageComposer(&Fonts());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first and last bytes steer the chunk sizes (1 to 4096 bytes), so
  // that the seeds are whole pages.
  uint32_t random = (data[0] | data[size - 1] << 8) * 2654435761u + 1;
  static HOLDER holder;
  static SURFACE surface;
  {
    DCMT document;
    WURI u;
    u.Configure("http://example.org/dir/index.html", nullptr, 0);
    document.Configure(u, FormatHtml, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
    document.navigator = reinterpret_cast<NVGT*>(&Fetched());
    std::unique_ptr<PAGE> page(new PAGE(document));
    page->layer = &holder;
    if (page->OpenSession() == 1) {
      size_t at = 0;
      do {
        random = random * 1103515245u + 12345u;
        size_t n = 1 + (random >> 8) % ((random & 0x80) ? 4096 : 64);
        if (n > size - at) n = size - at;
        page->OnDataReady(&document, data + at, long(n), at + n == size);
        page->DispatchEvents(0);
        at += n;
      } while (at < size);
      if (page->composer) {
        PAGE_COMPOSER& layout = *static_cast<PAGE_COMPOSER*>(page->composer);
        if (layout.Bind(AREA(0, 0, 800, 600)) == 1) {
          layout.surface = &surface;
          layout.cmps.Render(nullptr, PAINT_FULL);
          layout.surface = nullptr;
        }
      }
      page->CloseSession();
    }
    page.reset();
  }
  Fetched().clear();
  return 0;
}
