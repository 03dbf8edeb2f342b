// Responses, requests and methods, nets and their before and after filters.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "HTMethod.h"
#include "HTNet.h"
#include "HTRequest.h"
#include "HTResponse.h"
#include "HTUtils.h"

// A new response answers -1 for the length and for each time not yet known, while the age and the
// cachable flag start at 0. The getters below give the same -1, or nullptr for a pointer, when
// there is no response at all.
TEST(HTResponseTest, InitialValuesAndNullTolerance) {
  HTResponse* r = HTResponse_new();
  EXPECT_STREQ(HTAtom_name(HTResponse_format(r)), "www/unknown");
  EXPECT_EQ(HTResponse_length(r), -1);
  EXPECT_EQ(HTResponse_lastModified(r), -1);
  EXPECT_EQ(HTResponse_expires(r), -1);
  EXPECT_EQ(HTResponse_retryTime(r), -1);
  EXPECT_EQ(HTResponse_age(r), 0);
  EXPECT_EQ(HTResponse_isCachable(r), 0);
  HTResponse_delete(r);
  EXPECT_EQ(HTResponse_length(nullptr), -1);
  EXPECT_EQ(HTResponse_format(nullptr), nullptr);
  EXPECT_EQ(HTResponse_maxAge(nullptr), -1);
  // These two calls have no result to compare; it is enough that they return when handed nullptr.
  HTResponse_setTitle(nullptr, "x");
  HTResponse_delete(nullptr);
}

// The first half checks how directives change the cachable flag, the second how their values are
// read back and replaced.
TEST(HTResponseTest, CacheDirectives) {
  struct CASE {
    std::vector<std::pair<const char*, const char*>> directives;
    int cachable;
    // What HTResponse_isCachable reports once the directives are in. "no-store" clears the flag,
    // and so does "no-cache" with an empty or null value; "no-cache" naming a field leaves it. The
    // 3 in the last case must come back as 3, so the flag is not reduced to 0 or 1.
    int want;
  } cases[] = {
      {{}, 1, 1},
      {{}, 0, 0},
      {{{"no-cache", "Set-Cookie"}}, 1, 1},
      {{{"no-cache", ""}}, 1, 0},
      {{{"no-cache", nullptr}}, 1, 0},
      {{{"no-store", nullptr}}, 1, 0},
      {{{"max-age", "60"}}, 3, 3},
  };
  for (const CASE& c : cases) {
    HTResponse* r = HTResponse_new();
    // The flag is set before the directives go in, so that a directive has something to clear.
    HTResponse_setCachable(r, c.cachable);
    for (auto& d : c.directives) HTResponse_addCacheControl(r, d.first, d.second);
    EXPECT_EQ(HTResponse_isCachable(r), c.want);
    HTResponse_delete(r);
  }
  // On a response without directives, -1 and nullptr mean "not given". That is why a "no-cache"
  // without value has to read as an empty string further down: nullptr would say it is absent.
  HTResponse* r = HTResponse_new();
  EXPECT_EQ(HTResponse_maxAge(r), -1);
  EXPECT_EQ(HTResponse_noCache(r), nullptr);
  HTResponse_addCacheControl(r, "max-age", "60");
  HTResponse_addCacheControl(r, "must-revalidate", nullptr);
  HTResponse_addCacheControl(r, "no-cache", nullptr);
  EXPECT_EQ(HTResponse_maxAge(r), 60);
  EXPECT_EQ(HTResponse_mustRevalidate(r), 1);
  EXPECT_STREQ(HTResponse_noCache(r), "");
  HTResponse_addCacheControl(r, "max-age", "5");  // replaces
  EXPECT_EQ(HTResponse_maxAge(r), 5);
  // Four directives were added, but the second "max-age" took the place of the first, which leaves
  // max-age, must-revalidate and no-cache.
  EXPECT_EQ(HTList_count(HTResponse_cacheControl(r)), 3);
  HTResponse_delete(r);
}

TEST(HTResponseTest, FindHeaderWalksRepeatedLinesAndStartsOver) {
  HTResponse* r = HTResponse_new();
  HTResponse_addHeader(r, "Set-Cookie", "a=1");
  HTResponse_addHeader(r, "Content-Type", "text/html");
  HTResponse_addHeader(r, "set-cookie", "b=2");
  // Each call goes on behind the line it found last, and names compare without regard to case, so
  // "set-cookie" is the second hit. The nullptr after the last hit also rewinds, and the fourth
  // call gives "a=1" again.
  EXPECT_STREQ(HTResponse_findHeader(r, "Set-Cookie"), "a=1");
  EXPECT_STREQ(HTResponse_findHeader(r, "Set-Cookie"), "b=2");
  EXPECT_EQ(HTResponse_findHeader(r, "Set-Cookie"), nullptr);
  EXPECT_STREQ(HTResponse_findHeader(r, "Set-Cookie"), "a=1");
  EXPECT_EQ(HTResponse_findHeader(r, "Expires"), nullptr);  // resets the cursor
  EXPECT_STREQ(HTResponse_findHeader(r, "Set-Cookie"), "a=1");
  EXPECT_EQ(HTResponse_findHeader(r, "Set"), nullptr);  // whole names only
  HTResponse_delete(r);
}

namespace {
typedef std::vector<std::pair<std::string, std::string>> LINES;  // "(null)" for a line without value

// Collects the lines through the caller-held cursor, which has to start at 0 and be handed back
// untouched between calls.
LINES Walked(HTResponse* r) {
  LINES out;
  size_t cursor = 0;
  const char* name;
  const char* value;
  while (HTResponse_nextHeader(r, &cursor, &name, &value)) out.emplace_back(name, value ? value : "(null)");
  return out;
}

// Collects the same lines through the association list, so that the tests can hold both views
// against each other. A response without lines has a null list, and the loop must then end at
// once.
LINES Listed(HTResponse* r) {
  LINES out;
  // HTList_nextObject moves this local pointer along; the response's own list stays as it is.
  HTAssocList* cur = HTResponse_header(r);
  while (HTAssoc* pair = static_cast<HTAssoc*>(HTList_nextObject(cur)))
    out.emplace_back(HTAssoc_name(pair), HTAssoc_value(pair) ? HTAssoc_value(pair) : "(null)");
  return out;
}
}  // namespace

