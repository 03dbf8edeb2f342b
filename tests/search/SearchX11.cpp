// The search dialogs in real windows on a virtual X server (label x11):
// forms 27, 28 and 29 each map, take a typed key and close with Escape.
// Skipped without Xvfb.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "../forms/DialogTypist.h"
#include "../forms/FormKit.h"
#include "Xvfb.h"
#include "core/Tag.h"
#include "search/SearchForms.h"

namespace {

// Hands three forms pointers to records built on the test's stack: an engine, a subject and the
// search inside that subject. The fixture first needs a server, then the Xlib backend, and
// registers web search only when both are there. The records must outlive the runs, since the test
// checks them again after the last form has closed.
struct SearchX11 : XvfbTest<> {
  TempDir tmp;
  void SetUp() override {
    if (!UseServer(tmp)) GTEST_SKIP() << "Xvfb is not available";
    formkit::Prepare(false);
    if (!OnX11()) GTEST_SKIP() << "built without the Xlib backend";
    RegisterWebSearch();
  }
};

struct SUBJECT : SRCH_LIST_SUBJECT {
};


TEST_F(SearchX11, TheSearchDialogsMapTakeAKeyAndCloseWithEscape) {
  // The callback casts the bare pointer straight to SUBJECT, so the nodes form has to be given a
  // SUBJECT.
  RegisterSearchSubjects([](void* s) -> SRCH_SUBJECT* { return static_cast<SUBJECT*>(s); });
  CRWL engine;
  engine.name = u"Example";
  engine.address = "search.example.com";
  SUBJECT subject;
  SRCH& search = *subject.searches.AppendItem(nullptr);
  search.question = u"cheap flights";
  ENGN e;
  e.name = u"Example";
  search.engines.AppendItem(&e);
  KEPT k;
  k.title = u"Kept";
  k.address = "http://a.example.org/";
  search.kept.AppendItem(&k);
  const struct {
    unsigned id;
    VRNT value;
  } forms[] = {
      {FormSearchEngine, VRNT(&engine, Tag4("CRWL"), VRNT::Record)},
      {FormSearchNodes, VRNT(&subject, Tag4("PRJC"), VRNT::Record)},
      {FormSearchProcess, VRNT(&search, SRCH::Tag, VRNT::Record)},
  };
  unsigned code = 40;
  // The increment comes before the call, so the forms get 41, 42 and 43.
  for (const auto& f : forms) formkit::RunTyped(f.id, f.value, ++code);
  EXPECT_TRUE(engine.name == u"Example");
  EXPECT_EQ(subject.searches.count, 1);
  RegisterSearchSubjects(nullptr);
}

}  // namespace
