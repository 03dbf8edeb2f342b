// Date: the constructor, its statics and the prototype's getters, setters
// and text forms. Calendar fields come from the C library's reentrant
// localtime_r and gmtime_r, go back through mktime (local) and timegm (UTC),
// and are written by strftime, so machines on several threads share no
// result buffer. A time value beyond the C library's reach is an invalid
// date for every getter, setter and text form.
#include <sys/time.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <mutex>

#include "Date.h"
#include "Objects.h"

namespace {

// These IDs name the properties in the builder tables at the end. kIDParse and kIDToISOString also
// serve as lookup keys at run time, in fx_Date and toJSON, which call whatever function the
// property holds at that moment.
enum : uint16_t {
  kIDDate = 59,
  kIDUTC = 212,
  kIDGetDate = 579,
  kIDGetDay = 580,
  kIDGetFullYear = 587,
  kIDGetHours = 589,
  kIDGetMilliseconds = 597,
  kIDGetMinutes = 598,
  kIDGetMonth = 599,
  kIDGetSeconds = 612,
  kIDGetTime = 614,
  kIDGetTimezoneOffset = 615,
  kIDGetUTCDate = 617,
  kIDGetUTCDay = 618,
  kIDGetUTCFullYear = 619,
  kIDGetUTCHours = 620,
  kIDGetUTCMilliseconds = 621,
  kIDGetUTCMinutes = 622,
  kIDGetUTCMonth = 623,
  kIDGetUTCSeconds = 624,
  kIDGetYear = 630,
  kIDNow = 816,
  kIDParse = 874,
  kIDSetDate = 1031,
  kIDSetFullYear = 1037,
  kIDSetHours = 1038,
  kIDSetMilliseconds = 1045,
  kIDSetMinutes = 1046,
  kIDSetMonth = 1047,
  kIDSetSeconds = 1052,
  kIDSetTime = 1056,
  kIDSetUTCDate = 1059,
  kIDSetUTCFullYear = 1060,
  kIDSetUTCHours = 1061,
  kIDSetUTCMilliseconds = 1062,
  kIDSetUTCMinutes = 1063,
  kIDSetUTCMonth = 1064,
  kIDSetUTCSeconds = 1065,
  kIDSetYear = 1070,
  kIDToDateString = 1161,
  kIDToGMTString = 1165,
  kIDToISOString = 1166,
  kIDToJSON = 1167,
  kIDToLocaleDateString = 1168,
  kIDToLocaleString = 1170,
  kIDToLocaleTimeString = 1171,
  kIDToTimeString = 1179,
  kIDToUTCString = 1180,
};

// strftime writes into this many bytes.
constexpr size_t kTextBytes = 256;

// Broken-down time and its milliseconds.
struct FIELDS {
  // As the C library has it: tm_year counts from 1900 and tm_mon from 0, so 5 March 2021 is 121,
  // 2, 5.
  struct tm tm;
  // BreakDown leaves 0 to 999 here, but a setter or an argument may put in any int32; Rebuild
  // carries the excess into the seconds.
  int32_t ms;
};

// The fields a setter can replace, in the order its arguments give them.
enum Field { kYear, kMonth, kDay, kHours, kMinutes, kSeconds, kMilliseconds };

sxSlot* Result(sxMachine* the) { return the->frame + SX_FRAME_RESULT; }
sxSlot* This(sxMachine* the) { return the->frame + SX_FRAME_THIS; }

// The zone's standard offset in minutes west of UTC, read once per process:
// tzset and the C library's timezone variable are shared by all threads.
int32_t StandardOffset() {
  // call_once runs the lambda for one thread and makes the others wait, so none of them reads
  // minutes before it is set. A zone change later in the process does not alter the value.
  static std::once_flag once;
  static int32_t minutes;
  std::call_once(once, [] {
    tzset();
    // The C library's timezone counts seconds west of UTC, so a zone five hours behind has 18000,
    // which gives 300.
    minutes = int32_t(timezone / 60);
  });
  return minutes;
}

// Splits a time value into calendar fields and milliseconds. False means an invalid date, and the
// caller must not use the fields then.
bool BreakDown(double t, bool utc, FIELDS* fields) {
  // Written as a negated <= so that NaN, which fails every comparison, is turned away together
  // with values out of range.
  if (!(std::fabs(t) <= kMaxTimeValue)) return false;
  // Rounding down rather than towards zero keeps the milliseconds positive before the epoch: -1
  // gives second -1 and 999 ms, the last millisecond of 1969 in UTC.
  double seconds = std::floor(t / 1000);
  double ms = t - seconds * 1000;
  // A time value may carry a fraction, so the remainder can lie between 999 and 1000, and the
  // clamp holds it at 999. Other fractions are cut off: 1.7 becomes 1.
  fields->ms = ms < 0 ? 0 : ms > 999 ? 999 : int32_t(ms);
  time_t whole = time_t(seconds);
  std::memset(&fields->tm, 0, sizeof(fields->tm));
  return (utc ? gmtime_r(&whole, &fields->tm) : localtime_r(&whole, &fields->tm)) != nullptr;
}

// A time value from fields, or NaN.
double Rebuild(FIELDS* fields, bool utc) {
  time_t seconds;
  // The conversion normalises the fields in place, so values out of range are welcome: month 12
  // becomes January of the next year.
  if (!(utc ? fxUTCFieldsToSeconds(&fields->tm, &seconds) : fxLocalFieldsToSeconds(&fields->tm, &seconds)))
    return NAN;
  // The milliseconds stay outside struct tm and are added last, so 1500 moves the result on by a
  // second and a half, and -1 steps back into the second before.
  return double(seconds) * 1000 + fields->ms;
}

// Brings a time value into the form that is stored: a whole number within kMaxTimeValue, or NaN.
double Limit(double t) {
  if (std::isnan(t)) return t;
  if (std::fabs(t) > kMaxTimeValue) return NAN;
  // Adding 0.0 turns a negative zero into a positive one: trunc(-0.5) is -0.0, and the sum is 0.0.
  return std::trunc(t) + 0.0;
}

double Now() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return double(tv.tv_sec) * 1000 + double(tv.tv_usec) / 1000;
}

