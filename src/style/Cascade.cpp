// The cascade: one element's computed record from its parent's record, its
// presentational hints, its style attribute and every rule that matches,
// ordered by origin and importance, then specificity and rule order; and the
// manager's store of computed records shared between elements.
#include <cstring>
#include <new>
#include <unordered_map>

#include "core/ByteHash.h"
#include "html/HtmlElement.h"
#include "html/HtmlRegistry.h"
#include "html/StyleRegistry.h"
#include "style/Categories.h"
#include "style/StyleManager.h"

// Stored records by a hash of their compared part.
struct STYL_STORE {
  std::unordered_multimap<uint64_t, STYL*> records;
};

namespace {

// Must match the atom table's code of a text, which the rules' trait words use.
uint64_t AtomCode(const char16_t* s, long n) {
  unsigned long code = 0;
  for (long i = 0; i < n; ++i) code = ((code << 4) | (code >> 60)) ^ (unsigned long)(uint16_t(s[i]));
  return code;
}

// A declaration's weight: the origin and importance level above, the
// specificity and order below, so no specificity crosses a level.
uint64_t WeightOf(uint32_t level, uint32_t within, unsigned flags) {
  if (flags & CSS_FLAG_USER_IMPORTANT) level += STYL_WEIGHT_USER_IMPORTANT;
  else if (flags & CSS_FLAG_IMPORTANT) level += STYL_WEIGHT_AUTHOR_IMPORTANT;
  return uint64_t(level) << 32 | within;
}

bool Admits(const RULE::FLTR& f, int width, int ratio) {
  return width >= f.minimumWidth && width <= f.maximumWidth && ratio >= f.minimumRatio && ratio <= f.maximumRatio;
}

// Over the value area a word a step: a page stores a record per
// element styled, and a byte a step cost more than the cascade itself.
uint64_t Hash(const STYL& s) {
  uint64_t h = ByteHash::Bytes(1469598103934665603ull, reinterpret_cast<const uint8_t*>(&s), STYL::ValueBytes());
  for (uint32_t i = 0; i < s.entryCount; ++i) {
    const RULE::DCLR& d = s.entries[i];
    h = (h ^ (uint64_t(d.target) << 40 ^ uint64_t(d.flags) << 32 ^ uint32_t(d.value) ^ uint64_t(d.type) << 48)) *
        1099511628211ull;
  }
  return h;
}

// A deferred declaration and its weight, in queue order.
struct DEFERRED {
  RULE::DCLR declaration;
  uint64_t weight;
};

struct CASCADE {
  STYL& out;
  HTML_ELMT* element;
  STYL_MNGR& manager;
  STYL_WEIGHTS& weights;
  VCTR<DEFERRED> queue;

  // Whether formula terms of this custom number are already in the record:
  // equal formula texts share a number and their terms, so they are kept once.
  bool IsFormula(unsigned property) const {
    const TEXT<char16_t>* name = manager.FindCustomName(property);
    return name && !(name->count >= 2 && name->data[0] == '-' && name->data[1] == '-');
  }

  void Take(const RULE& rule, uint32_t level, uint32_t within, bool weighed) {
    uint32_t held = out.entryCount;  // formulas held before this rule are not taken again
    for (int i = 0; i < rule.declarations.count; ++i) {
      const RULE::DCLR& d = rule.declarations.items[i];
      unsigned property = d.target & CSS_TARGET_PROPERTY_MASK;
      if (property >= STYL_WEIGHT_SLOTS) continue;
      uint64_t w = WeightOf(level, within, d.flags);
      if (property >= CSS_CATEGORY_CUSTOM_FIRST) {
        if (IsFormula(property)) {
          if (HeldBefore(property, held)) continue;
        } else if (weighed && w < weights.At(property)) {
          continue;
        }
        out.AppendEntry(d);
        weights.Set(property, w);
        continue;
      }
      if (weighed && w < weights.At(property)) continue;
      if (d.type == CSS_TYPE_PHANTOM) {
        AppendItem(queue, DEFERRED{d, w});
      } else if (out.AcquireSetting(d, element)) {
        weights.Set(property, w);
      }
    }
  }

  bool HeldBefore(unsigned property, uint32_t limit) const {
    for (uint32_t i = 0; i < limit; ++i)
      if ((out.entries[i].target & CSS_TARGET_PROPERTY_MASK) == property) return true;
    return false;
  }
};

}  // namespace

void STYL_WEIGHTS::Begin() {
  if (++generation) return;
  // The stamps wrapped: none may pass for the new generation.
  memset(stamp, 0, sizeof stamp);
  generation = 1;
}

