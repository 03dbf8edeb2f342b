#include "html/HtmlSerializer.h"

#include "html/HtmlElement.h"
#include "html/HtmlParser.h"

namespace {

class WRITER {
public:
  WRITER(const HTML_PRSR* p, int list, TEXT<char16_t>& t, unsigned f) : parser(p), boxList(list & 1), out(t), flags(f) {}

  void Write(const HTML_ELMT* top);

private:
  const HTML_PRSR* parser;
  int boxList;
  TEXT<char16_t>& out;
  unsigned flags;
  TEXT<char16_t> label;

  bool Pretty() const { return flags & HTML_WRITE_PRETTY; }
  bool Debug() const { return flags & HTML_WRITE_DEBUG; }
  static bool IsVoid(const HTML_NODE* e) { return HTML_RGST::LayTagModel(e->tag) == HTML_MODEL_VOID; }
  bool WritesTags(const HTML_NODE* e, const HTML_NODE* top) const {
    if (e == top && (flags & HTML_WRITE_INNER)) return false;
    return Debug() || !(e->flags & HTML_NODE_GENERATED);
  }
  void Indent(const HTML_NODE* e, int extra) {
    if (!Pretty()) return;
    long n = e->depth > 0 ? long(e->depth - 1) * HTML_WRITE_INDENT + extra : extra;
    for (long i = 0; i < n; ++i) out.Append(u' ');
  }
  void Label(const HTML_NODE* e) {
    label.Clear();
    const char16_t* name = parser ? parser->TagToLabel(e->tag, label) : nullptr;
    if (!name) {
      const char* plain = HTML_RGST::LayTagName(e->tag);
      label.Load(plain ? plain : "");
    } else if (name != label.data) {
      label.Load(name);
    }
    out.Append(HTML_RGST::Normalize(label));
  }
  void Escaped(const TEXT<char16_t>& value, long from, long n, bool attribute);
  void Number(long v) {
    char16_t digits[24];
    Stringize(v, digits);
    out.Append(digits);
  }
  void Open(const HTML_ELMT* e, const HTML_NODE* top);
  void Close(const HTML_ELMT* e, const HTML_NODE* top);
  void Text(const HTML_TEXT* t);
};

void WRITER::Escaped(const TEXT<char16_t>& value, long from, long n, bool attribute) {
  for (long i = from; i < from + n; ++i) {
    char16_t c = value.data[i];
    if (c == '&')
      out.Append(u"&amp;");
    else if (attribute && c == '"')
      out.Append(u"&quot;");
    else if (!attribute && c == '<')
      out.Append(u"&lt;");
    else if (!attribute && c == '>')
      out.Append(u"&gt;");
    else
      out.Append(c);
  }
}

void WRITER::Open(const HTML_ELMT* e, const HTML_NODE* top) {
  if (!WritesTags(e, top)) return;
  Indent(e, 0);
  out.Append(u'<');
  Label(e);
  for (unsigned k = 1; k < HTML_KEY_SLOTS; ++k) {
    const char* name = HTML_RGST::LayKeyName(e->tag, k);
    if (!e->slots[k] || !name) continue;
    out.Append(u' ');
    label.Load(name);
    out.Append(HTML_RGST::Normalize(label));
    out.Append(u"=\"");
    Escaped(e->slots[k]->item, 0, e->slots[k]->item.count, true);
    out.Append(u'"');
  }
  if (e->properties)
    for (LIST<HTKV>::ITER it = *e->properties; it; ++it) {
      if (!it->name || !it->value) continue;
      out.Append(u' ');
      out.Append(it->name->item);
      out.Append(u"=\"");
      Escaped(it->value->item, 0, it->value->item.count, true);
      out.Append(u'"');
    }
  bool slash = IsVoid(e) && !(flags & HTML_WRITE_XML);
  if (slash) out.Append(u'/');
  out.Append(u'>');
  if (Debug()) {
    out.Append(u" (node ");
    Number(e->number);
    out.Append(u" at ");
    Number(e->depth);
    const HTML_BOX* box = e->boxes[boxList];
    if (box && box->mark) {
      for (int i = 0; i < 4; ++i) {
        out.Append(i ? u" " : u" [");
        Number(box->area[i]);
      }
      out.Append(u']');
    }
    if (e->layoutWord & HTML_ELMT_FLEX)
      out.Append(e->flexDirection != HTML_LAYOUT_FLEX_ROW ? u" FV)" : u" FH)");
    else if (e->layoutWord & HTML_ELMT_GRID)
      out.Append(u" G)");
    else
      out.Append(u")");
  }
  if (Pretty() && !slash) out.Append(u'\n');
}

void WRITER::Close(const HTML_ELMT* e, const HTML_NODE* top) {
  if (!e || !WritesTags(e, top)) return;
  bool isVoid = IsVoid(e);
  if (!isVoid || (flags & HTML_WRITE_XML)) {
    Indent(e, 0);
    out.Append(u"</");
    Label(e);
    out.Append(u'>');
    if (Debug() && !isVoid) {
      out.Append(u" (node ");
      Number(e->number);
      out.Append(u" at ");
      Number(e->depth);
      out.Append(u')');
    }
  }
  if (Pretty()) out.Append(u'\n');
}

void WRITER::Text(const HTML_TEXT* t) {
  const HTML_NODE* parent = t->stem;
  bool raw = parent && (parser ? parser->HoldsRawText(parent->tag) : HTML_RGST::HoldsRawText(parent->tag));
  const HTML_NODE* at = parent ? parent : t;
  for (long from = 0; from < t->text.count; from += HTML_WRITE_PIECE) {
    long n = t->text.count - from < long(HTML_WRITE_PIECE) ? t->text.count - from : long(HTML_WRITE_PIECE);
    Indent(at, HTML_WRITE_INDENT);
    if (raw)
      out.Append(t->text.data + from, n);
    else
      Escaped(t->text, from, n, false);
    if (Pretty()) out.Append(u'\n');
  }
}

void WRITER::Write(const HTML_ELMT* top) {
  Open(top, top);
  for (const HTML_NODE* n = top->branch; n;) {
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
    while (n != top && !n->peer) {
      n = n->stem;
      if (n != top) Close(n->AsElement(), top);
    }
    n = n == top ? nullptr : n->peer;
  }
  Close(top, top);
}

}  // namespace

int StringizeElement(const HTML_ELMT* element, const HTML_PRSR* parser, int boxList, TEXT<char16_t>& text,
                     unsigned flags) {
  if (!element) return 0;
  WRITER(parser, boxList, text, flags).Write(element);
  return 1;
}
