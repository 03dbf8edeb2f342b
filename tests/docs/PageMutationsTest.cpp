// A page's mutation queue, reflection and relocation: changed elements are
// queued once and drained in one pass, scripts and sheets a script inserts
// are taken up, frames removed close their page, scrolls and area changes
// reach the scripts once, after the pointer rests.
#include "PageKit.h"

#include "composer/Composer.h"
#include "style/ElementConfigure.h"
#include "style/StyleManager.h"

namespace {

constexpr unsigned HookScroll = 39, HookToggle = 44;

class PageMutations : public PageKit {
protected:
  // Appends an element of a tag with an optional text child to a parent.
  HTML_ELMT* Append(HTML_ELMT* parent, unsigned tag, const char16_t* text = nullptr) {
    HTML_ELMT* e = page->tree.InsertElement(parent, HTML_ATTACH_LAST);
    EXPECT_TRUE(e);
    e->tag = uint16_t(tag);
    if (text) {
      HTML_TEXT* t = page->tree.InsertRecord(e, HTML_ATTACH_LAST);
      t->text.Load(text);
    }
    e->redraw |= HTML_REDRAW_CONFIGURE;
    return e;
  }
  bool Outdated(HTML_ELMT* e) {
    for (auto it = Layout().cmps.outdatedQueue.Top(); it; ++it)
      if (*it == e) return true;
    return false;
  }
};

TEST_F(PageMutations, AnElementChangedManyTimesIsQueuedOnceAndRedoneOnce) {
  struct ROW {
    const char* name;
    unsigned change;
    unsigned PAGE::RFLW::*counter;
  };
  const ROW rows[] = {
      {"restyle", HTML_REDRAW_RESTYLE, &PAGE::RFLW::restyled},
      {"relayout", 0x100, &PAGE::RFLW::relaidOut},
      {"repaint", 0x1000, &PAGE::RFLW::repainted},
  };
  Load("<body><div id=a>one</div><div id=b>two</div></body>");
  for (const ROW& row : rows) {
    SCOPED_TRACE(row.name);
    HTML_ELMT* a = E("a");
    page->reflow = PAGE::RFLW{0, 0, 0, 0};
    for (int i = 0; i < 10000; ++i) {
      a->redraw |= row.change;
      page->RegisterMutation(a);
    }
    EXPECT_EQ(page->mutationCount, 1u);
    page->ProcessMutations();
    EXPECT_EQ(page->mutationCount, 0u);
    EXPECT_EQ(page->mutationHead, nullptr);
    EXPECT_EQ(page->reflow.*row.counter, 1u);
    EXPECT_EQ(page->reflow.restyled + page->reflow.relaidOut + page->reflow.repainted, 1u);
    EXPECT_FALSE(a->redraw & PAGE::ChangeQueued) << "queued again by its next change";
    Layout().cmps.Rebuild(nullptr, 0);
  }
  // A relayout reaches the composer's own queue for the next pass.
  HTML_ELMT* b = E("b");
  b->redraw |= 0x100;
  page->RegisterMutation(b);
  page->ProcessMutations();
  EXPECT_TRUE(Outdated(b));
}

TEST_F(PageMutations, EntriesKeepTheirOrderAndElementsQueuedDuringTheDrainAreDrainedToo) {
  Load("<body><div id=a></div><div id=b></div><details id=d><summary>s</summary>x</details></body>");
  HTML_ELMT *a = E("a"), *b = E("b");
  page->RegisterMutation(b);
  page->RegisterMutation(a);
  ASSERT_EQ(page->mutationHead->element, b);
  EXPECT_EQ(page->mutationHead->sequence + 1, page->mutationTail->sequence);
  page->RegisterMutation(nullptr);
  EXPECT_EQ(page->mutationCount, 2u);
  // The toggle hook of a details element queues another element.
  HTML_ELMT* d = E("d");
  d->hooked |= uint64_t(1) << HookToggle;
  page->ToggleDetails(d, PAGE::ToggleOpen);
  EXPECT_EQ(Scripts().Count(HookToggle), 1u);
  page->RegisterMutation(d);
  page->ProcessMutations();
  EXPECT_EQ(page->mutationCount, 0u);
  EXPECT_EQ(page->mutationTail, nullptr);
}

TEST_F(PageMutations, AScriptElementAScriptAppendsRunsOnceAndNotAgainForAnAttributeChange) {
  Load("<body><div id=host></div></body>");
  page->permissions |= PAGE::MayRunScripts;
  HTML_ELMT* script = Append(E("host"), HTML_TAG_SCRIPT, u"appended()");
  script->extra = CNFG_SCRIPT_CLASSIC;
  script->redraw &= ~unsigned(HTML_REDRAW_CONFIGURE);
  page->RegisterMutation(script);
  page->ProcessMutations();
  page->DispatchEvents(0);
  auto runs = [&] { return std::count(Scripts().log.begin(), Scripts().log.end(), "eval appended()"); };
  EXPECT_EQ(runs(), 1);
  // An attribute change queues it again: its applied mark stays.
  script->redraw |= HTML_REDRAW_RESTYLE;
  page->RegisterMutation(script);
  page->ProcessMutations();
  page->DispatchEvents(0);
  EXPECT_EQ(runs(), 1);
  // A script without text, or removed, does not run.
  HTML_ELMT* empty = Append(E("host"), HTML_TAG_SCRIPT);
  empty->extra = CNFG_SCRIPT_CLASSIC;
  empty->redraw &= ~unsigned(HTML_REDRAW_CONFIGURE);
  page->RegisterMutation(empty);
  page->ProcessMutations();
  page->DispatchEvents(0);
  EXPECT_EQ(Scripts().log.size(), 1u);
}

TEST_F(PageMutations, AStyleElementIsAnalysedAgainOnlyWhenItsTextChangedAndRemovingItWithdrawsItsRules) {
  Load("<head><style id=s>#a{width:100px}</style></head><body><div id=a>x</div></body>");
  HTML_ELMT *style = E("s"), *a = E("a");
  ASSERT_TRUE(style->state & PAGE_MARK_APPLIED);
  auto width = [&] {
    Layout().cmps.Rebuild(nullptr, 0);
    return a->format->width;
  };
  EXPECT_EQ(width(), 100);
  // The script host changed the text and cleared the mark.
  static_cast<HTML_TEXT*>(style->branch)->text.Load(u"#a{width:250px}");
  style->state &= ~unsigned(PAGE_MARK_APPLIED);
  page->RegisterMutation(style);
  page->ProcessMutations();
  EXPECT_TRUE(style->state & PAGE_MARK_APPLIED);
  // What the new rules change is laid out again.
  EXPECT_TRUE(Layout().cmps.outdated & CMPS_OUT_PASS_DUE);
  EXPECT_EQ(width(), 250);
  // An attribute change only: the text is not read again.
  static_cast<HTML_TEXT*>(style->branch)->text.Load(u"#a{width:40px}");
  page->RegisterMutation(style);
  page->ProcessMutations();
  EXPECT_EQ(width(), 250);
  // Author styles off: left alone, the mark stays clear.
  page->permissions &= ~PAGE::MayApplyAuthorStyles;
  style->state &= ~unsigned(PAGE_MARK_APPLIED);
  page->RegisterMutation(style);
  page->ProcessMutations();
  EXPECT_FALSE(style->state & PAGE_MARK_APPLIED);
  EXPECT_EQ(width(), 250);
  page->permissions |= PAGE::MayApplyAuthorStyles;
  // Removed: its rules go.
  page->tree.RemoveNode(style);
  page->RegisterMutation(style);
  page->ProcessMutations();
  EXPECT_NE(width(), 250);
}

// A sheet changed after the page was laid out lays out and paints only the
// elements whose style it changes; one defining more than element styles
// (a font face here) styles and paints the whole page again.
TEST_F(PageMutations, AChangedSheetMarksOnlyWhatItsRulesChange) {
  struct {
    const char* name;
    const char16_t* rules;
    bool nothing;  // nothing to lay out or paint
    bool whole;    // the whole page styled again
  } cases[] = {
      {"a rule matching nothing", u"#a{height:50px} #missing{color:#c81e1e}", true, false},
      {"a colour of the second block", u"#a{height:50px} #b{color:#c81e1e}", false, false},
      {"a font face", u"@font-face{font-family:x;src:url(x.ttf)} #a{height:50px}", false, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Load("<head><style id=s>#a{height:50px}</style></head><body><div id=a>one</div><div id=b>two</div></body>");
    HTML_ELMT* style = E("s");
    Layout().cmps.Rebuild(nullptr, 0);
    Layout().cmps.outdated &= ~unsigned(CMPS_OUT_PAINTED);
    Layout().cmps.dirtyArea.Clear();
    static_cast<HTML_TEXT*>(style->branch)->text.Load(c.rules);
    style->state &= ~unsigned(PAGE_MARK_APPLIED);
    page->RegisterMutation(style);
    page->ProcessMutations();
    const unsigned outdated = Layout().cmps.outdated;
    EXPECT_EQ((outdated & PAGE::OutdatedSheets) == PAGE::OutdatedSheets, c.whole);
    if (c.whole) continue;
    if (c.nothing) {
      EXPECT_EQ(outdated & (CMPS_OUT_PASS_DUE | CMPS_OUT_PAINTED), 0u);
    } else {
      EXPECT_TRUE(outdated & CMPS_OUT_DIRTY);
      EXPECT_FALSE(outdated & (CMPS_OUT_WHOLE_PAGE | CMPS_OUT_FULL));
      EXPECT_GE(Layout().cmps.dirtyArea.top, 50) << "the first block is not painted again";
    }
  }
}

TEST_F(PageMutations, RemovingALoadedFrameClosesItsPageAndAChangedOneDrainsItsQueue) {
  Load("<body><iframe id=f src=inner.html></iframe></body>");
  HTML_ELMT* frame = E("f");
  ASSERT_TRUE(frame->document);
  DCMT* inner = frame->document;
  inner->AppendBytes(reinterpret_cast<const unsigned char*>("<p id=p>inner"), 13);
  inner->state = DocumentComplete;
  ASSERT_TRUE(inner->Specialize(nullptr, 0));
  PAGE* guest = static_cast<PAGE*>(*inner->handler);
  ASSERT_TRUE(guest);
  ASSERT_EQ(page->InstallGuest(guest), 1);
  frame->elementFlags |= HTML_ELMT_FRAMED;
  // A change of the frame element drains the frame page's own queue.
  HTML_ELMT* body = guest->tree.LayBasicNode(HTML_TAG_BODY);
  guest->RegisterMutation(body);
  page->RegisterMutation(frame);
  page->ProcessMutations();
  EXPECT_EQ(guest->mutationCount, 0u);
  EXPECT_FALSE(inner->IsInactive());
  // Removed: the frame page's session closes and the guest list forgets it.
  page->tree.RemoveNode(frame);
  page->RegisterMutation(frame);
  page->ProcessMutations();
  EXPECT_TRUE(inner->IsInactive());
  for (long i = 0; i < page->guests.count; ++i) EXPECT_NE(page->guests.data[i], guest);
}

TEST_F(PageMutations, ReflectionWorksOnlyForLaidOutElementsInTheDocument) {
  Load("<body><div id=a>x</div><div id=gone>y</div></body>");
  HTML_ELMT *a = E("a"), *gone = E("gone");
  a->redraw |= HTML_REDRAW_RESTYLE;
  page->RegisterMutation(a);
  // A reflection query drains the queue first.
  page->UpdateReflection(a, 1);
  EXPECT_EQ(page->mutationCount, 0u);
  page->tree.RemoveNode(gone);
  gone->redraw |= 0x100;
  page->RegisterMutation(a);
  EXPECT_EQ(page->UpdateReflection(gone, 0), 0u) << "outside the document";
  EXPECT_EQ(page->mutationCount, 1u) << "nothing drained";
  EXPECT_EQ(page->UpdateReflection(nullptr, 1), 0u);
  document->SetStateFlags(StateInactive);
  EXPECT_EQ(page->UpdateReflection(a, 0), 0u);
  EXPECT_EQ(page->mutationCount, 1u);
}

TEST_F(PageMutations, DetailsToggleFiresOnlyWhenTheShownStateChanges) {
  Load("<body><details id=d><summary>s</summary>x</details></body>");
  HTML_ELMT* d = E("d");
  d->hooked |= uint64_t(1) << HookToggle;
  page->ToggleDetails(d, PAGE::ToggleOpen | PAGE::ToggleByUser);
  ASSERT_EQ(Scripts().Count(HookToggle), 1u);
  EXPECT_TRUE(ElementAttribute(d, u"open"));
  // A script sets the attribute to what is shown: no toggle.
  page->RegisterMutation(d);
  page->ProcessMutations();
  EXPECT_EQ(Scripts().Count(HookToggle), 1u);
  page->ToggleDetails(d, PAGE::ToggleOpen);
  EXPECT_FALSE(ElementAttribute(d, u"open"));
  EXPECT_EQ(Scripts().Count(HookToggle), 2u);
  page->ToggleDetails(nullptr, PAGE::ToggleOpen);
}

TEST_F(PageMutations, ThreeScrollsWithinAMillisecondGiveOneScrollHook) {
  Load("<body onscroll=s()><p>x</p></body>");
  HTML_ELMT* body = page->tree.LayBasicNode(HTML_TAG_BODY);
  body->hooked |= uint64_t(1) << HookScroll;
  Scripts().hooks.clear();
  Scripts().observers.clear();
  for (int i = 0; i < 3; ++i) page->ScheduleReubication(PAGE::ReubicateScroll);
  EXPECT_EQ(Scripts().Count(HookScroll), 0u);
  Advance(1);
  EXPECT_EQ(Scripts().Count(HookScroll), 1u);
  EXPECT_EQ(std::count(Scripts().observers.begin(), Scripts().observers.end(), 32u), 1);
  Advance(100);
  EXPECT_EQ(Scripts().Count(HookScroll), 1u);
  // An area change fires the resize hook and the resize observers.
  body->hooked |= uint64_t(1) << PAGE_HOOK_RESIZE;
  page->ScheduleReubication(PAGE::ReubicateArea);
  Advance(1);
  EXPECT_EQ(Scripts().Count(PAGE_HOOK_RESIZE), 1u);
  EXPECT_EQ(Scripts().observers.back(), 64u);
  // Other kinds do nothing.
  page->ScheduleReubication(7);
  EXPECT_EQ(page->reubicationDue, 0);
}

TEST_F(PageMutations, DraggingTheScrollBarNotifiesOnce150MsAfterTheLastMove) {
  Load("<body><p>x</p></body>");
  HTML_ELMT* body = page->tree.LayBasicNode(HTML_TAG_BODY);
  body->hooked |= uint64_t(1) << HookScroll;
  Scripts().hooks.clear();
  page->pointerMode = PAGE::PointerDraggingVertical;
  for (int ms = 0; ms < 2000; ms += 20) {
    page->ScheduleReubication(PAGE::ReubicateScroll);
    EXPECT_TRUE(page->flags & PAGE::RelocationDeferred);
    Advance(20);
  }
  EXPECT_EQ(Scripts().Count(HookScroll), 0u) << "nothing while the bar moves";
  page->pointerMode = 0;
  Advance(129);
  EXPECT_EQ(Scripts().Count(HookScroll), 0u);
  Advance(1);
  EXPECT_EQ(Scripts().Count(HookScroll), 1u);
  EXPECT_FALSE(page->flags & PAGE::RelocationDeferred);
  Advance(1000);
  EXPECT_EQ(Scripts().Count(HookScroll), 1u);
}

TEST_F(PageMutations, AnEarlyTickDoesNothingAndNothingIsScheduledBeforeTheLoad) {
  Load("<body><p>x</p></body>");
  page->reubicationDue = ClockMs() + 500;
  page->SetFlags(PAGE::ScrollPending);
  page->BroadcastReubication();
  EXPECT_TRUE(page->flags & PAGE::ScrollPending);
  page->reubicationDue = 0;
  page->ClearFlags(unsigned(PAGE::Loaded) | PAGE::ScrollPending);
  page->ScheduleReubication(PAGE::ReubicateScroll);
  EXPECT_FALSE(page->flags & PAGE::ScrollPending);
}

TEST_F(PageMutations, ForgettingAnElementDropsTheReferencesToItsSubtree) {
  Load("<body><div id=outer><a id=link href=x>l</a></div><p id=p>p</p></body>");
  HTML_ELMT *outer = E("outer"), *link = E("link"), *p = E("p");
  page->focus = link;
  page->target = link;
  link->state |= PAGE_MARK_APPLIED;
  page->ForgetElement(outer);
  EXPECT_EQ(page->focus, nullptr);
  EXPECT_EQ(page->target, nullptr);
  page->focus = p;
  page->ForgetElement(link);
  EXPECT_EQ(page->focus, p);
  EXPECT_FALSE(link->state & PAGE_MARK_APPLIED);
  page->ForgetElement(nullptr);
}

}  // namespace