// Sets one field; a year 0-99 means 1900-1999 when the setter says so.
void SetField(FIELDS* fields, Field field, int32_t value) {
  switch (field) {
    // The value is a full year by now, since ArgumentFields and Set add 1900 to short years before
    // they call. The subtraction runs in 64 bits because a year near the lowest int32 would
    // overflow.
    case kYear: fields->tm.tm_year = int(int64_t(value) - 1900); break;
    // No range check here or below: the C library carries the excess when Rebuild converts the
    // fields.
    case kMonth: fields->tm.tm_mon = value; break;
    case kDay: fields->tm.tm_mday = value; break;
    case kHours: fields->tm.tm_hour = value; break;
    case kMinutes: fields->tm.tm_min = value; break;
    case kSeconds: fields->tm.tm_sec = value; break;
    case kMilliseconds: fields->ms = value; break;
  }
}

// Fields from the arguments of the constructor or Date.UTC: year, month,
// day (default 1), hours, minutes, seconds, milliseconds.
void ArgumentFields(sxMachine* the, FIELDS* fields) {
  std::memset(&fields->tm, 0, sizeof(fields->tm));
  // Day 0 would mean the last day of the month before, so without this default Date.UTC(2020, 0)
  // would land on 31 December 2019.
  fields->tm.tm_mday = 1;
  fields->ms = 0;
  int32_t count = fxArgCount(the);
  // Arguments after the seventh are neither converted nor used.
  for (int32_t i = 0; i < count && i <= kMilliseconds; i++) {
    int32_t value = fxToInteger(the, fxArg(the, i));
    // 99 becomes 1999, while 100 stays the year 100.
    if (i == kYear && value >= 0 && value <= 99) value += 1900;
    // The cast holds because Field lists its values in the order of the arguments, starting at 0.
    SetField(fields, Field(i), value);
  }
}

// Gives the slot that holds this date's time value, the one fxNewDateInstance puts first after the
// instance. It is the live slot, so writing its number changes the date. The last line relies on
// fxThrowMessage not returning.
sxSlot* CheckDate(sxMachine* the, const char* message) {
  sxSlot* self = This(the);
  sxSlot* instance = self->kind == SX_REFERENCE_KIND ? self->value.reference : nullptr;
  if (!fxIsKind(instance, SX_DATE_KIND)) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "%s", message);
  return instance->next;
}

// valueOf, which also serves getTime, and setTime throw the second text; the other callers of
// CheckDate throw the first.
constexpr const char* kNotDate = "this is not a date";
constexpr const char* kNoDate = "this is no date";

