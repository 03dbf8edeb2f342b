// A page submits and resets its forms and moves the focus along its tab
// order. A submission becomes an address with the encoded data (the query,
// or the request body of a POST) followed through the form's target.
#include "composer/Composer.h"
#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "style/ElementConfigure.h"
#include "html/HtmlElement.h"
#include "style/FormSubmission.h"
#include "widgets/Widget.h"

namespace {

constexpr unsigned HookReset = 37, HookSubmit = 42;
constexpr unsigned ResetNotifyRedraw = 0x30000;
constexpr unsigned CompleteLayout = 0x4000;
// TabValue reads the order as an unsigned 16-bit number, so this is the largest value it can give.
// Tabulate treats it as "visit in tree order", 0 as "not a stop", and what lies between as an
// explicit tabindex.
constexpr uint16_t InDocumentOrder = 0xFFFF;

// Folds the atom's ASCII capitals but not the text's, so the text must be given in lower case. A
// null atom equals nothing.
bool Same(const ATOM* atom, const char* text) {
  if (!atom) return false;
  long i = 0;
  for (; text[i] && i < atom->item.count; ++i) {
    char16_t c = atom->item.data[i];
    if (c >= 'A' && c <= 'Z') c = char16_t(c | 0x20);
    if (c != char16_t(text[i])) return false;
  }
  // Both must end together: "pos" or "posts" in the atom does not equal "post".
  return !text[i] && i == atom->item.count;
}

// "UTF-8" as a whole word of an accept-charset list, in any case.
bool NamesUtf8(const ATOM* list) {
  static const char16_t word[] = u"utf-8";
  const char16_t* t = list->item.data;
  const long n = list->item.count;
  auto wordUnit = [](char16_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c > 127;
  };
  // The bound keeps t[i + k] inside the list. In "iso-8859-1, utf-8" (17 units) the match comes at
  // i = 12, the last place five units fit.
  for (long i = 0; i + 5 <= n; ++i) {
    long k = 0;
    while (k < 5) {
      char16_t c = t[i + k];
      if (c >= 'A' && c <= 'Z') c = char16_t(c | 0x20);
      if (c != word[k]) break;
      ++k;
    }
    if (k < 5) continue;
    // A letter, digit, underscore or non-ASCII unit on either side makes it part of a longer word:
    // "utf-80" and "xutf-8" are passed over, while a comma, a space or the list's end is accepted.
    if (i > 0 && wordUnit(t[i - 1])) continue;
    if (i + 5 < n && wordUnit(t[i + 5])) continue;
    return true;
  }
  return false;
}

// A form gives itself. From other elements the form links are climbed, past links that are not
// form tags, until a form or the end of the chain, which gives null.
HTML_ELMT* FormOf(HTML_ELMT* element) {
  if (!element) return nullptr;
  if (element->tag == HTML_TAG_FORM) return element;
  for (HTML_ELMT* f = element->form; f; f = f->form)
    if (f->tag == HTML_TAG_FORM) return f;
  return nullptr;
}

uint16_t TabValue(const HTML_ELMT* e) { return uint16_t(e->tabOrder); }

}  // namespace

// Asks for the control flag first, so a plain element inside a form gives null rather than that
// form's action.
ATOM* PAGE::LayFormAction(HTML_ELMT* control) {
  HTML_ELMT* form = control && (control->elementFlags & HTML_ELMT_CONTROL) ? FormOf(control) : nullptr;
  return form ? ElementAttribute(form, u"action") : nullptr;
}

