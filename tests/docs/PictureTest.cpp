// The picture handler: pictures arriving in pieces (held against libjpeg and
// libpng decoding the whole file themselves), the second guess of a wrong
// type, placement and scaling, export of the received bytes, animated GIFs
// handed to the movie handler, and copies for a second element.
#include <gtest/gtest.h>

#include <jpeglib.h>
#include <png.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "GifKit.h"
#include "TempDir.h"
#include "docs/ContentHandlers.h"
#include "docs/DocumentRecord.h"
#include "widgets/Globals.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A picture with detail in every row: RGB bytes.
std::vector<uint8_t> Scene(int width, int height) {
  // The first operand is widened to size_t so the byte count is not computed in int. Rows are
  // packed with no padding, so pixel x,y starts at (y * width + x) * 3, the layout the encoders
  // and SamePixels rely on.
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
      // Red climbs with the column and green with the row, so a shifted, mirrored or swapped row
      // or column changes the values. The ramp stops short of 255: at width 64 the last column
      // gives 63 * 255 / 64 = 251.
      p[0] = uint8_t(x * 255 / width);
      p[1] = uint8_t(y * 255 / height);
      // Blue is a checkerboard of 8 by 8 squares: x 8, y 0 gives 1 % 2 and so 200, while x 8, y 8
      // gives 2 % 2 and so 40.
      p[2] = uint8_t((x / 8 + y / 8) % 2 ? 200 : 40);
    }
  return rgb;
}

Bytes EncodeJpeg(const std::vector<uint8_t>& rgb, int width, int height) {
  jpeg_compress_struct c;
  jpeg_error_mgr errors;
  // The standard error manager ends the process on a fatal libjpeg error, so a failure here stops
  // the test program instead of returning.
  c.err = jpeg_std_error(&errors);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // With a null buffer and size 0, libjpeg allocates the output itself with malloc and grows it as
  // needed; the caller has to free it.
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(width);
  c.image_height = JDIMENSION(height);
  // The component count and colour space have to be set before jpeg_set_defaults, which chooses
  // the file's colour space and sampling from them.
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  // jpeg_write_scanlines advances next_scanline, so the loop needs no counter of its own.
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&rgb[size_t(c.next_scanline) * width * 3]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // out and size are final once jpeg_finish_compress has run. The bytes are copied before the
  // free, and destroying the compressor does not release this buffer.
  Bytes bytes(out, out + size);
  free(out);
  return bytes;
}

std::vector<uint8_t> DecodeJpeg(const Bytes& bytes, int& width, int& height) {
  jpeg_decompress_struct d;
  jpeg_error_mgr errors;
  d.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, bytes.data(), bytes.size());
  jpeg_read_header(&d, TRUE);
  // Output settings belong between jpeg_read_header, which fills in defaults, and
  // jpeg_start_decompress, which fixes them. The DCT method matters because different methods
  // round differently, and the tests compare pixels exactly.
  d.out_color_space = JCS_RGB;
  d.dct_method = JDCT_FLOAT;  // as the program's reader decodes
  jpeg_start_decompress(&d);
  // output_width and output_height are set by jpeg_start_decompress, so they are read after it.
  width = int(d.output_width);
  height = int(d.output_height);
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = &rgb[size_t(d.output_scanline) * width * 3];
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return rgb;
}

Bytes EncodePng(const std::vector<uint8_t>& rgb, int width, int height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(width);
  image.height = png_uint_32(height);
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // The first call has no buffer and just reports in size how much memory is needed. A row stride
  // of 0 means tightly packed rows, as Scene makes them.
  png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr);
  Bytes out(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr));
  // The second call sets size to the bytes really written, so the vector is cut to exactly the
  // file's length.
  out.resize(size);
  return out;
}

std::vector<uint8_t> DecodePng(const Bytes& bytes, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // On failure the result is empty and width and height are left untouched.
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
  // The format is chosen after the header is read and before PNG_IMAGE_SIZE, which depends on it
  // for the bytes per pixel.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr);
  width = int(image.width);
  height = int(image.height);
  return rgb;
}

