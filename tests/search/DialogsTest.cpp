// The search dialogs on the headless platform: the engine dialog (form 27)
// with learning off the interface thread, the search process view (form 29)
// and the searches of a subject (form 28).
#include <string>
#include <vector>

#include "../dialogs/DialogKit.h"
#include "PageKit.h"
#include "search/SearchForms.h"
#include "widgets/Globals.h"

using namespace dlg;
using search_kit::FIXTURE_FETCH;
using search_kit::ReadFixture;

namespace {

// Records the bits, the tag and an 8-bit text of every result.
struct RECORDER : VIEW_CLNT {
  // The text goes into bytes while the result is being delivered, so a check made after the form
  // has closed need not read through pointer. That pointer is kept for comparing identity.
  struct ONE {
    unsigned bits;
    uint32_t tag;
    void* pointer;
    std::string bytes;
  };
  std::vector<ONE> got;
  // The base class handles the result first, then the record is added. A tag other than ByteText,
  // or a null pointer, leaves bytes empty, and a text with null data is read as "". The explicit
  // count keeps zero bytes inside the text.
  void OnFormResult(unsigned code, VRNT const& value, unsigned bits) override {
    VIEW_CLNT::OnFormResult(code, value, bits);
    std::string bytes;
    if (value.tag == VRNT::ByteText && value.pointer) {
      auto* t = static_cast<TEXT<char>*>(value.pointer);
      bytes.assign(t->data ? t->data : "", size_t(t->count));
    }
    got.push_back({bits, value.tag, value.pointer, bytes});
  }
};

// The fetcher is registered through a lambda without captures, so it reads its object from here. A
// test sets this before registering, and clears it after unregistering because the object is a
// local of the test body.
FIXTURE_FETCH* Learner = nullptr;

class SearchDialogs : public DIALOG_TEST {
protected:
  RECORDER recorder;
  // The forms are launched under this code with the recorder as their client, and FindConsultant
  // finds an open one again by the same code.
  enum : unsigned { Code = 1901 };
  void SetUp() override {
    DIALOG_TEST::SetUp();
    RegisterWebSearch();
  }
  // A form that a test left open is closed before the base class takes the platform down.
  void TearDown() override {
    if (FORM* f = static_cast<FORM*>(recorder.FindConsultant(Code))) f->Close();
    DIALOG_TEST::TearDown();
  }
  // Gives null when LaunchForm refuses the value, which several tests check for. The cast result
  // is used unchecked, so T must be the content type that belongs to id. Both load phases run
  // here, so the fields are filled when the caller gets the form.
  template<class T> T* Show(unsigned id, VRNT value, unsigned flags = 0) {
    FORM* form = LaunchForm(id, nullptr, value, nullptr, 0, &recorder, Code, flags);
    if (!form) return nullptr;
    auto* f = dynamic_cast<T*>(form->content);
    f->LoadFields(LoadBothPhases);
    return f;
  }
  static void Type(TEXT_WDGT& field, const std::u16string& text) { field.SetValue(Wide(text), 0); }
};

// ---- form 27 ---------------------------------------------------------------------------------

TEST_F(SearchDialogs, AnInsertedEngineStartsEmptyWithTheBoxOn) {
  CRWL entry;
  // The form gets a pointer to entry and writes the fields back through it on OK, so the checks
  // below read entry itself.
  CRWL_FORM* f = Show<CRWL_FORM>(FormSearchEngine, VRNT(&entry, Tag4("CRWL"), VRNT::Record), EngineIsNew);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Shown(*f), u"Insert Search Engine");
  EXPECT_EQ(f->name.text.count + f->address.text.count + f->query.text.count, 0);
  EXPECT_TRUE(f->automatic.state & WsSignaled);
  Type(f->name, u"Example");
  // The address is 26 units up to the slash, then "a" and U+0100, 28 in all. The low byte of
  // U+0100 is 0, which is why the check below states the length instead of comparing up to a zero
  // byte.
  Type(f->address, u"http://search.example.com/a\u0100");
  Type(f->query, u"http://search.example.com/?q=(...)");
  f->OnWidgetNotify(&f->ok_button, DialogOkButton, VRNT(), nullptr, WnClick);
  ASSERT_EQ(recorder.got.size(), 1u);
  // The low two bits tell how the form ended: 1 after OK, 2 after Cancel. The mask leaves the
  // other bits out of the comparison.
  EXPECT_EQ(recorder.got[0].bits & 3u, 1u);
  EXPECT_TRUE(entry.name == u"Example");
  // A unit above U+00FF keeps its low byte.
  EXPECT_EQ(std::string(entry.address.data, size_t(entry.address.count)),
            std::string("http://search.example.com/a\0", 28));
  EXPECT_EQ(entry.kind, 0u);
  EXPECT_EQ(entry.flags & CRWL_MANUAL_QUERY, 0u);
  // Refused without an entry.
  EXPECT_EQ(Show<CRWL_FORM>(FormSearchEngine, VRNT()), nullptr);
}

