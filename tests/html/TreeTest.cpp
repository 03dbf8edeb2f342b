// The document tree: building, attaching, removal and parking, purging,
// normalising, cloning, searches, and the limits that keep walks finite.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "HtmlKit.h"
#include "core/Memory.h"
#include "html/HtmlElement.h"
#include "html/HtmlTree.h"

namespace {

int PageToken;
PAGE* const FakePage = reinterpret_cast<PAGE*>(&PageToken);

struct TreeTest : ::testing::Test {
  HTML_TREE tree;
  AtomTable atoms;

  HTML_ELMT* Element(unsigned tag, HTML_NODE* parent) {
    HTML_ELMT* e = tree.InsertElement(parent, HTML_ATTACH_LAST);
    if (e) e->SetTag(tag);
    return e;
  }
  HTML_TEXT* Text(const char16_t* s, HTML_NODE* parent) {
    HTML_TEXT* t = tree.InsertRecord(parent, HTML_ATTACH_LAST);
    if (t) t->text = s;
    return t;
  }
  // Children of a node as their tags (text records as 0).
  static std::vector<unsigned> Tags(const HTML_NODE* n) {
    std::vector<unsigned> v;
    for (HTML_NODE* c = n->branch; c; c = c->peer) v.push_back(c->tag);
    return v;
  }
};

TEST_F(TreeTest, APageTreeStartsWithHtmlHeadAndBody) {
  ASSERT_NE(tree.Configure(FakePage), nullptr);
  EXPECT_EQ(Shape(tree.root), "html[head body]");
  EXPECT_EQ(tree.root->tag, HTML_TAG_ROOT);
  HTML_ELMT* body = tree.LayBasicNode(HTML_TAG_BODY);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->depth, 2);
  EXPECT_EQ(body->flags & (HTML_NODE_BASIC | HTML_NODE_IN_DOCUMENT | HTML_NODE_PLACED), 7);
  EXPECT_EQ(tree.LayBasicNode(HTML_TAG_FRAMESET), body);
  EXPECT_EQ(tree.OnOpeningTag(HTML_TAG_FRAMESET, nullptr, nullptr, nullptr, nullptr), body);
  EXPECT_EQ(body->tag, HTML_TAG_FRAMESET);
  EXPECT_EQ(tree.count, 4);
  EXPECT_EQ(tree.holder->depth, HTML_DEPTH_HOLDER);
  // Without a page the tree is a bare root.
  HTML_TREE bare;
  ASSERT_NE(bare.Configure(nullptr), nullptr);
  EXPECT_EQ(bare.root->branch, nullptr);
}

TEST_F(TreeTest, AttachRefusesWhatWouldBreakTheTree) {
  tree.Configure(nullptr);
  HTML_ELMT* p = Element(HTML_TAG_DIV, tree.root);
  HTML_ELMT* c = Element(HTML_TAG_P, p);
  HTML_ELMT* g = Element(HTML_TAG_B, c);
  HTML_NODE* loose = tree.InsertNode(nullptr, HTML_ATTACH_HOLDER);
  ASSERT_TRUE(p && c && g && loose);
  tree.Detach(loose);
  int before = tree.count;
  EXPECT_EQ(tree.Attach(loose, tree.root, HTML_ATTACH_AFTER), 0);  // the root has no parent
  EXPECT_EQ(tree.Attach(c, p, HTML_ATTACH_FIRST), 0);              // already a child
  EXPECT_EQ(tree.Attach(loose, p, 9), 0);                          // no such mode
  EXPECT_EQ(tree.Attach(nullptr, p, HTML_ATTACH_LAST), 0);
  // A node under its own descendant would make a cycle.
  tree.Detach(p);
  EXPECT_EQ(tree.Attach(p, g, HTML_ATTACH_LAST), 0);
  EXPECT_EQ(tree.ChainBranch(p, g, 0), 0);
  EXPECT_EQ(tree.Attach(p, p, HTML_ATTACH_LAST), 0);
  EXPECT_EQ(g->branch, nullptr);
  EXPECT_EQ(p->stem, nullptr);
  EXPECT_EQ(tree.count, before - 1);
  EXPECT_EQ(tree.Attach(p, tree.root, HTML_ATTACH_LAST), 1);
  EXPECT_EQ(Shape(tree.root), "div[p[b]]");
  tree.Attach(loose, tree.root, HTML_ATTACH_LAST);
}

