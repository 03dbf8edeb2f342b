/*
 * Writes structured HTML calls as text with long lines broken at the best place seen, and wraps
 * plain text in an HTML page. Static tables, built on first use, give elements, attributes and
 * entities their numbers. Markup and text reach a line buffer through Put, which notes possible
 * breaks by priority and calls EndLine when the line is full; WriteOut empties the buffer without
 * adding a newline. The plain text stream holds a generator on the same output, so the buffer must
 * be empty before bytes are written past it.
 */
#include "HTMLGen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "HTAtom.h"
#include "HTFormat.h"
#include "HTUtils.h"

namespace {
// ---- dictionary ----

const char* const kAAttributes[HTML_A_ATTRIBUTES] = {"ACCESSKEY", "CHARSET", "CLASS", "COORDS", "DIR",    "HREF",
                                                     "HREFLANG",  "ID",      "NAME",  "REL",    "REV",    "SHAPE",
                                                     "STYLE",     "TABINDEX", "TARGET", "TYPE", "TITLE"};
// The position in such a list is the attribute's number. Callers fill `present` and `values` by
// constants such as HTML_BASE_HREF, and the name at that position is printed, so list and
// constants must keep the same order.
const char* const kBaseAttributes[HTML_BASE_ATTRIBUTES] = {"HREF", "TARGET"};
const char* const kImgAttributes[HTML_IMG_ATTRIBUTES] = {"ALIGN", "ALT",      "BORDER", "CLASS", "DIR",   "HEIGHT",
                                                         "HSPACE", "ID",      "ISMAP",  "LANG",  "LONGDESC", "SRC",
                                                         "STYLE", "TITLE",    "USEMAP", "VSPACE", "WIDTH"};

// Indexed by element number, so the order must follow the constants such as HTML_A and HTML_IMG.
const char* const kTagNames[HTML_ELEMENTS] = {
    "A",     "ABBR",   "ACRONYM", "ADDRESS", "APPLET",   "AREA",   "B",        "BASE",     "BASEFONT", "BDO",
    "BIG",   "BLOCKQUOTE", "BODY", "BR",     "BUTTON",   "CAPTION", "CENTER",  "CITE",     "CODE",     "COL",
    "COLGROUP", "DD",  "DEL",     "DFN",     "DIR",      "DIV",    "DL",       "DT",       "EM",       "FIELDSET",
    "FONT",  "FORM",   "FRAME",   "FRAMESET", "H1",      "H2",     "H3",       "H4",       "H5",       "H6",
    "HEAD",  "HR",     "HTML",    "I",       "IFRAME",   "IMG",    "INPUT",    "INS",      "ISINDEX",  "KBD",
    "LABEL", "LEGEND", "LI",      "LINK",    "MAP",      "MENU",   "META",     "NEXTID",   "NOFRAMES", "NOSCRIPT",
    "OBJECT", "OL",    "OPTGROUP", "OPTION", "P",        "PARAM",  "PRE",      "Q",        "S",        "SAMP",
    "SCRIPT", "SELECT", "SMALL",  "SPAN",    "STRIKE",   "STRONG", "STYLE",    "SUB",      "SUP",      "TABLE",
    "TBODY", "TD",     "TEXTAREA", "TFOOT",  "TH",       "THEAD",  "TITLE",    "TR",       "TT",       "U",
    "UL",    "VAR"};

// Tags after whose start no line break is offered.
const char* const kKindZero[] = {"AREA", "BASE", "BASEFONT", "BDO", "BR",    "DD",   "DEL",    "DT",
                                 "FRAME", "HR",  "IMG",      "INPUT", "ISINDEX", "LI", "LINK", "META",
                                 "NEXTID", "OPTION", "P",     "PARAM", "TD",   "TH",   "TR"};

// Entity names of ISO 8859-1 160 to 255, then the four markup characters.
const char* const kEntityNames[HTML_ENTITIES] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",
    "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",
    "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12",
    "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
    "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde",
    "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",
    "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",
    "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
    "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
    "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",   "amp",    "lt",     "gt",     "quot"};

