// Every scripted change of a document tree passes through RegisterMutation:
// it stores attribute and text changes, sets the elements' change marks,
// queues custom element reactions and hands the change to the observers.
// Watch records keep what mutation, intersection and resize observers watch;
// mutation records are reported through the task dispatch, geometry changes
// at once from UpdateObservers.
#include "host/HostEntry.h"
#include "html/HtmlElement.h"
#include "html/HtmlRegistry.h"
#include "html/HtmlTree.h"

namespace {

sxSlot* ObjectIn(sxSlot* cell) { return cell && cell->kind == SX_REFERENCE_KIND ? cell->value.reference : nullptr; }

// Only a real boolean true counts. Nothing is converted, so 1 or a non-empty string reads as not
// set.
bool OptionSet(sxMachine* the, sxSlot* options, const char16_t* name) {
  if (!options) return false;
  sxSlot* cell = fxGetProperty(the, options, fxID(the, name), -1, SX_ANY);
  return cell && cell->kind == SX_BOOLEAN_KIND && cell->value.boolean;
}

// The order decides when several bits are set: attributes come before character data, and a child
// list is what remains.
const char16_t* TypeOf(unsigned kind) {
  if (kind & VOZU_WATCH_ATTRIBUTES) return u"attributes";
  if (kind & VOZU_WATCH_CHARACTER_DATA) return u"characterData";
  return u"childList";
}

}  // namespace

int VOZU::AppendArrayItem(sxSlot* array, sxSlot* value) {
  if (!array || !value || !machine || !fxIsKind(array, SX_ARRAY_KIND)) return 0;
  // The value is copied before the array grows, so its cell need not stay put; BuildObservations
  // passes cells that lie inside another array. With two items present, the length becomes 3 and
  // index 2 is written.
  sxSlot copy = *value;
  sxSlot* store = array->next;
  int32_t length = fxGetArrayLength(machine, array, store);
  fxSetArrayLength(machine, store, length + 1, 0);
  sxSlot* element = fxSetArrayProperty(machine, array, store, length);
  if (!element) return 0;
  element->kind = copy.kind;
  element->value = copy.value;
  return 1;
}

void VOZU::ClearArray(sxSlot* array) {
  if (!array || !machine || !fxIsKind(array, SX_ARRAY_KIND)) return;
  fxSetArrayLength(machine, array->next, 0, 1);
}

// Gives back the references the record holds. The nulled pointers are also the sign by which
// SweepWatches recognises a record it may remove. Node, flags and the node's watched bits are left
// to the caller.
void VOZU::FreeWatch(WTCH& record) {
  if (!machine) return;
  fxReleaseObject(machine, record.callback);
  fxReleaseObject(machine, record.observer);
  fxReleaseObject(machine, record.queue);
  record.callback = record.observer = record.queue = nullptr;
}

// Reads the first item of a threshold array, so [0.5, 1] gives 0.5. A missing value or one that is
// not an array gives 0.
float VOZU::ReadThreshold(sxSlot* options) {
  sxSlot* cell = options && machine ? fxGetProperty(machine, options, fxID(machine, u"threshold"), -1, SX_ANY) : nullptr;
  sxSlot* array = ObjectIn(cell);
  if (!array || !fxIsKind(array, SX_ARRAY_KIND)) return 0.0f;
  sxSlot* first = fxGetArrayProperty(machine, array->next, 0);
  if (first && first->kind == SX_INTEGER_KIND) return float(first->value.integer);
  if (first && first->kind == SX_NUMBER_KIND) return float(first->value.number);
  // An empty array or a first item that is no number gives NaN. The test ratio >= threshold in
  // UpdateObservers is then false, so the state stays 0 and no crossing is found.
  return __builtin_nanf("");
}

namespace {

// A type outside the three gives 0, which AddWatch refuses and StartObserving ignores.
unsigned KindsOf(unsigned type) {
  switch (type) {
    case VOZU_MUTATION_OBSERVER: return VOZU_WATCH_MUTATION;
    case VOZU_INTERSECTION_OBSERVER: return VOZU_WATCH_INTERSECTION;
    case VOZU_RESIZE_OBSERVER: return VOZU_WATCH_RESIZE;
    default: return 0;
  }
}

}  // namespace

