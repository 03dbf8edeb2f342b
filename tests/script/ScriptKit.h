// A machine for tests, with a test host whose five hooks record their
// calls, and a guard that runs engine code under a jump record.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Guarded.h"
#include "Script.h"

struct TEST_HOST {
  struct DIAGNOSTIC {
    int level;
    std::string text;
  };
  std::vector<DIAGNOSTIC> diagnostics;
  int interleaves = 0;
  int jobs = 0;
  int fetches = 0;
  int universalCalls = 0;

  static TEST_HOST* Of(sxMachine* the) { return (TEST_HOST*)the->owner; }
  static void UniversalCall(sxMachine* the) { Of(the)->universalCalls++; }
  static void Interleave(sxMachine* the) {
    Of(the)->interleaves++;
    the->interleaveTime = time(nullptr) + 1;
  }
  static void RegisterJob(sxMachine* the, sxSlot*, sxSlot*, sxSlot*, int32_t) { Of(the)->jobs++; }
  static uint16_t FetchModule(sxMachine* the, const sxUnit*, unsigned) {
    Of(the)->fetches++;
    return 0;
  }
  static void ShowDiagnostics(sxMachine* the, int32_t level, const char* text) {
    Of(the)->diagnostics.push_back({level, text});
  }

  static constexpr time_t TestDeadlineSeconds = 3600;

  void Install(sxMachine* the) {
    the->universalCall = UniversalCall;
    the->interleaveEvents = Interleave;
    the->registerJob = RegisterJob;
    the->fetchModule = FetchModule;
    the->showDiagnostics = ShowDiagnostics;
    // Far enough that no test meets it on a slow machine (the torture build
    // collects at every allocation); ctest's own limit catches a hang.
    the->deadline = the->interleaveTime = time(nullptr) + TestDeadlineSeconds;
  }
};

// The keys a new machine holds: the built-in names, then those String adds
// past the table (trimStart, trimEnd, trimLeft, trimRight); new names take
// the IDs after them.
constexpr int SX_CREATED_KEY_COUNT = SX_ID_COUNT + 4;

// Small sizes, so that collections (every allocation in the torture build)
// stay cheap; the heaps grow as tests need.
inline sxMachine* NewTestMachine(TEST_HOST* host) {
  sxMachine* the = fxCreateMachine(65536, 65536, 4096, 1024, 4096, 2048, host);
  if (the && host) host->Install(the);
  return the;
}

class ScriptTest : public ::testing::Test {
protected:
  void SetUp() override {
    the = NewTestMachine(&host);
    ASSERT_NE(the, nullptr);
  }
  void TearDown() override { fxDeleteMachine(the); }

  // Runs op under a jump record; false when the engine jumped. Nothing with
  // a destructor may live inside op across a call that can throw.
  template <class OP>
  bool Guarded(OP op) {
    return ::Guarded(the, op);
  }

  // The message text of the pending exception, as bytes.
  std::string ExceptionMessage() {
    sxSlot* exception = fxCell(the, SX_EXCEPTION_CELL);
    if (exception->kind != SX_REFERENCE_KIND) return "";
    sxSlot* message = fxOwnProperty(exception->value.reference, SX_ID_MESSAGE);
    if (!message) return "";
    std::string text;
    for (int32_t i = 0; i < message->value.string.length; i++) text += char(message->value.string.data[i]);
    return text;
  }

  sxSlot* ExceptionPrototype() {
    sxSlot* exception = fxCell(the, SX_EXCEPTION_CELL);
    return exception->kind == SX_REFERENCE_KIND ? exception->value.reference->value.instance.prototype : nullptr;
  }

  sxSlot* CellInstance(int cell) { return fxGetInstance(the, fxCell(the, cell)); }

  TEST_HOST host;
  sxMachine* the = nullptr;
};

inline std::u16string Text(const sxUnit* text) { return text ? std::u16string(text) : std::u16string(); }
inline std::u16string Text(const sxSlot* slot) {
  return std::u16string(slot->value.string.data, size_t(slot->value.string.length));
}
inline std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += c < 128 ? char(c) : '?';
  return out;
}
