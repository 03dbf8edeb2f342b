// Locale objects: the tag grammar, C locale names, collation, date and
// number formatting over the C library's compiled locales (locales-all).
#include <cstdlib>
#include <ctime>

#include "ServiceShell.h"

namespace {

// Runs the host's locale functions, almost entirely through script on a test page, and compares
// the text they return with literal results. The fixture pins the time zone to UTC and opens the
// page before a test, then puts the zone back. Tables of options or tags are turned into one
// script call per row, and a failing row prints its input. Where a result depends on an installed
// C locale, the tests usually assert Have() first, so a system without it fails there and not on a
// puzzling text mismatch.
class Locales : public ::testing::Test {
protected:
  SERVICE_PAGE page;
  std::string savedZone;
  void SetUp() override {
    // getenv gives null when TZ is unset. The text is copied now because the setenv below may
    // overwrite or free the storage it points to.
    if (const char* zone = getenv("TZ")) savedZone = zone;
    setenv("TZ", "UTC", 1);
    // The C library rereads TZ here; the date rows expect 21:05, which holds only in UTC.
    tzset();
    ASSERT_TRUE(page.Open());
  }
  void TearDown() override {
    // With nothing saved the variable is removed, since an empty TZ would be read as UTC and not
    // as the system's own zone.
    if (savedZone.empty())
      unsetenv("TZ");
    else
      setenv("TZ", savedZone.c_str(), 1);
    tzset();
  }
  // Opens the locale with all its categories and frees it at once. The pointer is only compared
  // with null afterwards, never used.
  static bool Have(const char* name) {
    locale_t l = newlocale(LC_ALL_MASK, name, nullptr);
    if (l) freelocale(l);
    return l != nullptr;
  }
};

// Parsing keeps what it read before the first part that does not fit: "en_US.UTF-8" still gives en
// and US. Order counts among the extensions: co before ca yields both, but ca before co yields
// only the calendar. A three-letter language such as fil yields nothing at all.
TEST_F(Locales, TagsParseAsFarAsTheGrammarGoes) {
  struct ROW {
    const char* tag;
    const char* parsed;
  } rows[] = {
      {"en-US", "{\"language\":\"en\",\"region\":\"US\"}"},
      {"en_US.UTF-8", "{\"language\":\"en\",\"region\":\"US\"}"},
      {"zh-Hant-TW", "{\"language\":\"zh\",\"script\":\"Hant\",\"region\":\"TW\"}"},
      {"fil-PH", "{}"},
      {"de", "{\"language\":\"de\"}"},
      {"de-DE-u-co-phonebk-ca-gregory",
       "{\"language\":\"de\",\"region\":\"DE\",\"collation\":\"phonebk\",\"calendar\":\"gregory\"}"},
      {"de-DE-u-ca-gregory-co-phonebk", "{\"language\":\"de\",\"region\":\"DE\",\"calendar\":\"gregory\"}"},
      {"th-TH-u-nu-thai-hc-h12", "{\"language\":\"th\",\"region\":\"TH\",\"numberingSystem\":\"thai\","
                                 "\"hourCycle\":\"h12\"}"},
      {"", "{}"},
  };
  // The tag is pasted between single quotes, so a row must hold no quote or backslash. The
  // comparison is of JSON text, so the order of the properties matters too.
  for (const ROW& row : rows)
    EXPECT_EQ(page.Run(std::string("JSON.stringify(parseTag('") + row.tag + "'))"), row.parsed) << row.tag;
}

TEST_F(Locales, OptionsChooseTheCLocaleNameAndGainTheTagsParts) {
  // Options win part by part: the language comes from them, and the missing region CA from the
  // tag.
  EXPECT_EQ(page.Run("systemName({language: 'it'}, 'fr-CA')"), "it_CA.UTF-8");
  EXPECT_EQ(page.Run("systemName({}, 'fr-CA')"), "fr_CA.UTF-8");
  EXPECT_EQ(page.Run("systemName({region: 'BE'}, 'fr')"), "fr_BE.UTF-8");
  EXPECT_EQ(page.Run("systemName({language: 'x'}, 'q')"), "C");
  // With neither a language nor a tag the name is empty, which is distinct from the "C" given for
  // a malformed language.
  EXPECT_EQ(page.Run("systemName({}, '')"), "");
  // Case is normalized, fil down and PH up, and three letters pass as a language here although the
  // tag parser refuses them.
  EXPECT_EQ(page.Run("systemName({language: 'FIL', region: 'ph'}, '')"), "fil_PH.UTF-8");
  EXPECT_EQ(page.Run("systemName({language: 'es', region: '419'}, '')"), "es_419.UTF-8");
  // locale() writes the tag's region into the caller's own object and keeps that object, not a
  // copy, so later changes to o would show in the Locale's options.
  EXPECT_EQ(page.Run("var o = {language: 'it'}; var l = locale('fr-CA', o);"
                     "[o.language, o.region, optionsOf(l) === o].join()"),
            "it,CA,true");
  ASSERT_TRUE(Have("fr_CA.UTF-8"));
  EXPECT_EQ(page.Run("localeName(locale('fr-CA'))"), "fr_CA.UTF-8");
  // A Locale made from a Locale shares its C locale and options.
  EXPECT_EQ(page.Run("var a = locale('de-DE', {style: 'percent'}); var b = locale(a, {});"
                     "localeName(b) + ',' + (optionsOf(b) === optionsOf(a))"),
            "de_DE.UTF-8,true");
  // In a list, a tag without a C locale is passed over for the next one. This needs nl_NL to be
  // installed.
  EXPECT_EQ(page.Run("localeName(locale(['zz-ZZ', 'nl-NL']))"), "nl_NL.UTF-8");
}

// The C library reads a locale name as a path: only letters (and a region's
// digits) reach it, anything else is the C locale.
TEST_F(Locales, NamesThatAreNotTagsGiveTheCLocale) {
  // The non-ASCII rows catch narrowing to bytes: U+012F cut to its low byte is 0x2F, a slash, and
  // U+0100 becomes 0, which would end the name early.
  struct ROW {
    const char* options;
    const char* name;
  } rows[] = {
      {"{language: '../../x'}", "C"},     {"{language: '/tmp'}", "C"},
      {"{language: 'de', region: '/x'}", "C"}, {"{language: 'de', region: 'D\\u0100'}", "C"},
      {"{language: '\\u012f\\u012f'}", "C"}, {"{language: 'deut'}", "C"},
      {"{language: 'de', region: 'DEU'}", "C"}, {"{language: 'd-', region: 'DE'}", "C"},
      {"{language: 'de', region: 'de'}", "de_DE.UTF-8"},
  };
  for (const ROW& row : rows)
    EXPECT_EQ(page.Run(std::string("systemName(") + row.options + ", '')"), row.name) << row.options;
  ASSERT_TRUE(Have("de_DE.UTF-8"));
  // The tag alone would open de_DE, shown to exist just above, so "C" here means that the bad
  // language in the options was neither used as a path nor replaced by the tag's.
  EXPECT_EQ(page.Run("localeName(locale('de-DE', {language: '/usr/lib/locale/de_DE.utf8'}))"), "C");
}

TEST_F(Locales, ComparisonFollowsTheLocalesCollation) {
  ASSERT_TRUE(Have("en_US.UTF-8"));
  EXPECT_EQ(page.Run("var en = locale('en-US'); [compare(en, 'a', 'B'), compare(en, 'b', 'A'),"
                     " compare(en, 'x', 'x'), compare(en, '\\u00e9', 'f')].join()"),
            "-1,1,0,-1");
  // Byte order would put B before a and f before \u00e9.
  locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
  // The same pairs as above with the opposite signs, so the order comes from the locale: a is 0x61
  // and B is 0x42.
  EXPECT_GT(VOZU::CompareStrings(c, u"a", u"B"), 0);
  EXPECT_LT(VOZU::CompareStrings(c, u"f", u"\u00e9"), 0);
  freelocale(c);
}

TEST_F(Locales, DatesFollowTheOptionsInOrder) {
  ASSERT_TRUE(Have("en_US.UTF-8"));
  const long evening = 1728767100;  // 2024-10-12 21:05:00 UTC, a Saturday
  // Date parts come out in the order the options list them, each followed by a space, hence the
  // trailing blanks. The 12-hour rows built from parts carry no AM or PM; timeStyle 'long' does.
  // An unknown dateStyle, even one made of strftime conversions, gives the same default date as no
  // options.
  struct ROW {
    const char* options;
    const char* text;
  } rows[] = {
      {"{hour: 'numeric', minute: 'numeric', hour12: true}", "09:05"},
      {"{hour: 'numeric', minute: 'numeric', hourCycle: 'h23'}", "21:05"},
      {"{hour: 'numeric', minute: 'numeric', hourCycle: 'h11'}", "09:05"},
      {"{hour: 'numeric', minute: 'numeric', second: 'numeric'}", "21:05:00"},
      {"{year: 'numeric', month: 'long', day: 'numeric'}", "2024 October 12 "},
      {"{day: '2-digit', month: 'numeric', year: '2-digit'}", "12 10 24 "},
      {"{weekday: 'long'}", "Saturday "},
      {"{weekday: 'short'}", "Sat "},
      {"{dateStyle: 'medium', timeStyle: 'short'}", "12 Oct 2024 21:05"},
      {"{dateStyle: 'full'}", "Saturday 12 October 2024"},
      {"{timeStyle: 'long'}", "09:05:00 PM"},
      {"{}", "10/12/2024"},
      {"{dateStyle: '%n%s'}", "10/12/2024"},
  };
  for (const ROW& row : rows)
    EXPECT_EQ(page.Run(std::string("formatDate(locale('en-US', ") + row.options + "), " +
                       std::to_string(evening) + ")"),
              row.text)
        << row.options;
  ASSERT_TRUE(Have("de_DE.UTF-8"));
  EXPECT_EQ(page.Run("formatDate(locale('de-DE', {month: 'long'}), " + std::to_string(evening) + ")"), "Oktober ");
}

TEST_F(Locales, NumbersFollowTheOptions) {
  ASSERT_TRUE(Have("en_US.UTF-8"));
  // Decimals default to three for plain numbers and two for percent and units.
  // minimumIntegerDigits acts as the width of the whole text: 8 with two decimals gives 00003.50,
  // point and decimals counted. A maximum of 1.9 is cut to 1 and beats a minimum of 4. 2.25 is
  // exact in binary, so one decimal is a tie and goes to the even 2.2.
  struct ROW {
    const char* options;
    double number;
    const char* text;
  } rows[] = {
      {"{}", 1234.5, "1234.500"},
      {"{style: 'PERCENT'}", 0.256, "25.60%"},
      {"{style: 'unit', unit: 'kilometer'}", 12, "12.00km"},
      {"{style: 'unit', unit: 'kilometer', unitDisplay: 'long'}", 12, "12.00kilometer"},
      {"{style: 'unit', unit: 'centimeter'}", 1, "1.00cm"},
      {"{style: 'unit', unit: 'milliliter'}", 1, "1.00ml"},
      {"{style: 'unit', unit: 'gigabyte'}", 1, "1.00gb"},
      {"{style: 'unit', unit: 'second'}", 1, "1.00sec"},
      {"{style: 'unit', unit: 'hour'}", 1, "1.00h"},
      {"{style: 'unit', unit: 'foot'}", 1, "1.00foot"},
      {"{style: 'unit', unit: 'kilo'}", 1, "1.00k"},
      {"{signDisplay: 'never'}", -3, "3.000"},
      {"{signDisplay: 'always'}", 3, "+3.000"},
      {"{minimumIntegerDigits: 8, maximumFractionDigits: 2}", 3.5, "00003.50"},
      {"{minimumFractionDigits: 1}", 2.25, "2.2"},
      {"{maximumFractionDigits: 1.9, minimumFractionDigits: 4}", 2, "2.0"},
      {"{maximumFractionDigits: 'x', minimumFractionDigits: 0}", 2.7, "3"},
      {"{notation: 'scientific'}", 1234.56, "1.235e+03"},
      {"{notation: 'engineering'}", 1234.56, "1.235e+03"},
      // Script text never reaches a format string.
      {"{style: 'unit', unit: '%n%n%n', unitDisplay: 'long'}", 1, "1.00%n%n%n"},
      {"{style: 'unit', unit: '%s%s%s'}", 1, "1.00%s%"},
  };
  // std::to_string writes six decimals, so 0.256 reaches the script as 0.256000; a row needing
  // finer digits would lose them.
  for (const ROW& row : rows)
    EXPECT_EQ(page.Run(std::string("formatNumber(locale('en-US', ") + row.options + "), " +
                       std::to_string(row.number) + ")"),
              row.text)
        << row.options;
  // Digits past the limits are clamped.
  EXPECT_EQ(page.Run("formatNumber(locale('en-US', {maximumFractionDigits: 1000}), 1).length"), "102");
  // A width of 500 comes down to 21, twenty zeros and the digit. The 102 above is the 1, the point
  // and 100 decimals.
  EXPECT_EQ(page.Run("formatNumber(locale('en-US', {minimumIntegerDigits: 500, maximumFractionDigits: 0}), 1)"),
            std::string(20, '0') + "1");
  ASSERT_TRUE(Have("de_DE.UTF-8"));
  EXPECT_EQ(page.Run("formatNumber(locale('de-DE'), 1234.5)"), "1234,500");
}

TEST_F(Locales, MoneyThroughTheLocalesMonetaryRules) {
  ASSERT_TRUE(Have("en_US.UTF-8"));
  // Unlike plain numbers, money gets the thousands separator.
  EXPECT_EQ(page.Run("formatNumber(locale('en-US', {style: 'currency', currency: 'USD', maximumFractionDigits: 0}),"
                     " 1234)"),
            "$1,234");
  EXPECT_EQ(page.Run("formatNumber(locale('en-US', {style: 'currency', currency: 'USD'}), 1234.5)"), "$1,234.50");
  EXPECT_EQ(page.Run("formatNumber(locale('en-US', {style: 'currency', currency: 'USD', currencyDisplay: 'code'}),"
                     " 2)"),
            "USD 2.00");
  // Accounting form shows the negative by parentheses, and signDisplay 'always' adds no sign to
  // it.
  EXPECT_EQ(page.Run("formatNumber(locale('en-US', {style: 'currency', currency: 'USD', currencySign:"
                     " 'accounting', signDisplay: 'always'}), -5)"),
            "($5.00)");
  // Another currency than the locale's shows its code in place of the symbol.
  EXPECT_EQ(page.Run("formatNumber(locale('en-US', {style: 'currency', currency: 'EUR'}), 3)"), "EUR 3.00");
}

TEST_F(Locales, LocalesAreKeptOncePerNameAndFreedWithTheHost) {
  // Alternating the two tags makes each return after the other was used, so keeping only the
  // latest locale would not hold the count at two.
  EXPECT_EQ(page.Run("for (var i = 0; i < 500; i++) locale(i % 2 ? 'en-US' : 'de-DE'); 'done'"), "done");
  EXPECT_EQ(page.host.locales.LayItemCount(), 2);
  page.host.Erase();
  EXPECT_EQ(page.host.locales.LayItemCount(), 0);
}

}  // namespace
