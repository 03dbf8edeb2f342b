// Source that scripts write into their page (open, write, close), and the
// pages built for top-level documents that delivered no element: a text
// document in a preformatted block, or a notice naming the address.
#include "core/Literals.h"
#include "docs/ContentHandlers.h"
#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "html/HtmlElement.h"
#include "style/ComputedStyle.h"
#include "style/ElementConfigure.h"

void PAGE::RunSourceText(TEXT<char16_t>& text) {
  // A self-writing script would recurse without end: writes nested deeper
  // than the limit are dropped.
  if (writeNesting >= WriteNestingLimit) return;
  ++writeNesting;
  const bool outer = !(flags & ParsingWritten);
  SetFlags(ParsingWritten);
  // The tokenizer may stand inside the end tag that ran the script: the
  // written text is read from a clean state, then the outer state returns.
  TEXT<char16_t> savedToken, savedPending;
  savedToken.Take(parser.token);
  savedPending.Take(parser.pending);
  const unsigned savedState = parser.state;
  const char16_t savedPrevious = parser.previous, savedQuote = parser.quote;
  parser.state = HTML_LEX_TEXT;
  parser.previous = 0;
  parser.Analyze(text, 1);
  parser.token.Take(savedToken);
  parser.pending.Take(savedPending);
  parser.state = savedState;
  parser.previous = savedPrevious;
  parser.quote = savedQuote;
  if (outer) ClearFlags(ParsingWritten);
  SetFlags(WrittenParsed);
  --writeNesting;
}

void PAGE::GenerateSource(TEXT<char16_t>& text, unsigned, HTML_ELMT* script, unsigned mode) {
  if (script && (script->extra & (CNFG_SCRIPT_DEFERRED | CNFG_SCRIPT_ASYNC))) return;
  if (mode == WriteOpen) {
    SetFlags(OpenForWriting);
    generated.Clear();
    return;
  }
  TEXT<char16_t> source;
  if (flags & OpenForWriting) {
    // The text may lie inside the buffer itself.
    TEXT<char16_t> copy(text);
    generated.Append(copy);
    if (mode != WriteClose) return;
    ClearFlags(OpenForWriting);
    source.Take(generated);
  } else if (mode == WriteClose) {
    source.Take(generated);
  } else if (!(flags & Parsed)) {
    RunSourceText(text);
    return;
  } else {
    source = text;
  }
  // Replacing the content: head and body emptied, guests forgotten, the
  // parser back at its first state.
  for (unsigned tag : {unsigned(HTML_TAG_HEAD), unsigned(HTML_TAG_BODY)})
    if (HTML_ELMT* e = tree.root ? tree.LayBasicNode(tag) : nullptr)
      while (e->branch) tree.RemoveNode(e->branch);
  guests.Erase();
  pending = 0;
  parser.Erase();
  parser.Configure(this, &atoms);
  parser.SetStackLevel(0, HTML_TAG_ROOT, HTML_MODEL_HTML, tree.root);
  elementText.Clear();
  if (!source.IsEmpty()) RunSourceText(source);
  parser.Conclude();
}

namespace {

// Removes a leading doctype declaration and the blanks after it; true when
// nothing is left.
bool DropDoctype(TEXT<char16_t>& text) {
  static const char Mark[] = "<!doctype";
  const long n = long(sizeof Mark) - 1;
  if (text.count < n) return false;
  for (long i = 0; i < n; ++i) {
    char16_t c = text.data[i];
    if (c >= 'A' && c <= 'Z') c = char16_t(c + 32);
    if (c != char16_t(Mark[i])) return false;
  }
  long end = text.Find(u">");
  if (end < 0) return false;
  ++end;
  while (end < text.count && IsBlank(text.data[end])) ++end;
  text.Discard(0, end);
  return text.IsEmpty();
}

}  // namespace

void PAGE::BuildGeneratedPage() {
  TEXT<char16_t> text;
  if (gallerySubject && !menu) {
    DCMT* shown = gallerySubject;
    if (shown->format & (FormatStillFamily | FormatMovingFamily | FormatFontBit))
      BuildGalleryPage(shown);
    else if ((shown->format & FormatShownText) && shown->ReadSource(text) > 0)
      BuildTextualPage(text, shown->format);
    return;
  }
  if (document->state > 0 && document->ReadSource(text) > 0 && (DCMT::StripComments(text), !text.IsEmpty())) {
    // A leading doctype is markup, never text to show; a doctype alone
    // is an empty document.
    if (DropDoctype(text)) return;
    BuildTextualPage(text, 0);
  } else if (!(document->address.flags & WURI::OpaqueMask)) {
    BuildEmptyPage();
  }
}

void PAGE::BuildTextualPage(TEXT<char16_t>& text, unsigned) {
  HTML_ELMT* body = tree.root ? tree.LayBasicNode(HTML_TAG_BODY) : nullptr;
  if (!body) return;
  body->Configure(this, 0);
  body->color = TextPageInk;
  body->ground = TextPageGround;
  HTML_ELMT* pre = tree.InsertElement(body, HTML_ATTACH_FIRST);
  if (!pre) return;
  pre->SetTag(HTML_TAG_PRE);
  pre->Configure(this, 0);
  pre->mode = STYL_PRE_WRAP_MARK;
  HTML_TEXT* record = tree.InsertRecord(pre, HTML_ATTACH_FIRST);
  if (record) record->text = text;
}