// The pixel's RGB of any of the pixmap's models the readers give.
void RgbAt(const PXMP& p, int x, int y, uint8_t out[3]) {
  const uint8_t* row = p.Row(y);
  if (p.depth < 8 && p.palette) {
    // Several pixels share a byte, the leftmost in the highest bits. At depth 1, x 10 lies in byte
    // 1 with shift 8 - 1 * (2 + 1) = 5; at depth 4, x 3 lies in byte 1 with shift 0.
    int perByte = 8 / p.depth, shift = 8 - p.depth * (x % perByte + 1);
    const TINT& c = p.palette[(row[x / perByte] >> shift) & ((1 << p.depth) - 1)];
    out[0] = c.red, out[1] = c.green, out[2] = c.blue;
  } else if (p.depth == 8 && p.palette) {
    const TINT& c = p.palette[row[x]];
    out[0] = c.red, out[1] = c.green, out[2] = c.blue;
  } else if (p.depth == 8) {
    // Eight bits without a palette are a grey level, repeated in the three channels.
    out[0] = out[1] = out[2] = row[x];
  } else if (p.depth == 24) {
    out[0] = row[x * 3], out[1] = row[x * 3 + 1], out[2] = row[x * 3 + 2];
  } else {
    // Here the row itself is an array of TINT, so the channels are taken by field name and not by
    // byte position.
    const TINT& c = reinterpret_cast<const TINT*>(row)[x];
    out[0] = c.red, out[1] = c.green, out[2] = c.blue;
  }
}

::testing::AssertionResult SamePixels(const PXMP& p, const std::vector<uint8_t>& rgb, int width, int height,
                                      int rows = -1) {
  // The size is compared first because the loops below index rgb with the expected width and
  // height.
  if (p.width != width || p.height != height)
    return ::testing::AssertionFailure() << "size " << p.width << "x" << p.height;
  // A negative rows means the full height, while 0 compares nothing and succeeds.
  for (int y = 0; y < (rows < 0 ? height : rows); y++)
    for (int x = 0; x < width; x++) {
      uint8_t ours[3];
      RgbAt(p, x, y, ours);
      const uint8_t* theirs = &rgb[(size_t(y) * width + x) * 3];
      if (ours[0] != theirs[0] || ours[1] != theirs[1] || ours[2] != theirs[2])
        return ::testing::AssertionFailure() << "pixel " << x << "," << y;
    }
  return ::testing::AssertionSuccess();
}

// A document as the navigator makes one for a picture, with its handler.
struct Picture {
  // The document's own handler pointer can change during a build, while the handler member below
  // keeps pointing at the first one made.
  DCMT document;
  PCTR* handler = nullptr;

  explicit Picture(unsigned format) {
    document.format = format;
    document.state = DocumentRequested;
    // The handler is made from the format set above, with no data given yet. If none is made,
    // handler stays null, which some tests assert against before going on.
    FGRT* made = document.Specialize(nullptr, 0);
    handler = made ? static_cast<PCTR*>(*made) : nullptr;
  }
  // One chunk as the navigator hands it over.
  void Receive(const uint8_t* data, long length, int last) {
    // The bytes are stored, and the state set to complete for the last chunk, before the handler
    // is told, so it sees a document that already matches the call.
    document.AppendBytes(data, length);
    if (last) document.state = DocumentComplete;
    document.handler->OnDataReady(&document, data, length, last);
  }
  void ReceiveAll(const Bytes& bytes) { Receive(bytes.data(), long(bytes.size()), 1); }
};

struct Settings {
  // The member initialisers take the snapshot, so a Settings object must be declared before a test
  // changes the globals. The destructor restores them even when an ASSERT leaves the test early.
  uint8_t progressive = Global.settings.progressiveImages, gif = Global.settings.playGif;
  ~Settings() {
    Global.settings.progressiveImages = progressive;
    Global.settings.playGif = gif;
  }
};

}  // namespace

