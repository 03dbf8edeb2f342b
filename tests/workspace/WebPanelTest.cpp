// Web and search panels: the find through all pages, kept result pages.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SubjectKit.h"
#include "composer/TextFind.h"
#include "docs/DocumentRecord.h"
#include "net/Navigator.h"
#include "workspace/WebPanel.h"

namespace {

class STILL_PBLC : public PBLC {
public:
  explicit STILL_PBLC(DCMT& d) : PBLC(d) {}
  PAIR LaySourceSizes() override { return PAIR(100, 100); }
  PAIR LayViewport() override { return PAIR(0, 0); }
  int Asked() const {  // find commands in the input ring
    int n = 0;
    for (unsigned i = 0; const RCRD* q = input.Peek(i); ++i)
      n += q->head.kind == EvntMessage && q->head.data[0] == CommandFindNext;
    return n;
  }
};

std::vector<std::pair<unsigned, long>>& Messages() {
  static std::vector<std::pair<unsigned, long>> m;
  return m;
}
int Record(VIEW*, unsigned code, long data1, unsigned) {
  Messages().push_back({code, data1});
  return 1;
}

class WebPanel : public SubjectCase {
protected:
  PRJC subject;
  WPNL* web = nullptr;
  RECORDING_CANVAS canvas;
  DCMT document;
  std::vector<std::unique_ptr<STILL_PBLC>> pages;
  std::vector<PAGE_LAYER*> layers;  // by number - 1