// The fields of this date for a getter, or null (result NaN) when invalid.
FIELDS* GetFields(sxMachine* the, bool utc, FIELDS* fields) {
  // The check comes first, so a this of another kind throws, while an invalid date gives NaN.
  sxSlot* date = CheckDate(the, kNotDate);
  if (!BreakDown(date->value.number, utc, fields)) {
    fxNumber(the, Result(the), NAN);
    return nullptr;
  }
  return fields;
}

// The shared body of the field getters: read picks one value out of the fields. For an invalid
// date GetFields has already stored NaN as the result, so nothing is left to do.
void Get(sxMachine* the, bool utc, int32_t (*read)(const FIELDS&)) {
  FIELDS fields;
  if (GetFields(the, utc, &fields)) fxInteger(the, Result(the), read(fields));
}

// A setter over the fields listed, taking as many arguments as are passed.
void Set(sxMachine* the, bool utc, std::initializer_list<Field> order, bool shortYear = false) {
  sxSlot* date = CheckDate(the, kNotDate);
  // The time value is read before the arguments are converted, and every
  // argument is converted, also for an invalid date.
  double before = date->value.number;
  // Missing arguments leave their fields alone: setHours(5) reaches the end of the arguments after
  // one value, and the minutes, seconds and milliseconds stay as they were.
  int32_t count = fxArgCount(the);
  int32_t values[kMilliseconds + 1];
  int32_t used = 0;
  for (Field field : order) {
    if (used >= count) break;
    int32_t value = fxToInteger(the, fxArg(the, used));
    // For setYear alone: there 95 means 1995, while setFullYear(95) sets the year 95.
    if (shortYear && field == kYear && value >= 0 && value <= 99) value += 1900;
    values[used++] = value;
  }
  FIELDS fields;
  double t = NAN;
  // Without an argument, or on a date that was invalid before, t stays NaN and the date becomes or
  // remains invalid.
  if (used > 0 && BreakDown(before, utc, &fields)) {
    int32_t i = 0;
    for (Field field : order)
      if (i < used) SetField(&fields, field, values[i++]);
    // Old and new fields are converted together, so a day the new month lacks runs over: 31
    // January 2021 with month 1 becomes 31 February, which is 3 March.
    t = Rebuild(&fields, utc);
    if (!utc) t = Limit(t);
  }
  date->value.number = t;
  fxNumber(the, Result(the), t);
}

// The text forms' year, which strftime's "%Y" would write unpadded: ISO
// texts take four digits for years 0 to 9999, else a sign and six; the
// others at least four digits, with a minus before 0. Every form then reads
// back.
void WriteYear(long year, bool iso, char* text, size_t size) {
  // In the ISO form -1 becomes "-000001" and 10000 becomes "+010000"; the width of 7 counts the
  // sign. In the other forms -1 becomes "-0001" and 10000 stays "10000".
  if (iso)
    snprintf(text, size, year >= 0 && year <= 9999 ? "%04ld" : "%+07ld", year);
  else
    snprintf(text, size, year < 0 ? "-%04ld" : "%04ld", year < 0 ? -year : year);
}

// A text form: the format's "%Y" is the year as WriteYear writes it, the
// rest strftime's.
void Format(sxMachine* the, bool utc, const char* format, bool iso = false) {
  sxSlot* date = CheckDate(the, kNotDate);
  FIELDS fields;
  if (!BreakDown(date->value.number, utc, &fields)) {
    fxCopyStringFromBytes(the, Result(the), "Invalid Date");
    return;
  }
  // Wide enough, because BreakDown admits no time value beyond kMaxTimeValue, so a year has at
  // most six digits and a sign.
  char year[16];
  WriteYear(long(fields.tm.tm_year) + 1900, iso, year, sizeof(year));
  char layout[kTextBytes];
  size_t used = 0;
  // The bound keeps room for a whole year and the final zero: used is at most 239 here, and a year
  // adds at most 15 characters.
  for (const char* p = format; *p && used + sizeof(year) < sizeof(layout); p++) {
    if (p[0] == '%' && p[1] == 'Y') {
      // A year is digits and perhaps a sign, never a '%', so strftime copies it through unchanged.
      for (const char* y = year; *y; y++) layout[used++] = *y;
      p++;
    } else {
      layout[used++] = *p;
      // The character after a '%' is copied along with it, so the second '%' of a "%%" is not
      // taken for the start of another conversion.
      if (p[0] == '%' && p[1]) layout[used++] = *++p;
    }
  }
  layout[used] = 0;
  char text[kTextBytes];
  size_t length = strftime(text, sizeof(text), layout, &fields.tm);
  // strftime returns 0 and leaves the buffer's contents undefined when the text does not fit;
  // ending the text at length makes that an empty string.
  text[length] = 0;
  // strftime has no milliseconds, so they are appended with three digits: 7 becomes ".007Z".
  if (iso) snprintf(text + length, sizeof(text) - length, ".%03dZ", int(fields.ms));
  fxCopyStringFromBytes(the, Result(the), text);
}

}  // namespace

