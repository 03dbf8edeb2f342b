/*
 * Turns the controls of a form into name and value pairs and writes them out in one of three ways.
 * EncodeFormData walks the document from the form onward, Collect adds the fields of each control
 * that belongs to it, and only then does EncodeUrl, EncodeMultipart or the catalog receive the
 * whole list. That order matters: Collect may switch charset to UTF-8 partway, and the switch then
 * holds for the fields collected earlier as well. Only the URL form uses charset; multipart bodies
 * are written in UTF-8 and the catalog receives the text unencoded.
 */
#include "style/FormSubmission.h"

#include <cstring>
#include <random>
#include <vector>

#include "core/FormatCodes.h"
#include "core/Unicode.h"
#include "core/Uri.h"
#include "style/ConfigureSteps.h"
#include "style/FormControls.h"
#include "widgets/List.h"
#include "widgets/TextField.h"

namespace {

enum : unsigned char { URI_FORM_ESCAPE = 9 };

// For a file field, value holds the path, not the contents; EncodeMultipart is the one that opens
// the file.
struct FIELD {
  TEXT<char16_t> name;
  TEXT<char16_t> value;
  bool file = false;
};

// Collect skips values with other tags, such as numbers, instead of turning them into text.
bool IsText(const VRNT& v) {
  return v.tag == VRNT::Bstr || v.tag == VRNT::Wstr || v.tag == VRNT::ByteText || v.tag == VRNT::DualText ||
         v.tag == VRNT::LentByteText || v.tag == VRNT::LentDualText;
}

// The form an element's form link leads to, following links between elements.
HTML_ELMT* OwnerForm(const HTML_ELMT* e) {
  HTML_ELMT* f = e->form;
  // The step count keeps links that form a ring from looping for ever; the check below then gives
  // null, because the walk did not end on a form.
  for (unsigned guard = 0; f && f->tag != HTML_TAG_FORM && guard < HTML_DEPTH_MAX; ++guard) f = f->form;
  return f && f->tag == HTML_TAG_FORM ? f : nullptr;
}

void Add(std::vector<FIELD>& fields, const TEXT<char16_t>& name, const TEXT<char16_t>& value, bool file = false) {
  FIELD f;
  f.name = name;
  f.value = value;
  f.file = file;
  fields.push_back(std::move(f));
}

bool IsUtf8Name(const TEXT<char16_t>& v) { return ConfigureSteps::EqualsFolded(v, "utf-8"); }

// The fields of one element; charset switches to UTF-8 on a hidden "UTF-8".
void Collect(HTML_ELMT* e, HTML_ELMT* submitter, std::vector<FIELD>& fields, unsigned& charset) {
  WDGT* w = e->widget;
  // EncodeFormData has already checked that the naming slot and the widget are there, so neither
  // is tested again.
  const TEXT<char16_t>& name = e->slots[e->naming]->item;
  TEXT<char16_t> value;
  switch (w->kind) {
  case WdgtLabel:
  case WdgtFlag:
  case WdgtFork:
    // An unchecked box or radio sends nothing at all, not an empty value.
    if (!(w->state & WsSignaled) || !IsText(w->value)) return;
    value.Load(w->value);
    // Only the value is looked at, whatever the field is called, and the field itself is still
    // sent.
    if (w->kind == WdgtLabel && IsUtf8Name(value)) charset = FORM_CHARSET_UTF8;
    Add(fields, name, value);
    return;
  case WdgtGate:
    // Only the button that submits contributes; reset never does.
    if (w->id == FORM_ID_RESET || e != submitter || !IsText(w->value)) return;
    value.Load(w->value);
    Add(fields, name, value);
    return;
  case WdgtIcon: {
    // An image button that could submit but was not the one used stays out; an icon with another
    // id is not held back by this test.
    if (e != submitter && w->id == FORM_ID_SUBMIT) return;
    int n = w->value.tag == VRNT::Int4 || w->value.tag == VRNT::Quad ? int(uint32_t(w->value.value)) : 0;
    value.Format(u"%d", n);
    TEXT<char16_t> key(name);
    key.Append(u".x");
    Add(fields, key, value);
    key = name;
    key.Append(u".y");
    Add(fields, key, value);
    return;
  }
  case WdgtText: {
    // The conversion can give null; the widget's stored value is then used in place of the live
    // text.
    TEXT_WDGT* t = *w;
    if (t)
      value = t->text;
    else
      value.Load(w->value);
    Add(fields, name, value);
    return;
  }
  case WdgtSnap:
    // A path the user did not pick in the widget's dialog sends no file.
    PickedFilePath(w, value);
    // Added even when the path is empty, so a multipart body still names the control, with an
    // empty file name and no content.
    Add(fields, name, value, true);
    return;
  case WdgtList: {
    LIST_WDGT* list = static_cast<LIST_WDGT*>(w);
    if (!list->optionCount) return;
    if (list->LaySelected(0) < 0) {
      const VRNT& v = list->LayOptionValue(0);
      if (IsText(v)) Add(fields, name, value.Load(v));
      return;
    }
    // Each chosen option becomes a field of its own under the same name. With options 1 and 3
    // chosen, k = 0 gives 1, k = 1 gives 3, and k = 2 gives a negative index that ends the loop.
    for (int k = 0;; ++k) {
      int index = list->LaySelected(k);
      if (index < 0) break;
      const VRNT& v = list->LayOptionValue(index);
      if (IsText(v)) Add(fields, name, value.Load(v));
    }
    return;
  }
  default: return;
  }
}

void Bytes(const TEXT<char16_t>& text, unsigned charset, TEXT<char>& out) {
  out.Clear();
  if (charset == FORM_CHARSET_UTF8) {
    // Text that cannot be encoded is sent as empty, not as the part written before the failure.
    if (text.count && !UNCD::EncodeUtf8(text.data, int(text.count), out)) out.Clear();
    return;
  }
  // Outside UTF-8 one unit becomes one byte, its low eight bits: U+00E9 is written as E9.
  for (long i = 0; i < text.count; ++i) out.Append(int(char(text.data[i] & 0xFF)));
}

void EncodeUrl(const std::vector<FIELD>& fields, unsigned charset, TEXT<char>& body) {
  TEXT<char> bytes;
  for (size_t i = 0; i < fields.size(); ++i) {
    // Tests body, not i, so fields appended to a body that already has content are separated from
    // it too. The "&" and "=" are added outside Escape, since they must stay delimiters: a=1 and
    // b=2 give a=1&b=2.
    if (body.count) body.Append(int('&'));
    Bytes(fields[i].name, charset, bytes);
    body.Append(WURI::Escape(bytes, URI_FORM_ESCAPE));
    body.Append(int('='));
    Bytes(fields[i].value, charset, bytes);
    body.Append(WURI::Escape(bytes, URI_FORM_ESCAPE));
  }
}

// A name or file name inside a quoted header parameter: UTF-8, with the
// quote and line breaks escaped so no header can be injected.
void QuotedParameter(const TEXT<char16_t>& text, TEXT<char>& body) {
  TEXT<char> bytes;
  Bytes(text, FORM_CHARSET_UTF8, bytes);
  body.Append(int('"'));
  for (long i = 0; i < bytes.count; ++i) {
    char c = bytes.data[i];
    if (c == '"')
      body.Append("%22");
    else if (c == '\r')
      body.Append("%0D");
    else if (c == '\n')
      body.Append("%0A");
    else
      body.Append(int(c));
  }
  body.Append(int('"'));
}

// The last path component, and its suffix's MIME type (none when unknown).
void FileName(const TEXT<char16_t>& path, TEXT<char16_t>& name, const char*& mime) {
  // The arithmetic relies on a miss being -1: a path without a slash then starts at 0 and is taken
  // whole.
  long slash = path.FindLast('/');
  name.Load(path.data + slash + 1, path.count - slash - 1);
  mime = nullptr;
  // A "?" ends the search for a suffix, but the name itself keeps what follows it.
  long end = name.Find('?');
  if (end < 0) end = name.count;
  long dot = -1;
  // Starting at 1 keeps a leading dot from counting, so ".profile" has no suffix. The last dot
  // wins: "photo.tar.gz" gives "gz", and "notes." is refused below because nothing follows the
  // dot.
  for (long i = 1; i < end; ++i)
    if (name.data[i] == '.') dot = i;
  if (dot < 0 || dot + 1 >= end) return;
  TEXT<char16_t> suffix(name.data + dot + 1, end - dot - 1);
  if (unsigned format = SuffixToFormat(suffix.data)) mime = FormatToMime(format);
}

bool Holds(const TEXT<char>& text, const TEXT<char>& boundary) {
  if (text.count < boundary.count) return false;
  // Compares raw bytes by count, because file contents may hold zero bytes that would end a string
  // search early.
  for (long i = 0; i + boundary.count <= text.count; ++i)
    if (!memcmp(text.data + i, boundary.data, size_t(boundary.count))) return true;
  return false;
}

void EncodeMultipart(const std::vector<FIELD>& fields, TEXT<char>& body) {
  // All contents are read before anything is written, since the boundary must be checked against
  // every one of them. Whole files are therefore held in memory.
  std::vector<TEXT<char>> contents;
  for (size_t i = 0; i < fields.size(); ++i) {
    TEXT<char> c;
    if (!fields[i].file)
      Bytes(fields[i].value, FORM_CHARSET_UTF8, c);
    else if (fields[i].value.count && !c.FromFile(fields[i].value.data))
      c.Clear();  // an unreadable file sends an empty part
    contents.push_back(std::move(c));
  }
  // The fixed boundary unless some content holds it: then a random suffix
  // that no content holds either.
  TEXT<char> boundary(FormBoundary);
  std::random_device random;
  for (;;) {
    bool clash = false;
    for (size_t i = 0; i < contents.size() && !clash; ++i) clash = Holds(contents[i], boundary);
    if (!clash) break;
    // Starts again from the fixed text, so suffixes do not pile up over several rounds: a replaced
    // boundary is 16 + 16 = 32 characters long.
    boundary = FormBoundary;
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int k = 0; k < 16; ++k) boundary.Append(int(digits[random() % 36]));
  }
  TEXT<char16_t> name;
  for (size_t i = 0; i < fields.size(); ++i) {
    // This line break belongs to the boundary that follows, not to the previous content, so
    // contents need no line end of their own.
    if (body.count) body.Append("\r\n");
    body.Append("--");
    body.Append(boundary);
    body.Append("\r\nContent-Disposition:form-data");
    if (fields[i].name.count) {
      body.Append(";name=");
      QuotedParameter(fields[i].name, body);
    }
    if (!fields[i].file) {
      body.Append("\r\nContent-Type:text/plain;charset=UTF-8\r\nContent-Transfer-Encoding:8bit\r\n\r\n");
    } else {
      const char* mime;
      FileName(fields[i].value, name, mime);
      body.Append(";filename=");
      QuotedParameter(name, body);
      if (mime) {
        body.Append("\r\nContent-Type:");
        body.Append(mime);
      }
      body.Append("\r\nContent-Transfer-Encoding:binary\r\n\r\n");
    }
    body.Append(contents[i]);
  }
  // Written even without fields; the body then gains only this closing boundary, whose trailing
  // "--" marks the end.
  body.Append("\r\n--");
  body.Append(boundary);
  body.Append("--\r\n");
}

}  // namespace

