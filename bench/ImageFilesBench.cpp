// Image-file decoding against the plain libraries and their tools, in the
// same run: a 24-megapixel JPEG and PNG decoded into FullTint against djpeg
// and a plain libpng loop, and the LZW decoding of a large animated GIF
// against giflib's gif2rgb.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "PeerRatio.h"
#include "core/Memory.h"
#include "imaging/Gif.h"
#include "imaging/Jpeg.h"
#include "imaging/Png.h"

struct ANMT {
  AGIF player;
};
int ConfigureAnimation(ANMT*, unsigned) { return 1; }
// ReadGifFile is handed the host alone, and BM_ReadGifAnimation then finds the frames in
// host.player, so the player is a member and goes away with its host.
AGIF* LayGifPlayer(ANMT* host) { return &host->player; }

namespace {

const int Width = 6000, Height = 4000;

// The scratch folder, removed with its files at exit.
struct SCRATCH {
  std::string folder;
  ~SCRATCH() {
    // With no folder made, the names below would point into the root directory.
    if (folder.empty()) return;
    for (const char* name : {"/big.jpg", "/big.png", "/anim.gif"}) std::remove((folder + name).c_str());
    // A directory can be removed only when empty, so the files go first; a new kind of test file
    // must be added to the list above or the folder stays behind.
    std::remove(folder.c_str());
  }
};

std::string Folder() {
  static SCRATCH scratch;
  if (scratch.folder.empty()) {
    char pattern[] = "/tmp/velunor-bench-XXXXXX";
    // mkdtemp writes the final name over the X's, hence a writable array and not a literal. If it
    // fails the folder stays empty, and the next call tries again.
    if (mkdtemp(pattern)) scratch.folder = pattern;
  }
  return scratch.folder;
}

// Widens byte by byte, which is right for ASCII paths such as the scratch folder's, but not for
// UTF-8 beyond ASCII.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A photograph-like picture: smooth gradients with some grain.
void Picture(PXMP& p) {
  p.Configure(Width, Height, 24, 0, 0);
  // A fixed seed gives the same picture in every run, so timings can be compared.
  unsigned seed = 7;
  for (int y = 0; y < Height; y++) {
    uint8_t* q = p.Row(y);
    for (int x = 0; x < Width; x++, q += 3) {
      seed = seed * 1103515245 + 12345;
      // The top four bits give 0 to 15, so the grain runs from -8 to 7. The low bits of such a
      // generator repeat after short periods.
      int grain = int(seed >> 28) - 8;
      // Without the clamp a grain of -8 at x = 0 would wrap to 248, a bright speck on the dark
      // edge.
      q[0] = uint8_t(std::min(255, std::max(0, x * 255 / Width + grain)));
      q[1] = uint8_t(std::min(255, std::max(0, y * 255 / Height + grain)));
      // Diagonal bands 16 pixels wide: x + y = 1000 gives 62 * 4 = 248, and at 1024 the ramp
      // starts again from 0.
      q[2] = uint8_t(std::min(255, std::max(0, ((x + y) / 16 % 64) * 4 + grain)));
    }
  }
}

const std::string& JpegFile() {
  static std::string path;
  // Written on the first call only; later calls return the path of the same file.
  if (path.empty()) {
    PXMP p;
    Picture(p);
    path = Folder() + "/big.jpg";
    WriteJpegFile(p, Wide(path).c_str(), 90, 0x2000000);
  }
  return path;
}

const std::string& PngFile() {
  static std::string path;
  if (path.empty()) {
    PXMP p;
    Picture(p);
    path = Folder() + "/big.png";
    WritePngFile(p, Wide(path).c_str(), 0, 0x2000000);
  }
  return path;
}

// 30 frames of 1200 x 900 in 256 colours.
const std::string& GifFile() {
  static std::string path;
  if (path.empty()) {
    AGIF player;
    TINT palette[256];
    for (int i = 0; i < 256; i++) palette[i].SetColor(i, 255 - i, (i * 7) & 255);
    player.SetPalette(palette, 256);
    player.screenWidth = 1200;
    player.screenHeight = 900;
    player.loops = 0;
    unsigned seed = 3;
    for (int f = 0; f < 30; f++) {
      AGIF_FRAME* frame = player.AppendFrame();
      frame->pixmap.Configure(1200, 900, 8, 256, 0);
      frame->word = 5 << 16;
      for (int y = 0; y < 900; y++)
        for (int x = 0; x < 1200; x++) {
          seed = seed * 1103515245 + 12345;
          // Columns of 24 pixels shift left by 9 a frame, and each 30 rows add 3: x = 100, y = 60,
          // f = 2 gives 4 + 6 = 10. One pixel in eight or so gets 1 more, which breaks up the
          // repeats LZW packs best. The highest index is 60 + 87 + 1 = 148.
          frame->pixmap.Row(y)[x] = uint8_t(((x + f * 9) / 24 + (y / 30) * 3 + ((seed >> 29) == 0)) & 255);
        }
    }
    PXMP unused;
    path = Folder() + "/anim.gif";
    WriteGifFile(unused, &player, Wide(path).c_str(), 0);
  }
  return path;
}

void RunTool(benchmark::State& state, const std::string& command) {
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError(("failed: " + command).c_str());
}

// The reader's choices (floating-point DCT, fancy upsampling) are djpeg's
// with -dct float. Argument 0: as the reader gives it (RgbColor); 1: then
// converted to FullTint; 2: read straight into FullTint (ReadJpegFullTint).
void BM_ReadJpegFile(benchmark::State& state) {
  // Fetched before the loop, so that making the file is not timed.
  std::u16string path = Wide(JpegFile());
  for (auto _ : state) {
    PXMP p;
    const bool ok = state.range(0) == 2 ? ReadJpegFullTint(path.c_str(), p, nullptr, 0, 0)
                                        : ReadJpegFile(path.c_str(), p, nullptr, 0, 0) &&
                                              (state.range(0) == 0 || p.ConvertModel(FullTint));
    if (!ok) state.SkipWithError("read");
    benchmark::DoNotOptimize(p.raster);
  }
}
BENCHMARK(BM_ReadJpegFile)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// djpeg writes its PPM to /dev/null: the decoding and one process start.
void BM_Djpeg(benchmark::State& state) { RunTool(state, "djpeg -dct float -outfile /dev/null " + JpegFile()); }
BENCHMARK(BM_Djpeg)->Unit(benchmark::kMillisecond);

void BM_ReadPngFile(benchmark::State& state) {
  std::u16string path = Wide(PngFile());
  for (auto _ : state) {
    PXMP p;
    if (!ReadPngFile(path.c_str(), p, nullptr, 0, 0) || (state.range(0) && !p.ConvertModel(FullTint)))
      state.SkipWithError("read");
    benchmark::DoNotOptimize(p.raster);
  }
}
BENCHMARK(BM_ReadPngFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The plain libpng loop: the same file into 4 bytes a pixel.
void BM_PlainLibpng(benchmark::State& state) {
  for (auto _ : state) {
    FILE* f = fopen(PngFile().c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, so this must be set before the first call that
    // reads.
    if (setjmp(png_jmpbuf(png))) {
      state.SkipWithError("libpng");
      break;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    // The filler goes before red, giving the byte order of FullTint: alpha, red, green, blue.
    png_set_filler(png, 0xFF, PNG_FILLER_BEFORE);
    // Must follow the filler call: only then does png_get_rowbytes count it, 24000 bytes a row
    // instead of 18000. With the smaller stride the rows would overrun the buffer.
    png_read_update_info(png, info);
    int height = int(png_get_image_height(png, info));
    size_t stride = png_get_rowbytes(png, info);
    std::vector<uint8_t> pixels(stride * size_t(height));
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; y++) rows[size_t(y)] = pixels.data() + stride * size_t(y);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_PlainLibpng)->Unit(benchmark::kMillisecond);

void BM_ReadGifAnimation(benchmark::State& state) {
  std::u16string path = Wide(GifFile());
  for (auto _ : state) {
    // A new host for each iteration, so the count checked below is of this read's frames alone.
    ANMT host;
    PXMP p;
    if (!ReadGifFile(path.c_str(), p, &host, nullptr, 0, 0) || host.player.count != 30) state.SkipWithError("read");
    benchmark::DoNotOptimize(host.player.first);
  }
}
BENCHMARK(BM_ReadGifAnimation)->Unit(benchmark::kMillisecond);

void BM_Gif2rgb(benchmark::State& state) { RunTool(state, "gif2rgb -1 -o /dev/null " + GifFile() + " 2>/dev/null"); }
BENCHMARK(BM_Gif2rgb)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  KeepFreedMemory();  // as the program does at its start
  // The names must match the registered ones, with the argument after the slash. The pairs marked
  // true are those whose peer runs as a separate process.
  return PeerRatio::Main(argc, argv,
                         {{"BM_ReadJpegFile/0", "BM_Djpeg", true},
                          {"BM_ReadJpegFile/1", "BM_Djpeg", true},
                          {"BM_ReadJpegFile/2", "BM_Djpeg", true},
                          {"BM_ReadPngFile/0", "BM_PlainLibpng"},
                          {"BM_ReadPngFile/1", "BM_PlainLibpng"},
                          {"BM_ReadGifAnimation", "BM_Gif2rgb", true}});
}