// The lines come back in arrival order, values and all, whether walked or
// listed, before and after the list is made, and after the block is fitted.
TEST(HTResponseTest, HeaderLinesKeepTheirOrderAndValues) {
  // The sets cover no lines, a name repeated in another spelling, and the edge cases: an empty
  // value must stay distinct from no value, and an empty name is accepted. "(null)" is turned back
  // into a null pointer when the line is added.
  const LINES sets[] = {
      {},
      {{"Set-Cookie", "a=1"}, {"Content-Type", "text/html"}, {"set-cookie", "b=2"}},
      {{"X-Empty", ""}, {"X-None", "(null)"}, {"", "nameless"}},
  };
  for (const LINES& lines : sets) {
    HTResponse* r = HTResponse_new();
    for (auto& [name, value] : lines)
      EXPECT_EQ(HTResponse_addHeader(r, name.c_str(), value == "(null)" ? nullptr : value.c_str()), 1);
    EXPECT_EQ(Walked(r), lines);
    EXPECT_EQ(Listed(r), lines);
    // The list pointer is null exactly when there are no lines; an empty list object would fail
    // here.
    EXPECT_EQ(HTResponse_header(r) == nullptr, lines.empty());
    HTResponse_fitHeaders(r);
    EXPECT_EQ(Walked(r), lines);
    // A line added after the block was fitted and the list made must show up in both views, so
    // neither may go on serving a state from before the addition.
    LINES more = lines;
    more.emplace_back("Late", "1");
    HTResponse_addHeader(r, "Late", "1");  // after the list was made
    EXPECT_EQ(Walked(r), more);
    EXPECT_EQ(Listed(r), more);
    HTResponse_delete(r);
  }
  HTResponse* r = HTResponse_new();
  // A line without a name is refused with 0 and leaves no trace: the list is still null
  // afterwards.
  EXPECT_EQ(HTResponse_addHeader(r, nullptr, "v"), 0);
  EXPECT_EQ(HTResponse_header(r), nullptr);
  EXPECT_EQ(HTResponse_addHeader(nullptr, "n", "v"), 0);
  size_t cursor = 0;
  // With no response the answer is 0 and nothing may be written through the name and value
  // pointers, which are null here.
  EXPECT_EQ(HTResponse_nextHeader(nullptr, &cursor, nullptr, nullptr), 0);
  HTResponse_delete(r);
}

// Many lines of many lengths and names (common names as servers spell
// them, other spellings, near misses; the block grows and is fitted) against
// a plain list of the same lines.
TEST(HTResponseTest, ManyHeaderLinesMatchAPlainList) {
  // "Dates" and "Dat" differ from "Date" by one letter at the end, so a search that compared only
  // a prefix would pick up the wrong lines.
  const std::vector<std::string> names = {"Date", "date", "Dates", "Dat", "ETag", "ETAG", "Content-Location",
                                          "Set-Cookie", "", "X-Own", "Sec-WebSocket-Accept", "Server"};
  HTResponse* r = HTResponse_new();
  LINES want;
  for (int i = 0; i < 700; i++) {
    const std::string& name = names[size_t(i) % names.size()];
    // Lengths run from 0 to 299 and the letter changes with each line, so a mixed-up value shows.
    // For i = 50 the value is 350 % 300 = 50 times the letter 'y'.
    std::string value(size_t(i * 7 % 300), char('a' + i % 26));
    // The length test spares "Date" and "date", which have four letters: a null value for them
    // would end the findHeader loop early. For i = 10 the name is "Sec-WebSocket-Accept", and that
    // line goes in without value.
    bool none = i % 5 == 0 && name.size() > 4;  // findHeader below reads no line without value
    HTResponse_addHeader(r, name.c_str(), none ? nullptr : value.c_str());
    want.emplace_back(name, none ? "(null)" : value);
    // Fitting happens between additions, at i = 0, 100 and so on up to 600, so the block has to
    // grow again after each fit.
    if (i % 100 == 0) HTResponse_fitHeaders(r);
  }
  EXPECT_EQ(Walked(r), want);
  EXPECT_EQ(Listed(r), want);
  // "date" finds the lines of "Date" and of "date" alike, in order.
  size_t next = 0;
  // Counts the hits, because the loop alone would not notice a search that stops too soon.
  int found = 0;
  while (const char* value = HTResponse_findHeader(r, "DATE")) {
    while (want[next].first != "Date" && want[next].first != "date") next++;
    EXPECT_EQ(value ? value : "(null)", want[next++].second);
    found++;
  }
  // The names repeat every 12 lines and the first two match, so 700 lines hold 59 of each
  // spelling, 118 together.
  EXPECT_EQ(found, std::count_if(want.begin(), want.end(), [](auto& line) {
              return line.first == "Date" || line.first == "date";
            }));
  HTResponse_delete(r);
}

// Removing takes every line whose name begins with the given one (the
// association lists' rule), keeps the rest in order, and starts the search
// of findHeader over.
TEST(HTResponseTest, RemovingHeaderLines) {
  // Each case starts from the same five lines, added in the loop below, and names what is left of
  // them.
  struct CASE {
    const char* removed;
    // Tells whether anything was removed, not how many lines: "set-cookie" takes three lines,
    // "Set-Cookie2" among them, and still answers 1. The empty name begins every name and so
    // empties the response.
    int answer;
    LINES left;
  } cases[] = {
      {"set-cookie", 1, {{"Content-Type", "text/html"}, {"Connection", "close"}}},
      {"Set-Cookie2", 1,
       {{"Set-Cookie", "a=1"}, {"Content-Type", "text/html"}, {"set-cookie", "b=2"}, {"Connection", "close"}}},
      {"connection", 1,
       {{"Set-Cookie", "a=1"}, {"Content-Type", "text/html"}, {"set-cookie", "b=2"}, {"Set-Cookie2", "(null)"}}},
      {"expires", 0,
       {{"Set-Cookie", "a=1"},
        {"Content-Type", "text/html"},
        {"set-cookie", "b=2"},
        {"Connection", "close"},
        {"Set-Cookie2", "(null)"}}},
      {"", 1, {}},
  };
  for (const CASE& c : cases) {
    // Each case runs with and without the list made beforehand, since a removal has to show in a
    // list that exists already as well as in one made later.
    for (bool listed : {false, true}) {
      HTResponse* r = HTResponse_new();
      HTResponse_addHeader(r, "Set-Cookie", "a=1");
      HTResponse_addHeader(r, "Content-Type", "text/html");
      HTResponse_addHeader(r, "set-cookie", "b=2");
      HTResponse_addHeader(r, "Connection", "close");
      HTResponse_addHeader(r, "Set-Cookie2", nullptr);
      if (listed) HTResponse_header(r);
      // Moves the search past "Content-Type", which occurs only once. The same search after the
      // removal can find it again only if it started over.
      EXPECT_STREQ(HTResponse_findHeader(r, "content-type"), "text/html");
      EXPECT_EQ(HTResponse_removeHeader(r, c.removed), c.answer) << c.removed;
      EXPECT_EQ(Walked(r), c.left) << c.removed;
      EXPECT_EQ(Listed(r), c.left) << c.removed;
      // The restart is checked only where something was removed. After removing "" no line is
      // left, so there the search must give nullptr.
      if (c.answer) {
        EXPECT_EQ(HTResponse_findHeader(r, "content-type") != nullptr, std::string(c.removed) != "") << c.removed;
      }
      HTResponse_fitHeaders(r);
      EXPECT_EQ(Walked(r), c.left) << c.removed;
      HTResponse_delete(r);
    }
  }
}

