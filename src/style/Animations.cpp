// Keyframe animations: the records of @keyframes blocks, one keyframe
// applied to an element's stored style at a time, and the end state kept in
// the element's specific rule.
#include <cstdlib>
#include <new>

#include "html/HtmlElement.h"
#include "html/StyleRegistry.h"
#include "style/Categories.h"
#include "style/ElementLayer.h"
#include "style/StyleManager.h"

namespace {

// The properties an intermediate keyframe changes.
bool IsAnimatable(unsigned property) {
  // ComposeMorphGrade applies this test to the chosen keyframe but not to the last one, so any
  // other property, custom ones included, takes its value from the last keyframe throughout.
  switch (property) {
    case CSS_CATEGORY_BACKGROUND_COLOR:
    case CSS_CATEGORY_BACKGROUND_POSITION:
    case CSS_CATEGORY_BACKGROUND_POSITION_X:
    case CSS_CATEGORY_BACKGROUND_POSITION_Y:
    case CSS_CATEGORY_COLOR:
    case CSS_CATEGORY_HEIGHT:
    case CSS_CATEGORY_LEFT:
    case CSS_CATEGORY_OPACITY:
    case CSS_CATEGORY_TOP:
    case CSS_CATEGORY_TRANSFORM:
    case CSS_CATEGORY_WIDTH: return true;
    default: return false;
  }
}

// Names compare with ASCII letters folded: a unit whose low seven bits are
// an upper-case letter gets 0x20.
char16_t Fold(char16_t c) {
  unsigned low = c & 0x7F;
  return low >= 'A' && low <= 'Z' ? char16_t(c | 0x20) : c;
}

bool SameName(const TEXT<char16_t>& a, const TEXT<char16_t>& b) {
  if (a.count != b.count) return false;
  for (long i = 0; i < a.count; ++i)
    if (Fold(a.data[i]) != Fold(b.data[i])) return false;
  return true;
}

// The offset of a keyframe: its first step's, 100 without one.
int OffsetOf(const RULE& keyframe) {
  if (!keyframe.steps.count) return 100;
  return int(keyframe.steps.items[0].word & CSS_STEP_TAG_MASK);
}

}  // namespace

// The name and number stay, so a redefined block can refill the same record and its number remains
// good for FindMorph.
void STYL_MNGR::MRPH::Clear() {
  for (int i = 0; i < count; ++i) delete keyframes[i];
  free(keyframes);
  keyframes = nullptr;
  count = size = 0;
  cursor = -1;
}

// Stores a copy, so the caller keeps its rule. Returns 0 when memory runs out, with the keyframes
// already held untouched; the capacity grows 4, 8, 16.
int STYL_MNGR::MRPH::Append(const RULE& keyframe) {
  if (count >= size) {
    int grown = size < 4 ? 4 : size * 2;
    auto* p = static_cast<RULE**>(realloc(keyframes, size_t(grown) * sizeof(RULE*)));
    if (!p) return 0;
    keyframes = p;
    size = grown;
  }
  auto* copy = new (std::nothrow) RULE(keyframe);
  if (!copy) return 0;
  keyframes[count++] = copy;
  return 1;
}

// Finds the record of that name or makes one; null means memory ran out. Numbers are the position
// plus one, and records go only all at once, so a number keeps its record until EraseMorphs.
STYL_MNGR::MRPH* STYL_MNGR::GrantMorph(const TEXT<char16_t>& name) {
  for (unsigned i = 0; i < morphCount; ++i)
    if (SameName(morphs[i]->name, name)) return morphs[i];
  if (morphCount >= morphSize) {
    unsigned grown = morphSize < 4 ? 4 : morphSize * 2;
    auto* p = static_cast<MRPH**>(realloc(morphs, grown * sizeof(MRPH*)));
    if (!p) return nullptr;
    morphs = p;
    morphSize = grown;
  }
  auto* morph = new (std::nothrow) MRPH;
  if (!morph) return nullptr;
  morph->name = name;
  morph->number = morphCount + 1;
  morphs[morphCount++] = morph;
  return morph;
}

STYL_MNGR::MRPH* STYL_MNGR::FindMorph(unsigned number) const {
  // Numbers start at 1, so 0 can mean no animation.
  return number && number <= morphCount ? morphs[number - 1] : nullptr;
}

