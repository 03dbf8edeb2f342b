// JPEG reading and writing through libjpeg.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FileBytes.h"
#include "TempDir.h"
#include "imaging/Jpeg.h"

namespace {

// Red rises along x and green along y, while blue jumps from 40 to 200 in the middle. At width 48
// the last red is 47 * 255 / 48 = 249. It returns void because ASSERT_TRUE needs that; a failed
// assertion leaves only this helper, not the calling test.
void Picture(PXMP& p, int width, int height) {
  ASSERT_TRUE(p.Configure(width, height, 24, 0, 0));
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      uint8_t* q = p.Row(y) + 3 * x;
      q[0] = uint8_t(x * 255 / width);
      q[1] = uint8_t(y * 255 / height);
      q[2] = x < width / 2 ? 40 : 200;
    }
}

// Encodes RGB rows with libjpeg into memory: progressive or not, with or
// without tables (abbreviated), or the tables alone.
struct ENCODE {
  // The library keeps the addresses of e, out and size, so an ENCODE must stay where it was
  // constructed and must not be copied.
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  // Allocated by libjpeg, which may replace the buffer as the stream grows. Both values are final
  // only once the stream is finished.
  unsigned char* out = nullptr;
  unsigned long size = 0;

  ENCODE() {
    // The error manager comes first because creating the compressor can already report an error
    // through it.
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &out, &size);
    // Image reads this many rows from the pixmap it is given, so the pixmap must be 48 by 40
    // unless the caller changes these fields, as EncodeSampled does.
    c.image_width = 48;
    c.image_height = 40;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
  }
  ~ENCODE() {
    jpeg_destroy_compress(&c);
    // Destroying the compressor does not release the memory destination's buffer; that is left to
    // the caller.
    free(out);
  }
  Bytes Image(const PXMP& p, bool progressive, bool tables) {
    if (progressive) jpeg_simple_progression(&c);
    // Marks the tables as already sent. Starting with TRUE would clear those marks and write them
    // after all, hence the FALSE passed below in this case.
    if (!tables) jpeg_suppress_tables(&c, TRUE);
    jpeg_start_compress(&c, tables ? TRUE : FALSE);
    while (c.next_scanline < c.image_height) {
      JSAMPROW row = p.Row(int(c.next_scanline));
      jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    return Bytes(out, out + size);
  }
  Bytes Tables() {
    // This call opens and ends the destination by itself, so out and size can be used straight
    // after it.
    jpeg_write_tables(&c);
    return Bytes(out, out + size);
  }
};

// The first quantisation value of the first DQT segment.
int FirstQuantValue(const Bytes& b) {
  for (size_t i = 2; i + 5 < b.size(); i++)
    if (b[i] == 0xFF && b[i + 1] == 0xDB) return b[i + 5];
  return -1;
}

// The length field counts itself but not the marker. For a text of 8 bytes it holds 10, and the
// body runs from i + 4 up to i + 12. With several comments the body of the last one remains; body
// may be null.
int CountComments(const Bytes& b, Bytes* body) {
  int n = 0;
  for (size_t i = 2; i + 3 < b.size(); i++)
    if (b[i] == 0xFF && b[i + 1] == 0xFE) {
      n++;
      size_t length = size_t(b[i + 2] << 8 | b[i + 3]);
      if (body && i + 2 + length <= b.size()) body->assign(b.begin() + long(i) + 4, b.begin() + long(i + 2 + length));
    }
  return n;
}

// Compares only the picture bytes of each row, counted with the depth of a; depth itself is not
// checked, so b must have the same layout. A tolerance of 0 demands equal bytes.
void ExpectClose(const PXMP& a, const PXMP& b, int tolerance) {
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  for (int y = 0; y < a.height; y++)
    for (int i = 0; i < a.width * a.depth / 8; i++)
      ASSERT_LE(std::abs(int(a.Row(y)[i]) - int(b.Row(y)[i])), tolerance) << y << " " << i;
}

}  // namespace