// ---- conversions shared with the text reader ------------------------------------

namespace {
// mktime and timegm answer -1 both for a failure and for the second before
// the epoch: the same fields one second earlier tell them apart.
bool ToSeconds(struct tm* fields, time_t* seconds, time_t (*convert)(struct tm*)) {
  // Taken before the conversion, because convert rewrites fields in place and the second try must
  // start from the values the caller gave.
  struct tm copy = *fields;
  time_t result = convert(fields);
  if (result == time_t(-1)) {
    copy.tm_sec -= 1;
    // For 23:59:59 on 31 December 1969 in UTC the first answer is -1 and this one -2, so the time
    // is real. A failure gives -1 again, and then seconds is left unwritten.
    if (convert(&copy) != time_t(-2)) return false;
  }
  *seconds = result;
  return true;
}
}  // namespace

bool fxLocalFieldsToSeconds(struct tm* fields, time_t* seconds) {
  // The fields may come from localtime_r with the flag of the old date. With -1 mktime decides
  // afresh for the new one, so noon in July moved to January stays noon.
  fields->tm_isdst = -1;
  return ToSeconds(fields, seconds, mktime);
}

bool fxUTCFieldsToSeconds(struct tm* fields, time_t* seconds) {
  fields->tm_isdst = 0;
  return ToSeconds(fields, seconds, timegm);
}

// ---- instances ------------------------------------------------------------------------

sxSlot* fxNewDateInstance(sxMachine* the) {
  sxSlot* instance = fxNewObjectInstance(the);
  sxSlot* date = fxNextNumberProperty(the, instance, NAN, 0, SX_INTERNAL_DATA_FLAGS);
  // The slot is made as a number and then retagged. The kind is what marks the object as a date,
  // and the value is still read through value.number.
  date->kind = SX_DATE_KIND;
  return instance;
}

// ---- the constructor and its statics ----------------------------------------------------

