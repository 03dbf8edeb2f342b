// Element configuration by tag, the linked-resource branches and the tail,
// against a page stand-in that records every request.
#include <gtest/gtest.h>

#include <vector>

#include "ConfigureKit.h"
#include "core/Unicode.h"
#include "style/ComputedStyle.h"
#include "style/ElementLayer.h"
#include "style/FormControls.h"
#include "style/ResponsiveImages.h"
#include "sys/System.h"
#include "widgets/Button.h"
#include "widgets/List.h"
#include "widgets/TextField.h"
#include "widgets/Widget.h"

namespace {

// Two marks are tested together. The a with an href has both, the span inside it has just the
// 0x2000000 one handed down from the link, and the a without an href has neither.
TEST(Configure, LinksMarkTheirDescendantsButNotANestedLink) {
  ConfiguredPage p;
  // The parser closes an a inside an a; build the nesting by hand below.
  p.Load(u"<p><a id=a href=x><span id=s>t</span></a><a id=plain>y</a></p>");
  HTML_ELMT* a = p.E("a");
  EXPECT_EQ(a->elementFlags & 0x2000001u, 0x2000001u);
  EXPECT_EQ(a->color, p.host.linkColour);
  EXPECT_STREQ(a->address.LayData(), "http://example.org/x");
  HTML_ELMT* s = p.E("s");
  EXPECT_EQ(s->elementFlags & 0x2000001u, 0x2000000u);
  EXPECT_EQ(p.E("plain")->elementFlags & 0x2000001u, 0u);

  // An a element under a link element does not inherit the link mark.
  HTML_ELMT* inner = p.page.tree.InsertElement(s, HTML_ATTACH_LAST);
  // The inserted element has no tag from the parser, so it is set before configuring, which goes
  // by the tag.
  inner->SetTag(HTML_TAG_A);
  ConfigureElement(inner, &p.host, 0);
  EXPECT_EQ(inner->elementFlags & HTML_ELMT_HYPERLINK, 0u);
}

// Parse alone leaves the a unconfigured, so the calls to Configure below do the work. Without a
// registered hook, or without a page, Configure answers 0 and changes no link mark; with both it
// passes on what the hook returns.
TEST(Configure, ElementsReachConfigurationThroughThePageHook) {
  ConfiguredPage p;
  p.page.Parse(u"<a id=a href=x>y</a>");
  // Static, so that the lambda below can use it without a capture and still turn into a plain
  // function pointer.
  static RecordingHost* host;
  host = &p.host;
  // The registered lambda ignores the page it is given and works on host instead, so here the cast
  // pointer mainly serves as one that is not null.
  PAGE* page = reinterpret_cast<PAGE*>(&p.page);
  RegisterConfigure(nullptr);
  EXPECT_EQ(p.E("a")->Configure(page, HTML_CONFIGURE_OPENED), 0);
  EXPECT_FALSE(p.E("a")->elementFlags & HTML_ELMT_LINK);
  RegisterConfigure([](HTML_ELMT* e, PAGE*, unsigned flags) { return ConfigureElement(e, host, flags); });
  EXPECT_EQ(p.E("a")->Configure(nullptr, 0), 0);  // no page: nothing to configure against
  EXPECT_EQ(p.E("a")->Configure(page, HTML_CONFIGURE_OPENED), 1);
  EXPECT_TRUE(p.E("a")->elementFlags & HTML_ELMT_LINK);
  // The hook reaches the host of this test's page through the static pointer. It is taken out
  // before p goes, or a later Configure would use a dead object.
  RegisterConfigure(nullptr);
}

TEST(Configure, VisitedLinksTakeTheVisitedColour) {
  ConfiguredPage p;
  // Set before Load, which configures the link and asks then whether it was visited. The relative
  // href is resolved first, so it is the full address that has to match. The b element gets the
  // visited state from the link around it.
  p.host.visited = "http://example.org/seen";
  p.Load(u"<a id=a href=seen><b id=b>x</b></a>");
  EXPECT_EQ(p.E("a")->color, p.host.visitedColour);
  EXPECT_TRUE(p.E("a")->state & HTML_STATE_VISITED);
  EXPECT_TRUE(p.E("b")->state & HTML_STATE_VISITED);
}

// An href whose address does not resolve still makes a link for :link and
// its colour, though not one to follow; without an href there is no link.
TEST(Configure, AnUnresolvedHrefIsStillALink) {
  ConfiguredPage p;
  p.Load(u"<a id=e href=''>x</a><a id=n>y</a>");
  HTML_ELMT* e = p.E("e");
  EXPECT_TRUE(e->elementFlags & HTML_ELMT_LINK);
  EXPECT_FALSE(e->elementFlags & HTML_ELMT_HYPERLINK);
  EXPECT_FALSE(e->state & HTML_STATE_VISITED);
  EXPECT_EQ(e->color, p.host.linkColour);
  EXPECT_FALSE(p.E("n")->elementFlags & (HTML_ELMT_LINK | HTML_ELMT_HYPERLINK));
}

// The stored order is not the attribute's number: 0 is kept as -1 and -1 as 0, while positive
// numbers stay as they are. Leading space, a plus sign and trailing letters are passed over, so "
// 7x" gives 7. Text without a number ends up like 0, at -1.
TEST(Configure, TabIndexText) {
  const struct {
    const char16_t* value;
    int order;
  } cases[] = {{u" 7x", 7}, {u"0", -1}, {u"-1", 0}, {u"+3", 3}, {u"", -1}, {u"x", -1}};
  for (const auto& c : cases) {
    ConfiguredPage p;
    std::u16string html = u"<div id=d tabindex=\"" + std::u16string(c.value) + u"\">x</div>";
    p.Load(html.c_str());
    EXPECT_EQ(p.E("d")->tabOrder, c.order) << Utf8(c.value);
  }
}

// The modes build on each other: 0 takes in neither the input nor the link, 1 adds the input and 2
// the link as well. The summary can be reached in each of the three modes.
TEST(Configure, TabulationModeReachesControlsAndLinks) {
  for (unsigned mode : {0u, 1u, 2u}) {
    ConfiguredPage p;
    p.host.tabulation = mode;
    p.Load(u"<input id=i><a id=a href=x>l</a><details><summary id=s>s</summary></details>");
    EXPECT_EQ(p.E("i")->tabOrder, mode >= 1 ? -1 : 0) << mode;
    EXPECT_EQ(p.E("a")->tabOrder, mode >= 2 ? -1 : 0) << mode;
    EXPECT_EQ(p.E("s")->tabOrder, -1) << mode;
  }
}

// The type is compared without regard to case, and an empty type counts as submit.
TEST(Configure, ButtonIdsFollowTypeAndTheOpenForm) {
  ConfiguredPage p;
  p.Load(u"<button id=b type=BUTTON>b</button><button id=r type=reset>r</button><button id=e type=\"\">e</button>");
  EXPECT_EQ(p.E("b")->widget->id, 0u);
  EXPECT_EQ(p.E("r")->widget->id, unsigned(FORM_ID_RESET));
  EXPECT_EQ(p.E("e")->widget->id, unsigned(FORM_ID_SUBMIT));
  HTML_ELMT form;
  form.SetTag(HTML_TAG_FORM);
  p.host.openForm = &form;
  ConfigureElement(p.E("b"), &p.host, 0);
  EXPECT_EQ(p.E("b")->widget->id, unsigned(FORM_ID_SUBMIT));
  // form was declared after p and so is destroyed before it. The pointer is cleared to keep the
  // page's element from referring to a dead form while the page is torn down.
  p.E("b")->form = nullptr;
}

// The mark is handed down: the p without an attribute has it from the div, and
// contenteditable=false cuts it off. An attribute without a value counts as true. An editable
// element also joins the tab order, with the same -1 that tabindex=0 gives.
TEST(Configure, ContentEditable) {
  ConfiguredPage p;
  p.Load(u"<div id=t contenteditable=true><p id=in>x</p><p id=off contenteditable=false>y</p>"
         u"<img id=img contenteditable></div><div id=caps contenteditable=TRUE>z</div>"
         u"<div id=empty contenteditable>w</div>");
  EXPECT_TRUE(p.E("t")->attributeFlags & HTML_ATTR_EDITABLE);
  EXPECT_EQ(p.E("t")->tabOrder, -1);
  EXPECT_TRUE(p.E("in")->attributeFlags & HTML_ATTR_EDITABLE);
  EXPECT_FALSE(p.E("off")->attributeFlags & HTML_ATTR_EDITABLE);
  EXPECT_TRUE(p.E("img")->attributeFlags & HTML_ATTR_EDITABLE);  // inherited only; its own mark ignored
  EXPECT_FALSE(p.E("caps")->attributeFlags & HTML_ATTR_EDITABLE);
  EXPECT_TRUE(p.E("empty")->attributeFlags & HTML_ATTR_EDITABLE);
}

// Mode is 2 for a module, 1 for a classic script and 0 for a type that is not run. In extra a
// plain script has 1, defer 2 and async 4, with async winning when both are given. A module adds 8
// and is deferred unless async: 8 + 2 = 10, 8 + 4 = 12. With nomodule the mode stays 1 but extra
// is 0.
TEST(Configure, ScriptModes) {
  const struct {
    const char16_t* attributes;
    unsigned mode, extra;
  } cases[] = {
      {u"type=module async", 2, 12},
      {u"type=module", 2, 10},
      {u"type=text/javascript", 1, 1},
      {u"type=text/javascript defer", 1, 2},
      {u"type=text/javascript async defer", 1, 4},
      {u"language=JavaScript1.2", 1, 1},
      {u"type=javascrip", 0, 0},  // nine letters or fewer never count
      {u"type=text/plain", 0, 0},
      {u"", 1, 1},
      {u"nomodule", 1, 0},
  };
  for (const auto& c : cases) {
    ConfiguredPage p;
    std::u16string html = u"<script id=s " + std::u16string(c.attributes) + u"></script>";
    p.Load(html.c_str());
    EXPECT_EQ(p.E("s")->mode, c.mode) << Utf8(c.attributes);
    EXPECT_EQ(p.E("s")->extra, c.extra) << Utf8(c.attributes);
  }
}

TEST(Configure, ScriptSourceIsRequestedAsJavaScript) {
  ConfiguredPage p;
  p.Load(u"<script id=s src=a.js charset=utf-8></script>");
  EXPECT_EQ(p.host.Find("OnLinkedScript"), "OnLinkedScript a.js 0x10004003");
  EXPECT_TRUE(p.E("s")->elementFlags & HTML_ELMT_NOT_RENDERED);
}

TEST(Configure, ParentsConfigureFirstWithoutRecursion) {
  ConfiguredPage p;
  p.page.Parse(u"<div id=top>x</div>");
  // A chain as deep as the tree allows, nothing configured yet: configuring
  // the deepest element brings every ancestor up to date first.
  HTML_NODE* at = p.E("top");
  // Stops one short of the limit. The assertion in the loop matters because the element is used at
  // once, and a refused insertion would give null.
  while (at->depth < HTML_DEPTH_LIMIT - 1) {
    HTML_ELMT* e = p.page.tree.InsertElement(at, HTML_ATTACH_LAST);
    ASSERT_NE(e, nullptr);
    e->SetTag(HTML_TAG_DIV);
    at = e;
  }
  HTML_ELMT* deep = static_cast<HTML_ELMT*>(at);
  // Put in by hand on the top element alone and before the first configuration, so the title flag
  // found on the deepest element can have come only through its ancestors.
  p.E("top")->slots[HTML_KEY_TITLE] = p.page.atoms(u"t");
  EXPECT_EQ(ConfigureElement(deep, &p.host, 0), 1);
  // Climbs from the deepest element by stem and ends at the first node that is not an element.
  // Each one passed must have lost its mark for pending configuration.
  for (HTML_NODE* n = deep; n && n->IsElement(); n = n->stem)
    EXPECT_FALSE(static_cast<HTML_ELMT*>(n)->redraw & HTML_REDRAW_CONFIGURE);
  EXPECT_TRUE(deep->attributeFlags & HTML_ATTR_TITLE);  // inherited down the whole chain
}

// The form is hidden because the host has forms switched off, which must be set before Load. The
// input and the b have no reason of their own to be hidden and get the state from their parents.
TEST(Configure, HiddenParentsHideTheirChildren) {
  ConfiguredPage p;
  p.host.forms = false;
  p.Load(u"<form id=f><input id=i></form><noscript id=n><b id=b>x</b></noscript>");
  EXPECT_TRUE(p.E("f")->state & HTML_STATE_HIDDEN);
  EXPECT_TRUE(p.E("i")->state & HTML_STATE_HIDDEN);
  EXPECT_TRUE(p.E("n")->state & HTML_STATE_HIDDEN);
  EXPECT_TRUE(p.E("b")->state & HTML_STATE_HIDDEN);
}

TEST(Configure, RedrawWordAfterFirstAndRepeatedConfiguration) {
  ConfiguredPage p;
  p.Load(u"<p id=p>x</p><img id=i src=a.png>");
  HTML_ELMT* para = p.E("p");
  // Compared with the whole mask, as HTML_REDRAW_FIRST may hold several bits and a plain truth
  // test would pass with one of them.
  EXPECT_EQ(para->redraw & HTML_REDRAW_FIRST, unsigned(HTML_REDRAW_FIRST));
  // Cleared by hand, so that a bit found afterwards comes from the second configuration and not
  // from the first. The image below is treated the same way.
  para->redraw = 0;
  ConfigureElement(para, &p.host, 0);
  EXPECT_EQ(para->redraw & HTML_REDRAW_DOCUMENT, 0u);  // nothing changed
  HTML_ELMT* img = p.E("i");
  img->redraw = 0;
  p.host.answer = reinterpret_cast<DCMT*>(0x2000);  // the page gives another document
  ConfigureElement(img, &p.host, 0);
  EXPECT_EQ(img->redraw & HTML_REDRAW_DOCUMENT, unsigned(HTML_REDRAW_DOCUMENT));
}

// Configuring a frameset again reads its rows and columns afresh into the
// list it kept (which was once freed and left pointing at its old nodes).
TEST(Configure, FramesetKeepsItsRowsAndColumnsWhenConfiguredAgain) {
  ConfiguredPage p;
  p.Load(u"<frameset id=f rows=\"50,*\" cols=\"30%,*,20\"><frame><frame></frameset>");
  HTML_ELMT* f = p.E("f");
  ASSERT_TRUE(f && f->coordinates);
  // Reads f->coordinates anew at each call and walks the nodes themselves. Comparing the result
  // with LayItemCount then shows whether nodes and count still agree.
  auto items = [&] {
    std::vector<int> v;
    for (LIST<int>::NODE* n = f->coordinates->first; n; n = n->next) v.push_back(n->item);
    return v;
  };
  const std::vector<int> first = items();
  EXPECT_EQ(first.size(), size_t(f->coordinates->LayItemCount()));
  // Two rows and three columns give at least five values.
  EXPECT_GE(first.size(), 5u);
  // Two rounds, since the second works on a list that has already been refilled once. Values
  // appended instead of replaced would make the list longer than first.
  for (int again = 0; again < 2; ++again) {
    ConfigureElement(f, &p.host, 0);
    EXPECT_EQ(items(), first);
    EXPECT_EQ(f->coordinates->LayItemCount(), int(first.size()));
  }
}

// extra is 1 where nowrap is kept. A pixel width drops it, and so does width=0 on a th; a
// percentage or no width at all leaves it in force.
TEST(Configure, CellsKeepNoWrapOnlyWithoutAFixedWidth) {
  ConfiguredPage p;
  p.Load(u"<table><tr><td id=pct nowrap width=50%>a</td><td id=px nowrap width=80>b</td><td id=none nowrap>c</td>"
         u"<th id=th0 nowrap width=0>d</th><th id=th nowrap>e</th></tr></table>");
  EXPECT_EQ(p.E("pct")->extra, 1);
  EXPECT_EQ(p.E("px")->extra, 0);
  EXPECT_EQ(p.E("none")->extra, 1);
  EXPECT_EQ(p.E("th0")->extra, 0);
  EXPECT_EQ(p.E("th")->extra, 1);
}

// The fields are shared between tags, so their meaning goes with the tag: across is the cell
// spacing of a table, the start of an ol and the value of an li. Colours are stored with full
// alpha on top, so #102030 becomes 0xFF102030.
TEST(Configure, PresentationalValues) {
  ConfiguredPage p;
  p.Load(u"<table id=t border=3 cellspacing=4 cellpadding=5 align=center bgcolor=#102030><tr><td>x</td></tr></table>"
         u"<ol id=o start=5 type=A compact><li id=l value=9 type=circle>x</li></ol><font id=f size=+2 color=red>y</font>"
         u"<hr id=h noshade align=left>");
  HTML_ELMT* t = p.E("t");
  EXPECT_EQ(t->mode, 3);
  EXPECT_EQ(t->valign, unsigned(HTML_SETTING_BORDER));
  EXPECT_EQ(t->across, 4);
  EXPECT_EQ(t->down, 5);
  EXPECT_EQ(t->align, unsigned(HTML_SETTING_CENTER));
  EXPECT_EQ(t->ground, 0xFF102030u);
  // Passes when either of the two flags is set; it does not ask for both.
  EXPECT_TRUE(t->attributeFlags & (HTML_ATTR_BORDER_HINTS | HTML_ATTR_ALIGN_HINT));
  HTML_ELMT* o = p.E("o");
  EXPECT_EQ(o->across, 5);
  // A letter type is kept as the letter with its high bit set, 0x41 | 0x80 = 0xC1, while a named
  // type such as circle is kept as its setting number.
  EXPECT_EQ(o->mode, unsigned('A' | 0x80));
  EXPECT_EQ(o->extra, 1);
  EXPECT_EQ(p.E("l")->across, 9);
  EXPECT_EQ(p.E("l")->mode, HTML_RGST::FindSetting(u"circle"));
  EXPECT_EQ(p.E("f")->height, 5);  // +2 on the base size 3
  EXPECT_EQ(p.E("f")->color, 0xFFFF0000u);
  EXPECT_EQ(p.E("h")->extra, 1);
  EXPECT_EQ(p.E("h")->mode, unsigned(HTML_SETTING_LEFT));
}

TEST(Configure, StyleAttributeIsReadIntoARule) {
  ConfiguredPage p;
  p.Load(u"<p id=p style=\"color:red\">x</p>");
  // The number of the rule made from the attribute; 0 means that there is none.
  EXPECT_NE(p.E("p")->specificRule, 0u);
}

// A font size of 5 is looked up and gives 19 px, while 30 is taken as pixels directly. The width
// field of a font element holds the number of its first face, which LayFontFace turns back into
// the name.
TEST(Configure, PresentationalHintsReachTheComputedStyle) {
  ConfiguredPage p;
  p.Load(u"<p id=c align=center>x</p><font id=f size=5 face=\"Gentium, serif\">y</font><font id=px size=30>z</font>"
         u"<ol><li id=oa type=A>a</li></ol><ul id=u type=square><li id=ui type=i>b</li></ul>"
         u"<table><tr><td id=nw nowrap>c</td><td id=dot align=char char=.>d</td></tr></table>");
  // Load configures the elements, but the hints get into a style only through Stylize, so it is
  // run over the tree before the styles are read. Nodes that are not elements are skipped.
  for (HTML_NODE* n = p.page.tree.root; n; n = n->LayNextNode())
    if (HTML_ELMT* e = n->AsElement()) p.styles.Stylize(e, CSS_MEDIA_SCREEN, 1000, 320, &p.page.tree);
  EXPECT_EQ(p.E("c")->style->text_align, unsigned(CSS_SETTING_CENTER));
  HTML_ELMT* f = p.E("f");
  EXPECT_EQ(f->style->font_size, STYL::MakeWord(CSS_TYPE_PIXELS, 19));
  ASSERT_GT(f->width, 0);
  EXPECT_EQ(f->style->font_family[0], uint32_t(f->width));
  EXPECT_EQ(Utf8(*p.styles.LayFontFace(unsigned(f->width))), "Gentium");
  EXPECT_EQ(p.E("px")->style->font_size, STYL::MakeWord(CSS_TYPE_PIXELS, 30));
  EXPECT_EQ(p.E("oa")->style->ordered_marker, unsigned(CSS_SETTING_UPPER_ALPHA));
  EXPECT_EQ(p.E("u")->style->unordered_marker, unsigned(CSS_SETTING_SQUARE));
  EXPECT_EQ(p.E("ui")->style->unordered_marker, unsigned(CSS_SETTING_LOWER_ROMAN));
  EXPECT_EQ(p.E("nw")->style->white_space, unsigned(CSS_SETTING_NOWRAP));
  EXPECT_EQ(p.E("dot")->style->text_align, unsigned(STYL_ALIGN_CHARACTER));
  EXPECT_EQ(p.E("dot")->style->align_char, u'.');
}

// A PRE wraps with its wrap mark (as a text page sets it); a form control
// takes the user's second default font size when one is set.
TEST(Configure, PreWrapMarkAndTheControlsFontSize) {
  // The setting is global to the program, so it is put back at the end for the tests that follow.
  const int32_t saved = Global.settings.inputFontSize;
  struct {
    int32_t controls;
    uint32_t want;  // the input's font size word, 0 for none set by the hints
  } cases[] = {{0, 0}, {13, STYL::MakeWord(CSS_TYPE_PIXELS, 13)}, {-4, 0}};
  for (const auto& c : cases) {
    Global.settings.inputFontSize = c.controls;
    ConfiguredPage p;
    p.Load(u"<pre id=plain>a</pre><pre id=wrapped>b</pre><form><input id=i></form><p id=p>c</p>");
    // Set between Load and Stylize: configuring is done by then, and the style has yet to be
    // worked out from the mark.
    p.E("wrapped")->mode = STYL_PRE_WRAP_MARK;
    for (HTML_NODE* n = p.page.tree.root; n; n = n->LayNextNode())
      if (HTML_ELMT* e = n->AsElement()) p.styles.Stylize(e, CSS_MEDIA_SCREEN, 1000, 320, &p.page.tree);
    EXPECT_EQ(p.E("plain")->style->white_space, unsigned(CSS_SETTING_PRE));
    EXPECT_EQ(p.E("wrapped")->style->white_space, unsigned(CSS_SETTING_PRE_WRAP));
    HTML_ELMT* input = p.E("i");
    ASSERT_TRUE(input->elementFlags & HTML_ELMT_CONTROL);
    if (c.want) {
      EXPECT_EQ(input->style->font_size, c.want) << c.controls;
    } else {
      // With 0 or a negative setting the input has the same size as the paragraph, so the setting
      // adds nothing of its own.
      EXPECT_NE(input->style->font_size, STYL::MakeWord(CSS_TYPE_PIXELS, 13)) << c.controls;
      EXPECT_EQ(input->style->font_size, p.E("p")->style->font_size) << c.controls;
    }
    // The setting is meant for controls; in none of the rows may it reach ordinary text.
    EXPECT_NE(p.E("p")->style->font_size, STYL::MakeWord(CSS_TYPE_PIXELS, 13)) << c.controls;
  }
  Global.settings.inputFontSize = saved;
}

// Links are underlined as the user's setting says once the program's settings
// are bound; a hovered link always is.
TEST(Configure, LinksFollowTheUnderlineSetting) {
  const uint8_t saved = Global.settings.underlineLinks;
  struct {
    const GLBL_BLCK* program;
    uint8_t setting;
    bool hovered;
    unsigned want;
  } cases[] = {{nullptr, 0, false, STYL_LINE_UNDER},
               {&Global.settings, 1, false, STYL_LINE_UNDER},
               {&Global.settings, 0, false, 0},
               {&Global.settings, 0, true, STYL_LINE_UNDER}};
  for (const auto& c : cases) {
    Global.settings.underlineLinks = c.setting;
    STYL::program = c.program;
    ConfiguredPage p;
    p.Load(u"<p><a id=a href=x>link</a></p>");
    HTML_ELMT* a = p.E("a");
    // Set before Stylize, which works out the decoration from the state at that moment.
    if (c.hovered) a->state |= STYL_ELEMENT_HOVERED;
    for (HTML_NODE* n = p.page.tree.root; n; n = n->LayNextNode())
      if (HTML_ELMT* e = n->AsElement()) p.styles.Stylize(e, CSS_MEDIA_SCREEN, 1000, 320, &p.page.tree);
    // The mask keeps the low four bits, where the kinds of line are, and leaves out whatever else
    // the word holds.
    EXPECT_EQ(a->style->text_decoration & 0xF, c.want) << int(c.setting) << c.hovered;
  }
  STYL::program = nullptr;
  Global.settings.underlineLinks = saved;
}

// ---- linked resources

TEST(Linked, InlineFrameSizesLessTheirMargins) {
  ConfiguredPage p;
  p.Load(u"<iframe id=a width=300 marginwidth=10 height=100 marginheight=60></iframe>"
         u"<iframe id=b width=200 marginwidth=200 frameborder=0 scrolling=no></iframe>");
  EXPECT_EQ(p.E("a")->width, 280);
  EXPECT_EQ(p.E("a")->height, 0);
  EXPECT_EQ(p.E("a")->extra, 7);
  EXPECT_EQ(p.E("b")->width, 0);
  EXPECT_EQ(p.E("b")->extra, 0);
  EXPECT_TRUE(p.host.Logged("OnLinkedPage about:* 0 0x2000000"));
  EXPECT_TRUE(p.E("a")->state & HTML_STATE_CONTENT_REPLACED);
}

// The markup becomes part of a data address, so a bare # would start a fragment and a bare % an
// escape. The letter é is written as its two UTF-8 bytes, C3 A9, and the slash stays as it is.
TEST(Linked, SourceDocumentIsEscapedIntoItsAddress) {
  ConfiguredPage p;
  p.Load(u"<iframe srcdoc=\"<p>50% #1 caf\u00e9</p>\"></iframe>");
  EXPECT_EQ(p.host.Find("OnLinkedPage"),
            "OnLinkedPage data:text/html,%3Cp%3E50%25%20%231%20caf%C3%A9%3C/p%3E 0 0");
}

TEST(Linked, RefreshAsksTheNavigator) {
  ConfiguredPage p;
  p.Load(u"<meta http-equiv=Refresh content=\"5; URL=next.html\"><meta http-equiv=refresh content=\"7\">");
  // One entry for two refresh elements: the second names no address, so the navigator is not asked
  // about it.
  ASSERT_EQ(p.host.log.size(), 1u);
  EXPECT_EQ(p.host.log[0], "CanRedirect http://example.org/page.html http://example.org/next.html example.org");
  EXPECT_STREQ(p.host.pendingRedirect.LayData(), "http://example.org/next.html");

  // A page of its own, so that pendingRedirect starts out empty. It must stay so when the
  // navigator refuses.
  ConfiguredPage refused;
  refused.host.allowRedirect = false;
  refused.Load(u"<meta http-equiv=refresh content=\"0;url=x\">");
  EXPECT_FALSE(refused.host.pendingRedirect.IsValid());
}

// A size is packed as width above height, 16 bits each, so 16 x 16 is 0x100010. In the second row
// the 16X16 in the file name wins over sizes=32x32, and in the last row 32x32 alone leaves the
// size at 0.
TEST(Linked, IconSizes) {
  const struct {
    const char16_t* link;
    const char* size;
  } cases[] = {
      {u"<link rel=icon sizes=\"16x16 32x32\" href=i.png>", "0x100010"},
      {u"<link rel=\"shortcut icon\" sizes=32x32 href=i-16X16.png>", "0x100010"},
      {u"<link rel=ICON sizes=32x32 href=i.png>", "0"},
  };
  for (const auto& c : cases) {
    ConfiguredPage p;
    p.Load(c.link);
    EXPECT_EQ(p.host.Find("OnLinkedImage"), std::string("OnLinkedImage ") +
                                                (strstr(Utf8(c.link).c_str(), "16X16") ? "i-16X16.png " : "i.png ") +
                                                c.size + " 0x40000 no-element")
        << Utf8(c.link);
  }
}

// The value of as is compared without regard to case. When a type is given too it decides:
// text/css with as=font asks for 0x10008001, the same format as the linked style sheet in the next
// test.
TEST(Linked, PreloadFormats) {
  const struct {
    const char16_t* attributes;
    const char* format;
  } cases[] = {{u"as=fetch", "0x82000002"}, {u"as=image", "0x10000"}, {u"", "0"},
               {u"as=Script", "0x4000"},    {u"type=text/css as=font", "0x10008001"}};
  for (const auto& c : cases) {
    ConfiguredPage p;
    std::u16string html = u"<link rel=preload href=r " + std::u16string(c.attributes) + u">";
    p.Load(html.c_str());
    EXPECT_EQ(p.host.Find("OnLinkedResource"), std::string("OnLinkedResource r ") + c.format + " 0x4000")
        << Utf8(c.attributes);
  }
}

// extra tells the source of the sheet: 2 for a link, 1 for a style element and 0 for a style
// element whose type is not CSS. The ordinals rise in document order, which the cascade needs to
// let later sheets win.
TEST(Linked, StyleSheetsAndStyleElements) {
  ConfiguredPage p;
  p.Load(u"<link id=l rel=StyleSheet href=s.css charset=utf-8><style id=a>p{}</style>"
         u"<style id=b type=text/plain>p{}</style>");
  EXPECT_EQ(p.host.Find("OnLinkedStyle"), "OnLinkedStyle s.css 0x10008001 " + std::to_string(UNCD::FindCharset("utf-8")));
  EXPECT_EQ(p.E("l")->extra, 2);
  EXPECT_GT(p.E("l")->ordinal, 0);
  EXPECT_EQ(p.E("a")->extra, 1);
  EXPECT_GT(p.E("a")->ordinal, p.E("l")->ordinal);
  EXPECT_EQ(p.E("b")->extra, 0);
}

// Spaces around the type are dropped before it is compared, and the charset goes to the host
// separately. A named meta element is passed on as its name and content.
TEST(Linked, ContentTypeAndCharset) {
  ConfiguredPage p;
  p.Load(u"<meta http-equiv=content-type content=\" text/html ; charset=koi8-r\"><meta name=author content=Ann>");
  EXPECT_EQ(p.host.documentFormat, unsigned(CNFG_FORMAT_HTML));
  EXPECT_TRUE(p.host.Logged("OnNewCharset koi8-r"));
  EXPECT_TRUE(p.host.Logged("author Ann"));
}

TEST(Linked, LanguageAlternates) {
  ConfiguredPage p;
  // The language number is looked up in the table, so the test does not depend on its order.
  // Entries may be null, hence the check before strcmp.
  for (unsigned i = 1; i < 161; ++i)
    if (IsoLanguageCode[i] && !strcmp(IsoLanguageCode[i], "de")) p.host.language = i;
  p.Load(u"<link rel=alternate hreflang=DE-at href=de.html type=text/html media=\"print, screen\">"
         u"<link rel=alternate hreflang=fr href=fr.html><link rel=alternate hreflang=de href=x media=print>");
  // Just the first link is followed. DE-at matches de by its main part, without regard to case,
  // and its media list has screen in it; the second link is in another language and the third is
  // for print alone.
  ASSERT_EQ(p.host.log.size(), 1u);
  EXPECT_EQ(p.host.log[0], "FollowAnchor de.html 0x10002001 0x4000000");
}

// For a, sizes gives 700 px, and of 400w and 800w the larger fits. For b no size applies, so its
// src is used. For c neither source is taken and the img inside the picture falls back on its own
// src.
TEST(Linked, ImagesFromSrcsetSizesAndPictures) {
  ConfiguredPage p;
  p.Load(u"<img id=a srcset=\"http://e/small.png 400w, http://e/large.png 800w\" sizes=\"(max-width:600px) 100px, 700px\">"
         u"<img id=b srcset=\"http://e/small.png 400w\" sizes=\"(min-width:5000px) 10px\" src=plain.png>"
         u"<picture><source media=\"(min-width:900px)\" srcset=\"http://e/wide.png 1000w\">"
         u"<source srcset=\"http://e/never.png 10w\"><img id=c src=fallback.png></picture>"
         u"<img id=m src=m.png usemap=#nav>");
  EXPECT_TRUE(p.host.Logged("OnLinkedImage http://e/large.png"));
  EXPECT_TRUE(p.host.Logged("OnLinkedImage plain.png"));
  EXPECT_TRUE(p.host.Logged("OnLinkedImage fallback.png"));
  EXPECT_TRUE(p.E("a")->redraw & HTML_REDRAW_VIEWPORT);
  EXPECT_TRUE(p.E("c")->redraw & HTML_REDRAW_VIEWPORT);
  HTML_ELMT* m = p.E("m");
  // The map's name is stored without its hash. An image with a map carries both link marks, though
  // no a element is around it.
  EXPECT_EQ(RecordingHost::Text(m->slots[0]), "nav");
  EXPECT_TRUE(m->attributeFlags & HTML_ATTR_USEMAP);
  EXPECT_EQ(m->elementFlags & 0x2000001u, 0x2000001u);
}

// The path of a file input has to come from the user's own choice, as a page that could preset it
// could have any file sent with the form. The value attribute is therefore dropped, both from what
// is shown and from the path.
TEST(Linked, FileInputValueNeverBecomesItsPath) {
  ConfiguredPage p;
  p.Load(u"<form><input id=f type=file name=up value=\"/home/u/.ssh/id_rsa\" size=20></form>");
  HTML_ELMT* f = p.E("f");
  ASSERT_NE(f->widget, nullptr);
  EXPECT_EQ(f->widget->kind, WdgtSnap);
  TEXT<char16_t> shown;
  shown.Load(f->widget->value);
  EXPECT_TRUE(shown.IsEmpty());
  EXPECT_EQ(f->width, 25);
  TEXT<char16_t> path;
  EXPECT_FALSE(PickedFilePath(f->widget, path));
}

// An object with data becomes a frame and its children, the fallback, are hidden. One without data
// is transparent, and its children are shown in its place.
TEST(Linked, ObjectsAndTheirFallback) {
  ConfiguredPage p;
  p.Load(u"<p>t</p><object id=h data=inner.html type=text/html><b id=in>x</b></object><object id=e><b id=fb>y</b></object>");
  EXPECT_TRUE(p.E("h")->elementFlags & HTML_ELMT_FRAMED);
  EXPECT_TRUE(p.E("h")->state & HTML_STATE_CONTENT_REPLACED);
  EXPECT_TRUE(p.E("in")->state & HTML_STATE_HIDDEN);
  EXPECT_TRUE(p.E("e")->state & HTML_STATE_TRANSPARENT);
  EXPECT_FALSE(p.E("fb")->state & HTML_STATE_HIDDEN);
}

// ---- form-control widgets

TEST(Widgets, GrantingReusesTheSameKindAndReplacesAnother) {
  ConfiguredPage p;
  p.Load(u"<input id=i>");
  HTML_ELMT* e = p.E("i");
  WDGT* first = e->widget;
  ASSERT_NE(first, nullptr);
  // The same kind gives back the same widget. After the next call, which asks for another kind,
  // first must not be used any more, as that widget has been replaced.
  EXPECT_EQ(GrantWidget(e, WdgtText, 0, 0, nullptr, nullptr, nullptr, 0, &p.host), first);
  WDGT* button = GrantWidget(e, WdgtGate, 0, 0, nullptr, nullptr, nullptr, 0, &p.host);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->kind, WdgtGate);
  // Checks the class of the object itself, which the static casts elsewhere in these tests rely
  // on, and not just its kind field.
  EXPECT_NE(dynamic_cast<GATE_WDGT*>(button), nullptr);
  EXPECT_EQ(ElementOfWidget(button), e);
  // These kinds have no widget: the call returns null and also takes away the one the element had.
  // After the first round the element has none, so the others start from that.
  for (unsigned none : {0u, 6u, 11u, 17u}) {
    EXPECT_EQ(GrantWidget(e, none, 0, 0, nullptr, nullptr, nullptr, 0, &p.host), nullptr) << none;
    EXPECT_EQ(e->widget, nullptr);
  }
}