  void SetUp() override {
    SubjectCase::SetUp();
    Messages().clear();
    RegisterViewMessenger(Record);
    web = static_cast<WPNL*>(subject.AddPanel(PanelWeb));
    canvas.view = reinterpret_cast<VIEW*>(&canvas);
    canvas.Attach(web, 0);
    // Layers 1 to 7; 2, 4 and 7 show pages.
    for (int n = 1; n <= 7; ++n) {
      bool page = n == 2 || n == 4 || n == 7;
      ZLYR* l = page ? web->AddLayer(LayerPage) : static_cast<ZLYR*>(AddSolid(*web, AREA(0, 0, 4, 4), 0));
      ASSERT_EQ(l->number, n);
      layers.push_back(page ? static_cast<PAGE_LAYER*>(l) : nullptr);
      if (page) {
        pages.emplace_back(new STILL_PBLC(document));
        layers.back()->publication = pages.back().get();
      }
    }
  }
  void TearDown() override {
    canvas.Attach(nullptr, 0);
    for (PAGE_LAYER* l : layers)
      if (l) l->publication = nullptr;
    subject.Erase();
    RegisterViewMessenger(nullptr);
    SubjectCase::TearDown();
  }
  int Asked(int number) { return static_cast<STILL_PBLC*>(layers[size_t(number - 1)]->publication)->Asked(); }
  std::u16string LastNotice(unsigned& value) {
    EXPECT_FALSE(Messages().empty());
    EXPECT_EQ(Messages().back().first, unsigned(MsgStatusNotice));
    TEXT<char16_t> text;
    value = Global.PopExchange(unsigned(Messages().back().second), text);
    return Of(text);
  }
};

TEST_F(WebPanel, AMissEverywhereGoesRoundOnceAndSaysSo) {
  FIND_CARD card;
  card.term = u"term";
  card.panelWide = 1;
  card.wrapAround = 1;
  web->SetActiveLayer(layers[3], 0);
  web->StartFinding(card);
  EXPECT_EQ(Asked(4), 1);
  EXPECT_EQ(card.originLayer, 4u);
  web->KeepFinding(card, 0);
  EXPECT_EQ(Asked(7), 1);
  web->KeepFinding(card, 0);
  EXPECT_EQ(Asked(2), 1);
  EXPECT_TRUE(Messages().empty());
  web->KeepFinding(card, 0);
  EXPECT_EQ(Asked(4), 1);
  unsigned value = 0;
  EXPECT_EQ(LastNotice(value), u"\u00ABterm\u00BB was not found");
  EXPECT_EQ(value, unsigned(NotFoundExchange));
  EXPECT_EQ(card.originLayer, 0u);
  EXPECT_EQ(card.matchLayer, 0u);
}

TEST_F(WebPanel, AfterAHitTheRoundEndsOrWraps) {
  for (int wrap : {0, 1}) {
    FIND_CARD card;
    card.term = u"t";
    card.panelWide = 1;
    card.wrapAround = uint8_t(wrap);
    web->SetActiveLayer(layers[3], 0);
    web->StartFinding(card);
    web->KeepFinding(card, 0);  // 4 misses: 7 is asked
    card.matchAddress = ADDR();
    web->KeepFinding(card, 1);  // 7 finds it
    unsigned value = 0;
    EXPECT_EQ(LastNotice(value), u"Term found in ");
    EXPECT_EQ(value, unsigned(FoundExchange));
    EXPECT_EQ(web->activeLayer, layers[6]);
    web->KeepFinding(card, 0);  // 7 has no more: 2
    int before = Asked(4);
    size_t notices = Messages().size();
    web->KeepFinding(card, 0);  // 2 misses: back at 4
    if (!wrap) {
      EXPECT_EQ(Asked(4), before) << wrap;
      EXPECT_EQ(LastNotice(value), u"\u00ABt\u00BB doesn't appear any more");
    } else {
      EXPECT_EQ(Asked(4), before + 1) << wrap;
      EXPECT_EQ(Messages().size(), notices);
      web->KeepFinding(card, 0);  // on to 7 again
      EXPECT_EQ(card.matchLayer, 7u);
    }
  }
}

TEST_F(WebPanel, WithoutPagesAWrappingFindEnds) {
  FIND_CARD card;
  card.term = u"x";
  card.panelWide = 1;
  card.wrapAround = 1;
  card.matched = 1;
  card.originLayer = card.matchLayer = 4;
  for (PAGE_LAYER* l : layers)
    if (l) l->publication = nullptr;
  web->KeepFinding(card, 0);
  unsigned value = 0;
  EXPECT_EQ(LastNotice(value), u"\u00ABx\u00BB doesn't appear any more");
}

TEST_F(WebPanel, WithoutPanelWideAMissEndsAtOnce) {
  FIND_CARD card;
  card.term = u"q";
  web->SetActiveLayer(layers[1], 0);
  web->StartFinding(card);
  web->KeepFinding(card, 0);
  EXPECT_EQ(Asked(4) + Asked(7), 0);
  unsigned value = 0;
  EXPECT_EQ(LastNotice(value), u"\u00ABq\u00BB was not found");
}

TEST_F(WebPanel, KeptResultsGoToOneNewWebPanel) {
  struct KEEPER {
    static int Keep(void*, ZLYR*) { return 1; }
    static void Link(void*, SPNL*) {}
    static void Cancel(void*) {}
  };
  static const SEARCH_LINK keeping = {KEEPER::Keep, KEEPER::Link, KEEPER::Cancel};
  RegisterSearchLink(&keeping);
  SPNL* search = static_cast<SPNL*>(subject.AddPanel(PanelSearch));
  int token = 0;
  search->Attach(&token);
  std::vector<ZLYR*> results;
  for (int i = 0; i < 3; ++i) results.push_back(search->AddLayer(LayerPage));
  EXPECT_EQ(search->KeepResult(layers[1]), 0);  // another panel's layer
  for (ZLYR* r : results) EXPECT_EQ(search->KeepResult(r), 1);
  ASSERT_NE(search->resultPanel, nullptr);
  EXPECT_EQ(subject.LayPanelCount(PanelWeb), 2);
  EXPECT_EQ(search->resultPanel->layerCount, 3u);
  EXPECT_EQ(search->layerCount, 0u);
  // The result panel goes: the search panel forgets it.
  subject.RemovePanel(search->resultPanel);
  EXPECT_EQ(search->resultPanel, nullptr);
  search->Attach(nullptr);
  RegisterSearchLink(nullptr);
}

// A page the panel's own navigator shows gets a new hidden page layer at the
// document's size, and the layer's navigator takes the document.
TEST_F(WebPanel, ThePanelsNavigatorShowsEachPageInANewLayer) {
  EXPECT_EQ(web->navigator.owner, static_cast<NVGT_OWNER*>(web));
  WURI address;
  ASSERT_TRUE(address.Configure("http://example.org/news.html", nullptr, 0));
  DCMT* fetched = web->navigator.GrantDocument(address, FormatHtml, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
  ASSERT_NE(fetched, nullptr);
  fetched->width = 640, fetched->height = 0;
  auto shown = std::make_unique<STILL_PBLC>(*fetched);
  unsigned before = web->layerCount;
  ASSERT_EQ(web->UbicateDocument(shown.get()), 1);
  EXPECT_EQ(web->layerCount, before + 1);
  auto* made = static_cast<PAGE_LAYER*>(web->FindLayerBy(uint32_t(layers.size() + 1)));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->kind, LayerPage);
  EXPECT_EQ(shown->layer, static_cast<PBLC_HOLDER*>(made));
  EXPECT_EQ(shown->depth, 0u);
  EXPECT_EQ(fetched->navigator, &made->navigator);
  EXPECT_EQ(made->navigator.repository, &subject.repository);
  EXPECT_TRUE(made->IsHidden()) << "shown once its page paints";
  EXPECT_EQ(made->metrics.frameWidth, 640);
  // A publication without a document finds no layer.
  DCMT none;
  STILL_PBLC empty(none);
  empty.document = nullptr;
  EXPECT_EQ(web->UbicateDocument(&empty), 0);
  EXPECT_EQ(web->UbicateDocument(nullptr), 0);
  EXPECT_EQ(web->layerCount, before + 1);
  shown.reset();
}

}  // namespace

