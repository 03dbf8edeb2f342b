/*
 * Implements matchMedia with its list objects, and the CSS functions that sit on the same class as
 * statics. matchMedia copies the query and asks the host for an object; later reads of `matches`
 * and the listener methods go back to the host with the record stored in that object. Query
 * parsing runs the other way: a reader function is registered during static initialisation and
 * fills four range values from a short-lived style manager. That manager needs the page's atoms,
 * so without them the reader reports failure.
 */
#include "bindings/MediaQueryClass.h"

#include <new>

#include "bindings/BindingConventions.h"
#include "style/StyleManager.h"

namespace {

MQRY* ThisRecord(sxMachine* the) {
  sxSlot* cell = JsThisCell(the, VOZU_CLASS_MEDIA_QUERY_LIST);
  return cell ? static_cast<MQRY*>(cell->value.custom.data) : nullptr;
}

// A style manager bound to the page's atoms, null when the page lends none.
STYL_MNGR* ReaderFor(VOZU_PAGE* page) {
  // The caller owns the manager returned and must delete it. One that fails to configure is
  // deleted here, so a result that is not null is ready to parse.
  HASH<TEXT<char16_t>>* atoms = page ? page->LayAtoms() : nullptr;
  if (!atoms) return nullptr;
  STYL_MNGR* reader = new (std::nothrow) STYL_MNGR;
  if (reader && !reader->Configure(atoms)) {
    delete reader;
    return nullptr;
  }
  return reader;
}

// The screen ranges of a media query list; a list of which no query holds
// (print only, or a text that does not parse) matches no viewport.
bool ReadMediaQuery(VOZU_PAGE* page, const TEXT<char16_t>& query, uint16_t ranges[4]) {
  STYL_MNGR* reader = ReaderFor(page);
  if (!reader || !query.count) {
    // The manager may exist while the query is empty, so it is released here as well; deleting
    // null has no effect.
    delete reader;
    return false;
  }
  const char16_t* cursor = query.data;
  RULE::FLTR scratch;
  reader->ParseEquipment(cursor, 0, scratch);
  // The ranges are read from the manager's own builder and not from scratch, so they have to be
  // copied out before the manager is deleted.
  const RULE::FLTR& screen = reader->builder.screen;
  ranges[0] = screen.minimumRatio;
  ranges[1] = screen.maximumRatio;
  ranges[2] = screen.minimumWidth;
  ranges[3] = screen.maximumWidth;
  delete reader;
  return true;
}

void JsMediaQueryConstruct(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  JsReturnObject(the, host ? host->MakeMediaQuery(nullptr, 0) : nullptr);
}

void JsMediaQueryAddListener(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  if (MQRY* record = host ? ThisRecord(the) : nullptr) host->SetMediaListener(record, JsObjectOf(JsArg(the, 0)));
}

void JsMediaQueryRemoveListener(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  MQRY* record = host ? ThisRecord(the) : nullptr;
  // Only the listener now set can be removed, compared by identity. The test for a set listener
  // comes first, so that an empty slot never equals an argument that is no object.
  if (record && record->listener && record->listener == JsObjectOf(JsArg(the, 0))) host->SetMediaListener(record, nullptr);
}

void JsMediaQueryGetProperty(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  MQRY* record = host ? ThisRecord(the) : nullptr;
  uint16_t ID = JsTarget(the)->ID;
  if (!record || !ID) return;
  if (ID == JS_ID("matches")) {
    JsReturnBoolean(the, host->EvaluateMediaQuery(record, 0));
  } else if (ID == JS_ID("media")) {
    if (record->query.count)
      JsReturnText(the, record->query.data, int32_t(record->query.count));
    else
      JsReturnEmptyText(the);
  }
}

void JsMediaQueryAddCategory(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  sxSlot* descriptor = JsObjectOf(JsArg(the, 0));
  TEXT<char16_t> name;
  if (host && host->page && descriptor && JsCopyText(host->GetProperty(descriptor, JS_ID("name")), name) && name.count)
    host->page->RegisterCustomProperty(name.data, name.count);
}

void JsMediaQuerySupports(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  TEXT<char16_t> text, value;
  if (!host || !JsCopyText(JsArg(the, 0), text) || !text.count) return;
  // Two arguments are joined into one declaration: `color` and `red` become `color:red`, and then
  // `(color:red)`, since the feature parser is given a condition in parentheses.
  if (fxArgCount(the) >= 2 && JsCopyText(JsArg(the, 1), value)) text.Append(u':').Append(value);
  bool parenthesis = false;
  for (long i = 0; i < text.count && !parenthesis; i++) parenthesis = text.data[i] == '(';
  if (!parenthesis) {
    text.Prepend(u"(", 1);
    text.Append(u')');
  }
  STYL_MNGR* reader = ReaderFor(host->page);
  // Without a style manager the result is left alone, neither true nor false.
  if (!reader) return;
  const char16_t* cursor = text.data;
  int holds = reader->ParseFeature(cursor, CSS_PARSE_DECLARATIONS);
  delete reader;
  JsReturnBoolean(the, holds != 0);
}

void JsMediaQueryEscape(sxMachine* the) {
  const sxUnit* units;
  int32_t length;
  if (JsTextOf(JsArg(the, 0), units, length) && length > 0) JsReturnText(the, units, length);
}

const sxBuilder* Methods() {
  static const sxBuilder rows[] = {
      {JS_ID("addListener"), 1, JsMediaQueryAddListener},
      {JS_ID("removeListener"), 1, JsMediaQueryRemoveListener},
      {0, 0, nullptr},
  };
  return rows;
}

const sxBuilder* Statics() {
  static const sxBuilder rows[] = {
      {JS_ID("registerProperty"), 1, JsMediaQueryAddCategory},
      {JS_ID("supports"), 2, JsMediaQuerySupports},
      {JS_ID("escape"), 1, JsMediaQueryEscape},
      {0, 0, nullptr},
  };
  return rows;
}

struct REGISTRAR {
  // Runs before main as part of static initialisation, so the reader is in place without a call
  // from elsewhere.
  REGISTRAR() { RegisterMediaReader(ReadMediaQuery); }
} Registrar;

}  // namespace

void JsMatchMedia(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  const sxUnit* units;
  int32_t length;
  if (!host || !JsTextOf(JsArg(the, 0), units, length)) return;
  TEXT<char16_t> text(units, length);
  // A copy that did not take in every unit ends the call, so a cut-off text never becomes a query
  // of its own.
  if (text.count != length) return;
  sxSlot* object = host->MakeMediaQuery(text.data, text.count);
  if (object)
    JsReturnObject(the, object);
  else
    JsReturnNull(the);
}

const sxClassRecord _JsMediaQueryClass = {
    VOZU_CLASS_MEDIA_QUERY_LIST, VozuNameID(u"MediaQueryList"), nullptr, Methods(), nullptr, Statics(),
    JsMediaQueryGetProperty, nullptr, nullptr, nullptr, JsMediaQueryConstruct, 0,
};
