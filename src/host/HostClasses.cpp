// The 39 host classes StartReflection installs, in their fixed order. Each
// starts as a placeholder record (code and name, no members); the bindings
// put their full records in VozuClassRecords at start. The Event class (86)
// is the host's own: it reads and writes the dispatch's event track.
#include "host/ScriptHost.h"

namespace {

struct CLASS_ROW {
  int code;
  const char16_t* name;
};

// A row's position is also its place in VozuClassRecords. Codes do not follow that order
// throughout: Node, code 56, stands at index 2, ahead of Document, code 52. Find a class by its
// code, not by subtracting 50.
const CLASS_ROW ClassRows[VOZU_CLASS_COUNT] = {
    {50, u"Window"},           {51, u"Location"},       {56, u"Node"},
    {52, u"Document"},         {53, u"Element"},        {54, u"Attr"},
    {55, u"CharacterData"},    {57, u"HTMLCollection"}, {58, u"DOMStringMap"},
    {59, u"DOMTokenList"},     {60, u"CSSStyleDeclaration"}, {61, u"CSSStyleSheet"},
    {62, u"Selection"},        {63, u"TreeWalker"},     {64, u"MutationObserver"},
    {65, u"CanvasRenderingContext2D"}, {66, u"Path2D"}, {67, u"ImageData"},
    {68, u"Navigator"},        {69, u"MimeType"},       {70, u"Plugin"},
    {71, u"now"},              {72, u"URL"},            {73, u"FormData"},
    {74, u"MediaQueryList"},   {75, u"FontFace"},       {76, u"MediaStream"},
    {77, u"Locale"},           {78, u"TextEncoder"},    {79, u"Blob"},
    {80, u"XMLSerializer"},    {81, u"Storage"},        {82, u"IDBFactory"},
    {83, u"XMLHttpRequest"},   {84, u"Worker"},         {85, u"MessageChannel"},
    {86, u"Event"},            {87, u"_JSM_Stranger_"},  {88, u"_JSM_Distant_Window_"},
};

// Takes the track from the object the script called on. The kind of the slot behind the instance
// is checked before its data pointer is cast, since a script can call these methods on another
// object. Null means no track, and the callers then do nothing.
EVNT_TRCK* TrackOf(sxMachine* the) {
  sxSlot* self = the->frame + SX_FRAME_THIS;
  sxSlot* instance = self->kind == SX_REFERENCE_KIND ? self->value.reference : nullptr;
  sxSlot* data = instance && (instance->flag & SX_CUSTOM_FLAG) ? instance->next : nullptr;
  if (!data || data->kind != VOZU_CLASS_EVENT) return nullptr;
  return static_cast<EVNT_TRCK*>(data->value.custom.data);
}

void EventPreventDefault(sxMachine* the) {
  if (EVNT_TRCK* track = TrackOf(the))
    if (track->cancelable) track->canceled = 1;
}

void EventStopPropagation(sxMachine* the) {
  if (EVNT_TRCK* track = TrackOf(the)) track->propagationStopped = 1;
}

void EventStopImmediatePropagation(sxMachine* the) {
  // Stopping at once also stops propagation, so both flags are set.
  if (EVNT_TRCK* track = TrackOf(the)) track->propagationStopped = track->immediateStop = 1;
}

// Names the get hook answers from the track while the dispatch runs.
struct TRACK_NAMES {
  // TrackNames fills these by position, so the order here and in its initializer must agree.
  uint16_t phase, prevented, detail, cancelable, bubbles, trusted, stamp, key, data, newValue, oldValue, origin;
};

const TRACK_NAMES& TrackNames() {
  // Made on the first property read, then shared by later ones, so the names are looked up once.
  static const TRACK_NAMES names = {
      VozuNameID(u"eventPhase"), VozuNameID(u"defaultPrevented"), VozuNameID(u"detail"),
      VozuNameID(u"cancelable"), VozuNameID(u"bubbles"),          VozuNameID(u"isTrusted"),
      VozuNameID(u"timeStamp"),  VozuNameID(u"key"),              VozuNameID(u"data"),
      VozuNameID(u"newValue"),   VozuNameID(u"oldValue"),         VozuNameID(u"origin"),
  };
  return names;
}

// Compares the ID of the property asked for with the known names and writes the frame's result.
// Without a track, or for a name not listed, the result is left untouched.
void EventGetProperty(sxMachine* the) {
  EVNT_TRCK* track = TrackOf(the);
  if (!track) return;
  uint16_t ID = the->frame[SX_FRAME_TARGET].ID;
  if (!ID) return;
  const TRACK_NAMES& names = TrackNames();
  sxSlot* result = the->frame + SX_FRAME_RESULT;
  if (ID == names.phase)
    fxInteger(the, result, track->phase);
  else if (ID == names.prevented)
    fxBoolean(the, result, track->canceled);
  else if (ID == names.detail) {
    // A script value in secondValue goes before the numeric detail. The same field serves as
    // oldValue below, as firstValue serves both newValue and data.
    if (track->secondValue.kind != SX_UNDEFINED_KIND) {
      result->kind = track->secondValue.kind;
      result->value = track->secondValue.value;
    } else {
      fxInteger(the, result, track->detail);
    }
  } else if (ID == names.cancelable)
    fxBoolean(the, result, track->cancelable);
  else if (ID == names.bubbles)
    fxBoolean(the, result, !track->noBubbling);
  else if (ID == names.trusted)
    fxBoolean(the, result, !track->notTrusted);
  else if (ID == names.stamp)
    fxNumber(the, result, double(track->timeStamp));
  else if (ID == names.key) {
    // Text in the track is the key's name when there is any; otherwise the name comes from the key
    // code.
    if (track->data.count)
      fxCopyString(the, result, track->data.data, int32_t(track->data.count));
    else
      fxCopyStringC(the, result, VOZU::KeyToName(track->keyCode));
  } else if ((ID == names.newValue && names.newValue) || (ID == names.oldValue && names.oldValue)) {
    // The storage event's values.
    sxSlot& value = ID == names.newValue ? track->firstValue : track->secondValue;
    // An undefined value leaves the result as the frame had it.
    if (value.kind != SX_UNDEFINED_KIND) {
      result->kind = value.kind;
      result->value = value.value;
    }
  } else if (ID == names.origin && names.origin && track->origin.count) {
    fxCopyString(the, result, track->origin.data, int32_t(track->origin.count));
  } else if (ID == names.data) {
    // A script value wins over the track's text, which may be empty and then gives an empty
    // string.
    if (track->firstValue.kind != SX_UNDEFINED_KIND) {
      result->kind = track->firstValue.kind;
      result->value = track->firstValue.value;
    } else {
      fxCopyString(the, result, track->data.data, int32_t(track->data.count));
    }
  }
}

// The Event record points at eventMethods inside the same object, so a copy would still point into
// the original. Placeholders keeps the one instance for the whole run.
struct RECORDS {
  sxClassRecord records[VOZU_CLASS_COUNT];
  sxBuilder eventMethods[4];
  RECORDS() {
    eventMethods[0] = {VozuNameID(u"preventDefault"), 0, EventPreventDefault};
    eventMethods[1] = {VozuNameID(u"stopPropagation"), 0, EventStopPropagation};
    eventMethods[2] = {VozuNameID(u"stopImmediatePropagation"), 0, EventStopImmediatePropagation};
    // The row with ID 0 and no function ends the method list.
    eventMethods[3] = {0, 0, nullptr};
    for (int i = 0; i < VOZU_CLASS_COUNT; i++) {
      records[i] = sxClassRecord{};
      records[i].code = uint16_t(ClassRows[i].code);
      records[i].nameID = VozuNameID(ClassRows[i].name);
      if (ClassRows[i].code == VOZU_CLASS_EVENT) {
        records[i].methods = eventMethods;
        records[i].getProperty = EventGetProperty;
      }
    }
  }
};

const RECORDS& Placeholders() {
  static const RECORDS records;
  return records;
}

}  // namespace

// Static storage starts out as null pointers before any constructor runs, which is how
// FillPlaceholders knows a slot is still free.
const sxClassRecord* VozuClassRecords[VOZU_CLASS_COUNT];

namespace {

void FillPlaceholders() {
  // Just empty slots are filled, so a record that another file's start-up code has already
  // installed is kept.
  for (int i = 0; i < VOZU_CLASS_COUNT; i++)
    if (!VozuClassRecords[i]) VozuClassRecords[i] = &Placeholders().records[i];
}

struct FILL {
  FILL() { FillPlaceholders(); }
} Fill;

}  // namespace

void VozuReplaceClass(const sxClassRecord* record) {
  // Safe before this file's own start-up step: the placeholders are made on first use.
  FillPlaceholders();
  // The record is matched by code and its pointer is stored, so it must outlive its use in the
  // table. A null record or an unknown code replaces nothing. A new record for code 86 also takes
  // away the Event methods and get hook above unless it brings its own.
  for (int i = 0; record && i < VOZU_CLASS_COUNT; i++)
    if (VozuClassRecords[i]->code == record->code) VozuClassRecords[i] = record;
}
