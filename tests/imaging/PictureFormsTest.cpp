// The shelf of picture forms: found again only for the same pixels, size and
// steps, dropped with the picture that drew them last, bounded, shared
// between threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "HashTwins.h"
#include "imaging/PictureForms.h"
#include "imaging/Pixmap.h"

namespace {

// A picture of random pixels (and palette) of the given kind.
void MakePicture(PXMP& p, int w, int h, int depth, int colours, unsigned seed) {
  std::mt19937 r(seed);
  ASSERT_TRUE(p.Configure(w, h, depth, colours, 0));
  for (int64_t i = 0; i < p.rasterSize; i++) p.raster[i] = uint8_t(depth == 8 && colours ? r() % unsigned(colours) : r());
  for (int64_t i = 0; p.palette && i < p.paletteSize / 4; i++) p.palette[i] = uint32_t(r()) | 0xFFu;
}

// A form: a FullTint pixmap filled with one byte.
void MakeForm(PXMP& f, int w, int h, uint8_t fill) {
  ASSERT_TRUE(f.Configure(w, h, 32, -1, PXMP::KeepFlags));
  std::memset(f.raster, fill, size_t(f.rasterSize));
}

struct Shelf : ::testing::Test {
  void SetUp() override { ClearForms(); }
  void TearDown() override { ClearForms(); }
};

}  // namespace

TEST_F(Shelf, FoundForTheSamePixelsSizeAndStepsOnly) {
  PXMP picture;
  MakePicture(picture, 15, 15, 1, 2, 1);
  PXMP made;
  MakeForm(made, 20, 20, 0x5A);
  const FORM_KEY key{20, 20, 3};
  FORM_HOLD kept = FORM_LOOKUP(picture, key).Keep(made);
  ASSERT_TRUE(kept);
  EXPECT_FALSE(made.raster);  // taken, not copied
  FORM_HOLD found = FORM_LOOKUP(picture, key).Find();
  ASSERT_EQ(found, kept);
  EXPECT_EQ(found->raster[found->rasterSize - 1], 0x5A);
  for (FORM_KEY other : {FORM_KEY{21, 20, 3}, FORM_KEY{20, 19, 3}, FORM_KEY{20, 20, 1}, FORM_KEY{20, 20, 3, AREA(2, 0, 20, 20)}})
    EXPECT_FALSE(FORM_LOOKUP(picture, other).Find()) << other.width << "x" << other.height << " " << other.steps;
  // A second picture of the same pixels shares the form.
  PXMP twin;
  ASSERT_TRUE(twin.Replicate(picture));
  EXPECT_EQ(FORM_LOOKUP(twin, key).Find(), kept);
}

// Whatever the painters read of a picture, changed in place, misses the
// forms made before.
TEST_F(Shelf, PictureChangedInPlaceMissesItsForms) {
  struct Change {
    const char* what;
    void (*apply)(PXMP&);
  } changes[] = {
      {"last pixel", [](PXMP& p) { p.Row(p.height - 1)[p.width - 1] ^= 1; }},
      {"first pixel", [](PXMP& p) { p.raster[0] ^= 0x80; }},
      {"a middle pixel", [](PXMP& p) { p.Row(3)[17] ^= 0x04; }},
      {"palette entry", [](PXMP& p) { p.palette[1].green ^= 1; }},
      {"matte", [](PXMP& p) { p.matte ^= 0x10; }},
      {"opaque", [](PXMP& p) { p.opaque ^= 1; }},
      {"state", [](PXMP& p) { p.state ^= 32; }},
  };
  for (const Change& c : changes) {
    ClearForms();
    PXMP picture, made;
    MakePicture(picture, 33, 7, 8, 256, 2);
    MakeForm(made, 8, 8, 1);
    ASSERT_TRUE(FORM_LOOKUP(picture, FORM_KEY{8, 8, 0}).Keep(made));
    ASSERT_TRUE(FORM_LOOKUP(picture, FORM_KEY{8, 8, 0}).Find());
    c.apply(picture);
    EXPECT_FALSE(FORM_LOOKUP(picture, FORM_KEY{8, 8, 0}).Find()) << c.what;
  }
}