// The chain goes by form and name and not by nesting: b sits inside a p and is still linked. The
// radio named h lies between b and c and is passed over, and d, in another form, starts a chain of
// its own.
TEST(Widgets, RadiosOfOneFormAreChained) {
  ConfiguredPage p;
  p.Load(u"<form><input id=a type=radio name=g><p><input id=b type=radio name=g></p><input type=radio name=h>"
         u"<input id=c type=radio name=g></form><form><input id=d type=radio name=g></form>");
  auto radio = [&](const char* id) { return static_cast<FORK_WDGT*>(p.E(id)->widget); };
  EXPECT_EQ(radio("a")->previous, nullptr);
  EXPECT_EQ(radio("a")->next, radio("b"));
  EXPECT_EQ(radio("b")->next, radio("c"));
  EXPECT_EQ(radio("c")->previous, radio("b"));
  EXPECT_EQ(radio("c")->next, nullptr);
  EXPECT_EQ(radio("d")->previous, nullptr);
}

// A submit button takes its address from the action of its form and is marked as submitting,
// unless it is disabled.
TEST(Widgets, ControlsBelongToTheirForm) {
  ConfiguredPage p;
  p.Load(u"<form id=f action=/go><input id=s type=submit><input id=off type=submit disabled></form>");
  EXPECT_EQ(p.E("s")->form, p.E("f"));
  EXPECT_TRUE(p.E("s")->state & HTML_STATE_IN_FORM);
  EXPECT_TRUE(p.E("s")->elementFlags & HTML_ELMT_SUBMIT);
  EXPECT_STREQ(p.E("s")->address.LayData(), "http://example.org//go");
  EXPECT_FALSE(p.E("off")->elementFlags & HTML_ELMT_SUBMIT);
  // An input outside any form while the parser is inside one belongs to it.
  HTML_ELMT* loose = p.page.tree.InsertElement(p.page.tree.root->branch, HTML_ATTACH_LAST);
  loose->SetTag(HTML_TAG_INPUT);
  // Set before configuring, which takes the form from the host when no ancestor is one.
  p.host.openForm = p.E("f");
  ConfigureElement(loose, &p.host, 0);
  EXPECT_EQ(loose->form, p.E("f"));
}

