/*
 * Writes a subtree as markup by walking it in document order without recursion: down through
 * branch, across through peer and back up through stem. Open writes a start tag with its
 * attributes, Text the character data, and Close the end tag once an element's children are done.
 * All output passes through Put, whose overflow mark stops the walk and makes Write cut the text
 * back to its starting length.
 */
#include "html/HtmlSerializer.h"

#include <string>

#include "html/HtmlElement.h"
#include "html/HtmlParser.h"

namespace {

class WRITER {
public:
  // The mask keeps the box list index at 0 or 1, and start remembers what the caller's text
  // already held, so a failed write removes only its own output.
  WRITER(const HTML_PRSR* p, int list, TEXT<char16_t>& t, unsigned f)
      : parser(p), boxList(list & 1), out(t), flags(f), start(t.count) {}

  // False when the text could not hold the whole: it is then as it was.
  bool Write(const HTML_ELMT* top);

private:
  const HTML_PRSR* parser;
  int boxList;
  TEXT<char16_t>& out;
  unsigned flags;
  long start;
  bool overflow = false;
  TEXT<char16_t> label;

  // Every write goes through Put: a text that cannot grow (past its limit,
  // or out of memory) marks the whole write failed rather than leave it cut.
  void Put(const char16_t* units, long n) {
    if (overflow || n <= 0) return;
    long before = out.count;
    out.Append(units, n);
    // Growth by less than n is how a refused append shows. Once set, the mark turns later writes
    // into no-ops, so nothing lands after a gap.
    overflow = out.count != before + n;
  }
  void Put(const char16_t* units) { Put(units, long(std::char_traits<char16_t>::length(units))); }
  void Put(const TEXT<char16_t>& text) { Put(text.data, text.count); }
  void Put(char16_t unit) {
    if (overflow) return;
    long before = out.count;
    out.Append(int(unit));
    overflow = out.count != before + 1;
  }