TEST_F(TreeTest, ChainBranchPositions) {
  tree.Configure(nullptr);
  struct Case {
    int position;
    std::vector<unsigned> expected;
  } cases[] = {
      {0, {HTML_TAG_B, HTML_TAG_I, HTML_TAG_U}},
      {1, {HTML_TAG_I, HTML_TAG_B, HTML_TAG_U}},
      {2, {HTML_TAG_I, HTML_TAG_U, HTML_TAG_B}},
      {5, {HTML_TAG_I, HTML_TAG_U, HTML_TAG_B}},
      {-1, {HTML_TAG_I, HTML_TAG_U, HTML_TAG_B}},
  };
  for (const Case& c : cases) {
    HTML_ELMT* parent = Element(HTML_TAG_DIV, tree.root);
    Element(HTML_TAG_I, parent);
    Element(HTML_TAG_U, parent);
    HTML_ELMT* n = tree.InsertElement(nullptr, HTML_ATTACH_HOLDER);
    n->SetTag(HTML_TAG_B);
    tree.Detach(n);
    EXPECT_EQ(tree.ChainBranch(n, parent, c.position), 1) << c.position;
    EXPECT_EQ(Tags(parent), c.expected) << c.position;
    EXPECT_EQ(n->depth, parent->depth + 1);
    EXPECT_EQ(tree.ChainBranch(n, parent, 0), 0);  // already a child
  }
}

TEST_F(TreeTest, AppendsGoBeforeAKeptLastChildEvenWhenItIsTheOnlyOne) {
  tree.Configure(nullptr);
  HTML_ELMT* p = Element(HTML_TAG_P, tree.root);
  HTML_ELMT* after = Element(HTML_TAG_AFTER, p);
  after->flags |= HTML_NODE_KEPT_LAST;
  Element(HTML_TAG_B, p);  // the kept-last node is the only child: the new one goes first
  EXPECT_EQ(Tags(p), (std::vector<unsigned>{HTML_TAG_B, HTML_TAG_AFTER}));
  EXPECT_EQ(p->lastBranch, after);
  HTML_ELMT* q = Element(HTML_TAG_P, tree.root);
  Element(HTML_TAG_I, q);
  HTML_ELMT* last = Element(HTML_TAG_AFTER, q);
  last->flags |= HTML_NODE_KEPT_LAST;
  Element(HTML_TAG_B, q);
  Text(u"t", q);
  EXPECT_EQ(Tags(q), (std::vector<unsigned>{HTML_TAG_I, HTML_TAG_B, 0, HTML_TAG_AFTER}));
  HTML_ELMT* i = q->FindBranch(HTML_TAG_I);
  EXPECT_EQ(tree.MoveLastBranch(i), 1);
  EXPECT_EQ(Tags(q), (std::vector<unsigned>{HTML_TAG_B, 0, HTML_TAG_I, HTML_TAG_AFTER}));
  EXPECT_EQ(tree.MoveFirstBranch(i), 1);
  EXPECT_EQ(tree.MoveFirstBranch(i), 0);
  EXPECT_EQ(tree.MoveLastBranch(last), 0);
}

// Every node's kept last child is the one its sibling chain ends with.
bool LastChildrenHold(const HTML_NODE* top) {
  for (const HTML_NODE* n = top; n; n = n->LayNextNodeWithin(top)) {
    const HTML_NODE* last = nullptr;
    for (const HTML_NODE* c = n->branch; c; c = c->peer) last = c;
    if (n->lastBranch != last) return false;
  }
  return true;
}