// A maxlength above 65535 is cut to that. A select is a drop-down with size=1 or no size at all,
// but multiple makes it an open list, with 3 rows when no size is given.
TEST(Widgets, TextLengthAndListRows) {
  ConfiguredPage p;
  p.Load(u"<input id=t maxlength=100000><input id=p type=password maxlength=8>"
         u"<select id=one size=1></select><select id=bare></select><select id=multi multiple></select>"
         u"<select id=rows size=5></select>");
  EXPECT_EQ(static_cast<TEXT_WDGT*>(p.E("t")->widget)->maxLength, 65535);
  EXPECT_EQ(static_cast<TEXT_WDGT*>(p.E("p")->widget)->maxLength, 8);
  EXPECT_TRUE(p.E("p")->widget->holderFlags & FORM_FLAG_MASKED);
  EXPECT_TRUE(p.E("one")->widget->holderFlags & FORM_FLAG_DROP_DOWN);
  EXPECT_TRUE(p.E("bare")->widget->holderFlags & FORM_FLAG_DROP_DOWN);
  LIST_WDGT* multi = static_cast<LIST_WDGT*>(p.E("multi")->widget);
  EXPECT_EQ(multi->rowsSetting, 3);
  EXPECT_FALSE(multi->holderFlags & FORM_FLAG_DROP_DOWN);
  EXPECT_EQ(static_cast<LIST_WDGT*>(p.E("rows")->widget)->rowsSetting, 5);
  EXPECT_TRUE(p.E("rows")->redraw & HTML_REDRAW_VIEWPORT);
}