namespace {
// The values of every seldom-set field, as their getters report them.
std::vector<std::string> SeldomFields(HTResponse* r) {
  // A std::string cannot be built from a null pointer, so null gets a text of its own that stays
  // distinct from an empty string.
  auto text = [](const char* t) { return std::string(t ? t : "(null)"); };
  auto count = [](HTList* l) { return std::to_string(HTList_count(l)); };
  // The position in this vector is the number the cases below give as their field, so an entry put
  // in the middle shifts the numbers after it. The last entry strings eight list counts together,
  // one digit each while counts stay below ten: one variant gives "00000100", one trailer
  // "00000001".
  return {text(HTResponse_title(r)),
          text(HTResponse_location(r)),
          text(HTResponse_base(r)),
          text(HTResponse_redirection(r)),
          text(HTResponse_realm(r)),
          text(HTResponse_scheme(r)),
          std::to_string(HTResponse_age(r)),
          std::to_string(HTResponse_retryTime(r)),
          std::to_string(HTResponse_cacheWarning(r)),
          std::to_string(HTResponse_allow(r)),
          text(HTAtom_name(HTResponse_scriptType(r))),
          text(HTAtom_name(HTResponse_styleType(r))),
          count(HTResponse_language(r)),
          count(HTResponse_connection(r)) + count(HTResponse_protocol(r)) + count(HTResponse_protocolInfo(r)) +
              count(HTResponse_protocolRequest(r)) + count(HTResponse_range(r)) + count(HTResponse_variant(r)) +
              count(HTResponse_challenge(r)) + count(HTResponse_trailer(r))};
}
}  // namespace

// Every case sets one field on a new response and compares the whole vector, so a setter that
// disturbs a neighbour fails as well as one that does not store its value.
TEST(HTResponseTest, SettingOneSeldomFieldLeavesTheOthersAtTheirInitialValues) {
  HTResponse* fresh = HTResponse_new();
  // The starting values are read from a fresh response instead of being written out, so only
  // changes against them count here.
  const std::vector<std::string> initial = SeldomFields(fresh);
  HTResponse_delete(fresh);
  struct CASE {
    const char* what;
    // A lambda without captures converts to a plain function pointer, so the setters can sit in a
    // table.
    void (*set)(HTResponse*);
    // Index into the vector that SeldomFields returns; it is the one entry expected to differ.
    size_t field;
    const char* want;
  } cases[] = {
      {"title", [](HTResponse* r) { HTResponse_setTitle(r, "T"); }, 0, "T"},
      {"location", [](HTResponse* r) { HTResponse_setLocation(r, "rel"); }, 1, "rel"},
      {"base", [](HTResponse* r) { HTResponse_setBase(r, "http://b/"); }, 2, "http://b/"},
      {"redirection", [](HTResponse* r) { HTResponse_setRedirection(r, "http://r/"); }, 3, "http://r/"},
      {"realm", [](HTResponse* r) { HTResponse_setRealm(r, "space"); }, 4, "space"},
      {"scheme", [](HTResponse* r) { HTResponse_setScheme(r, "digest"); }, 5, "digest"},
      {"age", [](HTResponse* r) { HTResponse_setAge(r, 30); }, 6, "30"},
      {"retry", [](HTResponse* r) { HTResponse_setRetryTime(r, 120); }, 7, "120"},
      {"warning", [](HTResponse* r) { HTResponse_setCacheWarning(r, 110); }, 8, "110"},
      {"allow", [](HTResponse* r) { HTResponse_appendAllow(r, METHOD_PUT); }, 9, "8"},
      {"script", [](HTResponse* r) { HTResponse_setScriptType(r, HTAtom_for("text/javascript")); }, 10,
       "text/javascript"},
      {"style", [](HTResponse* r) { HTResponse_setStyleType(r, HTAtom_for("text/css")); }, 11, "text/css"},
      {"language", [](HTResponse* r) { HTResponse_addLanguage(r, HTAtom_for("en")); }, 12, "1"},
      {"variant", [](HTResponse* r) { HTResponse_addVariant(r, "accept", nullptr); }, 13, "00000100"},
      {"trailer", [](HTResponse* r) { HTResponse_addTrailer(r, "expires", nullptr); }, 13, "00000001"},
  };
  for (const CASE& c : cases) {
    HTResponse* r = HTResponse_new();
    c.set(r);
    std::vector<std::string> want = initial;
    want[c.field] = c.want;
    EXPECT_EQ(SeldomFields(r), want) << c.what;
    HTResponse_delete(r);
  }
  HTResponse* r = HTResponse_new();
  // Storing what a new response already reports, -1, null or no method bits, must leave every
  // field as it was.
  HTResponse_setRetryTime(r, -1);
  HTResponse_setTitle(r, nullptr);
  HTResponse_appendAllow(r, 0);
  EXPECT_EQ(SeldomFields(r), initial);
  HTResponse_delete(r);
}

