// SVG files drawn at 512 pixels wide: 200 files made at the start of the run
// (shapes, paths, gradients, patterns, clips, masks, text, use, transforms,
// and a few maps and charts of 1 to 5 MB) read and drawn by our SVG entry
// point, against rsvg-convert drawing the same files to PNG files of the same
// size, with its start-up and PNG writing (the same command on an empty
// file) taken off. Text is drawn with the program's font set-up: the shipped
// fonts, then the system's. After the timings, each file's share of pixels within 8
// per channel of rsvg-convert's picture, and the files below 99%.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "PeerRatio.h"
#include "agg_svg_builder.h"
#include "agg_svg_text.h"
#include "imaging/FreeType.h"
#include "imaging/ImageFile.h"
#include "imaging/Pixmap.h"
#include "svg/SvgEntryPoints.h"
#include "sys/FontServices.h"

namespace {

// The ratio is that of the 1024 x 768 view box in Make, so the files are drawn at exactly half
// scale on both axes.
constexpr int Width = 512, Height = 384;
constexpr int Files = 200;

// The entries of paths and kinds run in step, one pair for each file. The empty file is kept out
// of paths, so neither the drawing loops nor the comparison meet it.
struct SET {
  std::string folder;
  std::vector<std::string> paths;
  std::vector<std::string> kinds;
  std::string empty;
};

std::string Num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2f", v);
  return b;
}

// The mask keeps the number to six hex digits; with the hash and the closing null that fills the 8
// bytes exactly.
std::string Colour(std::mt19937& rng) {
  char b[8];
  std::snprintf(b, sizeof b, "#%06x", unsigned(rng() & 0xFFFFFF));
  return b;
}