int EncodeFormData(HTML_ELMT* form, HTML_ELMT* submitter, unsigned mode, unsigned charset, TEXT<char>* body,
                   FORM_CATALOG* catalog) {
  if (!form || mode < FORM_ENCODE_URL || mode > FORM_ENCODE_CATALOG) return 0;
  // Only the destination that the mode writes to has to be there; the other may be null.
  if (mode == FORM_ENCODE_CATALOG ? !catalog : !body) return 0;
  std::vector<FIELD> fields;
  for (HTML_NODE* n = form->LayNextNode(); n; n = n->LayNextNode()) {
    HTML_ELMT* e = n->AsElement();
    if (!e || !e->naming || !e->slots[e->naming] || !e->widget || !(e->widget->state & WsEnabled)) continue;
    // The walk is not confined to the form's own descendants, as a control may be linked to a form
    // it does not sit in; this test picks the ones that belong.
    if (OwnerForm(e) != form) continue;
    Collect(e, submitter, fields, charset);
  }
  if (mode == FORM_ENCODE_URL)
    EncodeUrl(fields, charset, *body);
  else if (mode == FORM_ENCODE_MULTIPART)
    EncodeMultipart(fields, *body);
  else
    for (size_t i = 0; i < fields.size(); ++i) catalog->AddCatalogItem(fields[i].name, fields[i].value, fields[i].file);
  return 1;
}
