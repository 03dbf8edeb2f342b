// The anchor dialog and the anchors dialog over the browsing store's list.
#include "DialogKit.h"
#include "StoreKit.h"
#include "core/Uri.h"
#include "dialogs/AddressText.h"
#include "dialogs/AnchorDialog.h"
#include "dialogs/AnchorsDialog.h"
#include "sys/Events.h"

namespace {

using namespace dlg;

struct Anchors : DIALOG_TEST {
  STORE_SCOPE scope;
  LIST<ANCH>& list = scope.store.anchors;
  void SetUp() override {
    DIALOG_TEST::SetUp();
    Global.anchorChoice = 0;
  }
  unsigned Group(const char16_t* name, bool expanded = true) {
    ANCH g;
    g.name = name;
    g.flags = ANCH_GROUP | (expanded ? unsigned(ANCH_EXPANDED) : 0u);
    auto* n = list.AppendItem(&g).node;
    n->item.group = n->uid;
    return n->uid;
  }
  unsigned Mark(const char16_t* name, const char16_t* address, unsigned group = 0, const char16_t* comment = u"") {
    ANCH a;
    a.name = name;
    a.address = address;
    a.group = group;
    a.comment = comment;
    return list.AppendItem(&a).node->uid;
  }
  std::vector<std::u16string> Names() {
    std::vector<std::u16string> out;
    for (auto* n = list.first; n; n = n->next) out.push_back(Str(n->item.name));
    return out;
  }
  ANCH* Entry(unsigned id) { return &list.GetNodeBy(id)->item; }
  ANCH_ITEM_FORM* Edit(ANCH* a, unsigned flags = 0) {
    ANCH_ITEM_FORM* f = Open<ANCH_ITEM_FORM>(FormAnchor, VRNT(a, Tag4("ANCH"), VRNT::Record), nullptr, flags);
    if (f) f->LoadFields(LoadBothPhases);
    return f;
  }
  static void Put(TEXT_WDGT& t, const char16_t* text) { t.SetValue(Wide(text), 0); }
  static void PutGroup(ANCH_ITEM_FORM& f, const char16_t* text) { f.group_field.SetValue(Wide(text), 0); }
  void Ok(ANCH_ITEM_FORM* f) { f->OnWidgetNotify(&f->ok_button, DialogOk, VRNT(), nullptr, WnClick); }
};

TEST_F(Anchors, ANewGroupNameMakesAGroupRightBeforeTheAnchor) {
  Mark(u"top", u"http://top/");
  unsigned fresh = Mark(u"", u"");
  ANCH_ITEM_FORM* f = Edit(Entry(fresh), AnchorInserting);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Shown(*f), u"Insert Anchor");
  PutGroup(*f, u"News");
  Put(f->name_field, u"Daily");
  Put(f->address_field, u"http://user:secret@daily.example/");
  Ok(f);
  ASSERT_EQ(LastBits() & 3u, unsigned(CbAccepted));
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"top", u"News", u"Daily"}));
  ANCH& group = list.first->next->item;
  unsigned gid = list.first->next->uid;
  EXPECT_EQ(group.flags, 3u);
  EXPECT_EQ(group.group, gid);
  EXPECT_EQ(Entry(fresh)->group, gid);
  EXPECT_EQ(Global.anchorChoice, int(gid));
  EXPECT_EQ(Str(Entry(fresh)->address), u"http://user@daily.example/");  // no password kept
}

TEST_F(Anchors, InsertingIntoTheLeadingGroupLandsBehindItsLastAnchor) {
  unsigned g = Group(u"G");
  Mark(u"g1", u"http://1/", g);
  Mark(u"g2", u"http://2/", g);
  for (int i = 0; i < 7; ++i) Mark(std::u16string(1, char16_t(u'a' + i)).c_str(), u"http://x/");
  ASSERT_EQ(list.count, 10);
  unsigned fresh = Mark(u"", u"");
  ANCH_ITEM_FORM* f = Edit(Entry(fresh), AnchorInserting);
  ASSERT_NE(f, nullptr);
  PutGroup(*f, u"G");
  Put(f->name_field, u"new");
  Ok(f);
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"G", u"g1", u"g2", u"new", u"a", u"b", u"c", u"d", u"e", u"f",
                                                  u"g"}));
  EXPECT_EQ(Entry(fresh)->group, g);
}

TEST_F(Anchors, GroupsAfterTheAnchorTakeItToTheirBlockNotTheHead) {
  unsigned early = Mark(u"early", u"http://e/");
  Mark(u"top", u"http://t/");
  unsigned g = Group(u"Later");
  Mark(u"l1", u"http://l/", g);
  Mark(u"tail", u"http://tail/");
  ANCH_ITEM_FORM* f = Edit(Entry(early));
  ASSERT_NE(f, nullptr);
  PutGroup(*f, u"Later");
  Ok(f);
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"top", u"Later", u"l1", u"early", u"tail"}));
  EXPECT_EQ(Entry(early)->group, g);
}