TEST(JpegTest, OneCommentAndQualityOutsideTheRangeMeansHundred) {
  TempDir dir;
  PXMP p;
  Picture(p, 40, 30);
  // libjpeg scales its standard table, whose first value is 16. Quality 100 scales it to 0, which
  // is raised to 1; quality 1 scales it by 50 to 800, which is capped at 255. So 0, -5 and 250
  // must all show the 1 of quality 100.
  struct CASE {
    int quality, first;
  } cases[] = {{0, 1}, {-5, 1}, {250, 1}, {100, 1}, {1, 255}};
  for (const CASE& c : cases) {
    ASSERT_EQ(WriteJpegFile(p, dir.file16("a.jpg").c_str(), c.quality, 0), 1);
    Bytes b = Load(dir.file("a.jpg"));
    Bytes body;
    EXPECT_EQ(CountComments(b, &body), 1);
    EXPECT_EQ(body, (Bytes{'V', 'e', 'l', 'u', 'n', 'o', 'r', 0}));
    EXPECT_EQ(FirstQuantValue(b), c.first) << c.quality;
  }
  EXPECT_EQ(IsJpegFile(dir.file16("a.jpg").c_str()), 1);
}

TEST(JpegTest, RoundTripsColourGreyAndReducedColours) {
  TempDir dir;
  PXMP p, q;
  Picture(p, 64, 48);
  ASSERT_EQ(WriteJpegFile(p, dir.file16("a.jpg").c_str(), 95, 0), 1);
  ASSERT_EQ(ReadJpegFile(dir.file16("a.jpg").c_str(), q, nullptr, 0, 0), 1);
  EXPECT_EQ(q.model, RgbColor);
  // Completion counts finished rows, so a whole picture reaches its height.
  EXPECT_EQ(q.completion, 48);
  ExpectClose(p, q, 40);
  ASSERT_EQ(ReadJpegFile(dir.file16("a.jpg").c_str(), q, nullptr, 0, JpegFastDecoding), 1);
  ExpectClose(p, q, 48);

  ASSERT_EQ(ReadJpegFile(dir.file16("a.jpg").c_str(), q, nullptr, 16, 0), 1);
  EXPECT_EQ(q.model, Indexed8);
  EXPECT_LE(q.colours, 16);
  // Entry 200 lies beyond the at most 16 colours in use; such entries are expected to read as all
  // ones.
  EXPECT_EQ(q.palette[200].LayValue(), 0xFFFFFFFFu);
  // 7 lies below and 257 above the accepted colour counts. Without the flag such a count is
  // ignored and the result stays RGB with no palette colours; with flag 1 the picture is reduced
  // all the same, to at most 256.
  struct CASE {
    int colours;
    unsigned flags;
    int model, most;
  } cases[] = {{7, 0, RgbColor, 0}, {257, 0, RgbColor, 0}, {7, 1, Indexed8, 256}, {257, 1, Indexed8, 256}};
  for (const CASE& c : cases) {
    ASSERT_EQ(ReadJpegFile(dir.file16("a.jpg").c_str(), q, nullptr, c.colours, c.flags), 1);
    EXPECT_EQ(q.model, c.model);
    EXPECT_LE(q.colours, c.most);
  }

  PXMP grey, back;
  ASSERT_TRUE(grey.Configure(20, 10, 8, 0, 0));
  for (int y = 0; y < 10; y++) memset(grey.Row(y), y * 20, 20);
  ASSERT_EQ(WriteJpegFile(grey, dir.file16("g.jpg").c_str(), 90, 0), 1);
  // Both a colour count and the reducing flag are given, yet a grey picture stays Grayscale
  // instead of becoming indexed.
  ASSERT_EQ(ReadJpegFile(dir.file16("g.jpg").c_str(), back, nullptr, 16, 1), 1);
  EXPECT_EQ(back.model, Grayscale);
  ExpectClose(grey, back, 6);

  // FullTint loses its alpha; indexed pixmaps are written as colour.
  PXMP tint, indexed;
  ASSERT_TRUE(tint.Configure(8, 8, 32, 0, 0));
  tint.Fill(TINT{255, 200, 100, 50});
  ASSERT_EQ(WriteJpegFile(tint, dir.file16("t.jpg").c_str(), 100, 0), 1);
  ASSERT_EQ(ReadJpegFile(dir.file16("t.jpg").c_str(), back, nullptr, 0, 0), 1);
  EXPECT_EQ(back.model, RgbColor);
  // The second field of the TINT comes back as the first byte of a pixel, so the order of the
  // channels is checked along with the loss of alpha.
  EXPECT_NEAR(back.Row(4)[0], 200, 3);
  EXPECT_EQ(tint.model, FullTint);  // the caller's pixmap is untouched
  ASSERT_TRUE(indexed.Configure(8, 8, 8, 2, 0));
  indexed.palette[1].SetColor(0, 0, 255);
  memset(indexed.raster, 1, size_t(indexed.rasterSize));
  ASSERT_EQ(WriteJpegFile(indexed, dir.file16("i.jpg").c_str(), 100, 0), 1);
  ASSERT_EQ(ReadJpegFile(dir.file16("i.jpg").c_str(), back, nullptr, 0, 0), 1);
  // Byte 14 is the third channel of pixel 4 (4 * 3 + 2), which the palette entry set to 255.
  EXPECT_NEAR(back.Row(4)[14], 255, 3);
}

