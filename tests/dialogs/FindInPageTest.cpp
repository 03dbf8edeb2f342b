// The find in page dialog over the program's find card.
#include "DialogKit.h"
#include "composer/TextFind.h"
#include "dialogs/FindInPage.h"
#include "sys/Events.h"

namespace {

using namespace dlg;

struct FindInPage : DIALOG_TEST {
  FIND_CARD card;
  FIND_FORM* Show() {
    FIND_FORM* f = Open<FIND_FORM>(FormFindInPage, VRNT(&card, Tag4("FIND"), VRNT::Record));
    if (f) f->LoadFields(LoadBothPhases);
    return f;
  }
  void Find(FIND_FORM* f) { f->OnWidgetNotify(&f->find_button, DialogOk, VRNT(), nullptr, WnClick); }
  static void Type(FIND_FORM* f, const char16_t* text) { f->term.SetValue(Wide(text), 0); }
};

TEST_F(FindInPage, RequestsFollowTheTermAndTheSearchState) {
  FIND_FORM* f = Show();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Shown(*f), u"Find in Document");
  // An empty term: nothing.
  Find(f);
  EXPECT_TRUE(client.results.empty());
  const struct {
    const char16_t* term;
    unsigned bit;
  } steps[] = {{u"alpha", FrFindFirst}, {u"alpha", FrFindNext}, {u"beta", FrFindFirst}, {u"beta", FrFindNext}};
  for (const auto& s : steps) {
    Type(f, s.term);
    size_t before = client.results.size();
    Find(f);
    ASSERT_EQ(client.results.size(), before + 1) << Narrow(s.term);
    EXPECT_EQ(client.results.back().bits, s.bit) << Narrow(s.term);
    EXPECT_EQ(Str(card.term), s.term);
    card.originLayer = 7;  // the page started a search in its layer
  }
  EXPECT_NE(Form(), nullptr);  // the dialog stays open
}

TEST_F(FindInPage, AChangedTermOrCaseDropsThePatternAndOptionsAreStored) {
  card.term = u"a+";
  card.regularExpression = 1;
  ASSERT_EQ(card.pattern.Configure(u"a+", 0), 1);
  FIND_FORM* f = Show();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Str(f->term.text), u"a+");
  EXPECT_NE(f->options[2].state & WsSignaled, 0u);
  f->DumpFields(0);
  EXPECT_NE(card.pattern.pattern, nullptr);  // nothing changed
  f->options[1].SetSignaled(1, 0);
  f->DumpFields(0);
  EXPECT_EQ(card.pattern.pattern, nullptr);
  EXPECT_EQ(card.matchCase, 1);
  ASSERT_EQ(card.pattern.Configure(u"a+", 0), 1);
  Type(f, u"b+");
  f->options[4].SetSignaled(1, 0);
  f->DumpFields(0);
  EXPECT_EQ(card.pattern.pattern, nullptr);
  EXPECT_EQ(card.wrapAround, 1);
  EXPECT_EQ(card.wholeWord, 0);
  // Reopened: the last term and options.
  Press(KeyEscape);
  f = Show();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Str(f->term.text), u"b+");
  EXPECT_NE(f->options[4].state & WsSignaled, 0u);
  EXPECT_NE(f->options[1].state & WsSignaled, 0u);
}

TEST_F(FindInPage, WithoutACardItOpensAndDoesNothing) {
  FIND_FORM* f = Open<FIND_FORM>(FormFindInPage, VRNT());
  ASSERT_NE(f, nullptr);
  f->LoadFields(LoadBothPhases);
  Type(f, u"x");
  Find(f);
  EXPECT_TRUE(client.results.empty());
}

TEST_F(FindInPage, CopiesLeaveThePatternBehind) {
  FIND_CARD& program = ProgramFindCard();
  program.term = u"needle";
  program.matchCase = 1;
  program.originLayer = 3;
  ASSERT_EQ(program.pattern.Configure(u"needle", 0), 1);
  FIND_CARD copy;
  ReadProgramFindCard(copy);
  EXPECT_EQ(Str(copy.term), u"needle");
  EXPECT_EQ(copy.matchCase, 1);
  EXPECT_EQ(copy.originLayer, 3u);
  EXPECT_EQ(copy.pattern.pattern, nullptr);
  copy.matchLayer = 9;
  copy.matched = 1;
  KeepFindProgress(copy);
  EXPECT_EQ(program.matchLayer, 9u);
  EXPECT_EQ(program.matched, 1);
  program.pattern.Free();
}

}  // namespace