// Creates the observer object and its record together. The object's data points at the record in
// the list, and the record retains the object, so the pair lives on until DropObservation releases
// it. Nothing is watched before StartObserving sets a node and the active flag.
sxSlot* VOZU::MakeObserver(unsigned type, sxSlot* callback, sxSlot* options, sxSlot* realm) {
  if (!machine) return nullptr;
  WTCH fresh = {};
  WTCH* record = observers.AppendItem(&fresh);
  if (!record) return nullptr;
  sxSlot* observer = fxMakeCustomObject(machine, VOZU_CLASS_OBSERVER, uint16_t(type), rootNode, record, nullptr);
  if (!observer) return nullptr;
  record->observer = fxRetainObject(machine, observer);
  if (callback) record->callback = fxRetainObject(machine, callback);
  record->realm = realm ? realm : window;
  // Without a threshold the observer watches with threshold 0.
  record->kinds = KindsOf(type);
  if (type == VOZU_INTERSECTION_OBSERVER) record->threshold = ReadThreshold(options);
  return observer;
}

// Makes a record for an observer object that already exists, with the threshold read beforehand.
// As with MakeObserver, the record is idle until StartObserving is called with it.
WTCH* VOZU::AddWatch(unsigned type, sxSlot* observer, sxSlot* callback, float threshold, sxSlot* realm) {
  if (!machine || !observer || !KindsOf(type)) return nullptr;
  // Removing list nodes while UpdateObservers walks the list would pull the next pointer from
  // under it, so the sweep waits for that walk to end.
  if (!watchWalks) SweepWatches();
  WTCH fresh = {};
  WTCH* record = observers.AppendItem(&fresh);
  if (!record) return nullptr;
  record->observer = fxRetainObject(machine, observer);
  if (callback) record->callback = fxRetainObject(machine, callback);
  record->realm = realm ? realm : window;
  record->kinds = KindsOf(type);
  record->threshold = threshold;
  return record;
}

// An observer of several nodes has several records; this gives the first active one, and null
// before observing starts or after it stops.
WTCH* VOZU::FindWatch(const sxSlot* observer) {
  for (auto it = observers.Top(); it; ++it)
    if (observer && it->observer == observer && (it->flags & VOZU_WATCH_ACTIVE)) return it;
  return nullptr;
}

// Compares the pointer with the list's records without reading through it, so a pointer to a
// record already removed may be passed. A dropped record still waiting for the sweep has no
// observer and gives false.
bool VOZU::HoldsWatch(const WTCH* record) {
  for (auto it = observers.Top(); it; ++it)
    if (record && static_cast<WTCH*>(it) == record) return it->observer != nullptr;
  return false;
}

// A node's watched kinds: what the live records on it still watch.
void VOZU::RecountWatched(HTML_NODE* node) {
  if (!node) return;
  unsigned kinds = 0;
  for (auto it = observers.Top(); it; ++it)
    if (it->node == node && (it->flags & VOZU_WATCH_ACTIVE)) kinds |= it->kinds;
  // The low seven bits are replaced by the fresh union, and the higher bits of watched are kept.
  // If one observer of attributes goes while another watches the child list, the child list bit
  // survives.
  node->watched = (node->watched & ~0x7Fu) | kinds;
}