// What went wrong, by the failed fetch's status: the server's word (a page
// it does not have, or another error), a name without an address, a wait
// that ran out, or a server that could not be reached at all.
void PAGE::AppendFailure(TEXT<char16_t>& notice) {
  enum : int { NoHost = 906, TimedOut = 905 };
  const int status = document->status;
  if (status == NoHost) {
    notice.Append(u": ").Append(Literals[LiteralHostNotFound]);
  } else if (status == TimedOut) {
    notice.Append(u": ").Append(Literals[LiteralConnectionTimeout]);
  } else if (status >= 400 && status < 600 && status != 404 && status != 410) {
    TEXT<char16_t> code;
    code.Format(u"%d", status);
    notice.Append(u": the server answered with error ").Append(code);
  } else if (status >= 400 && status < 600) {
    notice.Append(Literals[LiteralPageNotFound]);
  } else if (document->address.IsNetwork()) {
    notice.Append(u": the server could not be reached");
  } else {
    notice.Append(Literals[LiteralPageNotFound]);
  }
}

void PAGE::BuildEmptyPage() {
  HTML_ELMT* body = tree.root ? tree.LayBasicNode(HTML_TAG_BODY) : nullptr;
  if (!body) return;
  body->Configure(this, 0);
  body->color = EmptyPageColour;
  HTML_ELMT* bold = tree.InsertElement(body, HTML_ATTACH_FIRST);
  if (!bold) return;
  bold->SetTag(HTML_TAG_B);
  bold->Configure(this, 0);
  if (document->presentation & ShowFromElement) return;
  TEXT<char> name;
  document->address.LayEntityName(name, 0);
  TEXT<char16_t> notice;
  if (name.count) UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(name.data), int(name.count), notice);
  if (document->state == DocumentFailed) {
    AppendFailure(notice);
  } else {
    notice.Append(Literals[document->state == DocumentRedirected ? LiteralPageRedirected : LiteralPageEmpty]);
  }
  if (document->state == DocumentFailed && document->failure.count) {
    TEXT<char16_t> reason;
    UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(document->failure.data), int(document->failure.count),
                     reason);
    notice.Append(u" (").Append(reason).Append(u")");
  }
  HTML_TEXT* record = tree.InsertRecord(bold, HTML_ATTACH_FIRST);
  if (record) record->text = notice;
}

namespace {

const char16_t FontSample[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ\nabcdefghijklmnopqrstuvwxyz\n0123456789";

}  // namespace

void PAGE::BuildGalleryPage(DCMT* shown) {
  HTML_ELMT* body = tree.root ? tree.LayBasicNode(HTML_TAG_BODY) : nullptr;
  if (!body || !shown) return;
  body->Configure(this, 0);
  body->ground = GalleryGround;
  body->width = body->height = GalleryWhole;
  body->across = body->down = 0;
  HTML_ELMT* table = tree.InsertElement(body, HTML_ATTACH_FIRST);
  if (!table) return;
  table->SetTag(HTML_TAG_TABLE);
  table->Configure(this, 0);
  table->width = table->height = GalleryWhole;
  HTML_ELMT* cell = tree.InsertElement(table, HTML_ATTACH_FIRST);
  if (!cell) return;
  cell->SetTag(HTML_TAG_TD);
  cell->Configure(this, 0);
  cell->align = HTML_SETTING_CENTER;
  cell->valign = HTML_SETTING_MIDDLE;
  HTML_ELMT* item = tree.InsertElement(cell, HTML_ATTACH_FIRST);
  if (!item) return;
  if (shown->format & FormatFontBit) {
    item->SetTag(HTML_TAG_DIV);
    item->Configure(this, 0);
    TEXT<char> file;
    shown->address.LayFileName(file);
    TEXT<char16_t> family;
    if (file.count) UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(file.data), int(file.count), family);
    const TEXT<char>* full = shown->address.entry.LayText();
    item->width = int(styles.RegisterFont(family, 0, 0, full, shown, nullptr));
    item->height = GallerySampleSize;
    item->attributeFlags |= HTML_ATTR_FONT_HINTS;
    item->color = GallerySampleInk;
    HTML_TEXT* sample = tree.InsertRecord(item, HTML_ATTACH_FIRST);
    if (sample) sample->text.Load(FontSample);
    return;
  }
  item->SetTag(shown->format & FormatStillFamily ? HTML_TAG_IMG : HTML_TAG_EMBED);
  item->Configure(this, 0);
  // The picture's own size; a document that did not know it yet (it was
  // handed over before its handler read it) asks the handler now.
  int w = shown->width, h = int(shown->height);
  AREA planned;
  if ((w <= 0 || h <= 0) && shown->handler && shown->handler->Planify(planned) && planned.left > 0 && planned.top > 0) {
    w = shown->width = planned.left;
    h = planned.top;
    shown->height = unsigned(h);
  }
  item->width = w > 0 ? w : 0;
  item->height = h > 0 ? h : 0;
  item->across = item->down = 0;
  item->document = shown;
  shown->element = item;
  shown->page = this;
}
