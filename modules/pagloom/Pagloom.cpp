// pagloom: opens PDF documents, lays their pages out one below the other,
// renders the visible part into 24-bit pieces for the document's agent,
// moves and zooms the view, finds text and exports it.
#include <poppler-destination.h>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/Unicode.h"
#include "imaging/PdfLibrary.h"

#define PAGLOOM_EXPORT __attribute__((visibility("default")))

namespace {

// Viewport modes.
enum : unsigned {
  ViewInitial = 1, ViewHome = 6, ViewEnd = 7, ViewPageUp = 8, ViewPageDown = 9, ViewMove = 14, ViewScroll = 15,
  ViewZoom = 16, ViewZoomStep = 17, ViewDestination = 20,
};
// Zoom percentages that fit the view: its width, or a whole page.
constexpr int FitWidth = -100, FitPage = -200;
constexpr int MinZoom = 10, MaxZoom = 6400;
constexpr int PageGap = 8;  // pixels of background between pages
// Find flags: matching case, whole words, wrapping around, going on from the
// last match, and (ours) searching towards the document's start.
enum : unsigned { FindCase = 1, FindWords = 2, FindWrap = 4, FindNext = 8, FindBackward = 16 };
// Pointer event kinds and the held left button among the modifiers.
enum : unsigned { EventPress = 1, EventRelease = 2, EventMove = 3 };
enum : unsigned { HeldLeft = 8 };

// A page's words joined by single spaces, as found searches them: each unit
// knows the word it belongs to (-1 for the joining spaces).
struct PAGE_TEXT {
  bool read = false;
  std::u16string text, folded;
  std::vector<int> owner;
  std::vector<poppler::rectf> boxes;
  std::vector<long> starts;  // where each word begins in text
};

// Words of one page chosen by a drag of the pointer, first to last.
struct CHOICE {
  int page = -1;
  int first = 0, last = -1;
  bool operator==(const CHOICE& o) const { return page == o.page && first == o.first && last == o.last; }
  bool Empty() const { return page < 0 || last < first; }
};

struct DOCUMENT {
  poppler::document* pdf = nullptr;
  PDFL_AGNT* agent = nullptr;
  std::u16string path;
  int background = 0xFFFFFF;
  int width = 0, height = 0;  // the viewport in pixels
  int zoom = 100;             // percent of 72 pixels per inch
  int x = 0, y = 0;           // the viewport's top left in the laid-out document
  bool captioned = false;
  std::vector<poppler::rectf> pages;  // page boxes in points
  poppler::ustring selection;
  std::vector<PAGE_TEXT> texts;  // read as find needs them
  int matchPage = -1;            // the last match, where find goes on from
  long matchAt = 0;
  // The pointer's drag: the word it started at, and the words chosen.
  bool dragging = false, dragged = false;
  int anchorWord = -1;
  CHOICE chosen;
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
  DOCUMENT& operator*() const { return *document; }
  explicit operator bool() const { return document != nullptr; }

private:
  DOCUMENT* document = nullptr;
};

void Quiet(const std::string&, void*) {}

double Scale(const DOCUMENT& d) { return d.zoom / 100.0; }

int PageWidth(const DOCUMENT& d, int i) { return int(d.pages[size_t(i)].width() * Scale(d) + 0.5); }
int PageHeight(const DOCUMENT& d, int i) { return int(d.pages[size_t(i)].height() * Scale(d) + 0.5); }

// The top of page i in the laid-out document.
int PageTop(const DOCUMENT& d, int i) {
  int top = 0;
  for (int k = 0; k < i; k++) top += PageHeight(d, k) + PageGap;
  return top;
}

void Surface(const DOCUMENT& d, int& width, int& height) {
  width = height = 0;
  int n = int(d.pages.size());
  for (int i = 0; i < n; i++) width = std::max(width, PageWidth(d, i));
  height = n ? PageTop(d, n - 1) + PageHeight(d, n - 1) : 0;
}

// Keeps the view inside the laid-out document.
void Clamp(DOCUMENT& d) {
  int w, h;
  Surface(d, w, h);
  d.x = std::max(0, std::min(d.x, w - d.width));
  d.y = std::max(0, std::min(d.y, h - d.height));
}

void SetZoom(DOCUMENT& d, int percent) {
  double widest = 0, tallest = 0;
  for (const poppler::rectf& box : d.pages) {
    widest = std::max(widest, box.width());
    tallest = std::max(tallest, box.height());
  }
  if (percent == FitWidth && widest > 0 && d.width > 0)
    percent = int(d.width * 100 / widest);
  else if (percent == FitPage && widest > 0 && tallest > 0 && d.width > 0 && d.height > 0)
    percent = int(std::min(d.width * 100 / widest, d.height * 100 / tallest));
  if (percent < MinZoom || percent > MaxZoom) return;
  // The view keeps the point at its top left corner.
  double ratio = double(percent) / d.zoom;
  d.zoom = percent;
  d.x = int(d.x * ratio);
  d.y = int(d.y * ratio);
}

// The named destination's place; false when the document has none of that name.
bool GoToDestination(DOCUMENT& d, const char* name) {
  if (!name) return false;
  std::map<std::string, poppler::destination> named = d.pdf->create_destination_map();
  auto found = named.find(name);
  if (found == named.end()) return false;
  int page = found->second.page_number() - 1;
  if (page < 0 || page >= int(d.pages.size())) return false;
  d.x = 0;
  d.y = PageTop(d, page);
  if (found->second.is_change_top()) {
    double fromTop = d.pages[size_t(page)].height() - found->second.top();
    if (fromTop > 0) d.y += int(fromTop * Scale(d));
  }
  return true;
}

char16_t Fold(char16_t u) {
  if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7)) return char16_t(u + 0x20);
  return u;
}