// Appending reads the last child at once, so ten thousand siblings parse in
// linear steps; every link edit keeps that child right.
TEST_F(TreeTest, TheLastChildIsKeptThroughEveryEdit) {
  ParsedPage page;
  std::u16string text;
  for (int i = 0; i < 10000; ++i) text += u"<p>";
  page.Parse(text);
  HTML_NODE* body = page.tree.root->FindDescendant(HTML_TAG_BODY);
  ASSERT_TRUE(body);
  size_t n = 0;
  HTML_NODE* last = nullptr;
  for (HTML_NODE* c = body->branch; c; c = c->peer) ++n, last = c;
  EXPECT_EQ(n, 10000u);
  EXPECT_EQ(body->lastBranch, last);
  EXPECT_EQ(HtmlAppendPoint(body), last);
  EXPECT_TRUE(LastChildrenHold(page.tree.root));

  tree.Configure(nullptr);
  HTML_ELMT* p = Element(HTML_TAG_P, tree.root);
  HTML_ELMT* a = Element(HTML_TAG_A, p);
  HTML_ELMT* b = Element(HTML_TAG_B, p);
  HTML_ELMT* i = Element(HTML_TAG_I, p);
  const std::function<void()> edits[] = {
      [&] { tree.Detach(i); },                    // the last child leaves
      [&] { tree.ChainBranch(i, p, -1); },        // and comes back
      [&] { tree.MoveFirstBranch(i); },           // the last becomes first
      [&] { tree.MoveLastBranch(i); },            // and last again
      [&] {
        HTML_ELMT* u = new HTML_ELMT;
        u->SetTag(HTML_TAG_U);
        if (!tree.ChainAfter(u, i)) delete u;  // after the last child
      },
      [&] { tree.RemoveNode(p->lastBranch); },    // parked in the holder
      [&] { tree.RemoveNode(a); },
      [&] {
        HTML_ELMT* after = Element(HTML_TAG_AFTER, p);
        after->flags |= HTML_NODE_KEPT_LAST;
        Element(HTML_TAG_S, p);                   // goes before the kept-last child
      },
      [&] { tree.PurgeNode(p, 0); },
      [&] { Element(HTML_TAG_EM, p); },
  };
  int step = 0;
  for (const auto& edit : edits) {
    edit();
    EXPECT_TRUE(LastChildrenHold(tree.root)) << "edit " << step;
    if (tree.holder) {
      EXPECT_TRUE(LastChildrenHold(tree.holder)) << "edit " << step;
    }
    ++step;
  }
  EXPECT_EQ(Tags(p), (std::vector<unsigned>{HTML_TAG_EM}));
  EXPECT_EQ(p->lastBranch, p->branch);
  (void)b;
}

TEST_F(TreeTest, ARemovedNodeIsParkedWithItsSubtreeAndCanReturn) {
  tree.Configure(FakePage);
  HTML_ELMT* body = tree.LayBasicNode(HTML_TAG_BODY);
  HTML_ELMT* div = Element(HTML_TAG_DIV, body);
  HTML_ELMT* span = Element(HTML_TAG_SPAN, div);
  Text(u"x", span);
  int count = tree.count;
  tree.RemoveNode(div);
  EXPECT_EQ(div->stem, tree.holder);
  EXPECT_EQ(div->depth, 65);
  EXPECT_EQ(span->depth, 66);
  EXPECT_TRUE(div->flags & HTML_NODE_REMOVED);
  EXPECT_FALSE(div->flags & (HTML_NODE_IN_DOCUMENT | HTML_NODE_PLACED));
  EXPECT_FALSE(span->flags & HTML_NODE_IN_DOCUMENT);
  EXPECT_EQ(tree.count, count);  // one detach, one attach
  EXPECT_EQ(Shape(div), "span[\"x\"]");
  tree.Detach(div);
  ASSERT_EQ(tree.Attach(div, tree.LayBasicNode(HTML_TAG_HEAD), HTML_ATTACH_LAST), 1);
  EXPECT_EQ(div->depth, 3);
  EXPECT_EQ(span->branch->depth, 5);
  EXPECT_TRUE(span->branch->flags & HTML_NODE_IN_DOCUMENT);
  EXPECT_FALSE(div->flags & HTML_NODE_REMOVED);
  EXPECT_TRUE(div->flags & HTML_NODE_PLACED);
}

TEST_F(TreeTest, RemovingAnElementTellsThePageToForgetIt) {
  static std::vector<HTML_ELMT*> forgotten;
  static HTML_ELMT* frame = nullptr;
  static const HTML_PAGE_HOOKS hooks = {[](PAGE* page, HTML_ELMT* e) {
                                          if (page == FakePage) forgotten.push_back(e);
                                        },
                                        [](PAGE*) { return frame; }, nullptr};
  RegisterPageHooks(&hooks);
  HTML_TREE outer;
  outer.Configure(nullptr);
  frame = outer.InsertElement(outer.root, HTML_ATTACH_LAST);
  frame->SetTag(HTML_TAG_IFRAME);
  outer.root->hooked = uint64_t(1) << 4;
  tree.Configure(FakePage);
  EXPECT_EQ(tree.root->frame, frame);
  HTML_ELMT* p = Element(HTML_TAG_P, tree.LayBasicNode(HTML_TAG_BODY));
  HTML_TEXT* t = Text(u"x", p);
  EXPECT_EQ(t->HasHooking(4, 0), 1);  // the embedding document's handler counts
  EXPECT_EQ(t->HasHooking(4, HTML_HOOK_OWN_DOCUMENT), 0);
  EXPECT_EQ(t->HasHooking(5, 0), 0);
  tree.RemoveNode(t);
  tree.RemoveNode(p);
  EXPECT_EQ(forgotten, std::vector<HTML_ELMT*>{p});
  RegisterPageHooks(nullptr);
  tree.Free();
}