TEST(JpegTest, TablesThenAbbreviatedImages) {
  PXMP p, q;
  Picture(p, 48, 40);
  ENCODE tables;
  Bytes spec = tables.Tables();
  ENCODE image;
  Bytes abbreviated = image.Image(p, false, false);
  ENCODE whole;
  Bytes full = whole.Image(p, false, true);

  JPEG_READ reader;
  reader.pump.data = full.data();
  reader.pump.length = long(full.size());
  // A stream that goes on to an image is not a tables-only stream, so the answer is 0. Erase then
  // clears the reader before it gets the real tables.
  EXPECT_EQ(ReadJpegFile(nullptr, q, &reader, 0, JpegTablesOnly), 0);
  reader.Erase();

  reader.pump.data = spec.data();
  reader.pump.length = long(spec.size());
  ASSERT_EQ(ReadJpegFile(nullptr, q, &reader, 0, JpegTablesOnly), 1);
  EXPECT_EQ(reader.state, 1);
  // The second round shows that the tables outlive a decoded image. The state is put back to the
  // value the tables left, so the reader expects a new header and keeps what it has learnt.
  for (int round = 0; round < 2; round++) {
    reader.state = 1;
    reader.pump.data = abbreviated.data();
    reader.pump.length = long(abbreviated.size());
    ASSERT_EQ(ReadJpegFile(nullptr, q, &reader, 0, 0), 1) << round;
    EXPECT_EQ(q.completion, 40);
    ExpectClose(p, q, 48);
  }
}

TEST(JpegTest, SuspendedDecodesCompleteLater) {
  PXMP p;
  Picture(p, 48, 40);
  for (bool progressive : {false, true}) {
    ENCODE encode;
    Bytes data = encode.Image(p, progressive, true);
    PXMP once, q;
    JPEG_READ whole;
    whole.pump.data = data.data();
    whole.pump.length = long(data.size());
    ASSERT_EQ(ReadJpegFile(nullptr, once, &whole, 0, 0), 1);

    // The data arrives in pieces of 97 bytes.
    JPEG_READ reader;
    // Running out of data now means "wait for more" instead of "the stream ends here".
    reader.pump.suspend = 1;
    size_t arrived = 0, consumed = 0;
    int calls = 0;
    while (arrived < data.size()) {
      arrived = std::min(data.size(), arrived + 97);
      // With the last piece nothing more will come, so the decoder must finish with what it has.
      if (arrived == data.size()) reader.pump.suspend = 0;
      // Bytes the decoder left unread are offered again together with the new ones. With 194
      // arrived and 90 consumed, the next call gets 104 bytes starting at offset 90.
      reader.pump.data = data.data() + consumed;
      reader.pump.length = long(arrived - consumed);
      ReadJpegFile(nullptr, q, &reader, 0, 0);
      // The pump points at the first byte the decoder has not consumed.
      consumed = size_t(reader.pump.data - data.data());
      calls++;
      // Before the last piece a pixmap may already exist, but it must not claim all of its 40
      // rows.
      if (arrived < data.size() && q.IsValid()) {
        EXPECT_LT(q.completion, 40);
      }
    }
    EXPECT_GT(calls, 5);
    ASSERT_TRUE(q.IsValid()) << progressive;
    EXPECT_EQ(q.completion, 40) << progressive;
    // Zero tolerance: the way the data was cut up must not change a single byte.
    ExpectClose(once, q, 0);
  }
}