// The dictionary points into the arrays of its own object, so a copy would still refer to the tags
// and entities of the first. Use it through the reference that Tables() returns.
struct TABLES {
  HTMLTag tags[HTML_ELEMENTS];
  const char* entities[HTML_ENTITIES];
  HTMLDictionary dictionary;
  TABLES() {
    for (int i = 0; i < HTML_ELEMENTS; i++) {
      HTMLTag& t = tags[i];
      t.name = kTagNames[i];
      t.attributes = nullptr;
      t.attributeCount = 0;
      // 4 lets a line break be offered after the start tag, and 0 rules it out.
      t.contentKind = 4;
      for (const char* zero : kKindZero)
        if (!strcmp(zero, t.name)) t.contentKind = 0;
    }
    tags[HTML_A].attributes = kAAttributes;
    tags[HTML_A].attributeCount = HTML_A_ATTRIBUTES;
    tags[HTML_BASE].attributes = kBaseAttributes;
    tags[HTML_BASE].attributeCount = HTML_BASE_ATTRIBUTES;
    tags[HTML_IMG].attributes = kImgAttributes;
    tags[HTML_IMG].attributeCount = HTML_IMG_ATTRIBUTES;
    std::copy(kEntityNames, kEntityNames + HTML_ENTITIES, entities);
    // HTMLEntity_index does a binary search, so the order must be that of strcmp. Entity numbers
    // are positions in this sorted array and not in kEntityNames: capitals sort before small
    // letters, so AElig is 0, though nbsp leads the source list.
    std::sort(entities, entities + HTML_ENTITIES, [](const char* a, const char* b) { return strcmp(a, b) < 0; });
    dictionary = {tags, HTML_ELEMENTS, entities, HTML_ENTITIES};
  }
};

const TABLES& Tables() {
  static const TABLES tables;
  return tables;
}

// ---- generator ----

enum { LINE_BUFFER = 80, PRIORITIES = 11 };

// One output line in the making. A possible break is a position in `buffer` stored under its
// priority, and a later one of the same priority replaces the earlier. `base` must stay first,
// because the methods cast the HTStructured pointer to this type.
struct GENERATOR {
  HTStructured base;
  HTStream* target;
  const HTMLDictionary* dictionary;
  char buffer[LINE_BUFFER];
  int fill;
  // -1 where the line has no break of that priority.
  int breakAt[PRIORITIES];
  // True when the character at the break is a space that the newline replaces.
  bool breakDrops[PRIORITIES];
  // The highest priority offered on this line. 0 means none, so no break may be offered with
  // priority 0.
  int best;
  // The depth of open PRE elements, set to 1 for a time while a start tag is written. Above 0,
  // newlines are kept and Put offers no breaks at spaces.
  uint8_t preformatted;
  // Set when a full buffer went out with no newline, so the output line is already longer than the
  // buffer shows.
  bool overflow;
};

void ClearBreaks(GENERATOR* me) {
  for (int& b : me->breakAt) b = -1;
  me->best = 0;
}

void WriteOut(GENERATOR* me) {
  if (me->fill) HTStream_write(me->target, me->buffer, me->fill);
  me->fill = 0;
  // Positions mean nothing once the text has left the buffer, so the breaks go with it.
  ClearBreaks(me);
}

// A break at the character just written (dropped) or before the next one. A
// break at the line's start would give an empty line and free nothing.
void OfferBreak(GENERATOR* me, int priority, bool drop) {
  int at = drop ? me->fill - 1 : me->fill;
  if (at <= 0) return;
  me->breakAt[priority] = at;
  me->breakDrops[priority] = drop;
  if (priority >= me->best) me->best = priority;
}

// Breaks at the last place of the highest priority, even if a weaker one lies further on. If "one,
// two three" fills the line, the space at 4 follows a comma and has priority 4, the one at 8 has
// priority 1. So "one," goes out, `rest` is 5, "two three" moves to the front, and the second
// break becomes 8 - 5 = 3.
void EndLine(GENERATOR* me) {
  if (me->best > 0) {
    int at = me->breakAt[me->best];
    int rest = me->breakDrops[me->best] ? at + 1 : at;
    HTStream_write(me->target, me->buffer, at);
    HTStream_write(me->target, "\n", 1);
    memmove(me->buffer, me->buffer + rest, size_t(me->fill - rest));
    me->fill -= rest;
    int best = 0;
    for (int p = 1; p < PRIORITIES; p++) {
      // Breaks behind the cut move along with their text, and the others are gone with the line.
      // The loop runs upward, so `best` ends at the highest priority left.
      if (me->breakAt[p] > at) {
        me->breakAt[p] -= rest;
        best = p;
      } else {
        me->breakAt[p] = -1;
      }
    }
    me->best = best;
    me->overflow = false;
  } else {
    // With no place to break, the text goes out without a newline: a long word is never split, and
    // its line runs over instead.
    WriteOut(me);
    me->overflow = true;
  }
}