TEST_F(SearchDialogs, TheBoxClearsOnlyTheManualFlag) {
  CRWL entry;
  entry.name = u"Manual";
  entry.address = "search.example.com";
  entry.query = "http://search.example.com/?q=(...)";
  entry.kind = 3;
  // The box is the inverse of CRWL_MANUAL_QUERY, so it starts off here. The other two bits have no
  // widget in this test and must come through OK unchanged, as must kind.
  entry.flags = CRWL_MANUAL_QUERY | CRWL_ACTIVE | 0x100;
  CRWL_FORM* f = Show<CRWL_FORM>(FormSearchEngine, VRNT(&entry, Tag4("CRWL"), VRNT::Record));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Shown(*f), u"Search Engine Properties");
  EXPECT_FALSE(f->automatic.state & WsSignaled);
  EXPECT_EQ(Str(f->query.text), u"http://search.example.com/?q=(...)");
  f->automatic.SetSignaled(1, 0);
  f->OnWidgetNotify(&f->ok_button, DialogOkButton, VRNT(), nullptr, WnClick);
  EXPECT_EQ(entry.flags, uint32_t(CRWL_ACTIVE | 0x100));
  EXPECT_EQ(entry.kind, 3u);
}

TEST_F(SearchDialogs, RefreshLearnsAwayFromTheInterfaceAndTheKindSurvivesAnEdit) {
  FIXTURE_FETCH fetch;
  fetch.Serve("http://search.example.com/", ReadFixture("engine-full.html"));
  Learner = &fetch;
  RegisterLearningFetcher([]() -> SRCH_FETCH* { return Learner; }, [](SRCH_FETCH*) {});
  Global.settings.displayForms = 1;
  CRWL entry;
  entry.address = "www.example.org";
  entry.kind = 0;
  CRWL_FORM* f = Show<CRWL_FORM>(FormSearchEngine, VRNT(&entry, Tag4("CRWL"), VRNT::Record));
  ASSERT_NE(f, nullptr);
  Type(f->address, u"http://search.example.com/");
  f->OnWidgetNotify(&f->refresh, EngineRefresh, VRNT(), nullptr, WnClick);
  ASSERT_TRUE(f->learning);
  EXPECT_FALSE(f->refresh.IsEnabled());  // shows that it is learning
  // The order matters: Join waits for the learning to end, and the idle call then brings its
  // result into the fields and enables the button again. Idling without the wait could come before
  // there is a result.
  f->learning->Join();
  f->OnIdle(0);
  EXPECT_TRUE(f->refresh.IsEnabled());
  EXPECT_EQ(Narrow(Str(f->query.text)),
            "http://search.example.com/search?src=home&where=web&safe=on&size=50&lr=en&q=(...)&btn=Search");
  EXPECT_EQ(f->kind, 3u);
  // The entry is untouched until OK; an edited query keeps the learned kind.
  EXPECT_EQ(entry.query.count, 0);
  Type(f->query, u"http://search.example.com/search?q=(...)");
  f->OnWidgetNotify(&f->ok_button, DialogOkButton, VRNT(), nullptr, WnClick);
  EXPECT_EQ(std::string(entry.query.data, size_t(entry.query.count)), "http://search.example.com/search?q=(...)");
  EXPECT_EQ(entry.kind, 3u);
  // Unregistered before the body ends, since fetch is destroyed there and the registered function
  // would still hand out its address.
  RegisterLearningFetcher(nullptr, nullptr);
  Learner = nullptr;
}