// Two readings of one file differ only where no pixel is: the bits past a
// row's last pixel and the palette entries past those in use. They share
// their forms; a change in the row's last pixel does not.
TEST_F(Shelf, BytesPastThePixelsDoNotCount) {
  struct Case {
    int w, depth, colours;
    bool shared;
    void (*apply)(PXMP&);
  } cases[] = {
      {15, 1, 2, true, [](PXMP& p) { p.Row(3)[1] ^= 0x01; }},        // bit past pixel 14
      {15, 1, 2, true, [](PXMP& p) { p.Row(0)[3] ^= 0xFF; }},        // row padding
      {9, 8, 16, true, [](PXMP& p) { p.palette[40].red ^= 0x40; }},  // entry past the sixteen in use
      {15, 1, 2, false, [](PXMP& p) { p.Row(3)[1] ^= 0x02; }},       // pixel 14
      {5, 4, 16, true, [](PXMP& p) { p.Row(2)[2] ^= 0x0F; }},        // nibble past pixel 4
      {5, 4, 16, false, [](PXMP& p) { p.Row(2)[2] ^= 0x10; }},       // pixel 4
      {7, 24, 0, true, [](PXMP& p) { p.Row(6)[21] ^= 0x33; }},       // row padding
      {7, 24, 0, false, [](PXMP& p) { p.Row(6)[20] ^= 0x01; }},      // pixel 6
  };
  for (const Case& c : cases) {
    ClearForms();
    PXMP picture, twin, made;
    MakePicture(picture, c.w, 9, c.depth, c.colours, 5);
    ASSERT_TRUE(twin.Replicate(picture));
    c.apply(twin);
    MakeForm(made, 4, 4, 9);
    ASSERT_TRUE(FORM_LOOKUP(picture, FORM_KEY{4, 4, 0}).Keep(made));
    EXPECT_EQ(bool(FORM_LOOKUP(twin, FORM_KEY{4, 4, 0}).Find()), c.shared) << c.w << "x9 at " << c.depth << " bits";
  }
}

TEST_F(Shelf, FormsGoWithThePictureThatDrewThemLast) {
  auto picture = std::make_unique<PXMP>();
  MakePicture(*picture, 9, 9, 24, 0, 3);
  PXMP twin;
  ASSERT_TRUE(twin.Replicate(*picture));
  for (int size : {4, 5, 6}) {
    PXMP made;
    MakeForm(made, size, size, 2);
    ASSERT_TRUE(FORM_LOOKUP(*picture, FORM_KEY{size, size, 0}).Keep(made));
  }
  ASSERT_EQ(FormsKept(), 3);
  // The twin draws one of them last: that one stays when the first goes.
  ASSERT_TRUE(FORM_LOOKUP(twin, FORM_KEY{5, 5, 0}).Find());
  FORM_HOLD held = FORM_LOOKUP(*picture, FORM_KEY{6, 6, 0}).Find();
  picture.reset();
  EXPECT_EQ(FormsKept(), 1);
  EXPECT_TRUE(FORM_LOOKUP(twin, FORM_KEY{5, 5, 0}).Find());
  // A form handed out lives while it is held.
  ASSERT_TRUE(held && held->raster);
  EXPECT_EQ(held->raster[0], 2);
  // Configuring the picture again frees its raster, and its forms.
  ASSERT_TRUE(twin.Configure(3, 3, 24, 0, 0));
  EXPECT_EQ(FormsKept(), 0);
}

TEST_F(Shelf, IncompleteOrOversizedAreNotKept) {
  PXMP picture;
  MakePicture(picture, 40, 40, 24, 0, 4);
  const int side = 1 << 10;  // side * side * 4 bytes is over the limit
  ASSERT_GT(int64_t(side) * side * 4, FormBytesLimit);
  FORM_LOOKUP large(picture, FORM_KEY{side, side, 0});
  EXPECT_FALSE(large.IsUsable());
  PXMP made;
  MakeForm(made, 8, 8, 7);
  EXPECT_FALSE(large.Keep(made));
  EXPECT_TRUE(made.raster);  // left as it was
  // Rows still arriving; a reader done counts them all (or none).
  struct Rows {
    int completion;
    bool usable;
  } rows[] = {{20, false}, {1, false}, {39, false}, {40, true}, {0, true}};
  for (const Rows& c : rows) {
    picture.completion = c.completion;
    EXPECT_EQ(FORM_LOOKUP(picture, FORM_KEY{8, 8, 0}).IsUsable(), c.usable) << c.completion;
  }
  picture.completion = 20;
  EXPECT_FALSE(FORM_LOOKUP(picture, FORM_KEY{8, 8, 0}).Keep(made));
  EXPECT_EQ(FormsKept(), 0);
}

