// Dates from script text under a fixed zone and the C locale: fields that
// match the real calendar in every year, setters and their range limit,
// UTC paths through timegm, the text forms read back by Date.parse, the
// text grammar checked against time values computed by the C library, and
// dates formatted on two threads at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "Date.h"
#include "ShellCases.h"
#include "ShellKit.h"

namespace {

// Every test runs in New York (a zone with daylight saving) and the C locale.
const bool kZone = [] {
  // This runs during static initialization, before main starts a test. The 1 replaces a value that
  // the environment may already have, so results do not vary with the machine they run on.
  setenv("TZ", "America/New_York", 1);
  setenv("LC_ALL", "C", 1);
  // Makes the C library take up the new TZ; without it, functions such as localtime_r need not
  // notice the change.
  tzset();
  return true;
}();

using shell::CASE;
using shell::ExpectOutcomes;
using shell::RunCases;

// Seconds of local fields, as the C library reads them, in milliseconds.
std::string LocalTime(int year, int month, int day, int hours = 0, int minutes = 0, int seconds = 0) {
  // Cleared first, because mktime reads more fields than are set here.
  struct tm fields = {};
  // The C library counts years from 1900 and months from 0; script months start at 0 too, so the
  // month passes through unchanged.
  fields.tm_year = year - 1900;
  fields.tm_mon = month;
  fields.tm_mday = day;
  fields.tm_hour = hours;
  fields.tm_min = minutes;
  fields.tm_sec = seconds;
  // A negative value leaves it to the library to decide whether daylight saving holds on that
  // date.
  fields.tm_isdst = -1;
  // Widened before the multiplication, so the product is formed in 64 bits.
  return std::to_string(int64_t(mktime(&fields)) * 1000);
}

// Fields out of range carry over: month 12 of 2000 is January 2001, and its day 0 is the day
// before, December 31. Years 0 to 99 mean 19xx, so 99 is 1999, while 100 stands as written. Local
// 18:59:59 on December 31, 1969 is five hours behind UTC, one second before the epoch, hence
// -1000. 2100 is no leap year, yet its March must still start on the 1st.
TEST(DateTest, FieldsAreThoseOfTheRealCalendar) {
  // Ties the test to the zone setup, on which the expected local times below depend.
  ASSERT_TRUE(kZone);
  // A row pairs a script expression with the text its value must print as; arrays print joined by
  // commas.
  ExpectOutcomes({
      {"new Date(2040, 0, 1).getDay()", "0"},
      {"[new Date(2100, 2, 1).getDate(), new Date(2100, 2, 1).getMonth()]", "1,2"},
      {"new Date(2000, 1, 1, 10, 20, 30, 400).getTime()", std::to_string(std::stoll(LocalTime(2000, 1, 1, 10, 20, 30)) + 400)},
      {"new Date(99, 0).getTime()", LocalTime(1999, 0, 1)},
      {"new Date(100, 0).getFullYear()", "100"},
      {"new Date(2000, 12, 0).getMonth() + ' ' + new Date(2000, 12, 0).getDate()", "11 31"},
      {"new Date(0).toISOString()", "1970-01-01T00:00:00.000Z"},
      {"new Date(-1).toISOString()", "1969-12-31T23:59:59.999Z"},
      {"new Date(1969, 11, 31, 18, 59, 59).getTime()", "-1000"},
      {"[new Date(0).getUTCHours(), new Date(0).getHours(), new Date(0).getYear(), new Date(0).getUTCDay()]", "0,19,69,4"},
      {"new Date(2000, 6, 1).getTimezoneOffset() + ' ' + new Date(2000, 0, 1).getTimezoneOffset()", "300 300"},
      {"new Date(0).toString()", "Wed Dec 31 1969 19:00:00 GMT-0500 (EST)"},
      {"new Date(0).toUTCString() + '|' + new Date(0).toGMTString()",
       "Thu, 01 Jan 1970 00:00:00 GMT|Thu, 01 Jan 1970 00:00:00 GMT"},
      {"new Date(0).toDateString() + '|' + new Date(0).toTimeString()", "Wed Dec 31 1969|19:00:00 GMT-0500 (EST)"},
      {"new Date(NaN).toISOString() + ' ' + new Date(NaN).toJSON() + ' ' + String(new Date(NaN))", "Invalid Date null Invalid Date"},
      {"JSON.stringify([new Date(5)])", "[\"1970-01-01T00:00:00.005Z\"]"},
      {"/^[A-Z][a-z][a-z], [0-3][0-9] [A-Z][a-z][a-z] [0-9]{4} [0-9:]{8}$/.test(Date(1, 2, 3))", "true"},
      {"new Date(new Date(5)).getTime() + ' ' + new Date('2000-02-01T10:20:30Z').getTime()", "5 949400430000"},
      {"(Date.parse = function () { return 7 }, new Date('x').getTime())", "7"},
  });
}

// The limit is 8.64e15 milliseconds on either side of the epoch, which falls in the year 275760.
// The constructor keeps 8640000000000001 as it is, whereas setTime turns the same value into NaN.
// Within the limit, setTime drops the fraction towards zero: 1.7 gives 1 and -1.7 gives -1.
TEST(DateTest, FarTimeValuesAreInvalidDates) {
  // Beyond the C library's range the time value is kept as the constructor
  // got it, and reads as an invalid date.
  ExpectOutcomes({
      {"new Date(1e300).getTime()", "1e+300"},
      {"[new Date(1e300).getFullYear(), new Date(-1e300).getUTCDate(), new Date(Infinity).getHours()].join()",
       "NaN,NaN,NaN"},
      {"String(new Date(1e300)) + '|' + new Date(1e300).toISOString()", "Invalid Date|Invalid Date"},
      {"new Date(1e300).setDate(1)", "NaN"},
      {"new Date(8.64e15 + 1).getTime()", "8640000000000001"},
      {"[new Date(0).setTime(8.64e15 + 1), new Date(0).setTime(1.7), new Date(0).setTime(-1.7)].join()", "NaN,1,-1"},
      {"new Date(8.64e15).getUTCFullYear()", "275760"},
      {"new Date(0).setFullYear(300000)", "NaN"},
      {"isFinite(Date.UTC(2147483647, 0)) + ' ' + new Date(Date.UTC(2147483647, 0)).getUTCFullYear()", "true NaN"},
      {"new Date(2147483647, 2147483647, 2147483647).getTime()", "NaN"},
  });
}

// Setters carry over like the constructor: month 13 of 2000 is February 2001, and 1500
// milliseconds turn 30.400 seconds into 31.500. A setter called without its argument makes the
// date invalid, and an invalid date stays invalid. The wrong kind of this is a TypeError, but
// Date.prototype itself counts as a date whose time is NaN.
TEST(DateTest, SettersChangeTheirFieldsAndKeepInvalidDates) {
  // The second argument is script that the rows rely on: at() makes a fresh January 15, 2000,
  // 10:20:30.400 local time, which is 15:20:30.400 UTC. A fresh date for each row keeps one
  // setter's change out of the next.
  ExpectOutcomes(
      {
          {"(d = at(), d.setDate(5), d.getDate() + ' ' + d.getHours())", "5 10"},
          {"(d = at(), d.setMonth(13), d.getFullYear() + ' ' + d.getMonth())", "2001 1"},
          {"(d = at(), d.setHours(1, 2, 3, 4), [d.getHours(), d.getMinutes(), d.getSeconds(), d.getMilliseconds()])",
           "1,2,3,4"},
          {"(d = at(), d.setUTCHours(0), d.getUTCHours() + ' ' + d.getUTCDate())", "0 15"},
          {"(d = at(), d.setUTCFullYear(1999, 11, 31), d.toISOString())", "1999-12-31T15:20:30.400Z"},
          {"(d = at(), d.setMilliseconds(1500), d.getSeconds() + ' ' + d.getMilliseconds())", "31 500"},
          {"(d = at(), d.setYear(95), d.getFullYear()) + ' ' + (d.setYear(2001), d.getFullYear())", "1995 2001"},
          {"(d = at(), d.setDate() + ' ' + d.getTime())", "NaN NaN"},
          {"(d = new Date(NaN), d.setDate(5) + ' ' + d.getTime())", "NaN NaN"},
          // Every argument is converted, in order, also for an invalid date.
          {"(d = new Date(NaN), c = '', d.setHours({valueOf: function () { c += 'h'; return 1 }}, "
           "{valueOf: function () { c += 'm'; return 2 }}), c + ' ' + d.getTime())",
           "hm NaN"},
          {"(d = at(), d.setSeconds({valueOf: function () { return 7 }}), d.getSeconds())", "7"},
          {"Date.prototype.getHours.call({})", "TypeError this is not a date"},
          {"Date.prototype.setHours.call(Date.prototype, 1)", "NaN"},
          {"Date.prototype.getTime.call(1)", "TypeError this is no date"},
          {"Date.prototype.setTime.call({}, 1)", "TypeError this is no date"},
          {"Date.prototype.toString.call([])", "TypeError this is not a date"},
          {"Date.prototype[Symbol.toPrimitive].call(1, 'number')", "TypeError invalid this"},
          {"[new Date(5)[Symbol.toPrimitive]('string').length > 10, new Date(5)[Symbol.toPrimitive]('number')].join()",
           "true,5"},
          {"Date.UTC(2000)", "SyntaxError no month parameter"},
          {"Date.UTC()", "SyntaxError no year parameter"},
          {"Date.UTC(70, 0) + ' ' + Date.UTC(2000, 0, 1) + ' ' + Date.UTC(2000, 1, 29, 12, 30, 15, 250)",
           "0 946684800000 951827415250"},
          {"typeof Date.now() + ' ' + (Math.abs(Date.now() - new Date().getTime()) < 60000)", "number true"},
      },
      "function at() { return new Date(2000, 0, 15, 10, 20, 30, 400) }");
}

TEST(DateTest, UTCPathsDoNotDependOnTheZone) {
  // Lisbon's standard offset was an hour in 1970 and none in 2000: a UTC
  // path through local time and a 1970 offset comes out an hour off.
  std::string zone = getenv("TZ");
  // The zone is switched before the machine is made, so nothing in it can have seen the old one.
  setenv("TZ", "Europe/Lisbon", 1);
  tzset();
  {
    shell::SHELL sh{600};
    ASSERT_NE(sh.the, nullptr);
    // Four independent routes to a UTC time are compared in one run: Date.UTC, ISO text, a UTC
    // setter and the toUTCString form. Five hours after the epoch are 5 * 3600 * 1000 = 18000000.
    EXPECT_TRUE(sh.Run("print(Date.UTC(2000, 0, 1), Date.parse('2000-01-01T00:00:00Z'), "
                       "new Date(0).setUTCHours(5), Date.parse('Sat, 01 Jan 2000 00:00:00 GMT'))"))
        << sh.error;
    EXPECT_EQ(sh.output, "946684800000 946684800000 18000000 946684800000\n");
  }
  // The later tests count on the New York zone. The old name was copied to a string, because the
  // pointer from getenv may not survive the setenv above.
  setenv("TZ", zone.c_str(), 1);
  tzset();
}

// Text without a zone is local time, and that includes a bare ISO date, which the language
// standard reads as UTC. Fractions of a second are rounded to milliseconds: .9996 carries into the
// next second, .1234 gives 123. A weekday is accepted even if it is the wrong one, but names cut
// too short or too long make the text NaN. Slashes mean day/month/year unless the year comes
// first, and a zero character ends the text.
TEST(DateTest, ParseReadsItsGrammar) {
  // February 1, 2000, 10:20:30 UTC. The row with +01:00 must come out 3600000 lower before its 123
  // milliseconds are added, since a clock ahead of UTC shows the same reading earlier.
  std::string zoned = "949400430000";
  // Offsets are taken away from the written time: midnight at -0001 is one minute after
  // 946684800000, and at +0019 it is 19 minutes, or 1140000 milliseconds, before it. The row with
  // twenty digits asks just for a number as result, so that overlong digits cannot stop the
  // parser.
  ExpectOutcomes({
      {"Date.parse('Tue, 01 Feb 2000 10:20:30 GMT')", zoned},
      {"Date.parse('Feb 1 2000 10:20:30 GMT+0000 (UTC)')", zoned},
      {"Date.parse('2000-02-01T10:20:30Z')", zoned},
      {"Date.parse('2000-02-01T10:20:30.5Z')", "949400430500"},
      {"Date.parse('2000-02-01T10:20:30.9996Z')", "949400431000"},
      {"Date.parse('2000-02-01T10:20:30.1234+01:00')", "949396830123"},
      {"Date.parse('2000-02-01')", LocalTime(2000, 1, 1)},
      {"Date.parse('Feb 1 2000 10:20 pm')", LocalTime(2000, 1, 1, 22, 20)},
      {"Date.parse('Feb 1 2000 12:05 am')", LocalTime(2000, 1, 1, 0, 5)},
      {"Date.parse('12 am')", "NaN"},
      {"Date.parse('Feb 30 2000')", LocalTime(2000, 2, 1)},
      {"Date.parse('1899-01-01')", LocalTime(1899, 0, 1)},
      {"Date.parse('Feb 2000')", LocalTime(2000, 1, 1)},
      {"Date.parse('10:20')", "NaN"},
      {"Date.parse('2000/01/01 (comment (nested)) 12:00')", LocalTime(2000, 0, 1, 12)},
      {"Date.parse('2000/01/01)')", "NaN"},
      {"Date.parse('Sunday, 2000/01/02') + ' ' + Date.parse('Mon 2000/01/02')",
       LocalTime(2000, 0, 2) + " " + LocalTime(2000, 0, 2)},
      {"Date.parse('Jan 1 2000 EST')", "946702800000"},
      {"Date.parse('Jan 1 2000 EST +0100')", "NaN"},
      {"Date.parse('Jan 1 2000 GMT-0500')", "946702800000"},
      // Four digits are hours and minutes, two are hours.
      {"Date.parse('Jan 1 2000 -0001') + ' ' + Date.parse('Jan 1 2000 -00:01')", "946684860000 946684860000"},
      {"Date.parse('Jan 1 2000 GMT+0019') + ' ' + Date.parse('Jan 1 2000 GMT+01')", "946683660000 946681200000"},
      {"Date.parse('Jan 1 2000 Abcdefghijklmnop')", "NaN"},
      {"Date.parse('Septembre 1 2000') + ' ' + Date.parse('Mo Jan 1 2000') + ' ' + Date.parse('mondays Jan 1 2000')",
       "NaN NaN NaN"},
      {"Date.parse('sept 1 2000') === Date.parse('September 1 2000')", "true"},
      {"Date.parse('25/12/2000') + ' ' + Date.parse('2000/12/25')", LocalTime(2000, 11, 25) + " " + LocalTime(2000, 11, 25)},
      // Month 25 and day 12: January 2002.
      {"Date.parse('12/25/2000')", LocalTime(2002, 0, 12)},
      {"Date.parse('13:00 pm 2000-01-01') + ' ' + Date.parse('2000-01-01 10:00 11:00')", "NaN NaN"},
      {"Date.parse('2000-01-01 z') + ' ' + Date.parse('t 2000-01-01') + ' ' + Date.parse('2000-01-01 #')", "NaN NaN NaN"},
      {"Date.parse('2000-01-01' + String.fromCharCode(0) + '2001')", LocalTime(2000, 0, 1)},
      {"Date.parse() + ' ' + Date.parse('') + ' ' + Date.parse({toString: function () { return '2000-01-01T00:00Z' }})",
       "NaN NaN 946684800000"},
      {"typeof Date.parse('99999999999999999999-01-01 99999999999:99999999999')", "number"},
  });
}

// Seconds of UTC fields, as the C library reads them, in milliseconds.
int64_t UTCTime(int64_t year, int month, int day, int hours = 0, int minutes = 0, int seconds = 0) {
  struct tm fields = {};
  // tm_year may be negative: year -1 is stored as -1901.
  fields.tm_year = int(year - 1900);
  fields.tm_mon = month;
  fields.tm_mday = day;
  fields.tm_hour = hours;
  fields.tm_min = minutes;
  fields.tm_sec = seconds;
  // Unlike mktime, timegm takes the fields as UTC, so neither the zone nor daylight saving plays a
  // part and tm_isdst can stay 0.
  return int64_t(timegm(&fields)) * 1000;
}

// "0099" is the year 99, but "99" is 1999: the number of digits decides, not the value. The two
// six-digit years at -8.64e15 and 8.64e15 are the outermost times a date can hold, so the parser
// must accept both ends.
TEST(DateTest, YearsOfAnyLengthAndSignRead) {
  // Years before 1900 stand as written from three digits on; a sign before
  // six digits and a '-' is an ISO year, minus zero none; "-0001" after the
  // month and before the time is a year, as toString writes it.
  ExpectOutcomes({
      {"Date.parse('0005-03-04T05:06:07.008Z')", std::to_string(UTCTime(5, 2, 4, 5, 6, 7) + 8)},
      {"Date.parse('0099-01-01T00:00:00Z') + ' ' + Date.parse('99-01-01T00:00:00Z')",
       std::to_string(UTCTime(99, 0, 1)) + " " + std::to_string(UTCTime(1999, 0, 1))},
      {"Date.parse('0000-01-01T00:00Z')", std::to_string(UTCTime(0, 0, 1))},
      {"Date.parse('-000001-07-01T00:00Z')", std::to_string(UTCTime(-1, 6, 1))},
      {"Date.parse('+010000-01-01T00:00:00.000Z')", std::to_string(UTCTime(10000, 0, 1))},
      {"Date.parse('-271821-04-20T00:00:00.000Z') + ' ' + Date.parse('+275760-09-13T00:00:00.000Z')",
       "-8640000000000000 8640000000000000"},
      {"[Date.parse('-000000-03-31T00:45Z'), Date.parse('-000000-03-31T01:45'), "
       "Date.parse('-000000-03-31T01:45:00+01:00')].join()",
       "NaN,NaN,NaN"},
      {"Date.parse('Fri, 31 Dec -0001 10:00:00 GMT') + ' ' + Date.parse('Thu Jan 01 0005 00:00:00 GMT+0000')",
       std::to_string(UTCTime(-1, 11, 31, 10)) + " " + std::to_string(UTCTime(5, 0, 1))},
      {"Date.parse('Jan 1 1066 12:00 GMT') + ' ' + Date.parse('Jan 1 120 GMT')",
       std::to_string(UTCTime(1066, 0, 1, 12)) + " " + std::to_string(UTCTime(120, 0, 1))},
      {"new Date('-000001-07-01T00:00Z').toDateString().split(' ')[3] + ' ' + "
       "new Date('0020-01-01T00:00:00Z').toUTCString()",
       "-0001 Wed, 01 Jan 0020 00:00:00 GMT"},
  });
}

// The ISO text of a time value, written here from gmtime_r.
std::string ISOText(int64_t t) {
  // Rounds down, also below zero, where C++ division would round towards zero. For t = -1 this
  // gives -(1000 / 1000) = -1 second, and the remainder is -1 + 1000 = 999 milliseconds; for -1000
  // it gives -1 and 0.
  int64_t seconds = t >= 0 ? t / 1000 : -((-t + 999) / 1000);
  int ms = int(t - seconds * 1000);
  time_t whole = time_t(seconds);
  struct tm fields;
  gmtime_r(&whole, &fields);
  int64_t year = int64_t(fields.tm_year) + 1900;
  char text[64];
  // ISO text has four digits for the years 0 to 9999 and a sign with six digits for others. The
  // width 7 counts the sign, so -1 becomes -000001 and 10000 becomes +010000.
  snprintf(text, sizeof(text), year >= 0 && year <= 9999 ? "%04lld" : "%+07lld", (long long)year);
  std::string out = text;
  // The buffer is used again for this part, which works because the year has already been copied
  // to out.
  strftime(text, sizeof(text), "-%m-%dT%H:%M:%S", &fields);
  out += text;
  snprintf(text, sizeof(text), ".%03dZ", ms);
  return out + text;
}

TEST(DateTest, TextFormsOfEveryYearReadBack) {
  // toISOString reads back to the millisecond, toString and toUTCString to
  // the second, through Date.parse and new Date alike; toString's offset
  // in whole minutes reads back also where the zone's offset had seconds
  // (New York's and Amsterdam's mean solar times before 1883 and 1937).
  std::vector<int64_t> times = {-8640000000000000, -8640000000000000 + 1001, 8640000000000000 - 1, 8640000000000000};
  // The day is the month plus one, so these are January 1, July 7 and December 12: winter and
  // summer dates, with 678 milliseconds that the second-based forms must lose.
  for (int64_t year : {-271820, -1, 0, 5, 99, 1899, 1900, 1970, 9999, 10000, 275759})
    for (int month : {0, 6, 11}) times.push_back(UTCTime(year, month, month + 1, 13, 14, 15) + 678);
  std::string zone = getenv("TZ");
  for (const char* place : {"America/New_York", "Europe/Amsterdam"}) {
    setenv("TZ", place, 1);
    tzset();
    for (int64_t t : times) {
      // The inner remainder may be negative, so 1000 is added and the remainder taken again. For t
      // = -1 that gives 999, and the second is -1000, not 0.
      std::string value = std::to_string(t), second = std::to_string(t - ((t % 1000) + 1000) % 1000);
      // A new machine for each time and place starts under the zone just set, and no script
      // variable is left from the time before.
      shell::SHELL sh{600};
      ASSERT_NE(sh.the, nullptr);
      // Both limits lie below 2^53, so the decimal literals reach the script exactly. When a form
      // fails to read back, the || prints its text instead of true, so the failure message shows
      // the string that went wrong.
      EXPECT_TRUE(sh.Run("var t = " + value + ", s = " + second +
                         ", d = new Date(t), iso = d.toISOString(), local = d.toString(), utc = d.toUTCString();"
                         "print(iso, Date.parse(iso) === t && new Date(iso).getTime() === t, "
                         "Date.parse(local) === s && new Date(local).getTime() === s || local, "
                         "Date.parse(utc) === s && new Date(utc).getTime() === s || utc)"))
          << sh.error;
      // The expected ISO text comes from gmtime_r, so the script's output is not checked against
      // itself.
      EXPECT_EQ(sh.output, ISOText(t) + " true true true\n") << place << " " << t;
    }
  }
  // The tests that follow expect the first zone again.
  setenv("TZ", zone.c_str(), 1);
  tzset();
}

TEST(DateTest, TextFormsReadBackToTheSameTime) {
  // The script pushes three results for each time, in the order toString, toUTCString,
  // toISOString, and prints the place of the first false, or -1 if there is none. A printed 4
  // would mean the second time and its toUTCString. The first two forms carry no milliseconds, so
  // their time is rounded down to the second; the negative value is the start of 1901 and the
  // fourth that of 2100.
  static const CASE cases[] = {
      {"var out = []; for (var t of [0, 949400430123, -2177452800000, 4102444800000, 1e12 + 777]) {"
       "  var d = new Date(t);"
       "  out.push(Date.parse(d.toString()) === Math.floor(t / 1000) * 1000,"
       "           Date.parse(d.toUTCString()) === Math.floor(t / 1000) * 1000,"
       "           Date.parse(d.toISOString()) === t) }"
       "print(out.indexOf(false))",
       "-1\n"},
  };
  RunCases(cases);
}

// The loop moves on 37 days at a time, so its 300 passes cover some thirty years and both halves
// of the daylight saving year. Each pass replaces out, so the text printed is that of the last
// one, while the passes before it keep both threads busy in the time functions.
TEST(DateTest, TwoThreadsFormatDatesAlike) {
  // Each thread has its machine; the C library's time functions are shared.
  const std::string script =
      "var out = ''; for (var i = 0; i < 300; i++) { var d = new Date(i * 86400000 * 37 + i);"
      "  out = d.toString() + d.toUTCString() + d.toISOString() + d.getHours() + d.getUTCDay() +"
      "  Date.parse(d.toString()) + new Date(2000 + i % 50, i % 12, 1 + i % 28).getTime() + Date.UTC(2000, i) }"
      "print(out)";
  auto run = [&](std::string* output) {
    // Made inside the function, so each thread creates, uses and destroys its own machine.
    shell::SHELL sh{600};
    // On failure the output stays empty, which the check after the first run and the comparisons
    // at the end will notice.
    if (sh.the && sh.Run(script)) *output = sh.output;
  };
  std::string alone, first, second;
  // Run once with no other thread of this test at work, to get the text the two threads must
  // match.
  run(&alone);
  ASSERT_FALSE(alone.empty());
  // The threads share just the constant script and write to separate strings, so they need no
  // lock; the strings are read after both joins.
  std::thread a(run, &first), b(run, &second);
  a.join();
  b.join();
  EXPECT_EQ(first, alone);
  EXPECT_EQ(second, alone);
}

}  // namespace
