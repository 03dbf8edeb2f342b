// pagloom: opens PDF documents, renders the visible part of the first page
// into 24-bit pieces for the document's agent, finds text and exports it.
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/Unicode.h"
#include "imaging/PdfLibrary.h"

#define PAGLOOM_EXPORT __attribute__((visibility("default")))

namespace {

struct DOCUMENT {
  poppler::document* pdf = nullptr;
  PDFL_AGNT* agent = nullptr;
  int background = 0xFFFFFF;
  int width = 0, height = 0;  // the viewport in pixels
  int zoom = 100;             // percent of 72 pixels per inch
  int x = 0, y = 0;           // the viewport's top left in the page
  poppler::ustring selection;
  // One call at a time works on the document; an agent's callback may call
  // back into it on the same thread.
  std::recursive_mutex use;
  int users = 0;        // calls holding the document; guarded by Lock
  bool closed = false;  // taken out of its slot while in use; guarded by Lock

  ~DOCUMENT() { delete pdf; }
};

constexpr int Slots = 64;
std::mutex Lock;  // guards the slots and each document's users and closed
DOCUMENT* Documents[Slots];
PDFL_SRVR* Server;
bool Configured;

// A call's hold on an open document: the document stays alive until the
// hold ends, even when another thread (or the agent) closes it meanwhile.
class DOCUMENT_USE {
public:
  explicit DOCUMENT_USE(int handle) {
    {
      std::lock_guard<std::mutex> hold(Lock);
      if (handle > 0 && handle <= Slots) document = Documents[handle - 1];
      if (document) ++document->users;
    }
    if (document) document->use.lock();
  }
  ~DOCUMENT_USE() {
    if (!document) return;
    document->use.unlock();
    bool last;
    {
      std::lock_guard<std::mutex> hold(Lock);
      last = --document->users == 0 && document->closed;
    }
    if (last) delete document;
  }
  DOCUMENT_USE(const DOCUMENT_USE&) = delete;
  DOCUMENT_USE& operator=(const DOCUMENT_USE&) = delete;

  DOCUMENT* operator->() const { return document; }
  explicit operator bool() const { return document != nullptr; }

private:
  DOCUMENT* document = nullptr;
};

poppler::ustring FromUnits(const char16_t* text) {
  poppler::ustring out;
  if (text)
    for (; *text; text++) out.push_back(static_cast<unsigned short>(*text));
  return out;
}

void Quiet(const std::string&, void*) {}

}  // namespace

PAGLOOM_EXPORT int ConfigurePdfLibrary(PDFL_SRVR& server, int, int, double, int) {
  std::lock_guard<std::mutex> hold(Lock);
  // Damaged documents fail through the results, never through messages.
  poppler::set_debug_error_function(Quiet, nullptr);
  Server = &server;
  Configured = true;
  return 1;
}

PAGLOOM_EXPORT int OpenPdfDocument(const char16_t* path, int background, int, PDFL_AGNT* agent) {
  if (!Configured || !path || !path[0]) return 0;
  TEXT<char> bytes;
  if (!UNCD::EncodeFileName(path, wstrlen(path), bytes)) return 0;
  poppler::document* pdf = poppler::document::load_from_file(std::string(bytes.data, size_t(bytes.count)));
  if (!pdf) return 0;
  if (pdf->is_locked() || pdf->pages() < 1) {
    delete pdf;
    return 0;
  }
  std::lock_guard<std::mutex> hold(Lock);
  for (int i = 0; i < Slots; i++)
    if (!Documents[i]) {
      DOCUMENT* d = new DOCUMENT;
      if (!d) break;
      d->pdf = pdf;
      d->agent = agent;
      d->background = background;
      Documents[i] = d;
      return i + 1;
    }
  delete pdf;
  return 0;
}

PAGLOOM_EXPORT int SetPdfDimensions(int handle, int width, int height, unsigned) {
  DOCUMENT_USE d(handle);
  if (!d) return 0;
  d->width = width;
  d->height = height;
  return 1;
}

PAGLOOM_EXPORT int SetPdfViewport(int handle, unsigned mode, int a, int b, const char*, unsigned) {
  DOCUMENT_USE d(handle);
  if (!d) return 0;
  if (mode == 16 && a > 0 && a <= 6400) {
    d->zoom = a;
  } else if (mode == 14) {
    d->x = a > 0 ? a : 0;
    d->y = b > 0 ? b : 0;
  } else if (mode == 15) {
    d->x = d->x + a > 0 ? d->x + a : 0;
    d->y = d->y + b > 0 ? d->y + b : 0;
  } else if (mode == 1) {
    d->x = d->y = 0;
  } else {
    return 0;
  }
  return 1;
}

