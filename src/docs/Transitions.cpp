/*
 * Moves an element's format from one state to another in steps and keeps the records of the
 * transitions under way. A snapshot of the values that can change is read out of a format, two
 * snapshots are blended by a progress fraction, and the result is written back for the chosen
 * property bits only. The timing turns a duration into a step length, a step count and the
 * progress added per step. The records form a doubly linked list that owns them, numbered in the
 * order they were appended.
 */
#include "docs/Transitions.h"

#include <new>

#include "html/HtmlElement.h"

SHWN SHWN::Of(const ELMT_FRMT& f) {
  SHWN s{};
  s.left = f.offsets[0];
  s.top = f.offsets[1];
  s.width = f.width;
  s.height = f.height;
  for (int i = 0; i < 4; ++i) s.margin[i] = f.margin[i];
  s.color = f.color;
  s.background = f.background_color;
  s.poster[0] = f.backdrop->poster_x;
  s.poster[1] = f.backdrop->poster_y;
  s.opacity = f.opacity;
  for (int i = 0; i < 5; ++i) s.transform[i] = f.transform->transform_args[i];
  return s;
}

void SHWN::WriteInto(ELMT_FRMT& f, unsigned properties) const {
  if (properties & TRNS_LEFT) f.offsets[0] = left;
  if (properties & TRNS_TOP) f.offsets[1] = top;
  if (properties & TRNS_WIDTH) f.width = width;
  if (properties & TRNS_HEIGHT) f.height = height;
  if (properties & TRNS_MARGIN)
    for (int i = 0; i < 4; ++i) f.margin[i] = margin[i];
  if (properties & TRNS_COLOR) f.color = color;
  if (properties & TRNS_BACKGROUND_COLOR) f.background_color = background;
  if (properties & TRNS_BACKGROUND_POSITION) {
    // The group is changed in a copy and put back through Set, so its other fields keep their
    // values.
    FRMT_POSTER p = *f.backdrop;
    p.poster_x = int16_t(poster[0]), p.poster_y = int16_t(poster[1]);
    f.backdrop.Set(p);
  }
  // The snapshot holds opacity in more than 8 bits; without the cap, 256 would wrap to 0.
  if (properties & TRNS_OPACITY) f.opacity = uint8_t(opacity > 255 ? 255 : opacity);
  if (properties & TRNS_TRANSFORM) {
    FRMT_TRANSFORM t = *f.transform;
    for (int i = 0; i < 5; ++i) t.transform_args[i] = int16_t(transform[i]);
    f.transform.Set(t);
  }
}

TRNS_TIMING TransitionTiming(int32_t duration) {
  // The step doubles every 5 s of duration; the shift is bounded so that
  // long durations keep a defined step (they take one step anyway).
  if (duration < 0) duration = 0;
  // 12000 ms gives 12000 / 5000 = 2, so four times the base step if TRNS_MAX_SHIFT allows it.
  int shift = duration / TRNS_DOUBLING_MS;
  if (shift > TRNS_MAX_SHIFT) shift = TRNS_MAX_SHIFT;
  TRNS_TIMING t;
  t.step = TRNS_BASE_STEP_MS << shift;
  t.steps = duration / t.step;
  // A duration shorter than one step divides to 0; raising it to 1 also keeps the division for the
  // increment defined.
  if (t.steps < 1) t.steps = 1;
  if (t.steps > TRNS_MAX_STEPS) t.steps = TRNS_MAX_STEPS;
  // Truncated, so the increments may add up to less than TRNS_ONE; only a progress of TRNS_ONE is
  // certain to give the exact end value.
  t.increment = uint32_t(TRNS_ONE) / uint32_t(t.steps);
  return t;
}

// Progress counts in 1/65536. The product is taken in 64 bits so that it cannot overflow, and
// adding 0x8000 rounds to nearest, halves upwards: 10 to 20 at 0x4000 is 12.5 and gives 13, while
// 20 to 10 gives 18.
int32_t Interpolate(int32_t from, int32_t to, uint32_t progress) {
  if (progress >= uint32_t(TRNS_ONE)) return to;
  int64_t delta = int64_t(to) - int64_t(from);
  return int32_t(int64_t(from) + ((int64_t(progress) * delta + 0x8000) >> 16));
}