namespace {

// The panel finds its page layers by window name, by the publication shown
// and by the full address of the shown document; never another kind.
TEST_F(WebPanel, PageLayersAreFoundByNamePublicationAndAddress) {
  if (!Global.atoms.IsValid()) Global.atoms.Configure(32, 0);  // as the start-up does
  struct {
    const char* address;
    const char16_t* target;
  } pages[] = {{"http://example.org/a.html", u"news"}, {"http://example.org/b.html", u"_blank"},
               {"http://example.org/c.html?q=1", nullptr}};
  std::vector<std::unique_ptr<STILL_PBLC>> shown;
  std::vector<PAGE_LAYER*> made;
  struct UNBIND {  // the layers let go of the publications however the test ends
    std::vector<PAGE_LAYER*>& layers;
    ~UNBIND() {
      for (PAGE_LAYER* l : layers) l->publication = nullptr;
    }
  } unbind{made};
  for (auto& p : pages) {
    WURI address;
    ASSERT_TRUE(address.Configure(p.address, nullptr, 0));
    DCMT* d = web->navigator.GrantDocument(address, FormatHtml, 0, nullptr, nullptr, nullptr, p.target, 0, 0);
    ASSERT_NE(d, nullptr);
    shown.push_back(std::make_unique<STILL_PBLC>(*d));
    ASSERT_EQ(web->UbicateDocument(shown.back().get()), 1);
    made.push_back(static_cast<PAGE_LAYER*>(static_cast<PBLC_HOLDER*>(shown.back()->layer)));
    made.back()->SetDocument(shown.back().get());
  }
  DCMT* first = shown[0]->document;
  ASSERT_NE(first->target, nullptr);
  EXPECT_EQ(web->FindTargetLayer(first->target), made[0]);
  // A reserved name ("_blank") names no layer; neither does null.
  ASSERT_NE(shown[1]->document->target, nullptr);
  EXPECT_EQ(made[1]->targetName, nullptr);
  EXPECT_EQ(web->FindTargetLayer(shown[1]->document->target), nullptr);
  EXPECT_EQ(web->FindTargetLayer(nullptr), nullptr);
  for (size_t i = 0; i < made.size(); ++i) EXPECT_EQ(web->FindHoldingLayer(shown[i].get()), made[i]) << i;
  DCMT loose;
  STILL_PBLC elsewhere(loose);
  EXPECT_EQ(web->FindHoldingLayer(&elsewhere), nullptr);
  EXPECT_EQ(web->FindHoldingLayer(nullptr), nullptr);
  // Byte for byte: the query counts, a different case does not match.
  for (size_t i = 0; i < made.size(); ++i) {
    TEXT<char> full(*shown[i]->document->address.entry.LayText());
    EXPECT_EQ(web->FindActualLayer(full), made[i]) << i;
  }
  TEXT<char> near("http://example.org/c.html");
  EXPECT_EQ(web->FindActualLayer(near), nullptr);
  TEXT<char> upper("http://example.org/A.html");
  EXPECT_EQ(web->FindActualLayer(upper), nullptr);
  // A panel that is closing answers none of them.
  web->state |= PanelClosing;
  TEXT<char> a(*first->address.entry.LayText());
  EXPECT_EQ(web->FindActualLayer(a), nullptr);
  EXPECT_EQ(web->FindHoldingLayer(shown[0].get()), nullptr);
  EXPECT_EQ(web->FindTargetLayer(first->target), nullptr);
  web->state &= ~PanelClosing;
}

// A page layer's navigator shows a page fetched on its own (a script's
// window, a link with a target) in the layer its window name or fetch
// flags choose: a named layer is reused, reserved names and new-layer
// fetches make a hidden layer of the document's size, anything else stays.
// The panel's own navigator, which has no layer to stay in, reuses a named
// layer the same way and makes a new one otherwise.
TEST_F(WebPanel, APageLayerShowsAFetchedPageInTheLayerItsNameChooses) {
  if (!Global.atoms.IsValid()) Global.atoms.Configure(32, 0);  // as the start-up does
  PAGE_LAYER* from = layers[1];
  PAGE_LAYER* named = layers[3];
  named->SetTargetName(Global.atoms.GrantItem(TEXT<char16_t>(u"side")));
  std::vector<std::unique_ptr<STILL_PBLC>> shown;
  std::vector<PAGE_LAYER*> made;
  struct UNBIND {
    std::vector<PAGE_LAYER*>& layers;
    ~UNBIND() {
      for (PAGE_LAYER* l : layers) l->publication = nullptr;
    }
  } unbind{made};
  enum { Same, Named, New, Elsewhere };  // Elsewhere: the layer made for "elsewhere"
  enum { ByLayer, ByPanel };
  const struct {
    const char16_t* target;
    unsigned flags;
    int where;
    int by = ByLayer;
  } cases[] = {
      {u"side", 0, Named},       {u"_blank", 0, New},          {u"_NEW", 0, New},
      {u"_self", FetchNewLayer, Same}, {u"_top", 0, Same},     {nullptr, FetchNewLayer, New},
      {nullptr, 0, Same},        {u"elsewhere", 0, New},
      {u"side", 0, Named, ByPanel},      {u"SIDE", 0, New, ByPanel},  {u"elsewhere", 0, Elsewhere, ByPanel},
      {u"_self", 0, New, ByPanel},       {u"_blank", 0, New, ByPanel}, {nullptr, 0, New, ByPanel},
      {u"elsewhere", FetchNewLayer, Elsewhere, ByPanel},
  };
  PAGE_LAYER* elsewhere = nullptr;
  for (auto& c : cases) {
    std::string label = c.target ? std::string(c.target, c.target + std::char_traits<char16_t>::length(c.target)) : "none";
    label += c.by == ByPanel ? " by the panel" : " by a layer";
    WURI address;
    ASSERT_TRUE(address.Configure("http://example.org/opened.html", nullptr, 0));
    NVGT& fetching = c.by == ByPanel ? web->navigator : from->navigator;
    DCMT* d = fetching.GrantDocument(address, FormatHtml, c.flags, nullptr, nullptr, nullptr, c.target, 0x012C00C8, 0);
    ASSERT_NE(d, nullptr) << label;
    shown.push_back(std::make_unique<STILL_PBLC>(*d));
    unsigned before = web->layerCount;
    const int placed = c.by == ByPanel ? web->UbicateDocument(shown.back().get()) : from->UbicateDocument(shown.back().get());
    ASSERT_EQ(placed, 1) << label;
    auto* layer = static_cast<PAGE_LAYER*>(static_cast<PBLC_HOLDER*>(shown.back()->layer));
    made.push_back(layer);
    EXPECT_EQ(d->navigator, &layer->navigator) << label;
    EXPECT_EQ(shown.back()->depth, 0u) << label;
    switch (c.where) {
      case Same: EXPECT_EQ(layer, from) << label; break;
      case Named: EXPECT_EQ(layer, named) << label; break;
      case Elsewhere: EXPECT_EQ(layer, elsewhere) << label; break;
      case New:
        EXPECT_EQ(web->layerCount, before + 1) << label;
        EXPECT_TRUE(layer != from && layer != named) << label;
        EXPECT_TRUE(layer->IsHidden()) << label;
        EXPECT_EQ(layer->metrics.frameWidth, 300) << label;
        EXPECT_EQ(layer->metrics.frameHeight, 200) << label;
        break;
    }
    if (c.where != New) {
      EXPECT_EQ(web->layerCount, before) << label;
    }
    // A new layer made for a name answers to that name from then on.
    if (c.where == New && c.target && c.target[0] != u'_') {
      EXPECT_EQ(web->FindTargetLayer(d->target), layer) << label;
      if (!elsewhere) elsewhere = layer;
    }
  }
  ASSERT_NE(elsewhere, nullptr);
  EXPECT_EQ(made[1]->targetName, nullptr) << "a reserved name names no layer";
}

}  // namespace