bool IsWordUnit(char16_t u) {
  return u > 127 || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_';
}

PAGE_TEXT& ReadPageText(DOCUMENT& d, int index) {
  if (d.texts.size() != d.pages.size()) d.texts.resize(d.pages.size());
  PAGE_TEXT& t = d.texts[size_t(index)];
  if (t.read) return t;
  t.read = true;
  poppler::page* page = d.pdf->create_page(index);
  if (!page) return t;
  std::vector<poppler::text_box> words = page->text_list();
  delete page;
  for (poppler::text_box& word : words) {
    poppler::ustring units = word.text();
    if (units.empty()) continue;
    if (!t.text.empty()) {
      t.text.push_back(u' ');
      t.owner.push_back(-1);
    }
    t.starts.push_back(long(t.text.size()));
    for (unsigned short u : units) {
      t.text.push_back(char16_t(u));
      t.owner.push_back(int(t.boxes.size()));
    }
    t.boxes.push_back(word.bbox());
  }
  t.folded = t.text;
  for (char16_t& u : t.folded) u = Fold(u);
  return t;
}

// Whether the term lies at `at` of the page's text.
bool MatchesAt(const PAGE_TEXT& t, const std::u16string& term, long at, unsigned flags) {
  const std::u16string& text = (flags & FindCase) ? t.text : t.folded;
  if (at < 0 || size_t(at) + term.size() > text.size()) return false;
  if (text.compare(size_t(at), term.size(), term) != 0) return false;
  if (!(flags & FindWords)) return true;
  size_t end = size_t(at) + term.size();
  return (at == 0 || !IsWordUnit(text[size_t(at) - 1])) && (end >= text.size() || !IsWordUnit(text[end]));
}

// The first match in page `index` from `from` on (backward: at or before
// it); -1 when there is none.
long FindInPage(DOCUMENT& d, int index, const std::u16string& term, long from, unsigned flags) {
  const PAGE_TEXT& t = ReadPageText(d, index);
  long last = long(t.text.size()) - long(term.size());
  if (flags & FindBackward) {
    for (long at = std::min(from, last); at >= 0; at--)
      if (MatchesAt(t, term, at, flags)) return at;
  } else {
    for (long at = std::max(from, 0L); at <= last; at++)
      if (MatchesAt(t, term, at, flags)) return at;
  }
  return -1;
}

