// The file manager's smaller dialogs: the path clipboard window (drops, inks,
// the buttons' answers and the window's side of them).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FileManagerKit.h"
#include "FolderJobsKit.h"
#include "core/Tag.h"
#include "files/ClipboardForm.h"
#include "files/Directory.h"
#include "files/PathSelect.h"
#include "forms/Form.h"

namespace {

using namespace fm;

class ClipboardForm : public WINDOW_TEST {
protected:
  DRCT model;
  void Hold(std::vector<std::string> paths, unsigned operation) {
    LIST<TEXT<char16_t> > list = Paths(paths);
    model.SetOperation(operation);
    ASSERT_TRUE(model.AddToClipboard(list));
  }
  void Show(CLIP_FORM& form) {
    ASSERT_EQ(form.Configure(FormPathClipboard, nullptr, VRNT(&model, Tag4("DRCT"), VRNT::Record), &holder, 0), 1);
    form.LoadFields(LoadBothPhases);
  }
  std::vector<std::string> Held() {
    LIST<TEXT<char16_t> > copy;
    model.ReplicateClipboard(copy);
    std::vector<std::string> out;
    for (auto p = copy.Top(); p; ++p) out.push_back(Narrow(p->data));
    return out;
  }
};

TEST_F(ClipboardForm, DropsJoinTheClipboardOnlyOnTheList) {
  MakeFile(root + "a/one");
  MakeFile(root + "a/two");
  Hold({root + "a/one"}, OperationCopy);
  CLIP_FORM form;
  Show(form);
  ASSERT_EQ(form.clip_list.optionCount, 1);
  // Already held: nothing changes.
  EXPECT_EQ(form.TakeDroppedText(TEXT<char16_t>(U16(root + "a/one\n").c_str()), &form.clip_list), 1);
  EXPECT_EQ(Held(), (std::vector<std::string>{root + "a/one"}));
  EXPECT_EQ(form.clip_list.optionCount, 1);
  // "file://" lines of existing files join; others are ignored.
  std::string dropped = "file://" + root + "a/two\r\n  file://" + root + "a/none\n\nfile://" + root + "a/b/ \n";
  EXPECT_EQ(form.TakeDroppedText(TEXT<char16_t>(U16(dropped).c_str()), &form.clip_list), 1);
  EXPECT_EQ(Held(), (std::vector<std::string>{root + "a/one", root + "a/two", root + "a/b/"}));
  ASSERT_EQ(form.clip_list.optionCount, 3);
  EXPECT_EQ(Narrow(form.clip_list.LayOptionLabel(2).data), root + "a/b");
  // Onto another member: nothing.
  EXPECT_EQ(form.TakeDroppedText(TEXT<char16_t>(U16("file://" + root + "a/Readme").c_str()), &form.reset_gate), 0);
  EXPECT_EQ(Held().size(), 3u);
}

TEST_F(ClipboardForm, InksCaptionAndRefusal) {
  const struct {
    unsigned operation;
    int ink;
    const char* caption;
  } rows[] = {{OperationCopy, ClipInk, "Clipboard of files being copied"},
              {OperationMove, ClipCutInk, "Clipboard of files being extracted"},
              {OperationLink, ClipInk, "Clipboard of files being referenced"}};
  for (const auto& r : rows) {
    model.SetOperation(r.operation);
    CLIP_FORM form;
    Show(form);
    EXPECT_EQ(form.clip_list.textColour, r.ink);
    EXPECT_EQ(Narrow(form.label.data), r.caption);
  }
  CLIP_FORM none;
  EXPECT_EQ(none.Configure(FormPathClipboard, nullptr, VRNT(), &holder, 0), 0);
}

TEST_F(ClipboardForm, ButtonsAnswerWithTheSelectedPaths) {
  MakeFile(root + "a/one");
  MakeFile(root + "a/two");
  Hold({root + "a/one", root + "a/two"}, OperationMove);
  CLIP_FORM form;
  Show(form);
  EXPECT_FALSE(form.paste_gate.IsEnabled());
  form.clip_list.SetSelected(1, LmAdd);
  form.OnWidgetNotify(&form.clip_list, ClipList, VRNT(), nullptr, WnValue);
  EXPECT_TRUE(form.paste_gate.IsEnabled());
  EXPECT_TRUE(form.compress_gate.IsEnabled());
  form.OnWidgetNotify(&form.paste_gate, ClipPaste, VRNT(), nullptr, WnClick);
  ASSERT_EQ(holder.concluded.size(), 1u);
  EXPECT_EQ(holder.concluded[0], unsigned(ClipPasteBits));
  auto* list = static_cast<LIST<TEXT<char16_t> >*>(ServiceObject(holder.lastValue, Tag4("LIST")));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count, 1);
  EXPECT_EQ(Narrow(list->FirstItem()->data), root + "a/two");
  // Reset answers with the model, not a list.
  CLIP_FORM again;
  Show(again);
  again.OnWidgetNotify(&again.reset_gate, ClipReset, VRNT(), nullptr, WnClick);
  EXPECT_EQ(holder.concluded.back(), unsigned(ClipResetBits));
  EXPECT_EQ(ServiceObject(holder.lastValue, Tag4("DRCT")), &model);
}

TEST_F(ClipboardForm, TheWindowActsOnTheAnswers) {
  MakeFile(root + "a/one");
  PATH_SLCT w;
  Open(w, root + "a/", PsManager | 2);
  LIST<TEXT<char16_t> > held = Paths({root + "a/one"});
  w.drct.SetOperation(OperationCopy);
  w.drct.AddToClipboard(held);
  w.OnFormResult(PrPathClipboard, VRNT(&w.drct, Tag4("DRCT"), VRNT::Record), ClipResetBits | FrConcluded);
  EXPECT_FALSE(w.drct.clipboard.IsValid());
  EXPECT_EQ(w.drct.operation, unsigned(OperationNone));
}

}  // namespace
