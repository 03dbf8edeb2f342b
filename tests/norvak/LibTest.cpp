// Library set-up and tear-down, its settings and clock; the event manager hooks.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <csignal>
#include <cstring>

#include "HTEvent.h"
#include "HTFormat.h"
#include "HTLib.h"
#include "HTRequest.h"
#include "HTUser.h"

namespace {
// Whole seconds only: at 100.9 s this gives 100, so a clock started from it can already stand near
// 900 ms.
int64_t Now() {
  struct timeval t;
  gettimeofday(&t, nullptr);
  return t.tv_sec;
}
}  // namespace

TEST(HTLibTest, SetUpAndTearDown) {
  EXPECT_EQ(HTLib_isInitialized(), 0);
  EXPECT_STREQ(HTLib_appName(), "UNKNOWN");
  EXPECT_STREQ(HTLib_platform(), "0.0");
  EXPECT_EQ(HTLib_language(), nullptr);
  int64_t now = Now();
  HTLibInit(now);
  EXPECT_EQ(HTLib_isInitialized(), 1);
  int64_t clock = HTLib_getClock();
  EXPECT_GE(clock, 0);
  EXPECT_LT(clock, 2000);  // within the second of the base time, or the next
  EXPECT_STREQ(HTAtom_name(HTAtoms[HT_ATOM_IDENTITY]), "identity");
  EXPECT_STREQ(HTAtom_name(HTAtoms[HT_ATOM_BINARY]), "binary");
  EXPECT_STREQ(HTAtom_name(HTAtoms[HT_ATOM_DEFLATE]), "deflate");
  EXPECT_EQ(HTAtom_for("text/html"), HTAtoms[HT_ATOM_HTML]);
  ASSERT_NE(HTLib_userProfile(), nullptr);
  EXPECT_STREQ(HTUserProfile_tmp(HTLib_userProfile()), "/tmp/");
  HTRequest* r = HTRequest_new();
  EXPECT_EQ(HTRequest_userProfile(r), HTLib_userProfile());
  HTRequest_delete(r);
  EXPECT_EQ(HTList_count(HTFormat_contentCoding()), 2);
  EXPECT_EQ(HTList_count(HTFormat_transferCoding()), 3);
  // signal() returns the handling in force before the call, so getting SIG_IGN back shows that
  // SIGPIPE was already ignored.
  EXPECT_EQ(signal(SIGPIPE, SIG_IGN), SIG_IGN);

  // The space, the exclamation mark, the quote and byte 1 each become one underscore, while byte
  // E9 passes unchanged. The x after E9 is no hex digit, so it ends the escape.
  HTLib_setAppName("My App!\"\x01\xE9x");
  EXPECT_STREQ(HTLib_appName(), "My_App___\xE9x");
  HTLib_setPlatform("linux 6");
  EXPECT_STREQ(HTLib_platform(), "linux_6");
  HTLib_setAppName(nullptr);
  EXPECT_STREQ(HTLib_appName(), "My_App___\xE9x");
  HTLib_setLanguage("de, en");
  EXPECT_STREQ(HTLib_language(), "de, en");

  EXPECT_EQ(HTLibTerminate(), 1);
  EXPECT_EQ(HTLib_isInitialized(), 0);
  EXPECT_STREQ(HTLib_appName(), "UNKNOWN");
  EXPECT_STREQ(HTLib_platform(), "0.0");
  EXPECT_STREQ(HTLib_language(), "de, en");  // the language stays
  EXPECT_EQ(HTLib_userProfile(), nullptr);
  EXPECT_EQ(HTFormat_conversion(), nullptr);
  EXPECT_EQ(HTAtoms[HT_ATOM_IDENTITY], nullptr);
  EXPECT_EQ(HTLibTerminate(), 0);

  // A second set-up works as the first.
  HTLibInit(Now());
  EXPECT_EQ(HTLib_isInitialized(), 1);
  EXPECT_STREQ(HTAtom_name(HTAtoms[HT_ATOM_CHUNKED]), "chunked");
  HTLibTerminate();
}

TEST(HTLibTest, ClockCountsFromTheBaseTime) {
  HTLibInit(Now() - 5);
  int64_t clock = HTLib_getClock();
  // The base lies five seconds back and Now() drops up to 999 ms, so the clock starts between 5000
  // and 5999 ms; the upper bound leaves another second for a slow run.
  EXPECT_GE(clock, 5000);
  EXPECT_LT(clock, 7000);
  HTLibTerminate();
}

namespace {
int resolves = 0, registers = 0, unregisters = 0;
void* seen = nullptr;
// Returns 1 where the default gives 0, and keeps the context so the test can check which manager
// was handed through.
int Resolve(void* c, HTHost*, HTRequest*) {
  seen = c;
  resolves++;
  return 1;
}
// The count doubles as the result: a first call gives 1, so a 1 also proves that no earlier call
// got here.
int Register(void*, HTHost*, int, HTOperation) { return ++registers; }
int Unregister(void*, int, HTOperation) { return ++unregisters; }
}  // namespace

TEST(HTEventTest, HooksReplaceOnlyWhatIsGiven) {
  EXPECT_EQ(HTResolveHost(nullptr, nullptr), 0);  // the defaults refuse
  // Static, because its address is still the context given in the last call, after which the test
  // returns.
  static int manager = 0;
  HTSetEventManager(nullptr, Resolve, Register, Unregister);
  EXPECT_EQ(HTResolveHost(nullptr, nullptr), 0);  // no context: nothing changed
  HTSetEventManager(&manager, Resolve, nullptr, nullptr);
  EXPECT_EQ(HTResolveHost(nullptr, nullptr), 1);
  EXPECT_EQ(seen, &manager);
  EXPECT_EQ(HTRegisterSocket(nullptr, 3, HTEvent_READ), 0);  // still the default
  HTSetEventManager(&manager, nullptr, Register, Unregister);
  EXPECT_EQ(HTRegisterSocket(nullptr, 3, HTEvent_READ), 1);
  EXPECT_EQ(HTUnregisterSocket(3, HTEvent_CLOSE), 1);
  EXPECT_EQ(HTResolveHost(nullptr, nullptr), 1);
  // A null hook would leave the test's own function in place, so the base functions are named to
  // bring the defaults back.
  HTSetEventManager(&manager, BaseResolve, BaseRegister, BaseUnregister);
}