TEST(HTResponseTest, ListsAtomsBaseAndCharset) {
  HTResponse* r = HTResponse_new();
  HTAtom* gzip = HTAtom_for("gzip");
  EXPECT_EQ(HTResponse_addEncoding(r, gzip), 1);
  // Encodings refuse a duplicate with 0 and keep one entry, whereas the languages below take the
  // same atom twice and count 2.
  EXPECT_EQ(HTResponse_addEncoding(r, gzip), 0);
  EXPECT_EQ(HTList_count(HTResponse_encoding(r)), 1);
  EXPECT_EQ(HTResponse_addTransfer(r, nullptr), 0);
  HTAtom* en = HTAtom_for("en");
  HTResponse_addLanguage(r, en);
  HTResponse_addLanguage(r, en);
  EXPECT_EQ(HTList_count(HTResponse_language(r)), 2);

  // A relative location gives no base. An absolute one is reported as the base until
  // HTResponse_setBase names another.
  HTResponse_setLocation(r, "relative/page");
  EXPECT_EQ(HTResponse_base(r), nullptr);
  HTResponse_setLocation(r, "http://h/page");
  EXPECT_STREQ(HTResponse_base(r), "http://h/page");
  HTResponse_setBase(r, "http://h/base/");
  EXPECT_STREQ(HTResponse_base(r), "http://h/base/");

  // The character set is kept as a format parameter, and setting it again replaces that one entry
  // instead of adding a second.
  HTResponse_setCharset(r, "utf-8");
  HTResponse_setCharset(r, "iso-8859-1");
  EXPECT_EQ(HTList_count(HTResponse_formatParam(r)), 1);
  EXPECT_STREQ(HTResponse_charset(r), "iso-8859-1");

  HTResponse_addChallenge(r, "basic", "realm=\"a\"");
  HTResponse_addChallenge(r, "basic", "realm=\"b\"");  // added in front: newest first
  EXPECT_STREQ(HTAssocList_findObject(HTResponse_challenge(r), "basic"), "realm=\"b\"");
  EXPECT_EQ(HTResponse_deleteChallengeAll(r), 1);
  // Deleting the challenges takes the list itself away, so the getter gives nullptr and not an
  // empty list.
  EXPECT_EQ(HTResponse_challenge(r), nullptr);
  HTResponse_appendAllow(r, METHOD_GET);
  HTResponse_appendAllow(r, METHOD_PUT);
  // Methods are single bits and each call adds to the mask: GET is 1 and PUT is 8, which makes 9.
  EXPECT_EQ(HTResponse_allow(r), uint32_t(METHOD_GET | METHOD_PUT));
  HTResponse_delete(r);
}

// Methods are bits, so a number may hold several. 3 holds GET's bit with another and is still
// named "GET", while 6 holds POST's 4 with another and is invalid.
TEST(HTMethodTest, NamesAndBits) {
  struct CASE {
    int method;
    const char* name;
  } names[] = {{1, "GET"}, {3, "GET"}, {6, "INVALID-METHOD"}, {0, "INVALID-METHOD"}, {4, "POST"},
               {512, "UNLINK"}, {1024, "INVALID-METHOD"}, {16, "PATCH"}};
  for (const CASE& c : names) EXPECT_STREQ(HTMethod_name(c.method), c.name) << c.method;
  // Names are matched without regard to case; an unknown or null name gives 0, which HTMethod_name
  // in turn calls invalid.
  EXPECT_EQ(HTMethod_enum("post"), 4);
  EXPECT_EQ(HTMethod_enum("Options"), 128);
  EXPECT_EQ(HTMethod_enum("COPY"), 0);
  EXPECT_EQ(HTMethod_enum(nullptr), 0);
  EXPECT_EQ(HTMethod_hasEntity(16), 0);
  // 12 is POST and PUT together, 4 + 8, and counts as having an entity; PATCH, 16, does not.
  EXPECT_EQ(HTMethod_hasEntity(12), 1);
  EXPECT_EQ(HTMethod_hasEntity(0), 0);
  EXPECT_EQ(HTMethod_setExtensionMethod(2048, "COPY", 0), 0);
}

TEST(HTRequestTest, InitialValuesAndMasks) {
  HTRequest* r = HTRequest_new();
  EXPECT_EQ(HTRequest_method(r), 0);
  EXPECT_EQ(HTRequest_rqHd(r), 0x300177u);
  EXPECT_EQ(HTRequest_rsHd(r), 0x20u);
  EXPECT_EQ(HTRequest_enHd(r), 0x5B1Du);
  EXPECT_EQ(HTRequest_maxForwards(r), 255);
  EXPECT_EQ(HTRequest_negotiation(r), 1);
  EXPECT_STREQ(HTAtom_name(HTRequest_inputFormat(r)), "*/*");
  EXPECT_STREQ(HTAtom_name(HTRequest_debugFormat(r)), "www/debug");
  EXPECT_EQ(HTRequest_bytesRead(r), -1);

  // Setting a referrer also turns on its bit, 0x40000, in the request header mask, and taking it
  // away with null turns the bit off again.
  HTRequest_setReferrer(r, "http://h/");
  EXPECT_EQ(HTRequest_rqHd(r), 0x300177u | 0x40000u);
  HTRequest_setReferrer(r, nullptr);
  EXPECT_EQ(HTRequest_rqHd(r), 0x300177u);

  HTRequest_addRange(r, "bytes", "0-99");
  EXPECT_EQ(HTRequest_rqHd(r) & 0x20000u, 0x20000u);
  // The first range turned on bit 0x20000. Now the mask is overwritten with 1, and the second
  // range must not bring the bit back. It also replaces the first, having the same unit name, so
  // the list keeps one entry.
  HTRequest_setRqHd(r, 0x1);
  HTRequest_addRange(r, "bytes", "100-");
  EXPECT_EQ(HTRequest_rqHd(r), 0x1u);
  EXPECT_EQ(HTList_count(HTRequest_range(r)), 1);
  EXPECT_STREQ(HTAssocList_findObject(HTRequest_range(r), "bytes"), "100-");

  // A negative count is ignored: neither the value nor the mask changes.
  HTRequest_setMaxForwards(r, -1);
  EXPECT_EQ(HTRequest_maxForwards(r), 255);
  EXPECT_EQ(HTRequest_rqHd(r), 0x1u);
  // The count is kept in eight bits, so 300 comes back as 300 - 256 = 44. An accepted count also
  // turns on bit 0x10000, which takes the mask from 0x1 to 0x10001.
  HTRequest_setMaxForwards(r, 300);
  EXPECT_EQ(HTRequest_maxForwards(r), 44);
  EXPECT_EQ(HTRequest_rqHd(r), 0x10001u);

  // Extra headers may repeat a name, unlike ranges: both lines stay, in the order they were added.
  // The one with a null name is dropped.
  HTRequest_addExtraHeader(r, "X-A", "1");
  HTRequest_addExtraHeader(r, "X-A", "2");
  HTRequest_addExtraHeader(r, nullptr, "3");
  HTAssocList* extra = HTRequest_extraHeader(r);
  // This has to be an ASSERT, because the next lines read both entries and would follow a null
  // pointer if one were absent.
  ASSERT_EQ(HTList_count(extra), 2);
  EXPECT_STREQ(HTAssoc_value(static_cast<HTAssoc*>(HTList_objectAt(extra, 0))), "1");
  EXPECT_STREQ(HTAssoc_value(static_cast<HTAssoc*>(HTList_objectAt(extra, 1))), "2");
  // Credentials under the same name are kept side by side too, and deleting them all leaves a null
  // list.
  HTRequest_addCredentials(r, "Authorization", "Basic a");
  HTRequest_addCredentials(r, "Authorization", "Basic b");
  EXPECT_EQ(HTList_count(HTRequest_credentials(r)), 2);
  EXPECT_EQ(HTRequest_deleteCredentialsAll(r), 1);
  EXPECT_EQ(HTRequest_credentials(r), nullptr);
  HTRequest_delete(r);
  HTRequest_delete(nullptr);
  EXPECT_EQ(HTRequest_date(nullptr), -1);
  EXPECT_EQ(HTRequest_maxForwards(nullptr), -1);
}