// One file of a kind; large ones are maps (many filled outlines) or charts
// (many polylines) of about size bytes.
std::string Make(const std::string& kind, std::mt19937& rng, long size) {
  std::uniform_real_distribution<double> x(0, 1024), y(0, 768), r(4, 80), a(0.3, 1);
  std::string s = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='" +
                  std::to_string(Width) + "' height='" + std::to_string(Height) + "' viewBox='0 0 1024 768'>";
  // Every file carries all the definitions, whatever its kind. The ids lg, rg, pt, cp, mk and sym
  // are referred to by name further down and must be changed in both places.
  s += "<defs><linearGradient id='lg' x1='0' y1='0' x2='1' y2='1'><stop offset='0' stop-color='" + Colour(rng) +
       "'/><stop offset='1' stop-color='" + Colour(rng) + "' stop-opacity='0.6'/></linearGradient>"
       "<radialGradient id='rg'><stop offset='0' stop-color='" + Colour(rng) + "'/><stop offset='1' stop-color='" +
       Colour(rng) + "'/></radialGradient>"
       "<pattern id='pt' width='20' height='20' patternUnits='userSpaceOnUse'><rect width='10' height='10' fill='" +
       Colour(rng) + "'/><circle cx='15' cy='15' r='4' fill='" + Colour(rng) + "'/></pattern>"
       "<clipPath id='cp'><circle cx='512' cy='384' r='300'/></clipPath>"
       "<mask id='mk'><rect width='1024' height='768' fill='white'/><circle cx='512' cy='384' r='200' fill='black'/></mask>"
       "<g id='sym'><rect x='-20' y='-20' width='40' height='40' fill='" + Colour(rng) + "'/><circle r='12' fill='" +
       Colour(rng) + "'/></g></defs>";
  s += "<rect width='1024' height='768' fill='white'/>";
  // The fill may be a plain colour or a url() reference to a gradient or pattern, as it is pasted
  // into the attribute unchanged.
  auto shape = [&](const std::string& fill) {
    switch (rng() % 4) {
      case 0:
        return "<rect x='" + Num(x(rng)) + "' y='" + Num(y(rng)) + "' width='" + Num(r(rng) * 2) + "' height='" +
               Num(r(rng) * 2) + "' rx='4' fill='" + fill + "' fill-opacity='" + Num(a(rng)) + "'/>";
      case 1:
        return "<circle cx='" + Num(x(rng)) + "' cy='" + Num(y(rng)) + "' r='" + Num(r(rng)) + "' fill='" + fill +
               "' stroke='" + Colour(rng) + "' stroke-width='3'/>";
      case 2:
        return "<ellipse cx='" + Num(x(rng)) + "' cy='" + Num(y(rng)) + "' rx='" + Num(r(rng)) + "' ry='" +
               Num(r(rng) / 2) + "' fill='" + fill + "'/>";
      default:
        return "<polygon points='" + Num(x(rng)) + "," + Num(y(rng)) + " " + Num(x(rng)) + "," + Num(y(rng)) + " " +
               Num(x(rng)) + "," + Num(y(rng)) + "' fill='" + fill + "'/>";
    }
  };
  auto path = [&]() {
    std::string d = "M" + Num(x(rng)) + " " + Num(y(rng));
    for (int i = 0; i < 6; ++i) {
      switch (rng() % 4) {
        case 0: d += " L" + Num(x(rng)) + " " + Num(y(rng)); break;
        case 1: d += " Q" + Num(x(rng)) + " " + Num(y(rng)) + " " + Num(x(rng)) + " " + Num(y(rng)); break;
        case 2:
          d += " C" + Num(x(rng)) + " " + Num(y(rng)) + " " + Num(x(rng)) + " " + Num(y(rng)) + " " + Num(x(rng)) +
               " " + Num(y(rng));
          break;
        // The end point is usually much farther away than radii of 40 and 30 can span. SVG then
        // enlarges both radii in proportion until the arc just reaches, so these arcs test that
        // rule too.
        default: d += " A40 30 " + std::to_string(rng() % 90) + " 0 1 " + Num(x(rng)) + " " + Num(y(rng)); break;
      }
    }
    return "<path d='" + d + " Z' fill='" + Colour(rng) + "' fill-opacity='0.7' stroke='" + Colour(rng) +
           "' stroke-width='2' stroke-linejoin='round'/>";
  };
  // Regions are added until the text reaches the wanted size, so the file ends up longer than that
  // by at most about one path and the closing tag.
  if (kind == "map") {
    // Outlines of many small regions.
    while (long(s.size()) < size) {
      double cx = x(rng), cy = y(rng);
      std::string d = "M" + Num(cx) + " " + Num(cy);
      // The lower-case l makes each step relative to the last point. Both offsets are whole
      // numbers from -10 to 9: a draw of 1234 leaves 14 after fmod, and so 4. Forty such steps
      // keep a region small compared with the view box.
      for (int i = 0; i < 40; ++i) d += " l" + Num(std::fmod(double(rng() % 2000), 20.0) - 10) + " " + Num(double(rng() % 20) - 10);
      s += "<path d='" + d + "z' fill='" + Colour(rng) + "' stroke='#333' stroke-width='0.5'/>";
    }
  } else if (kind == "chart") {
    // Lines are added up to the wanted size, as for the maps. Each has 201 points that cross the
    // full width.
    while (long(s.size()) < size) {
      std::string pts;
      double v = y(rng);
      for (int i = 0; i <= 200; ++i) {
        // The cast to int comes before the subtraction because rng() is unsigned: 3 - 10 would
        // otherwise wrap to a huge number instead of giving -7. The clamp keeps the walk between 8
        // and 760, inside the height of 768.
        v = std::min(760.0, std::max(8.0, v + double(int(rng() % 21) - 10)));
        // Points are 5.12 apart, so the one at i = 200 lands on 1024, the right edge.
        pts += Num(i * 1024.0 / 200) + "," + Num(v) + " ";
      }
      s += "<polyline points='" + pts + "' fill='none' stroke='" + Colour(rng) + "' stroke-width='1.5'/>";
    }
  } else {
    // Every other kind gets 60 rounds. A clips round adds two outlines in one group. In patterns
    // each third shape has a plain colour, which makes 20 plain and 40 patterned. The last branch
    // takes whatever kind is left, here transforms, with scales from 0.8 to 1.5.
    for (int i = 0; i < 60; ++i) {
      if (kind == "shapes") s += shape(Colour(rng));
      else if (kind == "paths") s += path();
      else if (kind == "gradients") s += shape(rng() & 1 ? "url(#lg)" : "url(#rg)");
      else if (kind == "patterns") s += shape(i % 3 ? "url(#pt)" : Colour(rng));
      else if (kind == "clips") s += "<g clip-path='url(#cp)'>" + shape(Colour(rng)) + path() + "</g>";
      else if (kind == "masks") s += "<g mask='url(#mk)'>" + shape(Colour(rng)) + "</g>";
      else if (kind == "text")
        s += "<text x='" + Num(x(rng) * 0.8) + "' y='" + Num(y(rng)) + "' font-family='DejaVu Sans' font-size='" +
             Num(10 + r(rng) / 3) + "' fill='" + Colour(rng) + "'>Text " + std::to_string(i) + " of a chart</text>";
      else if (kind == "use")
        s += "<use xlink:href='#sym' x='" + Num(x(rng)) + "' y='" + Num(y(rng)) + "'/>";
      else
        s += "<g transform='translate(" + Num(x(rng)) + "," + Num(y(rng)) + ") rotate(" + std::to_string(rng() % 360) +
             ") scale(" + Num(0.5 + a(rng)) + ")'>" + shape(Colour(rng)) + "</g>";
    }
  }
  return s + "</svg>\n";
}

