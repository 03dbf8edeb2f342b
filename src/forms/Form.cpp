// The form window: opening by id, placement, input routing, conclusion and
// the waits of RunForm.
#include "forms/Form.h"

#include "sys/Network.h"
#include "sys/System.h"
#include "core/Literals.h"
#include "widgets/Globals.h"

// ---- the handshake --------------------------------------------------------------------------

void FORM_WAIT::Retain() { refs.fetch_add(1, std::memory_order_relaxed); }

// The form and a waiting RunForm each hold a share and may finish in either order; the last to
// drop deletes. acq_rel makes the other holder's writes visible before the delete.
void FORM_WAIT::Drop() {
  if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

// ---- commands -------------------------------------------------------------------------------

unsigned FormCommandBit(unsigned command) {
  switch (command) {
    case CmdOpen: return FrOpen;
    case CmdView: return FrView;
    case CmdNewVariant: return FrNewVariant;
    case CmdCompress: return FrCompress;
    case CmdCopy: return FrCopy;
    case CmdCut: return FrCut;
    case CmdLink: return FrLink;
    case CmdFindFirst: return FrFindFirst;
    case CmdFindNext: return FrFindNext;
    case CmdSelect: return FrSelect;
    case CmdRemove: return FrRemove;
    default: return 0;
  }
}

// ---- the form -------------------------------------------------------------------------------

FORM::FORM()
    : VIEW(2), content(nullptr), resultBits(0), formFlags(0), handshake(new FORM_WAIT), looping(0), erased(0),
      handling(0), erasePending(0) {
  kind = 3;
  position.Set(NoCoordinate, NoCoordinate);
}

FORM::~FORM() {
  delete content;
  content = nullptr;
  if (handshake) handshake->Drop();
}

void FORM::Erase() {
  if (handling) {
    // Closed inside one of its own handlers with no loop to carry the erase
    // (the loop posts it): the content and the form live until it returns.
    erasePending = 1;
    return;
  }
  delete content;
  content = nullptr;
  resultBits = 0;
  formFlags = 0;
  if (looping) {
    // The loop that RunForm runs on this form still reads it when the
    // erase returns: the form is only reset here and deleted by RunForm.
    mode = 0;
    erased = 1;
  }
  VIEW::Erase();  // deletes a heap-owned form
}

// Tries the places in order: last rectangle, stored position, at the pointer, beside the parent,
// over the parent, middle of the screen. A flag whose data is absent falls through to the next.
AREA FORM::Place(const PLACE& p, unsigned flags) {
  int w = p.size.x, h = p.size.y;
  if (w <= 0 || h <= 0) w = 500, h = 350;
  if ((flags & FfLastRectangle) && p.last.IsValid()) return p.last;
  if ((flags & FfStoredPosition) && p.stored.x != NoCoordinate && p.stored.y != NoCoordinate)
    return AREA(p.stored.x, p.stored.y, p.stored.x + w, p.stored.y + h);
  if (p.hasParent) {
    int X = p.parent.left, Y = p.parent.top;
    int W = p.parent.right - p.parent.left, H = p.parent.bottom - p.parent.top;
    if ((flags & FfAtPointer) && p.pointerInside) {
      int left = X + p.pointer.x + 1, top = Y + p.pointer.y + 1;
      return AREA(left, top, left + w, top + h);
    }
    if (flags & FfBesideParent) {
      // The form takes the parent's own size here, not p.size. Parent at 100, 600 wide, on a 1920
      // screen: 1220 free exceeds 603, so it spans 703 to 1303. Without room to the right or below
      // it overlaps, shifted by 50.
      if (p.screen.x - (X + W) > W + 3) return AREA(X + W + 3, Y, X + 2 * W + 3, Y + H);
      if (p.screen.y - (Y + H) > H + 3) return AREA(X, Y + H + 3, X + W, Y + 2 * H + 3);
      return AREA(X + 50, Y + 50, X + W + 50, Y + H + 50);
    }
    int left, top;
    // Centred over a wider parent, otherwise 50 in from the parent's left edge. In the first
    // branch top may lie above the parent: H 300 and h 350 give Y - 25.
    if (W > w) {
      left = X + (W - w) / 2;
      top = Y + (H - h) / 2;
    } else {
      left = X + 50;
      top = H > h ? Y + (H - h) / 2 : Y + 50;
    }
    return AREA(left, top, left + w, top + h);
  }
  int left = (p.screen.x - w) / 2, top = (p.screen.y - h) / 2;
  return AREA(left, top, left + w, top + h);
}

int FORM::Open(unsigned id, const char16_t* text, VRNT value, VIEW* from, unsigned viewFlags, VIEW_CLNT* by,
               unsigned code, unsigned flags) {
  formFlags = flags | FfAlways | (text ? unsigned(FfCaption) : 0u);
  // The client gets the value at once with result 1 and no window opens. The 0 makes LaunchHeld
  // delete the form, so a launcher sees the same null as after a failure.
  if (by && (flags & FfDelegate)) {
    by->OnFormResult(code, value, 1);
    return 0;
  }
  if (by && !by->NeedConsultant(code, viewFlags)) return 0;
  content = MakeFormContent(id);
  if (!content) return 0;
  VRNT copy(value);
  if (!content->Configure(0, text, copy, this, formFlags)) return 0;
  // Read after Configure, because a content may add flags there, as FONT_SLCT does with
  // FfResizable.
  unsigned contentFlags = content->containerFlags;
  unsigned windowFlags = viewFlags;
  if (!(viewFlags & (FvNoFocus | unsigned(DontShow)))) windowFlags |= TakeFocus;
  if (contentFlags & FfNoTitleBar) windowFlags |= Borderless;
  if (contentFlags & FfResizable) windowFlags |= Resizable | RepaintOnShrink;
  minimum = content->LayMinimumSize();
  PLACE p;
  p.size.Set(content->Width(), content->Height());
  for (int i = 0; i < 4; ++i) (&p.last.left)[i] = Global.settings.formArea[i];
  p.stored.Set(Global.dialogX, Global.dialogY);
  p.screen.Set(System.screenWidth, System.screenHeight);
  if (from) {
    p.hasParent = 1;
    p.parent = AREA(from->position.x, from->position.y, from->position.x + from->size.x,
                    from->position.y + from->size.y);
    // A parent not shown yet (a wait shown a moment ago) has no place of its
    // own: where it was asked to be.
    if (from->position.x == NoCoordinate || from->position.y == NoCoordinate) {
      p.parent = from->area;
      if (!p.parent.IsValid()) p.hasParent = 0;
    }
    PAIR at;
    if ((flags & FfAtPointer) && from->window.window && from->window.ContainsCursor(at)) {
      p.pointerInside = 1;
      p.pointer = at;
    }
  }
  AREA rectangle = Place(p, flags);
  ICON* picture = (viewFlags & FvNoIcon) ? nullptr : &Global.icons[1];
  return VIEW::Open(content->label.data, rectangle, from, windowFlags, by, code, &Global.cursors[0], picture);
}

int FORM::Close() {
  if (state & CloseGuard) return 0;
  if (content && !content->MayClose()) return 0;
  // Set before Finish, whose callbacks may call Close again: that call returns 0 and the result is
  // delivered once. Withdraw honours the same guard.
  state |= CloseGuard;
  Finish();
  return VIEW::Close();
}

void FORM::Withdraw() {
  // Ended by a bare 257: the result and the waiter are owed all the same.
  if (!(state & CloseGuard)) {
    state |= CloseGuard;
    Finish();
  }
  VIEW::Withdraw();
}

void FORM::Finish() {
  // With no conclusion yet (top bit clear) the content is asked for one. FrNoClose is the bit that
  // keeps OnWidgetNotify from calling Close.
  if (content && int32_t(resultBits) >= 0) content->Conclude(FrNoClose);
  if (formFlags & FfLastRectangle) {
    // Where the window is, or where it was asked to be while the system has not told yet.
    AREA r = position.x == NoCoordinate ? area
                                   : AREA(position.x, position.y, position.x + size.x, position.y + size.y);
    Global.lock.On();
    Global.settings.formArea[0] = r.left;
    Global.settings.formArea[1] = r.top;
    Global.settings.formArea[2] = r.right;
    Global.settings.formArea[3] = r.bottom;
    Global.lock.Off();
  }
  Hide(0);
  // The client has the result before the wake is signalled, because ConfirmQuestion reads it from
  // the client as soon as RunForm returns.
  if (client) client->OnFormResult(key, resultValue, resultBits);
  handshake->wake.Signal();
}

void FORM::Distribute() {
  if (!content) return;
  content->SetArea(AREA(0, 0, size.x, size.y), 0);
  PAIR smallest = content->LayMinimumSize();  // may follow the layout (a wing shown)
  if (smallest != minimum) SetMinimumSize(smallest);
}

void FORM::Render(AREA a) {
  if (content) content->Render(a);
  else VIEW::Render(a);
}

void FORM::OnWidgetNotify(WDGT*, unsigned, VRNT const& value, void* data, unsigned code) {
  // The pointer argument carries a plain number: result bits for a conclusion, a command for a
  // click.
  unsigned number = unsigned(reinterpret_cast<uintptr_t>(data));
  if (code & WnConclusion) {
    resultValue.Free();
    resultValue = value;
    resultBits = number | FrConcluded;
    if (!(number & FrNoClose)) Close();
    return;
  }
  if ((code & WnClick) && client) {
    unsigned bit = FormCommandBit(number);
    if (bit) client->OnFormResult(key, value, bit);
  }
}

// ---- input: the view first, then the content ----------------------------------------------

#define FORM_ROUTE(Handler, Record)                                                    \
  int FORM::Handler(Record& e) {                                                       \
    ++handling;                                                                        \
    int taken = VIEW::Handler(e) || (!erasePending && content && content->Handler(e)); \
    return Handled(taken);                                                             \
  }
// The content sees only what the view did not take. handling counts the handlers in progress, so
// an Erase made inside one is put off; erasePending then keeps the event from a content about to
// go. Handled comes last, since it may delete the form.
FORM_ROUTE(OnFocusIn, FCLZ_EVNT)
FORM_ROUTE(OnFocusOut, FCLZ_EVNT)
FORM_ROUTE(OnKeyPress, KYBD_EVNT)
FORM_ROUTE(OnKeyRelease, KYBD_EVNT)
FORM_ROUTE(OnButtonPress, CRSR_EVNT)
FORM_ROUTE(OnButtonRelease, CRSR_EVNT)
FORM_ROUTE(OnCursorMove, CRSR_EVNT)
FORM_ROUTE(OnCursorEnter, CRSR_EVNT)
FORM_ROUTE(OnCursorLeave, CRSR_EVNT)
FORM_ROUTE(OnMessage, MSSG_EVNT)
#undef FORM_ROUTE

int FORM::OnIdle(unsigned ticks) {
  ++handling;
  int taken = VIEW::OnIdle(ticks) || (!erasePending && content && content->OnIdle(ticks));
  return Handled(taken);
}

int FORM::Handled(int taken) {
  // Only the outermost handler carries out the erase: with two nested, the count goes 2, 1, 0 and
  // the first return leaves erasePending set. At 0 Erase no longer defers.
  if (--handling || !erasePending) return taken;
  erasePending = 0;
  Erase();  // may delete the form
  return taken;
}

// ---- opening --------------------------------------------------------------------------------

namespace {
// LaunchForm; with held, the caller keeps a share of the form's handshake,
// taken before the window can close.
FORM* LaunchHeld(unsigned id, const char16_t* caption, VRNT value, VIEW* parent, unsigned viewFlags,
                 VIEW_CLNT* client, unsigned code, unsigned flags, FORM_WAIT** held) {
  FORM* form = new FORM;
  if (!form) return nullptr;
  if (held) {
    *held = form->handshake;
    (*held)->Retain();
  }
  // Refusal, delegation and failure all end here. The held share is dropped and nulled, then the
  // form's destructor drops its own, which frees the handshake.
  if (!form->Open(id, caption, value, parent, viewFlags, client, code, flags)) {
    if (held) {
      (*held)->Drop();
      *held = nullptr;
    }
    delete form;
    return nullptr;
  }
  return form;
}
}  // namespace

FORM* LaunchForm(unsigned id, const char16_t* caption, VRNT value, VIEW* parent, unsigned viewFlags,
                 VIEW_CLNT* client, unsigned code, unsigned flags) {
  return LaunchHeld(id, caption, value, parent, viewFlags, client, code, flags, nullptr);
}

int RunForm(unsigned id, const char16_t* caption, VRNT value, VIEW* parent, unsigned viewFlags, VIEW_CLNT* client,
            unsigned code, SPWN* worker, unsigned flags) {
  // The loop thread cannot sleep on the wake: it delivers the very events that close the form. So
  // it runs the dispatch loop for this form itself, while other threads wait below.
  if (Platform && System.IsLoopThread()) {
    FORM* form = LaunchHeld(id, caption, value, parent, viewFlags, client, code, flags, nullptr);
    if (!form) return 0;
    form->looping = 1;
    System.DispatchEvents(*form);
    form->looping = 0;
    if (form->erased) {
      delete form;
    } else if (form->state & VIEW::Closing) {
      // Closed by the window system: its erase message went with the window.
      form->Erase();
    }
    return 1;
  }
  FORM_WAIT* wait = nullptr;
  if (!LaunchHeld(id, caption, value, parent, viewFlags, client, code, flags, &wait)) return 0;
  // From here on only the handshake is touched: the form may be gone.
  WAKE* previous = nullptr;
  int bound = 0;
  if (worker) {
    worker->lock.On();
    // The worker's externalWake is pointed at this wait, so that stopping the worker can end it.
    // The earlier wake is kept for nested waits.
    if (worker->state > 0) {
      previous = worker->externalWake;
      worker->externalWake = &wait->wake;
      bound = 1;
    }
    worker->lock.Off();
    // A worker whose state is not above 0 does not wait: the share is given back, and the form
    // runs on without it.
    if (!bound) {
      wait->Drop();
      return 1;
    }
  }
  // Ends with the signal, or early when this thread's worker is stopped.
  wait->wake.WhenEver();
  if (bound) {
    worker->lock.On();
    // Put back only if it is still ours, so a wake set meanwhile survives. This must precede Drop,
    // which may free the wake that externalWake points to.
    if (worker->externalWake == &wait->wake) worker->externalWake = previous;
    worker->lock.Off();
  }
  wait->Drop();
  return 1;
}

void DisplayNotice(const char16_t* message, const char16_t* detail, VIEW* parent, unsigned viewFlags,
                   unsigned flags) {
  VRNT value;
  value.SetUnits(detail);
  if (!parent) parent = Global.focusedView;
  LaunchForm(FormNotice, message, value, parent, viewFlags, nullptr, 0, flags);
}

void RegisterSettingsNotices() {
  RegisterSettingsNotice([](const char16_t* message, const char16_t* detail) {
    VRNT value;
    value.SetUnits(detail);
    // RunForm rather than DisplayNotice: the caller is held until the notice is closed.
    RunForm(FormNotice, message, value, Global.focusedView, 0, nullptr, 0, nullptr, 0);
  });
}

void RegisterCertificatePrompts() {
  CertificateNotice = [](const char16_t* text, const char16_t* detail, WNDW_LSTN* owner) {
    // The cast holds only if owner really is a VIEW; a plain listener would be misread.
    DisplayNotice(text, detail, static_cast<VIEW*>(owner), CertificateNoticeFlags, 0);
  };
  CertificateQuestion = [](const char16_t* question, const char16_t* detail, WNDW_LSTN* owner) {
    return ConfirmQuestion(question, detail, static_cast<VIEW*>(owner), nullptr, CertificateQuestionFlags);
  };
}

int ConfirmQuestion(const char16_t* message, const char16_t* detail, VIEW* parent, SPWN* worker,
                    unsigned flags) {
  if (!parent) return 0;
  VRNT value;
  value.SetUnits(detail);
  VIEW_CLNT* client = parent;
  // Cleared so that an answer to an earlier question cannot pass for this one when the wait ends
  // early without a result.
  client->resultBits = 0;
  if (RunForm(FormQuestion, message, value, parent, WNDW_LSTN::Modal, client, QuestionResultCode, worker, flags) != 1)
    return 0;
  return (client->resultCode == QuestionResultCode && (client->resultBits & 1)) ? 1 : 0;
}

// ---- caption helpers ------------------------------------------------------------------------

void SplitCaption(const char16_t* caption, int titleLiteral, TEXT<char16_t>& title, TEXT<char16_t>& text) {
  long n = caption ? wstrlen(caption) : 0;
  for (long i = 0; i < n; ++i) {
    // Only the first 0x000B divides; later ones stay in text. At index 2 of five units, title gets
    // the first 2 and text the last 2. Without one the whole caption becomes text.
    if (caption[i] == 0x000B) {
      title.Load(caption, i);
      text.Load(caption + i + 1, n - i - 1);
      return;
    }
  }
  title = Literals[titleLiteral];
  text.Load(caption ? caption : u"", n);
}

PAIR MessageDialogSize(PAIR& t, int marginX, int marginY) {
  int sw = System.screenWidth, sh = System.screenHeight;
  int W = t.x + marginX > 500 ? t.x + marginX : 500;
  if (W > sw - 100) {
    t.x -= W - (sw - 100);
    W = sw - 100;
  }
  int H = t.y + marginY > 150 ? t.y + marginY : 150;
  if (H > sh - 200) {
    t.y -= H - (sh - 200);
    H = sh - 200;
  }
  return PAIR(W, H);
}

int SplitFields(const char16_t* text, TEXT<char16_t>* parts, int limit) {
  // Clearing first leaves the parts beyond the returned count empty. limit must be at least 1,
  // since parts[0] is filled without a check.
  for (int i = 0; i < limit; ++i) parts[i].Clear();
  if (!text) return 1;
  int count = 1;
  long start = 0, i = 0;
  for (;; ++i) {
    if (text[i] == 0x000C || text[i] == 0) {
      parts[count - 1].Load(text + start, i - start);
      // At the limit the rest is dropped: three fields with limit 2 give the first two and a count
      // of 2.
      if (text[i] == 0 || count == limit) break;
      ++count;
      start = i + 1;
    }
  }
  return count;
}
