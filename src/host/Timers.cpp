// Later work of a page's scripts: queued tasks (promise jobs among them) run
// first in, first out at the page's next state check; timers become timed
// orders of the page and come back through ExecuteOrder. Timer functions
// that take too much of the page's time stretch the delays of new timers.
#include <ctime>
#include <new>

#include "host/HostEntry.h"

namespace {

// Both tests also check the pointer, so a reference or string cell holding null is neither
// retained nor released.
bool HoldsObject(const sxSlot& cell) { return cell.kind == SX_REFERENCE_KIND && cell.value.reference; }
bool HoldsString(const sxSlot& cell) { return cell.kind == SX_STRING_KIND && cell.value.string.data; }

}  // namespace

// Copies argc cells off the caller's array so they can outlive the call that passed them. Each
// object and string is retained here and let go by ReleaseArguments with the same count. Null
// means either no arguments or no memory, so callers check the count first and treat null after
// that as failure.
sxSlot* VOZU::CopyArguments(sxSlot* arguments, int32_t count) {
  if (!arguments || count <= 0 || !machine) return nullptr;
  sxSlot* copies = new (std::nothrow) sxSlot[size_t(count)];
  if (!copies) return nullptr;
  for (int32_t i = 0; i < count; i++) {
    copies[i] = sxSlot{};
    // Only kind and value are taken; the copy's other fields keep their zero state, so no link
    // into the source cells survives.
    copies[i].kind = arguments[i].kind;
    copies[i].value = arguments[i].value;
    if (HoldsObject(copies[i])) fxRetainObject(machine, copies[i].value.reference);
    if (HoldsString(copies[i])) fxRetainString(machine, copies[i].value.string.data);
  }
  return copies;
}

void VOZU::ReleaseArguments(sxSlot* arguments, int32_t count) {
  if (!arguments) return;
  // Without a machine there is nothing to release against, and only the array itself is freed.
  if (machine)
    for (int32_t i = 0; i < count; i++) {
      if (HoldsObject(arguments[i])) fxReleaseObject(machine, arguments[i].value.reference);
      if (HoldsString(arguments[i])) fxReleaseString(machine, arguments[i].value.string.data);
    }
  delete[] arguments;
}

// ---- tasks ----------------------------------------------------------------------

int64_t VOZU_PAGE::LayClockMark() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The clock's nanoseconds become microseconds: 1,500,000 ns is passed as 1500.
  return VozuClockMark(int64_t(now.tv_sec), long(now.tv_nsec / 1000));
}

int VOZU::AddPendingTask(sxSlot* function, sxSlot* self, sxSlot* arguments, int32_t count) {
  if (!function || !machine) return 0;
  VOZU_TASK task = {function, self, machine->global, nullptr, 0};
  if (arguments && count > 0) {
    task.arguments = CopyArguments(arguments, count);
    if (!task.arguments) return 0;
    task.count = count;
  }
  if (!tasks.AppendItem(&task)) {
    ReleaseArguments(task.arguments, task.count);
    return 0;
  }
  // The references are taken only once the task is listed, so the failure paths above have just
  // the arguments to undo. ReleaseTask gives them back after the run.
  fxRetainObject(machine, function);
  if (self) fxRetainObject(machine, self);
  tasksPending = 1;
  return 1;
}

void VOZU::ReleaseTask(VOZU_TASK& task) {
  if (machine) {
    fxReleaseObject(machine, task.function);
    fxReleaseObject(machine, task.self);
  }
  ReleaseArguments(task.arguments, task.count);
  task.function = task.self = task.arguments = nullptr;
  task.count = 0;
}