// The files are written once, on the first call, and later calls get the same set. The run aborts
// if the folder or one of the numbered files cannot be made, since there would be nothing to
// compare.
SET& Set() {
  static SET set = [] {
    SET out;
    char folder[] = "/tmp/svg-bench-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    out.folder = folder;
    const char* kinds[] = {"shapes", "paths", "gradients", "patterns", "clips",
                           "masks",  "text",  "use",       "transforms"};
    std::mt19937 rng(20261214);
    for (int i = 0; i < Files; ++i) {
      // Files 0 to 3 are the large ones: map, chart, map, chart, of about 1, 2, 3 and 4 MB. From
      // file 4 on the nine small kinds take turns, beginning with clips as 4 % 9 is 4. Their size
      // of 0 is not looked at by Make.
      std::string kind = i < 4 ? (i % 2 ? "chart" : "map") : kinds[i % 9];
      long size = i < 4 ? (1 + i) * 1000000L : 0;
      // The leading number keeps the names apart when kinds repeat, as in 4-clips.svg and
      // 13-clips.svg.
      std::string path = out.folder + "/" + std::to_string(i) + "-" + kind + ".svg";
      FILE* f = std::fopen(path.c_str(), "w");
      if (!f) std::abort();
      std::string text = Make(kind, rng, size);
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
      out.paths.push_back(path);
      out.kinds.push_back(kind);
    }
    out.empty = out.folder + "/empty.svg";
    FILE* f = std::fopen(out.empty.c_str(), "w");
    // The size is that of the other files but there is nothing to draw, so what remains is the
    // cost of starting the command and writing a picture.
    std::fprintf(f, "<svg xmlns='http://www.w3.org/2000/svg' width='%d' height='%d'/>\n", Width, Height);
    std::fclose(f);
    return out;
  }();
  return set;
}

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The pixmap is set up anew for each file at the fixed output size, so a caller may pass the same
// one again and again.
bool Ours(const std::string& path, PXMP& p) {
  p.Configure(Width, Height, 32, -1, 0);
  std::u16string name = Wide(path);
  return render_svg_image(name.c_str(), nullptr, 0, nullptr, Width, Height, 0, 1, nullptr, p);
}

// Each call starts a shell and a new process, and that is part of the measured time. The command's
// own messages are dropped. A failure is only reported on stderr and does not stop the benchmark.
void Rsvg(const std::string& path, const std::string& out) {
  std::string command = "rsvg-convert -w " + std::to_string(Width) + " -h " + std::to_string(Height) + " -o '" + out +
                        "' '" + path + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "rsvg-convert failed on %s\n", path.c_str());
}

void BM_OurSvgFiles(benchmark::State& state) {
  SET& set = Set();
  PXMP p;
  for (auto _ : state)
    for (const std::string& path : set.paths)
      if (!Ours(path, p)) state.SkipWithError(("not drawn: " + path).c_str());
}

void BM_RsvgConvertFiles(benchmark::State& state) {
  SET& set = Set();
  // All pictures are written over the same out.png, so the folder does not fill up with them.
  for (auto _ : state)
    for (const std::string& path : set.paths) Rsvg(path, set.folder + "/out.png");
}

// Start-up and PNG writing: the empty file as many times.
void BM_RsvgConvertEmpty(benchmark::State& state) {
  SET& set = Set();
  // One run for each file in the set, so the total can be taken off a whole pass over the files
  // and not just off a single drawing.
  for (auto _ : state)
    for (size_t i = 0; i < set.paths.size(); ++i) Rsvg(set.empty, set.folder + "/out.png");
}