TEST(PictureHandler, WithoutProgressiveDisplayNothingIsDecodedBeforeTheEnd) {
  Settings keep;
  Global.settings.progressiveImages = 0;
  std::vector<uint8_t> rgb = Scene(64, 48);
  Bytes png = EncodePng(rgb, 64, 48);
  Picture picture(0x20010002);
  ASSERT_NE(picture.handler, nullptr);
  // A PNG ends with a 12-byte IEND chunk, so holding back 10 bytes leaves the pixel data complete
  // and just the end of the file missing.
  picture.Receive(png.data(), long(png.size()) - 10, 0);
  EXPECT_EQ(picture.handler->Build(0), 0);
  EXPECT_FALSE(picture.handler->image.IsValid());
  // A build that declines leaves StateChanged set; the successful one below clears it and sets
  // StateBuilt.
  EXPECT_TRUE(picture.document.stateFlags.load() & StateChanged);
  picture.Receive(png.data() + png.size() - 10, 10, 1);
  EXPECT_EQ(picture.handler->Build(0), 1);
  EXPECT_FALSE(picture.document.stateFlags.load() & StateChanged);
  EXPECT_TRUE(picture.document.stateFlags.load() & StateBuilt);
  int w, h;
  // The size is given as literals because w and h are filled by DecodePng within the same argument
  // list, where evaluation order is not fixed.
  EXPECT_TRUE(SamePixels(picture.handler->image, DecodePng(png, w, h), 64, 48));
}

// A JPEG fed in pieces decodes as it arrives and ends as libjpeg decodes the
// whole file.
TEST(PictureHandler, AJpegArrivingInPiecesEndsAsLibjpegDecodesIt) {
  Settings keep;
  Global.settings.progressiveImages = 1;
  std::vector<uint8_t> rgb = Scene(160, 120);
  Bytes jpeg = EncodeJpeg(rgb, 160, 120);
  int w, h;
  std::vector<uint8_t> expected = DecodeJpeg(jpeg, w, h);
  Picture picture(0x20010001);
  ASSERT_NE(picture.handler, nullptr);
  // Four equal pieces go through the loop and the rest follows as the last chunk, including the
  // division's remainder: 1003 bytes would give four times 200 and then 203.
  size_t piece = jpeg.size() / 5, at = 0;
  bool partial = false;
  for (int i = 0; i < 4; i++, at += piece) {
    picture.Receive(jpeg.data() + at, long(piece), 0);
    picture.handler->Build(0);
    PXMP& image = picture.handler->image;
    // The last eight finished rows are left out of the comparison, so completion 24 checks 16
    // rows. The clamp to 0 is needed because completion 4 would give -4, which SamePixels takes as
    // the whole height.
    if (image.IsValid() && image.completion > 0 && image.completion < image.height) {
      partial = true;
      // The rows done so far are already the final ones.
      EXPECT_TRUE(SamePixels(image, expected, w, h, image.completion - 8 > 0 ? image.completion - 8 : 0));
    }
  }
  // Without this the test could pass with no partly decoded image ever having been compared.
  EXPECT_TRUE(partial);
  picture.Receive(jpeg.data() + at, long(jpeg.size() - at), 1);
  EXPECT_EQ(picture.handler->Build(0), 1);
  EXPECT_TRUE(SamePixels(picture.handler->image, expected, w, h));
}

TEST(PictureHandler, AStoredTypeThatLiesIsGuessedAgainOnce) {
  std::vector<uint8_t> rgb = Scene(20, 10);
  Bytes png = EncodePng(rgb, 20, 10);
  {
    Picture picture(0x20010001);  // announced as JPEG
    picture.ReceiveAll(png);
    EXPECT_EQ(picture.handler->Build(0), 1);
    // Build replaced the announced type with the one found in the bytes, then decoded with it in
    // the same call.
    EXPECT_EQ(picture.document.format, 0x20010002u);
    EXPECT_EQ(picture.handler->reguessed, 1);
    int w, h;
    EXPECT_TRUE(SamePixels(picture.handler->image, DecodePng(png, w, h), 20, 10));
  }
  {
    // Bytes of another type that do not decode either: one guess, no more.
    Bytes broken = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Picture picture(0x20010002);
    picture.ReceiveAll(broken);
    EXPECT_EQ(picture.handler->Build(0), 0);
    EXPECT_EQ(picture.document.format, unsigned(FormatStillGif));
    // The wrong type is put back by hand. The second Build leaves it there, which shows that the
    // guess is not repeated.
    picture.document.format = 0x20010002;
    EXPECT_EQ(picture.handler->Build(0), 0);
    EXPECT_EQ(picture.document.format, 0x20010002u);
  }
}