namespace {
// The values of every seldom-set field, as their getters report them.
std::vector<std::string> SeldomFields(HTRequest* r) {
  auto text = [](const char* t) { return std::string(t ? t : "(null)"); };
  // As with the responses, the position here is the field number of the cases. Several entries
  // join flags, one digit for each getter in the order written: "00001" at 14 means only the
  // charsets are set, "0100" at 16 only the callback.
  return {text(HTRequest_proxy(r)),
          text(HTRequest_etag(r)),
          text(HTRequest_failure(r)),
          text(HTRequest_realm(r)),
          text(HTRequest_useProxy(r)),
          std::to_string(HTRequest_lastModified(r)),
          std::to_string(HTRequest_preconditions(r)),
          std::to_string(HTRequest_rsHd(r)),
          std::to_string(HTRequest_reloadMode(r)),
          std::to_string(HTRequest_negotiation(r)),
          std::to_string(HTRequest_fullURI(r)),
          std::to_string(HTRequest_maxForwards(r)),
          std::to_string(HTRequest_challenged(r, 0)) + std::to_string(HTRequest_challenged(r, 1)),
          text(HTAtom_name(HTRequest_debugFormat(r))),
          std::to_string(HTRequest_conversion(r) != nullptr) + std::to_string(HTRequest_encoding(r) != nullptr) +
              std::to_string(HTRequest_transfer(r) != nullptr) + std::to_string(HTRequest_language(r) != nullptr) +
              std::to_string(HTRequest_charset(r) != nullptr),
          std::to_string(HTRequest_cacheControl(r) != nullptr) + std::to_string(HTRequest_range(r) != nullptr) +
              std::to_string(HTRequest_connection(r) != nullptr) + std::to_string(HTRequest_expect(r) != nullptr) +
              std::to_string(HTRequest_credentials(r) != nullptr),
          std::to_string(HTRequest_postCallback(r) != nullptr) + std::to_string(HTRequest_callback(r) != nullptr) +
              std::to_string(HTRequest_entityAnchor(r) != nullptr) + std::to_string(HTRequest_debugStream(r) != nullptr)};
}
// Only its address counts: the test checks that a callback is set and starts no load that would
// call it.
int NoBody(HTRequest*, HTStream*) { return HT_LOADED; }
}  // namespace

// Each seldom-set field changes alone: setting one leaves every other at the
// value a new request reports.
TEST(HTRequestTest, SettingOneSeldomFieldLeavesTheOthersAtTheirInitialValues) {
  HTRequest* fresh = HTRequest_new();
  const std::vector<std::string> initial = SeldomFields(fresh);
  HTRequest_delete(fresh);
  // These are static because a lambda without captures may name static locals but not automatic
  // ones.
  static HTList preferences;
  static int anything;
  // Two values depend on the starting state or the position: the response mask starts at 0x20, so
  // adding 0x1 gives 33, and the proxy challenge shows in the second digit, "01".
  struct CASE {
    const char* what;
    void (*set)(HTRequest*);
    size_t field;
    const char* want;
  } cases[] = {
      {"proxy", [](HTRequest* r) { HTRequest_setProxy(r, "http://proxy:3128/"); }, 0, "http://proxy:3128/"},
      {"etag", [](HTRequest* r) { HTRequest_setEtag(r, "\"e\""); }, 1, "\"e\""},
      {"failure", [](HTRequest* r) { HTRequest_setFailure(r, "refused"); }, 2, "refused"},
      {"realm", [](HTRequest* r) { HTRequest_setRealm(r, "space"); }, 3, "space"},
      {"use proxy", [](HTRequest* r) { HTRequest_setUseProxy(r, "http://p/"); }, 4, "http://p/"},
      {"last modified", [](HTRequest* r) { HTRequest_setLastModified(r, 784111777); }, 5, "784111777"},
      {"preconditions", [](HTRequest* r) { HTRequest_setPreconditions(r, 3); }, 6, "3"},
      {"response mask", [](HTRequest* r) { HTRequest_addRsHd(r, 0x1); }, 7, "33"},
      {"reload mode", [](HTRequest* r) { HTRequest_setReloadMode(r, 2); }, 8, "2"},
      {"negotiation", [](HTRequest* r) { HTRequest_setNegotiation(r, 0); }, 9, "0"},
      {"full address", [](HTRequest* r) { HTRequest_setFullURI(r, 1); }, 10, "1"},
      {"max forwards", [](HTRequest* r) { HTRequest_setMaxForwards(r, 3); }, 11, "3"},
      {"proxy challenge", [](HTRequest* r) { HTRequest_setChallenged(r, 1, 1); }, 12, "01"},
      {"debug format", [](HTRequest* r) { HTRequest_setDebugFormat(r, HTAtom_for("text/plain")); }, 13,
       "text/plain"},
      {"charsets", [](HTRequest* r) { HTRequest_setCharset(r, &preferences, 0); }, 14, "00001"},
      {"expect", [](HTRequest* r) { HTRequest_addExpect(r, "100-continue", nullptr); }, 15, "00010"},
      {"body", [](HTRequest* r) { HTRequest_setPostCallback(r, NoBody); }, 16, "1000"},
      {"callback", [](HTRequest* r) { HTRequest_setCallback(r, &anything); }, 16, "0100"},
  };
  for (const CASE& c : cases) {
    HTRequest* r = HTRequest_new();
    c.set(r);
    std::vector<std::string> want = initial;
    want[c.field] = c.want;
    EXPECT_EQ(SeldomFields(r), want) << c.what;
    HTRequest_delete(r);
  }
  // Setting a field to its initial value is no change.
  HTRequest* r = HTRequest_new();
  HTRequest_setProxy(r, nullptr);
  HTRequest_setFullURI(r, 0);
  HTRequest_setChallenged(r, 0, 0);
  // 0x20 is the mask a new request already has.
  HTRequest_setRsHd(r, 0x20);
  EXPECT_EQ(SeldomFields(r), initial);
  HTRequest_delete(r);
}

