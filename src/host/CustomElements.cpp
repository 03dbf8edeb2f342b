// The page's registry of custom elements: definitions by name, the promises
// of whenDefined, and the upgrade of elements whose tag is a defined name.
// Constructors and lifecycle callbacks run as queued tasks, after the script
// that caused them.
#include "host/HostEntry.h"
#include "html/HtmlElement.h"
#include "html/HtmlRegistry.h"

namespace {

bool SameText(const TEXT<char16_t>& text, const char16_t* name) {
  long n = name ? fxstrlen(name) : 0;
  if (text.count != n) return false;
  for (long i = 0; i < n; i++)
    if (text.data[i] != name[i]) return false;
  return true;
}

sxSlot* FunctionIn(sxSlot* cell) {
  sxSlot* instance = cell && cell->kind == SX_REFERENCE_KIND ? cell->value.reference : nullptr;
  return instance && fxIsFunction(instance) ? instance : nullptr;
}

}  // namespace

void VOZU::FreeDefinition(VOZU_DEFN& definition) {
  if (!machine) return;
  for (sxSlot* object : {definition.constructor, definition.connected, definition.disconnected,
                         definition.attributeChanged, definition.promise})
    fxReleaseObject(machine, object);
}

VOZU_DEFN* VOZU::FindHandicraft(const char16_t* name) {
  for (auto it = handicrafts.Top(); it; ++it)
    if (SameText(it->name, name)) return it;
  return nullptr;
}

VOZU_DEFN* VOZU::FindHandicraft(unsigned tag) {
  if (!tag) return nullptr;
  for (auto it = handicrafts.Top(); it; ++it)
    if (it->tag == tag) return it;
  return nullptr;
}

// The definition of a name, made empty when there is none.
static VOZU_DEFN* GrantDefinition(LIST<VOZU_DEFN>& list, VOZU& host, const char16_t* name) {
  if (VOZU_DEFN* found = host.FindHandicraft(name)) return found;
  VOZU_DEFN fresh = {TEXT<char16_t>(), nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0};
  if (name) fresh.name.Load(name, fxstrlen(name));
  return list.AppendItem(&fresh);
}

void VOZU::AddHandicraft(const char16_t* name, sxSlot* constructor) {
  if (!machine || !constructor) return;
  VOZU_DEFN* definition = GrantDefinition(handicrafts, *this, name);
  if (!definition) return;
  fxRetainObject(machine, constructor);
  fxReleaseObject(machine, definition->constructor);
  definition->constructor = constructor;
  // Callbacks are the class's methods (on its prototype), or properties of
  // the constructor itself; one not given keeps the earlier callback.
  struct {
    const char16_t* name;
    sxSlot** field;
  } callbacks[] = {
      {u"connectedCallback", &definition->connected},
      {u"disconnectedCallback", &definition->disconnected},
      {u"attributeChangedCallback", &definition->attributeChanged},
  };
  sxSlot* prototypeCell = fxGetProperty(machine, constructor, SX_ID_PROTOTYPE, -1, SX_OWN);
  sxSlot* prototype = prototypeCell && prototypeCell->kind == SX_REFERENCE_KIND ? prototypeCell->value.reference : nullptr;
  for (auto& callback : callbacks) {
    uint16_t ID = fxID(machine, callback.name);
    sxSlot* function = prototype ? FunctionIn(fxGetProperty(machine, prototype, ID, -1, SX_ANY)) : nullptr;
    if (!function) function = FunctionIn(fxGetProperty(machine, constructor, ID, -1, SX_ANY));
    if (!function) continue;
    fxRetainObject(machine, function);
    fxReleaseObject(machine, *callback.field);
    *callback.field = function;
  }
  if (definition->promise && fxPromiseState(definition->promise) <= SX_PROMISE_PENDING) {
    sxSlot value = {};
    fxReference(machine, &value, constructor);
    fxSetPromiseResult(machine, definition->promise, &value, 1);
  }
  // The name becomes a custom tag of the page's parser, so that elements
  // parsed after define are upgraded too.
  if (page && name) definition->tag = page->GrantCustomTag(name, fxstrlen(name));
  definition->defined = 1;
}

sxSlot* VOZU::NotifyHandicraft(const char16_t* name) {
  if (!machine) return nullptr;
  VOZU_DEFN* definition = GrantDefinition(handicrafts, *this, name);
  if (!definition) return nullptr;
  if (!definition->promise) {
    sxSlot* promise = fxNewPendingPromise(machine);
    fxRetainObject(machine, promise);
    fxPop(machine);
    definition->promise = promise;
    if (definition->constructor) {
      sxSlot value = {};
      fxReference(machine, &value, definition->constructor);
      fxSetPromiseResult(machine, promise, &value, 1);
    }
  }
  return definition->promise;
}

void VOZU::BuildHandicrafts(HTML_NODE* root) {
  if (!root || !machine) return;
  for (HTML_NODE* n = root; n; n = n->LayNextNodeWithin(root)) {
    if (!n->IsElement() || n->tag < HTML_TAG_CUSTOM_BASE) continue;
    HTML_ELMT* element = n->AsElement();
    if (element->customState) continue;
    VOZU_DEFN* definition = FindHandicraft(unsigned(n->tag));
    if (!definition || !definition->constructor) continue;
    // An instance of the constructor whose body runs later, as a task.
    sxSlot* prototypeCell = fxGetProperty(machine, definition->constructor, SX_ID_PROTOTYPE, -1, SX_OWN);
    if (prototypeCell && prototypeCell->kind == SX_REFERENCE_KIND)
      fxPushSlot(machine, prototypeCell);
    else
      fxPushSlot(machine, fxCell(machine, SX_OBJECT_PROTOTYPE_CELL));
    sxSlot* object = fxNewObjectInstance(machine);
    object->flag |= SX_CUSTOM_FLAG;
    object->value.instance.data = n;
    fxKeepObject(machine, object);
    fxPop(machine);
    n->reflection = object;
    if (AddPendingTask(definition->constructor, object, nullptr, 0)) element->customState = 1;
  }
}

void VOZU::QueueReaction(sxSlot* callback, HTML_NODE* node) {
  if (!callback) return;
  if (sxSlot* object = GrantReflection(node)) AddPendingTask(callback, object, nullptr, 0);
}
