// Number formatting for Locale objects: decimal, percent and unit numbers
// through snprintf under the Locale's C locale, money through strfmon_l.
// Only digits and fixed letters go into a format string; the unit text is
// appended to the formatted number, never written into its format.
#include <monetary.h>

#include <climits>
#include <cmath>
#include <cstdio>

#include "host/ServiceKit.h"

using namespace vozu;

namespace {

constexpr size_t NumberBufferSize = 512;
constexpr int32_t MaxFractionDigits = 100;
constexpr int32_t MaxIntegerDigits = 21;

enum STYLE { DECIMAL, PERCENT, UNIT, CURRENCY };

// An integer option: an integer, or a number truncated in the 32-bit range.
bool IntegerOption(sxMachine* the, sxSlot* options, const char16_t* name, int32_t& out) {
  sxSlot value;
  if (!ReadProperty(the, options, name, &value)) return false;
  if (value.kind == SX_INTEGER_KIND) {
    out = value.value.integer;
  } else if (value.kind == SX_NUMBER_KIND) {
    double n = std::trunc(value.value.number);
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too
    // and the cast below stays defined.
    if (!(n >= double(INT_MIN) && n <= double(INT_MAX))) return false;
    out = int32_t(n);
  } else {
    return false;
  }
  return out != INT_MIN;
}

// Reduces a string option to 8-bit text, each unit's low byte.
void NarrowOption(const sxSlot* value, TEXT<char>& out) {
  out.Clear();
  if (!IsString(value)) return;
  for (int32_t i = 0; i < LengthOf(value); i++) out.Append(char(UnitsOf(value)[i] & 0xFF));
}

// The text is lowered while comparing but the prefix is not, so prefixes must be given in lower
// case; KILOmeter matches kilo.
bool StartsWith(const TEXT<char>& text, const char* prefix) {
  long i = 0;
  for (; prefix[i]; i++) {
    if (i >= text.count) return false;
    char c = text.data[i];
    if (c >= 'A' && c <= 'Z') c = char(c | 0x20);
    if (c != prefix[i]) return false;
  }
  return true;
}

bool Equals(const TEXT<char>& text, const char* word) {
  return StartsWith(text, word) && long(strlen(word)) == text.count;
}

// The short form of a unit name.
void ShortUnit(const TEXT<char>& name, TEXT<char>& out) {
  // Whole names are tested first, since the length rule at the end would turn liter into lit.
  for (const char* whole : {"gram", "byte", "liter", "hour", "meter"})
    if (Equals(name, whole)) {
      out.Load(name.data, 1);
      return;
    }
  for (const char* prefix : {"giga", "kilo", "mega", "tera"})
    if (StartsWith(name, prefix)) {
      out.Load(name.data, 1);
      // The prefix has four letters, so the unit's initial is at index 4: kilometer gives km,
      // megabyte gives mb, and kilo alone gives k.
      if (name.count > 4) out.Append(name.data[4]);
      return;
    }
  // These prefixes have five letters, so the initial is at index 5 and centimeter gives cm; the
  // length test guards that index.
  for (const char* prefix : {"centi", "milli"})
    if (name.count >= 6 && StartsWith(name, prefix)) {
      out.Load(name.data, 1).Append(name.data[5]);
      return;
    }
  if (name.count >= 5) {
    out.Load(name.data, 3);
    return;
  }
  out.Load(name);
}

void AppendNumber(TEXT<char>& format, int32_t n) {
  char digits[16];
  int length = snprintf(digits, sizeof digits, "%d", n);
  format.Append(digits, length);
}

bool Decode(const char* bytes, long count, TEXT<char16_t>& text) {
  // Decoding goes into a local first, so text receives either the whole result or, on empty input
  // or failure, nothing.
  TEXT<char16_t> decoded;
  if (count <= 0 || !UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(bytes), int(count), decoded)) {
    text.Clear();
    return false;
  }
  text.Take(decoded);
  return true;
}

}  // namespace

