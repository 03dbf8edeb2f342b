// Tables of scripts and the lines they print, each run in a fresh shell
// with its jobs; the built-in tests share them.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ShellKit.h"

namespace shell {

struct CASE {
  const char* source;
  const char* output;
};

// Scripts reach the well-known symbols through the globals iteratorKey,
// matchKey, replaceKey and splitKey, defined natively so that a test needs
// no Symbol built-in.
inline void DefineSymbolKeys(SHELL& sh) {
  static const struct {
    const char16_t* name;
    uint16_t ID;
  } keys[] = {{u"iteratorKey", SX_ID_SYMBOL_ITERATOR}, {u"matchKey", 6}, {u"replaceKey", 8}, {u"splitKey", 11}};
  fxBeginHost(sh.the);
  for (const auto& key : keys) {
    sxSlot* cell = fxSetGlobalProperty(sh.the, sh.the->global, fxID(sh.the, key.name));
    cell->kind = SX_SYMBOL_KIND;
    cell->value.symbol.ID = key.ID;
  }
  fxEndHost(sh.the);
}

// The global beginMarking(): a marking in steps begins there, a cell marked
// per cell made and checked at its end, so what a store lets slip while the
// script and its jobs go on shows in EndMarking's count.
inline void DefineBeginMarking(SHELL& sh) {
  fxBeginHost(sh.the);
  fxNewHostFunctionGlobal(
      sh.the,
      [](sxMachine* the) {
        the->markStepCells = 1;
        the->markVerify = true;
        the->markMisses = 0;
        // Room enough that the marking goes at one cell per cell made.
        fxGrowHeap(the, 1 << 16);
        fxBeginMarking(the);
      },
      0, fxID(sh.the, u"beginMarking"), SX_DONT_ENUM_FLAG);
  fxPop(sh.the);
  fxEndHost(sh.the);
}

// Ends the marking beginMarking() began, which must still be under way;
// answers the cells the check found that the marking had missed.
inline int32_t EndMarking(SHELL& sh) {
  EXPECT_NE(sh.the->marking, nullptr);
  fxCollect(sh.the);
  sh.the->markStepCells = 0;
  return sh.the->markMisses;
}

// Runs each case after the prelude; the output must equal the case's.
template <size_t N>
void RunCases(const CASE (&cases)[N], const std::string& prelude = "") {
  for (const CASE& c : cases) {
    SHELL sh;
    ASSERT_NE(sh.the, nullptr);
    sh.quiet = true;
    DefineSymbolKeys(sh);
    EXPECT_TRUE(sh.Run(prelude + c.source)) << c.source << ": " << sh.error;
    EXPECT_EQ(sh.output, c.output) << c.source;
  }
}

// Runs one script made at run time after the prelude, as a case of its own.
inline void RunScript(const std::string& source, const std::string& output, const std::string& prelude = "") {
  const CASE cases[] = {{source.c_str(), output.c_str()}};
  RunCases(cases, prelude);
}

// Runs each case in turn in one shell: later cases see what earlier ones made.
inline void RunCases(SHELL& sh, const CASE* cases, size_t count) {
  sh.quiet = true;
  for (size_t i = 0; i < count; i++) {
    sh.output.clear();
    EXPECT_TRUE(sh.Run(cases[i].source)) << cases[i].source << ": " << sh.error;
    EXPECT_EQ(sh.output, cases[i].output) << cases[i].source;
  }
}

// Each expression printed in one shell after the prelude, or the name and
// message of what it threw.
inline void ExpectOutcomes(const std::vector<std::pair<std::string, std::string>>& cases,
                           const std::string& prelude = "") {
  SHELL sh{600};
  ASSERT_NE(sh.the, nullptr);
  sh.quiet = true;
  ASSERT_TRUE(sh.Run(prelude)) << sh.error;
  for (const auto& c : cases) {
    sh.output.clear();
    std::string source = "try { print(" + c.first + ") } catch (e) { print(e.name, e.message) }";
    ASSERT_TRUE(sh.Run(source)) << source << ": " << sh.error;
    EXPECT_EQ(sh.output, c.second + "\n") << c.first;
  }
}

}  // namespace shell