TEST_F(TreeTest, PurgeKeepsOrRemovesByTag) {
  tree.Configure(nullptr);
  HTML_ELMT* table = Element(HTML_TAG_TABLE, tree.root);
  Element(HTML_TAG_CAPTION, table);
  HTML_ELMT* body1 = Element(HTML_TAG_TBODY, table);
  HTML_ELMT* tr = Element(HTML_TAG_TR, body1);
  Element(HTML_TAG_TD, tr);
  Text(u" ", table);
  Element(HTML_TAG_TBODY, table);
  tree.PurgeNode(table, -HTML_TAG_TBODY);
  EXPECT_EQ(Shape(table), "tbody tbody");
  EXPECT_EQ(tr->stem, tree.holder);
  HTML_ELMT* ul = Element(HTML_TAG_UL, tree.root);
  HTML_ELMT* li = Element(HTML_TAG_LI, ul);
  Element(HTML_TAG_B, li);
  Element(HTML_TAG_I, Element(HTML_TAG_LI, ul));
  tree.PurgeNode(ul, HTML_TAG_B);
  EXPECT_EQ(Shape(ul), "li li[i]");
  ul->layoutWord = 0xFFFFFFFF;
  tree.PurgeNode(ul, 0);
  EXPECT_EQ(ul->branch, nullptr);
  EXPECT_EQ(ul->layoutWord, 0xFFC0FFFFu);
}

TEST_F(TreeTest, NormalizeMergesRunsOfText) {
  tree.Configure(nullptr);
  HTML_ELMT* p = Element(HTML_TAG_P, tree.root);
  Text(u"a", p);
  Text(u"", p);
  Text(u"b", p);
  Element(HTML_TAG_B, p);
  Text(u"", p);
  tree.NormalizeElement(p);
  EXPECT_EQ(Shape(p), "\"ab\" b \"\"");
}

// Text that cannot join the run before it (too long together, or memory
// exhausted) stays as a record of its own; nothing is lost.
TEST_F(TreeTest, NormalizeKeepsTextItCannotMerge) {
  const long half = TEXT<char16_t>::Limit / 2 + 16;
  std::u16string big(half, u'x'), small(200, u'y');
  for (int exhausted = 0; exhausted < 2; exhausted++) {
    SCOPED_TRACE(exhausted ? "memory exhausted" : "over the text limit");
    HTML_TREE t;
    t.Configure(nullptr);
    HTML_ELMT* p = t.InsertElement(t.root, HTML_ATTACH_LAST);
    p->SetTag(HTML_TAG_P);
    const char16_t* texts[3] = {exhausted ? small.c_str() : big.c_str(), exhausted ? small.c_str() : big.c_str(), u"c"};
    for (const char16_t* s : texts) t.InsertRecord(p, HTML_ATTACH_LAST)->text = s;
    if (exhausted) FailAllocationAfter(1);
    t.NormalizeElement(p);
    FailAllocationAfter(0);
    long total = 0;
    int records = 0;
    for (HTML_NODE* c = p->branch; c; c = c->peer, records++)
      total += static_cast<HTML_TEXT*>(c)->text.count;
    EXPECT_EQ(total, exhausted ? 401 : 2 * half + 1);
    ASSERT_EQ(records, 2);
    HTML_TEXT* last = static_cast<HTML_TEXT*>(p->branch->peer);
    EXPECT_EQ(last->text.data[last->text.count - 1], u'c');
  }
}

TEST_F(TreeTest, TemplateContentMovesUnderOneContainer) {
  tree.Configure(nullptr);
  HTML_ELMT* t = Element(HTML_TAG_TEMPLATE, tree.root);
  Element(HTML_TAG_P, t);
  Text(u"x", t);
  EXPECT_EQ(tree.NormalizeTemplate(t), 1);
  EXPECT_EQ(Shape(t), "#[p \"x\"]");
  EXPECT_EQ(t->branch->branch->depth, 3);
  EXPECT_EQ(tree.NormalizeTemplate(t), 1);
  EXPECT_EQ(Shape(t), "#[p \"x\"]");
}