// Returns 1 once the address has gone to FollowAnchor, whatever that call gives back. The refusals
// before it return 0 and follow nothing.
int PAGE::SubmitForm(HTML_ELMT* element, unsigned fetchFlags) {
  if (!element || !(permissions & MayShowForms)) return 0;
  HTML_ELMT* form = element->tag == HTML_TAG_FORM ? element
                    : (element->elementFlags & HTML_ELMT_CONTROL) ? FormOf(element) : nullptr;
  if (!form) return 0;
  // Runs before the attributes and fields are read, so what a handler changes in them goes into
  // this submission. A negative result cancels it.
  if (form->HasHooking(HookSubmit, 0) && ExecuteHook(HookSubmit, form, element, 0) < 0) return 0;
  ATOM* action = ElementAttribute(form, u"action");
  if (!action) return 0;
  ATOM* method = ElementAttribute(form, u"method");
  unsigned methodFlag, kind;
  // A missing method counts as GET, and enctype is then not looked at. A method that is neither
  // GET nor POST is refused.
  if (!method || Same(method, "get")) {
    methodFlag = FollowGet;
    kind = FORM_ENCODE_URL;
  } else if (Same(method, "post")) {
    methodFlag = FollowRequestBody;
    ATOM* enctype = ElementAttribute(form, u"enctype");
    // An unknown enctype gives kind 0, which the test below turns into a refusal instead of
    // sending the data in another encoding.
    kind = !enctype ? FORM_ENCODE_URL
           : Same(enctype, "application/x-www-form-urlencoded") ? FORM_ENCODE_URL
           : Same(enctype, "multipart/form-data")               ? FORM_ENCODE_MULTIPART
                                                                : 0u;
  } else {
    return 0;
  }
  if (!kind) return 0;
  unsigned charset;
  // An accept-charset list that names UTF-8 wins. A list without it takes the configured charset
  // even in a UTF-8 document, whose own charset counts just when the attribute is absent.
  if (ATOM* accept = ElementAttribute(form, u"accept-charset"))
    charset = NamesUtf8(accept) ? unsigned(FORM_CHARSET_UTF8) : PageSettings.formCharset;
  else
    charset = document->charset == FORM_CHARSET_UTF8 ? unsigned(FORM_CHARSET_UTF8) : PageSettings.formCharset;
  TEXT<char> data;
  // The control that caused the submission is passed along; submitting through the form element
  // itself passes null.
  if (!EncodeFormData(form, element == form ? nullptr : element, kind, charset, &data, nullptr)) return 0;
  TEXT<char> address;
  UNCD::EncodeUtf8(action->item.data, int(action->item.count), address);
  // The action's own query is dropped: "find?x=1" with the data "q=a" becomes "find?q=a". The data
  // of a POST travels behind the "?" too, and FollowRequestBody tells FollowAnchor so.
  long cut = 0;
  while (cut < address.count && address.data[cut] != '?') ++cut;
  TEXT<char> target(address.data, cut);
  target.Append("?");
  if (data.count) target.Append(data.data, data.count);
  ATOM* name = ElementAttribute(form, u"target");
  if (!name) name = baseTarget;
  // Just two of the caller's flags are let through; method and encoding come from the form, so a
  // caller cannot contradict them.
  const unsigned flags = (fetchFlags & (FollowByUser | FollowScriptSubmit)) | methodFlag |
                         (kind == FORM_ENCODE_MULTIPART ? FollowMultipart : FollowUrlEncoded) | FollowFresh;
  FollowAnchor(target.data ? target.data : "?", FollowAnyPage, flags, name ? name->item.data : nullptr, 0, 0);
  return 1;
}

// Unlike in SubmitForm, the hook's result is not used: a handler runs before the values are reset
// but cannot stop it.
int PAGE::ResetForm(HTML_ELMT* element) {
  HTML_ELMT* form = element && element->tag == HTML_TAG_FORM ? element
                    : element && (element->elementFlags & HTML_ELMT_CONTROL) ? FormOf(element) : nullptr;
  if (!form) return 0;
  if (form->HasHooking(HookReset, HTML_HOOK_OWN_DOCUMENT)) ExecuteHook(HookReset, form, nullptr, PAGE_MODE_BODY);
  // The walk runs on to the end of the document, not the end of the form's subtree. FormOf decides
  // what belongs, so a control placed elsewhere but linked to this form is reset too.
  HTML_NODE* start = form->branch ? form->branch : form->LayNextNode();
  for (HTML_NODE* n = start; n; n = n->LayNextNode()) {
    HTML_ELMT* e = n->AsElement();
    if (e && e != form && e->widget && FormOf(e) == form) e->widget->ResetValue(ResetNotifyRedraw);
  }
  return 1;
}

