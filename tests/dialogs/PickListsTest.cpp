// The panel list of a subject and the documents a web panel keeps: rows,
// the selected active panel, picking by double click or Return, Escape, and
// the refusals.
#include "DialogKit.h"
#include "dialogs/PickLists.h"
#include "sys/Events.h"
#include "workspace/Panel.h"
#include "workspace/Subject.h"
#include "workspace/WebPanel.h"

namespace {

using namespace dlg;

struct PickLists : DIALOG_TEST {
  // The object travels as an untyped pointer, so the tag alone tells the form what it points to.
  // Both load phases run before the form is returned; a refused form comes back as nullptr.
  template<class T> T* Show(unsigned form, void* object, uint32_t tag) {
    T* f = Open<T>(form, VRNT(object, tag, VRNT::Record));
    if (f) f->LoadFields(LoadBothPhases);
    return f;
  }
  // The row is made current first, because the notification carries the list's value as it stands
  // at that moment.
  static void Activate(PICK_FORM* f, int row) {
    f->list.SetCurrent(row, 0);
    f->OnWidgetNotify(&f->list, f->list.id, f->list.value, nullptr, WnActivate);
  }
};

TEST_F(PickLists, ThePanelListShowsNamesOrNumbersSelectsTheActiveAndPicksByNumber) {
  PRJC subject;
  XPNL* news = subject.AddPanel(PanelPlain);
  XPNL* unnamed = subject.AddPanel(PanelWeb);
  ASSERT_TRUE(news && unnamed);
  news->name = u"News";
  // The second panel is made active, so a list that merely started on its first row would fail the
  // check on current below.
  subject.SetActivePanel(unnamed, 0);
  PNLS_FORM* f = Show<PNLS_FORM>(FormPanelList, &subject, Tag4("PRJC"));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Shown(*f), u"Panel List");
  ASSERT_EQ(f->list.optionCount, 2);
  EXPECT_EQ(Str(f->list.LayOptionLabel(0)), u"News");
  TEXT<char16_t> expected;
  // The number is padded to three places: panel 2 would read "Panel", one blank, then two more
  // blanks and the 2.
  expected.Format(u"Panel %3d", int(unnamed->number));
  EXPECT_EQ(Str(f->list.LayOptionLabel(1)), Str(expected));
  EXPECT_EQ(f->list.current, 1) << "the active panel";
  EXPECT_EQ(f->list.area.left, 10);
  EXPECT_EQ(f->list.area.right, 490);
  Activate(f, 0);
  EXPECT_EQ(LastBits() & 1u, 1u);
  // The client gets the panel's own number, not the row index.
  EXPECT_EQ(client.lastNumber, long(news->number));
  EXPECT_EQ(Form(), nullptr) << "picking closes the list";
}

TEST_F(PickLists, ArrowsMoveThePickAndEscapeGivesBackTheSubject) {
  PRJC subject;
  XPNL* a = subject.AddPanel(PanelPlain);
  XPNL* b = subject.AddPanel(PanelPlain);
  ASSERT_TRUE(a && b);
  subject.SetActivePanel(a, 0);
  PNLS_FORM* f = Show<PNLS_FORM>(FormPanelList, &subject, Tag4("PRJC"));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->list.current, 0);
  Press(KeyDown);
  ASSERT_EQ(f->list.current, 1);
  // Activation as the list reports it for Return or a double click (the
  // window's own loop then erases the form after the key).
  f->OnWidgetNotify(&f->list, f->list.id, f->list.value, nullptr, WnActivate);
  EXPECT_EQ(LastBits() & 1u, 1u);
  EXPECT_EQ(client.lastNumber, long(b->number));
  f = Show<PNLS_FORM>(FormPanelList, &subject, Tag4("PRJC"));
  ASSERT_NE(f, nullptr);
  // The earlier pick has already left a result, so Escape is measured against the count before it.
  size_t before = client.results.size();
  EXPECT_EQ(Press(KeyEscape), 1);
  ASSERT_EQ(client.results.size(), before + 1);
  // Of the two low bits, a pick sets the first, and Escape sets the second alone.
  EXPECT_EQ(LastBits() & 3u, 2u);
}

TEST_F(PickLists, PanelDocumentsListAddressesAndAnUndecodableOneStillGivesItsId) {
  WPNL panel;
  // The bytes FF and FE cannot occur in UTF-8, so the second address does not decode. Its row must
  // still exist, with an empty label.
  const char* addresses[] = {"http://example.org/a.html", "http://example.org/\xff\xfe.html"};
  for (const char* a : addresses) {
    WPNL::STRG s;
    s.address.Load(a);
    panel.stored.AppendItem(&s);
  }
  ACQR_FORM* f = Show<ACQR_FORM>(FormPanelDocuments, &panel, Tag4("WPNL"));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Shown(*f), u"Panel Documents");
  ASSERT_EQ(f->list.optionCount, 2);
  EXPECT_EQ(Str(f->list.LayOptionLabel(0)), u"http://example.org/a.html");
  EXPECT_EQ(Str(f->list.LayOptionLabel(1)), u"");
  // The id is taken from the stored list itself, so the check holds whatever ids the list gives
  // out.
  unsigned second = panel.stored.first->next->uid;
  Activate(f, 1);
  EXPECT_EQ(LastBits() & 1u, 1u);
  EXPECT_EQ(client.lastNumber, long(second));
  // The browsing window names it as a panel: taken only when it is a web panel.
  panel.kind = PanelWeb;
  // The cast to XPNL comes before the pointer loses its type, because PanelTag promises the base
  // class and a base may lie at another address than the whole object.
  EXPECT_NE(Open<ACQR_FORM>(FormPanelDocuments, VRNT(static_cast<XPNL*>(&panel), PanelTag, VRNT::Record)), nullptr);
  Press(KeyEscape);
  XPNL plain;
  // Same form and same tag as the accepted case; only the kind differs, and that is enough for a
  // refusal.
  plain.kind = PanelPlain;
  EXPECT_EQ(Open<ACQR_FORM>(FormPanelDocuments, VRNT(&plain, PanelTag, VRNT::Record)), nullptr);
}

TEST_F(PickLists, OtherValuesAreRefused) {
  PRJC subject;
  WPNL panel;
  // Each form is tried with an object of the other form's type and with its own tag over a null
  // pointer. Neither may open.
  const struct {
    unsigned form;
    void* object;
    uint32_t tag;
  } refused[] = {{FormPanelList, &panel, Tag4("WPNL")}, {FormPanelList, nullptr, Tag4("PRJC")},
                 {FormPanelDocuments, &subject, Tag4("PRJC")}, {FormPanelDocuments, nullptr, Tag4("WPNL")}};
  for (const auto& r : refused)
    EXPECT_EQ(Open<WDGT_MNGR>(r.form, VRNT(r.object, r.tag, VRNT::Record)), nullptr) << r.form;
  // Without panels or documents the lists open empty.
  PNLS_FORM* f = Show<PNLS_FORM>(FormPanelList, &subject, Tag4("PRJC"));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->list.optionCount, 0);
}

}  // namespace
