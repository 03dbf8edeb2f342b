// Address parsing with each allocation failing in turn: every run ends
// cleanly, and a run that reports success composes the address a run
// without faults composes.
#include <gtest/gtest.h>
#include <cstring>
#include <string>

#include "AllocationFaults.h"
#include "core/Uri.h"

TEST(UriFaults, ParsingSurvivesEachFailingAllocation) {
  struct CASE {
    const char* text;
    const char* base;
  } cases[] = {
      {"http://u:p@host:8080/a/b/c.html;p?q=1&r=%41#top", nullptr},
      {"../c/d%20e.txt?x=y", "http://h.example/x/y/z.html?q=1"},
      {"file:///home/user/caf%C3%A9.txt", nullptr},
      {"data:text/plain;base64,SGVsbG8=", nullptr},
      {"mailto:someone@example.org", nullptr},
      {"ftp://anonymous@files.example.org/pub/x.tar.gz", nullptr},
  };
  // Each text resolves against its base as text, then against the base
  // split beforehand (split without faults).
  for (const CASE& c : cases)
    for (bool split : {false, true}) {
      SCOPED_TRACE(std::string(c.text) + (split ? " against a split base" : ""));
      WURI parsedBase;
      if (split && c.base) {
        ASSERT_TRUE(parsedBase.Parse(c.base, 0));
      }
      const WURI* against = split && c.base ? &parsedBase : nullptr;
      WURI clean;
      int valid = clean.Configure(c.text, c.base, 0);
      TEXT<char> expectText;
      clean.LayFullAddress(expectText);
      std::string expect(expectText.data, size_t(expectText.count));
      int ok = 0, same = 0;
      long runs = RunWithEachAllocationFailing(
          [&] {
            WURI u;
            ok = split ? u.ConfigureAgainst(c.text, against, 0) : u.Configure(c.text, c.base, 0);
            // The interned address, read without allocating.
            const TEXT<char>* out = u.entry.LayText();
            same = out && out->count == expectText.count && !memcmp(out->data, expectText.data, size_t(out->count));
            return ok != 0;
          },
          [&](long n, bool succeeded) {
            // A success that lost a part would hand on a different address.
            if (succeeded && valid) {
              EXPECT_TRUE(same) << "allocation " << n;
            }
          });
      EXPECT_GT(runs, 1);
      EXPECT_FALSE(expect.empty());
    }
}