// The physical address starts as the nominal one and then goes its own way:
// a later nominal address never changes it, and either may be set from the
// other's text or from its own.
TEST(HTRequestTest, PhysicalAndNominalAddressesStayApart) {
  HTRequest* r = HTRequest_new();
  HTRequest_setNominalAddress(r, "http://a/");
  // The argument is the request's own nominal string. Replacing the nominal address next must not
  // change or free the text the physical address reports.
  HTRequest_setPhysicalAddress(r, HTRequest_nominalAddress(r));
  EXPECT_STREQ(HTRequest_physicalAddress(r), "http://a/");
  HTRequest_setNominalAddress(r, "http://b/");
  EXPECT_STREQ(HTRequest_physicalAddress(r), "http://a/");
  EXPECT_STREQ(HTRequest_nominalAddress(r), "http://b/");
  // Both addresses now hold equal text; changing one of them afterwards must still leave the other
  // alone.
  HTRequest_setPhysicalAddress(r, "http://b/");
  HTRequest_setPhysicalAddress(r, "http://c/");
  EXPECT_STREQ(HTRequest_nominalAddress(r), "http://b/");
  EXPECT_STREQ(HTRequest_physicalAddress(r), "http://c/");
  // Here the setter is given the very string it is about to replace, so it has to secure the text
  // before letting go of the old one. The calls below do the same with the nominal address and
  // across the two.
  HTRequest_setPhysicalAddress(r, HTRequest_physicalAddress(r));
  EXPECT_STREQ(HTRequest_physicalAddress(r), "http://c/");
  HTRequest_setPhysicalAddress(r, HTRequest_nominalAddress(r));
  HTRequest_setNominalAddress(r, HTRequest_nominalAddress(r));
  EXPECT_STREQ(HTRequest_nominalAddress(r), "http://b/");
  EXPECT_STREQ(HTRequest_physicalAddress(r), "http://b/");
  HTRequest_setNominalAddress(r, HTRequest_physicalAddress(r));
  EXPECT_STREQ(HTRequest_nominalAddress(r), "http://b/");
  EXPECT_STREQ(HTRequest_physicalAddress(r), "http://b/");
  HTRequest_setPhysicalAddress(r, nullptr);
  EXPECT_EQ(HTRequest_physicalAddress(r), nullptr);
  EXPECT_STREQ(HTRequest_nominalAddress(r), "http://b/");
  // A launch that finds no protocol has still filled the physical address;
  // the next launch starts from the nominal one again.
  HTRequest_setNominalAddress(r, "nowhere:x");
  // With 0 as its second argument a launch fills the physical address from the nominal one, even
  // over an older value: "nowhere:x" stays until the second launch turns it into "nowhere:y". With
  // 1, as in the last launch, the physical address is kept.
  EXPECT_EQ(HTLaunch(r, 0), 0);
  EXPECT_STREQ(HTRequest_physicalAddress(r), "nowhere:x");
  HTRequest_setNominalAddress(r, "nowhere:y");
  EXPECT_STREQ(HTRequest_physicalAddress(r), "nowhere:x");
  EXPECT_EQ(HTLaunch(r, 0), 0);
  EXPECT_STREQ(HTRequest_physicalAddress(r), "nowhere:y");
  HTRequest_setPhysicalAddress(r, "nowhere:kept");
  EXPECT_EQ(HTLaunch(r, 1), 0);
  EXPECT_STREQ(HTRequest_physicalAddress(r), "nowhere:kept");
  HTRequest_delete(r);
}

namespace {
// A stream that counts its closes and frees nothing.
struct COUNTING_STREAM {
  // Has to stay the first member: CountClose gets a pointer to this stream and casts it to the
  // whole struct.
  HTStream base;
  int closes = 0;
};
int CountClose(HTStream* s, int) {
  reinterpret_cast<COUNTING_STREAM*>(s)->closes++;
  return HT_OK;
}
int Ok(HTStream*, const char*, int) { return HT_OK; }
int OkFlush(HTStream*, int) { return HT_OK; }
// The streams using this class are locals of the test, so closing one must only count and never
// free.
const HTStreamClass kCounting = {"Counting", Ok, OkFlush, CountClose};
}  // namespace

// Deleting a request closes its input and debug streams. When one stream fills both places, a
// second close would reach a stream already closed, so it must get just one.
TEST(HTRequestTest, DeleteClosesASharedInputAndDebugStreamOnce) {
  COUNTING_STREAM shared{{&kCounting}};
  COUNTING_STREAM debug{{&kCounting}};
  HTRequest* r = HTRequest_new();
  HTRequest_setInputStream(r, &shared.base);
  HTRequest_setDebugStream(r, &shared.base);
  HTRequest_delete(r);
  EXPECT_EQ(shared.closes, 1);
  r = HTRequest_new();
  HTRequest_setInputStream(r, &shared.base);
  HTRequest_setDebugStream(r, &debug.base);
  HTRequest_delete(r);
  // The count carries on from the first request, so 2 means one more close here.
  EXPECT_EQ(shared.closes, 2);
  EXPECT_EQ(debug.closes, 1);
}

TEST(HTRequestTest, DeleteDetachesItsNetAndTheNetLeavesANewerOneAlone) {
  HTRequest* r = HTRequest_new();
  HTNet* first = HTNet_new();
  HTNet* second = HTNet_new();
  // Both nets name the request, but the request names only the second. Deleting the first may
  // therefore clear the request's pointer only if it points to that same net.
  HTNet_setRequest(first, r);
  HTNet_setRequest(second, r);
  HTRequest_setNet(r, second);
  HTNet_delete(first);  // the request points at another net now
  EXPECT_EQ(HTRequest_net(r), second);
  HTNet_addBodyBytesRead(second, 10);
  HTNet_addHeaderBytesRead(second, 5);
  // The request's total is header and body bytes of its net together, 5 + 10, while
  // HTRequest_bodyRead leaves the header out.
  EXPECT_EQ(HTRequest_bytesRead(r), 15);
  EXPECT_EQ(HTRequest_bodyRead(r), 10);
  HTRequest_delete(r);
  // Deleting the request clears the net's pointer back to it but does not delete the net, so the
  // test still has to.
  EXPECT_EQ(HTNet_request(second), nullptr);
  HTNet_delete(second);
}

// ---- nets and filters ----

namespace {
// The names of the filters that ran, in order. Filters are plain functions, so they share this
// log; SetUp empties it for each test.
std::vector<std::string> ran;

// Handed to a filter as its context: the name goes into the log and the answer is what the filter
// returns. An answer other than 0 ends the run.
struct FILTER_TAG {
  const char* name;
  int answer;
};

int Before(HTRequest*, void* context, int) {
  auto* tag = static_cast<FILTER_TAG*>(context);
  ran.push_back(tag->name);
  return tag->answer;
}
// Logs the status along with the name, as in "all:301", so a test sees which call a filter
// answered.
int After(HTRequest*, HTResponse*, void* context, int status) {
  auto* tag = static_cast<FILTER_TAG*>(context);
  ran.push_back(std::string(tag->name) + ":" + std::to_string(status));
  return tag->answer;
}
// Changes the address in the middle of a run and returns 0, so that the filters after it still get
// their turn.
int Redirect(HTRequest* request, void*, int) {
  HTRequest_setPhysicalAddress(request, "https://elsewhere/");
  ran.push_back("redirect");
  return 0;
}

// Global filters outlive a single test, so each test gets a new request and leaves no filter
// behind.
class HTNetFilterTest : public ::testing::Test {
protected:
  void SetUp() override {
    ran.clear();
    request = HTRequest_new();
    HTRequest_setNominalAddress(request, "http://h/a");
  }
  void TearDown() override {
    // Also runs when a test has set the member to null, which HTRequest_delete accepts. The tags
    // are locals of the test body and gone by now, so no filter may be run from here on.
    HTRequest_delete(request);
    HTNetFilter_deleteAll();
  }
  HTRequest* request = nullptr;
};
}  // namespace