TEST_F(TreeTest, FullTextAndSeries) {
  tree.Configure(nullptr);
  HTML_ELMT* p = Element(HTML_TAG_P, tree.root);
  Text(u"x", p);
  HTML_ELMT* hidden = Element(HTML_TAG_SPAN, p);
  Text(u"h", hidden);
  hidden->state |= HTML_STATE_HIDDEN;
  Text(u"y", p);
  TEXT<char16_t> all, shown;
  EXPECT_EQ(p->LayFullText(all, 0), 6);
  EXPECT_TRUE(all == u"x\nh\ny\n");
  p->LayFullText(shown, HTML_TEXT_RENDERED_ONLY);
  EXPECT_TRUE(shown == u"x\ny\n");
  HTML_ELMT* ul = Element(HTML_TAG_UL, tree.root);
  HTML_ELMT* a = Element(HTML_TAG_LI, ul);
  HTML_ELMT* gen = Element(HTML_TAG_BEFORE, ul);
  gen->flags |= HTML_NODE_GENERATED;
  HTML_ELMT* b = Element(HTML_TAG_LI, ul);
  HTML_ELMT* c = Element(HTML_TAG_LI, ul);
  EXPECT_EQ(c->LaySeriesRange(0, 0), 2);
  EXPECT_EQ(c->LaySeriesRange(HTML_TAG_LI, 2), 0);
  EXPECT_EQ(b->LaySeriesRange(HTML_TAG_LI, 0), 1);
  EXPECT_EQ(c->IsSeriesLast(0), 1);
  EXPECT_EQ(b->IsSeriesLast(HTML_TAG_LI), 0);
  EXPECT_EQ(a->IsSeriesSingular(HTML_TAG_LI), 0);
  EXPECT_EQ(gen->IsSeriesSingular(HTML_TAG_BEFORE), 1);
  EXPECT_EQ(a->FindCommonAncestor(p->branch), tree.root);
  EXPECT_EQ(a->FindCommonAncestor(c), ul);
  EXPECT_EQ(a->FindCommonAncestor(nullptr), a);
  EXPECT_EQ(hidden->IsSingleProduct(), 0);
  HTML_ELMT* lone = Element(HTML_TAG_B, Element(HTML_TAG_DIV, tree.root));
  Text(u" \n", lone->stem);
  EXPECT_EQ(lone->IsSingleProduct(), 1);
}

TEST_F(TreeTest, FindElementSearchesOnlyMarkedSubtrees) {
  tree.Configure(FakePage);
  HTML_ELMT* body = tree.LayBasicNode(HTML_TAG_BODY);
  HTML_ELMT* div = Element(HTML_TAG_DIV, body);
  HTML_ELMT* span = Element(HTML_TAG_SPAN, div);
  ATOM* id = atoms(u"x");
  span->slots[HTML_KEY_ID] = id;
  EXPECT_EQ(tree.FindElement(id), nullptr);
  EXPECT_EQ(body->FindDescendant(id), span);  // the plain walk needs no mark
  span->SetSearchable();
  EXPECT_EQ(tree.FindElement(id), span);
  EXPECT_EQ(span->FindAncestor(HTML_TAG_DIV), div);
  EXPECT_EQ(span->FindAncestor(HTML_TAG_ROOT), nullptr);  // the root is no element
  span->naming = 8;
  span->slots[8] = atoms(u"n");
  EXPECT_EQ(tree.FindNamedElement(atoms(u"n")), span);
}

TEST_F(TreeTest, CloneCopiesAttributesAndChildrenButNotGeneratedContent) {
  tree.Configure(nullptr);
  HTML_ELMT* p = Element(HTML_TAG_P, tree.root);
  p->slots[HTML_KEY_CLASS] = atoms(u"c");
  p->SetProperty(atoms(u"data-k"), atoms(u"v"));
  p->elementFlags = HTML_ELMT_NOT_RENDERED | HTML_ELMT_PARAGRAPH;
  HTML_ELMT* gen = Element(HTML_TAG_BEFORE, p);
  gen->flags |= HTML_NODE_GENERATED;
  Text(u"g", gen);
  HTML_ELMT* b = Element(HTML_TAG_B, p);
  Text(u"x", Element(HTML_TAG_I, b));
  Text(u"y", p);
  HTML_NODE* copy = tree.Clone(p, HTML_CLONE_DEEP);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->stem, tree.holder);
  EXPECT_EQ(Shape(copy), "b[i[\"x\"]] \"y\"");
  HTML_ELMT* e = copy->AsElement();
  EXPECT_EQ(e->slots[HTML_KEY_CLASS], atoms(u"c"));
  EXPECT_EQ(e->FindProperty(u"DATA-K"), atoms(u"v"));
  EXPECT_EQ(e->elementFlags, unsigned(HTML_ELMT_PARAGRAPH));
  HTML_NODE* shallow = tree.Clone(p, 0);
  EXPECT_EQ(shallow->branch, nullptr);
  EXPECT_EQ(tree.Clone(nullptr, 0), nullptr);
}

