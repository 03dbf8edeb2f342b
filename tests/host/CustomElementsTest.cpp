// Custom element definitions, whenDefined, upgrades and lifecycle reactions.
#include "HostKit.h"

namespace {

// Repeats until DispatchPendingTasks returns 0, so tasks queued by other tasks also run before the
// next expectation. A script whose tasks always queue another would keep it from returning.
void Drain(TEST_PAGE& page) {
  while (page.host.DispatchPendingTasks()) {
  }
}

// c stands at the top level while d sits inside holder, so a test can move either a custom element
// itself or only the parent of one.
const char16_t* kPage = u"<x-card id=c>card</x-card><div id=holder><x-card id=d></x-card></div><div id=other></div>";

TEST(CustomElements, WhenDefinedResolvesWithTheConstructor) {
  TEST_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  page.Run("function Card() {}"
           "var early = whenDefined('x-card');"
           "log(early === whenDefined('x-card'));"
           "early.then(function (c) { log('early', c === Card) });"
           "define('x-card', Card);"
           "whenDefined('x-card').then(function (c) { log('late', c === Card) });");
  // Only the direct comparison has logged so far. Promise callbacks wait for the drain, even
  // though define has already run by now.
  EXPECT_EQ(page.Joined(), "true");
  Drain(page);
  EXPECT_EQ(page.Joined(), "true early,true late,true");
  // A name only waited for has no constructor.
  page.Run("whenDefined('x-none')");
  VOZU_DEFN* waiting = page.host.FindHandicraft(u"x-none");
  ASSERT_NE(waiting, nullptr);
  EXPECT_EQ(waiting->constructor, nullptr);
  EXPECT_EQ(waiting->defined, 0u);
}

TEST(CustomElements, UpgradeRunsTheConstructorAsATask) {
  TEST_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  page.Run("function Card() { log('made', this === byId(this.id || 'c') || this instanceof Card) }"
           "Card.prototype.hello = function () { return 'hi' };"
           "define('x-card', Card); upgrade(document); log('after upgrade')");
  EXPECT_EQ(page.Joined(), "after upgrade");
  Drain(page);
  // The page holds two x-card elements, c and d, so a single upgrade of the document gives two
  // constructor calls.
  EXPECT_EQ(page.Joined(), "after upgrade made,true made,true");
  EXPECT_EQ(page.Run("byId('c') instanceof Card && byId('c').hello()"), "hi");
  // Upgrading again does nothing: each element is upgraded once.
  page.log.clear();
  page.Run("upgrade(document)");
  Drain(page);
  EXPECT_EQ(page.Joined(), "");
}

TEST(CustomElements, RedefiningKeepsOneDefinitionAndItsCallbacks) {
  TEST_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  page.Run("function A() {} A.prototype.connectedCallback = function () { log('a connected') };"
           "function B() {}"
           "define('x-card', A); define('x-card', B)");
  int definitions = 0;
  for (auto it = page.host.handicrafts.Top(); it; ++it) definitions++;
  EXPECT_EQ(definitions, 1);
  VOZU_DEFN* definition = page.host.FindHandicraft(u"x-card");
  ASSERT_NE(definition, nullptr);
  EXPECT_NE(definition->connected, nullptr);  // B gave none: A's stays
  page.Run("upgrade(document)");
  Drain(page);
  // The constructor comes from the second definition, although the connected callback checked
  // above is still the first one's.
  EXPECT_EQ(page.Run("byId('c') instanceof B"), "true");
}

TEST(CustomElements, ConnectingQueuesReactionsOnlyForTheMovedElement) {
  TEST_PAGE page;
  ASSERT_TRUE(page.Load(kPage));
  page.Run("function Card() {}"
           "Card.prototype.connectedCallback = function () { log('connected', this.id || 'x') };"
           "Card.prototype.disconnectedCallback = function () { log('disconnected') };"
           "Card.prototype.attributeChangedCallback = function () { log('attribute') };"
           "define('x-card', Card); upgrade(document);");
  // Finishes the upgrades and whatever they queued. Together with the clear that follows, this
  // leaves only the effects of the later moves in the log.
  Drain(page);
  page.log.clear();
  // Moving the custom element itself: disconnected, then connected.
  page.Run("move(byId('c'), byId('other')); log('moved')");
  EXPECT_EQ(page.Joined(), "moved");
  Drain(page);
  // The x is the fallback in the callback's this.id || 'x', so this.id is empty for the script
  // here although the markup gives the element an id.
  EXPECT_EQ(page.Joined(), "moved disconnected connected,x");
  // Moving the parent of one: no reaction.
  page.log.clear();
  // holder carries d along, so d changes its place in the document without being the node that was
  // moved.
  page.Run("move(byId('holder'), byId('other'))");
  Drain(page);
  EXPECT_EQ(page.Joined(), "");
  // Slot attributes react; a value equal to the old one does not.
  page.Run("setAttr(byId('c'), 'title', 't1'); setAttr(byId('c'), 'title', 't1'); setAttr(byId('c'), 'data-x', '1')");
  Drain(page);
  // Three calls give one reaction: the first title changes the value, the second repeats it, and
  // data-x causes none.
  EXPECT_EQ(page.Joined(), "attribute");
}

TEST(CustomElements, ElementsParsedAfterDefineAreUpgraded) {
  TEST_PAGE page;
  ASSERT_TRUE(page.Load(u"<div id=a></div>"));
  page.Run("function Late() { log('late made') } define('x-late', Late)");
  std::u16string more = u"<x-late id=l></x-late>";
  // The parser is fed again after Load, so the new element enters a tree the host is already
  // working on. The test still asks for the upgrade itself.
  page.parser.Analyze(more.data(), long(more.size()), 1);
  page.parser.Conclude();
  page.Run("upgrade(document)");
  Drain(page);
  EXPECT_EQ(page.Joined(), "late made");
}

}  // namespace