TEST_F(Anchors, EditingKeepsTheGroupAndEmptyingItLeavesThePlace) {
  unsigned g = Group(u"G");
  unsigned one = Mark(u"one", u"http://1/", g, u"c");
  Mark(u"two", u"http://2/", g);
  ANCH_ITEM_FORM* f = Edit(Entry(one));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Shown(*f), u"Anchor Properties");
  EXPECT_EQ(Str(f->group_field.text.text), u"G");
  EXPECT_EQ(Str(f->comment_field.text), u"c");
  Ok(f);
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"G", u"one", u"two"}));
  EXPECT_EQ(Entry(one)->group, g);
  f = Edit(Entry(one));
  ASSERT_NE(f, nullptr);
  PutGroup(*f, u"");
  Ok(f);
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"G", u"one", u"two"}));
  EXPECT_EQ(Entry(one)->group, 0u);
  // A name differing only in case is another group.
  f = Edit(Entry(one));
  ASSERT_NE(f, nullptr);
  PutGroup(*f, u"g");
  Ok(f);
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"G", u"g", u"one", u"two"}));
}

TEST_F(Anchors, AnAddressHandleIsBookmarkedOnlyOnOk) {
  TEXT<char> text("http://example.org/page");
  ADDR handle = WURI::GrantAddress(text);
  ASSERT_TRUE(handle.IsValid());
  ANCH_ITEM_FORM* f = Open<ANCH_ITEM_FORM>(FormAnchor, VRNT(&handle, VRNT::Addr, VRNT::Record));
  ASSERT_NE(f, nullptr);
  f->LoadFields(LoadBothPhases);
  EXPECT_EQ(Str(f->address_field.text), u"http://example.org/page");
  EXPECT_EQ(Str(f->name_field.text), u"");
  Press(KeyEscape);
  EXPECT_EQ(list.count, 0);
  f = Open<ANCH_ITEM_FORM>(FormAnchor, VRNT(&handle, VRNT::Addr, VRNT::Record));
  ASSERT_NE(f, nullptr);
  f->LoadFields(LoadBothPhases);
  Ok(f);
  ASSERT_EQ(list.count, 1);
  EXPECT_EQ(Str(list.first->item.address), u"http://example.org/page");
}

TEST_F(Anchors, OtherValuesDoNotOpen) {
  EXPECT_EQ(Open<ANCH_ITEM_FORM>(FormAnchor, Wide(u"http://a/")), nullptr);
  VRNT units;
  units.SetUnits(u"http://a/");
  EXPECT_EQ(Open<ANCH_ITEM_FORM>(FormAnchor, units), nullptr);
  EXPECT_EQ(Open<ANCH_ITEM_FORM>(FormAnchor, VRNT(nullptr, Tag4("ANCH"), VRNT::Record)), nullptr);
  EXPECT_EQ(Form(), nullptr);
}

TEST_F(Anchors, PasswordsLeaveAddresses) {
  const struct {
    const char16_t* given;
    const char16_t* kept;
  } rows[] = {{u"http://u:p@h/x", u"http://u@h/x"},      {u"ftp://u:p:q@h:21/", u"ftp://u@h:21/"},
              {u"http://u@h/", u"http://u@h/"},          {u"http://h/a:b@c", u"http://h/a:b@c"},
              {u"mailto:a@b", u"mailto:a@b"},            {u"http://u:p@h", u"http://u@h"},
              {u"", u""}};
  for (const auto& r : rows) {
    TEXT<char16_t> t(r.given);
    HidePassword(t);
    EXPECT_EQ(Str(t), r.kept) << Narrow(r.given);
  }
}

// ---- the anchors dialog ---------------------------------------------------------------------

// Records the anchor dialog runs instead of opening them.
struct RECORDING_ANCHORS : ANCH_BASE_FORM {
  std::vector<std::pair<ANCH*, unsigned> > runs;
  void RunAnchorDialog(ANCH* entry, unsigned code, unsigned) override { runs.push_back({entry, code}); }
};