// A stream the library fails on while it arrives leaves the reader spent:
// later data is refused rather than handed to a decoder whose state the
// failure left half way (a second scan naming a component the frame lacks).
TEST(JpegTest, AReaderThatFailedRefusesLaterData) {
  PXMP p;
  Picture(p, 48, 40);
  ENCODE encode;
  // Progressive, because the test needs a stream with more than one scan.
  Bytes data = encode.Image(p, true, true);
  size_t scan = 0;
  for (size_t i = 2, seen = 0; i + 6 < data.size() && !scan; i++)
    if (data[i] == 0xFF && data[i + 1] == 0xDA && ++seen == 2) scan = i;
  ASSERT_NE(scan, 0u);
  // The selector follows two marker bytes, two of length and one component count. libjpeg numbers
  // the components of such a picture 1 to 3, so 9 names none of them.
  data[scan + 5] = 9;  // the scan's first component selector
  JPEG_READ reader;
  reader.pump.suspend = 1;
  PXMP q;
  // A scan header for one component takes 10 bytes, so 12 past the marker's start bring in the
  // whole damaged header and the failure happens in this call.
  size_t arrived = scan + 12, consumed = 0;
  reader.pump.data = data.data();
  reader.pump.length = long(arrived);
  EXPECT_EQ(ReadJpegFile(nullptr, q, &reader, 0, 0), 0);
  EXPECT_EQ(reader.state, JPEG_READ::Failed);
  consumed = size_t(reader.pump.data - data.data());
  ASSERT_LE(consumed, arrived);
  // Tried once suspending and once not, so that neither mode revives the spent reader.
  for (int call = 0; call < 2; call++) {
    reader.pump.suspend = call == 0;
    reader.pump.data = data.data() + consumed;
    reader.pump.length = long(data.size() - consumed);
    EXPECT_EQ(ReadJpegFile(nullptr, q, &reader, 0, 0), 0) << call;
    EXPECT_EQ(reader.pump.data, data.data() + consumed) << call;  // nothing more taken
    EXPECT_FALSE(q.IsValid()) << call;
  }
  reader.Erase();  // a fresh start reads the next stream
  ENCODE again;
  Bytes good = again.Image(p, false, true);
  reader.pump.data = good.data();
  reader.pump.length = long(good.size());
  EXPECT_EQ(ReadJpegFile(nullptr, q, &reader, 0, 0), 1);
  EXPECT_EQ(q.completion, 40);
}

TEST(JpegTest, CutStreamWithoutSuspendingGivesEveryRow) {
  PXMP p, q;
  Picture(p, 48, 40);
  ENCODE encode;
  Bytes data = encode.Image(p, false, true);
  JPEG_READ reader;
  reader.pump.data = data.data();
  size_t sos = 0;
  for (size_t i = 0; i + 1 < data.size() && !sos; i++)
    if (data[i] == 0xFF && data[i + 1] == 0xDA) sos = i;
  ASSERT_GT(sos, 0u);
  // Cuts half way between the scan marker and the end: with the marker at 600 in 1400 bytes, 1000
  // are offered. All headers and tables are there, only coded data is missing, and suspend is not
  // set, so the rows are filled out.
  reader.pump.length = long(sos + (data.size() - sos) / 2);
  ASSERT_EQ(ReadJpegFile(nullptr, q, &reader, 0, 0), 1);
  EXPECT_EQ(q.completion, 40);
}