// Numbering starts again at 1 afterwards, so numbers handed out earlier must not be used any more.
// currentMorph points at one of the deleted records and is cleared with them.
void STYL_MNGR::EraseMorphs() {
  for (unsigned i = 0; i < morphCount; ++i) delete morphs[i];
  free(morphs);
  morphs = nullptr;
  morphCount = morphSize = 0;
  currentMorph = nullptr;
}

// Lays the whole last keyframe into the working record, then the animatable properties of the
// chosen one over it. Returns how many settings were taken; 0 tells ApplyMorphGrade to leave the
// element's style alone.
int STYL_MNGR::ComposeMorphGrade(MRPH* animation, int index, HTML_ELMT* element, STYL& working) {
  if (!animation || !element || index < 0 || index >= animation->count) return 0;
  const RULE& last = *animation->keyframes[animation->count - 1];
  const RULE& chosen = *animation->keyframes[index];
  // Phantom declarations wait here until both keyframes are in, so they are worked out with the
  // custom entries of either one present. The queue takes 64; further ones are passed over.
  RULE::DCLR queued[64];
  int queue = 0, counted = 0;
  auto apply = [&](const RULE& keyframe, bool animatableOnly) {
    for (int i = 0; i < keyframe.declarations.count; ++i) {
      const RULE::DCLR& d = keyframe.declarations.items[i];
      unsigned property = d.target & CSS_TARGET_PROPERTY_MASK;
      if (animatableOnly && !IsAnimatable(property)) continue;
      if (property >= CSS_CATEGORY_CUSTOM_FIRST) {
        counted += working.AppendEntry(d);
      } else if (d.type == CSS_TYPE_PHANTOM) {
        if (queue < int(sizeof queued / sizeof queued[0])) queued[queue++] = d;
      } else {
        counted += working.AcquireSetting(d, element);
      }
    }
  };
  apply(last, false);
  if (index != animation->count - 1) apply(chosen, true);
  for (int i = 0; i < queue; ++i) counted += working.AcquireVariable(queued[i], 0, nullptr, element, this);
  return counted;
}

// Index 0 returns the number of keyframes, any other index that keyframe's offset. With keyframes
// at 0, 50 and 100, index 0 gives 3 and index 1 gives 50. Bad arguments give 0.
int STYL_MNGR::ApplyMorphGrade(MRPH* animation, int index, HTML_ELMT* element) {
  if (!animation || index < 0 || index >= animation->count) return 0;
  animation->cursor = animation->count - 1;
  if (!element || !element->style) return 0;
  // The element's record may be shared with other elements, so the changes are made on a copy.
  STYL working(*element->style);
  if (ComposeMorphGrade(animation, index, element, working)) {
    // This compares the old record with the new one, so it has to run before the old one is
    // released.
    if (index > 0) TakeStyleChanges(element, *element->style, working);
    // Equal records are shared; another user of the old record keeps it.
    STYL* old = element->style;
    // If the working record equals the old one, StoreStyle returns that same record with one more
    // user, and the release below takes that user off again. On failure the element keeps its old
    // style.
    if (STYL* stored = StoreStyle(working)) {
      element->style = stored;
      ReleaseStyle(old);
    }
    ELMT_LAYR(element).CompileFormat(this);
  }
  return index ? OffsetOf(*animation->keyframes[index]) : animation->count;
}

// The last keyframe goes into the element's specific rule, which the cascade reads in Profile, so
// the end state survives a later restyling.
void STYL_MNGR::SetMorphResident(MRPH* animation, HTML_ELMT* element) {
  if (!animation) return;
  if (!animation->count) {
    animation->cursor = -1;
    return;
  }
  animation->cursor = animation->count - 1;
  if (!element) return;
  FILED_RULE* record = GrantSpecificRule(element);
  if (!record) return;
  // A declaration already resident for the same target is replaced in its
  // place, so an animation that ends again and again keeps one copy.
  const RULE& last = *animation->keyframes[animation->count - 1];
  VCTR<RULE::DCLR>& list = record->rule.declarations;
  for (int i = 0; i < last.declarations.count; ++i) {
    const RULE::DCLR& d = last.declarations.items[i];
    // The whole target word is compared, not just its property bits, so declarations that differ
    // in the other bits stay side by side.
    int k = 0;
    while (k < list.count && list.items[k].target != d.target) ++k;
    if (k < list.count) list.items[k] = d;
    else AppendItem(list, d);
  }
}
