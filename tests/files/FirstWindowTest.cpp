// The first window as a user meets it, run as form 35 on the headless window
// system: help tips that measure their text, notices that fit their message
// and sit centred on the window with their title, the folder tree keeping
// top-level names whole, opening a file nothing can open, and places text
// that stays readable on its picture.
#include <cmath>
#include <fstream>

#include "FileManagerKit.h"
#include "core/Services.h"
#include "forms/Notice.h"
#include "widgets/HelpTip.h"

namespace {

using fm::Narrow;
using fm::U16;
using fm::KeyRecord;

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
  fm::FILE_MANAGER_RUN run;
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

// New Folder with a name that exists: the notice is sized to its message and
// button (not to the window), centred on the file manager, with its title.
TEST_F(FirstWindow, NoticeFitsItsMessageAndSitsCentred) {
  fm::FILE_MANAGER_RUN run;
  AREA parent, notice;
  PAIR content, messageEnd;
  std::string title;
  run.step = [&](FORM* form, PATH_SLCT* w, int n) {
    if (n == 0) {
      TEXT<char16_t> name(u"b");
      VRNT value;
      value.Assign(name);
      w->OnFormResult(1814, value, 0x80000001);
      return true;
    }
    FORM* shown = FindNotice(form);
    if (!shown || !shown->window.window) return n < 50;
    parent = AREA(form->position.x, form->position.y, form->position.x + form->size.x,
                  form->position.y + form->size.y);
    notice = AREA(shown->position.x, shown->position.y, shown->position.x + shown->size.x,
                  shown->position.y + shown->size.y);
    content.Set(shown->content->Width(), shown->content->Height());
    BELL_FORM* bell = static_cast<BELL_FORM*>(shown->content);
    messageEnd.Set(bell->message.area.right, bell->message.area.bottom);
    PAIR text;
    bell->message.Planify(text, 0);
    EXPECT_GE(bell->message.Width(), text.x);
    EXPECT_GE(bell->message.Height(), text.y);
    if (const char* t = Headless::Title(shown->window.window)) title = t;
    shown->Close();
    return false;
  };
  run.Go(Path("a/"));
  ASSERT_TRUE(notice.IsValid());
  EXPECT_EQ(title, "Attention");
  // The window is the content's size, which holds the message and the button row.
  EXPECT_EQ(notice.right - notice.left, content.x);
  EXPECT_EQ(notice.bottom - notice.top, content.y);
  EXPECT_LT(content.x, parent.right - parent.left);
  EXPECT_LE(messageEnd.x, content.x - 12);
  EXPECT_LE(messageEnd.y, content.y - 42);
  // Centred on the file manager (integer halving).
  EXPECT_EQ(notice.left, parent.left + ((parent.right - parent.left) - content.x) / 2);
  EXPECT_EQ(notice.top, parent.top + ((parent.bottom - parent.top) - content.y) / 2);
}

// Return on a file whose type no application is associated with says so
// and lets the user choose one: the chooser lists the applications under
// the prompt; with no applications at all a notice says it.
TEST_F(FirstWindow, ReturnOnAFileNothingOpensAsksForAnApplication) {
  {
    FILE* f = fopen((root + "a/blob.zzq").c_str(), "wb");
    const unsigned char binary[] = {0, 1, 2, 0xFF, 0xFE, 0, 7, 0x80};
    fwrite(binary, 1, sizeof binary, f);
    fclose(f);
  }
  for (const char* d : {"share", "share/applications"}) mkdir((root + d).c_str(), 0755);
  setenv("XDG_DATA_HOME", (root + "nohome").c_str(), 1);
  setenv("XDG_DATA_DIRS", (root + "share").c_str(), 1);
  Global.lock.On();
  Global.openers.Erase();
  Global.folderSettings[GLBL_DATA::SourceEditor].Clear();
  Global.lock.Off();
  const std::string prompt = "Select program to open files of type zzq";
  for (bool applications : {true, false}) {
    SCOPED_TRACE(applications);
    std::string desktop = root + "share/applications/viewer.desktop";
    if (applications)
      std::ofstream(desktop) << "[Desktop Entry]\nType=Application\nName=Viewer\nExec=/bin/true %f\n";
    else
      unlink(desktop.c_str());
    fm::FILE_MANAGER_RUN run;
    std::string message, title, field;
    std::vector<std::string> listed;
    bool open = false;
    int scrolled = -1;
    run.step = [&](FORM* form, PATH_SLCT* w, int n) {
      if (n == 0) {
        TEXT<char16_t> name(u"blob.zzq");
        w->LocateLeaf(name, 0x20200);
        w->Focalize(&w->leaf_grid, 0);
        KYBD_EVNT k = KeyRecord(KeyReturn);  // Return
        form->OnKeyPress(k);
        return true;
      }
      if (w->opener_desk.IsDeployed()) {
        field = Narrow(w->opener_desk.text.text.data);
        scrolled = w->opener_desk.text.scrollX;
        open = w->opener_desk.list.IsPanelOpen();
        for (int i = 0; i < w->opener_desk.list.optionCount; ++i)
          listed.push_back(Narrow(w->opener_desk.list.LayOptionLabel(i).data));
        return false;
      }
      FORM* shown = FindNotice(form);
      if (!shown || !shown->window.window) return n < 50;
      message = Narrow(static_cast<BELL_FORM*>(shown->content)->message.label.data);
      if (const char* t = Headless::Title(shown->window.window)) title = t;
      shown->Close();
      return false;
    };
    run.Go(Path("a/"));
    if (applications) {
      EXPECT_EQ(field, prompt);
      EXPECT_EQ(scrolled, 0);  // read from its first word, not cut at the left
      EXPECT_TRUE(open);  // the applications show at once
      EXPECT_EQ(listed, std::vector<std::string>{"Viewer"});
      EXPECT_EQ(message, "");
    } else {
      EXPECT_EQ(title, "Attention");
      EXPECT_NE(message.find(prompt), std::string::npos) << message;
      EXPECT_EQ(message.find(Narrow(Literals[LiteralFormatNotValid])), std::string::npos) << message;
    }
  }
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_DATA_DIRS");
}

// With the selection three levels deep in the folder tree, the top-level
// rows keep their icons and names inside the tree. The folder is a system
// one, so that its depth does not hang on where the test's files are.
TEST_F(FirstWindow, TreeKeepsTopLevelNamesWhole) {
  const char* deep = access("/usr/share/doc/", R_OK) == 0 ? "/usr/share/doc/" : "/usr/lib/";
  fm::FILE_MANAGER_RUN run;
  int offset = -1, rows = 0, depth = 0;
  run.step = [&](FORM* form, PATH_SLCT* w, int n) {
    if (n == 0) {
      if (w->pivots_shown) w->SwitchPivots();
      w->OutlineBranch(w->folder);
      form->Render(AREA());
      return true;
    }
    offset = w->branch_tree.offset;
    rows = w->branch_tree.RowCount();
    depth = w->branch_tree.list.current >= 0 ? w->branch_tree.DepthOf(w->branch_tree.list.current) : 0;
    return false;
  };
  run.Go(U16(deep));
  EXPECT_GT(rows, 4);
  EXPECT_EQ(deep[5] == 's' ? 3 : 2, depth);
  // A top-level row: its icon at the indentation step, its name after the icon.
  EXPECT_GE(TREE_WDGT::Indent + 4 - offset, 0);
  EXPECT_EQ(0, offset);
}

// A help tip over a column header: the tip measures its text (the shared
// tip as the start-up configures it) and draws it.
TEST_F(FirstWindow, ColumnHeaderTipShowsItsText) {
  fm::FILE_MANAGER_RUN run;
  AREA tip;
  std::u16string text;
  int inked = 0;
  run.step = [&](FORM* form, PATH_SLCT* w, int n) {
    AREA g = w->leaf_grid.area;
    if (n == 0) {
      Global.settings.showTooltips = 1;
      Headless::PushMove(form->window.window, g.left + 30, g.top + 6);
      return true;
    }
    if (!HelpTip.timer) return n < 200;
    HelpTip.lock.On();  // the test ticks the tip itself
    CancelService(22, HelpTip.timer);
    HelpTip.timer = 0xFFFFFF;
    HelpTip.lock.Off();
    VRNT self(&HelpTip, HELP_WDGT::TimerTag, VRNT::Record);
    EXPECT_EQ(1, HELP_WDGT::ShowTick(&self));
    tip = HelpTip.area;
    text.assign(HelpTip.label.data, size_t(HelpTip.label.count));
    form->satelliteLock.On();
    PWND* window = nullptr;
    for (auto i = form->satellites.Top(); i; ++i)
      if ((*i)->widget == &HelpTip) window = (*i)->window.window;
    form->satelliteLock.Off();
    if (window) {
      HelpTip.Render(AREA());
      for (int y = 2; y < tip.bottom - tip.top - 2; ++y)
        for (int x = 2; x < tip.right - tip.left - 2; ++x)
          if (Headless::ReadPixel(window, x, y) != 0xFFF7CD) ++inked;
    }
    HelpTip.Cancel();
    return false;
  };
  run.Go(Path("a/"));
  ASSERT_FALSE(text.empty());
  ASSERT_TRUE(HelpTip.font);
  int width = HelpTip.font->Measure(text.c_str(), int(text.size()), 0);
  EXPECT_GE(tip.right - tip.left, width);
  EXPECT_GT(tip.right - tip.left, 32);
  EXPECT_GE(tip.bottom - tip.top, HelpTip.font->ascent + HelpTip.font->descent);
  EXPECT_GT(inked, 20);  // the text is drawn
}
