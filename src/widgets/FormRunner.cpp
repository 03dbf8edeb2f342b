// The form runner the forms layer registers for the toolkit.
#include "widgets/FormRunner.h"

#include <atomic>

namespace {
// Holds one form runner for the whole process; the release store pairs with the acquire load, so a
// caller sees what the registering thread had prepared.
std::atomic<FORM_RUNNER> Runner{nullptr};
}  // namespace

void RegisterFormRunner(FORM_RUNNER run) { Runner.store(run, std::memory_order_release); }

int RunFormThroughToolkit(unsigned id, const char16_t* caption, VRNT value, VIEW* parent, unsigned viewFlags,
                          VIEW_CLNT* client, unsigned resultCode, SPWN* worker, unsigned formFlags) {
  // Loaded once, so the pointer tested is the one called.
  FORM_RUNNER run = Runner.load(std::memory_order_acquire);
  return run ? run(id, caption, value, parent, viewFlags, client, resultCode, worker, formFlags) : 0;
}