// Ends the observation of one node, or with a null node of each node the observer has a record
// for. The records are emptied here and unlinked by SweepWatches, at once or when the running walk
// ends.
void VOZU::DropObservation(sxSlot* observer, HTML_NODE* node) {
  if (!observer || !machine) return;
  for (auto it = observers.Top(); it; ++it) {
    WTCH& record = *it;
    if (record.observer != observer || (node && record.node != node)) continue;
    // Entries still held by scripts read nothing once their record goes.
    if (record.queue) {
      int32_t length = fxGetArrayLength(machine, record.queue, record.queue->next);
      for (int32_t i = 0; i < length; i++) {
        sxSlot* item = fxGetArrayProperty(machine, record.queue->next, i);
        sxSlot* entry = ObjectIn(item);
        sxSlot* cell = entry && (entry->flag & SX_CUSTOM_FLAG) ? entry->next : nullptr;
        if (cell && cell->kind == VOZU_CLASS_OBSERVER && cell->value.custom.data == &record)
          cell->value.custom.data = nullptr;
      }
    }
    // The node is remembered because the record must be inactive and detached before the recount;
    // otherwise its own kinds would be counted again.
    HTML_NODE* watched = record.node;
    FreeWatch(record);
    record.node = nullptr;
    record.flags = 0;
    record.queued = 0;
    RecountWatched(watched);
    watchesDropped = 1;
  }
  if (!watchWalks) SweepWatches();
}

void VOZU::SweepWatches() {
  if (!watchesDropped) return;
  watchesDropped = 0;
  for (auto* item = observers.first; item;) {
    // Read before the removal, since RemoveNode takes the current item out of the list.
    auto* next = item->next;
    if (!item->item.observer && !item->item.callback && !item->item.queue) observers.RemoveNode(item);
    item = next;
  }
}

// Binds a record to a node and starts it with a new queue. A mutation record starts with an empty
// queue that NotifyObservers fills; an intersection or resize record gets its single entry here
// and is reported by UpdateObservers.
void VOZU::StartObserving(WTCH* record, HTML_NODE* node, sxSlot* options) {
  if (!record || !node || !machine || !record->kinds) return;
  if (record->node) {
    // One record per watched node: a copy watches the new one.
    WTCH copy = *record;
    // The queue belongs to the first record. Sharing it would mix the entries of two nodes and
    // release the array twice.
    copy.queue = nullptr;
    copy.queued = 0;
    copy.flags = 0;
    WTCH* made = observers.AppendItem(&copy);
    if (!made) return;
    // The plain copy duplicated the pointers without counting them. Each record releases its own
    // references in FreeWatch, so the copy must retain them again.
    if (made->callback) fxRetainObject(machine, made->callback);
    if (made->observer) fxRetainObject(machine, made->observer);
    record = made;
  }
  // A record reused after StopObserving still has its old queue; it is released here, and entries
  // not yet delivered go with it.
  sxSlot* queue = fxMakeArrayObject(machine);
  fxRetainObject(machine, queue);
  fxReleaseObject(machine, record->queue);
  record->queue = queue;
  record->node = node;
  record->queued = 0;
  record->flags = VOZU_WATCH_ACTIVE;
  if (record->kinds & VOZU_WATCH_MUTATION) {
    unsigned kinds = VOZU_WATCH_MUTATION;
    // Without options a mutation observer watches character data on the node itself only.
    if (!options) {
      kinds |= VOZU_WATCH_CHARACTER_DATA;
    } else {
      // Asking for the old value implies watching the attribute changes themselves.
      if (OptionSet(machine, options, u"attributes") || OptionSet(machine, options, u"attributeOldValue"))
        kinds |= VOZU_WATCH_ATTRIBUTES;
      if (OptionSet(machine, options, u"characterData") || OptionSet(machine, options, u"characterDataOldValue"))
        kinds |= VOZU_WATCH_CHARACTER_DATA;
      if (OptionSet(machine, options, u"childList")) kinds |= VOZU_WATCH_CHILD_LIST;
      if (OptionSet(machine, options, u"subtree")) kinds |= VOZU_WATCH_SUBTREE;
    }
    record->kinds = kinds;
    // The watched bits stand on the observed ancestor and not on its descendants. This flag makes
    // RegisterMutation call NotifyObservers for a node without bits of its own, where the
    // ancestors are checked.
    if (kinds & VOZU_WATCH_SUBTREE) subtreeWatched = 1;
    // Every live record on the node counts: another observer's kinds stay.
    RecountWatched(node);
    return;
  }
  unsigned sub = (record->kinds & VOZU_WATCH_INTERSECTION) ? VOZU_INTERSECTION_OBSERVER : VOZU_RESIZE_OBSERVER;
  if (sub == VOZU_RESIZE_OBSERVER && options) {
    sxSlot* box = fxGetProperty(machine, options, fxID(machine, u"box"), -1, SX_ANY);
    // For a resize record, state holds the choice of border-box; for an intersection record the
    // same field holds the last side of the threshold.
    record->state = box && (box->kind == SX_STRING_KIND || box->kind == SX_STRING_X_KIND) &&
                    fxstrcmp(box->value.string.data, u"border-box") == 0;
  }
  // The entry refers to the record, where UpdateObservers stores new sizes and ratios. One entry
  // therefore serves each report, and queued stays at 1.
  sxSlot* entry = fxMakeCustomObject(machine, VOZU_CLASS_OBSERVER, uint16_t(sub), rootNode, record, nullptr);
  sxSlot cell = {};
  fxReference(machine, &cell, entry);
  AppendArrayItem(queue, &cell);
  record->queued = 1;
  node->watched |= record->kinds;
}