void Put(GENERATOR* me, char c) {
  // The character is stored before the length is checked, so HTML_LINE_LENGTH must stay below
  // LINE_BUFFER.
  me->buffer[me->fill++] = c;
  if (c == '\n') {
    if (me->preformatted) {
      WriteOut(me);
      return;
    }
    // Outside PRE a newline is plain white space, so it becomes a space and may serve as a break
    // like any other.
    c = me->buffer[me->fill - 1] = ' ';
  }
  if (!me->preformatted && c == ' ') {
    int priority = 1;
    if (me->fill >= 2) {
      // The character before the space ranks the break: after a full stop (7) is better than after
      // a comma (4), and both beat a space between words (1).
      switch (me->buffer[me->fill - 2]) {
        case ',': priority = 4; break;
        case ';': priority = 5; break;
        case ':': priority = 6; break;
        case '.': priority = 7; break;
        default: break;
      }
    }
    OfferBreak(me, priority, true);
  }
  // After an overflow the first break offered ends the line at once, without waiting for the
  // buffer to fill again.
  if (me->fill >= HTML_LINE_LENGTH || (me->overflow && me->best > 0)) EndLine(me);
}

void PutText(GENERATOR* me, const char* text) {
  while (*text) Put(me, *text++);
}

// In text only & and < need escaping; > and quotes pass unchanged, unlike in attribute values.
int Gen_put_character(HTStructured* s, char c) {
  GENERATOR* me = reinterpret_cast<GENERATOR*>(s);
  if (c == '&')
    PutText(me, "&amp;");
  else if (c == '<')
    PutText(me, "&lt;");
  else
    Put(me, c);
  return HT_OK;
}

int Gen_write(HTStructured* s, const char* bytes, int length) {
  for (int i = 0; i < length; i++) Gen_put_character(s, bytes[i]);
  return HT_OK;
}

int Gen_put_string(HTStructured* s, const char* text) { return Gen_write(s, text, int(strlen(text))); }

// Attribute values are escaped so that no name given by a server can end the
// value or the tag.
void PutValue(GENERATOR* me, const char* value) {
  for (; *value; value++) {
    switch (*value) {
      case '&': PutText(me, "&amp;"); break;
      case '<': PutText(me, "&lt;"); break;
      case '>': PutText(me, "&gt;"); break;
      case '"': PutText(me, "&quot;"); break;
      default: Put(me, *value); break;
    }
  }
}

void Gen_start_element(HTStructured* s, int element, const bool* present, const char** values) {
  GENERATOR* me = reinterpret_cast<GENERATOR*>(s);
  if (element < 0 || element >= me->dictionary->tagCount) return;
  const HTMLTag& tag = me->dictionary->tags[element];
  uint8_t depth = me->preformatted;
  // Spaces and newlines inside an attribute value must not be changed or broken, so the tag is
  // written as if preformatted. The old depth is put back before the closing bracket.
  me->preformatted = 1;
  Put(me, '<');
  PutText(me, tag.name);
  for (int i = 0; present && i < tag.attributeCount; i++) {
    if (!present[i]) continue;
    Put(me, ' ');
    // Must come right after the Put, because a dropped break means the character stored last. If
    // that Put emptied the buffer, OfferBreak refuses.
    OfferBreak(me, 1, true);
    PutText(me, tag.attributes[i]);
    // An attribute that is present without a value is written as its name alone, as ISMAP needs.
    if (values && values[i]) {
      Put(me, '=');
      Put(me, '"');
      PutValue(me, values[i]);
      Put(me, '"');
    }
  }
  me->preformatted = depth;
  // Raised before the newline below, which would otherwise turn into a space. The limit keeps the
  // 8-bit count from wrapping to 0, which would turn line breaking on inside PRE.
  if (element == HTML_PRE && me->preformatted < 255) me->preformatted++;
  Put(me, '>');
  if (element == HTML_PRE)
    Put(me, '\n');
  else if (!me->preformatted && tag.contentKind == 4)
    OfferBreak(me, 3, false);
}

