// The search engine dialog (form 27).
#include "core/Literals.h"
#include "core/Tag.h"
#include "search/SearchForms.h"

namespace {
enum : int { EngineWidth = 500, EngineHeight = 275, CaptionColumn = 90, FieldWidth = 435, ButtonWidth = 120 };

VRNT Bytes(TEXT<char>& text) {
  VRNT v;
  v.Lend(&text);
  return v;
}
}  // namespace

// Destroying the job joins its thread, so closing the dialog while learning runs waits here until
// that thread ends.
CRWL_FORM::~CRWL_FORM() { learning.reset(); }

int CRWL_FORM::Configure(unsigned newId, char16_t const* caption, VRNT value, WDGT_HLDR* h, unsigned flags) {
  WDGT_MNGR::Configure(newId, caption, value, h, flags | McDialog);
  inserting = (flags & EngineIsNew) != 0;
  if (label.IsEmpty()) SetLabel(Literals[inserting ? LiteralInsertEngine : LiteralEngineProperties], 0);
  // The entry is held by pointer and edited in place by DumpFields, so it must outlive the dialog.
  // A value that is not a CRWL record gives null, and Configure returns 0 before it sets up any
  // member.
  entry = value.tag == Tag4("CRWL") && (value.flags & VRNT::Record) ? static_cast<CRWL*>(value.pointer) : nullptr;
  if (!entry) return 0;
  SetArea(AREA(0, 0, EngineWidth, EngineHeight), 0);
  frame.Configure(0, nullptr, VRNT(), this, 0);
  AddMember(&frame, 12, 12, 476, 199, 0);
  TEXT_WDGT* fields[3] = {&name, &address, &query};
  static const int literals[3] = {LiteralNamePrompt, LiteralAddressPrompt, LiteralEngineQuery};
  // The three ids run on from EngineName in array order. Only the first field has a fixed place;
  // the later ones, the check box and the refresh button are placed from the member added before
  // them, so the order of the AddMember calls is part of the layout.
  for (int i = 0; i < 3; ++i) {
    fields[i]->Configure(EngineName + unsigned(i), Literals[literals[i]], VRNT(), this, i == 0 ? WhInitialFocus : 0);
    fields[i]->captionWidth = CaptionColumn;
    fields[i]->captionFixed = 1;
    if (i == 0)
      AddMember(fields[i], 27, 27, FieldWidth, 0, 0);
    else
      AddMember(fields[i], 0, 15, FieldWidth, 0, MfLeftOfPrevious | MfBottomOfPrevious);
  }
  automatic.Configure(EngineAutomatic, Literals[LiteralAutomaticQuery], VRNT(), this, 0);
  AddMember(&automatic, 0, 15, 0, 0, MfLeftOfPrevious | MfBottomOfPrevious);
  refresh.Configure(EngineRefresh, Literals[LiteralRefresh], VRNT(), this, 0);
  AddMember(&refresh, 0, 12, ButtonWidth, 30, MfLeftOfPrevious | MfBottomOfPrevious);
  ok_button.Configure(DialogOkButton, Literals[LiteralOk], VRNT(), this, WhDefault);
  // The two buttons end 12 short of the right edge: 236 + 120 + 12 = 368, and 368 + 120 = 488 of
  // 500.
  AddMember(&ok_button, 236, 233, ButtonWidth, 30, 0);
  cancel_button.Configure(DialogCancelButton, Literals[LiteralCancel], VRNT(), this, 0);
  AddMember(&cancel_button, 368, 233, ButtonWidth, 30, 0);
  return 1;
}

void CRWL_FORM::LoadFields(unsigned phase) {
  if (!entry || inserting) {
    automatic.SetSignaled(1, WfSilent);
  } else {
    VRNT v;
    name.SetValue(v.Assign(entry->name), WfSilent);
    address.SetValue(Bytes(entry->address), WfSilent);
    query.SetValue(Bytes(entry->query), WfSilent);
    // The entry stores the opposite of what the box shows: CRWL_MANUAL_QUERY set means the box is
    // off.
    automatic.SetSignaled((entry->flags & CRWL_MANUAL_QUERY) ? 0 : 1, WfSilent);
    // No field shows the kind. It waits in this member until DumpFields writes it back, unless
    // CollectLearning replaces it first.
    kind = entry->kind;
  }
  WDGT_MNGR::LoadFields(phase);
}

unsigned CRWL_FORM::DumpFields(unsigned) {
  if (!entry) return 0;
  entry->name = name.text;
  NarrowField(address.text, entry->address);
  NarrowField(query.text, entry->query);
  if (automatic.state & WsSignaled)
    entry->flags &= ~uint32_t(CRWL_MANUAL_QUERY);
  else
    entry->flags |= CRWL_MANUAL_QUERY;
  entry->kind = kind;
  return 0;
}

// Keeps the low eight bits of each code unit, so U+00E9 becomes the byte 0xE9 and the length stays
// the same.
void CRWL_FORM::NarrowField(const TEXT<char16_t>& text, TEXT<char>& out) {
  out.Clear();
  for (long i = 0; i < text.count; ++i) out.Append(int(char(text.data[i] & 0xFF)));
}

// Learns from the address as typed, not from the entry, which stays unchanged until DumpFields.
// Returns 0 when a job is still running, the address is empty or the job refuses to start.
int CRWL_FORM::StartLearning() {
  if (!entry || (learning && !learning->IsDone())) return 0;
  CRWL typed;
  NarrowField(address.text, typed.address);
  if (!typed.address.count) return 0;
  LIST<CRWL> one;
  one.AppendItem(&typed);
  if (!learning) learning = std::make_unique<CRWL_LEARNING_JOB>();
  if (!learning->Start(one)) return 0;
  refresh.SetEnabled(0, WfRender);
  return 1;
}

// Polled from OnIdle. Since IsDone is checked first, Join has only a finished thread to collect
// and does not hold up the interface.
int CRWL_FORM::CollectLearning() {
  if (!learning || !learning->IsDone()) return 0;
  LIST<CRWL>& learned = learning->Join();
  bool took = learning->Learned(0) && learned.first;
  if (took) {
    query.SetValue(Bytes(learned.first->item.query), WfRender);
    kind = learned.first->item.kind;
  }
  // The learned list lives inside the job, so it is read before this reset. The reset and the
  // enabling of the button also happen after a failure, which lets the user try again.
  learning.reset();
  refresh.SetEnabled(1, WfRender);
  return took ? 1 : 0;
}

int CRWL_FORM::OnIdle(unsigned ticks) {
  CollectLearning();
  return WDGT_MNGR::OnIdle(ticks);
}

void CRWL_FORM::OnWidgetNotify(WDGT* widget, unsigned memberId, VRNT const& v, void* data, unsigned code) {
  WDGT_MNGR::OnWidgetNotify(widget, memberId, v, data, code);
  if (!(code & WnClick)) return;
  if (memberId == DialogOkButton)
    Conclude(CbAccepted);
  else if (memberId == DialogCancelButton)
    Conclude(CbCancelled);
  else if (memberId == EngineRefresh)
    StartLearning();
}

WDGT_MNGR* MakeEngineDialog() { return new CRWL_FORM; }
