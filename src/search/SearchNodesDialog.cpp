// The search nodes dialog (form 28): the searches kept in a subject.
#include "core/Literals.h"
#include "core/Tag.h"
#include "forms/FontChain.h"
#include "search/SearchForms.h"
#include "search/SearchKit.h"
#include "search/SearchPanels.h"
#include "widgets/Globals.h"

namespace {
enum : int { NodesWidth = 750, NodesHeight = 480 };
enum : uint32_t { NoSearchId = 0x80000000u, ListActivated = 0x400, ConcludeFlag = WnConclusion };

// While this is null, Configure goes straight to MakeSubjectSearches for a given record.
SRCH_SUBJECT* (*SubjectOf)(void*) = nullptr;

}  // namespace

void RegisterSearchSubjects(SRCH_SUBJECT* (*subjectOf)(void*)) { SubjectOf = subjectOf; }

// A negative index gives null, and so does one past the end, where the walk runs out of nodes.
SRCH* SRCH_LIST_SUBJECT::LaySearchAt(int index) {
  LIST<SRCH>::NODE* n = searches.first;
  for (int i = 0; n && i < index; ++i) n = n->next;
  return index >= 0 && n ? &n->item : nullptr;
}

void SRCH_LIST_SUBJECT::DropSearch(SRCH* search) {
  // The record lies inside its node, so it is matched by address, and the loop returns at once
  // instead of stepping on from a removed node.
  for (LIST<SRCH>::NODE* n = searches.first; n; n = n->next)
    if (&n->item == search) {
      searches.RemoveNode(n);
      return;
    }
}

SRCH_BASE_FORM::~SRCH_BASE_FORM() { ReleaseFontChain(list_font); }

int SRCH_BASE_FORM::Configure(unsigned newId, char16_t const* caption, VRNT value, WDGT_HLDR* h, unsigned flags) {
  WDGT_MNGR::Configure(newId, caption, value, h, flags | McDialog);
  if (label.IsEmpty()) SetLabel(Literals[LiteralSearchNodes], 0);
  // Any value other than a PRJC record leaves the subject null, and Configure then returns 0
  // before adding members.
  void* given = value.tag == Tag4("PRJC") && (value.flags & VRNT::Record) ? value.pointer : nullptr;
  subject = given && SubjectOf ? SubjectOf(given) : nullptr;
  if (given && !subject) {
    ownSubject = MakeSubjectSearches(static_cast<PRJC*>(given));
    subject = ownSubject.get();
  }
  if (!subject) return 0;
  if (!list_font) list_font = Global.fontEngine.GrantFont(u"HelveticaNeue", 2, 6, 13, nullptr);
  SetArea(AREA(0, 0, NodesWidth, NodesHeight), 0);
  list.Configure(SearchList, nullptr, VRNT(), this, WhInitialFocus);
  list.SetFont(list_font, 0);
  AddMember(&list, 15, 15, 230, 400, 0);
  AddMember(&view, 245, 0, 500, 480, 0);
  // The view stays hidden until the list reports a choice.
  view.SetVisible(0, 0);
  return 1;
}

void SRCH_BASE_FORM::LoadFields(unsigned phase) {
  list.ClearOptions();
  if (subject) {
    SRCH_HOLD hold(subject->LaySubjectLock());
    for (int i = 0; SRCH* n = subject->LaySearchAt(i); ++i) {
      SRCH& s = *n;
      // A skipped search still uses up its index. If search 1 of 0, 1 and 2 has no engines, the
      // options carry ids 0 and 2, which LaySearchAt can take unchanged.
      if (!s.question.count || !s.engines.count) continue;
      VRNT id;
      id.SetQuad(uint32_t(i));
      list.InsertOption(s.question.data, id, nullptr, -1, 0, 0);
    }
  }
  // This also closes the dialog after the last listed search has been deleted.
  if (!list.optionCount) {
    Conclude(CbCancelled);
    return;
  }
  WDGT_MNGR::LoadFields(phase);
}

void SRCH_BASE_FORM::OnWidgetNotify(WDGT* widget, unsigned memberId, VRNT const& v, void* data, unsigned code) {
  WDGT_MNGR::OnWidgetNotify(widget, memberId, v, data, code);
  if (memberId == SearchList) {
    if ((code & WnValue) && v.tag == VRNT::Quad && uint32_t(v.value) != NoSearchId && subject) {
      SRCH* chosen = nullptr;
      {
        SRCH_HOLD hold(subject->LaySubjectLock());
        chosen = subject->LaySearchAt(int(uint32_t(v.value)));
      }
      if (!chosen) return;
      shown = int(uint32_t(v.value));
      // The view is hidden while it switches searches, and drawn once it holds the new one.
      view.SetVisible(0, 0);
      view.Configure(SearchView, nullptr, VRNT(chosen, SRCH::Tag, VRNT::Record), this, 0);
      view.SetVisible(1, WfRender);
    } else if (code & ListActivated) {
      Focalize(&view, 0);
    }
    return;
  }
  if (memberId != SearchView || !(code & ConcludeFlag)) return;
  // The view's result bits travel in the data pointer itself; it is not an address to follow.
  unsigned bits = unsigned(reinterpret_cast<uintptr_t>(data));
  if ((bits & SearchDeleteBit) && (bits & CbAccepted)) {
    // The view lets go of the search before it is freed.
    view.Forget();
    if (subject) {
      SRCH_HOLD hold(subject->LaySubjectLock());
      // The search is found again by its index, so shown must still match the list as last loaded.
      if (SRCH* gone = subject->LaySearchAt(shown)) subject->DropSearch(gone);
    }
    shown = 0;
    // Removing a search moves the later ones down: after index 1 goes, the old 2 is 1. The ids
    // must be rebuilt before another choice.
    LoadFields(0);
    return;
  }
  if (bits & (CbAccepted | CbCancelled)) {
    // The view's value becomes the dialog's own before it closes, so the caller receives the
    // choice made inside the view.
    value = view.value;
    Conclude(bits);
  }
}

WDGT_MNGR* MakeSearchNodesDialog() { return new SRCH_BASE_FORM; }