// Past its bounds the shelf lets the least recently used forms go: by count
// with small forms, by bytes with large ones.
TEST_F(Shelf, BoundedLeastRecentlyUsedFirst) {
  struct Case {
    int side, pictures;
  } cases[] = {{2, FormShelfCount + 40}, {400, 40}};
  for (const Case& c : cases) {
    ClearForms();
    std::vector<std::unique_ptr<PXMP>> pictures;
    for (int i = 0; i < c.pictures; i++) {
      pictures.push_back(std::make_unique<PXMP>());
      MakePicture(*pictures.back(), 3, 3, 24, 0, unsigned(100 + i));
      PXMP made;
      MakeForm(made, c.side, c.side, uint8_t(i));
      ASSERT_TRUE(FORM_LOOKUP(*pictures.back(), FORM_KEY{c.side, c.side, 0}).Keep(made));
      // The first picture's form is used all along: it stays.
      ASSERT_TRUE(FORM_LOOKUP(*pictures[0], FORM_KEY{c.side, c.side, 0}).Find()) << i;
      int64_t bytes = 0;
      ASSERT_LE(FormsKept(&bytes), FormShelfCount);
      ASSERT_LE(bytes, FormShelfBytes);
    }
    EXPECT_FALSE(FORM_LOOKUP(*pictures[1], FORM_KEY{c.side, c.side, 0}).Find()) << c.side;
    EXPECT_TRUE(FORM_LOOKUP(*pictures.back(), FORM_KEY{c.side, c.side, 0}).Find()) << c.side;
  }
}

// Pages on threads of their own find, keep and free forms of shared
// pictures at once; every form found holds what was kept for its key.
TEST_F(Shelf, SharedBetweenThreads) {
  std::vector<PXMP> pictures(6);
  for (size_t i = 0; i < pictures.size(); i++) MakePicture(pictures[i], 15, 15, 1, 2, unsigned(i));
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; t++)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 300; round++) {
        const size_t i = size_t(round + t) % pictures.size();
        const int size = 10 + round % 3;
        const uint8_t fill = uint8_t(i * 16 + size);
        FORM_LOOKUP look(pictures[i], FORM_KEY{size, size, 0});
        FORM_HOLD form = look.Find();
        if (!form) {
          PXMP made;
          MakeForm(made, size, size, fill);
          form = look.Keep(made);
        }
        if (!form || form->width != size || form->raster[form->rasterSize / 2] != fill) wrong++;
        // A page's own temporary pictures come and go meanwhile.
        PXMP passing;
        MakePicture(passing, 4, 4, 24, 0, unsigned(round));
        if (round % 50 == 49 && t == 0) ClearForms();
      }
    });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Two pictures made to share a signature keep and find their own forms, and
// share no kept copy of their pixels.
TEST_F(Shelf, PicturesOfOneSignatureKeepTheirOwn) {
  PXMP pictures[2];
  MakePicture(pictures[0], 2, 2, 32, 0, 9);
  HashTwins::MakeSignatureTwin(pictures[0], pictures[1]);
  const FORM_KEY key{6, 6, 1};
  PXMP made;
  MakeForm(made, 6, 6, 0x11);
  ASSERT_TRUE(FORM_LOOKUP(pictures[0], key).Keep(made));
  EXPECT_FALSE(FORM_LOOKUP(pictures[1], key).Find());
  MakeForm(made, 6, 6, 0x22);
  ASSERT_TRUE(FORM_LOOKUP(pictures[1], key).Keep(made));
  EXPECT_EQ(FormsKept(), 2);
  for (int i = 0; i < 2; i++) {
    FORM_HOLD own = FORM_LOOKUP(pictures[i], key).Find();
    ASSERT_TRUE(own) << i;
    EXPECT_EQ(own->raster[0], i ? 0x22 : 0x11) << i;
  }
  // A form of another size for one of them takes its pixels, not the other's.
  MakeForm(made, 3, 3, 0x33);
  ASSERT_TRUE(FORM_LOOKUP(pictures[0], FORM_KEY{3, 3, 1}).Keep(made));
  ASSERT_TRUE(pictures[0].Configure(1, 1, 24, 0, 0));  // its forms go with its raster
  EXPECT_FALSE(FORM_LOOKUP(pictures[1], FORM_KEY{3, 3, 1}).Find());
  FORM_HOLD own = FORM_LOOKUP(pictures[1], key).Find();
  ASSERT_TRUE(own);
  EXPECT_EQ(own->raster[0], 0x22);
}