TEST(JpegTest, DiskFullIsAFailure) {
  PXMP p;
  Picture(p, 300, 300);
  // This device opens normally and refuses what is written to it, so the failure has to be noticed
  // on writing or closing, not on opening.
  EXPECT_EQ(WriteJpegFile(p, u"/dev/full", 90, 0), 0);
  PXMP wide;
  EXPECT_EQ(WriteJpegFile(wide, u"/dev/null", 90, 0), 0);  // invalid pixmap
}

TEST(JpegTest, DamagedFilesAndRecognition) {
  TempDir dir;
  PXMP p, q;
  Picture(p, 32, 32);
  ASSERT_EQ(WriteJpegFile(p, dir.file16("a.jpg").c_str(), 80, 0), 1);
  Bytes whole = Load(dir.file("a.jpg"));
  // Each cut leaves too little for a picture. IsJpegFile also refuses the longer ones, so an
  // intact beginning alone is not enough for it.
  for (size_t n : {size_t(0), size_t(3), size_t(20), size_t(120), size_t(300)}) {
    Save(dir.file("t.jpg"), Bytes(whole.begin(), whole.begin() + long(n)));
    EXPECT_EQ(ReadJpegFile(dir.file16("t.jpg").c_str(), q, nullptr, 0, 0), 0) << n;
    EXPECT_EQ(IsJpegFile(dir.file16("t.jpg").c_str()), 0) << n;
  }
  // Noise over the coded data: any result, but no fault.
  Bytes noisy = whole;
  // Changes every seventh byte and spares the last two, so the end marker stays in place.
  for (size_t i = 400; i < noisy.size() - 2; i += 7) noisy[i] = uint8_t(noisy[i] * 31 + 7);
  Save(dir.file("n.jpg"), noisy);
  ReadJpegFile(dir.file16("n.jpg").c_str(), q, nullptr, 16, 0);
  // With neither a path nor a reader there is no source of data.
  EXPECT_EQ(ReadJpegFile(nullptr, q, nullptr, 0, 0), 0);
}

// The frame header of a real 32 x 32 file rewritten to claim another size:
// sides past the pixmap limit are refused from the header, before the
// decoder starts (the reader stays at its header step, or is spent where
// the library itself refuses the size) or any raster is made; the limit
// itself is still read.
TEST(JpegTest, SidesPastTheLimitAreRefusedFromTheHeader) {
  TempDir dir;
  PXMP p;
  Picture(p, 32, 32);
  ASSERT_EQ(WriteJpegFile(p, dir.file16("a.jpg").c_str(), 80, 0), 1);
  Bytes whole = Load(dir.file("a.jpg"));
  size_t frame = 0;
  // Looks for the baseline frame header; the bound keeps the bytes up to frame + 8, patched below,
  // inside the data.
  for (size_t i = 2; i + 9 < whole.size() && !frame; i++)
    if (whole[i] == 0xFF && whole[i + 1] == 0xC0) frame = i;
  ASSERT_NE(frame, 0u);
  // Each row gives the size to claim and the state the reader must end in. 65535 is above
  // libjpeg's own limit of 65500, so there the library fails before the pixmap limit is looked at.
  struct { int width, height, state; } cases[] = {{PXMP::MaxSide, 32, JPEG_READ::Rows},
                                                   {PXMP::MaxSide + 1, 32, JPEG_READ::Header},
                                                   {32, PXMP::MaxSide + 1, JPEG_READ::Header},
                                                   {65535, 65535, JPEG_READ::Failed}};
  for (auto& c : cases) {
    Bytes b = whole;
    // Height comes before width in a frame header, each with its high byte first, after two bytes
    // of length and one of precision.
    b[frame + 5] = uint8_t(c.height >> 8);
    b[frame + 6] = uint8_t(c.height);
    b[frame + 7] = uint8_t(c.width >> 8);
    b[frame + 8] = uint8_t(c.width);
    JPEG_READ reader;
    reader.pump.data = b.data();
    reader.pump.length = long(b.size());
    PXMP q;
    int got = ReadJpegFile(nullptr, q, &reader, 0, 0);
    EXPECT_EQ(reader.state, c.state) << c.width << " x " << c.height;
    if (c.state == JPEG_READ::Rows) {
      EXPECT_EQ(q.width, c.width);  // decoded (from too little data) at its size
    } else {
      EXPECT_EQ(got, 0) << c.width << " x " << c.height;
      EXPECT_FALSE(q.IsValid()) << c.width << " x " << c.height;
    }
  }
}