struct AnchorsList : Anchors {
  RECORDING_ANCHORS form;
  formkit::CLIENT results;
  void Show() {
    ASSERT_EQ(form.Configure(FormAnchors, nullptr, VRNT(), &holder, 0), 1);
    form.LoadFields(LoadBothPhases);
  }
  struct HOLDER : WDGT_HLDR {
    std::vector<unsigned> concluded;
    VRNT last;
    void OnWidgetNotify(WDGT*, unsigned, VRNT const& v, void* data, unsigned code) override {
      if (code & WnConclusion) {
        concluded.push_back(unsigned(reinterpret_cast<uintptr_t>(data)));
        last = v;
      }
    }
  } holder;
  std::vector<std::u16string> Rows() {
    std::vector<std::u16string> out;
    for (int i = 0; i < form.list.optionCount; ++i) out.push_back(Str(form.list.LayOptionLabel(i)));
    return out;
  }
  void Menu(unsigned command, ANCH* over) {
    form.AnchorMaintenance(over, 10, 10);
    form.OnWidgetNotify(&form.menu, command, form.menu.value, nullptr, WnClick);
  }
};

TEST_F(AnchorsList, LabelsJoinCommentsAndFallBackToTheAddress) {
  Mark(u"name", u"http://a/", 0, u"two\n   words");
  Mark(u"", u"http://only-address/");
  Show();
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"name - two words", u"http://only-address/"}));
  EXPECT_EQ(form.list.current, 1);  // no current row before: the last
}

TEST_F(AnchorsList, CollapsingHidesOnlyTheGroupsBlock) {
  Mark(u"before", u"http://b/");
  unsigned g = Group(u"G");
  Mark(u"in1", u"http://1/", g);
  Mark(u"in2", u"http://2/", g);
  Mark(u"after", u"http://a/");
  Show();
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"before", u"G", u"in1", u"in2", u"after"}));
  EXPECT_TRUE(form.list.LayOptionFlag(2, 0x80));
  EXPECT_FALSE(form.list.LayOptionFlag(0, 0x80));
  VRNT id;
  id.value = long(g);
  id.tag = VRNT::Quad;
  form.OnWidgetUpdate(&form.list, id, ListCollapse);
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"before", u"G", u"after"}));
  EXPECT_EQ(Entry(g)->flags & ANCH_EXPANDED, 0u);
  form.OnWidgetUpdate(&form.list, id, ListExpand);
  EXPECT_EQ(Rows().size(), 5u);
}

TEST_F(AnchorsList, InsertOverAGroupThenCancelRemovesTheProvisionalAnchor) {
  unsigned g = Group(u"G");
  Mark(u"in", u"http://1/", g);
  Show();
  Menu(AnchorInsert, Entry(g));
  ASSERT_EQ(form.runs.size(), 1u);
  EXPECT_EQ(form.runs[0].second, unsigned(AnchorInsertResult));
  ANCH* made = form.runs[0].first;
  EXPECT_EQ(made->group, g);
  EXPECT_EQ(list.count, 3);
  // The close box (neither OK nor Cancel) removes it too.
  form.OnFormResult(AnchorInsertResult, VRNT(made, Tag4("ANCH"), VRNT::Record), FrClosed);
  EXPECT_EQ(list.count, 2);
  Menu(AnchorInsert, nullptr);
  ASSERT_EQ(form.runs.size(), 2u);
  EXPECT_EQ(form.runs[1].first->group, 0u);
  form.OnFormResult(AnchorInsertResult, VRNT(form.runs[1].first, Tag4("ANCH"), VRNT::Record), CbCancelled);
  EXPECT_EQ(list.count, 2);
  // A modification's cancel removes nothing.
  Menu(AnchorModify, Entry(g));
  ASSERT_EQ(form.runs.size(), 3u);
  form.OnFormResult(AnchorModifyResult, VRNT(Entry(g), Tag4("ANCH"), VRNT::Record), CbCancelled);
  EXPECT_EQ(list.count, 2);
}

TEST_F(AnchorsList, RemoveKeepsTheRowIndexAndActivationNeedsAnAddress) {
  unsigned g = Group(u"G");
  Mark(u"a", u"http://a/", g);
  unsigned last = Mark(u"b", u"");
  Show();
  form.list.SetCurrent(2, 0);
  Menu(AnchorRemove, Entry(last));
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"G", u"a"}));
  EXPECT_EQ(form.list.current, -1);  // the kept index is past the end
  VRNT id;
  id.tag = VRNT::Quad;
  id.value = long(g);
  form.OnWidgetNotify(&form.list, AnchorList, id, nullptr, WnActivate);
  EXPECT_TRUE(holder.concluded.empty());
  id.value = long(list.first->next->uid);
  form.OnWidgetNotify(&form.list, AnchorList, id, nullptr, WnActivate);
  ASSERT_EQ(holder.concluded.size(), 1u);
  EXPECT_EQ(holder.concluded[0] & 3u, unsigned(CbAccepted));
  TEXT<char16_t> got;
  got.Load(holder.last);
  EXPECT_EQ(Str(got), u"http://a/");
}

}  // namespace
