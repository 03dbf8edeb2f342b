// Media query records: one per distinct query text, each with its
// MediaQueryList object, ranges read by the style layer, the last answer
// and one change listener.
#include <string>

#include "host/ServiceKit.h"

namespace {

VOZU_MEDIA_READER MediaReader = nullptr;

}  // namespace

void RegisterMediaReader(VOZU_MEDIA_READER reader) { MediaReader = reader; }

sxSlot* VOZU::MakeMediaQuery(const char16_t* query, long length) {
  if (!machine) return nullptr;
  if (!query) length = 0;
  if (length < 0 || length > VOZU_TEXT_LIMIT) return nullptr;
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
  if (!object) return nullptr;
  fxRetainObject(machine, object);
  record->object = object;
  return object;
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
  if (query->listener) fxReleaseObject(machine, query->listener);
  if (listener) fxRetainObject(machine, listener);
  query->listener = listener;
}

void VOZU::FreeMediaQueries() {
  for (auto it = mediaQueries.Top(); it; ++it) {
    if (!machine) continue;  // the objects went with the machine
    if (it->listener) fxReleaseObject(machine, it->listener);
    if (it->object) {
      // The object may outlive its record: it no longer points here.
      it->object->next->value.custom.data = nullptr;
      fxReleaseObject(machine, it->object);
    }
  }
  mediaQueries.Erase();
}