TEST(JpegTest, ThumbnailOfTheJfifSegment) {
  TempDir dir;
  Bytes b = {0xFF, 0xD8, 0xFF, 0xE0, 0, 22, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 2, 1,
             255, 0, 0, 0, 0, 255, 0xFF, 0xD9};
  Save(dir.file("a.jpg"), b);
  PXMP p;
  ASSERT_EQ(ReadJpegThumbnail(dir.file16("a.jpg").c_str(), p), 1);
  EXPECT_EQ(p.width, 2);
  EXPECT_EQ(p.Row(0)[0], 255);
  EXPECT_EQ(p.Row(0)[5], 255);
  // The segment length of 22 covers 16 fixed bytes and 2 x 1 pixels of 3 bytes. A width of 3 would
  // need 9 bytes where only 6 are left.
  b[18] = 3;  // 3 x 1 does not fit
  Save(dir.file("b.jpg"), b);
  EXPECT_EQ(ReadJpegThumbnail(dir.file16("b.jpg").c_str(), p), 0);
}

namespace {

// A colour or grey picture of any size with one sampling of the chroma,
// encoded in memory.
Bytes EncodeSampled(int width, int height, bool grey, int hs, int vs) {
  PXMP p;
  if (grey) {
    p.Configure(width, height, 8, 0, 0);
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) p.Row(y)[x] = uint8_t((x * 37 + y * 11) ^ (x * y));
  } else {
    Picture(p, width, height);
    for (int y = 0; y < height; y++)  // grain, so that every block has detail
      for (int i = 0; i < width * 3; i++) p.Row(y)[i] = uint8_t(p.Row(y)[i] + ((i * 29 + y * 53) % 23));
  }
  ENCODE e;
  e.c.image_width = JDIMENSION(width);
  e.c.image_height = JDIMENSION(height);
  e.c.input_components = grey ? 1 : 3;
  e.c.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  // The constructor already set defaults for a 48 by 40 RGB picture. They are set again because
  // the components follow from the colour space, and the sampling must come after this call, which
  // resets it.
  jpeg_set_defaults(&e.c);
  if (!grey) {
    // Only the first component, the brightness, is changed. The colour components keep 1 x 1, so 2
    // x 2 here stores colour at half the width and half the height.
    e.c.comp_info[0].h_samp_factor = hs;
    e.c.comp_info[0].v_samp_factor = vs;
  }
  return e.Image(p, false, true);
}

struct Fields {
  int width, height, depth, stride, completion;
  int model, opaque, state, margin, marks;
  bool operator==(const Fields&) const = default;
};
// The values must follow the order in which Fields declares its members: all are ints, so a
// swapped pair would still compile.
Fields FieldsOf(const PXMP& p) {
  return {p.width, p.height, p.depth, p.stride, p.completion, p.model, p.opaque, p.state, p.margin, p.marks};
}

void ExpectSamePixmap(const PXMP& a, const PXMP& b, const std::string& what) {
  // Must come before the memcmp, which uses the raster size of a for both pixmaps. The raster is
  // then compared whole, row padding included.
  ASSERT_TRUE(FieldsOf(a) == FieldsOf(b)) << what;
  ASSERT_EQ(std::memcmp(a.raster, b.raster, size_t(a.rasterSize)), 0) << what;
}

}  // namespace

