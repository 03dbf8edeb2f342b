// Query templates learned from fixture engines' own search forms: which form
// is chosen, what each control sends, the template kind, and the failures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "PageKit.h"
#include "search/EngineLearning.h"
#include "search/Search.h"
#include "sys/System.h"

using search_kit::FIXTURE_FETCH;
using search_kit::ReadFixture;

namespace {

const char* German() {
  for (int i = 1; i < 160; ++i)
    if (IsoLanguageCode[i] && !strcmp(IsoLanguageCode[i], "de")) return IsoLanguageCode[i];
  return nullptr;
}

struct LEARNED {
  int done;
  std::string query;
  unsigned kind;
};

LEARNED Learn(FIXTURE_FETCH& fetch, const char* address, const CRWL_LEARNER::SETTINGS& settings) {
  TEXT<char> query;
  unsigned kind = 99;
  int done = CRWL_LEARNER::BuildQuery(fetch, address, query, kind, settings);
  return {done, std::string(query.data ? query.data : "", size_t(query.count)), kind};
}

TEST(Learning, TemplatesOfFixtureEngines) {
  CRWL_LEARNER::SETTINGS plain, german;
  german.language = German();
  ASSERT_NE(german.language, nullptr);
  struct CASE {
    const char* fixture;
    uint16_t charset;
    const CRWL_LEARNER::SETTINGS* settings;
    int done;
    const char* query;
    unsigned kind;
  } cases[] = {
      // The visible GET form ("Get"): hidden field, the checked radio of each
      // group (one split by a check box), the checked box, the language list,
      // "(...)" for the text field (not the password), the submit button.
      {"engine-full.html", 3, &plain, 1,
       "http://search.example.com/search?src=home&where=web&safe=on&size=50&lr=en&q=(...)&btn=Search", 3},
      // German: the option whose value is "de", through the caption "Sprache".
      {"engine-full.html", 3, &german, 1,
       "http://search.example.com/search?src=home&where=web&safe=on&size=50&lr=de&q=(...)&btn=Search", 3},
      // "Deutsch (de)" with the value "ger" is no German option: the first stays.
      {"engine-language-code.html", 3, &german, 1, "http://search.example.com/s?lr=en&q=(...)", 3},
      // ACCEPT-CHARSET decides the kind: ISO-8859-1 sends the byte, UTF-8 two.
      {"engine-latin.html", 3, &plain, 1, "http://search.example.com/s?t=na%EFve&query=(...)", 0},
      {"engine-accept-utf8.html", 0, &plain, 1, "http://search.example.com/s2?t=na%C3%AFve&query=(...)", 3},
      // POST only, no text field, no submit control, no ACTION.
      {"engine-unusable.html", 3, &plain, 0, "", 99},
  };
  for (const CASE& c : cases) {
    FIXTURE_FETCH fetch;
    fetch.Serve("http://search.example.com/", ReadFixture(c.fixture), c.charset);
    LEARNED l = Learn(fetch, "http://search.example.com/", *c.settings);
    EXPECT_EQ(l.done, c.done) << c.fixture;
    if (!c.done) continue;
    EXPECT_EQ(l.query, c.query) << c.fixture;
    EXPECT_EQ(l.kind, c.kind) << c.fixture;
    ASSERT_EQ(fetch.flags.size(), 2u);
    EXPECT_EQ(fetch.flags[0], unsigned(SRCH_FETCH_ENGINE_PAGE));
    EXPECT_EQ(fetch.flags[1], unsigned(SRCH_FETCH_SUBMISSION));
  }
}

TEST(Learning, FormsOffOrANonWebTemplateLearnNothing) {
  FIXTURE_FETCH fetch;
  fetch.Serve("http://search.example.com/", ReadFixture("engine-full.html"));
  CRWL_LEARNER::SETTINGS off;
  off.displayForms = false;
  EXPECT_EQ(Learn(fetch, "http://search.example.com/", off).done, 0);
  // A host alone is taken as a web address.
  CRWL_LEARNER::SETTINGS on;
  EXPECT_EQ(Learn(fetch, "search.example.com", on).done, 1);
  // A submission that ends anywhere but on the web is refused.
  fetch.Redirect("http://search.example.com/search?src=home&where=web&safe=on&size=50&lr=en&q=(...)&btn=Search",
                 "ftp://files.example.com/x?q=(...)");
  EXPECT_EQ(Learn(fetch, "http://search.example.com/", on).done, 0);
  // An address that does not parse, a page that is not served.
  EXPECT_EQ(Learn(fetch, "", on).done, 0);
  EXPECT_EQ(Learn(fetch, "http://other.example.net/", on).done, 0);
}

TEST(Learning, AFormActionOfAnotherSchemeIsNeverSubmitted) {
  FIXTURE_FETCH fetch;
  fetch.Serve("http://search.example.com/",
              "<form action=\"ftp://files.example.com/find\"><input name=q><input type=submit></form>");
  CRWL_LEARNER::SETTINGS on;
  EXPECT_EQ(Learn(fetch, "http://search.example.com/", on).done, 0);
  EXPECT_EQ(fetch.fetched.size(), 1u);
}

TEST(Learning, WordTests) {
  struct CASE {
    const char16_t* text;
    bool search, language;
  } cases[] = {
      {u"Search", true, false},    {u"RECHERCHE", true, false}, {u"Suchen", true, false},
      {u"buscar", true, false},    {u"cerca", true, false},     {u"zoeken", true, false},
      {u"szukaj", true, false},    {u"\u00BB", true, false},    {u"s\u00EF\u00BF\u00BDk", true, false},
      {u"language", false, true},  {u"idioma", false, true},    {u"Sprache", false, true},
      {u"lengua", false, true},    {u"lingua", false, true},    {u"vocabulary", false, true},
      {u"go", false, false},       {u"", false, false},
  };
  for (const CASE& c : cases) {
    EXPECT_EQ(CRWL_LEARNER::IsSearchField(TEXT<char16_t>(c.text)), c.search);
    EXPECT_EQ(CRWL_LEARNER::IsLanguageField(TEXT<char16_t>(c.text)), c.language);
  }
  struct OPTION {
    const char16_t* text;
    bool holds;
  } options[] = {
      {u"de", true}, {u"Deutsch", false}, {u"Deutsch (de)", false}, {u"(de)", true},
      {u"de-AT", true}, {u"code", false}, {u"DE", true}, {u"d", false},
  };
  for (const OPTION& o : options) EXPECT_EQ(CRWL_LEARNER::IsLanguageOption(TEXT<char16_t>(o.text), "de"), o.holds);
}

}  // namespace
