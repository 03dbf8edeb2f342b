// Records that live as long as script objects name them: each such object
// is listed in a weak set of the host (a roster), which the collector empties
// of what it took. A sweep walks the roster, and a record that no surviving
// object names, and that nothing in flight still needs, goes.
#include "MapSet.h"
#include "host/ServiceKit.h"

using namespace vozu;

bool VOZU::Enroll(VOZU_ROSTER& roster, sxSlot* object) {
  if (!machine || !object) return false;
  sxMachine* the = machine;
  STACK_GUARD guard(the);
  guard.Keep(object, 0);
  if (!roster.set) {
    fxPushSlot(the, fxCell(the, SX_WEAK_SET_PROTOTYPE_CELL));
    sxSlot* set = fxNewWeakSetInstance(the);
    if (!set) return false;
    roster.set = fxRetainObject(the, set);
  }
  sxSlot* table = roster.set->next;
  if (!table || table->kind != SX_WEAK_SET_KIND) return false;
  sxSlot* key = guard.Keep(object, 0);
  fxAddEntry(the, table, nullptr, key, nullptr);
  return true;
}

void VOZU::ListRoster(const VOZU_ROSTER& roster, std::vector<sxSlot*>& live) {
  live.clear();
  sxSlot* table = roster.set ? roster.set->next : nullptr;
  if (!machine || !table || table->kind != SX_WEAK_SET_KIND) return;
  sxSlot** buckets = table->value.table.address;
  for (uint32_t i = 0; buckets && i < table->value.table.length; i++)
    for (sxSlot* entry = buckets[i]; entry && entry->kind == SX_ENTRY_KIND; entry = entry->next) {
      sxSlot* key = entry->value.entry.slot;
      if (key && key->kind == SX_REFERENCE_KIND && key->value.reference) live.push_back(key->value.reference);
    }
}

void VOZU::ReleaseRosters() {
  for (VOZU_ROSTER* roster : {&requestRoster, &queryRoster, &localeRoster, &strangerRoster}) {
    if (machine && roster->set) fxReleaseObject(machine, roster->set);
    *roster = VOZU_ROSTER{};
  }
  requestSweepMark = 0;
}

void VOZU::FreeUnreachable(bool collect) {
  if (!machine) return;
  for (auto it = requests.Top(); it; ++it) HoldAjaxObject(*it);
  if (collect) fxCollectGarbage(machine);
  SweepRequests();
  SweepMediaQueries();
  SweepLocales();
  SweepStrangers();
  SweepDatabases();
  if (collect) SweepWorkingTrees();
}
