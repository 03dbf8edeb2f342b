// Showing every page of a 50-page PDF at 150 dpi through the PDF view and
// pagloom into the layer's pixmap, against poppler's pdftoppm -r 150 writing
// the same pages as pictures (the same renderer does the heavy work).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ImageMagickPeer.h"
#include "PdfKit.h"
#include "PeerRatio.h"
#include "docs/ContentHandlers.h"

namespace {

constexpr int Pages = 50, PageWidth = 612, PageHeight = 792;
// 150 dpi over the library's 72 pixels per inch at 100 %, as a 16.16 factor.
constexpr long Factor150Dpi = (150L << 16) / 72;

// A page of text (60 lines in two fonts) with ruled boxes and a filled shape.
std::string PageContent(int page) {
  std::string c = "0.8 0.9 1 rg 40 40 532 100 re f 0 0 0 RG 1 w ";
  for (int i = 0; i < 12; i++) c += std::to_string(40 + i * 44) + " 150 40 40 re S ";
  c += "BT /F1 11 Tf 50 740 Td 13 TL ";
  for (int line = 0; line < 60; line++)
    c += "(Page " + std::to_string(page + 1) + ", line " + std::to_string(line + 1) +
         ": the quick brown fox jumps over the lazy dog 0123456789) ' ";
  c += "ET 0.6 0.1 0.1 rg 300 300 m 500 350 l 420 500 l 280 420 l f";
  return c;
}

const std::string& Document() {
  static const std::string pdf = [] {
    std::vector<std::string> contents;
    for (int i = 0; i < Pages; i++) contents.push_back(PageContent(i));
    return MakePdfPages("Benchmark", contents, PageWidth, PageHeight);
  }();
  return pdf;
}

MSSG_EVNT Message(unsigned code, long data1, uint32_t word) {
  MSSG_EVNT m{};
  m.kind = EvntMessage;
  m.code = code;
  m.data1 = data1;
  m.words[0] = word;
  return m;
}

void ShowThroughTheView(benchmark::State& state) {
  ImageMagickPeer::FOLDER dir;
  const std::string path = dir.path + "/b.pdf";
  if (!dir.ok || !ImageMagickPeer::WriteFile(path, Document().data(), Document().size()) || !Pagloom()) {
    state.SkipWithError("no document or no pagloom");
    return;
  }
  // One page at 150 dpi fills the area.
  const int width = int(PageWidth * Factor150Dpi * 100 / 65536 / 100) + 2;
  const int height = int(PageHeight * Factor150Dpi * 100 / 65536 / 100) + 2;
  for (auto _ : state) {
    RecordingLayer layer(32, width, height);
    DCMT document;
    WURI address;
    address.Configure(("file://" + path).c_str(), nullptr, 0);
    document.Configure(address, FormatPdf, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
    document.storagePath.Decode(path.c_str(), int(path.size()));
    FGRT* made = document.Specialize(nullptr, 0);
    BOOK* book = made ? static_cast<BOOK*>(*made) : nullptr;
    if (!book) {
      state.SkipWithError("no view");
      return;
    }
    book->layer = &layer;
    book->library = Pagloom();
    book->area = AREA(0, 0, width, height);
    if (!book->OpenSession()) {
      state.SkipWithError("the document did not open");
      return;
    }
    MSSG_EVNT zoom = Message(MsgPdfZoom, 0, uint32_t(Factor150Dpi));
    book->OnMessage(zoom);
    // The laid-out pages at this zoom, one below the other, a gap between.
    const int pitch = (book->sourceSizes.y + 8) / Pages;
    for (int page = 0; page < Pages; page++) {
      MSSG_EVNT to = Message(MsgPdfPosition, 0, uint32_t(page * pitch));
      book->OnMessage(to);
    }
    benchmark::DoNotOptimize(layer.pixmap.raster);
    layer.posted.clear();
  }
}
BENCHMARK(ShowThroughTheView)->Unit(benchmark::kMillisecond)->UseRealTime();

void Pdftoppm(benchmark::State& state) {
  ImageMagickPeer::FOLDER dir;
  const std::string path = dir.path + "/b.pdf";
  if (!dir.ok || !ImageMagickPeer::WriteFile(path, Document().data(), Document().size())) return;
  if (std::system("pdftoppm -v >/dev/null 2>&1") != 0) {
    state.SkipWithError("pdftoppm (poppler-utils) is not installed");
    return;
  }
  const std::string command = "pdftoppm -r 150 '" + path + "' '" + dir.path + "/p' 2>/dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("pdftoppm failed");
}
BENCHMARK(Pdftoppm)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return PeerRatio::Main(argc, argv, {{"ShowThroughTheView/real_time", "Pdftoppm/real_time", true}});
}