void Gen_end_element(HTStructured* s, int element) {
  GENERATOR* me = reinterpret_cast<GENERATOR*>(s);
  if (element < 0 || element >= me->dictionary->tagCount) return;
  // The newline is put while the count is still raised, so it stays a newline; the count drops
  // only after the end tag.
  if (element == HTML_PRE)
    Put(me, '\n');
  else if (!me->preformatted)
    OfferBreak(me, 1, false);
  Put(me, '<');
  Put(me, '/');
  PutText(me, me->dictionary->tags[element].name);
  Put(me, '>');
  // Without the test, an end tag with no open PRE would wrap the count from 0 to 255.
  if (element == HTML_PRE && me->preformatted > 0) me->preformatted--;
}

void Gen_put_entity(HTStructured* s, int entity) {
  GENERATOR* me = reinterpret_cast<GENERATOR*>(s);
  // Takes the numbers HTMLEntity_index returns; its -1 for an unknown name fails this check, and
  // nothing is written.
  if (entity < 0 || entity >= me->dictionary->entityCount) return;
  Put(me, '&');
  PutText(me, me->dictionary->entities[entity]);
  Put(me, ';');
}

// Text that has been flushed can't be broken any more, as its breaks are forgotten. The target's
// own flush isn't called.
int Gen_flush(HTStructured* s, int) {
  WriteOut(reinterpret_cast<GENERATOR*>(s));
  return HT_OK;
}

int Gen_close(HTStructured* s, int flags) {
  GENERATOR* me = reinterpret_cast<GENERATOR*>(s);
  // On any other close the text still in the buffer is dropped. The target is closed either way
  // and the generator frees itself, so neither may be used afterwards.
  if (flags & HT_CLOSE_NORMAL) {
    WriteOut(me);
    HTStream_write(me->target, "\n", 1);
  }
  HTStream_close(me->target, flags);
  free(me);
  return HT_OK;
}

const HTStructuredClass HTMLGeneration = {"HTMLGen",         Gen_put_character, Gen_put_string, Gen_write,
                                          Gen_start_element, Gen_end_element,   Gen_put_entity, Gen_flush,
                                          Gen_close};

// ---- plain text ----

struct PLAIN {
  HTStream base;
  HTStream* output;
  HTStructured* generator;
  // True sends the text through the generator, which escapes it and fits it into lines; false
  // passes the bytes on as they are.
  bool convert;
};

int Plain_write(HTStream* s, const char* bytes, int length) {
  PLAIN* me = reinterpret_cast<PLAIN*>(s);
  if (me->convert) return Gen_write(me->generator, bytes, length);
  return HTStream_write(me->output, bytes, length);
}

int Plain_flush(HTStream* s, int flags) {
  return Gen_flush(reinterpret_cast<PLAIN*>(s)->generator, flags);
}

int Plain_close(HTStream* s, int flags) {
  PLAIN* me = reinterpret_cast<PLAIN*>(s);
  // Gen_close isn't used, because the generator writes to the same output and would close it a
  // second time. The final steps are done here instead.
  GENERATOR* gen = reinterpret_cast<GENERATOR*>(me->generator);
  if (flags & HT_CLOSE_NORMAL) {
    Gen_end_element(me->generator, HTML_PRE);
    Gen_end_element(me->generator, HTML_BODY);
    Gen_end_element(me->generator, HTML_HTML);
    WriteOut(gen);
    HTStream_write(me->output, "\n", 1);
  }
  free(gen);  // the output is closed once, here
  HTStream_close(me->output, flags);
  free(me);
  return HT_OK;
}

const HTStreamClass PlainToHTMLHooks = {"PlainToHTML", Plain_write, Plain_flush, Plain_close};
}  // namespace

const HTMLDictionary* HTMLDictionary_get() { return &Tables().dictionary; }