int VOZU::DispatchPendingTasks() {
  // A call made while a round is running starts no second one; it only reports whether work is
  // waiting.
  if (!ready || dispatching || !machine) return tasksPending;
  dispatching = 1;
  // Cleared before anything runs, so a task queued during the round sets it again and the return
  // value asks for another round.
  tasksPending = 0;
  CollectWorkerMail();
  DeliverRemoteMessages();
  // Taking in mail and messages can end the machine, so it is tested again before use.
  if (!machine) {
    dispatching = 0;
    return 0;
  }
  Enter(0, true, 0, [&]() -> int {
    // Observers with pending records, as many as the list holds now.
    int watches = observers.LayItemCount();
    auto* watch = observers.first;
    watchWalks++;
    for (int i = 0; i < watches && watch; i++, watch = watch->next)
      if (watch->item.flags & VOZU_WATCH_PENDING) ReportObservations(&watch->item);
    // Walks can nest, and only the last one to finish sweeps, so no outer walk loses the node it
    // stands on.
    if (!--watchWalks) SweepWatches();
    // The count is fixed up front: if three tasks wait and one queues a fourth, three run now and
    // the fourth waits for the next round.
    int count = tasks.LayItemCount();
    for (int i = 0; i < count && tasks.first; i++) {
      // Taken off the list before the call, so that nothing the call does
      // to the list can free it under us.
      VOZU_TASK task = tasks.first->item;
      tasks.RemoveNode(tasks.first);
      machine->global = task.global ? task.global : window;
      if (!fxCallFunction(machine, task.function, task.self, task.count, task.arguments, nullptr)) ReportEscape();
      machine->global = window;
      ReleaseTask(task);
    }
    return 0;
  });
  dispatching = 0;
  return tasksPending;
}

void VOZU::ResolvePromise(sxSlot* promise, sxSlot* value, int flag) {
  Enter(0, true, 0, [&]() -> int {
    sxSlot cell = {};
    cell.kind = SX_NULL_KIND;
    // Only an object slot is passed on, wrapped in a reference; any other value settles the
    // promise with null.
    if (value && value->kind == SX_INSTANCE_KIND) fxReference(machine, &cell, value);
    fxSetPromiseResult(machine, promise, &cell, flag);
    return 0;
  });
}

// ---- timers -----------------------------------------------------------------------

CTMR* VOZU::FindTimer(uint32_t id) {
  if (!id) return nullptr;
  // Either way of finding a timer leaves the cursor on its node, which CancelTimer relies on to
  // remove it.
  if (timers.cursor && timers.cursor->uid == id) return &timers.cursor->item;
  for (auto* node = timers.first; node; node = node->next)
    if (node->uid == id) {
      timers.cursor = node;
      return &node->item;
    }
  return nullptr;
}

uint32_t VOZU::SetTimer(sxSlot* function, int32_t count, sxSlot* arguments, int32_t delay, int kind, sxSlot* global) {
  if (!page || page->IsCancelled() || !function || !machine || timers.LayItemCount() >= VOZU_TIMER_LIMIT) return 0;
  CTMR timer = {function, global ? global : window, nullptr, 0, 0, 0, 0, 0};
  if (arguments && count > 0) {
    timer.arguments = CopyArguments(arguments, count);
    if (!timer.arguments) return 0;
    timer.count = count;
  }
  int64_t wait;
  if (kind == VOZU_TIMER_FRAME)
    wait = VOZU_FRAME_DELAY_MS;
  else if (kind > 0)
    wait = delay < VOZU_TIMEOUT_MIN_MS ? VOZU_TIMEOUT_MIN_MS : delay;
  else
    wait = delay < VOZU_INTERVAL_MIN_MS ? VOZU_INTERVAL_MIN_MS : delay;
  timer.repeat = kind < 0;
  // The load factor is 16.16 fixed point, and adding 0x8000 rounds to nearest: a wait of 5 at
  // factor 1.5 (98304) gives 7.5, hence 8.
  if (loadFactor) wait = (wait * loadFactor + 0x8000) >> 16;
  // A function that sets itself again is a chain, penalised past 100 runs;
  // an animation frame asking for the next frame is not: it runs every frame.
  if (runningFunction && runningFunction == function && kind != VOZU_TIMER_FRAME) {
    timer.runs = runningRuns + 1;
    if (runningRuns >= VOZU_CHAIN_PENALTY_RUNS) wait += VOZU_PENALTY_MS;
  }
  // The wait is computed in 64 bits and clamped before it is narrowed, so stretching a long delay
  // cannot turn it negative.
  if (wait > INT32_MAX) wait = INT32_MAX;
  timer.delay = int32_t(wait);
  auto it = timers.AppendItem(&timer);
  if (!it) {
    ReleaseArguments(timer.arguments, timer.count);
    return 0;
  }
  // The id comes from the list node, so it exists only after the append, and the page's order must
  // be added after it is set.
  it->id = it.Uid();
  fxRetainObject(machine, function);
  page->AddOrder(it->id, it->delay);
  return it->id;
}