// Detaches the records but keeps their callback, observer and queue, unlike DropObservation. With
// node null again, StartObserving can reuse such a record instead of copying it.
void VOZU::StopObserving(sxSlot* observer, HTML_NODE* node) {
  for (auto it = observers.Top(); it; ++it) {
    if (it->observer != observer || (node && it->node != node)) continue;
    if (it->node) it->node->watched &= ~it->kinds;
    it->node = nullptr;
    it->flags = 0;
  }
}

void VOZU::RegisterMutation(HTML_NODE* node, HTML_TREE* tree, unsigned kind, int key, const char16_t* name,
                            const char16_t* value, HTML_NODE* child, HTML_NODE* reference, unsigned how) {
  if (!node || !tree || !tree->root || !page || !machine) return;
  // For a text node the parent element carries the change marks; without an element parent the
  // change is stored unmarked.
  HTML_ELMT* element = node->IsElement() ? node->AsElement() : (node->stem && node->stem->IsElement())
                                                                   ? node->stem->AsElement()
                                                                   : nullptr;
  TEXT<char16_t> old;
  bool applied = false;
  if (element && (kind & VOZU_WATCH_ATTRIBUTES)) {
    // A null value gives a null atom, which removes the attribute. Old and new are compared below
    // as pointers, which relies on equal text having one atom.
    ATOM* atom = value ? page->Atomize(value, fxstrlen(value)) : nullptr;
    bool never = (element->elementFlags & HTML_ELMT_NOT_RENDERED) != 0;
    // Known attributes use keys from 1 up to the last slot and index the slots directly; a
    // negative key means the attribute goes by its name. Key 0 or one past the last slot stores
    // nothing.
    if (key >= 1 && key <= VOZU_LAST_SLOT_KEY) {
      ATOM* previous = element->slots[key];
      if (previous != atom) {
        element->slots[key] = atom;
        if (previous) old = previous->LayItem();
        // An id or class matters only to rule matching, so it asks for a restyle alone, and not
        // even that for an element that is not rendered.
        if (key == VOZU_KEY_ID || key == VOZU_KEY_CLASS) {
          if (!never) element->redraw |= HTML_REDRAW_RESTYLE;
        } else if (key == VOZU_KEY_STYLE) {
          element->redraw |= HTML_REDRAW_CONFIGURE | HTML_REDRAW_STYLE_ATTRIBUTE;
        } else {
          element->redraw |= HTML_REDRAW_CONFIGURE | (never ? 0 : int(HTML_REDRAW_RESTYLE));
        }
        applied = true;
        if (element->customState)
          if (VOZU_DEFN* definition = FindHandicraft(unsigned(element->tag)))
            QueueReaction(definition->attributeChanged, element);
      }
    } else if (key < 0 && name) {
      ATOM* atomName = page->Atomize(name, fxstrlen(name));
      ATOM* previous = atomName ? element->SetProperty(atomName, atom) : nullptr;
      if (atomName && previous != atom) {
        if (previous) old = previous->LayItem();
        element->redraw |= HTML_REDRAW_RESTYLE;
        applied = true;
      }
    }
  } else if ((kind & VOZU_WATCH_CHARACTER_DATA) && node->IsRecord()) {
    HTML_TEXT* text = static_cast<HTML_TEXT*>(node);
    // The old text must be taken before the next line overwrites it, because the observers receive
    // it as oldValue.
    old = text->text;
    text->text.Load(value ? value : u"", value ? fxstrlen(value) : 0);
    if (element) element->redraw |= HTML_REDRAW_CONFIGURE | HTML_REDRAW_CONTENT;
    applied = true;
  } else if ((kind & VOZU_WATCH_CHILD_LIST) && child) {
    if ((how & VOZU_CHILD_ADDED) && child->IsElement()) {
      // The whole added subtree is configured anew, while the restyle mark goes on its top element
      // only.
      for (HTML_NODE* n = child; n; n = n->LayNextNodeWithin(child))
        if (n->IsElement()) n->AsElement()->redraw |= HTML_REDRAW_CONFIGURE;
      child->AsElement()->redraw |= HTML_REDRAW_RESTYLE;
    }
    HTML_ELMT* focus = page->LayFocus();
    // Focus is dropped when it lies on the child or inside it, for an added child as well as a
    // removed one.
    if (focus && (focus == child || child->Contains(focus))) page->ClearFocus();
    if (child->IsElement() && child->AsElement()->customState)
      if (VOZU_DEFN* definition = FindHandicraft(unsigned(child->tag)))
        QueueReaction((how & VOZU_CHILD_REMOVED) ? definition->disconnected : definition->connected, child);
    if (element) element->redraw |= HTML_REDRAW_CONFIGURE | HTML_REDRAW_CONTENT;
    applied = true;
  }
  // Only changes in the page's own document tree are queued for the page; other trees just keep
  // their marks.
  if (applied && element && tree == static_cast<HTML_ROOT*>(rootNode)->tree) {
    page->QueueMutation(element);
    if (child && child->IsElement()) page->QueueMutation(child->AsElement());
  }
  // This does not depend on applied, so setting an attribute to the value it already has still
  // reaches the observers.
  if ((node->watched & kind) || subtreeWatched)
    if (NotifyObservers(node, kind, name, old.count ? old.data : nullptr, child, reference, how)) tasksPending = 1;
}

