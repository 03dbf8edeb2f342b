// Media query lists into screen and print filters, and resize thresholds.
#include <gtest/gtest.h>

#include <string>

#include "style/StyleManager.h"

namespace {

// Expected filter limits, held as int so that -1 can mark a medium that the query rules out.
// Ratios are width over height times 256.
struct LIMITS {
  int minimumWidth, maximumWidth, minimumRatio, maximumRatio;  // -1: never
};

constexpr LIMITS Never{-1, -1, -1, -1};
// No limits at all: both ranges run from 0 to 0xFFFF.
constexpr LIMITS Open{0, 0xFFFF, 0, 0xFFFF};

// One query list with the result of the parse and the filters it leaves. A list may hold while one
// of the two media is Never, as plain "print" does for the screen.
struct MEDIA_CASE {
  const char16_t* text;
  int holds;
  LIMITS screen;
  LIMITS print;
};

// Lengths become pixels: 30em is 30 * 16 = 480. An exact ratio gets a margin of 4 on both sides:
// 16/9 is 455, stored as 451 to 459. Landscape means a ratio of at least 256, that is 1. A nested
// "not" turns a minimum of 500 into a maximum of 500. Too large a number is capped at 0xFFFF,
// while 1e999 sets no limit.
const MEDIA_CASE MediaCases[] = {
    {u"screen and (max-width: 600px)", 1, {0, 600, 0, 0xFFFF}, Never},
    {u"print", 1, Never, Open},
    {u"all", 1, Open, Open},
    {u"only screen", 1, Open, Never},
    {u"(min-width: 30em)", 1, {480, 0xFFFF, 0, 0xFFFF}, {480, 0xFFFF, 0, 0xFFFF}},
    {u"(aspect-ratio: 16/9)", 1, {0, 0xFFFF, 451, 459}, {0, 0xFFFF, 451, 459}},
    {u"(orientation: landscape)", 1, {0, 0xFFFF, 256, 0xFFFF}, {0, 0xFFFF, 256, 0xFFFF}},
    {u"screen and (not (min-width: 500px))", 1, {0, 500, 0, 0xFFFF}, Never},
    {u"not (min-width: 500px)", 0, Never, Never},
    {u"(400px <= width <= 800px)", 1, {400, 800, 0, 0xFFFF}, {400, 800, 0, 0xFFFF}},
    {u"(width >= 2in) and (width <= 72pt)", 1, {192, 96, 0, 0xFFFF}, {192, 96, 0, 0xFFFF}},
    {u"(min-height: 500px)", 0, Never, Never},
    {u"(hover)", 0, Never, Never},
    {u"(hover: hover)", 1, Open, Open},
    {u"(-webkit-min-device-pixel-ratio: 2)", 0, Never, Never},
    {u"not screen", 0, Never, Never},
    {u"SCREEN", 0, Never, Never},
    {u"tv", 0, Never, Never},
    {u"screen (min-width: 1px)", 0, Never, Never},
    {u"screen and (min-width: 1px) trailing", 0, Never, Never},
    {u"screen, tv", 1, Open, Never},
    {u"tv, print", 1, Never, Open},
    {u"(min-width: 100px) or (max-width: 50px)", 1, {100, 50, 0, 0xFFFF}, {100, 50, 0, 0xFFFF}},
    {u"(min-width: 8)", 1, Open, Open},  // no unit: no limit
    {u"(min-device-width: 1000px)", 1, Open, Open},
    {u"(max-device-width: 1000px)", 0, Never, Never},
    {u"(min-color: 8)", 1, Open, Open},
    {u"(max-color: 8)", 0, Never, Never},
    {u"(prefers-color-scheme: light)", 1, Open, Open},
    {u"(prefers-color-scheme: dark)", 0, Never, Never},
    {u"(prefers-reduced-motion: no-preference)", 0, Never, Never},
    {u"(prefers-contrast: no-preference)", 1, Open, Open},
    {u"screen and (min-width: 99999999999px)", 1, {0xFFFF, 0xFFFF, 0, 0xFFFF}, Never},
    {u"screen and (min-width: 1e999px)", 1, Open, Never},
    {u"screen and ((min-width: 1px)", 0, Never, Never},
};

// A ruled-out medium shows as a filter with all four limits zero. That cannot be confused with
// Open, whose maximums are 0xFFFF.
void Expect(const RULE::FLTR& f, const LIMITS& l) {
  if (l.minimumWidth < 0) {
    EXPECT_TRUE(!f.minimumWidth && !f.maximumWidth && !f.minimumRatio && !f.maximumRatio);
    return;
  }
  EXPECT_EQ(f.minimumWidth, l.minimumWidth);
  EXPECT_EQ(f.maximumWidth, l.maximumWidth);
  EXPECT_EQ(f.minimumRatio, l.minimumRatio);
  EXPECT_EQ(f.maximumRatio, l.maximumRatio);
}

TEST(Media, QueryLists) {
  for (const MEDIA_CASE& c : MediaCases) {
    std::u16string t(c.text);
    SCOPED_TRACE(std::string(t.begin(), t.end()));
    // A new manager for each case, because the filters are read from its builder and must not
    // carry over.
    STYL_MNGR m;
    RULE::FLTR scratch;
    const char16_t* cursor = c.text;
    EXPECT_EQ(m.ParseEquipment(cursor, 0, scratch) != 0, c.holds != 0);
    // The cursor has to reach the terminator for refused queries too, not just for those that
    // hold.
    EXPECT_EQ(*cursor, 0);
    SCOPED_TRACE("screen");
    Expect(m.builder.screen, c.screen);
    SCOPED_TRACE("print");
    Expect(m.builder.print, c.print);
  }
}

// The device is set up before parsing because preferences are answered during the parse. With the
// default device the dark query is refused.
TEST(Media, DevicePreferences) {
  STYL_MNGR m;
  m.device.dark = true;
  m.device.motionOff = true;
  RULE::FLTR f;
  for (const char16_t* text : {u"(prefers-color-scheme: dark)", u"(prefers-reduced-motion: reduce)",
                               u"(prefers-reduced-motion: no-preference)"}) {
    const char16_t* cursor = text;
    EXPECT_TRUE(m.ParseEquipment(cursor, 0, f));
  }
}

// The brackets are balanced, so it is the depth alone that gets the text refused. The parser has
// to give up early instead of nesting 100000 levels.
TEST(Media, DeepNestingIsRefused) {
  std::u16string t = u"screen and ";
  for (int i = 0; i < 100000; ++i) t += u"(";
  t += u"min-width: 1px";
  for (int i = 0; i < 100000; ++i) t += u")";
  STYL_MNGR m;
  RULE::FLTR f;
  const char16_t* cursor = t.c_str();
  EXPECT_FALSE(m.ParseEquipment(cursor, 0, f));
}

TEST(Media, LimitsAndRatios) {
  STYL_MNGR m;
  const struct {
    const char16_t* text;
    unsigned pixels;
  } limits[] = {{u"10px", 10}, {u"2em", 32}, {u"2rem", 32}, {u"2ex", 16}, {u"1in", 96},
                {u"2.54cm", 96}, {u"6pc", 96}, {u"72pt", 96}, {u"10", 0}, {u"10vw", 0}, {u"x", 0},
                {u"10.5px", 11}, {u"-5px", 0}};
  // An em or rem counts as 16 pixels, an ex as 8, an inch as 96. Fractions are rounded, so 10.5
  // gives 11. Negative values, unknown units and bare numbers give 0, which the query table shows
  // as no limit.
  for (const auto& l : limits) EXPECT_EQ(m.ParseMediaLimit(l.text), l.pixels);
  // 16 / 9 * 256 is 455.1, cut to 455.
  EXPECT_EQ(STYL_MNGR::ParseMediaRatio(u"16/9"), 455u);
  EXPECT_EQ(STYL_MNGR::ParseMediaRatio(u"16 / 9"), 455u);
  EXPECT_EQ(STYL_MNGR::ParseMediaRatio(u"1.5"), 384u);
  // A zero divisor counts as one: 2 * 256 = 512.
  EXPECT_EQ(STYL_MNGR::ParseMediaRatio(u"2/0"), 512u);
  EXPECT_EQ(STYL_MNGR::ParseMediaRatio(u"1e9/1"), 0xFFFFu);
}

// A threshold is crossed when it lies above the smaller size and not above the larger one. Between
// 500 and 700 that takes in 700 but not 500.
TEST(Media, Thresholds) {
  const struct {
    unsigned threshold;
    int crossed;
  } cases[] = {{500, 0}, {600, 1}, {700, 1}, {701, 0}};
  for (const auto& c : cases) {
    STYL_MNGR m;
    m.AddThreshold(c.threshold, CSS_THRESHOLD_WIDTH);
    EXPECT_EQ(m.CheckThresholds(500, 700, 0, 0) != 0, c.crossed != 0) << c.threshold;
    EXPECT_FALSE(m.CheckThresholds(0, 0, 0, 1000));  // ratios pass no width threshold
  }
  STYL_MNGR m;
  // 0 and 0xFFFF are the ends of an open range, so they are not stored.
  m.AddThreshold(0, CSS_THRESHOLD_WIDTH);
  m.AddThreshold(0xFFFF, CSS_THRESHOLD_WIDTH);
  EXPECT_EQ(m.LayThresholdCount(), 0u);
  m.AddThreshold(600, CSS_THRESHOLD_WIDTH);
  m.AddThreshold(599, CSS_THRESHOLD_WIDTH);  // merges with 600
  m.AddThreshold(600, CSS_THRESHOLD_RATIO);
  m.AddThreshold(300, CSS_THRESHOLD_WIDTH);
  // What remains is the merged width, the ratio and the width 300.
  EXPECT_EQ(m.LayThresholdCount(), 3u);
  // The merged threshold sits at the lower value, 599: going from 598 to 599 crosses it, going
  // from 599 to 650 does not. The ratio of 600 keeps its own value, as the last check shows.
  EXPECT_TRUE(m.CheckThresholds(598, 599, 0, 0));
  EXPECT_FALSE(m.CheckThresholds(599, 650, 0, 0));
  EXPECT_TRUE(m.CheckThresholds(0, 0, 599, 600));
}

}  // namespace