TEST(Widgets, OptionLists) {
  ConfiguredPage p;
  p.Load(u"<select id=s><option id=r> Red </option><option id=l label=R> Red </option>"
         u"<optgroup label=G><option id=in value=v disabled selected>x</option></optgroup></select>");
  HTML_ELMT* s = p.E("s");
  LIST_WDGT* list = static_cast<LIST_WDGT*>(s->widget);
  BuildOptionList(s, list, &p.host);
  // Three options and the group itself, which takes a place of its own. That is why the option
  // inside it has ordinal 3 and not 2.
  ASSERT_EQ(list->optionCount, 4);
  TEXT<char16_t> v;
  EXPECT_EQ(Utf8(list->LayOptionLabel(0)), "Red");
  EXPECT_EQ(Utf8(v.Load(list->LayOptionValue(0))), "Red");
  // The label attribute replaces what is shown but not the value, which still comes from the text
  // with its outer spaces removed.
  EXPECT_EQ(Utf8(list->LayOptionLabel(1)), "R");
  EXPECT_EQ(Utf8(v.Load(list->LayOptionValue(1))), "Red");
  EXPECT_TRUE(list->LayOptionFlag(2, FORM_OPTION_GROUP));
  EXPECT_TRUE(list->LayOptionFlag(3, FORM_OPTION_IN_GROUP));
  EXPECT_EQ(p.E("in")->ordinal, 3);
  EXPECT_FALSE(s->redraw & HTML_REDRAW_VIEWPORT);
  // The list widget governs the text inside its options.
  EXPECT_EQ(p.E("r")->FindWidget(), list);
}

