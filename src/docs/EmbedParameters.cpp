/*
 * Gathers an embedding element's parameters from three places and hands each pair to the callback
 * as it is found. Nothing is collected or compared, so a name present in two places arrives twice.
 */
#include "docs/EmbedParameters.h"

#include "html/HtmlElement.h"
#include "html/HtmlRegistry.h"

namespace {

// Slot 0 holds no attribute.
constexpr unsigned FirstNamedSlot = 1;

const TEXT<char16_t>* TextOf(const ATOM* atom) { return atom ? &atom->item : nullptr; }

}  // namespace

void ForEachEmbedParameter(HTML_ELMT* element,
                           const std::function<void(const TEXT<char16_t>& name, const TEXT<char16_t>* value)>& take) {
  if (!element) return;
  for (unsigned slot = FirstNamedSlot; slot < HTML_KEY_SLOTS; slot++) {
    const TEXT<char16_t>* value = TextOf(element->slots[slot]);
    // An empty slot, or one whose key has no name for this tag, is skipped.
    const char* key = value ? HTML_RGST::LayKeyName(element->tag, slot) : nullptr;
    if (!key) continue;
    TEXT<char16_t> name;
    // Going through uint8_t keeps bytes above 0x7F from turning negative when widened.
    for (; *key; key++) name.Append(int(uint8_t(*key)));
    take(name, value);
  }
  if (LIST<HTKV>* others = element->LayProperties())
    for (LIST<HTKV>::NODE* n = others->first; n; n = n->next)
      if (n->item.name && n->item.value) take(n->item.name->item, &n->item.value->item);
  unsigned nameKey = HTML_RGST::FindKey(HTML_TAG_PARAM, u"name");
  unsigned valueKey = HTML_RGST::FindKey(HTML_TAG_PARAM, u"value");
  for (HTML_NODE* child = element->LayFirstBranch(); child; child = child->LayNextPeer()) {
    if (!child->IsElement() || child->tag != HTML_TAG_PARAM) continue;
    HTML_ELMT* param = static_cast<HTML_ELMT*>(child);
    // The bound also covers a key the registry does not place in a slot; the parameter is then
    // skipped.
    const TEXT<char16_t>* name = nameKey < HTML_KEY_SLOTS ? TextOf(param->slots[nameKey]) : nullptr;
    const TEXT<char16_t>* value = valueKey < HTML_KEY_SLOTS ? TextOf(param->slots[valueKey]) : nullptr;
    if (name) take(*name, value);
  }
}