void fx_Date(sxMachine* the) {
  // Called without new: the result is the current local time as text, the arguments are ignored
  // and no date is made.
  if (the->frame[SX_FRAME_TARGET].kind == SX_UNDEFINED_KIND) {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    time_t seconds = tv.tv_sec;
    struct tm fields;
    // Starts empty so that a failing localtime_r yields an empty string rather than stray bytes.
    char text[kTextBytes] = "";
    if (localtime_r(&seconds, &fields)) strftime(text, sizeof(text), "%a, %d %b %Y %H:%M:%S", &fields);
    fxCopyStringFromBytes(the, Result(the), text);
    return;
  }
  // With new, this must already be a date instance; the rest of the function works out t and
  // stores it there.
  sxSlot* date = CheckDate(the, kNotDate);
  int32_t count = fxArgCount(the);
  double t;
  if (count == 0) {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    // The integer division drops the microseconds, so the time value is whole: 1999 microseconds
    // count as 1 ms.
    t = double(tv.tv_sec) * 1000 + double(tv.tv_usec / 1000);
  } else if (count == 1) {
    sxSlot* argument = fxArg(the, 0);
    sxSlot* other = argument->kind == SX_REFERENCE_KIND ? argument->value.reference : nullptr;
    sxSlot* prototype = fxCell(the, SX_DATE_PROTOTYPE_CELL);
    // Another date hands over its time value directly. Converting it would go through its text,
    // since a date's default hint is string, and lose the milliseconds. Date.prototype is itself a
    // date instance but is left out here and takes the conversion below.
    if (other && other->next && other->next->kind == SX_DATE_KIND &&
        !(prototype->kind == SX_REFERENCE_KIND && prototype->value.reference == other)) {
      t = other->next->value.number;
    } else {
      // The conversion works on a pushed copy, so the argument's own slot keeps its value.
      sxSlot* value = fxPush(the);
      value->kind = argument->kind;
      value->value = argument->value;
      fxToPrimitive(the, value, SX_HINT_DEFAULT);
      if (value->kind == SX_STRING_KIND || value->kind == SX_STRING_X_KIND) {
        // Through the constructor's parse property as it is now.
        sxSlot* constructor = the->frame + SX_FRAME_FUNCTION;
        sxSlot* parse = fxPush(the);
        // A script that replaces Date.parse thereby changes what new Date(text) does; a getter is
        // run to obtain the function.
        if (sxSlot* found = fxGetProperty(the, constructor->value.reference, kIDParse, -1, SX_ANY)) {
          if (found->kind == SX_ACCESSOR_KIND)
            found = fxResolveAccessor(the, constructor->value.reference, found->value.accessor.getter, nullptr);
          parse->kind = found->kind;
          parse->value = found->value;
        }
        sxSlot* function = fxGetInstance(the, parse);
        if (parse->kind != SX_REFERENCE_KIND || !fxIsFunction(function))
          fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "parse is not a function");
        fxCallSlots(the, function, constructor, 1, value);
        t = fxToNumber(the, the->stack);
        // Drops three slots: the call's result, parse and value. The number has to be read before
        // this.
        the->stack += 3;
      } else {
        t = fxToNumber(the, value);
        fxPop(the);
      }
    }
  } else {
    FIELDS fields;
    // Two or more arguments are calendar fields in local time; Date.UTC reads the same list as
    // UTC.
    ArgumentFields(the, &fields);
    t = Rebuild(&fields, false);
  }
  date->value.number = t;
  Result(the)->kind = This(the)->kind;
  Result(the)->value = This(the)->value;
}

void fx_Date_now(sxMachine* the) { fxNumber(the, Result(the), Now()); }

void fx_Date_UTC(sxMachine* the) {
  // Year and month are both required here, and the checks come before any argument is converted.
  if (fxArgCount(the) < 1) fxThrowMessage(the, nullptr, 0, SX_ERROR_SYNTAX, "no year parameter");
  if (fxArgCount(the) < 2) fxThrowMessage(the, nullptr, 0, SX_ERROR_SYNTAX, "no month parameter");
  FIELDS fields;
  ArgumentFields(the, &fields);
  fxNumber(the, Result(the), Rebuild(&fields, true));
}

void fx_Date_parse(sxMachine* the) {
  if (fxArgCount(the) < 1) {
    fxNumber(the, Result(the), NAN);
    return;
  }
  sxSlot* text = fxArg(the, 0);
  // Converts the argument's slot in place, which is why the next line can read its string.
  fxToString(the, text);
  fxNumber(the, Result(the), fxParseDate(text->value.string.data, text->value.string.length));
}

// ---- getters ----------------------------------------------------------------------------

#define DATE_GETTER(NAME, EXPRESSION)                                                          \
  void fx_Date_prototype_get##NAME(sxMachine* the) {                                           \
    Get(the, false, [](const FIELDS& f) -> int32_t { return EXPRESSION; });                    \
  }                                                                                            \
  void fx_Date_prototype_getUTC##NAME(sxMachine* the) {                                        \
    Get(the, true, [](const FIELDS& f) -> int32_t { return EXPRESSION; });                     \
  }

// Each line makes two getters, local and UTC. struct tm already counts months from 0 and weekdays
// from Sunday as 0, as the language does, so only the year needs adjusting.
DATE_GETTER(Milliseconds, f.ms)
DATE_GETTER(Seconds, f.tm.tm_sec)
DATE_GETTER(Minutes, f.tm.tm_min)
DATE_GETTER(Hours, f.tm.tm_hour)
DATE_GETTER(Day, f.tm.tm_wday)
DATE_GETTER(Date, f.tm.tm_mday)
DATE_GETTER(Month, f.tm.tm_mon)
DATE_GETTER(FullYear, int32_t(int64_t(f.tm.tm_year) + 1900))
#undef DATE_GETTER

void fx_Date_prototype_getYear(sxMachine* the) {
  // The years since 1900 as they stand: 1995 gives 95 and 2024 gives 124.
  Get(the, false, [](const FIELDS& f) -> int32_t { return f.tm.tm_year; });
}