TEST(Widgets, ControlPaddings) {
  ConfiguredPage p;
  p.Load(u"<button id=b>x</button><input id=t><input id=f type=file><select id=s size=4></select>"
         u"<input id=c type=checkbox><table><tr><td><input id=cell></td></tr></table>");
  FRMT_MTRC m;
  // In 1/65536, so the paddings expected are double the plain ones: the button's 20 and 12 stand
  // for 10 and 6.
  m.zoom = 0x20000;  // twice
  const struct {
    const char* id;
    int across, down;
  } cases[] = {{"b", 20, 12}, {"t", 8, 4}, {"f", 8, 4}, {"s", 12, 4}, {"c", 0, 0}};
  for (const auto& c : cases) {
    HTML_ELMT* e = p.E(c.id);
    p.styles.Stylize(e, CSS_MEDIA_SCREEN, 1000, 320, &p.page.tree);
    // Sides are numbered 0 left, 1 top and 2 right; the two across are expected to be equal.
    EXPECT_EQ(ELMT_LAYR(e).LayPadding(m, 0), c.across) << c.id;
    EXPECT_EQ(ELMT_LAYR(e).LayPadding(m, 2), c.across) << c.id;
    EXPECT_EQ(ELMT_LAYR(e).LayPadding(m, 1), c.down) << c.id;
  }
}