BENCHMARK(BM_OurSvgFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
// One pass already means 200 starts of the command, so a single iteration is asked for.
BENCHMARK(BM_RsvgConvertFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_RsvgConvertEmpty)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Over white, as both pictures would show.
int OnWhite(int channel, int alpha) { return (channel * alpha + 255 * (255 - alpha) + 127) / 255; }

// Every file is drawn once more by both sides, outside the timings. The set is made here if no
// benchmark has asked for it yet.
void Agreement() {
  SET& set = Set();
  int below = 0;
  double sum = 0;
  for (size_t i = 0; i < set.paths.size(); ++i) {
    PXMP ours, theirs;
    std::string png = set.folder + "/ref.png";
    Rsvg(set.paths[i], png);
    std::u16string name = Wide(png);
    bool drawn = Ours(set.paths[i], ours);
    int read = ReadPngFile(name.c_str(), theirs, nullptr, 0, 0);
    // A picture that failed or has the wrong size cannot be compared pixel by pixel. It is counted
    // as below 99% and adds nothing to the sum, while the mean still divides by all files, so it
    // weighs in as 0%.
    if (!drawn || !read || (theirs.depth != 32 && theirs.depth != 24) || theirs.width != Width ||
        theirs.height != Height) {
      std::printf("agreement %-28s not compared (drawn %d, read %d, %d x %d x %d)\n",
                  set.paths[i].substr(set.folder.size() + 1).c_str(), int(drawn), read, theirs.width, theirs.height,
                  theirs.depth);
      ++below;
      continue;
    }
    long close = 0;
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x) {
        // Our pixels take 4 bytes with alpha first, so the colour channels start at a[1].
        const uint8_t* a = ours.Row(y) + 4 * x;
        // The reader gives alpha first at 32 bits, none at 24.
        const uint8_t* b = theirs.Row(y) + (theirs.depth >> 3) * x;
        // A picture without alpha is taken as opaque, and OnWhite then returns its channels
        // unchanged.
        int alpha = theirs.depth == 32 ? b[0] : 255;
        const uint8_t* rgb = theirs.depth == 32 ? b + 1 : b;
        bool near = true;
        // Both sides are blended over white before the comparison, so transparent pixels agree
        // whatever colour they carry. OnWhite adds 127 to round to the nearest value: channel 100
        // at alpha 128 gives 45312 / 255, that is 177. The loop ends at the first channel that is
        // more than 8 apart.
        for (int c = 0; c < 3 && near; ++c) near = std::abs(OnWhite(a[c + 1], a[0]) - OnWhite(rgb[c], alpha)) <= 8;
        close += near;
      }
    // There are 196,608 pixels, so a file stays at 99% or above with up to 1,966 of them
    // differing.
    double share = 100.0 * double(close) / (double(Width) * Height);
    sum += share;
    if (share < 99) {
      ++below;
      std::printf("agreement %-28s %6.2f%%\n", set.paths[i].substr(set.folder.size() + 1).c_str(), share);
    }
  }
  std::printf("agreement: %zu files, mean %.2f%% of pixels within 8 per channel, %d below 99%%\n", set.paths.size(),
              sum / double(set.paths.size()), below);
}

}  // namespace

// The fonts as the program sets them up at start.
void SetUpFonts() {
  // The drawing code keeps using this engine after the function returns, so it must be static.
  static FREE_TYPE engine;
  // The folder is set before Configure so that the engine has it when it sets itself up.
  engine.shippedFolder = VELUNOR_BENCH_FONTS;
  ConnectFontServices();
  engine.Configure();
  agg::svg::set_font_engine(&engine);
  agg::svg::set_font_finder(nullptr);
}

int main(int argc, char** argv) {
  // This comes before any drawing, as the text files among the set need the engine.
  SetUpFonts();
  int result = PeerRatio::Main(argc, argv,
                               {{"BM_OurSvgFiles/real_time", "BM_RsvgConvertFiles/real_time", true, "BM_RsvgConvertEmpty/real_time"}});
  // The comparison reads the generated files, so it has to come before the folder is removed.
  Agreement();
  std::system(("rm -rf '" + Set().folder + "'").c_str());
  return result;
}