TEST(PictureHandler, PlacementScalesOnceTheDataAreComplete) {
  // Left half red, right half blue.
  std::vector<uint8_t> rgb(40 * 20 * 3);
  for (int y = 0; y < 20; y++)
    for (int x = 0; x < 40; x++) {
      uint8_t* p = &rgb[(size_t(y) * 40 + x) * 3];
      p[0] = x < 20 ? 255 : 0;
      p[2] = x < 20 ? 0 : 255;
    }
  Bytes png = EncodePng(rgb, 40, 20);
  Picture picture(0x20010002);
  picture.ReceiveAll(png);
  PCTR& h = *picture.handler;
  AREA size;
  ASSERT_EQ(h.Planify(size), 1);
  EXPECT_EQ(size, AREA(40, 20, 40, 20));

  // An empty target: kept, nothing built or changed.
  uint8_t* raster = h.image.raster;
  // Left and right are both 5, so the target is 25 high but has no width.
  h.SetPlacement(AREA(5, 5, 5, 30), AREA(), PAIR(), 0, 0);
  EXPECT_EQ(h.target, AREA(5, 5, 5, 30));
  EXPECT_EQ(h.image.raster, raster);

  // Its own size, no angle: the pixels are left as they are.
  std::vector<uint8_t> before(h.image.raster, h.image.raster + h.image.rasterSize);
  h.SetPlacement(AREA(10, 10, 50, 30), AREA(), PAIR(), 0, 0);
  EXPECT_EQ(h.image.raster, raster);
  EXPECT_EQ(std::vector<uint8_t>(h.image.raster, h.image.raster + h.image.rasterSize), before);
  EXPECT_EQ(h.renderFlags, 0u);

  // Another size: rescaled in place, each half keeps its colour.
  h.SetPlacement(AREA(0, 0, 80, 40), AREA(), PAIR(), 0, 0);
  ASSERT_EQ(h.image.width, 80);
  ASSERT_EQ(h.image.height, 40);
  uint8_t left[3], right[3];
  // The samples at x 10 and 70 lie 30 pixels either side of the seam at x 40, so blending along
  // the seam cannot tint them.
  RgbAt(h.image, 10, 20, left);
  RgbAt(h.image, 70, 20, right);
  EXPECT_EQ(std::vector<uint8_t>(left, left + 3), (std::vector<uint8_t>{255, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(right, right + 3), (std::vector<uint8_t>{0, 0, 255}));

  // A turn is painted smoothly.
  h.SetPlacement(AREA(0, 0, 80, 40), AREA(), PAIR(), 4500, 0);
  EXPECT_EQ(h.renderFlags & PCTR::RenderTurned, unsigned(PCTR::RenderTurned));
}

TEST(PictureHandler, WhileDataArriveScalingIsLeftToPainting) {
  Settings keep;
  Global.settings.progressiveImages = 1;
  std::vector<uint8_t> rgb = Scene(64, 64);
  Bytes jpeg = EncodeJpeg(rgb, 64, 64);
  Picture picture(0x20010001);
  // The last 20 bytes never arrive and last is 0, so the document stays incomplete for the whole
  // test.
  picture.Receive(jpeg.data(), long(jpeg.size()) - 20, 0);
  PCTR& h = *picture.handler;
  h.SetPlacement(AREA(0, 0, 32, 32), AREA(), PAIR(), 0, 0);
  ASSERT_TRUE(h.image.IsValid());
  // The raster keeps its 64 pixels although the target is 32 wide; RenderScaled carries the
  // difference to painting.
  EXPECT_EQ(h.image.width, 64);
  EXPECT_EQ(h.renderFlags & PCTR::RenderScaled, unsigned(PCTR::RenderScaled));
}

TEST(PictureHandler, ExportWritesExactlyTheReceivedBytes) {
  TempDir dir;
  std::vector<uint8_t> rgb = Scene(30, 30);
  Bytes png = EncodePng(rgb, 30, 30);
  Picture picture(0x20010002);
  picture.ReceiveAll(png);
  ASSERT_EQ(picture.handler->Build(0), 1);
  picture.handler->SetPlacement(AREA(0, 0, 60, 60), AREA(), PAIR(), 0, 0);  // the pixels change, not the file
  TEXT<char16_t> path;
  path.Load(dir.file16("out.png").c_str());
  ASSERT_EQ(picture.handler->Export(path), 1);
  std::ifstream in(dir.file("out.png"), std::ios::binary);
  Bytes written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, png);
  int w, h;
  // PNG is lossless, so the decoded export must equal the source pixels exactly.
  EXPECT_EQ(DecodePng(written, w, h), rgb);
  struct stat st;
  ASSERT_EQ(stat(dir.file("out.png").c_str(), &st), 0);
  // umask can be read only by setting it, so it is set to 0 and put back at once. With a mask of
  // 022 the expected mode is 0775 & ~022 = 0755.
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0775u & ~mask);

  // With no bytes received, Export returns 0 and creates no file.
  Picture empty(0x20010002);
  TEXT<char16_t> nothing;
  nothing.Load(dir.file16("none.png").c_str());
  EXPECT_EQ(empty.handler->Export(nothing), 0);
  EXPECT_NE(stat(dir.file("none.png").c_str(), &st), 0);
}