void VOZU::CancelTimer(uint32_t id) {
  CTMR* timer = FindTimer(id);
  if (!timer) return;
  if (timer == runningTimer) runningTimer = nullptr;
  if (machine) fxReleaseObject(machine, timer->function);
  ReleaseArguments(timer->arguments, timer->count);
  timers.RemoveNode(timers.cursor);
}

int VOZU::ExecuteOrder(uint32_t id, unsigned flags) {
  return Enter(flags, true, -1, [&]() -> int {
    CTMR* timer = FindTimer(id);
    return timer ? ApplyTimer(timer) : 0;
  });
}

// Returns 0 if the function threw, -1 if it returned false and 1 otherwise. Id, delay, repeat and
// run count are read before the call because the function may cancel the timer and free it.
int VOZU::ApplyTimer(CTMR* timer) {
  uint32_t id = timer->id;
  int32_t delay = timer->delay;
  bool repeat = timer->repeat;
  int32_t runs = repeat ? ++timer->runs : 0;
  long t0 = page ? page->ClockMs() : 0;
  runningTimer = timer;
  runningFunction = timer->function;
  runningRuns = timer->runs;
  machine->global = timer->global ? timer->global : window;
  sxSlot result = {};
  int called = fxCallFunction(machine, timer->function, window, timer->count, timer->arguments, &result);
  if (!called) ReportEscape();
  int answer = !called ? 0 : (result.kind == SX_BOOLEAN_KIND && !result.value.boolean) ? -1 : 1;
  machine->global = window;
  runningTimer = nullptr;
  runningFunction = nullptr;
  runningRuns = 0;
  long t1 = page ? page->ClockMs() : 0;
  MeasureLoad(t0, t1);
  // The function may have cancelled its own timer: look it up again.
  if (repeat && runs < VOZU_INTERVAL_RUN_LIMIT && FindTimer(id)) {
    // The penalty is added to the stored delay each time and not saved, so it does not build up
    // from run to run.
    if (page) page->AddOrder(id, runs >= VOZU_CHAIN_PENALTY_RUNS ? delay + VOZU_PENALTY_MS : delay);
  } else {
    // Also reached when the function cancelled its own timer; the lookup then finds nothing and
    // the call does nothing.
    CancelTimer(id);
  }
  return answer;
}

void VOZU::MeasureLoad(long t0, long t1) {
  busyTime += int32_t(t1 - t0);
  long span = t1 - loadWindowStart;
  if (span < VOZU_LOAD_WINDOW_MS) return;
  long q = span / 16;
  // Scripts may use a sixteenth of the window. Over 1600 ms, q is 100: 200 ms busy gives a factor
  // of 2.0 (131072), below 25 ms clears it, and anything between leaves the last factor in force.
  if (busyTime > q)
    loadFactor = int32_t((int64_t(busyTime) << 16) / q);
  else if (busyTime < q / 4)
    loadFactor = 0;
  loadWindowStart = t1;
  busyTime = 0;
}