// The filters are added out of order on purpose. The run follows their order numbers, and the
// answer 7 of the last one becomes the result of the whole run.
TEST_F(HTNetFilterTest, BeforeFiltersRunByOrderAndStopAtAnAnswer) {
  FILTER_TAG proxy{"proxy", 0}, credentials{"credentials", 0}, late{"late", 7}, never{"never", 0};
  HTNet_addBefore(Before, nullptr, &credentials, HT_FILTER_LATE);
  HTNet_addBefore(Before, "http://*", &proxy, HT_FILTER_MIDDLE);
  HTNet_addBefore(Before, nullptr, &late, -5);  // stored as the last order
  HTNet_addBefore(Before, "https://*", &never, 0);
  EXPECT_EQ(HTNet_executeBeforeAll(request), 7);
  EXPECT_EQ(ran, (std::vector<std::string>{"proxy", "credentials", "late"}));
}

TEST_F(HTNetFilterTest, TemplatesMatchCaseSensitivePrefixes) {
  FILTER_TAG t{"t", 0};
  HTNet_addBefore(Before, "http://*", &t, 0);
  for (const char* address : {"http://h/", "https://h/", "HTTP://h/", "http:/h"}) {
    ran.clear();
    HTRequest_setPhysicalAddress(request, address);
    HTNet_executeBeforeAll(request);
    EXPECT_EQ(ran.size(), std::string(address) == "http://h/" ? 1u : 0u) << address;
  }
}

TEST_F(HTNetFilterTest, TheAddressIsReadAgainAfterEachFilter) {
  FILTER_TAG httpOnly{"http-only", 0};
  // This filter runs first and moves the request to an https address. Had the address been read
  // once at the start, "http-only" would still match and appear in the log.
  HTNet_addBefore(Redirect, nullptr, nullptr, 1);
  HTNet_addBefore(Before, "http://*", &httpOnly, 2);
  EXPECT_EQ(HTNet_executeBeforeAll(request), 0);
  EXPECT_EQ(ran, (std::vector<std::string>{"redirect"}));
}

TEST_F(HTNetFilterTest, AfterFiltersChooseByStatus) {
  FILTER_TAG on302{"302", 0}, all{"all", 0};
  HTNet_addAfter(After, nullptr, &on302, 302, HT_FILTER_MIDDLE);
  HTNet_addAfter(After, nullptr, &all, HT_ALL, HT_FILTER_LAST);
  // A filter for one status runs for that status only, and the HT_ALL filter joins in behind it.
  // Status 900 runs nothing, not even the HT_ALL filter.
  for (int status : {301, 302, -1, 900}) HTNet_executeAfterAll(request, status);
  EXPECT_EQ(ran, (std::vector<std::string>{"all:301", "302:302", "all:302", "all:-1"}));
}

TEST_F(HTNetFilterTest, RequestFiltersRunFirstAndOverrideTheGlobalOnes) {
  FILTER_TAG global{"global", 0}, own{"own", 0};
  HTNet_addBefore(Before, nullptr, &global, 0);
  // The request's own filter has order 10 against 0 for the global one and still runs first: order
  // numbers count only within each list.
  HTRequest_addBefore(request, Before, nullptr, &own, 10, 0);
  HTNet_executeBeforeAll(request);
  EXPECT_EQ(ran, (std::vector<std::string>{"own", "global"}));
  ran.clear();
  // A null filter with the last argument 1 adds nothing to run; it only switches the global
  // filters off for this request.
  EXPECT_EQ(HTRequest_addBefore(request, nullptr, nullptr, nullptr, 0, 1), 1);
  HTNet_executeBeforeAll(request);
  EXPECT_EQ(ran, (std::vector<std::string>{"own"}));
  EXPECT_EQ(HTRequest_deleteBeforeAll(request), 1);
  ran.clear();
  HTNet_executeBeforeAll(request);  // the override went with the list
  EXPECT_EQ(ran, (std::vector<std::string>{"global"}));
}

TEST_F(HTNetFilterTest, ConcludeRunsAfterFiltersExceptForIgnore) {
  FILTER_TAG all{"all", 0};
  HTNet_addAfter(After, nullptr, &all, HT_ALL, 0);
  // The count covers all nets, so the checks are made against this starting value and not against
  // 0.
  int before = HTNet_count();
  HTNet* net = HTNet_new();
  EXPECT_EQ(HTNet_count(), before + 1);
  HTNet_setRequest(net, request);
  HTRequest_setNet(request, net);
  // HT_IGNORE ends the net without telling the after filters, but the request is still detached
  // from it.
  EXPECT_EQ(HTNet_conclude(net, HT_IGNORE), 1);
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(HTRequest_net(request), nullptr);
  // This time only the net knows the request, and that is enough for the after filters to run.
  // HT_LOADED shows up as 200 in the log.
  net = HTNet_new();
  HTNet_setRequest(net, request);
  HTNet_conclude(net, HT_LOADED);
  EXPECT_EQ(ran, (std::vector<std::string>{"all:200"}));
  // Concluding releases the net, so the test deletes neither of the two and the count is back
  // where it began.
  EXPECT_EQ(HTNet_count(), before);
  EXPECT_EQ(HTNet_conclude(nullptr, 200), 0);
}

TEST_F(HTNetFilterTest, DeletingFilters) {
  FILTER_TAG a{"a", 0}, b{"b", 0};
  HTNet_addAfter(After, nullptr, &a, 404, 0);
  HTNet_addAfter(After, nullptr, &b, HT_ALL, 1);
  // Removes only the filter registered for 404 itself. The HT_ALL filter also runs for 404, but it
  // stays.
  EXPECT_EQ(HTNet_deleteAfterStatus(404), 1);
  HTNet_executeAfterAll(request, 404);
  EXPECT_EQ(ran, (std::vector<std::string>{"b:404"}));
  // An answer of 0 does not mean that the filter stayed: the run below finds none left.
  EXPECT_EQ(HTNet_deleteAfter(After), 0);
  ran.clear();
  HTNet_executeAfterAll(request, 404);
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(HTNetCall_addBefore(nullptr, Before, nullptr, nullptr, 0), 0);
  EXPECT_EQ(HTNetCall_executeAfter(nullptr, request, 200), 0);
}

