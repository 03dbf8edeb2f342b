// Keyframe animations stepped by the caller: each step applies the last
// keyframe and the animatable properties of the indexed one to the element's
// stored style, on records shared by elements; the end state stays in the
// element's specific rule without growing.
#include "LayerKit.h"
#include "style/Categories.h"

namespace {

struct Animations : ::testing::Test {
  LayerPage p;
  STYL_MNGR::MRPH* Morph(const char16_t* name) {
    TEXT<char16_t> n(name);
    return p.manager.GrantMorph(n);
  }
};

TEST_F(Animations, SingleKeyframe) {
  p.Load(u"<p id=t>x</p>", u"@keyframes one { to { color: #0000ff } } #t { color: #ff0000 }");
  HTML_ELMT* t = p.E("t");
  EXPECT_EQ(p.manager.ApplyMorphGrade(Morph(u"one"), 0, t), 1);
  EXPECT_EQ(t->style->color, 0xFF0000FFu);
  EXPECT_EQ(t->format->color, 0xFF0000FFu);  // the format was compiled again
  // Past the last keyframe: nothing happens.
  STYL* before = t->style;
  EXPECT_EQ(p.manager.ApplyMorphGrade(Morph(u"one"), 1, t), 0);
  EXPECT_EQ(t->style, before);
  EXPECT_EQ(p.manager.ApplyMorphGrade(nullptr, 0, t), 0);
  EXPECT_EQ(p.manager.ApplyMorphGrade(Morph(u"one"), 0, nullptr), 0);
}

TEST_F(Animations, MiddleKeyframeChangesOnlyAnimatableProperties) {
  p.Load(u"<p id=t>x</p><p id=u>y</p>",
         u"@keyframes walk { from { color: #ff0000 } 40% { color: #00ff00; margin-top: 3px } to { color: #0000ff; "
         u"margin-top: 9px } }"
         u"@keyframes stay { 40% { color: #00ff00; margin-top: 3px } to { color: #0000ff } }"
         u"#t, #u { margin-top: 1px }");
  HTML_ELMT *t = p.E("t"), *u = p.E("u");
  const uint32_t px9 = STYL::MakeWord(CSS_TYPE_PIXELS, 9), px1 = STYL::MakeWord(CSS_TYPE_PIXELS, 1);
  EXPECT_EQ(p.manager.ApplyMorphGrade(Morph(u"walk"), 1, t), 40);
  EXPECT_EQ(t->style->color, 0xFF00FF00u);
  EXPECT_EQ(t->style->margin[1], px9);  // from the last keyframe
  EXPECT_NE(t->transitionTriggers & STYL_TRIGGER_COLOR, 0u);
  EXPECT_EQ(p.manager.ApplyMorphGrade(Morph(u"stay"), 0, u), 2);
  EXPECT_EQ(u->style->color, 0xFF00FF00u);  // the last keyframe, then the first one's colour
  EXPECT_EQ(u->style->margin[1], px1);      // not animatable, and not in the last keyframe
  EXPECT_EQ(p.manager.ApplyMorphGrade(Morph(u"stay"), 1, u), 100);  // the last keyframe
}

TEST_F(Animations, SteppingOneOfTwoSharersGivesItItsOwnRecord) {
  p.Load(u"<div><p id=a>x</p><p id=b>y</p></div>", u"@keyframes k { to { opacity: 0.5 } } p { color: #123456 }");
  HTML_ELMT *a = p.E("a"), *b = p.E("b");
  ASSERT_EQ(a->style, b->style);
  STYL* shared = b->style;
  uint32_t uses = shared->use_count;
  ASSERT_GE(uses, 1u);
  EXPECT_EQ(p.manager.ApplyMorphGrade(Morph(u"k"), 0, a), 1);
  EXPECT_NE(a->style, shared);
  EXPECT_EQ(b->style, shared);
  EXPECT_EQ(shared->use_count, uses - 1);
  EXPECT_EQ(a->style->opacity, STYL::MakeWord(CSS_TYPE_NUMBER, 50));
  EXPECT_EQ(a->format->opacity, 127);
  EXPECT_EQ(b->style->opacity, 0u);
}

TEST_F(Animations, CustomPropertyResolvesFromAncestors) {
  p.Load(u"<div id=d><p id=t>x</p></div>",
         u"#d { --tone: #00ff00 } @keyframes glow { to { color: var(--tone) } }");
  HTML_ELMT* t = p.E("t");
  EXPECT_EQ(p.manager.ApplyMorphGrade(Morph(u"glow"), 0, t), 1);
  EXPECT_EQ(t->style->color, 0xFF00FF00u);
}

TEST_F(Animations, RepeatedEndsKeepOneResidentEntry) {
  p.Load(u"<p id=t>x</p>", u"@keyframes k { from { color: #ff0000 } to { color: #0000ff; left: 4px } }");
  HTML_ELMT* t = p.E("t");
  STYL_MNGR::MRPH* k = Morph(u"k");
  p.manager.SetMorphResident(k, t);
  ASSERT_NE(t->specificRule, 0u);
  FILED_RULE* rule = p.manager.FindSpecificRule(t->specificRule);
  ASSERT_TRUE(rule);
  EXPECT_EQ(rule->rule.declarations.count, 2);
  for (int i = 0; i < 1000; ++i) p.manager.SetMorphResident(k, t);
  EXPECT_EQ(rule->rule.declarations.count, 2);
  EXPECT_EQ(p.manager.LaySpecificCount(), 1);
  // The end state applies at the next full restyle.
  t->redraw |= HTML_REDRAW_RESTYLE;
  p.Restyle();
  EXPECT_EQ(t->style->color, 0xFF0000FFu);
  EXPECT_EQ(t->style->left, STYL::MakeWord(CSS_TYPE_PIXELS, 4));
}

}  // namespace
