/*
 * Gives form elements their widgets and ties the two together: GrantWidget makes or reuses the
 * widget, then BuildOptionList or SeedTextArea can fill it. The widgets made here also derive from
 * ELMT_WIDGET_OWNER, whose owner field GrantWidget sets, so ElementOfWidget can lead from a bare
 * widget back to its element. A file input's widget also keeps the path from its own dialog, which
 * PickedFilePath gives out only while the shown value still equals it. Without a host, GrantWidget
 * stops once the widget exists and knows its element; configuration, radio chaining and the link
 * to the form need a call with one.
 */
#include "style/FormControls.h"

#include <cctype>

#include "style/ElementConfigure.h"
#include "widgets/Button.h"
#include "widgets/Combo.h"
#include "widgets/List.h"
#include "widgets/Picker.h"
#include "widgets/Picture.h"
#include "widgets/TextField.h"

namespace {

// Every widget an element owns carries its element, so that notifications
// and form encoding lead back to it.
class ELMT_WIDGET_OWNER {
public:
  HTML_ELMT* owner = nullptr;
  virtual ~ELMT_WIDGET_OWNER() {}
};

// The owner is a second base beside the toolkit class, so code holding a WDGT pointer reaches it
// by dynamic_cast, which gives null for a widget without that base.
template<class W> class OWNED_WDGT : public W, public ELMT_WIDGET_OWNER {};

// A file input's picker remembers the path its own dialog gave: only that
// path is ever sent with a form, never one a page or script wrote.
class FILE_PICKER : public OWNED_WDGT<SNAP_WDGT> {
public:
  TEXT<char16_t> picked;
  void OnFormResult(unsigned code, VRNT const& result, unsigned bits) override {
    SNAP_WDGT::OnFormResult(code, result, bits);
    // Without this bit the earlier pick stays as it was.
    if (bits & 1) picked.Load(result);
  }
};

void DeleteWidget(WDGT* widget) { delete widget; }

// GrantWidget casts by kind without a further check, so each kind here must keep yielding the
// class that those casts expect.
WDGT* MakeWidget(unsigned kind) {
  switch (kind) {
  case WdgtLabel: return new OWNED_WDGT<WDGT>;
  case WdgtGate: return new OWNED_WDGT<GATE_WDGT>;
  case WdgtFlag: return new OWNED_WDGT<FLAG_WDGT>;
  case WdgtFork: return new OWNED_WDGT<FORK_WDGT>;
  case WdgtIcon: return new OWNED_WDGT<ICON_WDGT>;
  case WdgtText: return new OWNED_WDGT<TEXT_WDGT>;
  case WdgtList: return new OWNED_WDGT<LIST_WDGT>;
  case WdgtSnap: return new FILE_PICKER;
  case WdgtDesk: return new OWNED_WDGT<DESK_WDGT>;
  default: return nullptr;
  }
}

// The previous node in document order (last descendants of the previous
// sibling first, then the parent).
HTML_NODE* PreviousNode(HTML_NODE* node) {
  if (!node->stem) return nullptr;
  HTML_NODE* before = nullptr;
  for (HTML_NODE* c = node->stem->branch; c && c != node; c = c->peer) before = c;
  if (!before) return node->stem;
  // Goes down to the last child of the last child until a node has none. For siblings A and F,
  // where A holds B and C, and C holds D and E, the node before F is E.
  for (;;) {
    HTML_NODE* last = before->branch;
    if (!last) return before;
    while (last->peer) last = last->peer;
    before = last;
  }
}

void ChainRadio(HTML_ELMT* element, FORK_WDGT* radio, ATOM* name) {
  if (!name) return;
  for (HTML_NODE* n = PreviousNode(element); n; n = PreviousNode(n)) {
    HTML_ELMT* e = n->AsElement();
    if (!e) continue;
    if (e->tag == HTML_TAG_FORM) return;
    // Names are compared as atom pointers, not as text, so two radios group only when their names
    // share one atom.
    if (e->tag != HTML_TAG_INPUT || !e->naming || e->slots[e->naming] != name || !e->widget ||
        e->widget->kind != WdgtFork)
      continue;
    FORK_WDGT* before = static_cast<FORK_WDGT*>(e->widget);
    radio->previous = before;
    before->next = radio;
    return;
  }
}

}  // namespace

HTML_ELMT* ElementOfWidget(const WDGT* widget) {
  const ELMT_WIDGET_OWNER* o = dynamic_cast<const ELMT_WIDGET_OWNER*>(widget);
  return o ? o->owner : nullptr;
}