// Builds one script object per record that the change reaches and appends it to that record's
// queue. Returns 1 if anything was queued, on which RegisterMutation marks tasks as pending; no
// callback runs here.
int VOZU::NotifyObservers(HTML_NODE* node, unsigned kind, const char16_t* name, const char16_t* oldValue,
                          HTML_NODE* child, HTML_NODE* reference, unsigned how) {
  if (!node || !machine) return 0;
  int queued = 0;
  for (auto it = observers.Top(); it; ++it) {
    WTCH& record = *it;
    if (!(record.flags & VOZU_WATCH_ACTIVE) || !(record.kinds & kind) || !(record.kinds & VOZU_WATCH_MUTATION))
      continue;
    // An active record has a node: StartObserving sets both together, and DropObservation and
    // StopObserving clear both. That is why record.node needs no null test.
    bool reaches = record.node == node || ((record.kinds & VOZU_WATCH_SUBTREE) && record.node->Contains(node));
    if (!reaches) continue;
    sxSlot* object = fxMakeObject(machine);
    fxReference(machine, fxPush(machine), object);  // rooted while it is built
    sxSlot* last = fxLastProperty(machine, object);
    last = fxNextUndefinedProperty(machine, last, fxID(machine, u"type"), 0);
    fxCopyStringC(machine, last, TypeOf(kind));
    sxSlot cell = {};
    cell.kind = SX_NULL_KIND;
    // The target is null when the node has no script object yet; none is made for it here, unlike
    // for the child and its sibling below.
    if (node->reflection) fxReference(machine, &cell, static_cast<sxSlot*>(node->reflection));
    last = fxNextSlotProperty(machine, last, &cell, fxID(machine, u"target"), 0);
    last = fxNextUndefinedProperty(machine, last, fxID(machine, u"attributeName"), 0);
    fxCopyStringC(machine, last, (kind & VOZU_WATCH_ATTRIBUTES) && name ? name : u"");
    last = fxNextUndefinedProperty(machine, last, fxID(machine, u"oldValue"), 0);
    fxCopyStringC(machine, last, oldValue ? oldValue : u"");
    bool childList = (kind & VOZU_WATCH_CHILD_LIST) && !(kind & (VOZU_WATCH_ATTRIBUTES | VOZU_WATCH_CHARACTER_DATA));
    // Both properties are present in each record. For a child list change they are arrays, with
    // the child in the one matching how and the other empty; for other changes both are null.
    for (unsigned side : {VOZU_CHILD_ADDED, VOZU_CHILD_REMOVED}) {
      cell.kind = SX_NULL_KIND;
      if (childList) {
        sxSlot* nodes = fxMakeArrayObject(machine);
        fxReference(machine, &cell, nodes);
        // The array is linked into the rooted object before the child's script object is
        // requested, so it is reachable during that work.
        last = fxNextSlotProperty(machine, last, &cell, fxID(machine, side == VOZU_CHILD_ADDED ? u"addedNodes"
                                                                                               : u"removedNodes"), 0);
        sxSlot item = {};
        if (child && (how & side) && GrantReflection(child)) {
          fxReference(machine, &item, static_cast<sxSlot*>(child->reflection));
          AppendArrayItem(nodes, &item);
        }
      } else {
        last = fxNextSlotProperty(machine, last, &cell, fxID(machine, side == VOZU_CHILD_ADDED ? u"addedNodes"
                                                                                               : u"removedNodes"), 0);
      }
    }
    cell.kind = SX_NULL_KIND;
    if (reference && child && GrantReflection(reference))
      fxReference(machine, &cell, static_cast<sxSlot*>(reference->reflection));
    fxNextSlotProperty(machine, last, &cell, fxID(machine, u"nextSibling"), 0);
    // The top of the stack is the reference pushed above. It is popped only after the queue holds
    // the object.
    int appended = AppendArrayItem(record.queue, machine->stack);
    fxPop(machine);
    if (!appended) continue;
    record.queued++;
    // The records flag tells BuildObservations to empty this queue on delivery; the pending flag
    // marks the record as having something to report.
    record.flags |= VOZU_WATCH_RECORDS | VOZU_WATCH_PENDING;
    queued = 1;  // every observer reaching the node gets its own record
  }
  return queued;
}

