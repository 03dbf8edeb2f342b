// Shared by the PDF view's tests and benchmark: generated PDF documents, a
// page layer that records what the view posts, and the build's pagloom
// bound as the program binds it (PAGLOOM_LIBRARY names the file).
#pragma once
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "docs/PdfView.h"
#include "imaging/Readers.h"

// A PDF of pages width x height points drawn by the content streams given,
// a named destination "chapter2" at the top of the second page and a title.
inline std::string MakePdfPages(const std::string& title, const std::vector<std::string>& contents, int width = 300,
                                int height = 400) {
  const int pages = int(contents.size());
  std::vector<std::string> objects;
  auto ref = [](int n) { return std::to_string(n) + " 0 R"; };
  int pagesObject = 2, firstPage = 3, firstContent = firstPage + pages, font = firstContent + pages,
      info = font + 1;
  std::string kids;
  for (int i = 0; i < pages; i++) kids += ref(firstPage + i) + " ";
  objects.push_back("<< /Type /Catalog /Pages " + ref(pagesObject) + " /Names << /Dests << /Names [(chapter2) [" +
                    ref(firstPage + 1) + " /XYZ 0 " + std::to_string(height) + " null]] >> >> >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) +
                    " /MediaBox [0 0 " + std::to_string(width) + " " +
                    std::to_string(height) + "] >>");
  for (int i = 0; i < pages; i++)
    objects.push_back("<< /Type /Page /Parent " + ref(pagesObject) + " /Contents " + ref(firstContent + i) +
                      " /Resources << /Font << /F1 " + ref(font) + " >> >> >>");
  for (int i = 0; i < pages; i++) {
    const std::string& text = contents[size_t(i)];
    objects.push_back("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream");
  }
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  objects.push_back("<< /Title (" + title + ") >>");
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); i++) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[32];
    snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R /Info " + ref(info) +
         " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// Pages of 300 x 400 points with one line of text each.
inline std::string MakePdfOf(const std::string& title, const std::vector<std::string>& lines) {
  std::vector<std::string> contents;
  for (const std::string& line : lines) contents.push_back("BT /F1 36 Tf 20 330 Td (" + line + ") Tj ET");
  return MakePdfPages(title, contents);
}

// The page layer as the view sees it: a pixmap, its lock, the messages
// posted and the captions set.
class RecordingLayer : public PBLC_HOLDER {
public:
  PXMP pixmap;
  LOCK lock;
  std::vector<std::vector<long>> posted;
  std::vector<std::u16string> captions;
  std::vector<int> registered;
  PBLC* shown = nullptr;

  explicit RecordingLayer(int depth = 32, int width = 400, int height = 300) {
    pixmap.Configure(width, height, depth, 0, 0);
  }
  PBLC* LayPublication() override { return shown; }
  VIEW* LayView() override { return nullptr; }
  int IsHidden() override { return 0; }
  void SetDocument(PBLC* publication) override { shown = publication; }
  void SetVisible(int) override {}
  void TellVisited(const ADDR&) override {}
  void PostMessage(unsigned code, long data1, long data2) override { posted.push_back({long(code), data1, data2}); }
  VIEW* LayWidgetView(WDGT*) override { return nullptr; }
  // Pop-ups draw (flag 1) into a white pixmap of their own, their area at
  // its origin, once Lend has made it.
  PXMP popupPixmap;
  GRPH popupPort;
  void Lend() {
    popupPixmap.Configure(300, 400, 32, 0, 0);
    std::memset(popupPixmap.raster, 0xFF, size_t(popupPixmap.rasterSize));
    popupPort.Configure(popupPixmap);
  }
  GRPH* LayWidgetPort(WDGT*, PAIR& offset, AREA& clip, unsigned flags) override {
    if (!(flags & 1) || !popupPixmap.raster || deploys.empty()) return nullptr;
    offset = PAIR(offset.x - deploys.back().area.left, offset.y - deploys.back().area.top);
    clip.Clear();
    return &popupPort;
  }
  unsigned PopupPixel(int x, int y) {
    const uint8_t* q = popupPixmap.Row(y) + 4 * x;  // alpha, red, green, blue
    return unsigned(q[1]) << 16 | unsigned(q[2]) << 8 | q[3];
  }
  // Pop-ups open (flag 1) and close (flag 2) here.
  struct DEPLOY {
    WDGT* widget;
    AREA area;
    unsigned flags;
  };
  std::vector<DEPLOY> deploys;
  int OnWidgetDeploy(WDGT* widget, AREA& area, AREA, PAIR, WDGT*, unsigned flags) override {
    deploys.push_back({widget, area, flags});
    return 1;
  }
  PXMP* LayPixmap() override { return &pixmap; }
  LOCK* LayPixmapLock() override { return &lock; }
  void SetCaption(const char16_t* text) override { captions.push_back(text ? text : u"(none)"); }
  int LayNumber() override { return 3; }
  int RegisterDocument(int mode) override {
    registered.push_back(mode);
    return mode;
  }
  unsigned Pixel(int x, int y) {
    const TINT& c = reinterpret_cast<const TINT*>(pixmap.Row(y))[x];
    return unsigned(c.red << 16 | c.green << 8 | c.blue);
  }
};

// pagloom as the program binds it, from the build's own library.
inline const PDFL_BINDING* Pagloom() {
  static PDFL_BINDING binding;
  static const bool bound = [] {
    void* library = dlopen(PAGLOOM_LIBRARY, RTLD_LAZY);
    if (!library) return false;
    void** slots = reinterpret_cast<void**>(&binding);
    for (int i = 0; i < 13; i++)
      if (!(slots[i] = dlsym(library, PdfLibrarySymbols[i]))) return false;
    return binding.configure(PdfFileServer, 24, 32, 1.0, 10) != 0;
  }();
  return bound ? &binding : nullptr;
}

