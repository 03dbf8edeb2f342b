// The page's own selection as scripts see it: made by the user through the
// composer, read back as nodes, offsets, text and a range of it.
#include "ScriptPageKit.h"

#include <string>

namespace {

class PageSelection : public ScriptPageKit {
protected:
  PLOT* Run0(const char* id) { return FirstPlot(E(id)->branch, Layout().cmps.shownSet); }
};

TEST_F(PageSelection, ScriptsReadTheSelectionTheUserMade) {
  Load("<body><p id=a>abcdef</p><p id=b>ghij</p><div id=log></div></body>");
  Run("var s = getSelection(), a = document.getElementById('a').firstChild,"
      "b = document.getElementById('b').firstChild;");
  EXPECT_EQ(Read("[s.rangeCount, s.type, s.isCollapsed, s.anchorNode, s.toString(), s.getRangeAt(0)]"),
            "[0,\"None\",true,null,\"\",null]");
  // The user drags from the second character of the first paragraph to
  // the fifth (a drag takes the character after its end).
  ASSERT_TRUE(Run0("a"));
  PAIR from, to;
  ASSERT_TRUE(Layout().cmps.CharacterToPixel(Run0("a"), 1, from));
  ASSERT_TRUE(Layout().cmps.CharacterToPixel(Run0("a"), 4, to));
  ASSERT_EQ(Layout().cmps.ChangePosition(from, 0), 1);
  ASSERT_EQ(Layout().cmps.ChangePosition(to, 1), 1);
  EXPECT_EQ(Read("[s.rangeCount, s.type, s.isCollapsed, s.anchorNode === a, s.anchorOffset,"
                 "s.focusNode === a, s.focusOffset, s.toString()]"),
            "[1,\"Range\",false,true,1,true,5,\"bcde\"]");
  // A range of it has the same ends and text; the selection holds only
  // its one text node.
  EXPECT_EQ(Read("(function () { var r = s.getRangeAt(0); return [r.startContainer === a, r.startOffset,"
                 "r.endContainer === a, r.endOffset, r.toString(), s.containsNode(a),"
                 "s.containsNode(document.head), s.containsNode(b)]; })()"),
            "[true,1,true,5,\"bcde\",true,false,false]");
  Layout().cmps.ClearSelection();
  EXPECT_EQ(Read("[s.rangeCount, s.anchorNode, s.toString()]"), "[0,null,\"\"]");
}

TEST_F(PageSelection, ComputedStyleOfAPseudoElementIsItsGeneratedNodes) {
  Load("<head><style>p { color: rgb(255, 0, 0) } p::before { content: 'x'; color: rgb(0, 128, 0) }</style></head>"
       "<body><p id=p>text</p><div id=log></div></body>");
  Run("var p = document.getElementById('p');");
  const struct {
    const char* pseudo;
    const char* colour;
  } cases[] = {
      {"'::before'", "#008000"}, {"':before'", "#008000"}, {"'::after'", "#ff0000"},  // no ::after rule
      {"'::BEFORE'", "#ff0000"}, {"'zz'", "#ff0000"},      {"null", "#ff0000"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Read(std::string("getComputedStyle(p, ") + c.pseudo + ").color"), std::string("\"") + c.colour + "\"")
        << c.pseudo;
}

}  // namespace
