// The first window as a user meets it, run as form 35 on the headless window
// system: help tips that measure their text, notices that fit their message
// and sit centred on the window with their title, the folder tree keeping
// top-level names whole, opening a file nothing can open, and places text
// that stays readable on its picture.
#include <cmath>
#include <functional>

#include "WindowKit.h"
#include "forms/Form.h"
#include "forms/Notice.h"
#include "widgets/HelpTip.h"

namespace {

using fm::Narrow;
using fm::U16;

class RESULTS : public VIEW_CLNT {
public:
  void OnFormResult(unsigned, VRNT const&, unsigned) override {}
};

// Runs the file manager on a folder and calls step(form, window, n) at each
// idle turn once the folder is listed, until it returns false.
struct RUN {
  RESULTS client;
  std::function<bool(FORM*, PATH_SLCT*, int)> step;
  int n = 0, rounds = 0;

  static void Idle(void* d) {
    RUN& r = *static_cast<RUN*>(d);
    FORM* form = static_cast<FORM*>(r.client.FindConsultant(7));
    if (++r.rounds > 4000) {
      ADD_FAILURE() << "the steps did not end";
      Headless::SetIdleHook(nullptr, nullptr);
      if (form) form->Close();
      return;
    }
    if (!form || !form->window.window || !form->content) return;
    PATH_SLCT* w = static_cast<PATH_SLCT*>(form->content);
    if (w->update & PsFields) return;  // not listed yet
    if (!r.step(form, w, r.n++)) {
      Headless::SetIdleHook(nullptr, nullptr);
      form->Close();
    }
  }
  void Go(const std::u16string& folder) {
    ASSERT_TRUE(RegisterFormContent(35, MakeFileManager));
    Global.folderSettings[GLBL_DATA::StartFolder].Load(folder.c_str());
    Headless::SetIdleHook(&RUN::Idle, this);
    RunForm(35, u"Velunor", VRNT(), nullptr, 0, &client, 7, nullptr, 0x400002);
    Headless::SetIdleHook(nullptr, nullptr);
  }
};

KYBD_EVNT Key(unsigned value) {
  KYBD_EVNT k;
  memset(&k, 0, sizeof k);
  k.kind = EvntKeyPress;
  k.keyValue = value;
  k.keyCode = value & 0xFF;
  k.combined = value;
  if (value < 0x8000) {
    k.characters[0] = uint16_t(value);
    k.count = 1;
  }
  return k;
}

// The notice form the window lists (a notice has no client of its own).
FORM* FindNotice(FORM* parent) {
  FORM* notice = static_cast<FORM*>(parent->FindConsultant(0));
  return notice && notice != parent && dynamic_cast<BELL_FORM*>(notice->content) ? notice : nullptr;
}

// WCAG relative luminance and contrast ratio.
double Luminance(unsigned rgb) {
  double c[3];
  for (int i = 0; i < 3; ++i) {
    double v = double((rgb >> (16 - 8 * i)) & 0xFF) / 255.0;
    c[i] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  }
  return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
}
double Contrast(unsigned a, unsigned b) {
  double x = Luminance(a), y = Luminance(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

class FirstWindow : public fm::WINDOW_TEST {
protected:
  void SetUp() override {
    fm::WINDOW_TEST::SetUp();
    HelpTip.Prepare();
  }
  void TearDown() override { HelpTip.Erase(); }
};

}  // namespace

// The places text (its ink and the light shadow under it) keeps a contrast
// of at least 4.5:1 with every pixel of the list's picture behind it, read
// back from the window with the labels and again without them; rows are
// the font's height and the list's spacing apart.
TEST_F(FirstWindow, PlacesTextIsReadable) {
  RUN run;
  double worst = 100;
  int texts = 0, pitch = 0;
  run.step = [&](FORM* form, PATH_SLCT* w, int n) {
    LIST_WDGT& list = w->pivot_list;
    if (n == 0) {
      if (!w->pivots_shown) w->SwitchPivots();
      return true;
    }
    form->Render(AREA());
    pitch = list.rowHeight - (list.ascent + list.descent);
    PWND* window = form->window.window;
    AREA a = list.area;
    std::vector<unsigned> with, without;
    for (int y = a.top; y < a.bottom; ++y)
      for (int x = a.left; x < a.right; ++x) with.push_back(Headless::ReadPixel(window, x, y));
    // The same list with empty labels: only what lies behind the text.
    std::vector<TEXT<char16_t>> kept;
    for (int i = 0; i < list.optionCount; ++i) {
      kept.push_back(list.LayOptionLabel(i));
      list.LayOptionLabel(i).Clear();
    }
    list.update |= WuRedraw;
    form->Render(AREA());
    for (int y = a.top; y < a.bottom; ++y)
      for (int x = a.left; x < a.right; ++x) without.push_back(Headless::ReadPixel(window, x, y));
    for (int i = 0; i < list.optionCount; ++i) list.LayOptionLabel(i) = kept[size_t(i)];
    const unsigned ink = unsigned(list.textColour) & 0xFFFFFF;
    for (size_t i = 0; i < with.size(); ++i) {
      if (with[i] == without[i]) continue;  // nothing of a label here
      ++texts;
      worst = std::min(worst, Contrast(ink, without[i]));
    }
    return false;
  };
  run.Go(Path("a/"));
  EXPECT_GT(texts, 100);  // the labels were drawn
  EXPECT_GE(worst, 4.5);
  EXPECT_EQ(11, pitch);  // the extra row spacing the window gives its places
}
