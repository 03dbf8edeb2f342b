// Clip paths and masks that name clip paths and masks themselves: a clip
// path clipped in turn (on itself or on a child), chains that lead back to
// where they began (left out where met again, never followed for ever),
// masks inside clip paths (no effect), clip-rule, display on a clip path,
// and the mask area around a figure's box (nothing for a figure without
// area). Checked by the colours at probed pixels, worked out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SvgKit.h"

namespace {

const Argb Green{255, 0, 128, 0}, None{0, 0, 0, 0};

const char* const Shape = "<rect width='100' height='100' fill='green' ";

TEST(SvgMasking, ClipPathsClippedInTurn) {
  const ProbedCase cases[] = {
      {"a clip path with a clip path keeps where both cover",
       "<clipPath id='a' clip-path='url(#b)'><rect width='60' height='100'/></clipPath>"
       "<clipPath id='b'><rect x='40' width='60' height='100'/></clipPath>" +
           std::string(Shape) + "clip-path='url(#a)'/>",
       {{20, 50, None}, {50, 50, Green}, {80, 50, None}}},
      {"a child of a clip path clipped by another",
       "<clipPath id='a'><rect width='60' height='100' clip-path='url(#b)'/>"
       "<rect y='90' width='10' height='10'/></clipPath>"
       "<clipPath id='b'><rect x='40' width='60' height='100'/></clipPath>" +
           std::string(Shape) + "clip-path='url(#a)'/>",
       {{20, 50, None}, {50, 50, Green}, {80, 50, None}, {5, 95, Green}}},
      {"two clip paths naming each other: the one met again is left out",
       "<clipPath id='a' clip-path='url(#b)'><rect width='60' height='100'/></clipPath>"
       "<clipPath id='b' clip-path='url(#a)'><rect x='40' width='60' height='100'/></clipPath>" +
           std::string(Shape) + "clip-path='url(#a)'/>",
       {{20, 50, None}, {50, 50, Green}, {80, 50, None}}},
      {"a child naming its own clip path",
       "<clipPath id='a'><rect width='50' height='100' clip-path='url(#a)'/></clipPath>" + std::string(Shape) +
           "clip-path='url(#a)'/>",
       {{25, 50, Green}, {75, 50, None}}},
      {"a mask on a clip path's child does nothing there",
       "<mask id='m'><rect width='100' height='100' fill='black'/></mask>"
       "<clipPath id='a'><rect width='50' height='100' mask='url(#m)'/></clipPath>" +
           std::string(Shape) + "clip-path='url(#a)'/>",
       {{25, 50, Green}, {75, 50, None}}},
      {"display none on a clip path does not hide what it clips",
       "<clipPath id='a' display='none'><rect width='50' height='100'/></clipPath>" + std::string(Shape) +
           "clip-path='url(#a)'/>",
       {{25, 50, Green}, {75, 50, None}}},
  };
  for (const ProbedCase& c : cases) CheckProbedCase(c);
}

TEST(SvgMasking, AClipPathWithoutAValidChildClipsEverythingAway) {
  // Shapes, text and use are a clip path's children; a group or an element
  // of any other kind adds nothing to the clip.
  const ProbedCase cases[] = {
      {"no child", "<clipPath id='a'/>" + std::string(Shape) + "clip-path='url(#a)'/>", {{50, 50, None}}},
      {"a group's shapes",
       "<clipPath id='a'><g><rect width='100' height='100'/></g></clipPath>" + std::string(Shape) +
           "clip-path='url(#a)'/>",
       {{50, 50, None}, {5, 5, None}}},
      {"a group beside a shape: the shape alone",
       "<clipPath id='a'><g><rect width='100' height='100'/></g><rect width='50' height='100'/></clipPath>" +
           std::string(Shape) + "clip-path='url(#a)'/>",
       {{25, 50, Green}, {75, 50, None}}},
      {"a use of a shape is a valid child",
       "<defs><rect id='r' width='50' height='100'/></defs><clipPath id='a'><use href='#r'/></clipPath>" +
           std::string(Shape) + "clip-path='url(#a)'/>",
       {{25, 50, Green}, {75, 50, None}}},
      {"a use of a group is not",
       "<defs><g id='q'><rect width='50' height='100'/></g></defs><clipPath id='a'><use href='#q'/></clipPath>" +
           std::string(Shape) + "clip-path='url(#a)'/>",
       {{25, 50, None}, {75, 50, None}}},
  };
  for (const ProbedCase& c : cases) CheckProbedCase(c);
}

TEST(SvgMasking, ClipRuleFillsTheOutline) {
  // Two squares drawn the same way round: the inner one is a hole only
  // even-odd, and fill-rule says nothing inside a clip path.
  const std::string squares = "d='M0 0H100V100H0Z M25 25H75V75H25Z'";
  const ProbedCase cases[] = {
      {"evenodd", "<clipPath id='a'><path " + squares + " clip-rule='evenodd'/></clipPath>" + Shape +
                      "clip-path='url(#a)'/>",
       {{10, 50, Green}, {50, 50, None}}},
      {"evenodd inherited from the clip path",
       "<clipPath id='a' clip-rule='evenodd'><path " + squares + "/></clipPath>" + Shape + "clip-path='url(#a)'/>",
       {{10, 50, Green}, {50, 50, None}}},
      {"nonzero", "<clipPath id='a'><path " + squares + " clip-rule='nonzero'/></clipPath>" + Shape +
                      "clip-path='url(#a)'/>",
       {{10, 50, Green}, {50, 50, Green}}},
      {"fill-rule is not clip-rule", "<clipPath id='a'><path " + squares + " fill-rule='evenodd'/></clipPath>" +
                                         Shape + "clip-path='url(#a)'/>",
       {{10, 50, Green}, {50, 50, Green}}},
  };
  for (const ProbedCase& c : cases) CheckProbedCase(c);
}

TEST(SvgMasking, MasksNamingMasksEnd) {
  const ProbedCase cases[] = {
      {"a mask naming itself is drawn without itself",
       "<mask id='m' mask='url(#m)' maskUnits='userSpaceOnUse'><rect width='50' height='100' fill='white'/></mask>" +
           std::string(Shape) + "mask='url(#m)'/>",
       {{25, 50, Green}, {75, 50, None}}},
      {"two masks naming each other",
       "<mask id='m1' maskUnits='userSpaceOnUse'><rect width='50' height='100' fill='white' mask='url(#m2)'/></mask>"
       "<mask id='m2' maskUnits='userSpaceOnUse'><rect width='100' height='100' fill='white' mask='url(#m1)'/>"
       "</mask>" +
           std::string(Shape) + "mask='url(#m1)'/>",
       {{25, 50, Green}, {75, 50, None}}},
  };
  for (const ProbedCase& c : cases) CheckProbedCase(c);
}

TEST(SvgMasking, MaskAreaAroundTheFiguresBox) {
  const char* const white = "<mask id='m'><rect width='100' height='100' fill='white'/></mask>";
  const ProbedCase cases[] = {
      {"a masked horizontal line has no area to mask", std::string(white) +
           "<line x1='0' y1='50' x2='100' y2='50' stroke='green' stroke-width='10' mask='url(#m)'/>",
       {{50, 50, None}, {50, 47, None}}},
      {"the area reaches 10% of the box beyond it",
       std::string(white) +
           "<rect x='20' y='20' width='60' height='60' fill='none' stroke='green' stroke-width='20' mask='url(#m)'/>",
       // The stroked square's box is 20..80: its area 14..86 cuts its
       // stroke (10..90) at 14 and 86.
       {{16, 50, Green}, {12, 50, None}, {84, 50, Green}, {88, 50, None}}},
      {"a mask in user units has no area of its own",
       "<mask id='m' maskUnits='userSpaceOnUse'><rect width='100' height='100' fill='white'/></mask>"
       "<line x1='0' y1='50' x2='100' y2='50' stroke='green' stroke-width='10' mask='url(#m)'/>",
       {{50, 50, Green}, {2, 50, Green}}},
  };
  for (const ProbedCase& c : cases) CheckProbedCase(c);
}

TEST(SvgMasking, AGroupsClipInBoxUnitsTakesTheBoxOfAllItsFigures) {
  // The left half of the box: with the group's box 0..100 the square at
  // 40..100 keeps 40..50; with the square's own box it would keep 40..70.
  const std::string half = "<clipPath id='c' clipPathUnits='objectBoundingBox'><rect width='0.5' height='1'/>"
                           "</clipPath><mask id='m' maskContentUnits='objectBoundingBox'><rect width='0.5' height='1' fill='white'/></mask>";
  const std::string square = "<rect x='40' y='50' width='60' height='50' fill='green'/>";
  auto group = [&](const std::string& attributes, const std::string& wide) {
    return half + "<g " + attributes + ">" + wide + square + "</g>";
  };
  const std::vector<PixelProbe> groups_box = {{45, 75, Green}, {60, 75, None}};
  const std::vector<PixelProbe> own_box = {{45, 75, Green}, {60, 75, Green}, {80, 75, None}};
  const ProbedCase cases[] = {
      {"a hidden figure widens the box",
       group("clip-path='url(#c)'", "<rect width='100' height='10' fill='red' visibility='hidden'/>"), groups_box},
      {"so does a transparent one", group("clip-path='url(#c)'", "<rect width='100' height='10' opacity='0'/>"),
       groups_box},
      {"and a moved one, in the group's units",
       group("clip-path='url(#c)'", "<rect width='50' height='10' opacity='0' transform='translate(50)'/>"),
       {{45, 75, Green}, {60, 75, Green}, {70, 75, None}}},
      {"a mask takes the same box", group("mask='url(#m)'", "<rect width='100' height='10' opacity='0'/>"),
       groups_box},
      {"a figure not displayed does not count",
       group("clip-path='url(#c)'", "<rect width='100' height='10' display='none'/>"), own_box},
  };
  for (const ProbedCase& c : cases) CheckProbedCase(c);
}

}  // namespace