// Reading straight into FullTint gives the bytes and fields of reading and
// then widening, for every chroma sampling, odd sizes, both decoding modes,
// grey pictures (also into a mask pixmap) and quantised colours.
TEST(JpegTest, FullTintReadingEqualsReadingThenWidening) {
  struct Case {
    int w, h;
    bool grey;
    int hs, vs, colours;
    unsigned flags, pixmapFlags;
  } cases[] = {
      {48, 40, false, 2, 2, 0, 0, 0},  {37, 23, false, 2, 2, 0, 0, 0},  {37, 23, false, 2, 1, 0, 0, 0},
      {37, 23, false, 1, 1, 0, 0, 0},  {37, 23, false, 1, 2, 0, 0, 0},  {61, 9, false, 2, 2, 0, JpegFastDecoding, 0},
      {61, 9, false, 2, 1, 0, JpegFastDecoding, 0}, {33, 35, true, 1, 1, 0, 0, 0}, {33, 35, true, 1, 1, 0, 0, 1},
      {48, 40, false, 2, 2, 16, 0, 0}, {48, 40, false, 2, 2, 0, JpegReduceColours, 0},
  };
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + (c.grey ? " grey" : " colour") +
                             " sampling " + std::to_string(c.hs) + "x" + std::to_string(c.vs) + " colours " +
                             std::to_string(c.colours) + " flags " + std::to_string(c.flags);
    Bytes data = EncodeSampled(c.w, c.h, c.grey, c.hs, c.vs);
    PXMP widened, direct;
    // Both pixmaps exist before the read, so that the reader meets the pixmap flags of the case
    // and has to treat them alike on both paths.
    for (PXMP* p : {&widened, &direct}) ASSERT_TRUE(p->Configure(1, 1, 8, 0, c.pixmapFlags));
    JPEG_READ one, two;
    // The two readers share the bytes, but each has its own pump and so its own position.
    one.pump.data = two.pump.data = data.data();
    one.pump.length = two.pump.length = long(data.size());
    ASSERT_EQ(ReadJpegFile(nullptr, widened, &one, c.colours, c.flags), 1) << what;
    ASSERT_EQ(widened.ConvertModel(FullTint), 1) << what;
    ASSERT_EQ(ReadJpegFullTint(nullptr, direct, &two, c.colours, c.flags), 1) << what;
    ASSERT_EQ(direct.model, FullTint) << what;
    ExpectSamePixmap(widened, direct, what);
  }
}

// A picture arriving in pieces fills its FullTint rows as they come, and
// ends as the whole picture read at once.
TEST(JpegTest, FullTintReadingWhileTheDataArrives) {
  Bytes data = EncodeSampled(48, 40, false, 2, 2);
  PXMP once, q;
  JPEG_READ whole;
  whole.pump.data = data.data();
  whole.pump.length = long(data.size());
  ASSERT_EQ(ReadJpegFullTint(nullptr, once, &whole, 0, 0), 1);
  JPEG_READ reader;
  reader.pump.suspend = 1;
  size_t arrived = 0, consumed = 0;
  // Shows that some call really did deliver rows early; without it the checks inside the loop
  // could be skipped every time and the test would still pass.
  bool partial = false;
  while (arrived < data.size()) {
    arrived = std::min(data.size(), arrived + 97);
    if (arrived == data.size()) reader.pump.suspend = 0;
    reader.pump.data = data.data() + consumed;
    reader.pump.length = long(arrived - consumed);
    ReadJpegFullTint(nullptr, q, &reader, 0, 0);
    consumed = size_t(reader.pump.data - data.data());
    if (arrived < data.size() && q.IsValid() && q.completion > 0) {
      EXPECT_EQ(q.model, FullTint);
      EXPECT_LT(q.completion, 40);
      partial = true;
    }
  }
  EXPECT_TRUE(partial);
  ExpectSamePixmap(once, q, "pieces");
}