// Returns the position in the sorted list, or -1. Case counts, as Agrave and agrave are different
// entities. lower_bound only finds the first name not below the one sought, so the test for
// equality has to follow.
int HTMLEntity_index(const char* name) {
  const TABLES& t = Tables();
  auto it = std::lower_bound(t.entities, t.entities + HTML_ENTITIES, name,
                             [](const char* a, const char* b) { return strcmp(a, b) < 0; });
  return it != t.entities + HTML_ENTITIES && !strcmp(*it, name) ? int(it - t.entities) : -1;
}

HTStructured* HTMLGenerator_new(HTStream* output) {
  // Failure is reported by the address of HTVoidUpmarker and never by null, so callers that care
  // must compare with it, as HTPlainToHTML does.
  if (!output) return &HTVoidUpmarker;
  GENERATOR* me = static_cast<GENERATOR*>(calloc(1, sizeof(GENERATOR)));
  if (!me) return &HTVoidUpmarker;
  me->base.isa = &HTMLGeneration;
  me->target = output;
  me->dictionary = HTMLDictionary_get();
  // calloc leaves the positions at 0, but a free entry is marked by -1.
  ClearBreaks(me);
  return &me->base;
}

HTStructured* HTMLGenerator(HTRequest* request, void*, HTAtom*, HTAtom* outputFormat, HTStream* output) {
  // The generator produces HTML, so the stack is asked for a stream from text/html to the format
  // wanted.
  HTStream* target = HTStreamStack(HTAtom_for("text/html"), outputFormat, output, request, 0);
  if (!target || target == &HTErrorStream) return &HTVoidUpmarker;
  return HTMLGenerator_new(target);
}

// A null name or address leaves its attribute out; it isn't written as an empty value.
void HTStartAnchor(HTStructured* target, const char* name, const char* address) {
  bool present[HTML_A_ATTRIBUTES] = {};
  const char* values[HTML_A_ATTRIBUTES] = {};
  if (name) present[HTML_A_NAME] = true, values[HTML_A_NAME] = name;
  if (address) present[HTML_A_HREF] = true, values[HTML_A_HREF] = address;
  HTStructured_start(target, HTML_A, present, values);
}

void HTMLPutBase(HTStructured* target, const char* address) {
  bool present[HTML_BASE_ATTRIBUTES] = {};
  const char* values[HTML_BASE_ATTRIBUTES] = {};
  if (address) present[HTML_BASE_HREF] = true, values[HTML_BASE_HREF] = address;
  HTStructured_start(target, HTML_BASE, present, values);
}

void HTMLPutImg(HTStructured* target, const char* source, const char* alternative, const char* alignment) {
  bool present[HTML_IMG_ATTRIBUTES] = {};
  const char* values[HTML_IMG_ATTRIBUTES] = {};
  if (source) present[HTML_IMG_SRC] = true, values[HTML_IMG_SRC] = source;
  if (alternative) present[HTML_IMG_ALT] = true, values[HTML_IMG_ALT] = alternative;
  if (alignment) present[HTML_IMG_ALIGN] = true, values[HTML_IMG_ALIGN] = alignment;
  HTStructured_start(target, HTML_IMG, present, values);
}

HTStream* HTPlainToHTML(HTRequest*, void* parameter, HTAtom*, HTAtom*, HTStream* output) {
  if (!output) return &HTErrorStream;
  PLAIN* me = static_cast<PLAIN*>(calloc(1, sizeof(PLAIN)));
  if (!me) return &HTErrorStream;
  me->generator = HTMLGenerator_new(output);
  if (me->generator == &HTVoidUpmarker) {
    // Only the block made here is freed. The output stays open, and closing it is still up to the
    // caller.
    free(me);
    return &HTErrorStream;
  }
  me->base.isa = &PlainToHTMLHooks;
  me->output = output;
  // Only whether the parameter is null matters; what it points to is never read.
  me->convert = parameter != nullptr;
  Gen_start_element(me->generator, HTML_HTML, nullptr, nullptr);
  Gen_start_element(me->generator, HTML_BODY, nullptr, nullptr);
  Gen_start_element(me->generator, HTML_PRE, nullptr, nullptr);
  // Sends the opening tags out now. Without `convert`, the text goes straight to the output and
  // would otherwise land ahead of them.
  Gen_flush(me->generator, 0);
  return &me->base;
}