bool PickedFilePath(const WDGT* widget, TEXT<char16_t>& path) {
  // Cleared first, so a false return leaves path empty.
  path.Clear();
  const FILE_PICKER* picker = dynamic_cast<const FILE_PICKER*>(widget);
  if (!picker || picker->picked.IsEmpty()) return false;
  TEXT<char16_t> shown;
  shown.Load(picker->value);
  if (shown != picker->picked) return false;  // changed since the dialog: not the user's pick
  path = picker->picked;
  return true;
}

void SeedTextArea(HTML_ELMT* element, const TEXT<char16_t>& text) {
  if (!element || !element->widget) return;
  auto white = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; };
  // The range a to b closes in from both ends: two spaces, "a b", a space and a line feed (7
  // units) give a = 2, b = 5 and the text "a b". Text of white space alone ends with a == b and
  // seeds an empty value.
  long a = 0, b = text.count;
  while (a < b && white(text.data[a])) ++a;
  while (b > a && white(text.data[b - 1])) --b;
  TEXT<char16_t> trimmed;
  trimmed.Load(text.data + a, b - a);
  VRNT value;
  value = trimmed;
  element->widget->SetValue(value, WfReset);
}

WDGT* GrantWidget(HTML_ELMT* element, unsigned kind, unsigned id, unsigned flags, ATOM* name, ATOM* label,
                  ATOM* value, int count, ELMT_HOST* host) {
  if (!element) return nullptr;
  // The element owns its widget from here on; its destructor frees it.
  RegisterWidgetRelease(DeleteWidget);
  WDGT* widget = element->widget;
  // A widget of the same kind is kept and configured again; another kind frees the old one, so a
  // widget pointer held from before this call may be dead after it.
  if (widget && widget->kind != kind) {
    delete widget;  // a radio leaves its group as it goes
    // Cleared at once, because MakeWidget may give null below and the element must not keep a
    // freed pointer.
    widget = element->widget = nullptr;
  }
  if (!widget) {
    widget = MakeWidget(kind);
    if (!widget) return nullptr;
    element->widget = widget;
  }
  if (ELMT_WIDGET_OWNER* o = dynamic_cast<ELMT_WIDGET_OWNER*>(widget)) o->owner = element;
  if (!host) return widget;

  VRNT first;
  if (value) first.Lend(&value->item);
  widget->Configure(id, label ? label->item.data : nullptr, first, host->WidgetHolder(), flags);
  widget->SetState(FORM_STATE_READY, 1, 0);

  if (kind == WdgtFork) {
    FORK_WDGT* radio = static_cast<FORK_WDGT*>(widget);
    // A radio that already has a predecessor keeps its links when it is configured again.
    if (!radio->previous) ChainRadio(element, radio, name);
  } else if (kind == WdgtText && count > 0) {
    // For a text field count is the length limit: 70000 is cut to 65535, 20 stays, and zero or
    // less leaves the widget's own limit alone.
    static_cast<TEXT_WDGT*>(widget)->maxLength = count > int(FORM_MAX_TEXT_LENGTH) ? int(FORM_MAX_TEXT_LENGTH) : count;
  } else if (kind == WdgtList && count >= 2) {
    // For a list count is the number of visible rows. This has to follow Configure, which passes
    // in the flags that become holderFlags.
    LIST_WDGT* list = static_cast<LIST_WDGT*>(widget);
    list->rowsSetting = count;
    list->holderFlags &= ~uint32_t(LfDropDown);
  }

  // The top byte is forced to FF, so 0x00112233 is stored as 0xFF112233.
  element->color = unsigned(widget->textColour) | 0xFF000000u;
  element->mode = (unsigned char)widget->borderWidth;
  element->extra = widget->borderStyle;
  if (flags & FORM_FLAG_HIDDEN)
    element->elementFlags |= HTML_ELMT_NOT_RENDERED | HTML_ELMT_CONTROL;
  else
    element->elementFlags |= HTML_ELMT_FOCUSABLE | HTML_ELMT_CONTROL;
  if (kind == WdgtText || kind == WdgtList || kind == WdgtSnap) element->elementFlags |= HTML_ELMT_PRE;
  if (kind == WdgtList) element->redraw |= HTML_REDRAW_VIEWPORT;
  element->attributeFlags |= HTML_ATTR_BORDER_HINTS;

  HTML_ELMT* form = element->FindAncestor(HTML_TAG_FORM);
  // A control with no form above it falls back to the host's open form. If there is none either,
  // the element gets no form link here.
  if (!form) form = host->OpenForm();
  if (!form) return widget;
  element->form = form;
  element->state |= HTML_STATE_IN_FORM;
  if (!host->DisplaysForms()) {
    element->state |= HTML_STATE_HIDDEN;
    return widget;
  }
  if (id == FORM_ID_SUBMIT && !(flags & FORM_FLAG_DISABLED)) {
    element->elementFlags |= HTML_ELMT_SUBMIT;
    if (ATOM* action = ElementAttribute(form, u"action")) {
      ADDR a = host->ResolveAddress(action->item);
      // An action that does not resolve leaves the element's address as it was.
      if (a.IsValid()) element->address = a;
    }
  }
  return widget;
}

