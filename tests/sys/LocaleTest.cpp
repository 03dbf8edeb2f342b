// The user's locale: the interface language from the environment's names
// (installed or not), C and POSIX as English, and the C library's number
// conversions kept independent of the locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "core/Literals.h"
#include "sys/System.h"

namespace {

struct ENVIRONMENT {
  const char* lcAll;
  const char* lcMessages;
  const char* lang;
};

void Apply(const ENVIRONMENT& e) {
  for (const char* v : {"LC_ALL", "LC_MESSAGES", "LC_CTYPE", "LC_NUMERIC", "LC_TIME", "LANG", "LANGUAGE"}) unsetenv(v);
  if (e.lcAll) setenv("LC_ALL", e.lcAll, 1);
  if (e.lcMessages) setenv("LC_MESSAGES", e.lcMessages, 1);
  if (e.lang) setenv("LANG", e.lang, 1);
}

std::string Narrow(const char16_t* s) {
  std::string out;
  for (; s && *s; ++s) out.push_back(*s < 0x80 ? char(*s) : '?');
  return out;
}

}  // namespace

TEST(Locale, InterfaceLanguageFollowsTheEnvironment) {
  struct CASE {
    ENVIRONMENT environment;
    short language;
    const char* filesystem;  // interface literal 474 in that language
  } cases[] = {
      {{nullptr, nullptr, "C.UTF-8"}, 31, "Filesystem"},
      {{nullptr, nullptr, "C"}, 31, "Filesystem"},
      {{nullptr, nullptr, "POSIX"}, 31, "Filesystem"},
      {{nullptr, nullptr, nullptr}, 31, "Filesystem"},
      {{nullptr, nullptr, "de_DE.UTF-8"}, 28, "Dateisystem"},  // German even where it is not installed
      {{nullptr, "de_DE.UTF-8", "C.UTF-8"}, 28, "Dateisystem"},
      {{"fr_FR.UTF-8", "de_DE.UTF-8", "C"}, 40, "Syst?me de fichiers"},
      {{nullptr, nullptr, "ja_JP.UTF-8"}, 63, "Sistema de fitxers"},  // no table of its own: the first
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.environment.lang ? c.environment.lang : "(none)");
    Apply(c.environment);
    SYST system;
    system.AdoptLocale();
    EXPECT_EQ(c.language, system.language);
    EXPECT_EQ(3, system.charset);
    ASSERT_EQ(1, Literals.SetLanguage(system.language));
    EXPECT_EQ(c.filesystem, Narrow(Literals[474]));
  }
}

TEST(Locale, NumberConversionsStayThoseOfTheCLocale) {
  Apply({nullptr, nullptr, "C.UTF-8"});
  setenv("LC_NUMERIC", "de_DE.UTF-8", 1);
  SYST system;
  system.AdoptLocale();
  // The user's separator where de_DE is installed, else the C point.
  locale_t german = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", nullptr);
  EXPECT_EQ(german ? ',' : '.', system.decimalSeparator);
  if (german) freelocale(german);
  EXPECT_STREQ("C", setlocale(LC_NUMERIC, nullptr));
  EXPECT_DOUBLE_EQ(2.5, strtod("2.5", nullptr));
  EXPECT_STREQ("de_DE.UTF-8", SYST::LayLocaleName(LC_NUMERIC));
  setenv("LC_ALL", "C", 1);
  EXPECT_STREQ("C", SYST::LayLocaleName(LC_NUMERIC));
}