TEST(PictureHandler, AnAnimatedGifBecomesAMovieOnlyWhenAnimationsPlay) {
  Settings keep;
  std::vector<gifkit::FRAME> frames = {gifkit::Solid(0, 0, 4, 4, 1, 10, 0), gifkit::Solid(0, 0, 4, 4, 2, 10, 0)};
  Bytes gif = gifkit::Animation(4, 4, 0, frames);
  for (int play : {0, 1}) {
    Global.settings.playGif = uint8_t(play);
    // A fresh picture is needed for each setting because a build may change both the document's
    // format and its handler.
    Picture picture(FormatStillGif);
    picture.ReceiveAll(gif);
    picture.handler->Build(0);
    if (play) {
      EXPECT_EQ(picture.document.format, unsigned(FormatAnimatedGif));
      ASSERT_NE(picture.document.handler, nullptr);
      EXPECT_NE(static_cast<FILM*>(*picture.document.handler), nullptr);
      // The movie handler takes the document's place and links back to the picture handler, which
      // is why picture.handler can still be compared.
      EXPECT_EQ(picture.document.handler->predecessor, picture.handler);
    } else {
      EXPECT_EQ(picture.document.format, unsigned(FormatStillGif));
      EXPECT_EQ(picture.document.handler, picture.handler);
      uint8_t first[3];
      RgbAt(picture.handler->image, 1, 1, first);
      // The channels are packed as red, green, blue from the high byte down; the still picture
      // shows the first frame's colour.
      EXPECT_EQ(unsigned(first[0] << 16 | first[1] << 8 | first[2]), gifkit::Colour(1));
    }
  }
}

TEST(PictureHandler, ASecondElementGetsADeepCopy) {
  std::vector<uint8_t> rgb = Scene(16, 16);
  Bytes png = EncodePng(rgb, 16, 16);
  Picture a(0x20010002), b(0x20010002);
  a.ReceiveAll(png);
  ASSERT_EQ(a.handler->Build(0), 1);
  AREA size;
  // The plan is computed before copying, so that the checks on isPlanned and planned have
  // something to carry over.
  a.handler->Planify(size);
  ASSERT_EQ(b.handler->Replicate(a.handler), 1);
  EXPECT_EQ(b.handler->valid, 1);
  EXPECT_EQ(b.handler->isPlanned, 1);
  EXPECT_EQ(b.handler->planned, a.handler->planned);
  // Separate rasters let one element rescale its pixels without changing the other's.
  EXPECT_NE(b.handler->image.raster, a.handler->image.raster);
  int w, h;
  EXPECT_TRUE(SamePixels(b.handler->image, DecodePng(png, w, h), 16, 16));
  EXPECT_EQ(b.handler->Replicate(nullptr), 0);
}