// Switching forms off hides what is inside a form. An input outside one stays visible, unlike the
// one in HiddenParentsHideTheirChildren.
TEST(Widgets, HiddenFormsHideOnlyTheirControls) {
  ConfiguredPage p;
  p.host.forms = false;
  p.Load(u"<input id=out><form><p>x</p></form>");
  EXPECT_FALSE(p.E("out")->state & HTML_STATE_HIDDEN);
}

// ---- source alternatives

TEST(Sources, SizesLists) {
  ConfiguredPage p;
  const struct {
    const char16_t* sizes;
    int width;
  } cases[] = {
      {u"", 0},
      {u"(max-width:600px) 100px, (max-width:1000px) 300px", 300},
      {u"(min-width:700px) 500px, 200px", 200},
      {u"(min-width:900px) 500px", 0},
      {u"120px", 120},
      {u"0px", SIZES_UNBOUNDED},
      {u"(max-width:2000px) 10px, (max-width:900px) 20px", 20},  // the tighter bound wins
  };
  for (const auto& c : cases) EXPECT_EQ(BestWidthAlternative(TEXT<char16_t>(c.sizes), &p.host), c.width) << Utf8(c.sizes);
}

// A width of 900 is nearer to 800 than to 1200 and gets the 800w picture; 1000 lies midway and
// gets the larger one. The double space before the last candidate does not become part of its
// address. An empty set gives null, so callers need to check the result.
TEST(Sources, SrcsetCandidates) {
  ConfiguredPage p;
  TEXT<char16_t> set(u"http://e/400.png 400w, http://e/800.png 800w,  http://e/1200.png 1200w");
  EXPECT_EQ(RecordingHost::Text(BestLinkAlternative(set, 900, &p.host)), "http://e/800.png");
  EXPECT_EQ(RecordingHost::Text(BestLinkAlternative(set, 1000, &p.host)), "http://e/1200.png");
  EXPECT_EQ(BestLinkAlternative(TEXT<char16_t>(u""), 10, &p.host), nullptr);
  // A short address is taken whole, descriptor included.
  EXPECT_EQ(RecordingHost::Text(BestLinkAlternative(TEXT<char16_t>(u"a.png 2x"), 10, &p.host)), "a.png 2x");
}

}  // namespace