  bool Pretty() const { return flags & HTML_WRITE_PRETTY; }
  bool Debug() const { return flags & HTML_WRITE_DEBUG; }
  static bool IsVoid(const HTML_NODE* e) { return HTML_RGST::LayTagModel(e->tag) == HTML_MODEL_VOID; }
  // Leaving out an element's tags does not leave out its children: the walk still visits them.
  bool WritesTags(const HTML_NODE* e, const HTML_NODE* top) const {
    if (e == top && (flags & HTML_WRITE_INNER)) return false;
    return Debug() || !(e->flags & HTML_NODE_GENERATED);
  }
  void Indent(const HTML_NODE* e, int extra) {
    if (!Pretty()) return;
    // In the pretty form an element at depth 3 gets 6 spaces and its text, with extra 3, gets 9.
    long n = e->depth > 0 ? long(e->depth - 1) * HTML_WRITE_INDENT + extra : extra;
    for (long i = 0; i < n; ++i) Put(u' ');
  }
  void Label(const HTML_NODE* e) {
    label.Clear();
    const char16_t* name = parser ? parser->TagToLabel(e->tag, label) : nullptr;
    if (!name) {
      const char* plain = HTML_RGST::LayTagName(e->tag);
      // The name is copied into label even when it comes from a constant table, because Normalize
      // rewrites it in place.
      label.Load(plain ? plain : "");
    } else if (name != label.data) {
      label.Load(name);
    }
    Put(HTML_RGST::Normalize(label));
  }
  void Escaped(const TEXT<char16_t>& value, long from, long n, bool attribute);
  void Number(long v) {
    // Room for the 19 digits of a 64-bit value, its sign and the NUL.
    char16_t digits[24];
    Stringize(v, digits);
    Put(digits);
  }
  void Open(const HTML_ELMT* e, const HTML_NODE* top);
  void Close(const HTML_ELMT* e, const HTML_NODE* top);
  void Text(const HTML_TEXT* t);
};

void WRITER::Escaped(const TEXT<char16_t>& value, long from, long n, bool attribute) {
  long plain = from;  // start of the run written as it is
  for (long i = from; i < from + n; ++i) {
    char16_t c = value.data[i];
    const char16_t* entity = nullptr;
    if (c == '&')
      entity = u"&amp;";
    else if (attribute && c == '"')
      entity = u"&quot;";
    else if (!attribute && c == '<')
      entity = u"&lt;";
    else if (!attribute && c == '>')
      entity = u"&gt;";
    if (!entity) continue;
    // Flushes the run before the escaped unit. For "a<b" this writes "a", then the entity, and the
    // run restarts at index 2, leaving "b" for the last Put. Between two adjacent escaped units
    // the run is empty and Put ignores it.
    Put(value.data + plain, i - plain);
    Put(entity);
    plain = i + 1;
  }
  Put(value.data + plain, from + n - plain);
}

void WRITER::Open(const HTML_ELMT* e, const HTML_NODE* top) {
  if (!WritesTags(e, top)) return;
  Indent(e, 0);
  Put(u'<');
  Label(e);
  for (unsigned k = 1; k < HTML_KEY_SLOTS; ++k) {
    const char* name = HTML_RGST::LayKeyName(e->tag, k);
    // A slot is written only if it is set and its number has a name for this tag; a set but empty
    // value still gives name="".
    if (!e->slots[k] || !name) continue;
    Put(u' ');
    // The scratch label can be reused here, as the tag's name has already been copied out.
    label.Load(name);
    Put(HTML_RGST::Normalize(label));
    Put(u"=\"");
    Escaped(e->slots[k]->item, 0, e->slots[k]->item.count, true);
    Put(u'"');
  }
  if (e->properties)
    for (LIST<HTKV>::ITER it = *e->properties; it; ++it) {
      if (!it->name || !it->value || it->name->item == HTML_ELMT::NamespaceProperty) continue;
      Put(u' ');
      Put(it->name->item);
      Put(u"=\"");
      Escaped(it->value->item, 0, it->value->item.count, true);
      Put(u'"');
    }
  bool slash = IsVoid(e) && !(flags & HTML_WRITE_XML);
  if (slash) Put(u'/');
  Put(u'>');
  // The annotation reads, for example, " (node 7 at 2 [0 0 80 20] FH)"; the area appears only for
  // a marked box, and each branch below supplies the closing bracket.
  if (Debug()) {
    Put(u" (node ");
    Number(e->number);
    Put(u" at ");
    Number(e->depth);
    const HTML_BOX* box = e->boxes[boxList];
    if (box && box->mark) {
      for (int i = 0; i < 4; ++i) {
        Put(i ? u" " : u" [");
        Number(box->area[i]);
      }
      Put(u']');
    }
    if (e->layoutWord & HTML_ELMT_FLEX)
      Put(e->flexDirection != HTML_LAYOUT_FLEX_ROW ? u" FV)" : u" FH)");
    else if (e->layoutWord & HTML_ELMT_GRID)
      Put(u" G)");
    else
      Put(u")");
  }
  // After a slashed void tag the line break is left to Close, which would otherwise add a second
  // one.
  if (Pretty() && !slash) Put(u'\n');
}

void WRITER::Close(const HTML_ELMT* e, const HTML_NODE* top) {
  // The climb in Write passes the result of AsElement, so a null element is accepted here.
  if (!e || !WritesTags(e, top)) return;
  bool isVoid = IsVoid(e);
  if (!isVoid || (flags & HTML_WRITE_XML)) {
    Indent(e, 0);
    Put(u"</");
    Label(e);
    Put(u'>');
    if (Debug() && !isVoid) {
      Put(u" (node ");
      Number(e->number);
      Put(u" at ");
      Number(e->depth);
      Put(u')');
    }
  }
  // Also reached by void elements that get no end tag, to finish the line Open left unbroken.
  if (Pretty()) Put(u'\n');
}

void WRITER::Text(const HTML_TEXT* t) {
  const HTML_NODE* parent = t->stem;
  // The parser is asked first because it also knows the custom tag xmp; raw text is written
  // unescaped, since a parser would not decode entities in it.
  bool raw = parent && (parser ? parser->HoldsRawText(parent->tag) : HTML_RGST::HoldsRawText(parent->tag));
  const HTML_NODE* at = parent ? parent : t;
  // A text of 250 units goes out as 100, 100 and 50; outside the pretty form the pieces join up
  // unchanged.
  for (long from = 0; from < t->text.count && !overflow; from += HTML_WRITE_PIECE) {
    long n = t->text.count - from < long(HTML_WRITE_PIECE) ? t->text.count - from : long(HTML_WRITE_PIECE);
    Indent(at, HTML_WRITE_INDENT);
    if (raw)
      Put(t->text.data + from, n);
    else
      Escaped(t->text, from, n, false);
    if (Pretty()) Put(u'\n');
  }
}

bool WRITER::Write(const HTML_ELMT* top) {
  Open(top, top);
  for (const HTML_NODE* n = top->branch; n && !overflow;) {
    bool descend = false;
    if (const HTML_ELMT* e = n->AsElement()) {
      Open(e, top);
      if (n->branch)
        descend = true;
      else
        Close(e, top);
    } else if (n->IsRecord()) {
      Text(static_cast<const HTML_TEXT*>(n));
    }
    if (descend) {
      n = n->branch;
      continue;
    }
    // Climbs from a last child, closing each parent passed, until a node with a next sibling is
    // found. In a div holding a p with "a" and then "b", after "a" it closes the p and moves on to
    // "b"; after "b" it reaches the top.
    while (n != top && !n->peer) {
      n = n->stem;
      if (n != top) Close(n->AsElement(), top);
    }
    // Stopping at the top keeps its own siblings out of the output; its end tag follows after the
    // loop.
    n = n == top ? nullptr : n->peer;
  }
  Close(top, top);
  if (overflow) out.Cut(start);
  return !overflow;
}

}  // namespace

int StringizeElement(const HTML_ELMT* element, const HTML_PRSR* parser, int boxList, TEXT<char16_t>& text,
                     unsigned flags) {
  if (!element) return 0;
  return WRITER(parser, boxList, text, flags).Write(element) ? 1 : 0;
}