// Returns whether text holds anything at the end. The early returns leave text as the caller
// passed it, so the result then speaks of the caller's own content, while a failed Decode empties
// it and gives 0.
int VOZU::FormatNumber(locale_t locale, sxSlot* options, double number, TEXT<char16_t>& text) {
  if (!machine) return text.count > 0;
  sxMachine* the = machine;
  sxSlot* object = InstanceOf(options) ? InstanceOf(options) : options;
  if (object && object->kind != SX_INSTANCE_KIND) object = nullptr;
  STACK_GUARD guard(the);
  if (object) guard.Keep(object, 0);
  sxSlot value;
  STYLE style = DECIMAL;
  if (ReadProperty(the, object, u"style", &value)) {
    if (IsWord(&value, "currency"))
      style = CURRENCY;
    else if (IsWord(&value, "percent"))
      style = PERCENT;
    else if (IsWord(&value, "unit"))
      style = UNIT;
  }
  // A fractionDigits of -1 means not given. For money it may stay -1, which leaves the precision
  // out of the format and lets strfmon_l use the locale's own.
  int32_t integerDigits = 0, fractionDigits = -1, given;
  if (IntegerOption(the, object, u"minimumIntegerDigits", given) && given > 0)
    integerDigits = given > MaxIntegerDigits ? MaxIntegerDigits : given;
  // The maximum wins; the minimum is read only when there is no usable maximum. The result is
  // clamped to 0 through 100, so 120 becomes 100.
  if (IntegerOption(the, object, u"maximumFractionDigits", given) ||
      IntegerOption(the, object, u"minimumFractionDigits", given))
    fractionDigits = given < 0 ? 0 : (given > MaxFractionDigits ? MaxFractionDigits : given);
  if (fractionDigits < 0 && style != CURRENCY) fractionDigits = style == DECIMAL ? 3 : 2;
  bool exponent = false;
  if (ReadProperty(the, object, u"notation", &value))
    exponent = IsWord(&value, "scientific") || IsWord(&value, "engineering");

  // A finite double has at most 309 digits before the point, so 100 fraction digits, the point and
  // a sign still fit.
  char buffer[NumberBufferSize];
  TEXT<char> format("%");
  if (style != CURRENCY) {
    if (ReadProperty(the, object, u"signDisplay", &value)) {
      if (IsWord(&value, "never"))
        number = std::fabs(number);
      else if (IsWord(&value, "always"))
        format.Append('+');
    }
    if (style == PERCENT) number *= 100;
    if (integerDigits > 0) format.Append('0'), AppendNumber(format, integerDigits);
    format.Append('.'), AppendNumber(format, fractionDigits);
    format.Append(exponent ? 'e' : 'f');
    // uselocale switches the calling thread only, and the old locale returns right after the one
    // snprintf so that later formatting on this thread is unaffected.
    locale_t previous = locale ? uselocale(locale) : nullptr;
    int written = snprintf(buffer, sizeof buffer, format.data, number);
    if (previous) uselocale(previous);
    if (written <= 0) return text.count > 0;
    TEXT<char> out(buffer, written < int(sizeof buffer) ? written : int(sizeof buffer) - 1);
    if (style == PERCENT) out.Append('%');
    if (style == UNIT && ReadProperty(the, object, u"unit", &value)) {
      TEXT<char> unit, shown;
      NarrowOption(&value, unit);
      sxSlot display;
      if (ReadProperty(the, object, u"unitDisplay", &display) && IsWord(&display, "long"))
        shown.Load(unit);
      else
        ShortUnit(unit, shown);
      out.Append(shown);
    }
    Decode(out.data, out.count, text);
    return text.count > 0;
  }

  TEXT<char> code;
  bool international = false, accounting = false;
  if (ReadProperty(the, object, u"currency", &value)) {
    NarrowOption(&value, code);
    sxSlot display;
    international = ReadProperty(the, object, u"currencyDisplay", &display) && IsWord(&display, "code");
    accounting = ReadProperty(the, object, u"currencySign", &display) && IsWord(&display, "accounting");
  }
  if (!locale) return text.count > 0;
  if (accounting) format.Append('(');
  // Zero is the fill character and # sets the digits before the point: 5 integer and 2 fraction
  // digits give %=0#5.2n.
  if (integerDigits > 0) format.Append("=0#", 3), AppendNumber(format, integerDigits);
  if (fractionDigits >= 0) format.Append('.'), AppendNumber(format, fractionDigits);
  // The symbol of the locale's own currency, when it is not the one asked for.
  TEXT<char> symbol;
  if (code.count) {
    // Formats zero with the locale's international code, without grouping or fraction. A US locale
    // gives USD 0; if EUR was asked for it is not found there, and dropping the zero and the space
    // leaves USD as the symbol to replace.
    ssize_t n = strfmon_l(buffer, sizeof buffer, locale, "%^-.0i", 0.0);
    if (n > 0) {
      TEXT<char> zero(buffer, long(n));
      if (zero.Find(code.data) < 0) {
        for (long i = 0; i < zero.count; i++)
          if (zero.data[i] != '0') symbol.Append(zero.data[i]);
        symbol.Trim();
        // Forces the letter code into the output, because the search below looks for that code and
        // not for a local sign.
        international = true;
      }
    }
  }
  format.Append(international ? 'i' : 'n');
  ssize_t n = strfmon_l(buffer, sizeof buffer, locale, format.data, number);
  if (n <= 0) return text.count > 0;
  TEXT<char> out(buffer, long(n));
  if (symbol.count) {
    long at = out.Find(symbol.data);
    // The code asked for overwrites the locale's in place, so USD 12.00 becomes EUR 12.00; the
    // length test keeps the loop inside the text.
    if (at >= 0 && out.count - at >= code.count)
      for (long i = 0; i < code.count; i++) out.data[at + i] = code.data[i];
  }
  Decode(out.data, out.count, text);
  return text.count > 0;
}