// The top byte is always blended; the lower three only when both whole values are nonzero. From 0
// to 0xFF336699 at 0x8000 the result is 0x80336699.
uint32_t InterpolateColour(uint32_t from, uint32_t to, uint32_t progress) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    int32_t a = int32_t((from >> shift) & 0xFF), b = int32_t((to >> shift) & 0xFF);
    int32_t v;
    if (shift == 24 || (from && to)) v = Interpolate(a, b, progress);
    else if (!from) v = b;  // from nothing: the new channels at once
    else v = a;             // to nothing: the old channels stay
    out |= uint32_t(v & 0xFF) << shift;
  }
  return out;
}

SHWN InterpolateShown(const SHWN& a, const SHWN& b, unsigned properties, uint32_t p) {
  // Properties not asked for keep the values of a, even at full progress.
  SHWN s = a;
  if (properties & TRNS_LEFT) s.left = int16_t(Interpolate(a.left, b.left, p));
  if (properties & TRNS_TOP) s.top = int16_t(Interpolate(a.top, b.top, p));
  if (properties & TRNS_WIDTH) s.width = Interpolate(a.width, b.width, p);
  if (properties & TRNS_HEIGHT) s.height = Interpolate(a.height, b.height, p);
  if (properties & TRNS_MARGIN)
    for (int i = 0; i < 4; ++i) s.margin[i] = int16_t(Interpolate(a.margin[i], b.margin[i], p));
  if (properties & TRNS_COLOR) s.color = InterpolateColour(a.color, b.color, p);
  if (properties & TRNS_BACKGROUND_COLOR) s.background = InterpolateColour(a.background, b.background, p);
  if (properties & TRNS_BACKGROUND_POSITION)
    for (int i = 0; i < 2; ++i) s.poster[i] = int16_t(Interpolate(a.poster[i], b.poster[i], p));
  if (properties & TRNS_OPACITY) s.opacity = uint16_t(Interpolate(a.opacity, b.opacity, p));
  if (properties & TRNS_TRANSFORM)
    for (int i = 0; i < 5; ++i) s.transform[i] = Interpolate(a.transform[i], b.transform[i], p);
  return s;
}

TRNS* TRANSITIONS::Find(const HTML_ELMT* element, unsigned kind, unsigned property) const {
  for (TRNS* r = head; r; r = r->next_)
    if (r->element == element && r->kind == kind && r->entry.property == property) return r;
  return nullptr;
}

// Returns null with the list and the numbering unchanged when memory runs out.
TRNS* TRANSITIONS::Append(HTML_ELMT* element, unsigned kind, const ELMT_MRPH& entry) {
  TRNS* r = new (std::nothrow) TRNS{};
  if (!r) return nullptr;
  r->element = element;
  r->kind = kind;
  r->entry = entry;
  r->number = ++running;
  r->previous = tail;
  if (tail) tail->next_ = r;
  else head = r;
  tail = r;
  ++count;
  return r;
}

// The record must be in this list; it is deleted, so the caller's pointer is dead afterwards.
void TRANSITIONS::Remove(TRNS* r) {
  if (r->previous) r->previous->next_ = r->next_;
  else head = r->next_;
  if (r->next_) r->next_->previous = r->previous;
  else tail = r->previous;
  --count;
  delete r;
}

unsigned TRANSITIONS::DropElement(const HTML_NODE* top) {
  unsigned dropped = 0;
  for (TRNS* r = head; r;) {
    // Read before Remove deletes the record.
    TRNS* next = r->next_;
    if (top && top->Contains(r->element)) {
      Remove(r);
      ++dropped;
    }
    r = next;
  }
  return dropped;
}

void TRANSITIONS::Clear() {
  while (head) Remove(head);
  // Numbers start at 1 again only here; Remove never frees one for reuse.
  running = 0;
}
