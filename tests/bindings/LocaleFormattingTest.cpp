// Locale objects and the Intl constructors through scripts in the headless
// page: one class behind every constructor, numbers and dates through the
// host's formatting, tags written back from the options, and language texts
// that never reach the C library as a path.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "bindings/HeadlessPage.h"

namespace {

// Scripts answer through console.log, and the tests compare the logged text. Each test makes its
// own Page, so a name declared by one Run can be used by the later Runs of that test and by no
// other test. The constructor loads a one-paragraph document first, as the scripts need a page to
// run in.
class Page : public HEADLESS_PAGE {
public:
  Page() {
    EXPECT_TRUE(Load("<p id=a>x</p>"));
  }
};

// Asks the C library itself by making the locale for all its categories and freeing it at once.
// Tests that expect a decimal comma skip where this is false.
bool Have(const char* name) {
  locale_t l = newlocale(LC_ALL_MASK, name, nullptr);
  if (l) freelocale(l);
  return l != nullptr;
}

TEST(LocaleFormatting, EveryConstructorMakesOneClass) {
  Page page;
  EXPECT_EQ(page.Run("var n = new Intl.NumberFormat('en-US'), d = new Intl.DateTimeFormat('en-US'),"
                     "c = new Intl.Collator('en-US');"
                     "console.log([n, d, c].every(o => o instanceof Locale && typeof o.compare == 'function'"
                     "&& typeof o.format == 'function' && typeof o.formatRange == 'function'))"),
            "true");
  // The variable c is the collator from the script before. For unequal texts just the sign is
  // checked, as the size of the number is no part of the contract.
  EXPECT_EQ(page.Run("console.log(c.compare('abc', 'abc'), c.compare('a', 'b') < 0, c.compare('b', 'a') > 0)"),
            "0 true true");
}

TEST(LocaleFormatting, FormatTakesNumbersStringsAndDates) {
  Page page;
  // Results are compared with each other, not with fixed text, so no installed locale is needed. A
  // boolean and a plain object format as NaN does; the fourth check shows that the NaN text
  // differs from that of 12.5, without which those two would prove little.
  EXPECT_EQ(page.Run("var n = new Intl.NumberFormat('en-US', {maximumFractionDigits: 2});"
                     "console.log(n.format('12.5') === n.format(12.5), n.format(true) === n.format(NaN),"
                     "n.format({}) === n.format(NaN), n.format(12.5) !== n.format(NaN), typeof n.format())"),
            "true true true true undefined");
  // June dates keep the year the same in any time zone. In the last text one of the two spaces
  // after 2020 ends the formatted year, which is why the line before trims, and the other opens
  // the separator. An end that is no date adds nothing after the separator, a missing end gives
  // undefined.
  EXPECT_EQ(page.Run("var d = new Intl.DateTimeFormat('en-US', {year: 'numeric'});"
                     "var a = new Date(Date.UTC(2020, 5, 1)), b = new Date(Date.UTC(2021, 5, 1));"
                     "console.log(d.formatRange(a, b) === d.format(a) + ' \\u2013 ' + d.format(b), d.format(a).trim(),"
                     "typeof d.formatRange(a), JSON.stringify(d.formatRange(a, 5)))"),
            "true 2020 undefined \"2020  \\u2013 \"");
}

TEST(LocaleFormatting, TagsAreWrittenFromTheOptions) {
  Page page;
  EXPECT_EQ(page.Run("var l = new Locale('de-CH'); console.log(l.baseName, l.toString(), l.language, l.region)"),
            "de-CH de-CH de CH");
  EXPECT_EQ(page.Run("console.log(new Locale('de-CH', {numberingSystem: 'latn', calendar: 'gregory'}).toString())"),
            "de-CH-u-nu-latn-ca-gregory");
  // The options are one live object: a region written there turns de-CH into de-AT in baseName. A
  // member the class does not know reads as an empty text.
  EXPECT_EQ(page.Run("var o = l.resolvedOptions(); o.region = 'AT';"
                     "console.log(o === l.resolvedOptions(), l.baseName, JSON.stringify(l.nothingHere))"),
            "true de-AT \"\"");
  EXPECT_EQ(page.Run("console.log(new Locale('zh-Hant-TW').baseName, String(Locale.prototype.toString.call({})))"),
            "zh-Hant-TW undefined");
}

TEST(LocaleFormatting, LanguageTextsThatAreNotTagsFormatInTheCLocale) {
  if (!Have("de_DE.UTF-8")) GTEST_SKIP() << "needs Debian's locales-all";
  Page page;
  // First proof that the German locale works here, so that the points expected below come from the
  // language texts and not from a missing locale.
  EXPECT_EQ(page.Run("console.log(new Intl.NumberFormat('de-DE', {minimumFractionDigits: 1}).format(1.5))"), "1,5");
  // Object.assign lays each row over the digits option, so its language or region replaces that of
  // de-DE. A comma in one of these rows would mean that German formatting was used in spite of the
  // text.
  for (const char* options : {"{language: '../../x'}", "{language: '/tmp'}", "{language: 'de', region: '../DE'}",
                              "{language: '/usr/lib/locale/de_DE.utf8'}"})
    EXPECT_EQ(page.Run(std::string("console.log(new Intl.NumberFormat('de-DE', Object.assign({minimumFractionDigits: 1},") +
                       options + ")).format(1.5))"),
              "1.5")
        << options;
}

// The C locale of a name goes once no Locale object names it; a kept
// object formats as before, and the name made again formats alike.
TEST(LocaleFormatting, CLocalesNoObjectNamesAreFreed) {
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "it_IT.UTF-8", "es_ES.UTF-8"})
    if (!Have(name)) GTEST_SKIP() << "needs Debian's locales-all";
  Page page;
  // The loop makes 100 objects for each of three tags and uses each once. With the kept German one
  // that is 300 objects and more over four names, hence the limit of 4 below.
  std::string before = page.Run(
      "var kept = new Intl.NumberFormat('de-DE', {minimumFractionDigits: 2}), tags = ['fr-FR', 'it-IT', 'es-ES'];"
      "for (var i = 0; i < 300; i++) new Locale(tags[i % 3]).compare('a', 'b');"
      "console.log(kept.format(1234.5), new Intl.NumberFormat('fr-FR', {minimumFractionDigits: 2}).format(1234.5))");
  EXPECT_LE(page.host.locales.count, 4) << "one C locale a name";
  page.host.FreeUnreachable(true);
  EXPECT_LE(page.host.locales.count, 2) << "the kept one, and the result cell's";
  EXPECT_EQ(page.Run("console.log(kept.format(1234.5),"
                     "new Intl.NumberFormat('fr-FR', {minimumFractionDigits: 2}).format(1234.5))"),
            before);
  // The comparison above would also pass if both runs fell back to the C locale. This one requires
  // a decimal comma: 1234.5 with two digits gives 1234,50, without a group separator.
  EXPECT_NE(std::string::npos, before.find("1234,50")) << before;
}

}  // namespace
