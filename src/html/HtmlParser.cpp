/*
 * Turns UTF-16 markup into opening, closing and text events for a client, with a stack of open
 * elements deciding where each event belongs. Configure must come first; Analyze then takes the
 * text in pieces of whatever size, since its state, token and last unit live in the object, and
 * Conclude closes what is still open. A start tag gathers its tag, slot values, loose attributes
 * and hooks in member arrays, which DumpLeadingTag hands to PushElement once '>' is met.
 * PushElement and PopElement compare content models to choose the levels that close. Reform runs a
 * nested parse above the current top and then puts the interrupted one back.
 */
#include "html/HtmlParser.h"

#include <cctype>
#include <cstring>

namespace {

// IsBlank's white space (the C locale's six) without a library call per unit.
bool IsSpaceUnit(unsigned c) { return c == ' ' || c - '\t' <= unsigned('\r' - '\t'); }
// Setting bit 0x20 folds upper case onto lower, so 'A' (0x41) is tested as 'a' (0x61). Units past
// ASCII keep their high bits and fall outside the range.
bool IsAsciiLetter(unsigned c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool IsAsciiAlnum(unsigned c) { return IsAsciiLetter(c) || (c >= '0' && c <= '9'); }

// Tags that DumpTagName drops unless a table is open, and for which it fills in the rows and
// sections left out.
bool IsTablePart(unsigned tag) {
  return tag == HTML_TAG_TBODY || tag == HTML_TAG_TD || tag == HTML_TAG_TFOOT || tag == HTML_TAG_TH ||
         tag == HTML_TAG_THEAD || tag == HTML_TAG_TR;
}

bool IsCell(unsigned tag) { return tag == HTML_TAG_TD || tag == HTML_TAG_TH; }

bool IsRawModel(unsigned model) {
  return model == HTML_MODEL_RAW_TEXT || model == HTML_MODEL_ESCAPABLE_RAW_TEXT;
}

// Tags that may open before the body without implying it once the head is open.
bool StaysInHead(unsigned tag) {
  switch (tag) {
    case HTML_TAG_BASE: case HTML_TAG_FRAME: case HTML_TAG_LINK: case HTML_TAG_META: case HTML_TAG_NOFRAMES:
    case HTML_TAG_NOSCRIPT: case HTML_TAG_OBJECT: case HTML_TAG_SCRIPT: case HTML_TAG_STYLE: case HTML_TAG_TITLE:
      return true;
    default:
      return false;
  }
}

// ASCII letters compared without case.
bool SameName(const TEXT<char16_t>& a, const TEXT<char16_t>& b) {
  // The length test comes first, so the loop can index both texts with one bound.
  if (a.count != b.count) return false;
  for (long i = 0; i < a.count; ++i) {
    unsigned x = a.data[i], y = b.data[i];
    // tolower is defined only for unsigned char values and EOF, so units from 128 up are compared
    // as they are: "É" and "é" count as different names.
    if (x < 128 && y < 128 ? tolower(int(x)) != tolower(int(y)) : x != y) return false;
  }
  return true;
}

// Takes the place of a NUL, because 0 in previous is a mark the tokenizer sets itself.
constexpr char16_t Replacement = 0xFFFD;
constexpr char16_t CommentStartDash = 0xFFFF;  // a noncharacter: the one '-' right after "<!--"

// Appends the run of units from at up to the first one stop accepts (or the
// text's end) to the token, as one unit at a time would: units past the text
// limit are dropped. previous becomes the run's last unit; returns its end.
// A NUL ends a run; one met first is taken as U+FFFD, so that no name, value
// or raw text holds a NUL.
template<class STOP>
long TakeRun(TEXT<char16_t>& token, char16_t& previous, const char16_t* text, long at, long count, STOP stop) {
  // The NUL is consumed even when the token is full, so the caller moves on by one unit in either
  // case.
  if (at < count && text[at] == 0) {
    if (token.count < TEXT<char16_t>::Limit) token.Append(Replacement);
    previous = Replacement;
    return at + 1;
  }
  // Callers test the first unit themselves before coming here, so a run holds at least one unit. A
  // call on a unit that stop accepts would return at unchanged, and Analyze would loop on the
  // spot.
  long end = at;
  while (end < count && text[end] != 0 && !stop(text[end])) ++end;
  // Only the appended part is clipped. With room for 3 units and a run of 10, three are kept and
  // the returned end still lies past all ten.
  long n = end - at, room = TEXT<char16_t>::Limit - token.count;
  if (n > room) n = room;
  if (n > 0) token.Append(text + at, n);
  if (end > at) previous = text[end - 1];
  return end;
}

// Which arrays of the start tag hold entries since the last reset: most tags
// carry few attributes, and clearing only what was filled keeps a tag cheap.
enum : unsigned char { START_TOUCHED_VALUES = 0x1, START_TOUCHED_HOOKS = 0x2 };

}  // namespace

// customCount has to be 0 before Erase runs, because Erase loops up to it to free the names.
HTML_PRSR::HTML_PRSR() : empty(nullptr), client(nullptr), atoms(nullptr), customCount(0) {
  Erase();
}

void HTML_PRSR::ResetStartTag() {
  currentTag = currentModel = 0;
  currentKey = 0;
  currentOther = -1;
  currentHook = 0;
  if (touched & START_TOUCHED_VALUES)
    for (ATOM*& v : values) v = nullptr;
  if (touched & START_TOUCHED_HOOKS)
    for (ATOM*& h : hooks) h = nullptr;
  // The extra bound on i matters because ClearStartTag sets otherCount one past the array's size.
  for (unsigned i = 0; i < otherCount && i < HTML_OTHER_KEYS; ++i) others[i] = HTKV{nullptr, nullptr};
  otherCount = 0;
  touched = 0;
}

// Claims that all arrays are filled so that ResetStartTag clears them whatever touched and
// otherCount held before. The constructor depends on this through Erase, as the members have no
// earlier state to go by.
void HTML_PRSR::ClearStartTag() {
  touched = START_TOUCHED_VALUES | START_TOUCHED_HOOKS;
  otherCount = HTML_OTHER_KEYS + 1;
  for (HTKV& kv : others) kv = HTKV{nullptr, nullptr};
  ResetStartTag();
}

// Copies the start tag whole, since Reform may be called while the outer parse is between two
// attributes. The sizes are those of the parser's arrays, so START_TAG must declare its own with
// the same lengths. Atoms are copied as pointers only.
void HTML_PRSR::SaveStartTag(START_TAG& s) const {
  s.tag = currentTag;
  s.model = currentModel;
  s.key = currentKey;
  s.other = currentOther;
  s.otherCount = otherCount;
  s.hook = currentHook;
  s.touched = touched;
  memcpy(s.values, values, sizeof values);
  memcpy(s.others, others, sizeof others);
  memcpy(s.hooks, hooks, sizeof hooks);
}

// touched and otherCount have to return together with the arrays: with stale marks the next
// ResetStartTag would leave old attributes in place for a later tag.
void HTML_PRSR::RestoreStartTag(const START_TAG& s) {
  currentTag = s.tag;
  currentModel = s.model;
  currentKey = s.key;
  currentOther = s.other;
  otherCount = s.otherCount;
  currentHook = s.hook;
  touched = s.touched;
  memcpy(values, s.values, sizeof values);
  memcpy(others, s.others, sizeof others);
  memcpy(hooks, s.hooks, sizeof hooks);
}

// Levels are wiped without closing events, so a client that needs them must have Conclude called
// first. The custom names go too, and tag numbers granted earlier no longer lead to a name.
void HTML_PRSR::Erase() {
  flags = 0;
  state = HTML_LEX_NONE;
  previous = quote = 0;
  ClearStartTag();
  top = -1;
  for (LEVEL& l : stack) l = LEVEL{0, 0, nullptr};
  client = nullptr;
  atoms = nullptr;
  empty = nullptr;
  token.Free();
  pending.Free();
  for (int i = 0; i < customCount; ++i) customNames[i].Free();
  customCount = 0;
}

// Binds the parser to a client and an atom table, dropping an earlier binding with all its custom
// names. The result is 1 only if both are given; Analyze refuses to run otherwise.
int HTML_PRSR::Configure(HTML_FCTR* c, HASH<TEXT<char16_t>>* a) {
  if (client || atoms) Erase();
  client = c;
  atoms = a;
  // This atom marks an attribute that is present but has no value yet, which keeps it apart from a
  // null slot, meaning absent.
  empty = a ? a->GrantItem(TEXT<char16_t>()) : nullptr;
  state = HTML_LEX_TEXT;
  previous = 0;
  flags = 0;
  // A parser used without an explicit base level behaves as a fresh one.
  SetStackLevel(0, 0, 0, nullptr);
  return c && a ? 1 : 0;
}

// Makes level the new top, whichever way that moves it. Levels between the old and the new top are
// neither closed nor cleared, and a level out of range changes nothing.
void HTML_PRSR::SetStackLevel(int level, unsigned tag, unsigned model, HTML_NODE* node) {
  if (level < 0 || level >= HTML_STACK_LEVELS) return;
  stack[level] = LEVEL{(unsigned short)tag, (unsigned short)model, node};
  top = level;
}

// Gives 0 when nothing is stacked or top lies past the last usable level. FindOpacityEnd and
// DeliverRawText take that 0 as "no element to work on".
unsigned HTML_PRSR::LayActualTag() const {
  return top >= 0 && top < HTML_STACK_LEVELS ? stack[top].tag : 0;
}

unsigned HTML_PRSR::LayActualModel() const {
  return top >= 0 && top < HTML_STACK_LEVELS ? stack[top].model : 0;
}

// Falls back to the empty atom when the table grants nothing, so callers get the same pointer for
// an empty text and for a failure. DumpKeyName relies on this to leave out an attribute whose name
// could not be stored.
ATOM* HTML_PRSR::Intern(const TEXT<char16_t>& text) {
  if (text.IsEmpty()) return empty;
  ATOM* a = atoms->GrantItem(text);
  return a ? a : empty;
}

// ---- the stack of open elements ------------------------------------------------

void HTML_PRSR::CloseLevel() {
  // The level leaves the stack before the client hears of it, so a callback finds the parser with
  // the element already closed. The last argument is 0 here for an element closed by implication;
  // PopElement passes 1 for the one it was asked to close.
  LEVEL l = stack[top];
  stack[top] = LEVEL{0, 0, nullptr};
  --top;
  if (client) client->OnClosingTag(l.tag, l.node, 0);
}

// Closes the levels that cannot hold the new element, then stacks it and asks the client for its
// node. Returns 0 if the stack is full or has no base level. Kinds other than structure, block and
// inline close nothing.
int HTML_PRSR::PushElement(unsigned tag, unsigned model, ATOM* const* v, const HTKV* o, ATOM* const* h) {
  int t = top;
  if (t >= HTML_STACK_OVERFLOW || t < 0) return 0;
  int u = 0;
  // u becomes the innermost level whose model is at least HTML_MODEL_PHRASING. The searches below
  // start there, and an inline element closes whatever lies above it.
  for (int i = t; i >= 1; --i)
    if (stack[i].model >= HTML_MODEL_PHRASING) {
      u = i;
      break;
    }
  switch (HtmlModelKind(model)) {
    case HTML_KIND_STRUCTURE: {
      // Looks outward for an open element of the same tag, which the new one replaces together
      // with everything inside it. A level of higher rank met first ends the search, so it shields
      // an element of the same tag further out.
      int found = 0;
      for (int i = u; i >= 1; --i)
        if (stack[i].tag == tag || HtmlModelRank(stack[i].model) > HtmlModelRank(model)) {
          found = i;
          break;
        }
      if (found && stack[found].tag == tag)
        while (top >= found) CloseLevel();
      break;
    }
    case HTML_KIND_BLOCK: {
      int found = 0;
      for (int i = u; i >= 1; --i) {
        // The container must reach the new block's level, or one more when both models are odd.
        // With both at level 3, two odd models make need 4 and the open one closes; if either is
        // even, need stays 3 and the open one becomes the container. If no level qualifies, found
        // stays 0 and all above the base closes.
        unsigned need = HtmlModelLevel(model);
        if ((model & 1) && (stack[i].model & 1)) ++need;
        if (HtmlModelLevel(stack[i].model) >= need) {
          found = i;
          break;
        }
      }
      while (top > found) CloseLevel();
      break;
    }
    case HTML_KIND_INLINE:
      while (top > u) CloseLevel();
      break;
    default:
      break;
  }
  // Read again because the closings above may have lowered top; level t is now the parent whose
  // node the client receives.
  t = top;
  // top rises even if the element is then refused, and PopElement later takes that step back
  // without an event.
  ++top;
  if (t >= HTML_STACK_OVERFLOW - 1) return 0;  // the overflow level holds nothing
  stack[top] = LEVEL{(unsigned short)tag, (unsigned short)model, nullptr};
  // The level is in place with a null node while the client runs. The arrays passed on are the
  // caller's own, so a client may use them only during the call.
  if (client) stack[top].node = client->OnOpeningTag(tag, v, o, h, stack[t].node);
  return 1;
}

// Closes the innermost open element of this tag along with the levels above it. It returns 0 and
// closes nothing if there is no such element or if a stronger one stands in between.
int HTML_PRSR::PopElement(unsigned tag) {
  int t = top;
  if (t >= HTML_STACK_OVERFLOW) {
    --top;
    return 0;
  }
  int found = 0;
  for (int i = t; i >= 1; --i) {
    // Reform puts this level under its fragment, so an end tag inside the fragment cannot reach
    // the elements of the outer parse.
    if (stack[i].tag == HTML_TAG_ROOT) break;
    if (stack[i].tag == tag && stack[i].model != 0) {
      found = i;
      break;
    }
  }
  if (!found) {
    // An unmatched end tag still reaches the client, with a null node, and the stack stays as it
    // is.
    if (client) client->OnClosingTag(tag, nullptr, 1);
    return 0;
  }
  // All levels in between are checked before one is closed, so a blocked end tag leaves no
  // half-closed stack. Levels up to phrasing never block. A structure element is blocked by a
  // higher rank, a block by a higher level, and the remaining kinds by whatever exceeds phrasing.
  unsigned m = stack[found].model;
  for (int j = found + 1; j <= t; ++j) {
    unsigned mj = stack[j].model;
    if (mj <= HTML_MODEL_PHRASING) continue;
    switch (HtmlModelKind(m)) {
      case HTML_KIND_STRUCTURE:
        if (HtmlModelRank(mj) > HtmlModelRank(m)) return 0;
        break;
      case HTML_KIND_BLOCK:
        if (HtmlModelLevel(mj) > HtmlModelLevel(m)) return 0;
        break;
      default:
        return 0;
    }
  }
  while (top > found) CloseLevel();
  LEVEL own = stack[top];
  stack[top] = LEVEL{0, 0, nullptr};
  --top;
  if (client) client->OnClosingTag(own.tag, own.node, 1);
  while (top > 0 && stack[top].model == 0 && stack[top].tag != HTML_TAG_ROOT) CloseLevel();
  return 1;
}

bool HTML_PRSR::IsStacked(unsigned tag) const {
  // top may stand on the overflow level, which holds nothing, so the search starts no higher than
  // the last usable one. Level 0 is the base and is not searched.
  for (int i = top < HTML_STACK_LEVELS ? top : HTML_STACK_LEVELS - 1; i >= 1; --i)
    if (stack[i].tag == tag) return true;
  return false;
}

// ---- custom tags ------------------------------------------------------------------

unsigned HTML_PRSR::FindCustomTag(const TEXT<char16_t>& name) const {
  // Numbers start at HTML_TAG_CUSTOM_BASE + 1 for index 0, and LayCustomTagName subtracts the same
  // amount. The result 0 stays free to mean "unknown".
  for (int i = 0; i < customCount; ++i)
    if (SameName(customNames[i], name)) return HTML_TAG_CUSTOM_BASE + unsigned(i) + 1;
  return 0;
}

// Changes the caller's text to upper case in place when the name is new. The tokenizer passes its
// token, which it clears right afterwards.
unsigned HTML_PRSR::GrantCustomTag(TEXT<char16_t>& name) {
  if (unsigned t = FindCustomTag(name)) return t;
  for (long i = 0; i < name.count; ++i)
    if (name.data[i] < 128) name.data[i] = char16_t(toupper(name.data[i]));
  // A node keeps its tag in one byte: names past the last id share it.
  if (customCount >= HTML_CUSTOM_TAGS) return HTML_TAG_CUSTOM_LAST;
  customNames[customCount] = name;
  // A shorter count means the copy did not succeed. customCount has not been raised yet, so the
  // slot is used again for the next new name.
  if (customNames[customCount].count != name.count) return HTML_TAG_CUSTOM_LAST;
  return HTML_TAG_CUSTOM_BASE + unsigned(++customCount);
}

const char16_t* HTML_PRSR::LayCustomTagName(unsigned tag) const {
  if (tag <= HTML_TAG_CUSTOM_BASE || tag > HTML_TAG_CUSTOM_BASE + unsigned(customCount)) return nullptr;
  return customNames[tag - HTML_TAG_CUSTOM_BASE - 1].data;
}

namespace {

// The position in this list is the offset from HTML_TAG_FIRST_LINE, and it is used in both
// directions by LabelToTag and TagToLabel. Order and number of entries must stay in step with the
// tags up to HTML_TAG_SCROLLBAR.
const char16_t* const PseudoLabels[] = {u"::first-line", u"::first-letter", u"::before",
                                        u"::after",      u"::placeholder",  u"::scrollbar"};

}  // namespace

// Only looks names up: an unknown label gives 0 and is not granted a number.
unsigned HTML_PRSR::LabelToTag(const char16_t* label) const {
  if (!label || !label[0]) return 0;
  if (unsigned t = HTML_RGST::FindTag(label)) return t;
  if (label[0] == ':') {
    // One colon and two are both accepted. ":before" leaves "before", which matches entry 2 and
    // gives HTML_TAG_FIRST_LINE + 2.
    const char16_t* name = label + (label[1] == ':' ? 2 : 1);
    for (unsigned i = 0; i < 6; ++i)
      if (TEXT<char16_t>(PseudoLabels[i] + 2) == name) return HTML_TAG_FIRST_LINE + i;
  }
  return FindCustomTag(TEXT<char16_t>(label));
}

// The result points into text only for a registered tag; otherwise it is a static label, a kept
// custom name or null. Callers must use the returned pointer and not text itself.
const char16_t* HTML_PRSR::TagToLabel(unsigned tag, TEXT<char16_t>& text) const {
  if (const char* name = HTML_RGST::LayTagName(tag)) {
    text.Load(name);
    return text.data;
  }
  if (tag >= HTML_TAG_FIRST_LINE && tag <= HTML_TAG_SCROLLBAR) return PseudoLabels[tag - HTML_TAG_FIRST_LINE];
  return LayCustomTagName(tag);
}

namespace {

// Custom names are kept in upper case.
bool IsXmpName(const char16_t* name) { return name && name[0] == 'X' && name[1] == 'M' && name[2] == 'P' && !name[3]; }

}  // namespace

bool HTML_PRSR::HoldsRawText(unsigned tag) const {
  return HTML_RGST::HoldsRawText(tag) || IsXmpName(LayCustomTagName(tag));
}

// The model alone is not enough: xmp is a custom name opened with HTML_MODEL_DIV, and only the
// test by tag recognises it.
bool HTML_PRSR::OpensRawText(unsigned tag, unsigned model) const {
  return IsRawModel(model) || HoldsRawText(tag);
}

// Used on words found inside raw text, which may be no tags at all, so it must not grant numbers
// as GrantCustomTag does.
unsigned HTML_PRSR::FindNamedTag(const TEXT<char16_t>& name) const {
  if (unsigned tag = HTML_RGST::FindTag(name.data)) return tag;
  return FindCustomTag(name);
}

// ---- tokenizer steps -----------------------------------------------------------------

void HTML_PRSR::Deliver(TEXT<char16_t>& text) {
  // Until the body is open, text collects in pending, and ImplyBody passes it on once there is a
  // body to hold it. The text is cleared on both paths.
  if (text.IsEmpty()) return;
  if (flags & HTML_PARSE_BODY) {
    // Above a refused element the text goes to the innermost open one, and
    // in an element the client did not make to the innermost it made.
    int level = top < HTML_STACK_LEVELS ? top : HTML_STACK_LEVELS - 1;
    // The search halts at a HTML_TAG_ROOT level, so text of a Reform fragment does not fall
    // through to nodes of the outer parse. If it finds no node, level stays as it was.
    int made = level;
    while (made > 0 && !stack[made].node && stack[made].tag != HTML_TAG_ROOT) --made;
    if (made >= 0 && stack[made].node) level = made;
    if (level >= 0 && stack[level].tag != 0 && client) client->OnTextRecord(text, stack[level].node);
  } else {
    pending.Append(text);
  }
  text.Clear();
}

void HTML_PRSR::DumpRecord() { Deliver(token); }

// Opens the html, head and body elements that must stand before tag. A first <title> brings html
// and head, and stays there because top is then 2; a first <p> brings the body as well.
void HTML_PRSR::ImplyBody(unsigned tag) {
  if (!(flags & HTML_PARSE_HTML)) {
    PushElement(HTML_TAG_HTML, HTML_MODEL_HTML, nullptr, nullptr, nullptr);
    flags |= HTML_PARSE_HTML;
  }
  // top is 1 only while html alone is stacked, the one place where an implied head may go.
  if (!(flags & HTML_PARSE_HEAD) && top == 1) {
    PushElement(HTML_TAG_HEAD, HTML_MODEL_HEAD, nullptr, nullptr, nullptr);
    flags |= HTML_PARSE_HEAD;
  }
  if (!(flags & HTML_PARSE_BODY) && tag != HTML_TAG_HEAD && tag != HTML_TAG_HTML &&
      !(StaysInHead(tag) && top > 1)) {
    PushElement(HTML_TAG_BODY, HTML_MODEL_BODY, nullptr, nullptr, nullptr);
    // Has to be set before Deliver runs: without the flag, Deliver would append pending to itself
    // and then clear it, and the text would be lost.
    flags |= HTML_PARSE_BODY;
    Deliver(pending);
  }
}

void HTML_PRSR::DumpTagName() {
  // currentTag is 0 from here on until the tag is accepted. A return on the way therefore drops
  // the tag: the attribute steps skip their work and DumpLeadingTag opens nothing.
  ResetStartTag();
  if (token.IsEmpty()) return;
  unsigned tag = HTML_RGST::FindTag(token.data);
  if (!tag) {
    // Custom elements are body content: the body opens for them.
    currentTag = (unsigned short)GrantCustomTag(token);
    token.Clear();
    ImplyBody(currentTag);
    // xmp takes a block's place, as pre does: it closes an open paragraph.
    currentModel = HoldsRawText(currentTag) ? HTML_MODEL_DIV : HTML_MODEL_PHRASING;
    return;
  }
  token.Clear();
  unsigned model = HTML_RGST::LayTagModel(tag);
  // noembed and noframes open as the other raw-text elements do, closing
  // nothing; their block words serve layout.
  if (HTML_RGST::HoldsRawText(tag)) model = HTML_MODEL_RAW_TEXT;
  // With all HTML_PARSE_WHOLE bits set, another html, head or body tag opens as a plain div. In
  // Reform's content mode this holds from the first tag on.
  if ((flags & HTML_PARSE_WHOLE) == HTML_PARSE_WHOLE &&
      (tag == HTML_TAG_HTML || tag == HTML_TAG_HEAD || tag == HTML_TAG_BODY)) {
    currentTag = HTML_TAG_DIV;
    currentModel = HTML_MODEL_DIV;
    return;
  }
  // The tag's own flag is set before ImplyBody, which would otherwise open the same element a
  // first time by implication.
  if (tag == HTML_TAG_BODY || tag == HTML_TAG_FRAMESET) flags |= HTML_PARSE_BODY;
  if (tag == HTML_TAG_HEAD) flags |= HTML_PARSE_HEAD;
  if (tag == HTML_TAG_HTML) flags |= HTML_PARSE_HTML;
  ImplyBody(tag);
  if (IsTablePart(tag)) {
    int table = 0;
    for (int i = top < HTML_STACK_LEVELS ? top : HTML_STACK_LEVELS - 1; i >= 1; --i)
      if (stack[i].tag == HTML_TAG_TABLE) {
        table = i;
        break;
      }
    if (!table) return;  // dropped with its attributes
    // Walks outward to the nearest table level and adds what was left out. <table><td> gets a
    // tbody and a tr, <tbody><td> only a tr, and an open row or cell needs nothing. The cell
    // itself is opened later by DumpLeadingTag.
    for (int i = top < HTML_STACK_LEVELS ? top : HTML_STACK_LEVELS - 1; i >= table; --i) {
      unsigned at = stack[i].tag;
      if (at == HTML_TAG_TBODY || at == HTML_TAG_TFOOT || at == HTML_TAG_THEAD) {
        if (IsCell(tag)) PushElement(HTML_TAG_TR, HTML_MODEL_TR, nullptr, nullptr, nullptr);
        break;
      }
      if (at == HTML_TAG_TD || at == HTML_TAG_TR) break;
      if (at == HTML_TAG_TABLE) {
        if (IsCell(tag) || tag == HTML_TAG_TR) {
          PushElement(HTML_TAG_TBODY, HTML_MODEL_TBODY, nullptr, nullptr, nullptr);
          if (IsCell(tag)) PushElement(HTML_TAG_TR, HTML_MODEL_TR, nullptr, nullptr, nullptr);
        }
        break;
      }
    }
  }
  // A frame needs an open frameset around it, and so does a frameset once three or more levels are
  // open. The return leaves currentTag 0, so attributes are dropped too.
  if (tag == HTML_TAG_FRAME || (tag == HTML_TAG_FRAMESET && top >= 3))
    if (!IsStacked(HTML_TAG_FRAMESET)) return;
  currentTag = (unsigned short)tag;
  currentModel = (unsigned short)model;
}

// Stores the attribute with the empty atom and remembers its place for DumpKeyValue. An attribute
// without "=value" simply keeps that atom.
void HTML_PRSR::DumpKeyName() {
  currentKey = 0;
  currentOther = -1;
  currentHook = 0;
  if (currentTag && token.IsValid()) {
    unsigned n = HTML_RGST::FindKey(currentTag, token.data);
    if (n) {
      // The first of two equal attributes wins: for the second, currentKey stays 0 and
      // DumpKeyValue throws its value away.
      if (!values[n]) {
        values[n] = empty;
        touched |= START_TOUCHED_VALUES;
        currentKey = (unsigned short)n;
      }
    } else if (otherCount < HTML_OTHER_KEYS) {
      ATOM* name = Intern(token);
      if (name != empty) {
        others[otherCount] = HTKV{name, empty};
        currentOther = short(otherCount++);
        // A cheap test that spares the hook lookup for names not starting with 'o' or 'O'. Where a
        // hook name is repeated, the first handler is kept.
        if ((token.data[0] | 0x20) == 'o') {
          unsigned h = HTML_RGST::FindHook(token.data);
          if (h && !hooks[h]) {
            hooks[h] = empty;
            touched |= START_TOUCHED_HOOKS;
            currentHook = (unsigned short)h;
          }
        }
      }
    }
  }
  token.Clear();
}

void HTML_PRSR::DumpKeyValue() {
  if (currentTag && token.IsValid()) {
    if (currentKey) {
      // Slot values are compacted in place, which works because w never passes r: "a", two blanks,
      // "b" becomes "a b". This precedes Unescape, so white space written as a reference is kept.
      // Loose attributes skip the step and keep their blanks.
      long w = 0;
      bool run = false;  // each run of white space becomes its first, as a space
      for (long r = 0; r < token.count; ++r) {
        char16_t c = token.data[r];
        bool blank = IsSpaceUnit(c);
        if (blank && run) continue;
        run = blank;
        token.data[w++] = blank ? u' ' : c;
      }
      token.Cut(w);
      Unescape(token, 0);
      values[currentKey] = Intern(token);
    } else if (currentOther >= 0) {
      Unescape(token, 0);
      ATOM* v = Intern(token);
      others[currentOther].value = v;
      if (currentHook) hooks[currentHook] = v;
    }
  }
  // Forgetting the place makes a second "=value" without a name of its own go nowhere.
  currentKey = 0;
  currentOther = -1;
  currentHook = 0;
  token.Clear();
}

void HTML_PRSR::DumpLeadingTag() {
  unsigned tag = currentTag, model = currentModel;
  // previous is 0 right after a '/' in the tag: "<name/>" or "<name a='b' />".
  bool selfClosed = previous == 0;
  // An unregistered tag written <name/> opens and closes at once. A registered one does so only if
  // its model is void or the syntax is XML, so <div/> in HTML stays open.
  if (tag > HTML_TAG_CUSTOM_BASE && selfClosed) model = HTML_MODEL_VOID;
  // In XML syntax every self-closed tag is an empty element, raw text ones too.
  bool emptyInXml = selfClosed && (flags & HTML_PARSE_XML);
  bool closesAtOnce = model == HTML_MODEL_VOID || emptyInXml;
  state = OpensRawText(tag, model) && !emptyInXml ? HTML_LEX_RAW_TEXT : HTML_LEX_TEXT;
  if (tag) {
    // below tells a push that has just stepped onto the overflow level from one refused there
    // earlier. Only the first moved top, so only then may PopElement take a step back.
    int below = top;
    int made = PushElement(tag, model, values, others, hooks);
    if (!made) state = HTML_LEX_TEXT;  // nothing opened holds the raw text
    // An empty element closes at once, and so does the level that refused one.
    bool refused = !made && top == HTML_STACK_OVERFLOW && below < HTML_STACK_OVERFLOW;
    if (closesAtOnce && (made || refused)) PopElement(tag);
  }
  currentTag = currentModel = 0;
}

// Closes by name alone: what follows the first white space is ignored, and "</>" closes the
// innermost open element. An unknown name gets a number here too, so that the client can be told
// of it.
void HTML_PRSR::DumpTrailingTag() {
  long end = 0;
  while (end < token.count && !IsSpaceUnit(token.data[end])) ++end;
  token.Cut(end);
  if (token.IsEmpty()) {
    PopElement(LayActualTag());
  } else if (unsigned tag = HTML_RGST::FindTag(token.data)) {
    PopElement(tag);
  } else {
    PopElement(GrantCustomTag(token));
  }
  token.Clear();
}

// Tried at each '>' in raw text. It steps back over letters and blanks to a "</" and compares the
// word there with the open element. For "a<b</script " in a script, i stops at 4 and
// DumpOpacity(3) keeps "a<b".
int HTML_PRSR::FindOpacityEnd() {
  long i = token.count - 1;
  while (i >= 0 && (IsAsciiLetter(token.data[i]) || IsSpaceUnit(token.data[i]))) --i;
  if (i < 1 || token.data[i] != '/' || token.data[i - 1] != '<') return 0;
  unsigned tag = LayActualTag();
  if (!tag) return 0;
  TEXT<char16_t> word(token.data + i + 1, token.count - i - 1);
  long n = 0;
  while (n < word.count && !IsSpaceUnit(word.data[n])) ++n;
  // Only blanks may follow the name, so "</script x>" does not end a script.
  for (long k = n; k < word.count; ++k)
    if (!IsSpaceUnit(word.data[k])) return 0;
  word.Cut(n);
  if (word.IsEmpty() || FindNamedTag(word) != tag) return 0;
  DumpOpacity(i - 1);
  return 1;
}

// Reads raw text by XML rules: "a&lt;<![CDATA[b&lt;]]>c" becomes "a<b&lt;c". Each round with a
// section moves at forward by at least the opening's nine units, so the loop ends.
void HTML_PRSR::ReadCharacterData(TEXT<char16_t>& text) {
  static const char16_t Open[] = u"<![CDATA[";
  static const char16_t Close[] = u"]]>";
  constexpr long OpenLength = 9, CloseLength = 3;
  // References are read outside the sections; a section's text stays as it stands.
  TEXT<char16_t> out, plain;
  long at = 0;
  while (at < text.count) {
    long open = at;
    while (open + OpenLength <= text.count && !RawMatch(text.data + open, Open, OpenLength)) ++open;
    if (open + OpenLength > text.count) open = text.count;
    plain.Load(text.data + at, open - at);
    Unescape(plain, 0);
    out.Append(plain);
    if (open == text.count) break;
    long begin = open + OpenLength, end = begin;
    while (end + CloseLength <= text.count && !RawMatch(text.data + end, Close, CloseLength)) ++end;
    // A section left open runs to the end of the text.
    if (end + CloseLength > text.count) end = text.count;
    out.Append(text.data + begin, end - begin);
    at = end == text.count ? end : end + CloseLength;
  }
  text.Take(out);
}

void HTML_PRSR::DeliverRawText() {
  bool xml = flags & HTML_PARSE_XML;
  if (xml) ReadCharacterData(token);
  // Unlike Deliver, this neither waits for the body nor looks for another level, as a style or
  // title may stand in the head.
  unsigned tag = LayActualTag();
  if (token.IsValid() && tag != 0) {
    // XML text has had its references read by ReadCharacterData already. A second pass would turn
    // "&amp;lt;" into "<" where "&lt;" is meant.
    if (!xml && HTML_RGST::LayTagModel(tag) == HTML_MODEL_ESCAPABLE_RAW_TEXT) Unescape(token, 0);
    if (client && top >= 0 && top < HTML_STACK_LEVELS) client->OnTextRecord(token, stack[top].node);
  }
  token.Clear();
}

// Removes an end tag that the input broke off before its '>'. In a style element, "x</style "
// becomes "x". The name must be followed by a blank or '/'; with nothing after it, the letters
// stay text.
void HTML_PRSR::CutOpenEndTag() {
  long at = token.count - 1;
  while (at >= 1 && !(token.data[at - 1] == '<' && token.data[at] == '/')) --at;
  if (at < 1) return;
  long name = at + 1, end = name;
  while (end < token.count && IsAsciiLetter(token.data[end])) ++end;
  if (end == name || end == token.count || !(IsSpaceUnit(token.data[end]) || token.data[end] == '/')) return;
  TEXT<char16_t> word(token.data + name, end - name);
  if (FindNamedTag(word) == LayActualTag()) token.Cut(at - 1);
}

// The text is delivered while the element is still open, because DeliverRawText takes the node
// from the top level; only then is the element closed.
void HTML_PRSR::DumpOpacity(long end) {
  token.Cut(end);
  unsigned tag = LayActualTag();
  DeliverRawText();
  PopElement(tag);
}

void HTML_PRSR::DumpInstruction() {
  static const char16_t Encoding[] = u"encoding";
  if (token.count > 12 && RawMatch(token.data, "xml", 3)) {
    long at = -1;
    for (long i = 5; i + 8 <= token.count; ++i)
      if (RawMatch(token.data + i, Encoding, 8)) {
        at = i + 8;
        break;
      }
    if (at >= 0) {
      while (at < token.count && (IsSpaceUnit(token.data[at]) || token.data[at] == '=' || token.data[at] == '"')) ++at;
      long end = at;
      while (end < token.count && !IsSpaceUnit(token.data[end]) && token.data[end] != '"' && token.data[end] != '>') ++end;
      if (end > at && client) {
        // A charset name such as utf-8 in encoding="utf-8" is passed on in a local text, so the
        // client has to copy it if it wants to keep it.
        TEXT<char16_t> name(token.data + at, end - at);
        client->OnNewCharset(name.data);
      }
    }
  }
  token.Clear();
}

// ---- the tokenizer -------------------------------------------------------------------------

int HTML_PRSR::Analyze(const char16_t* text, long count, int final) {
  if (!client || !atoms) return 0;
  if (top < 0) SetStackLevel(0, 0, 0, nullptr);
  for (long i = 0; i < count;) {
    char16_t c = text[i];
    // again sends the same unit through the switch once more under the new state. keepPrevious
    // says that the state has set previous itself, or wants it left alone. Branches that use
    // TakeRun have already updated both i and previous.
    bool again = false;
    bool keepPrevious = false;
    switch (state) {
      case HTML_LEX_TEXT:
        if (c == '&') {
          // The reference is built in the same token as the text before it, so "a&lt;b" reaches
          // the client as one record.
          token.Append(c);
          state = HTML_LEX_REFERENCE;
        } else if (c == '<') {
          DumpRecord();
          state = HTML_LEX_AFTER_LT;
        } else if (c == 0) {
          keepPrevious = true;  // a NUL in text is dropped, as browsers drop it
        } else {
          i = TakeRun(token, previous, text, i, count, [](unsigned u) { return u == '&' || u == '<'; });
          continue;
        }
        break;
      case HTML_LEX_AFTER_LT:
        if (c == '!') {
          state = HTML_LEX_DECLARATION;
        } else if (c == '?') {
          state = HTML_LEX_INSTRUCTION;
        } else if (c == '/') {
          state = HTML_LEX_END_TAG;
        } else {
          state = HTML_LEX_TAG_NAME;
          again = true;
        }
        break;
      case HTML_LEX_TAG_NAME:
        if (IsSpaceUnit(c) || c == '>' || c == '/') {
          DumpTagName();
          state = HTML_LEX_IN_TAG;
          again = true;
        } else {
          i = TakeRun(token, previous, text, i, count, [](unsigned u) { return IsSpaceUnit(u) || u == '>' || u == '/'; });
          continue;
        }
        break;
      case HTML_LEX_IN_TAG:
        if (c == '/') {
          previous = 0;
          keepPrevious = true;
        } else if (c == '>') {
          DumpLeadingTag();
        } else if (c == '=') {
          state = HTML_LEX_BEFORE_VALUE;
        } else if (!IsSpaceUnit(c)) {
          // Names begin with digits, '@', ':' and the like too (data-1, @click).
          state = HTML_LEX_KEY_NAME;
          again = true;
        }
        break;
      case HTML_LEX_KEY_NAME:
        if (IsSpaceUnit(c) || c == '/' || c == '=' || c == '>') {
          DumpKeyName();
          state = HTML_LEX_IN_TAG;
          again = true;
        } else {
          i = TakeRun(token, previous, text, i, count,
                      [](unsigned u) { return IsSpaceUnit(u) || u == '/' || u == '=' || u == '>'; });
          continue;
        }
        break;
      case HTML_LEX_BEFORE_VALUE:
        if (c == '"' || c == '\'') {
          quote = c;
          state = HTML_LEX_QUOTED_VALUE;
        } else if (!IsSpaceUnit(c)) {
          state = HTML_LEX_BARE_VALUE;
          again = true;
        }
        break;
      case HTML_LEX_BARE_VALUE:
        // A '/' belongs to a bare value, so href=a/b is read whole, and in <a href=x/> the value
        // is "x/" and the tag is not self-closed.
        if (IsSpaceUnit(c) || c == '>') {
          DumpKeyValue();
          state = HTML_LEX_IN_TAG;
          again = true;
        } else {
          i = TakeRun(token, previous, text, i, count, [](unsigned u) { return IsSpaceUnit(u) || u == '>'; });
          continue;
        }
        break;
      case HTML_LEX_QUOTED_VALUE:
        if (c == quote) {
          DumpKeyValue();
          state = HTML_LEX_IN_TAG;
        } else {
          const char16_t q = quote;
          i = TakeRun(token, previous, text, i, count, [q](unsigned u) { return u == q; });
          continue;
        }
        break;
      case HTML_LEX_END_TAG:
        // A '<' ends the tag as '>' does and is then read again, so "</b<i>" closes b and opens i.
        if (c == '>' || c == '<') {
          DumpTrailingTag();
          state = HTML_LEX_TEXT;
          again = c == '<';
        } else {
          i = TakeRun(token, previous, text, i, count, [](unsigned u) { return u == '>' || u == '<'; });
          continue;
        }
        break;
      case HTML_LEX_RAW_TEXT:
        if (c == '>' && FindOpacityEnd()) {
          state = HTML_LEX_TEXT;
        } else if (c == '>') {
          token.Append(c);
        } else {
          i = TakeRun(token, previous, text, i, count, [](unsigned u) { return u == '>'; });
          continue;
        }
        break;
      case HTML_LEX_INSTRUCTION:
        if (c == '>') {
          DumpInstruction();
          state = HTML_LEX_TEXT;
        } else {
          token.Append(c);
        }
        break;
      case HTML_LEX_DECLARATION:
        // The token holds "[CDATA" when the second '[' arrives. Outside XML syntax such a section
        // is read as a declaration up to the next '>'.
        if ((flags & HTML_PARSE_XML) && c == '[' && token.count == 6 && RawMatch(token.data, u"[CDATA", 6)) {
          token.Clear();
          state = HTML_LEX_CHARACTER_DATA;
        } else if (c == '>') {
          DumpDirective();
          state = HTML_LEX_TEXT;
        } else if (previous == 0) {
          // previous is 0 here only after a "--" inside a comment. As no '>' followed, the comment
          // goes on: in "a--b-->" the 'b' leads back to it and the second pair ends it.
          previous = '-';
          keepPrevious = true;
          state = HTML_LEX_COMMENT;
          again = true;
        } else if (c == '-' && previous == '-' && token.IsEmpty()) {
          state = HTML_LEX_COMMENT;
          previous = 0;
          keepPrevious = true;
        } else if (previous == '-' && c != '-') {
          // A dash is held back until the next unit shows that it is not half of "--"; "a-b" gets
          // its dash together with the 'b'.
          token.Append(u'-');
          token.Append(c);
        } else if (c != '-') {
          token.Append(c);
        }
        break;
      case HTML_LEX_CHARACTER_DATA:
        if (c == '>' && token.count >= 2 && token.data[token.count - 1] == ']' && token.data[token.count - 2] == ']') {
          // The two brackets are in the token already and belong to the closing "]]>". The text
          // goes out without Unescape, so references in it stay as written.
          token.Cut(token.count - 2);
          DumpRecord();
          state = HTML_LEX_TEXT;
        } else {
          token.Append(c ? c : Replacement);
        }
        break;
      // Nothing of a comment's text enters the token; the state follows only the dashes.
      case HTML_LEX_COMMENT:
        // previous is 0 right after "<!--" and CommentStartDash after "<!---":
        // there a '>' ends an empty comment, as browsers end <!--> and <!--->.
        if (c == '>' && (previous == 0 || previous == CommentStartDash)) {
          DumpComment();
          state = HTML_LEX_TEXT;
        } else if (c == '-' && previous == 0) {
          previous = CommentStartDash;
          keepPrevious = true;
        } else if (c == '-' && (previous == '-' || previous == CommentStartDash)) {
          DumpComment();
          state = HTML_LEX_DECLARATION;
          previous = 0;
          keepPrevious = true;
        } else if (c == 0 || c == CommentStartDash) {
          previous = Replacement;  // neither may pass for the marks above
          keepPrevious = true;
        }
        break;
      case HTML_LEX_REFERENCE:
        if (c == '#' || IsAsciiAlnum(c)) {
          token.Append(c);
        } else {
          // The ';' joins the reference so that an unknown name keeps it.
          if (c == ';') token.Append(c);
          // Starting at the last '&' leaves earlier, already decoded text alone. "&amp;lt;"
          // becomes "&" followed by plain "lt;" and is not decoded twice.
          Unescape(token, token.FindLast('&'));
          state = HTML_LEX_TEXT;
          again = c != ';';
        }
        break;
      default:
        state = HTML_LEX_TEXT;
        again = true;
        break;
    }
    if (again) continue;
    if (!keepPrevious) previous = c ? c : Replacement;  // 0 is a mark of the states, never a character
    ++i;
  }
  // Input that stops inside a tag, comment or declaration yields no event for it. Raw text is
  // delivered here only for a fragment; for a document Conclude does it, after CutOpenEndTag.
  if (final && (state == HTML_LEX_TEXT || state == HTML_LEX_REFERENCE || state == HTML_LEX_CHARACTER_DATA))
    DumpRecord();
  else if (final && state == HTML_LEX_RAW_TEXT && (flags & HTML_PARSE_FRAGMENT))
    DeliverRawText();
  return 1;
}

int HTML_PRSR::Conclude() {
  // A script, style or title left open keeps the rest of the document as
  // its text, as browsers read it; nothing of it is read again as markup.
  if (state == HTML_LEX_RAW_TEXT && top > 0) {
    unsigned tag = LayActualTag();
    CutOpenEndTag();
    DeliverRawText();
    PopElement(tag);
  }
  // Text no tag opened the body for (a document of plain text, text after
  // the head's last element) goes into the body opened for it now; white
  // space alone opens nothing.
  bool blank = true;
  for (long i = 0; i < pending.count && blank; ++i) blank = IsSpaceUnit(pending.data[i]);
  if (!blank && !(flags & HTML_PARSE_BODY) && top >= 0 && top < HTML_STACK_LEVELS) ImplyBody(HTML_TAG_BODY);
  pending.Clear();
  // One PopElement may close several levels, so those now above top are skipped. The HTML_TAG_ROOT
  // level ends the walk and keeps a Reform from closing the outer parse's elements.
  for (int level = top; level >= 1; --level) {
    if (level > top) continue;
    if (level < HTML_STACK_LEVELS && stack[level].tag == HTML_TAG_ROOT) break;
    PopElement(level < HTML_STACK_LEVELS ? stack[level].tag : 0);
  }
  state = HTML_LEX_TEXT;
  // 1 means that all is closed down to the base level. Under Reform the root level remains, and
  // Reform does not use the result.
  return top == 0 ? 1 : 0;
}

// Parses text as the content of node, with c in place of the current client, and may be called
// while another parse is under way. Two more levels go on the stack, hence the limit on top.
// Custom names met here are not undone, so the new nodes' tag numbers keep their names.
int HTML_PRSR::Reform(HTML_NODE* node, const TEXT<char16_t>& text, HTML_FCTR* c, unsigned mode) {
  if (!node || !c || top > HTML_REFORM_TOP_LIMIT || !atoms) return 0;
  if (top < 0) SetStackLevel(0, 0, 0, nullptr);
  HTML_FCTR* savedClient = client;
  unsigned savedState = state, savedFlags = flags;
  char16_t savedPrevious = previous, savedQuote = quote;
  int savedTop = top;
  // The page's own parse may stop inside a token: keep its buffers apart.
  TEXT<char16_t> savedToken, savedPending;
  savedToken.Take(token);
  savedPending.Take(pending);
  START_TAG savedTag;
  SaveStartTag(savedTag);
  client = c;
  unsigned model = HTML_RGST::LayTagModel(node->tag);
  // The root level fences off the outer elements for PopElement, Deliver and Conclude. The level
  // above it carries node, so the first elements and text are given node as their parent.
  stack[top + 1] = LEVEL{HTML_TAG_ROOT, HTML_MODEL_HTML, nullptr};
  stack[top + 2] = LEVEL{node->tag, (unsigned short)model, node};
  top += 2;
  state = OpensRawText(node->tag, model) ? HTML_LEX_RAW_TEXT : HTML_LEX_TEXT;
  previous = 0;
  // In content mode html, head and body count as already seen, so none is implied and text goes
  // straight to node without waiting in pending.
  flags = mode == HTML_REFORM_CONTENT ? (HTML_PARSE_WHOLE | HTML_PARSE_FRAGMENT) : 0;
  // Must come after SaveStartTag, since it clears the arrays of the interrupted tag.
  ResetStartTag();
  Analyze(text, 1);
  Conclude();
  // Clears whatever the nested parse left above the old top, its root level included, before top
  // returns to its saved place.
  for (int l = savedTop + 1; l <= HTML_STACK_LEVELS; ++l) stack[l] = LEVEL{0, 0, nullptr};
  client = savedClient;
  top = savedTop;
  state = savedState;
  previous = savedPrevious;
  quote = savedQuote;
  flags = savedFlags;
  token.Take(savedToken);
  pending.Take(savedPending);
  RestoreStartTag(savedTag);
  return 1;
}