TEST_F(SearchDialogs, CancelAfterRefreshLeavesTheEntry) {
  FIXTURE_FETCH fetch;
  fetch.Serve("http://search.example.com/", ReadFixture("engine-full.html"));
  Learner = &fetch;
  RegisterLearningFetcher([]() -> SRCH_FETCH* { return Learner; }, [](SRCH_FETCH*) {});
  CRWL entry;
  entry.query = "http://old.example.com/?q=(...)";
  CRWL_FORM* f = Show<CRWL_FORM>(FormSearchEngine, VRNT(&entry, Tag4("CRWL"), VRNT::Record));
  ASSERT_NE(f, nullptr);
  Type(f->address, u"http://search.example.com/");
  f->OnWidgetNotify(&f->refresh, EngineRefresh, VRNT(), nullptr, WnClick);
  // There is no Join and no idle call before this, so the cancel may arrive while learning is
  // still running.
  f->OnWidgetNotify(&f->cancel_button, DialogCancelButton, VRNT(), nullptr, WnClick);
  ASSERT_EQ(recorder.got.size(), 1u);
  EXPECT_EQ(recorder.got[0].bits & 3u, 2u);
  EXPECT_EQ(std::string(entry.query.data, size_t(entry.query.count)), "http://old.example.com/?q=(...)");
  // The same page gives kind 3 in the test above, so 0 shows that nothing learned reached the
  // entry.
  EXPECT_EQ(entry.kind, 0u);
  // Closed by hand because TearDown runs after the body has ended, when the locals fetch and entry
  // no longer exist.
  if (FORM* form = static_cast<FORM*>(recorder.FindConsultant(Code))) form->Close();
  RegisterLearningFetcher(nullptr, nullptr);
  Learner = nullptr;
}

// ---- form 29 ---------------------------------------------------------------------------------

void AddEngine(SRCH& s, const char16_t* name) {
  ENGN e;
  e.name = name;
  e.query = "http://search.example.com/?q=x";
  s.engines.AppendItem(&e);
}

void AddResult(SRCH& s, const char* address) {
  TEXT<char> t(address);
  s.results.AppendItem(&t);
}

// The process view is tested for whether a search has a panel at all, so these answers are fixed
// and there is no fetcher to give.
struct FAKE_PANEL : SRCH_PANEL {
  int LayLayerLimit() override { return 3; }
  int ClearLayers() override { return 1; }
  bool MayOpen() override { return true; }
  void OpenResult(WURI&) override {}
  SRCH_FETCH* LayFetcher() override { return nullptr; }
};

TEST_F(SearchDialogs, TheProcessViewsStatesAndButtons) {
  FAKE_PANEL panel;
  // The rows spell out the rules. A set nextPage reads "empty" whatever the results and shows
  // Continue. Without it, results read "in progress" or, with the fourth flag, "complete", and no
  // results read "closed". Restart needs nextPage or results, and Delete is shown while no panel
  // is bound.
  struct CASE {
    uint8_t nextPage, fourth;
    int results;
    bool bound;
    const char16_t* state;
    std::vector<unsigned> buttons;  // visible, left to right
  } cases[] = {
      {1, 0, 0, false, u"empty", {DialogOkButton, SearchContinue, SearchRestart, SearchDelete}},
      {1, 0, 2, true, u"empty", {DialogOkButton, SearchContinue, SearchRestart}},
      {0, 0, 2, false, u"in progress", {DialogOkButton, SearchRestart, SearchDelete}},
      {0, 1, 2, true, u"complete", {DialogOkButton, SearchRestart}},
      {0, 0, 0, false, u"closed", {DialogOkButton, SearchDelete}},
      {0, 0, 0, true, u"closed", {DialogOkButton}},
  };
  for (const CASE& c : cases) {
    SRCH s;
    s.question = u"cheap flights";
    AddEngine(s, u"Alpha");
    AddEngine(s, u"Beta");
    // The same address is added repeatedly, since what differs between the rows is whether there
    // are results.
    for (int i = 0; i < c.results; ++i) AddResult(s, "http://a.example.org/");
    s.nextPage = c.nextPage;
    s.fourthFlag = c.fourth;
    s.panel = c.bound ? &panel : nullptr;
    SRCH_ITEM_FORM* f = Show<SRCH_ITEM_FORM>(FormSearchProcess, VRNT(&s, SRCH::Tag, VRNT::Record));
    ASSERT_NE(f, nullptr);
    f->Distribute();
    EXPECT_EQ(Shown(f->values[5]), c.state);
    // Names are joined by a slash with two spaces on both sides, and one space follows the last
    // name. A single engine therefore reads "Alpha " in the next test.
    EXPECT_EQ(Shown(f->values[2]), u"Alpha  /  Beta ");
    std::vector<std::pair<int, unsigned> > visible;
    // Hidden buttons stay in the array, so the visible ones are collected with their left edges.
    // Sorting the pairs compares the edge first and gives the order on screen.
    for (GATE_WDGT& b : f->buttons)
      if (b.state & WsVisible) visible.push_back({b.area.left, b.id});
    std::sort(visible.begin(), visible.end());
    std::vector<unsigned> ids;
    for (auto& v : visible) ids.push_back(v.second);
    EXPECT_EQ(ids, c.buttons) << Narrow(std::u16string(c.state));
    // The last button ends 15 pixels from the right edge.
    if (!visible.empty()) {
      for (GATE_WDGT& b : f->buttons)
        if (b.id == visible.back().second) {
          EXPECT_EQ(f->area.right - b.area.right, 15);
        }
    }
    // The form must go before the iteration ends, because s is destroyed there, and the next row
    // launches its form under the same code.
    if (FORM* form = static_cast<FORM*>(recorder.FindConsultant(Code))) form->Close();
  }
}

