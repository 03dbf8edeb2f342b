// An SVG file as a widget's icon: read at the icon size through the image
// readers and drawn by a list widget beside its option's label.
#include <gtest/gtest.h>

#include "../widgets/WidgetKit.h"
#include "SvgKit.h"
#include "svg/SvgEntryPoints.h"
#include "sys/Gadgets.h"
#include "widgets/List.h"

namespace {

TEST(SvgIcon, AnSvgFileShowsAsAListOptionsIcon) {
  kit::GrantFonts();
  RegisterSvgImages();
  TempFolder folder;
  // Left half red, right half green, drawn from a 10 x 10 view box.
  std::string path = folder.Write("mark.svg", "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'>"
                                              "<rect width='10' height='10' fill='#00ff00'/>"
                                              "<rect width='5' height='10' fill='#ff0000'/></svg>");
  ICON icon;
  // The size a list's rows hold (16 pixels).
  ASSERT_TRUE(icon.FromFile(Wide(path).c_str(), 0));
  EXPECT_EQ(icon.width, 16);
  EXPECT_EQ(icon.height, 16);

  kit::HOLDER holder(300, 200);
  LIST_WDGT list;
  list.Configure(5, nullptr, VRNT(), &holder, LfIcons);
  ASSERT_EQ(list.InsertOption(u"mark", VRNT(), &icon, -1, 0, 0), 1);
  list.SetArea(AREA(10, 10, 210, 110), 0);
  list.Distribute();
  list.Render(AREA());
  // The icon's two halves side by side, red first, 8 x 16 pixels each.
  AREA shown(10, 10, 210, 110);
  int red = holder.Count(shown, 0xFF0000), green = holder.Count(shown, 0x00FF00);
  EXPECT_GE(red, 8 * 15);
  EXPECT_GE(green, 8 * 15);
  EXPECT_LE(red, 8 * 16 + 16);
  int firstRed = -1, firstGreen = -1;
  for (int x = 10; x < 210 && (firstRed < 0 || firstGreen < 0); ++x)
    for (int y = 10; y < 110; ++y) {
      if (firstRed < 0 && holder.Pixel(x, y) == 0xFF0000) firstRed = x;
      if (firstGreen < 0 && holder.Pixel(x, y) == 0x00FF00) firstGreen = x;
    }
  EXPECT_GE(firstRed, 10);
  EXPECT_EQ(firstGreen, firstRed + 8);
}

}  // namespace
