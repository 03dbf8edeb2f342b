// The file manager run as form 35 on the headless window system: it lists a
// fixture folder, Down and Return enter a folder, Backspace and the climb
// key go back up, command-Q closes it and the form reports the folder.
#include <functional>

#include "WindowKit.h"
#include "forms/Form.h"

namespace {

using fm::Narrow;
using fm::U16;

class RESULTS : public VIEW_CLNT {
public:
  std::vector<unsigned> bits;
  void OnFormResult(unsigned, VRNT const&, unsigned b) override { bits.push_back(b); }
};

KYBD_EVNT Key(unsigned value, unsigned modifiers = 0) {
  KYBD_EVNT k;
  memset(&k, 0, sizeof k);
  k.kind = EvntKeyPress;
  k.modifiers = modifiers;
  k.keyValue = value;
  k.keyCode = value & 0xFF;
  k.combined = value | modifiers << 16;
  if (value < 0x8000) {
    k.characters[0] = uint16_t(value);
    k.count = (modifiers & (ModControl | ModOption | ModCommand)) ? -1 : 1;
  }
  return k;
}

class PathSelectRun : public fm::WINDOW_TEST {};

TEST_F(PathSelectRun, BrowsesAndCloses) {
  ASSERT_TRUE(RegisterFormContent(35, MakeFileManager));
  Global.folderSettings[GLBL_DATA::StartFolder].Load(Path("a/").c_str());
  RESULTS client;
  struct STATE {
    RESULTS* client;
    int step = 0;
    int rounds = 0;
    std::string root;
    std::vector<std::string> seen;
    std::string title;
  } s;
  s.client = &client;
  s.root = root;
  Headless::SetIdleHook(
      [](void* d) {
        STATE& s = *static_cast<STATE*>(d);
        FORM* form = static_cast<FORM*>(s.client->FindConsultant(7));
        if (++s.rounds > 3000) {
          Headless::SetIdleHook(nullptr, nullptr);
          if (form) form->Close();
          return;
        }
        if (!form || !form->window.window || !form->content) return;
        PATH_SLCT* w = static_cast<PATH_SLCT*>(form->content);
        if (w->update & PsFields) return;  // not listed yet
        KYBD_EVNT k;
        switch (s.step++) {
          case 0:  // listed: b first (folders first), then the files
            s.seen.push_back(Narrow(w->folder.data));
            w->Focalize(&w->leaf_grid, 0);
            k = Key(0x807D);  // Down: the first row becomes current
            form->OnKeyPress(k);
            break;
          case 1:
            if (const char* t = Headless::Title(form->window.window)) s.title = t;
            s.seen.push_back(Narrow(w->leaf.data));
            k = Key(0x8024);  // Return
            form->OnKeyPress(k);
            break;
          case 2:
            s.seen.push_back(Narrow(w->folder.data));
            w->Focalize(&w->leaf_grid, 0);
            k = Key(0x8033);  // Backspace
            form->OnKeyPress(k);
            break;
          case 3:
            s.seen.push_back(Narrow(w->folder.data));
            k = Key(0x807E, ModOption);  // the climb key
            form->OnKeyPress(k);
            break;
          case 4:
            s.seen.push_back(Narrow(w->folder.data));
            k = Key('q', ModCommand);
            form->OnKeyPress(k);
            Headless::SetIdleHook(nullptr, nullptr);
            break;
          default:
            break;
        }
      },
      &s);
  int ran = RunForm(35, u"Velunor", VRNT(), nullptr, 0, &client, 7, nullptr, 0x400002);
  Headless::SetIdleHook(nullptr, nullptr);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(s.title, "Velunor  : :  " + root + "a");
  ASSERT_EQ(s.seen.size(), 5u);
  EXPECT_EQ(s.seen[0], root + "a/");
  EXPECT_EQ(s.seen[1], "b");
  EXPECT_EQ(s.seen[2], root + "a/b/");
  EXPECT_EQ(s.seen[3], root + "a/");
  EXPECT_EQ(s.seen[4], root);
  ASSERT_EQ(client.bits.size(), 1u);
  EXPECT_EQ(client.bits[0] & 0x80000000u, 0x80000000u);
  EXPECT_EQ(Narrow(Global.folderSettings[GLBL_DATA::StartFolder].data), root);
}

}  // namespace