namespace {

void TrimmedFirstText(const HTML_ELMT* e, TEXT<char16_t>& out) {
  out.Clear();
  const HTML_NODE* first = e->branch;
  if (!first || !first->IsRecord()) return;
  const TEXT<char16_t>& t = static_cast<const HTML_TEXT*>(first)->text;
  // The test against 128 must come first: isspace is defined only for unsigned char values and
  // EOF, and a char16_t can be far larger.
  long s = 0, end = t.count;
  while (s < end && t.data[s] < 128 && isspace(t.data[s])) ++s;
  while (end > s && t.data[end - 1] < 128 && isspace(t.data[end - 1])) --end;
  out.Load(t.data + s, end - s);
}

}  // namespace

void BuildOptionList(HTML_ELMT* select, LIST_WDGT* list, ELMT_HOST* host) {
  if (!select || !list) return;
  list->ClearOptions();
  int index = 0;
  TEXT<char16_t> text;
  for (HTML_NODE* n = select->LayNextNodeWithin(select); n; n = n->LayNextNodeWithin(select)) {
    HTML_ELMT* e = n->AsElement();
    if (!e || (e->tag != HTML_TAG_OPTION && e->tag != HTML_TAG_OPTGROUP)) continue;
    ATOM* label = ElementAttribute(e, u"label");
    ATOM* value = nullptr;
    unsigned flags;
    if (e->tag == HTML_TAG_OPTION) {
      value = ElementAttribute(e, u"value");
      flags = (e->stem && e->stem->tag == HTML_TAG_OPTGROUP ? unsigned(FORM_OPTION_IN_GROUP) : 0u) |
              (ElementAttribute(e, u"disabled") ? unsigned(FORM_OPTION_DISABLED) : 0u) |
              (ElementAttribute(e, u"selected") ? unsigned(FORM_OPTION_SELECTED) : 0u);
    } else {
      flags = FORM_OPTION_GROUP;
    }
    TrimmedFirstText(e, text);
    // An option without a value attribute submits its trimmed text. It goes through the atom table
    // because text is overwritten by the next option.
    if (e->tag == HTML_TAG_OPTION && !value && host && !text.IsEmpty() && host->Atoms())
      value = host->Atoms()->GrantItem(text);
    const char16_t* shown = label ? label->item.data : text.data;
    VRNT v;
    if (value) v.Lend(&value->item);
    list->InsertOption(shown ? shown : u"", v, nullptr, index, int64_t(reinterpret_cast<intptr_t>(e)),
                       flags | FORM_OPTION_ALWAYS);
    // Groups are counted too, so ordinal equals the index passed to InsertOption: a group with two
    // options gets 0, 1 and 2.
    e->ordinal = index++;
  }
  // A drop-down shows one option as chosen: with none marked, the first
  // that can be chosen is, so the first arrow key moves off it.
  if (list->IsDropDown() && !(list->holderFlags & LfMultiple) && list->LaySelected(0) < 0)
    for (int i = 0; i < list->optionCount; ++i)
      if (LIST_WDGT::OPTN* o = list->LayOption(i); o && !(o->flags & (FORM_OPTION_GROUP | FORM_OPTION_DISABLED))) {
        // With a group at 0, a disabled option at 1 and a plain one at 2, the loop stops at 2. If
        // none qualifies, nothing becomes current.
        list->SetCurrent(i, 0);
        break;
      }
  // GrantWidget raised this flag for the list; it drops once the options are in.
  select->redraw &= ~unsigned(HTML_REDRAW_VIEWPORT);
}