// Copies the queue into a new array for the callback. Changes made during the callback go to the
// record's own queue, so the array being read does not grow.
sxSlot* VOZU::BuildObservations(WTCH* record) {
  if (!record || !machine) return nullptr;
  sxSlot* items = fxMakeArrayObject(machine);
  fxReference(machine, fxPush(machine), items);
  if (record->queue) {
    int32_t length = fxGetArrayLength(machine, record->queue, record->queue->next);
    for (int32_t i = 0; i < length; i++)
      if (sxSlot* item = fxGetArrayProperty(machine, record->queue->next, i)) AppendArrayItem(items, item);
    // Three queued mutation records are handed over and leave the queue empty with queued at 0. A
    // geometry queue lacks the flag and keeps its entry for the next report.
    if (record->flags & VOZU_WATCH_RECORDS) {
      ClearArray(record->queue);
      record->queued = 0;
    }
  }
  // The result is no longer rooted from here on, so the caller must root it before allocating
  // anything else.
  fxPop(machine);
  return items;
}

void VOZU::ReportObservations(WTCH* record) {
  if (!record || !machine) return;
  if (record->queued > 0 && record->callback) {
    // Kept for the call: the callback may disconnect or drop the observer.
    sxSlot* callback = fxRetainObject(machine, record->callback);
    sxSlot* observer = record->observer ? fxRetainObject(machine, record->observer) : nullptr;
    sxSlot* realm = record->realm;
    sxSlot* items = BuildObservations(record);
    // Cleared before the call, so that a change made by the callback can mark the record pending
    // again. The record is not touched after the call.
    record->flags &= uint8_t(~VOZU_WATCH_PENDING);
    sxSlot arguments[2] = {};
    fxReference(machine, &arguments[0], items);
    arguments[1].kind = SX_NULL_KIND;
    if (observer) fxReference(machine, &arguments[1], observer);
    fxPushSlot(machine, &arguments[0]);  // the items stay rooted for the call
    // The callback runs with the global of the realm the observer was made for; window is put back
    // afterwards even if the call failed.
    machine->global = realm ? realm : window;
    if (!fxCallFunction(machine, callback, observer, 2, arguments, nullptr)) ReportEscape();
    machine->global = window;
    fxPop(machine);
    fxReleaseObject(machine, callback);
    fxReleaseObject(machine, observer);
    return;
  }
  record->flags &= uint8_t(~VOZU_WATCH_PENDING);
}