// Also installed as getTime. An invalid date returns its NaN and does not throw.
void fx_Date_prototype_valueOf(sxMachine* the) {
  fxNumber(the, Result(the), CheckDate(the, kNoDate)->value.number);
}

void fx_Date_prototype_getTimezoneOffset(sxMachine* the) {
  FIELDS fields;
  // The fields serve only to tell a valid date from an invalid one, for which GetFields has set
  // the result to NaN.
  if (GetFields(the, false, &fields)) fxInteger(the, Result(the), StandardOffset());
}

// ---- setters ----------------------------------------------------------------------------

void fx_Date_prototype_setMilliseconds(sxMachine* the) { Set(the, false, {kMilliseconds}); }
void fx_Date_prototype_setUTCMilliseconds(sxMachine* the) { Set(the, true, {kMilliseconds}); }
// The lists give the arguments in order, the first being the field in the name and the rest
// optional.
void fx_Date_prototype_setSeconds(sxMachine* the) { Set(the, false, {kSeconds, kMilliseconds}); }
void fx_Date_prototype_setUTCSeconds(sxMachine* the) { Set(the, true, {kSeconds, kMilliseconds}); }
void fx_Date_prototype_setMinutes(sxMachine* the) { Set(the, false, {kMinutes, kSeconds, kMilliseconds}); }
void fx_Date_prototype_setUTCMinutes(sxMachine* the) { Set(the, true, {kMinutes, kSeconds, kMilliseconds}); }
void fx_Date_prototype_setHours(sxMachine* the) { Set(the, false, {kHours, kMinutes, kSeconds, kMilliseconds}); }
void fx_Date_prototype_setUTCHours(sxMachine* the) { Set(the, true, {kHours, kMinutes, kSeconds, kMilliseconds}); }
// Day 0 is the last day of the month before: setDate(0) on 15 March 2021 gives 28 February.
void fx_Date_prototype_setDate(sxMachine* the) { Set(the, false, {kDay}); }
void fx_Date_prototype_setUTCDate(sxMachine* the) { Set(the, true, {kDay}); }
void fx_Date_prototype_setMonth(sxMachine* the) { Set(the, false, {kMonth, kDay}); }
void fx_Date_prototype_setUTCMonth(sxMachine* the) { Set(the, true, {kMonth, kDay}); }
void fx_Date_prototype_setFullYear(sxMachine* the) { Set(the, false, {kYear, kMonth, kDay}); }
void fx_Date_prototype_setUTCFullYear(sxMachine* the) { Set(the, true, {kYear, kMonth, kDay}); }
void fx_Date_prototype_setYear(sxMachine* the) { Set(the, false, {kYear, kMonth, kDay}, true); }

void fx_Date_prototype_setTime(sxMachine* the) {
  sxSlot* date = CheckDate(the, kNoDate);
  // The old time value plays no part, so this setter can make an invalid date valid again; those
  // built on Set cannot. A missing argument gives NaN.
  double t = fxArgCount(the) > 0 ? Limit(fxToNumber(the, fxArg(the, 0))) : NAN;
  date->value.number = t;
  fxNumber(the, Result(the), t);
}

// ---- text forms -------------------------------------------------------------------------

void fx_Date_prototype_toString(sxMachine* the) { Format(the, false, "%a %b %d %Y %H:%M:%S GMT%z (%Z)"); }
void fx_Date_prototype_toDateString(sxMachine* the) { Format(the, false, "%a %b %d %Y"); }
void fx_Date_prototype_toTimeString(sxMachine* the) { Format(the, false, "%H:%M:%S GMT%z (%Z)"); }
// GMT is plain text in the format, and the text reader takes it as a zone with offset 0.
void fx_Date_prototype_toUTCString(sxMachine* the) { Format(the, true, "%a, %d %b %Y %H:%M:%S GMT"); }
void fx_Date_prototype_toISOString(sxMachine* the) { Format(the, true, "%Y-%m-%dT%H:%M:%S", true); }