PAGLOOM_EXPORT int ShowPdfDocument(int handle, unsigned) {
  DOCUMENT_USE d(handle);
  if (!d || !d->agent || d->width <= 0 || d->height <= 0) return 0;
  poppler::page* page = d->pdf->create_page(0);
  if (!page) return 0;
  double scale = d->zoom / 100.0;
  poppler::rectf box = page->page_rect();
  int pageWidth = int(box.width() * scale + 0.5), pageHeight = int(box.height() * scale + 0.5);
  d->agent->ResolveSurface(pageWidth, pageHeight);
  int w = pageWidth - d->x < d->width ? pageWidth - d->x : d->width;
  int h = pageHeight - d->y < d->height ? pageHeight - d->y : d->height;
  int shown = 0;
  if (w > 0 && h > 0) {
    poppler::page_renderer renderer;
    renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
    renderer.set_image_format(poppler::image::format_rgb24);
    renderer.set_paper_color(0xFFFFFFFFu);
    poppler::image picture = renderer.render_page(page, 72.0 * scale, 72.0 * scale, d->x, d->y, w, h);
    if (picture.is_valid() && picture.format() == poppler::image::format_rgb24) {
      d->agent->ShowPage(reinterpret_cast<const unsigned char*>(picture.const_data()), 24, picture.bytes_per_row(),
                         0, 0, 0, 0, picture.width(), picture.height());
      shown = 1;
    }
  } else {
    w = h = 0;
  }
  // Outside the page: the background.
  if (w < d->width) d->agent->ShowPage(nullptr, 24, 0, 0, 0, w, 0, d->width - w, d->height);
  if (h < d->height) d->agent->ShowPage(nullptr, 24, 0, 0, 0, 0, h, w, d->height - h);
  delete page;
  return shown || w == 0 ? 1 : 0;
}

PAGLOOM_EXPORT int HandlePdfEvent(int, unsigned, unsigned, int, int, unsigned) { return 0; }

PAGLOOM_EXPORT int FindPdfString(int handle, const char16_t* text, unsigned flags) {
  DOCUMENT_USE d(handle);
  if (!d || !text || !text[0]) return 0;
  poppler::ustring wanted = FromUnits(text);
  for (int i = 0; i < d->pdf->pages(); i++) {
    poppler::page* page = d->pdf->create_page(i);
    if (!page) continue;
    poppler::rectf where;
    bool found = page->search(wanted, where, poppler::page::search_from_top,
                              (flags & 1) ? poppler::case_sensitive : poppler::case_insensitive);
    if (found) d->selection = page->text(where);
    delete page;
    if (found) return 1;
  }
  return 0;
}

PAGLOOM_EXPORT int GetPdfSelection(int handle, TEXT<char16_t>& text) {
  DOCUMENT_USE d(handle);
  if (!d || d->selection.empty()) return 0;
  for (unsigned short u : d->selection) text.Append(int(u));
  return 1;
}

PAGLOOM_EXPORT int WritePdfText(int handle, const char16_t* path, int, int, unsigned) {
  DOCUMENT_USE d(handle);
  if (!d || !path) return 0;
  TEXT<char> name;
  FILE* out = UNCD::EncodeFileName(path, wstrlen(path), name) ? fopen(name.data, "wb") : nullptr;
  if (!out) return 0;
  long written = 0;
  bool ok = fwrite("\xFF\xFE", 1, 2, out) == 2;
  for (int i = 0; ok && i < d->pdf->pages(); i++) {
    poppler::page* page = d->pdf->create_page(i);
    if (!page) continue;
    poppler::ustring text = page->text();
    delete page;
    for (unsigned short u : text) {
      unsigned char le[2] = {uint8_t(u), uint8_t(u >> 8)};
      ok = ok && fwrite(le, 1, 2, out) == 2;
      written += 2;
    }
  }
  ok = fclose(out) == 0 && ok;
  return ok ? int(written + 2) : 0;
}

PAGLOOM_EXPORT int PrintPdfPages(int, PAIR, int, int, unsigned) { return 0; }

PAGLOOM_EXPORT int GetPdfProperties(int handle, PDFL_INFO& info) {
  DOCUMENT_USE d(handle);
  if (!d) return 0;
  info.pages = d->pdf->pages();
  poppler::page* page = d->pdf->create_page(0);
  info.width = page ? int(page->page_rect().width()) : 0;
  info.height = page ? int(page->page_rect().height()) : 0;
  delete page;
  return 1;
}

PAGLOOM_EXPORT int GetPdfStation(int, int, TEXT<char16_t>&) { return 0; }

PAGLOOM_EXPORT int ClosePdfDocument(int handle) {
  DOCUMENT* d = nullptr;
  {
    std::lock_guard<std::mutex> hold(Lock);
    if (handle <= 0 || handle > Slots || !Documents[handle - 1]) return 0;
    d = Documents[handle - 1];
    Documents[handle - 1] = nullptr;
    // A call still holding it deletes it when it ends.
    if (d->users > 0) {
      d->closed = true;
      d = nullptr;
    }
  }
  delete d;
  return 1;
}
