// Media query records: one per distinct query text while its MediaQueryList
// object lives, each with the object, ranges read by the style layer, the last answer
// and one change listener.
#include <string>
#include <unordered_set>
#include <vector>

#include "host/ServiceKit.h"

namespace {

VOZU_MEDIA_READER MediaReader = nullptr;

}  // namespace

using namespace vozu;

void RegisterMediaReader(VOZU_MEDIA_READER reader) { MediaReader = reader; }

sxSlot* VOZU::MakeMediaQuery(const char16_t* query, long length) {
  if (!machine) return nullptr;
  if (!query) length = 0;
  if (length < 0 || length > VOZU_TEXT_LIMIT) return nullptr;
  // A record whose object was collected is never handed out again.
  SweepMediaQueries();
  for (auto it = mediaQueries.Top(); it; ++it)
    if (it->query.count == length &&
        (length == 0 || std::char_traits<char16_t>::compare(it->query.data, query, size_t(length)) == 0))
      return it->object;
  MQRY fresh;
  if (length) fresh.query.Load(query, length);
  if (fresh.query.count != length) return nullptr;
  fresh.page = page;
  uint16_t ranges[4];
  if (length && page && MediaReader && MediaReader(page, fresh.query, ranges)) {
    fresh.aspectMinimum = ranges[0];
    fresh.aspectMaximum = ranges[1];
    fresh.widthMinimum = ranges[2];
    fresh.widthMaximum = ranges[3];
  }
  MQRY* record = mediaQueries.AppendItem(&fresh);
  if (!record) return nullptr;
  sxSlot* object = fxMakeCustomObject(machine, VOZU_CLASS_MEDIA_QUERY_LIST, 0, nullptr, record, nullptr);
  if (!object) {
    mediaQueries.RemoveItem(mediaQueries.FindItem(record));
    return nullptr;
  }
  STACK_GUARD guard(machine);
  guard.Keep(object, 0);
  // The record lives while its object does: the roster tells.
  if (!Enroll(queryRoster, object)) {
    object->next->value.custom.data = nullptr;
    mediaQueries.RemoveItem(mediaQueries.FindItem(record));
    return nullptr;
  }
  record->object = object;
  return object;
}

void VOZU::SweepMediaQueries() {
  // Only a collection takes objects, and every collection moves the epoch.
  if (!machine || queryRoster.epoch == machine->propertyEpoch) return;
  std::vector<sxSlot*> live;
  ListRoster(queryRoster, live);
  std::unordered_set<const MQRY*> named;
  for (sxSlot* object : live)
    if (ClassOf(object) == VOZU_CLASS_MEDIA_QUERY_LIST && object->next->value.custom.data)
      named.insert(static_cast<const MQRY*>(object->next->value.custom.data));
  for (auto it = mediaQueries.Top(); it;) {
    if (it->listener || named.count(it))
      ++it;
    else
      it = mediaQueries.RemoveItem(it);
  }
  queryRoster.epoch = machine->propertyEpoch;
}

int VOZU::EvaluateMediaQuery(MQRY* query, unsigned flags) {
  if (!query || !page) return 0;
  int width = 0, height = 0;
  page->LayViewport(width, height);
  unsigned w = unsigned(width < 0 ? 0 : width);
  unsigned h = unsigned(height < 0 ? 0 : height);
  unsigned ratio = h ? unsigned((uint64_t(w) * 256) / h) : 0;
  bool holds = (h ? ratio >= query->aspectMinimum : query->aspectMinimum == 0) && ratio <= query->aspectMaximum &&
               w >= query->widthMinimum && w <= query->widthMaximum;
  uint8_t answer = holds ? 1 : 0;
  bool changed = answer != query->matches;
  query->matches = answer;
  if ((flags & VOZU_NOTIFY_CHANGE) && changed && query->listener && query->object && machine) {
    sxSlot argument = {};
    fxReference(machine, &argument, query->object);
    AddPendingTask(query->listener, query->object, &argument, 1);
  }
  return answer;
}

void VOZU::EvaluateMediaQueries() {
  for (auto it = mediaQueries.Top(); it; ++it) EvaluateMediaQuery(it, VOZU_NOTIFY_CHANGE);
}

void VOZU::SetMediaListener(MQRY* query, sxSlot* listener) {
  if (!query || !machine || query->listener == listener) return;
  // With a listener the object lives as long as the host: a change of the
  // viewport still reaches a list the script dropped.
  if (listener) fxRetainObject(machine, listener);
  if (listener && !query->listener && query->object) fxRetainObject(machine, query->object);
  if (!listener && query->listener && query->object) fxReleaseObject(machine, query->object);
  if (query->listener) fxReleaseObject(machine, query->listener);
  query->listener = listener;
}

void VOZU::FreeMediaQueries() {
  for (auto it = mediaQueries.Top(); it; ++it) {
    if (!machine) continue;  // the objects went with the machine
    if (it->object) {
      // The object may outlive its record: it no longer points here.
      it->object->next->value.custom.data = nullptr;
      if (it->listener) fxReleaseObject(machine, it->object);
    }
    if (it->listener) fxReleaseObject(machine, it->listener);
  }
  mediaQueries.Erase();
}
