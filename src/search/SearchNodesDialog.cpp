// The search nodes dialog (form 28): the searches kept in a subject.
#include "core/Literals.h"
#include "core/Tag.h"
#include "forms/FontChain.h"
#include "search/SearchForms.h"
#include "search/SearchKit.h"
#include "widgets/Globals.h"

namespace {
enum : int { NodesWidth = 750, NodesHeight = 480 };
enum : uint32_t { NoSearchId = 0x80000000u, ListActivated = 0x400, ConcludeFlag = WnConclusion };

SRCH_SUBJECT* (*SubjectOf)(void*) = nullptr;

// The search of a list id: the cursor first, then from the head; a search
// found by the walk becomes the cursor.
LIST<SRCH>::NODE* FindSearch(LIST<SRCH>& searches, unsigned id) {
  if (searches.cursor && searches.cursor->uid == id) return searches.cursor;
  for (LIST<SRCH>::NODE* n = searches.first; n; n = n->next)
    if (n->uid == id) return searches.cursor = n;
  return nullptr;
}
}  // namespace

void RegisterSearchSubjects(SRCH_SUBJECT* (*subjectOf)(void*)) { SubjectOf = subjectOf; }

SRCH_BASE_FORM::~SRCH_BASE_FORM() { ReleaseFontChain(list_font); }

int SRCH_BASE_FORM::Configure(unsigned newId, char16_t const* caption, VRNT value, WDGT_HLDR* h, unsigned flags) {
  WDGT_MNGR::Configure(newId, caption, value, h, flags | McDialog);
  if (label.IsEmpty()) SetLabel(Literals[LiteralSearchNodes], 0);
  void* given = value.tag == Tag4("PRJC") && (value.flags & VRNT::Record) ? value.pointer : nullptr;
  subject = given && SubjectOf ? SubjectOf(given) : nullptr;
  if (!subject) return 0;
  if (!list_font) list_font = Global.fontEngine.GrantFont(u"HelveticaNeue", 2, 6, 13, nullptr);
  SetArea(AREA(0, 0, NodesWidth, NodesHeight), 0);
  list.Configure(SearchList, nullptr, VRNT(), this, WhInitialFocus);
  list.SetFont(list_font, 0);
  AddMember(&list, 15, 15, 230, 400, 0);
  AddMember(&view, 245, 0, 500, 480, 0);
  view.SetVisible(0, 0);
  return 1;
}

void SRCH_BASE_FORM::LoadFields(unsigned phase) {
  list.ClearOptions();
  if (subject) {
    SRCH_HOLD hold(subject->LaySubjectLock());
    for (LIST<SRCH>::NODE* n = subject->LaySearches().first; n; n = n->next) {
      SRCH& s = n->item;
      if (!s.question.count || !s.engines.count) continue;
      VRNT id;
      id.SetQuad(n->uid);
      list.InsertOption(s.question.data, id, nullptr, -1, 0, 0);
    }
  }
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
        if (LIST<SRCH>::NODE* n = FindSearch(subject->LaySearches(), unsigned(v.value))) chosen = &n->item;
      }
      if (!chosen) return;
      shown = int(uint32_t(v.value));
      view.SetVisible(0, 0);
      view.Configure(SearchView, nullptr, VRNT(chosen, SRCH::Tag, VRNT::Record), this, 0);
      view.SetVisible(1, WfRender);
    } else if (code & ListActivated) {
      Focalize(&view, 0);
    }
    return;
  }
  if (memberId != SearchView || !(code & ConcludeFlag)) return;
  unsigned bits = unsigned(reinterpret_cast<uintptr_t>(data));
  if ((bits & SearchDeleteBit) && (bits & CbAccepted)) {
    // The view lets go of the search before it is freed.
    view.Forget();
    if (subject) {
      SRCH_HOLD hold(subject->LaySubjectLock());
      LIST<SRCH>& searches = subject->LaySearches();
      if (LIST<SRCH>::NODE* n = FindSearch(searches, unsigned(shown))) searches.RemoveNode(n);
    }
    shown = 0;
    LoadFields(0);
    return;
  }
  if (bits & (CbAccepted | CbCancelled)) {
    value = view.value;
    Conclude(bits);
  }
}

WDGT_MNGR* MakeSearchNodesDialog() { return new SRCH_BASE_FORM; }