TEST_F(TreeTest, NestingStopsAtTheDepthLimit) {
  tree.Configure(nullptr);
  HTML_NODE* top = tree.root;
  int made = 0;
  for (int i = 0; i < 300; ++i) {
    HTML_ELMT* e = tree.InsertElement(top, HTML_ATTACH_LAST);
    if (!e) break;
    top = e;
    ++made;
  }
  EXPECT_EQ(made, int(HTML_DEPTH_LIMIT));
  EXPECT_EQ(top->depth, HTML_DEPTH_LIMIT);
  // A deep subtree moved under a deeper parent is refused too.
  HTML_NODE* chain = tree.root->branch;
  HTML_ELMT* leaf = top->AsElement();
  HTML_ELMT* other = Element(HTML_TAG_DIV, Element(HTML_TAG_DIV, tree.root));
  tree.Detach(chain);
  EXPECT_EQ(tree.Attach(chain, other, HTML_ATTACH_LAST), 0);
  ASSERT_EQ(tree.Attach(chain, tree.root, HTML_ATTACH_FIRST), 1);
  EXPECT_EQ(leaf->depth, HTML_DEPTH_LIMIT);
  // Parking the whole chain keeps every walk finite.
  tree.RemoveNode(chain);
  EXPECT_EQ(tree.root->branch, other->stem);
  EXPECT_EQ(leaf->depth, HTML_DEPTH_MAX);
  EXPECT_EQ(tree.root->FindCommonAncestor(leaf), nullptr);
  EXPECT_EQ(tree.holder->FindDescendant(HTML_TAG_A), nullptr);
}

// The same edits on an ordinary tree and on one whose nodes come from its
// arena give the same shapes; the arena's nodes end with the tree, their
// attribute lists and texts freed (ASan: nothing leaked), while a node made
// elsewhere and linked in is freed on its own.
TEST_F(TreeTest, AnArenaTreeEditsAsAnOrdinaryOneAndFreesWhatItsNodesHold) {
  std::string shapes[2];
  for (int arena = 0; arena < 2; ++arena) {
    HTML_TREE t;
    if (arena) {
      ASSERT_EQ(t.UseArena(), 1);
    }
    ASSERT_NE(t.Configure(FakePage), nullptr);
    HTML_ELMT* body = t.LayBasicNode(HTML_TAG_BODY);
    EXPECT_EQ(t.IsPooled(body), arena == 1);
    for (int i = 0; i < 300; ++i) {
      HTML_ELMT* p = t.InsertElement(body, HTML_ATTACH_LAST);
      ASSERT_NE(p, nullptr);
      p->SetTag(i % 3 ? HTML_TAG_P : HTML_TAG_DIV);
      p->SetProperty(atoms(u"data-n"), atoms(i % 2 ? u"odd" : u"even"));
      t.InsertRecord(p, HTML_ATTACH_LAST)->text = std::u16string(size_t(i % 40 + 1), u'x').c_str();
    }
    HTML_ELMT* outsider = new HTML_ELMT;
    outsider->SetTag(HTML_TAG_SPAN);
    ASSERT_EQ(t.ChainBranch(outsider, body, 1), 1);
    EXPECT_FALSE(t.IsPooled(outsider));
    outsider->flags |= 0x10;  // a bit another layer keeps on its nodes
    t.RemoveNode(body->branch);
    HTML_NODE* copy = t.Clone(body->branch->peer, HTML_CLONE_DEEP);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(t.ChainBranch(copy, body, 0), 0);  // a copy starts parked under the holder
    t.Detach(copy);
    ASSERT_EQ(t.ChainBranch(copy, body, 0), 1);
    t.NormalizeElement(body);
    shapes[arena] = Shape(t.root) + " | " + Shape(t.holder);
    ASSERT_NE(t.Configure(FakePage), nullptr);  // frees the first tree, arena and all
    EXPECT_EQ(t.count, 4);
    EXPECT_EQ(Shape(t.root), "html[head body]");
  }
  EXPECT_EQ(shapes[0], shapes[1]);
  EXPECT_NE(shapes[0].find("span"), std::string::npos);
}