TEST(HTNetTest, CountersAreReportedAs32Bits) {
  HTNet* net = HTNet_new();
  // The counter itself has 64 bits but the call answers with the low 32, so 2^32 + 5 comes back as
  // 5. The whole value is read from the field instead.
  EXPECT_EQ(HTNet_addRawBytesRead(net, (int64_t(1) << 32) + 5), 5);
  // Adding 0 is a way to read the counter.
  EXPECT_EQ(HTNet_addRawBytesRead(net, 0), 5);
  EXPECT_EQ(net->rawBytesRead, (int64_t(1) << 32) + 5);
  EXPECT_EQ(HTNet_addBodyBytesWritten(nullptr, 1), -1);
  HTNet* copy = HTNet_dup(net);
  EXPECT_EQ(copy->rawBytesRead, net->rawBytesRead);
  HTRequest* r = HTRequest_new();
  HTRequest_setResponse(r, HTResponse_new());
  HTRequest_setInitialized(r, 1);
  HTNet_setRequest(net, r);
  HTRequest_setNet(r, net);
  // Clearing a net resets its counters and also prepares its request for another run: the response
  // is dropped and the initialized flag goes back to 0. The test holds no pointer to the response
  // and does not delete it.
  HTNet_clear(net);
  EXPECT_EQ(net->rawBytesRead, 0);
  EXPECT_EQ(HTRequest_response(r), nullptr);
  EXPECT_EQ(HTRequest_initialized(r), 0);
  // The request goes first and detaches itself from the net, which is then deleted without one.
  HTRequest_delete(r);
  HTNet_delete(net);
  HTNet_delete(copy);
}

// ---- anchors ----

#include "HTAnchor.h"

TEST(HTAnchorTest, FieldsAndParameters) {
  HTAnchor* a = HTAnchor_create("data:");
  EXPECT_EQ(HTAnchor_length(a), -1);
  EXPECT_EQ(HTAnchor_date(a), -1);
  EXPECT_EQ(HTAnchor_lastModified(a), -1);
  // Until a physical address is set, the anchor answers with the address it was created for.
  EXPECT_STREQ(HTAnchor_physical(a), "data:");
  HTAnchor_setPhysical(a, "file:/tmp/body");
  EXPECT_STREQ(HTAnchor_physical(a), "file:/tmp/body");
  HTAnchor_addFormatParam(a, "boundary", "one");
  HTAnchor_addFormatParam(a, "boundary", "two");
  EXPECT_EQ(HTList_count(HTAnchor_formatParam(a)), 1);
  EXPECT_STREQ(HTAssocList_findObject(HTAnchor_formatParam(a), "boundary"), "two");
  // The parameter name is matched without regard to case, so "CharSet" is what HTAnchor_charset
  // reads.
  HTAnchor_addFormatParam(a, "CharSet", "utf-8");
  EXPECT_STREQ(HTAnchor_charset(a), "utf-8");
  HTAnchor_setLevel(a, HTAtom_for("3"));
  // An atom exists once for each name, so comparing pointers is enough.
  EXPECT_EQ(HTAnchor_level(a), HTAtom_for("3"));
  HTAnchor_setEtag(a, "w/\"x\"");
  EXPECT_EQ(HTAnchor_isEtagWeak(a), 1);
  const char* tag = HTAnchor_etag(a);
  HTAnchor_setEtag(a, "w/\"x\"");
  EXPECT_EQ(HTAnchor_etag(a), tag);  // the same tag: not copied again
  // A null tag is ignored and does not clear the old one.
  HTAnchor_setEtag(a, nullptr);
  EXPECT_EQ(HTAnchor_etag(a), tag);
  HTAtom* gzip = HTAtom_for("gzip");
  HTAnchor_addEncoding(a, gzip);
  EXPECT_EQ(HTAnchor_deleteEncoding(a, gzip), 1);
  // The first call removed the only entry, so the second has nothing to delete and answers 0.
  EXPECT_EQ(HTAnchor_deleteEncoding(a, gzip), 0);
  // The anchor keeps this very pointer, as the address comparison below shows, and not a copy. The
  // text must therefore outlive the anchor, and being static it may not be freed.
  static const char body[] = "a=1";
  HTAnchor_setDocument(a, body);
  HTAnchor_setLength(a, 3);
  HTRequest* r = HTRequest_new();
  HTRequest_setEntityAnchor(r, a);  // the request deletes it
  EXPECT_EQ(HTAnchor_document(HTRequest_entityAnchor(r)), body);
  HTRequest_delete(r);
  EXPECT_EQ(HTAnchor_length(nullptr), -1);
  EXPECT_EQ(HTAnchor_physical(nullptr), nullptr);
}

// Both anchors are alive at the same time, so their addresses must differ even though they are
// made in direct succession.
TEST(HTAnchorTest, TemporaryAddressesDifferInTheCounter) {
  HTAnchor* a = HTTmpAnchor(nullptr);
  HTAnchor* b = HTTmpAnchor(nullptr);
  std::string x = HTAnchor_nominal(a), y = HTAnchor_nominal(b);
  EXPECT_EQ(x.compare(0, 21, "file://localhost/tmp."), 0);
  EXPECT_NE(x, y);
  HTAnchor_delete(a);
  HTAnchor_delete(b);
}

namespace {
int DeleteRequest(HTRequest* request, HTResponse*, void*, int) {
  HTRequest_delete(request);
  return 1;  // the filter took charge of the request
}
}  // namespace

// The filter deletes the request while HTNet_conclude is still at work, so the net must not touch
// the request once the filters have run. The response set here goes with the request.
TEST_F(HTNetFilterTest, ACompletionFilterMayDeleteTheRequest) {
  HTNet_addAfter(DeleteRequest, nullptr, nullptr, HT_ALL, HT_FILTER_LAST);
  HTNet* net = HTNet_new();
  HTNet_setRequest(net, request);
  HTRequest_setNet(request, net);
  HTRequest_setResponse(request, HTResponse_new());
  // Read after the net was made, so concluding has to bring the count one below this.
  int before = HTNet_count();
  EXPECT_EQ(HTNet_conclude(net, HT_LOADED), 1);
  EXPECT_EQ(HTNet_count(), before - 1);
  // TearDown deletes whatever this member holds, so without the null the request would be deleted
  // a second time.
  request = nullptr;  // gone with the filter
}