// The sign of the direction chooses forward or backward; 0 does nothing. Returns 1 when an element
// received the focus.
int PAGE::Tabulate(int direction) {
  if (!direction || !tree.root) return 0;
  HTML_CMPS* cmps = Composer();
  // Without a composer everything counts as shown. A box of four zeros also does; another box
  // needs width left after its side margins: 20 wide with margins of 10 and 10 leaves 0 and is
  // skipped.
  auto shown = [&](HTML_ELMT* e) {
    if (!cmps) return true;
    PLOT* p = cmps->ShownPlot(e);
    if (!p) return false;
    const AREA& b = p->box;
    const bool empty = !b.left && !b.top && !b.right && !b.bottom;
    return empty || b.right - b.left - p->margins[0] - p->margins[2] > 0;
  };
  auto stop = [&](HTML_NODE* n) -> uint16_t {
    HTML_ELMT* e = n ? n->AsElement() : nullptr;
    return e && TabValue(e) && shown(e) ? TabValue(e) : 0;
  };
  auto unfinished = [&] { return cmps && cmps->resumeElement; };
  // The element with the smallest (largest) positive tabindex above (below) a bound.
  auto positive = [&](int above, int below, bool smallest) -> HTML_ELMT* {
    HTML_ELMT* best = nullptr;
    int value = 0;
    for (HTML_NODE* n = tree.root; n; n = n->LayNextNode()) {
      uint16_t v = stop(n);
      // Both bounds are exclusive. Callers pass 0 and 0x10000 for an open range, since no 16-bit
      // value reaches 0x10000.
      if (!v || v == InDocumentOrder || v <= above || v >= below) continue;
      if (!best || (smallest ? v < value : v > value)) best = n->AsElement(), value = v;
    }
    return best;
  };
  auto firstInOrder = [&](HTML_NODE* after) -> HTML_ELMT* {
    for (HTML_NODE* n = after ? after->LayNextNode() : tree.root; n; n = n->LayNextNode())
      if (stop(n) == InDocumentOrder) return n->AsElement();
    return nullptr;
  };
  auto lastInOrder = [&]() -> HTML_ELMT* {
    HTML_ELMT* last = nullptr;
    for (HTML_NODE* n = tree.root; n; n = n->LayNextNode())
      if (stop(n) == InDocumentOrder) last = n->AsElement();
    return last;
  };
  auto previousInOrder = [&](HTML_NODE* from) -> HTML_ELMT* {
    HTML_ELMT* last = nullptr;
    for (HTML_NODE* n = tree.root; n && n != from; n = n->LayNextNode())
      if (stop(n) == InDocumentOrder) last = n->AsElement();
    return last;
  };
  // The first round starts at the focus, the second from nowhere, which wraps around. With stops
  // 1, 2 and an in-order A, going forward from A finds nothing in round one and 1 in round two.
  for (int round = 0; round < 2; ++round) {
    HTML_ELMT* from = round == 0 ? focus : nullptr;
    HTML_ELMT* found = nullptr;
    const uint16_t t = from ? TabValue(from) : 0;
    if (direction > 0) {
      if (from && (t == InDocumentOrder || t == 0)) {
        found = firstInOrder(from);
        // Elements further on may have no plot while layout is unfinished, so shown() would reject
        // them. The search is repeated after a rebuild.
        if (!found && unfinished() && cmps->Rebuild(nullptr, CompleteLayout)) found = firstInOrder(from);
      } else if (from) {
        found = positive(t, 0x10000, true);
        if (!found) found = firstInOrder(nullptr);
      } else {
        found = positive(0, 0x10000, true);
        if (!found) found = firstInOrder(nullptr);
      }
    } else {
      // Explicit values come before the in-order elements, so going back from the smallest finds
      // nothing and the next round wraps to the last in-order element.
      if (from && t != InDocumentOrder && t != 0) {
        found = positive(0, t, false);
      } else if (from) {
        found = previousInOrder(from);
        if (!found) found = positive(0, 0x10000, false);
      } else {
        // The last stop is known once layout has reached the end. The loop stops at a failed
        // rebuild or after 1000 tries, so it cannot hang.
        for (int guard = 0; unfinished() && guard < 1000; ++guard)
          if (!cmps->Rebuild(nullptr, CompleteLayout)) break;
        found = lastInOrder();
        if (!found) found = positive(0, 0x10000, false);
      }
    }
    if (!found) continue;
    if (found != from || round == 1) {
      FocalizeElement(found, FocusByKeyboard);
      return 1;
    }
  }
  return 0;
}