// A subtree made in one tree's pool and moved by scripts through other
// trees lives on in the last one after the trees it passed through are torn
// down, whichever goes first (ASan: no use after free, nothing leaked, no
// pool memory freed as a single node). Trees are pooled or not as each case
// says; a hop back to the tree it came from holds nothing more.
TEST_F(TreeTest, PooledNodesOutliveTheTreesTheyLeft) {
  struct Case {
    const char* name;
    bool pooled[3];
    std::vector<int> hops;      // trees the subtree visits after tree 0
    std::vector<int> teardown;  // torn down before the last one is read (the rest: 2, 1, 0)
  } const cases[] = {
      {"into a pooled tree, maker gone first", {true, true, true}, {1}, {0}},
      {"into a pooled tree, receiver gone first", {true, true, true}, {1}, {}},
      {"into a heap tree", {true, false, true}, {1}, {0}},
      {"heap nodes into a pooled tree", {false, true, true}, {1}, {0}},
      {"through a second tree to a third", {true, true, true}, {1, 2}, {0, 1}},
      {"through a heap tree to a pooled one", {true, false, true}, {1, 2}, {1, 0}},
      {"there and back", {true, true, true}, {1, 0}, {1}},
      {"there, back and there again", {true, true, true}, {1, 0, 1}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<HTML_TREE> trees[3];
    for (int i = 0; i < 3; ++i) {
      trees[i] = std::make_unique<HTML_TREE>();
      if (c.pooled[i]) {
        ASSERT_EQ(trees[i]->UseArena(), 1);
      }
      ASSERT_NE(trees[i]->Configure(FakePage), nullptr);
    }
    HTML_TREE& maker = *trees[0];
    HTML_ELMT* div = maker.InsertElement(maker.LayBasicNode(HTML_TAG_BODY), HTML_ATTACH_LAST);
    ASSERT_NE(div, nullptr);
    div->SetTag(HTML_TAG_DIV);
    div->SetProperty(atoms(u"data-n"), atoms(u"kept"));
    HTML_ELMT* b = maker.InsertElement(div, HTML_ATTACH_LAST);
    b->SetTag(HTML_TAG_B);
    maker.InsertRecord(b, HTML_ATTACH_LAST)->text = u"moved text";
    maker.InsertRecord(div, HTML_ATTACH_LAST)->text = u"tail";
    EXPECT_EQ(maker.IsPooled(div), c.pooled[0]);
    int at = 0;
    for (int next : c.hops) {
      trees[at]->Detach(div);
      ASSERT_EQ(trees[next]->ChainBranch(div, trees[next]->LayBasicNode(HTML_TAG_BODY), -1), 1);
      at = next;
    }
    for (int gone : c.teardown) trees[gone].reset();
    ASSERT_TRUE(trees[at]);
    EXPECT_EQ(Shape(trees[at]->root), "html[head body[div[b[\"moved text\"] \"tail\"]]]");
    EXPECT_EQ(div->FindProperty(u"data-n"), atoms(u"kept"));
    // Edited where it lives now: a node of its own tree added beside the moved ones.
    trees[at]->InsertRecord(div, HTML_ATTACH_FIRST)->text = u"new";
    trees[at]->RemoveNode(div->branch->peer);
    EXPECT_EQ(Shape(div), "\"new\" \"tail\"");
  }
}

// Out of memory at each allocation in turn while an arena tree is built and
// parsed: a clean failure or the whole tree, nothing leaked.
TEST_F(TreeTest, AnArenaTreeFailsCleanlyAtEveryAllocation) {
  const std::u16string page = u"<p class=a>one<a href=/x>two</a><div id=d><b>three</b></div>";
  const std::string whole = ParsedPage(true).Parse(page).Shape();
  EXPECT_EQ(whole, ParsedPage().Parse(page).Shape());
  int completed = 0;
  for (long n = 1; n < 400 && completed < 3; ++n) {
    std::optional<ParsedPage> parsed;
    FailAllocationAfter(n);
    parsed.emplace(true);
    if (parsed->tree.root) parsed->Parse(page);
    bool failed = AllocationFailed();
    FailAllocationAfter(0);
    if (!failed) {
      EXPECT_EQ(parsed->Shape(), whole) << n;
      ++completed;
    }
  }
  EXPECT_EQ(completed, 3);
}

// An ended tree's pool serves a later tree only once no node of it lives
// anywhere: trees made and filled while a moved subtree still lives in its
// maker's pool leave that subtree whole, and the trees that then take the
// pool over move their own nodes as any tree does.
TEST_F(TreeTest, AnEndedTreesPoolServesLaterTreesOnlyOnceItsNodesAreGone) {
  auto pooledTree = [] {
    auto t = std::make_unique<HTML_TREE>();
    EXPECT_EQ(t->UseArena(), 1);
    EXPECT_NE(t->Configure(FakePage), nullptr);
    return t;
  };
  auto fill = [](HTML_TREE& t, const char16_t* text) {
    HTML_ELMT* div = t.InsertElement(t.LayBasicNode(HTML_TAG_BODY), HTML_ATTACH_LAST);
    div->SetTag(HTML_TAG_DIV);
    for (int i = 0; i < 40; ++i) t.InsertRecord(div, HTML_ATTACH_LAST)->text = text;
    return div;
  };
  auto maker = pooledTree(), keeper = pooledTree();
  HTML_ELMT* moved = fill(*maker, u"kept");
  maker->Detach(moved);
  ASSERT_EQ(keeper->ChainBranch(moved, keeper->LayBasicNode(HTML_TAG_BODY), -1), 1);
  maker.reset();
  // More trees than pools are kept, each made, filled and ended in turn.
  for (int round = 0; round < 3; ++round) {
    std::vector<std::unique_ptr<HTML_TREE>> others;
    for (int i = 0; i < 6; ++i) fill(*others.emplace_back(pooledTree()), u"other");
  }
  std::string kept = "div[";
  for (int i = 0; i < 40; ++i) kept += i ? " \"kept\"" : "\"kept\"";
  kept += "]";
  EXPECT_EQ(Shape(keeper->LayBasicNode(HTML_TAG_BODY)), kept);
  keeper.reset();
  // The pool is free now; whichever tree takes it lends nodes that outlive it.
  for (int round = 0; round < 6; ++round) {
    auto from = pooledTree(), to = pooledTree();
    HTML_ELMT* div = fill(*from, u"kept");
    from->Detach(div);
    ASSERT_EQ(to->ChainBranch(div, to->LayBasicNode(HTML_TAG_BODY), -1), 1);
    from.reset();
    fill(*pooledTree(), u"other");
    EXPECT_EQ(Shape(div), kept.substr(4, kept.size() - 5)) << round;
  }
}

TEST_F(TreeTest, TeardownFreesParkedAndPlacedNodesAlike) {
  tree.Configure(FakePage);
  HTML_ELMT* body = tree.LayBasicNode(HTML_TAG_BODY);
  for (int i = 0; i < 100; ++i) Text(u"t", Element(HTML_TAG_P, body));
  tree.RemoveNode(body->branch);
  tree.Clone(body, HTML_CLONE_DEEP);
  ASSERT_NE(tree.Configure(FakePage), nullptr);  // frees the old tree first
  EXPECT_EQ(tree.count, 4);
  tree.Free();
  EXPECT_EQ(tree.root, nullptr);
  EXPECT_EQ(tree.count, 0);
}

}  // namespace

