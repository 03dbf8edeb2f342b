// The about box and the questions and comments box.
#include <fcntl.h>
#include <unistd.h>

#include "DialogKit.h"
#include "TempDir.h"
#include "dialogs/AboutBox.h"
#include "dialogs/SupportBox.h"
#include "sys/Events.h"
#include "sys/System.h"

namespace {

using namespace dlg;

struct InfoBoxes : DIALOG_TEST {
  TEXT<char16_t> savedData;
  void SetUp() override {
    DIALOG_TEST::SetUp();
    savedData = Global.dataFolder;
    Global.productName.Load(u"Velunor");
  }
  void TearDown() override {
    DIALOG_TEST::TearDown();
    Global.dataFolder = savedData;
  }
};

TEST_F(InfoBoxes, AboutShowsVersionPlatformAndTrimmedFolders) {
  Global.dataFolder.Load(u"/data/x/");
  VRSN_FORM* about = Open<VRSN_FORM>(FormAbout);
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(Shown(*about), u"About Velunor");
  EXPECT_EQ(Shown(about->captions[0]), u"Version: ");
  EXPECT_EQ(Shown(about->values[0]), u"1.0.6");
  EXPECT_EQ(Shown(about->values[1]), u"Linux");
  EXPECT_EQ(Shown(about->values[3]), u"/data/x");
  // Captions and values in two columns, rows 5 pixels apart.
  EXPECT_EQ(about->captions[0].area.left, 180);
  EXPECT_EQ(about->captions[0].area.top, 45);
  EXPECT_EQ(about->values[2].area.left, 300);
  EXPECT_EQ(about->values[2].area.top, about->captions[2].area.top);
  EXPECT_EQ(about->captions[1].area.top, about->captions[0].area.bottom + 5);
  // The credits sit 15 below the introduction and end 235 below its top.
  EXPECT_EQ(about->credits.area.top, about->introduction.area.bottom + 15);
  EXPECT_EQ(about->credits.area.bottom, about->introduction.area.top + 235 + 15);
  EXPECT_EQ(about->introduction.area.left, 25);
  EXPECT_EQ(about->introduction.area.top, 185);
}

TEST_F(InfoBoxes, FoldersLoseOnlyTrailingSlashes) {
  const struct {
    const char16_t* given;
    const char16_t* shown;
  } rows[] = {{u"/data/x/", u"/data/x"}, {u"/data/x///", u"/data/x"}, {u"/", u"/"},
              {u"//", u"/"},             {u"/data/x", u"/data/x"},    {u"", u""}};
  for (const auto& r : rows) {
    TEXT<char16_t> out;
    VRSN_FORM::TrimFolder(TEXT<char16_t>(r.given), out);
    EXPECT_EQ(Str(out), r.shown) << Narrow(r.given);
  }
}

TEST_F(InfoBoxes, CreditsAreUtf8OrNothing) {
  TempDir dir;
  auto put = [&](const char* name, const std::string& bytes) {
    std::string path = dir.path() + "/" + name;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fd);
    return std::u16string(path.begin(), path.end());
  };
  TEXT<char16_t> out;
  VRSN_FORM::ReadCredits(put("good", "zlib \xC2\xA9 Jean-loup\n").c_str(), out);
  EXPECT_EQ(Str(out), u"zlib \u00A9 Jean-loup\n");
  VRSN_FORM::ReadCredits(put("bad", "zlib \xC3\x28 x").c_str(), out);
  EXPECT_EQ(Str(out), u"");
  VRSN_FORM::ReadCredits(put("empty", "").c_str(), out);
  EXPECT_EQ(Str(out), u"");
  VRSN_FORM::ReadCredits(u"/nonexistent/credits.txt", out);
  EXPECT_EQ(Str(out), u"");
}

TEST_F(InfoBoxes, AboutOpensOnTheShippedCreditsAndClosesWithEscape) {
  VRSN_FORM* about = Open<VRSN_FORM>(FormAbout);
  ASSERT_NE(about, nullptr);
  EXPECT_GT(about->credits.text.count, 0);
  EXPECT_EQ(about->credits.caret, 0);
  EXPECT_TRUE(about->picture.picture.IsValid());
  EXPECT_NE(about->credits.holderFlags & WhInitialFocus, 0u);
  Press(KeyEscape);
  ASSERT_EQ(client.results.size(), 1u);
  EXPECT_EQ(LastBits() & 3u, unsigned(CbCancelled));
}

TEST_F(InfoBoxes, SupportAnswersReturnWithOkAndEscapeWithCancel) {
  SPRT_FORM* box = Open<SPRT_FORM>(FormSupport);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(Shown(*box), u"Questions and Comments");
  EXPECT_EQ(box->ok_button.area, AREA(368, 233, 488, 263));
  EXPECT_EQ(box->address.area.top, box->sentence.area.bottom + 30);
  EXPECT_EQ(box->address.area.left, 37);
  EXPECT_LE(box->sentence.Width(), 426);
  EXPECT_GT(box->sentence.Height(), box->address.Height());  // the sentence wraps
  Press(KeyReturn);
  ASSERT_EQ(client.results.size(), 1u);
  EXPECT_EQ(LastBits() & 3u, unsigned(CbAccepted));
  ASSERT_NE(Open<SPRT_FORM>(FormSupport), nullptr);
  Press(KeyEscape);
  ASSERT_EQ(client.results.size(), 2u);
  EXPECT_EQ(LastBits() & 3u, unsigned(CbCancelled));
}

}  // namespace