void fx_Date_prototype_toJSON(sxMachine* the) {
  sxSlot* value = fxPush(the);
  value->kind = This(the)->kind;
  value->value = This(the)->value;
  fxToPrimitive(the, value, SX_HINT_NUMBER);
  // An invalid date has the time value NaN and becomes null. Strings and integers pass this test
  // and go on to toISOString.
  if (value->kind == SX_NUMBER_KIND && !std::isfinite(value->value.number)) {
    fxNull(the, Result(the));
    fxPop(the);
    return;
  }
  // fxToPrimitive has replaced the object in this slot with a primitive, so this is copied in
  // again before the method is looked up.
  value->kind = This(the)->kind;
  value->value = This(the)->value;
  fxToInstance(the, value);
  sxSlot* object = value->value.reference;
  // Looked up on the object, so a toISOString that a script has put there is the one called.
  sxSlot* method = fxGetProperty(the, object, kIDToISOString, -1, SX_ANY);
  if (method && method->kind == SX_ACCESSOR_KIND)
    method = fxResolveAccessor(the, object, method->value.accessor.getter, nullptr);
  sxSlot* function = method && method->kind == SX_REFERENCE_KIND ? method->value.reference : nullptr;
  if (function) {
    if (!fxIsFunction(function)) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "toISOString is not a function");
    fxCallSlots(the, function, value, 0, nullptr);
    // The result is copied out before the pop gives up its slot.
    Result(the)->kind = the->stack->kind;
    Result(the)->value = the->stack->value;
    fxPop(the);
  }
  fxPop(the);
}

// A date's default hint is string: "" + date is its text, as the language
// has it; "number" alone tries valueOf first.
void fx_Date_prototype_toPrimitive(sxMachine* the) {
  if (This(the)->kind != SX_REFERENCE_KIND) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "invalid this");
  if (fxArgCount(the) > 0) {
    sxSlot* argument = fxArg(the, 0);
    // The hint is rewritten in the argument's slot, and the shared Object method then does the
    // work. Other hints, and a call without an argument, go through unchanged.
    if ((argument->kind == SX_STRING_KIND || argument->kind == SX_STRING_X_KIND) &&
        !fxstrcmp(argument->value.string.data, u"default")) {
      argument->kind = SX_STRING_X_KIND;
      argument->value.string.data = const_cast<sxUnit*>(u"string");
      // Counts the six letters without the final zero, so it must change together with the
      // literal.
      argument->value.string.length = 6;
    } else if (argument->kind == SX_INTEGER_KIND && argument->value.integer == SX_HINT_DEFAULT) {
      argument->value.integer = SX_HINT_STRING;
    }
  }
  fx_Object_prototype_toPrimitive(the);
}

// ---- building ---------------------------------------------------------------------------