namespace {

TEST_F(TreeTest, DocumentOrderAndLayoutClassSearches) {
  tree.Configure(nullptr);
  HTML_ELMT* table = Element(HTML_TAG_TABLE, tree.root);
  HTML_ELMT* row = Element(HTML_TAG_TR, Element(HTML_TAG_TBODY, table));
  HTML_ELMT* cell = Element(HTML_TAG_TD, row);
  HTML_TEXT* t = Text(u"x", cell);
  HTML_ELMT* after = Element(HTML_TAG_P, tree.root);
  table->layoutWord = HTML_ELMT_TABLE;
  row->layoutWord = HTML_ELMT_ROW;
  std::vector<unsigned> order;
  for (HTML_NODE* n = tree.root->LayNextNode(); n; n = n->LayNextNode()) order.push_back(n->tag);
  EXPECT_EQ(order, (std::vector<unsigned>{HTML_TAG_TABLE, HTML_TAG_TBODY, HTML_TAG_TR, HTML_TAG_TD, 0, HTML_TAG_P}));
  EXPECT_EQ(t->FindAncestorAs(HTML_ELMT_ROW | HTML_ELMT_TABLE), row);
  EXPECT_EQ(t->FindAncestorAs(HTML_ELMT_TABLE), table);
  EXPECT_EQ(t->FindAncestorAs(HTML_ELMT_CELL), nullptr);
  EXPECT_EQ(table->branch->FindBranchAs(HTML_ELMT_ROW), row);
  EXPECT_EQ(table->FindDescendant(HTML_TAG_TD), cell);
  EXPECT_EQ(table->FindDescendant(HTML_TAG_P), nullptr);  // the walk stays inside
  EXPECT_EQ(cell->FindNextRecord(nullptr), t);
  EXPECT_EQ(cell->FindNextRecord(t), nullptr);
  EXPECT_EQ(after->LayNextNode(), nullptr);
}

}  // namespace