void VOZU::UpdateObservers(unsigned kinds) {
  Enter(0, true, 0, [&]() -> int {
    // Callbacks below may drop observers. While this count is above zero their records stay
    // linked, so node->next remains valid, and their cleared flags make the walk skip them.
    watchWalks++;
    for (auto* node = observers.first; node; node = node->next) {
      WTCH& record = node->item;
      if (!(record.flags & VOZU_WATCH_ACTIVE) || !(record.kinds & kinds) || !record.node) continue;
      VOZU_PLOT plot;
      if (!page->LayPlot(record.node, plot)) continue;
      bool report = false;
      if (record.kinds & kinds & VOZU_WATCH_INTERSECTION) {
        int h = plot.box[3] - plot.box[1];
        // Only the height counts. A box from 100 to 300 visible from 250 to 300 gives 50 / 200 =
        // 0.25, which meets a threshold of 0.25 but not 0.5. A box without height gives 0 instead
        // of a division by zero.
        float ratio = h > 0 ? float(plot.visible[3] - plot.visible[1]) / float(h) : 0.0f;
        unsigned state = ratio >= record.threshold ? 1 : 0;
        // Only a change of side is reported, so ratio and visible keep the values of the last
        // crossing.
        if (state != record.state) {
          record.ratio = ratio;
          for (int i = 0; i < 4; i++) record.visible[i] = plot.visible[i];
          record.state = state;
          report = true;
        }
      }
      if (record.kinds & kinds & VOZU_WATCH_RESIZE) {
        // The plot's box includes the margins. A width of 120 with margins of 10 leaves a border
        // width of 100; borders of 2 and padding of 8 on both sides then leave a content width of
        // 80.
        int borderWidth = (plot.box[2] - plot.box[0]) - (plot.margin[0] + plot.margin[2]);
        int contentWidth = borderWidth - (plot.border[0] + plot.border[2]) - (plot.padding[0] + plot.padding[2]);
        int borderHeight = (plot.box[3] - plot.box[1]) - (plot.margin[1] + plot.margin[3]);
        int contentHeight = borderHeight - (plot.border[1] + plot.border[3]) - (plot.padding[1] + plot.padding[3]);
        int sizes[4] = {contentWidth, borderWidth, contentHeight, borderHeight};
        // A fresh record has zero sizes, so its first layout with any size is reported.
        for (int i = 0; i < 4; i++)
          if (sizes[i] != record.sizes[i]) report = true;
        if (report)
          for (int i = 0; i < 4; i++) record.sizes[i] = sizes[i];
      }
      if (report) {
        record.flags |= VOZU_WATCH_PENDING;
        ReportObservations(&record);
      }
    }
    // A callback may start another walk, so only the outermost one sweeps.
    if (!--watchWalks) SweepWatches();
    return 0;
  });
}
