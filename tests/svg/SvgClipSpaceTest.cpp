// Clip paths and masks lie in the user space of the element that names
// them: its transform (or its group's) moves their contents and a mask's
// region with it, a clip path's own transform applies to its contents, and
// the transforms around a clip path's definition do not. Round corners of
// contents in box units stay round at the device's scale.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SvgKit.h"

namespace {

const Argb Green{255, 0, 128, 0}, None{0, 0, 0, 0};

using Case = ProbedCase;

void Check(const Case& c) { CheckProbedCase(c); }

const char* const LeftQuarterClip = "<clipPath id='c'><rect width='25' height='100'/></clipPath>";
const char* const LeftQuarterMask = "<mask id='m' maskUnits='userSpaceOnUse' x='0' y='0' width='100' height='100'>"
                                    "<rect width='25' height='100' fill='white'/></mask>";

TEST(SvgClipSpace, ClipsAndMasksFollowTheElementNamingThem) {
  const Case cases[] = {
      {"a clip path on a moved shape moves with it",
       std::string(LeftQuarterClip) +
           "<rect width='100' height='100' fill='green' clip-path='url(#c)' transform='translate(50 0)'/>",
       {{40, 50, None}, {60, 50, Green}, {70, 50, Green}, {80, 50, None}}},
      {"a mask on a moved shape moves with it",
       std::string(LeftQuarterMask) +
           "<rect width='100' height='100' fill='green' mask='url(#m)' transform='translate(50 0)'/>",
       {{40, 50, None}, {60, 50, Green}, {80, 50, None}}},
      {"a mask on a scaled group scales with it",
       std::string(LeftQuarterMask) +
           "<g mask='url(#m)' transform='scale(2)'><rect width='50' height='50' fill='green'/></g>",
       {{10, 10, Green}, {45, 10, Green}, {55, 10, None}}},
      // Region in box units: the left half of the shape's own box, moved
      // with the shape.
      {"a mask region of the box moves with the shape",
       "<mask id='m' width='0.5'><rect width='100' height='100' fill='white'/></mask>"
       "<rect width='40' height='40' fill='green' mask='url(#m)' transform='translate(50 50)'/>",
       {{55, 60, Green}, {65, 60, Green}, {75, 60, None}, {45, 60, None}}},
      {"a clip path's own transform moves its contents",
       "<clipPath id='c' transform='translate(50 0)'><rect width='25' height='100'/></clipPath>"
       "<rect width='100' height='100' fill='green' clip-path='url(#c)'/>",
       {{10, 50, None}, {60, 50, Green}, {80, 50, None}}},
      {"transforms around a clip path's definition do not apply",
       "<g transform='translate(50 0)'>" + std::string(LeftQuarterClip) +
           "</g><rect width='100' height='100' fill='green' clip-path='url(#c)'/>",
       {{10, 50, Green}, {60, 50, None}}},
      // A rounded square in box units on a 100 unit box: radius 20, so the
      // corner pixel (3, 3) lies outside the arc and (8, 8) inside it; a
      // polygon of a few points would cut the corner straight.
      {"round corners of contents in box units",
       "<clipPath id='c' clipPathUnits='objectBoundingBox'><rect width='1' height='1' rx='0.2'/></clipPath>"
       "<rect width='100' height='100' fill='green' clip-path='url(#c)'/>",
       {{3, 3, None}, {8, 8, Green}, {50, 1, Green}, {96, 96, None}}},
  };
  for (const Case& c : cases) Check(c);
}

}  // namespace
