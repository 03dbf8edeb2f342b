// The style manager's state: the declaration being built, custom names and
// gradient records, and the storing of colour and gradient values.
#include "style/StyleManager.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "html/StyleRegistry.h"
#include "style/ColorValue.h"

namespace {

// Shared by all managers in the process and null until RegisterGradientRelease stores a function,
// so Erase loads and tests it for each table.
std::atomic<void (*)(void*)> GradientRelease{nullptr};

// Doubles a malloc'd array to hold one more item; false when out of memory.
template<class T> bool GrowFor(T*& items, unsigned count, unsigned& size) {
  if (count < size) return true;
  // Capacity goes 8, 16, 32 and so on. The result stays in p until it is checked, because a failed
  // realloc leaves the old block alive and items must still point to it.
  unsigned grown = size ? size * 2 : 8;
  T* p = static_cast<T*>(realloc(items, size_t(grown) * sizeof(T)));
  if (!p) return false;
  items = p;
  size = grown;
  return true;
}

// Setting bit 0x20 folds ASCII case, so "VAR(" is found as well as "var(". Texts shorter than four
// characters never enter the loop.
bool HoldsVariable(const TEXT<char16_t>& text) {
  for (long i = 0; i + 4 <= text.count; ++i)
    if ((text.data[i] | 0x20) == 'v' && (text.data[i + 1] | 0x20) == 'a' &&
        (text.data[i + 2] | 0x20) == 'r' && text.data[i + 3] == '(')
      return true;
  return false;
}

}  // namespace

STYL_MNGR::STYL_MNGR() = default;

STYL_MNGR::~STYL_MNGR() {
  // Erase keeps the assembled entries and the cascade's table for reuse, so they are freed
  // separately here.
  Erase();
  free(assembled);
  delete cascadeWeights;
}

// Leaves the manager reusable: null arrays with zero sizes let GrowFor start afresh. Custom and
// gradient numbers handed out earlier are void afterwards, since numbering restarts.
void STYL_MNGR::Erase() {
  EraseRules();
  EraseStyles();
  for (unsigned i = 0; i < customCount; ++i) delete customNames[i];
  free(customNames);
  customNames = nullptr;
  customCount = customSize = 0;
  EraseFaces();
  EraseMorphs();
  for (unsigned i = 0; i < importCount; ++i) delete imports[i];
  free(imports);
  imports = nullptr;
  importCount = importSize = 0;
  for (unsigned i = 0; i < gradientCount; ++i) {
    // The painter made the table; it says how it goes.
    if (gradients[i]->lookup)
      if (void (*release)(void*) = GradientRelease.load()) release(gradients[i]->lookup);
    // AssignGradient takes records from malloc, hence free and not delete.
    free(gradients[i]);
  }
  free(gradients);
  gradients = nullptr;
  gradientCount = gradientSize = 0;
  free(thresholds);
  thresholds = nullptr;
  thresholdCount = thresholdSize = 0;
  free(entries);
  entries = nullptr;
  entryCount = entrySize = 0;
  // Configure has to bind an atom table again before Analyze will run.
  atoms = nullptr;
  state = returnState = CSS_STATE_IDLE;
  blockStack = 0;
  element = nullptr;
  document = nullptr;
  target = nullptr;
  hive = nullptr;
  insertPosition = -1;
}

unsigned STYL_MNGR::MakeCustomCategory(const char16_t* text, long count) {
  if (unsigned known = FindCustomCategory(text, count)) return known;
  // A number beyond 12 bits would alias a property in a declaration target.
  if (CSS_CATEGORY_CUSTOM_FIRST + customCount > CSS_CUSTOM_LAST) return 0;
  if (!GrowFor(customNames, customCount, customSize)) return 0;
  auto* name = new (std::nothrow) TEXT<char16_t>(text, count);
  // A differing count means the text was not taken whole; such a name must not receive a number.
  if (!name || name->count != count) {
    delete name;
    return 0;
  }
  customNames[customCount] = name;
  return CSS_CATEGORY_CUSTOM_FIRST + customCount++;
}

unsigned STYL_MNGR::FindCustomCategory(const char16_t* text, long count) const {
  for (unsigned i = 0; i < customCount; ++i) {
    const TEXT<char16_t>& name = *customNames[i];
    if (name.count == count && !memcmp(name.data, text, size_t(count) * sizeof(char16_t)))
      return CSS_CATEGORY_CUSTOM_FIRST + i;
  }
  return 0;
}


const TEXT<char16_t>* STYL_MNGR::FindCustomName(unsigned number) const {
  // Wraps to a huge value when number is below the first custom number, so number itself is tested
  // too.
  unsigned i = number - CSS_CATEGORY_CUSTOM_FIRST;
  return number >= CSS_CATEGORY_CUSTOM_FIRST && i < customCount ? customNames[i] : nullptr;
}

const GRAD* STYL_MNGR::LayGradient(unsigned number) const {
  return number >= 1 && number <= gradientCount ? gradients[number - 1] : nullptr;
}


// The whole text becomes a custom name whose number serves as both target and value of the
// deferred entry, with kind as its type. The phantom then links the property to that number.
// Without a property there is nothing to link, so the value is refused.
int STYL_MNGR::Defer(TEXT<char16_t>& text, unsigned kind) {
  if (!property) return 0;
  unsigned n = MakeCustomCategory(text.data, text.count);
  if (!n) return 0;
  if (!AppendEntry(n, CSS_FLAG_DEFERRED, kind, int32_t(n)) || !AddPhantom(0, n)) return 0;
  ++valueCount;
  return 1;
}

int STYL_MNGR::AssignColor(TEXT<char16_t>& text, unsigned kind) {
  // A hex colour skips the var() search and goes straight to the parser.
  if (kind != CSS_COLOR_KIND_HEX && HoldsVariable(text)) return Defer(text, kind);
  uint32_t argb;
  if (!ParseColorText(text.data, text.count, kind, argb)) return 0;
  return SetDeclarator(CSS_TYPE_COLOR, int32_t(StoredColor(argb)));
}

int STYL_MNGR::AssignGradient(TEXT<char16_t>& text, unsigned kind) {
  if (HoldsVariable(text)) return Defer(text, kind);
  GRAD record;
  if (!ParseGradientText(text.data, text.count, kind, pixelsPerInch, record)) return 0;
  // Equal gradients share one record, so reparsing a page adds nothing.
  for (unsigned i = 0; i < gradientCount; ++i) {
    if (gradients[i]->SameAs(record)) {
      ++gradients[i]->uses;
      return SetDeclarator(CSS_TYPE_GRADIENT, int32_t(gradients[i]->number));
    }
  }
  if (!GrowFor(gradients, gradientCount, gradientSize)) return 0;
  GRAD* kept = static_cast<GRAD*>(malloc(sizeof(GRAD)));
  if (!kept) return 0;
  *kept = record;
  // The lookup table belongs to one kept record, because Erase releases it once per record.
  kept->lookup = nullptr;
  // Numbers are index plus one: the third record sits at index 2 with number 3, and LayGradient(3)
  // subtracts one again. Zero thus never names a gradient.
  kept->number = gradientCount + 1;
  kept->uses = 1;
  gradients[gradientCount++] = kept;
  return SetDeclarator(CSS_TYPE_GRADIENT, int32_t(kept->number));
}

// A later call replaces the earlier function for all managers.
void RegisterGradientRelease(void (*release)(void* table)) { GradientRelease.store(release); }
