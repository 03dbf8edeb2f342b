/*
 * Lets scripts create observers, attach them to nodes and read what was measured. Four
 * constructors share one host class, and the kind is kept in the ID of the object's cell.
 * Construct only stores the callback and threshold; Start turns them into a watch record of the
 * host for one node, Stop and Cancel drop such records, and Update collects queued mutations.
 * GetProperty serves observers and delivered entries alike by first finding the watch record
 * behind the object.
 */
#include "bindings/ObserverClass.h"

#include "bindings/BindingConventions.h"
#include "html/HtmlNode.h"

namespace {

// Positions in an observer's settings array.
enum : int32_t { SETTING_CALLBACK = 0, SETTING_THRESHOLD = 1 };

// Construct and ResolveSpecies both use this mapping, so a new kind has to be added here. A zero
// ID is tested first so that it cannot equal a name's ID that is itself zero. Names not listed,
// and no name at all, count as a mutation observer.
unsigned KindNamed(uint16_t ID) {
  if (ID && ID == JS_ID("ResizeObserver")) return VOZU_RESIZE_OBSERVER;
  if (ID && ID == JS_ID("PerformanceObserver")) return VOZU_PERFORMANCE_OBSERVER;
  if (ID && ID == JS_ID("IntersectionObserver")) return VOZU_INTERSECTION_OBSERVER;
  return VOZU_MUTATION_OBSERVER;
}

// An observer of `this`: its host cell has settings; entries have none.
struct OBSERVER_CALL {
  sxSlot* self = nullptr;
  sxSlot* cell = nullptr;
  sxSlot* settings = nullptr;
  VOZU* host = nullptr;
};

// Fills the call and tells whether it may be used. An entry has the same host class but no
// settings, so observe, unobserve, disconnect and takeRecords do nothing on one.
bool ThisObserver(sxMachine* the, OBSERVER_CALL& call) {
  call.self = JsThis(the);
  call.cell = JsHostCell(call.self, VOZU_CLASS_OBSERVER);
  call.host = VOZU::Of(the);
  if (!call.cell || !call.cell->ID || !call.host) return false;
  call.settings = JsObjectOf(call.cell->value.custom.chain);
  return call.settings != nullptr;
}

// The items hang from the slot after the array's head, hence settings->next. Null when the
// settings are not an array.
sxSlot* Setting(sxMachine* the, sxSlot* settings, int32_t index) {
  return fxIsKind(settings, SX_ARRAY_KIND) ? fxGetArrayProperty(the, settings->next, index) : nullptr;
}

void Construct(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  if (!host) {
    JsReturnNull(the);
    return;
  }
  unsigned kind = KindNamed(JsCalleeNameID(the));
  sxSlot* callback = JsObjectOf(JsArg(the, 0));
  sxSlot* options = fxArgCount(the) >= 2 ? JsObjectOf(JsArg(the, 1)) : nullptr;
  // Only intersection observers read a threshold from the options; the other kinds store 0.
  float threshold = kind == VOZU_INTERSECTION_OBSERVER ? host->ReadThreshold(options) : 0.0f;
  sxSlot* settings = fxMakeArrayObject(the);
  if (!settings) {
    JsReturnNull(the);
    return;
  }
  // Appending items and making the observer can allocate, so the settings are held until the
  // observer refers to them.
  fxHoldLocally(the, settings);
  sxSlot cell = {};
  // A missing callback is stored as null instead of being left out, which keeps the threshold at
  // index 1. The order of the two appends must follow the SETTING_ positions.
  cell.kind = SX_NULL_KIND;
  if (callback) fxReference(the, &cell, callback);
  host->AppendArrayItem(settings, &cell);
  fxNumber(the, &cell, threshold);
  host->AppendArrayItem(settings, &cell);
  // The kind goes into the cell's ID, where Start, Update and ResolveSpecies read it back.
  sxSlot* observer = fxMakeCustomObject(the, VOZU_CLASS_OBSERVER, uint16_t(kind), host->rootNode, nullptr, settings);
  fxStopHolding(the, settings);
  JsReturnObject(the, observer);
}

void Start(sxMachine* the) {
  OBSERVER_CALL call;
  HTML_NODE* node = JsNodeOf(JsArg(the, 0));
  // Performance observers watch no node, so observe() on one ends here quietly, as it does when
  // argument 0 is no node.
  if (!ThisObserver(the, call) || !node || call.cell->ID == VOZU_PERFORMANCE_OBSERVER) return;
  sxSlot* options = JsObjectOf(JsArg(the, 1));
  sxSlot* callback = JsObjectOf(Setting(the, call.settings, SETTING_CALLBACK));
  double threshold = 0;
  JsNumberOf(Setting(the, call.settings, SETTING_THRESHOLD), threshold);
  // The record receives the observer, its callback and its threshold from the settings;
  // observation starts only if a record was made.
  WTCH* record = call.host->AddWatch(call.cell->ID, call.self, callback, float(threshold), the->global);
  if (record) call.host->StartObserving(record, node, options);
}

void Stop(sxMachine* the) {
  OBSERVER_CALL call;
  HTML_NODE* node = JsNodeOf(JsArg(the, 0));
  // The node test is needed: a null node would turn this into the call Cancel makes to drop the
  // observer's watches as a whole.
  if (ThisObserver(the, call) && node) call.host->DropObservation(call.self, node);
}

void Cancel(sxMachine* the) {
  OBSERVER_CALL call;
  if (ThisObserver(the, call)) call.host->DropObservation(call.self, nullptr);
}

void Update(sxMachine* the) {
  OBSERVER_CALL call;
  // Other kinds leave the result unset, as only mutation observers queue records to take.
  if (!ThisObserver(the, call) || call.cell->ID != VOZU_MUTATION_OBSERVER) return;
  sxSlot* items = fxMakeArrayObject(the);
  if (!items) return;
  fxHoldLocally(the, items);
  // Every node this observer watches has its own queue.
  for (auto it = call.host->observers.Top(); it; ++it) {
    // The host's list mixes the records of all its observers, so those of others and inactive ones
    // are passed over.
    if (it->observer != call.self || !(it->flags & VOZU_WATCH_ACTIVE)) continue;
    sxSlot* taken = call.host->BuildObservations(it);
    // No array from BuildObservations counts as length 0. The items of the different nodes are
    // joined in the order of the host's list.
    int32_t length = taken ? fxGetArrayLength(the, taken, taken->next) : 0;
    for (int32_t i = 0; i < length; i++)
      if (sxSlot* item = fxGetArrayProperty(the, taken->next, i)) call.host->AppendArrayItem(items, item);
  }
  fxStopHolding(the, items);
  JsReturnObject(the, items);
}

void Support(sxMachine* the) { JsReturnObject(the, fxMakeArrayObject(the)); }

// The record an observer or entry reads: an observer's first live one, an
// entry's own while it lives.
WTCH* RecordOf(sxMachine* the, sxSlot* self, sxSlot* cell) {
  VOZU* host = VOZU::Of(the);
  if (!host || !cell) return nullptr;
  // Settings mark an observer, which is looked up by its object. An entry has none and carries a
  // pointer to its record instead.
  if (JsObjectOf(cell->value.custom.chain)) return host->FindWatch(self);
  WTCH* record = static_cast<WTCH*>(cell->value.custom.data);
  // The record may have been freed since the entry was delivered, so the host is asked whether it
  // still holds that pointer before anyone reads through it.
  return host->HoldsWatch(record) ? record : nullptr;
}

sxSlot* SizeObject(sxMachine* the, VOZU* host, int32_t inlineSize, int32_t blockSize) {
  sxSlot* object = fxMakeObject(the);
  if (!object) return nullptr;
  // Setting properties can allocate while nothing else refers to the new object.
  fxHoldLocally(the, object);
  sxSlot cell = {};
  fxInteger(the, &cell, inlineSize);
  host->SetProperty(object, JS_ID("inlineSize"), &cell);
  fxInteger(the, &cell, blockSize);
  host->SetProperty(object, JS_ID("blockSize"), &cell);
  fxStopHolding(the, object);
  return object;
}

// Wraps the size in an array of one item. If the size object cannot be made, the array is returned
// empty.
void ReturnSizes(sxMachine* the, VOZU* host, int32_t inlineSize, int32_t blockSize) {
  sxSlot* array = fxMakeArrayObject(the);
  if (!array) return;
  fxHoldLocally(the, array);
  sxSlot cell = {};
  if (sxSlot* size = SizeObject(the, host, inlineSize, blockSize)) {
    fxReference(the, &cell, size);
    host->AppendArrayItem(array, &cell);
  }
  fxStopHolding(the, array);
  JsReturnObject(the, array);
}

void ReturnRect(sxMachine* the, VOZU* host, const WTCH& record) {
  sxSlot* object = fxMakeObject(the);
  if (!object) return;
  fxHoldLocally(the, object);
  sxSlot cell = {};
  // Edges in the order left, top, right, bottom. With 10, 20, 110, 70 the object gets x and left
  // 10, y and top 20, width 110 - 10 = 100 and height 70 - 20 = 50.
  const int32_t* v = record.visible;
  const struct {
    const char16_t* name;
    int32_t value;
  } rows[] = {{u"x", v[0]}, {u"left", v[0]}, {u"y", v[1]}, {u"top", v[1]}, {u"width", v[2] - v[0]},
              {u"height", v[3] - v[1]}};
  for (const auto& row : rows) {
    fxInteger(the, &cell, row.value);
    host->SetProperty(object, fxID(the, row.name), &cell);
  }
  fxStopHolding(the, object);
  JsReturnObject(the, object);
}

void GetProperty(sxMachine* the) {
  uint16_t ID = JsTarget(the)->ID;
  if (!ID) return;
  sxSlot* self = JsThis(the);
  sxSlot* cell = JsHostCell(self, VOZU_CLASS_OBSERVER);
  // Answered before the record lookup, so root is null for observers and entries even when no
  // record is left.
  if (ID == JS_ID("root")) {
    JsReturnNull(the);
    return;
  }
  WTCH* record = RecordOf(the, self, cell);
  // Comes before the record test below because target must become null without a record; the
  // remaining properties leave the result unset then.
  if (ID == JS_ID("target")) {
    JsReturnNode(the, record ? record->node : nullptr);
    return;
  }
  VOZU* host = VOZU::Of(the);
  if (!record || !host) return;
  if (ID == JS_ID("isIntersecting")) {
    JsReturnBoolean(the, record->state != 0);
  } else if (ID == JS_ID("intersectionRatio")) {
    JsReturnNumber(the, record->ratio);
  } else if (ID == JS_ID("intersectionRect")) {
    ReturnRect(the, host, *record);
  } else if (ID == JS_ID("thresholds")) {
    sxSlot* array = fxMakeArrayObject(the);
    if (!array) return;
    sxSlot value = {};
    // An observer keeps a single threshold, so the array has one item.
    fxNumber(the, &value, record->threshold);
    host->AppendArrayItem(array, &value);
    JsReturnObject(the, array);
  } else if (ID == JS_ID("time")) {
    // Milliseconds on the page's clock since the program started.
    JsReturnNumber(the, host->page ? double(host->page->ClockMs() - host->page->StartMs()) : 0.0);
  } else if (ID == JS_ID("contentRect")) {
    sxSlot* object = fxMakeObject(the);
    if (!object) return;
    fxHoldLocally(the, object);
    sxSlot value = {};
    // The sizes alternate content and border box: 0 and 1 are the widths, 2 and 3 the heights.
    // With 100, 120, 50, 70 contentRect is 100 by 50 and borderBoxSize 120 by 70.
    fxInteger(the, &value, record->sizes[0]);
    host->SetProperty(object, JS_ID("width"), &value);
    fxInteger(the, &value, record->sizes[2]);
    host->SetProperty(object, JS_ID("height"), &value);
    fxStopHolding(the, object);
    JsReturnObject(the, object);
  } else if (ID == JS_ID("contentBoxSize") || ID == JS_ID("devicePixelContentBoxSize")) {
    // Both names give the same numbers; no device pixel scale is applied here.
    ReturnSizes(the, host, record->sizes[0], record->sizes[2]);
  } else if (ID == JS_ID("borderBoxSize")) {
    ReturnSizes(the, host, record->sizes[1], record->sizes[3]);
  }
}

void ResolveSpecies(sxMachine* the) {
  sxSlot* cell = JsThisCell(the, VOZU_CLASS_OBSERVER);
  // The host class is the same for all four kinds, so the kind in the cell must also equal the one
  // the name stands for.
  JsReturnBoolean(the, cell && cell->ID == KindNamed(JsTarget(the)->ID));
}

const sxBuilder* Methods() {
  // Static because the class record keeps a pointer to the rows; the row of zeros ends the table.
  static const sxBuilder rows[] = {
      {JS_ID("observe"), 2, Start},
      {JS_ID("unobserve"), 1, Stop},
      {JS_ID("disconnect"), 0, Cancel},
      {JS_ID("takeRecords"), 0, Update},
      {0, 0, nullptr},
  };
  return rows;
}

const sxBuilder* Actions() {
  static const sxBuilder rows[] = {
      {JS_ID("supportedEntryTypes"), -1, Support},
      {0, 0, nullptr},
  };
  return rows;
}

}  // namespace

// One record serves all four constructors; Construct tells them apart by the name of its callee.
const sxClassRecord _JsObserverClass = {
    VOZU_CLASS_OBSERVER, VozuNameID(u"MutationObserver"), nullptr, Methods(), nullptr, Actions(),
    GetProperty, nullptr, nullptr, ResolveSpecies, Construct, 0,
};