const sxBuilder gx_Date_prototype_builders[] = {
    {kIDGetMilliseconds, 0, fx_Date_prototype_getMilliseconds},
    {kIDGetSeconds, 0, fx_Date_prototype_getSeconds},
    {kIDGetMinutes, 0, fx_Date_prototype_getMinutes},
    {kIDGetHours, 0, fx_Date_prototype_getHours},
    {kIDGetDay, 0, fx_Date_prototype_getDay},
    {kIDGetDate, 0, fx_Date_prototype_getDate},
    {kIDGetMonth, 0, fx_Date_prototype_getMonth},
    {kIDGetYear, 0, fx_Date_prototype_getYear},
    {kIDGetFullYear, 0, fx_Date_prototype_getFullYear},
    {kIDGetUTCMilliseconds, 0, fx_Date_prototype_getUTCMilliseconds},
    {kIDGetUTCSeconds, 0, fx_Date_prototype_getUTCSeconds},
    {kIDGetUTCMinutes, 0, fx_Date_prototype_getUTCMinutes},
    {kIDGetUTCHours, 0, fx_Date_prototype_getUTCHours},
    {kIDGetUTCDay, 0, fx_Date_prototype_getUTCDay},
    {kIDGetUTCDate, 0, fx_Date_prototype_getUTCDate},
    {kIDGetUTCMonth, 0, fx_Date_prototype_getUTCMonth},
    {kIDGetUTCFullYear, 0, fx_Date_prototype_getUTCFullYear},
    {kIDGetTime, 0, fx_Date_prototype_valueOf},
    {SX_ID_VALUE_OF, 0, fx_Date_prototype_valueOf},
    {kIDGetTimezoneOffset, 0, fx_Date_prototype_getTimezoneOffset},
    {kIDSetDate, 1, fx_Date_prototype_setDate},
    {kIDSetUTCDate, 1, fx_Date_prototype_setUTCDate},
    {kIDSetMilliseconds, 1, fx_Date_prototype_setMilliseconds},
    {kIDSetUTCMilliseconds, 1, fx_Date_prototype_setUTCMilliseconds},
    {kIDSetTime, 1, fx_Date_prototype_setTime},
    {kIDSetYear, 1, fx_Date_prototype_setYear},
    {kIDSetMonth, 2, fx_Date_prototype_setMonth},
    {kIDSetUTCMonth, 2, fx_Date_prototype_setUTCMonth},
    {kIDSetSeconds, 2, fx_Date_prototype_setSeconds},
    {kIDSetUTCSeconds, 2, fx_Date_prototype_setUTCSeconds},
    {kIDSetFullYear, 3, fx_Date_prototype_setFullYear},
    {kIDSetUTCFullYear, 3, fx_Date_prototype_setUTCFullYear},
    {kIDSetMinutes, 3, fx_Date_prototype_setMinutes},
    {kIDSetUTCMinutes, 3, fx_Date_prototype_setUTCMinutes},
    {kIDSetHours, 4, fx_Date_prototype_setHours},
    {kIDSetUTCHours, 4, fx_Date_prototype_setUTCHours},
    {kIDToDateString, 0, fx_Date_prototype_toDateString},
    {kIDToLocaleDateString, 0, fx_Date_prototype_toDateString},
    {kIDToUTCString, 0, fx_Date_prototype_toUTCString},
    {kIDToGMTString, 0, fx_Date_prototype_toUTCString},
    {kIDToISOString, 0, fx_Date_prototype_toISOString},
    {kIDToJSON, 1, fx_Date_prototype_toJSON},
    {SX_ID_TO_STRING, 0, fx_Date_prototype_toString},
    {kIDToLocaleString, 0, fx_Date_prototype_toString},
    {kIDToTimeString, 0, fx_Date_prototype_toTimeString},
    {kIDToLocaleTimeString, 0, fx_Date_prototype_toTimeString},
    {0, 0, nullptr},
};

// Each row holds an ID, the function's length and its callback. The null callback ends the loops
// in fxBuildDate, so that row must stay last in both tables.
const sxBuilder gx_Date_builders[] = {
    {kIDNow, 0, fx_Date_now},
    {kIDParse, 1, fx_Date_parse},
    {kIDUTC, 7, fx_Date_UTC},
    {0, 0, nullptr},
};

void fxBuildDate(sxMachine* the) {
  // Runs tzset before scripts can use dates; localtime_r itself need not read the zone settings.
  StandardOffset();
  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  // The prototype is a date instance too, with NaN as its time value, so getters called on it
  // directly give NaN.
  sxSlot* prototype = fxNewDateInstance(the);
  // The functions are linked after the last property, which leaves the internal date slot first,
  // where CheckDate expects it.
  sxSlot* last = fxLastProperty(the, prototype);
  for (const sxBuilder* row = gx_Date_prototype_builders; row->callback; row++)
    last = fxNextHostFunctionProperty(the, last, row->callback, row->length, uint16_t(row->ID), SX_DONT_ENUM_FLAG);
  // Kept out of the table because it takes an extra flag, SX_DONT_SET_FLAG.
  fxNextHostFunctionProperty(the, last, fx_Date_prototype_toPrimitive, 1, SX_ID_SYMBOL_TO_PRIMITIVE,
                             SX_DONT_ENUM_FLAG | SX_DONT_SET_FLAG);
  *fxCell(the, SX_DATE_PROTOTYPE_CELL) = *the->stack;
  // Copying the whole slot also copied its link to the next stack slot, which must not remain in
  // the cell.
  fxCell(the, SX_DATE_PROTOTYPE_CELL)->next = nullptr;
  sxSlot* constructor = fxNewHostConstructorGlobal(the, fx_Date, 7, kIDDate, SX_DONT_ENUM_FLAG);
  last = fxLastProperty(the, constructor);
  for (const sxBuilder* row = gx_Date_builders; row->callback; row++)
    last = fxNextHostFunctionProperty(the, last, row->callback, row->length, uint16_t(row->ID), SX_DONT_ENUM_FLAG);
  // Matches the fxPushSlot above; the prototype stays on the stack until the constructor and its
  // statics are built.
  fxPop(the);
}