TEST_F(SearchDialogs, OneEngineAndAChosenKeptPage) {
  SRCH s;
  s.question = u"cheap flights";
  AddEngine(s, u"Alpha");
  KEPT k;
  k.title = u"First";
  k.address = "http://a.example.org/first";
  s.kept.AppendItem(&k);
  // The same k is refilled for the second page, which relies on AppendItem having copied the
  // first.
  k.title = u"Second";
  k.address = "http://b.example.org/second";
  s.kept.AppendItem(&k);
  SRCH_ITEM_FORM* f = Show<SRCH_ITEM_FORM>(FormSearchProcess, VRNT(&s, SRCH::Tag, VRNT::Record));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Shown(f->values[2]), u"Alpha ");
  EXPECT_EQ(Shown(f->values[4]), u"2");
  ASSERT_EQ(f->kept.optionCount, 2);
  EXPECT_EQ(Str(f->kept.LayOptionLabel(1)), u"Second  *  http://b.example.org/second");
  // A row whose id is 0 concludes nothing.
  VRNT zero;
  zero.SetQuad(0);
  f->OnWidgetNotify(&f->kept, SearchKeptPages, zero, nullptr, WnValue);
  EXPECT_TRUE(recorder.got.empty());
  // The value of a row is its id, not its index. Id 0 stands for no choice, so even row 0 must
  // carry another id, and the release test below chooses that row.
  f->OnWidgetNotify(&f->kept, SearchKeptPages, f->kept.LayOptionValue(1), nullptr, WnValue);
  ASSERT_EQ(recorder.got.size(), 1u);
  // This conclusion carries a code of its own instead of OK or Cancel, so everything but the top
  // bit is compared.
  EXPECT_EQ(recorder.got[0].bits & ~0x80000000u, unsigned(SearchChoseKeptPage));
  EXPECT_EQ(recorder.got[0].bytes, "http://b.example.org/second");
  EXPECT_EQ(Show<SRCH_ITEM_FORM>(FormSearchProcess, VRNT(nullptr, SRCH::Tag, VRNT::Record)), nullptr);
}

TEST_F(SearchDialogs, TheFormKeepsItsSearchAliveUntilItCloses) {
  // The subject made the search and drops it (its panel closed, or the
  // subject went) while form 29 still shows it.
  auto* s = new SRCH;
  s->question = u"cheap flights";
  AddEngine(*s, u"Alpha");
  KEPT k;
  k.title = u"Kept";
  k.address = "http://a.example.org/kept";
  s->kept.AppendItem(&k);
  SRCH_ITEM_FORM* f = Show<SRCH_ITEM_FORM>(FormSearchProcess, VRNT(s, SRCH::Tag, VRNT::Record));
  ASSERT_NE(f, nullptr);
  // Gives up the test's own hold, which is why it comes after Show, when the form has taken its
  // hold. From here on s must not be used by the test, as its life depends on the form.
  SRCH::Release(s);
  // Choosing a kept page still reads the search (ASan: no use after free).
  f->OnWidgetNotify(&f->kept, SearchKeptPages, f->kept.LayOptionValue(0), nullptr, WnValue);
  ASSERT_EQ(recorder.got.size(), 1u);
  EXPECT_EQ(recorder.got[0].bytes, "http://a.example.org/kept");
  // Closing the form frees it (the leak check would name it otherwise).
  if (FORM* form = static_cast<FORM*>(recorder.FindConsultant(Code))) form->Close();
}

// ---- form 28 ---------------------------------------------------------------------------------

struct SUBJECT : SRCH_LIST_SUBJECT {
  // Appending null makes a default search inside the list, and the reference returned is to that
  // item. Tests compare its address with what the form shows.
  SRCH& Add(const char16_t* question, bool withEngine) {
    SRCH& s = *searches.AppendItem(nullptr);
    s.question = question;
    if (withEngine) AddEngine(s, u"Alpha");
    return s;
  }
};

