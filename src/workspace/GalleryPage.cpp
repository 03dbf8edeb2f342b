// Viewer pages for documents that are not pages: their sizes, the viewer
// made for a document, and its placing in a page layer or an editor window.
#include "workspace/GalleryPage.h"

#include <ctime>
#include <map>
#include <mutex>

#include "docs/ContentHandlers.h"
#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "workspace/EditorWindow.h"
#include "workspace/PageLayer.h"
#include "workspace/Panel.h"

namespace {

// The fetch flags of a fresh copy of the shown document.
enum : unsigned { CopyFetchFlags = 0x8010000 };

std::mutex& GalleryLock() {
  static std::mutex m;
  return m;
}
std::map<PAGE*, DCMT*>& Galleries() {
  static std::map<PAGE*, DCMT*> m;
  return m;
}

}  // namespace

void NameGalleryDocument(PAGE* viewer, DCMT* shown) {
  std::lock_guard<std::mutex> hold(GalleryLock());
  if (shown) Galleries()[viewer] = shown;
  else Galleries().erase(viewer);
}

DCMT* LayGalleryDocument(PAGE* viewer) {
  std::lock_guard<std::mutex> hold(GalleryLock());
  auto it = Galleries().find(viewer);
  return it == Galleries().end() ? nullptr : it->second;
}

void ForgetGalleryDocument(PAGE* viewer) { NameGalleryDocument(viewer, nullptr); }

int PAGE_LAYER::LaunchGalleryPage(DCMT* document, unsigned flags) {
  if (!document || closing || navigator.closing) return 0;
  NVGT* from = document->navigator ? document->navigator : &navigator;
  DCMT* shown = document;
  if (!(flags & GalleryShowItself)) {
    DCMT* copy = from->GrantDocument(document->address, 0, CopyFetchFlags, nullptr, nullptr, nullptr, nullptr, 0, 0);
    if (copy && copy->Replicate(document)) shown = copy;
  }
  // The viewer's address: the document's without its query or fragment
  // (its entity name, kept with its scheme so that it stays an address of
  // the same kind), made unique by the time.
  TEXT<char> entity, text;
  shown->address.LayEntityName(entity, 0);
  shown->address.LayFullAddress(text);
  for (long i = 0; i < text.count; ++i)
    if (text.data[i] == '?' || text.data[i] == '#') {
      text.Discard(i, text.count - i);
      break;
    }
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "?v=%ld", long(std::time(nullptr)));
  text.Append(stamp);
  WURI viewerAddress;
  if (!viewerAddress.Configure(text.data, nullptr, 0)) return 0;
  DCMT* viewer = from->GrantDocument(viewerAddress, FormatViewerPage, shown->fetchFlags, nullptr, nullptr, nullptr,
                                     nullptr, 0, 0);
  FGRT* handler = viewer ? viewer->Specialize(nullptr, 0) : nullptr;
  PAGE* page = handler ? static_cast<PAGE*>(*handler) : nullptr;
  if (!page) return 0;
  // A picture or movie keeps its natural size for the viewer to show it at.
  AREA planned;
  bool planify = shown->handler && shown->handler->Planify(planned);
  if (planify && planned.left > 0 && planned.top > 0) shown->width = planned.left, shown->height = unsigned(planned.top);
  PAIR outer = NVGT::ViewerSize(shown->format, planify ? &planned : nullptr);
  viewer->width = outer.x, viewer->height = unsigned(outer.y);
  NameGalleryDocument(page, shown);
  page->gallerySubject = shown;  // the page builds its picture from it
  if (flags & GalleryInEditor) {
    TEXT<char16_t> title;
    if (entity.count) title.Decode(entity.data, int(entity.count));
    VIEW* over = panel && panel->editor ? panel->editor->view : nullptr;
    ITEM_VIEW* window = OpenForgingView(title.count ? title.data : nullptr,
                                        AREA(GalleryEditorX, GalleryEditorY, GalleryEditorX, GalleryEditorY), over,
                                        0, over, EditorGalleryKey, VRNT(page, PageTag, VRNT::Record));
    ForgetGalleryDocument(page);
    return window ? 1 : 0;
  }
  // Shown in this layer: the document becomes a bubble of the viewer page.
  int placed = UbicateDocument(page);
  ForgetGalleryDocument(page);
  if (!placed) return 0;
  NVGT* owner = shown->navigator ? shown->navigator : from;
  if (owner->ExtractCacheBubble(shown)) {
    if (navigator.InsertCacheBubble(shown, page)) shown->navigator = &navigator;
    else owner->RegisterCache(shown);
  }
  shown->page = page;
  if (shown->handler) shown->handler->OnDataReady(shown, nullptr, 0, 1);
  page->Activate(0);
  page->OnDataReady(viewer, nullptr, 0, 1);
  return 1;
}
