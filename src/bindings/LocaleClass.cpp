/*
 * Backs script-side locale objects with C library locales kept in the host's records. The
 * constructor has the host build the object; compare, format and formatRange then look its locale
 * up again through ThisLocale on each call and return without setting a result when there is none.
 * The options object stored with the locale steers formatting and is also the source of the tag
 * text, which is put together from its string properties. Property reads go through a catch-all
 * hook that must first yield to names found on the prototypes, or the methods in the table could
 * not be reached.
 */
#include "bindings/LocaleClass.h"

#include <cmath>
#include <limits>

#include "bindings/BindingConventions.h"

namespace {

// The C locale of `this` when it is a Locale object with one.
locale_t ThisLocale(sxMachine* the, sxSlot** object) {
  VOZU* host = VOZU::Of(the);
  *object = JsThis(the);
  // The object is stored before this test, so the caller's pointer is set even when null is
  // returned.
  if (!host || !JsHostCell(*object, VOZU_CLASS_LOCALE)) return nullptr;
  VOZU_LCLE* record = host->FindLocale(*object);
  return record ? record->locale : nullptr;
}

// The time value of a Date object, in the seconds FormatDate takes.
bool DateSeconds(const sxSlot* cell, long& seconds) {
  sxSlot* object = JsObjectOf(cell);
  sxSlot* first = object ? object->next : nullptr;
  // A Date keeps its time in an internal slot that comes first in its property list; any other
  // object fails here.
  if (!first || !(first->flag & SX_INTERNAL_FLAG) || first->kind != SX_DATE_KIND) return false;
  double ms = first->value.number;
  if (!std::isfinite(ms)) return false;
  // Adding 0.5 before truncating rounds to the nearest second: 1499 ms gives 1, 1500 ms gives 2.
  seconds = long(std::trunc(ms / 1000 + 0.5));
  return true;
}

void JsLocaleConstruct(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  if (!host) return;
  // A second argument that is not an object counts as no options.
  sxSlot* options = JsObjectOf(JsArg(the, 1)) ? JsArg(the, 1) : nullptr;
  JsReturnObject(the, host->MakeLocale(JsArg(the, 0), options));
}

void JsLocaleCompare(sxMachine* the) {
  sxSlot* object;
  locale_t locale = ThisLocale(the, &object);
  if (!locale || fxArgCount(the) < 2) return;
  TEXT<char16_t> a, b;
  bool hasA = JsCopyText(JsArg(the, 0), a), hasB = JsCopyText(JsArg(the, 1), b);
  // An argument that yields no text is passed as null.
  int order = VOZU::CompareStrings(locale, hasA ? a.data : nullptr, hasB ? b.data : nullptr);
  JsReturnInteger(the, order);
}

// Dates are tried first. A Date with a non-finite time fails DateSeconds and so takes the number
// path with the other values.
void JsLocaleFormat(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  sxSlot* object;
  locale_t locale = ThisLocale(the, &object);
  if (!locale || fxArgCount(the) < 1) return;
  sxSlot* options = VOZU::LocaleOptions(object);
  sxSlot* value = JsArg(the, 0);
  TEXT<char16_t> text;
  long seconds;
  // NaN is the starting value, so it is what gets formatted if the conversion below stores
  // nothing.
  double number = std::numeric_limits<double>::quiet_NaN();
  int done;
  if (JsObjectOf(value) && DateSeconds(value, seconds)) {
    done = host->FormatDate(locale, options, seconds, text);
  } else {
    TEXT<char16_t> given;
    if (JsCopyText(value, given))
      number = Numerize(given.data ? given.data : u"", '.');
    else
      JsNumberOf(value, number);
    done = host->FormatNumber(locale, options, number, text);
  }
  if (!done) return;
  JsReturnText(the, text.data, int32_t(text.count));
}

void JsLocaleFormatRange(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  sxSlot* object;
  locale_t locale = ThisLocale(the, &object);
  if (!locale || fxArgCount(the) < 2) return;
  sxSlot* options = VOZU::LocaleOptions(object);
  TEXT<char16_t> ends[2];
  for (int i = 0; i < 2; i++) {
    long seconds;
    // An end that is not a valid date stays empty, and a failed format is cleared so that no
    // partial text reaches the result.
    if (DateSeconds(JsArg(the, i), seconds) && !host->FormatDate(locale, options, seconds, ends[i])) ends[i].Clear();
  }
  TEXT<char16_t> text(ends[0]);
  text.Append(u" \u2013 ", 3).Append(ends[1]);
  JsReturnText(the, text.data, int32_t(text.count));
}

void JsLocaleOptions(sxMachine* the) {
  sxSlot* object = JsThis(the);
  sxSlot* options = JsHostCell(object, VOZU_CLASS_LOCALE) ? VOZU::LocaleOptions(object) : nullptr;
  if (options)
    JsReturnObject(the, options);
  else
    JsReturnNull(the);
}

// Appends "-" and the option's text when the option is a string.
bool AppendOption(sxMachine* the, sxSlot* options, uint16_t ID, TEXT<char16_t>& tag, const char16_t* key = nullptr) {
  // The tag is left untouched when false is returned. With a key, the key goes in before the
  // value: "ca" and "gregory" append "-ca-gregory".
  VOZU* host = VOZU::Of(the);
  TEXT<char16_t> value;
  if (!host || !JsCopyText(host->GetProperty(options, ID), value)) return false;
  if (key) tag.Append(u'-').Append(key, -1);
  tag.Append(u'-').Append(value);
  return true;
}

// Joins language, script and region in that order, as in "zh-Hant-TW"; a missing script or region
// leaves no gap.
void BaseName(sxMachine* the, sxSlot* options, TEXT<char16_t>& tag) {
  VOZU* host = VOZU::Of(the);
  TEXT<char16_t> language;
  if (host && JsCopyText(host->GetProperty(options, JS_ID("language")), language)) tag.Append(language);
  AppendOption(the, options, JS_ID("script"), tag);
  AppendOption(the, options, JS_ID("region"), tag);
}

void JsLocaleToString(sxMachine* the) {
  sxSlot* object = JsThis(the);
  sxSlot* options = JsHostCell(object, VOZU_CLASS_LOCALE) ? VOZU::LocaleOptions(object) : nullptr;
  if (!options) {
    // A locale without options gives empty text, while a `this` of another class gets no result at
    // all.
    if (JsHostCell(object, VOZU_CLASS_LOCALE)) JsReturnEmptyText(the);
    return;
  }
  TEXT<char16_t> tag;
  BaseName(the, options, tag);
  struct KEY {
    uint16_t ID;
    const char16_t* key;
  } keys[] = {{JS_ID("numberingSystem"), u"nu"}, {JS_ID("collation"), u"co"}, {JS_ID("calendar"), u"ca"},
              {JS_ID("hourCycle"), u"hc"}};
  bool extension = false;
  // Each part is built apart from the tag so that "-u" is added once, and only if some keyword
  // exists. Language "en", region "US", calendar "gregory" and hourCycle "h23" give
  // "en-US-u-ca-gregory-hc-h23".
  for (const KEY& key : keys) {
    TEXT<char16_t> part;
    if (!AppendOption(the, options, key.ID, part, key.key)) continue;
    if (!extension) tag.Append(u"-u", 2);
    extension = true;
    tag.Append(part);
  }
  JsReturnText(the, tag.data, int32_t(tag.count));
}

void JsLocaleGetProperty(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  uint16_t ID = JsTarget(the)->ID;
  sxSlot* object = JsThis(the);
  // This test must come before any result is set, since returning here leaves names such as
  // "format" to the prototype.
  if (!host || JsHookLeavesName(the, object, ID)) return;
  sxSlot* options = JsHostCell(object, VOZU_CLASS_LOCALE) ? VOZU::LocaleOptions(object) : nullptr;
  TEXT<char16_t> text;
  // "baseName" is computed rather than read from the options. Names with no string value there, or
  // a locale without options, give empty text.
  if (options && ID == JS_ID("baseName"))
    BaseName(the, options, text);
  else if (options && !JsCopyText(host->GetProperty(options, ID), text))
    text.Clear();
  JsReturnText(the, text.data, int32_t(text.count));
}

const sxBuilder* Methods() {
  // The table is static because the class record keeps the pointer; the zero row marks its end.
  static const sxBuilder rows[] = {
      {JS_ID("compare"), 2, JsLocaleCompare},
      {JS_ID("format"), 1, JsLocaleFormat},
      {JS_ID("formatRange"), 2, JsLocaleFormatRange},
      {JS_ID("resolvedOptions"), 0, JsLocaleOptions},
      {JS_ID("toString"), 0, JsLocaleToString},
      {0, 0, nullptr},
  };
  return rows;
}

}  // namespace

bool JsHookLeavesName(sxMachine* the, sxSlot* object, uint16_t ID) {
  if (ID < JS_FIRST_PLAIN_ID) return true;
  int depth = 0;
  // The walk starts at the prototype, so the object's own properties do not count, and it stops
  // after 64 steps to stay bounded on a very long or circular chain.
  for (sxSlot* at = object ? object->value.instance.prototype : nullptr; at && depth < 64;
       at = at->value.instance.prototype, depth++)
    if (JsOwnValue(the, at, ID)) return true;
  return false;
}

const sxClassRecord _JsLocaleClass = {
    VOZU_CLASS_LOCALE, VozuNameID(u"Locale"), nullptr, Methods(), nullptr, nullptr, JsLocaleGetProperty, nullptr,
    nullptr, nullptr, JsLocaleConstruct, 0,
};