TEST_F(SearchDialogs, TheNodesListChoosesAndDeletesSearches) {
  // The pointer is cast back to SUBJECT, the type it had when it went into the value, and then
  // converted to the base. Casting straight from void* to the base would be wrong if the base lay
  // at another offset.
  RegisterSearchSubjects([](void* s) -> SRCH_SUBJECT* { return static_cast<SUBJECT*>(s); });
  SUBJECT subject;
  subject.Add(u"first", true);
  subject.Add(u"", true);          // no question: not listed
  subject.Add(u"no engine", false);  // not listed
  SRCH& second = subject.Add(u"second", true);
  KEPT k;
  k.title = u"Kept";
  k.address = "http://a.example.org/";
  second.kept.AppendItem(&k);
  SRCH_BASE_FORM* f = Show<SRCH_BASE_FORM>(FormSearchNodes, VRNT(&subject, Tag4("PRJC"), VRNT::Record));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Shown(*f), u"Search Nodes");
  ASSERT_EQ(f->list.optionCount, 2);
  EXPECT_EQ(Str(f->list.LayOptionLabel(1)), u"second");

  // Row 1 is the second listed search but the fourth in the subject, so the form has to map rows
  // to searches and not use the row as an index.
  f->OnWidgetNotify(&f->list, SearchList, f->list.LayOptionValue(1), nullptr, WnValue);
  EXPECT_EQ(f->view.search, &second);
  EXPECT_EQ(f->view.kept.optionCount, 1);
  f->OnWidgetNotify(&f->list, SearchList, f->list.LayOptionValue(0), nullptr, WnValue);
  EXPECT_EQ(f->view.search, &subject.searches.first->item);
  // The kept pages went from one to none, so changing the search refills the view's list instead
  // of adding to it.
  EXPECT_EQ(f->view.kept.optionCount, 0);

  // Delete in the view: the search leaves the subject and the list.
  f->view.OnWidgetNotify(&f->view.buttons[3], SearchDelete, VRNT(), nullptr, WnClick);
  // Four searches were added and one is deleted. The two unlisted ones still count here although
  // the list shows one row.
  EXPECT_EQ(subject.searches.count, 3);
  EXPECT_EQ(f->view.search, nullptr);
  ASSERT_EQ(f->list.optionCount, 1);
  EXPECT_TRUE(recorder.got.empty());
  // Deleting the last listed search closes the dialog as cancelled.
  f->OnWidgetNotify(&f->list, SearchList, f->list.LayOptionValue(0), nullptr, WnValue);
  f->view.OnWidgetNotify(&f->view.buttons[3], SearchDelete, VRNT(), nullptr, WnClick);
  ASSERT_EQ(recorder.got.size(), 1u);
  EXPECT_EQ(recorder.got[0].bits & 3u, 2u);
  // What remains are the two searches that were never listed, so it is the empty list that closes
  // the dialog, not an empty subject.
  EXPECT_EQ(subject.searches.count, 2);
  RegisterSearchSubjects(nullptr);
}

TEST_F(SearchDialogs, OkInTheViewClosesWithTheShownSearch) {
  RegisterSearchSubjects([](void* s) -> SRCH_SUBJECT* { return static_cast<SUBJECT*>(s); });
  SUBJECT subject;
  SRCH& only = subject.Add(u"only", true);
  SRCH_BASE_FORM* f = Show<SRCH_BASE_FORM>(FormSearchNodes, VRNT(&subject, Tag4("PRJC"), VRNT::Record));
  ASSERT_NE(f, nullptr);
  f->OnWidgetNotify(&f->list, SearchList, f->list.LayOptionValue(0), nullptr, WnValue);
  f->view.OnWidgetNotify(&f->view.buttons[0], DialogOkButton, VRNT(), nullptr, WnClick);
  ASSERT_EQ(recorder.got.size(), 1u);
  EXPECT_EQ(recorder.got[0].bits & 3u, 1u);
  EXPECT_EQ(recorder.got[0].tag, SRCH::Tag);
  // The result points at the subject's own search, not at a copy.
  EXPECT_EQ(recorder.got[0].pointer, &only);
  // A subject without listed searches closes at once; no subject: no form.
  SUBJECT empty;
  empty.Add(u"", true);
  // Cleared so that the count below covers the next form alone.
  recorder.got.clear();
  // The returned form is not looked at: the cancelled result has already been recorded when Show
  // returns.
  Show<SRCH_BASE_FORM>(FormSearchNodes, VRNT(&empty, Tag4("PRJC"), VRNT::Record));
  ASSERT_EQ(recorder.got.size(), 1u);
  EXPECT_EQ(recorder.got[0].bits & 3u, 2u);
  EXPECT_EQ(Show<SRCH_BASE_FORM>(FormSearchNodes, VRNT(nullptr, Tag4("PRJC"), VRNT::Record)), nullptr);
  RegisterSearchSubjects(nullptr);
}

}  // namespace