uint64_t STYL_MNGR::MakeElementTraits(const HTML_ELMT* element) {
  uint64_t mask = 0;
  for (const HTML_ELMT* e = element; e; e = e->LayStemElement()) {
    if (e->tag) mask |= 1ull << (e->tag % 16);
    if (const ATOM* id = e->slots[HTML_KEY_ID]) mask |= 1ull << (16 + (id->item.count ? id->code : 0) % 16);
    if (const ATOM* classes = e->slots[HTML_KEY_CLASS]) {
      const char16_t* s = classes->item.data;
      long n = classes->item.count, i = 0;
      while (i < n && s[i]) {
        while (i < n && s[i] == ' ') ++i;
        long start = i;
        while (i < n && s[i] && s[i] != ' ') ++i;
        if (i > start) mask |= 1ull << (32 + AtomCode(s + start, i - start) % 32);
        if (i < n && !s[i]) break;
      }
    }
  }
  return mask;
}

int STYL_MNGR::Profile(HTML_ELMT* element, unsigned medium, int width, int ratio, STYL& out) {
  if (!element) return 0;
  HTML_ELMT* parent = element->LayStemElement();
  if (parent && parent->style) out.Inherit(*parent->style);
  out.ReapHypertext(element);
  // A box made around loose text holds its container's inherited values
  // alone: no rule is matched against it.
  if (element->tag == HTML_TAG_ANONYMOUS) return 1;
  uint64_t traits = MakeElementTraits(element->elementFlags & HTML_ELMT_GENERATED && parent ? parent : element);
  if (!cascadeWeights) {
    cascadeWeights = new (std::nothrow) STYL_WEIGHTS;
    if (!cascadeWeights) return 0;
  }
  cascadeWeights->Begin();
  CASCADE cascade{out, element, *this, *cascadeWeights, {}};
  CASCADE* c = &cascade;

  if (element->specificRule) {
    FILED_RULE* specific = nullptr;
    if (lastSpecific < specificCount && specifics[lastSpecific]->number == element->specificRule)
      specific = specifics[lastSpecific];
    for (int i = 0; !specific && i < specificCount; ++i)
      if (specifics[i]->number == element->specificRule) specific = specifics[i], lastSpecific = i;
    if (specific) c->Take(specific->rule, STYL_WEIGHT_SPECIFIC, 0, false);
  }

  bool print = medium == CSS_MEDIA_PRINT;
  unsigned matched = 0;
  for (int h = 0; h < hiveCount; ++h) {
    STYL_HIVE* hive = hives[h];
    if (hive->disabled || !Admits(print ? hive->print : hive->screen, width, ratio)) continue;
    for (int r = 0; r < hive->count; ++r) {
      RULE& rule = hive->rules[r]->rule;
      if (!Admits(print ? rule.print : rule.screen, width, ratio)) continue;
      if ((rule.traits[0] & ~traits) && (rule.traits[1] & ~traits) && (rule.traits[2] & ~traits) &&
          (rule.traits[3] & ~traits))
        continue;
      unsigned specificity = 0;
      if (!IsApplicable(rule, element, specificity, nullptr, 0)) continue;
      uint32_t level = rule.flags & STYL_RULE_USER ? STYL_WEIGHT_USER : STYL_WEIGHT_AUTHOR;
      c->Take(rule, level, specificity + matched % STYL_ORDER_MODULUS, true);
      ++matched;
    }
  }

  for (int i = 0; i < c->queue.count; ++i) {
    const DEFERRED& q = c->queue.items[i];
    out.AcquireVariable(q.declaration, q.weight, &c->weights, element, this);
  }
  return 1;
}

STYL* STYL_MNGR::StoreStyle(const STYL& style) {
  if (!store) {
    store = new (std::nothrow) STYL_STORE;
    if (!store) return nullptr;
  }
  uint64_t h = Hash(style);
  auto range = store->records.equal_range(h);
  for (auto it = range.first; it != range.second; ++it)
    if (it->second->Equals(style)) {
      ++it->second->use_count;
      return it->second;
    }
  auto* copy = new (std::nothrow) STYL(style);
  if (!copy) return nullptr;
  if (copy->entryCount != style.entryCount) {
    delete copy;
    return nullptr;
  }
  copy->use_count = 0;
  store->records.emplace(h, copy);
  return copy;
}

void STYL_MNGR::ReleaseStyle(STYL* style) {
  if (!style || !store) return;
  if (style->use_count) {
    --style->use_count;
    return;
  }
  auto range = store->records.equal_range(Hash(*style));
  for (auto it = range.first; it != range.second; ++it)
    if (it->second == style) {
      store->records.erase(it);
      delete style;
      return;
    }
}

unsigned STYL_MNGR::LayStyleCount() const { return store ? unsigned(store->records.size()) : 0; }

void STYL_MNGR::EraseStyles() {
  if (!store) return;
  for (auto& r : store->records) delete r.second;
  delete store;
  store = nullptr;
}