// The rendering library makes its process-wide colour profiles the first time
// a page is drawn or read, unguarded: documents opened on several threads at
// once could make them twice. One small page read and drawn here, before any
// document is opened, makes them once.
void WarmColourProfiles() {
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  const char* objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 8 8] >>",
  };
  for (int i = 0; i < 3; i++) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = pdf.size();
  pdf += "xref\n0 4\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  poppler::document* document = poppler::document::load_from_raw_data(pdf.data(), int(pdf.size()));
  if (!document) return;
  if (poppler::page* page = document->create_page(0)) {
    page->text();
    poppler::page_renderer renderer;
    renderer.render_page(page, 9, 9);
    delete page;
  }
  delete document;
}

}  // namespace

PAGLOOM_EXPORT int ConfigurePdfLibrary(PDFL_SRVR& server, int, int, double, int) {
  std::lock_guard<std::mutex> hold(Lock);
  // Damaged documents fail through the results, never through messages.
  poppler::set_debug_error_function(Quiet, nullptr);
  if (!Configured) WarmColourProfiles();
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
      d->path.assign(path, path + wstrlen(path));
      for (int p = 0; p < pdf->pages(); p++) {
        poppler::page* page = pdf->create_page(p);
        d->pages.push_back(page ? page->page_rect() : poppler::rectf(0, 0, 612, 792));
        delete page;
      }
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

PAGLOOM_EXPORT int SetPdfViewport(int handle, unsigned mode, int a, int b, const char* text, unsigned) {
  DOCUMENT_USE d(handle);
  if (!d) return 0;
  switch (mode) {
    case ViewInitial: d->x = d->y = 0; break;
    case ViewHome: d->y = 0; break;
    case ViewEnd: d->y = 0x3FFFFFFF; break;
    case ViewPageUp: d->y -= d->height; break;
    case ViewPageDown: d->y += d->height; break;
    case ViewMove:
      d->x = a;
      d->y = b;
      break;
    case ViewScroll:
      d->x += a;
      d->y += b;
      break;
    case ViewZoom: SetZoom(*d, a); break;
    case ViewZoomStep: SetZoom(*d, d->zoom + a); break;
    case ViewDestination:
      if (!GoToDestination(*d, text)) return 0;
      break;
    default: return 0;
  }
  Clamp(*d);
  return 1;
}

namespace {

// Inverts the chosen words of page i within a rendered piece whose top
// left is (left, pieceTop) of the page in pixels.
void MarkChoice(DOCUMENT& d, int i, poppler::image& picture, int left, int pieceTop) {
  if (d.chosen.Empty() || d.chosen.page != i || i >= int(d.texts.size())) return;
  const PAGE_TEXT& t = d.texts[size_t(i)];
  const int width = picture.width(), height = picture.height(), stride = picture.bytes_per_row();
  const int bytes = width > 0 && stride >= width * 4 ? 4 : 3;
  char* pixels = picture.data();
  for (int w = d.chosen.first; w <= d.chosen.last && w < int(t.boxes.size()); w++) {
    const poppler::rectf& box = t.boxes[size_t(w)];
    int x0 = std::max(0, int(box.left() * Scale(d)) - left), x1 = std::min(width, int(box.right() * Scale(d) + 1) - left);
    int y0 = std::max(0, int(box.top() * Scale(d)) - pieceTop);
    int y1 = std::min(height, int(box.bottom() * Scale(d) + 1) - pieceTop);
    for (int y = y0; y < y1; y++) {
      char* row = pixels + long(stride) * y;
      for (long b = long(x0) * bytes; b < long(x1) * bytes; b++) row[b] = char(~row[b]);
    }
  }
}

// Renders the part of the document in view through the agent.
int Render(DOCUMENT& document) {
  DOCUMENT* d = &document;
  if (!d->agent || d->width <= 0 || d->height <= 0) return 0;
  if (!d->captioned) {
    d->captioned = true;
    poppler::ustring title = d->pdf->info_key("Title");
    std::u16string units(title.begin(), title.end());
    d->agent->ShowCaption(d->path.c_str(), units.c_str(), 1);
  }
  Clamp(*d);
  int surfaceWidth, surfaceHeight;
  Surface(*d, surfaceWidth, surfaceHeight);
  d->agent->ResolveSurface(surfaceWidth, surfaceHeight);
  d->agent->UpdateTransform(d->x, d->y, 0);
  poppler::page_renderer renderer;
  renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
  renderer.set_image_format(poppler::image::format_rgb24);
  renderer.set_paper_color(0xFFFFFFFFu);
  double resolution = 72.0 * Scale(*d);
  // Each page piece in view, the background beside it, and the background
  // of the gaps and below the last page.
  int top = 0, shown = 0, failed = 0, covered = 0;  // rows of the view done
  for (int i = 0; i < int(d->pages.size()) && top < d->y + d->height; i++) {
    int h = PageHeight(*d, i), w = PageWidth(*d, i);
    int from = std::max(d->y, top), to = std::min(d->y + d->height, top + h);
    if (from < to) {
      if (from - d->y > covered) d->agent->ShowPage(nullptr, 24, 0, 0, 0, 0, covered, d->width, from - d->y - covered);
      int left = d->x, right = std::min(d->x + d->width, w);
      if (left < right) {
        poppler::page* page = d->pdf->create_page(i);
        poppler::image picture;
        if (page) picture = renderer.render_page(page, resolution, resolution, left, from - top, right - left, to - from);
        delete page;
        if (picture.is_valid() && picture.format() == poppler::image::format_rgb24) {
          MarkChoice(*d, i, picture, left, from - top);
          d->agent->ShowPage(reinterpret_cast<const unsigned char*>(picture.const_data()), 24,
                             picture.bytes_per_row(), 0, 0, 0, from - d->y, picture.width(), picture.height());
          shown++;
        } else {
          failed++;
        }
      }
      int beside = std::max(0, right - left);
      if (beside < d->width)
        d->agent->ShowPage(nullptr, 24, 0, 0, 0, beside, from - d->y, d->width - beside, to - from);
      covered = to - d->y;
    }
    top += h + PageGap;
  }
  if (covered < d->height) d->agent->ShowPage(nullptr, 24, 0, 0, 0, 0, covered, d->width, d->height - covered);
  return failed == 0 || shown > 0 ? 1 : 0;
}

// The page under a point of the view, and the point in that page's points;
// -1 between and beyond the pages.
int PageAtPoint(const DOCUMENT& d, int x, int y, double& px, double& py) {
  int dy = d.y + y, top = 0;
  for (int i = 0; i < int(d.pages.size()); i++) {
    int h = PageHeight(d, i);
    if (dy >= top && dy < top + h) {
      px = (d.x + x) / Scale(d);
      py = (dy - top) / Scale(d);
      return i;
    }
    top += h + PageGap;
  }
  return -1;
}

// The word of the page nearest to a point (0 inside its box); -1 for a page
// without words.
int NearestWord(const PAGE_TEXT& t, double px, double py) {
  int best = -1;
  double bestDistance = 0;
  for (int w = 0; w < int(t.boxes.size()); w++) {
    const poppler::rectf& b = t.boxes[size_t(w)];
    double dx = px < b.left() ? b.left() - px : px > b.right() ? px - b.right() : 0;
    double dy = py < b.top() ? b.top() - py : py > b.bottom() ? py - b.bottom() : 0;
    double distance = dx * dx + dy * dy;
    if (best < 0 || distance < bestDistance) best = w, bestDistance = distance;
  }
  return best;
}

// The chosen words become the selection, joined as the page's text joins them.
void TakeChoice(DOCUMENT& d) {
  d.selection.clear();
  if (d.chosen.Empty()) return;
  const PAGE_TEXT& t = d.texts[size_t(d.chosen.page)];
  long from = t.starts[size_t(d.chosen.first)];
  long to = t.starts[size_t(d.chosen.last)];
  while (to < long(t.owner.size()) && t.owner[size_t(to)] == d.chosen.last) to++;
  d.selection.assign(t.text.begin() + from, t.text.begin() + to);
}

}  // namespace

PAGLOOM_EXPORT int ShowPdfDocument(int handle, unsigned) {
  DOCUMENT_USE d(handle);
  return d ? Render(*d) : 0;
}

// A press starts choosing words at the word nearest to it on its page; moves
// with the left button held choose the words from there to the pointer's
// (on the same page); a release without a move lets the choice go. The
// chosen words are the selection and show inverted. 1 when the event was
// taken.
PAGLOOM_EXPORT int HandlePdfEvent(int handle, unsigned kind, unsigned button, int x, int y, unsigned modifiers) {
  DOCUMENT_USE d(handle);
  if (!d) return 0;
  CHOICE before = d->chosen;
  double px = 0, py = 0;
  switch (kind) {
    case EventPress: {
      if (button != 1) return 0;
      d->dragging = true;
      d->dragged = false;
      d->anchorWord = -1;
      d->chosen = CHOICE();
      int page = PageAtPoint(*d, x, y, px, py);
      if (page >= 0) {
        d->anchorWord = NearestWord(ReadPageText(*d, page), px, py);
        d->chosen.page = page;
      }
      break;
    }
    case EventMove: {
      if (!d->dragging || !(modifiers & HeldLeft) || d->chosen.page < 0 || d->anchorWord < 0) return 0;
      // Beyond its page the pointer counts at the page's nearest edge.
      int page = d->chosen.page;
      px = (d->x + x) / Scale(*d);
      py = (d->y + y - PageTop(*d, page)) / Scale(*d);
      int word = NearestWord(ReadPageText(*d, page), px, py);
      if (word < 0) return 0;
      d->dragged = true;
      d->chosen.first = std::min(d->anchorWord, word);
      d->chosen.last = std::max(d->anchorWord, word);
      break;
    }
    case EventRelease:
      if (button != 1 || !d->dragging) return 0;
      d->dragging = false;
      if (!d->dragged) d->chosen = CHOICE();
      break;
    default:
      return 0;
  }
  if (!(d->chosen == before)) {
    TakeChoice(*d);
    Render(*d);
  }
  return 1;
}

PAGLOOM_EXPORT int FindPdfString(int handle, const char16_t* text, unsigned flags) {
  DOCUMENT_USE d(handle);
  if (!d || !text || !text[0]) return 0;
  std::u16string term(text);
  if (!(flags & FindCase))
    for (char16_t& u : term) u = Fold(u);
  const int pages = int(d->pages.size());
  const bool backward = (flags & FindBackward) != 0;
  // Where the search starts: beside the last match when going on, else at
  // the document's start (or its end, backward).
  int page = backward ? pages - 1 : 0;
  long from = backward ? 0x7FFFFFFF : 0;
  bool fromMatch = (flags & FindNext) && d->matchPage >= 0 && d->matchPage < pages;
  if (fromMatch) {
    page = d->matchPage;
    from = backward ? d->matchAt - 1 : d->matchAt + 1;
  }
  // Each page once, the starting page again at the end when wrapping round
  // (for the part before the start).
  int steps = pages + ((flags & FindWrap) && fromMatch ? 1 : 0);
  for (int step = 0; step < steps; step++) {
    long at = FindInPage(*d, page, term, from, flags);
    if (at >= 0) {
      const PAGE_TEXT& t = d->texts[size_t(page)];
      d->selection.assign(t.text.begin() + at, t.text.begin() + at + long(term.size()));
      d->matchPage = page;
      d->matchAt = at;
      int word = t.owner[size_t(at)];
      double top = word >= 0 ? t.boxes[size_t(word)].top() : 0;
      d->y = PageTop(*d, page) + int(top * Scale(*d));
      Clamp(*d);
      return 1;
    }
    page += backward ? -1 : 1;
    if (page < 0 || page >= pages) {
      if (!(flags & FindWrap)) return 0;
      page = backward ? pages - 1 : 0;
    }
    from = backward ? 0x7FFFFFFF : 0;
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
