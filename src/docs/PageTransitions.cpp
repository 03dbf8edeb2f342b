// A page runs its elements' CSS transitions and keyframe animations itself:
// one record per running transition or animation segment, all stepped by
// one timer whose period follows the nearest due record; each step writes
// the interpolated values into the element's format and asks the composer
// for a relayout or a repaint.
#include "core/Clock.h"
#include "core/Services.h"
#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "html/HtmlElement.h"
#include "composer/Composer.h"
#include "composer/Painting.h"
#include "style/Categories.h"
#include "style/ElementLayer.h"
#include "style/StyleManager.h"

namespace {

constexpr unsigned RelayoutReasons = 0x700, OpacityReasons = 0x100, RestyleReasons = 0x708;

struct PHASE_PROPERTY {
  unsigned phase;
  unsigned first, last;  // property numbers
  unsigned bit;
};

const PHASE_PROPERTY PhaseProperties[] = {
    {TRNS_PHASE_BOX, CSS_CATEGORY_LEFT, CSS_CATEGORY_LEFT, TRNS_LEFT},
    {TRNS_PHASE_BOX, CSS_CATEGORY_TOP, CSS_CATEGORY_TOP, TRNS_TOP},
    {TRNS_PHASE_BOX, CSS_CATEGORY_WIDTH, CSS_CATEGORY_WIDTH, TRNS_WIDTH},
    {TRNS_PHASE_BOX, CSS_CATEGORY_HEIGHT, CSS_CATEGORY_HEIGHT, TRNS_HEIGHT},
    {TRNS_PHASE_BOX, CSS_CATEGORY_MARGIN, CSS_CATEGORY_MARGIN_TOP, TRNS_MARGIN},
    {TRNS_PHASE_COLOURS, CSS_CATEGORY_COLOR, CSS_CATEGORY_COLOR, TRNS_COLOR},
    {TRNS_PHASE_COLOURS, CSS_CATEGORY_BACKGROUND_COLOR, CSS_CATEGORY_BACKGROUND_COLOR, TRNS_BACKGROUND_COLOR},
    {TRNS_PHASE_COLOURS, CSS_CATEGORY_BACKGROUND_POSITION, CSS_CATEGORY_BACKGROUND_POSITION,
     TRNS_BACKGROUND_POSITION},
    {TRNS_PHASE_OPACITY, CSS_CATEGORY_OPACITY, CSS_CATEGORY_OPACITY, TRNS_OPACITY},
    {TRNS_PHASE_TRANSFORM, CSS_CATEGORY_TRANSFORM, CSS_CATEGORY_TRANSFORM, TRNS_TRANSFORM},
};

// The lengths an element takes under a style, resolved with a layout's
// metrics; the element keeps its own style and format.
SHWN LaidOutLengths(HTML_ELMT* e, STYL* style, FRMT_MTRC metrics) {
  STYL* kept = e->style;
  const ELMT_FRMT saved = *e->format;
  const unsigned redraw = e->redraw;
  e->style = style;
  e->redraw &= ~unsigned(FRMT_REDRAW_FONTS);  // realised by the layout already
  ELMT_LAYR(e).FixDimensions(metrics);
  const SHWN lengths = SHWN::Of(*e->format);
  e->format = saved;
  e->style = kept;
  e->redraw = redraw;
  return lengths;
}

void TakeGeometry(SHWN& into, const SHWN& from) {
  into.left = from.left;
  into.top = from.top;
  into.width = from.width;
  into.height = from.height;
  for (int i = 0; i < 4; ++i) into.margin[i] = from.margin[i];
}

}  // namespace

void PAGE::CheckTransitions(HTML_ELMT* element, PLOT* box, unsigned phase, const SHWN* before) {
  if (!element || !PageSettings.Transitions()) return;
  for (int slot = 1; slot < int(FRMT_MORPH_SLOTS); ++slot) {
    const ELMT_MRPH& entry = element->format->morphs[slot];
    if (!entry.property) break;
    for (const PHASE_PROPERTY& p : PhaseProperties) {
      if (p.phase != phase || !(element->transitionTriggers & p.bit)) continue;
      if (entry.property == CSS_CATEGORY_ALL || (entry.property >= p.first && entry.property <= p.last))
        StartTransition(element, box, p.bit, entry, before);
    }
  }
}

int PAGE::StartTransition(HTML_ELMT* e, PLOT* box, unsigned kind, const ELMT_MRPH& entry, const SHWN* before) {
  if (!e || !PageSettings.Transitions()) return 0;
  if (kind != TRNS_ANIMATION && (kind & ~unsigned(TRNS_GEOMETRY | TRNS_PAINT | TRNS_TRANSFORM | TRNS_OPACITY)))
    return 0;
  if (kind == TRNS_TRANSFORM && !box) return 0;
  TRNS* r = transitions.Find(e, kind, entry.property);
  const bool reused = r != nullptr;
  if (!r && !(r = transitions.Append(e, kind, entry))) return 0;
  int duration = entry.duration;
  if (kind == TRNS_ANIMATION) {
    STYL_MNGR::MRPH* rule = static_cast<STYL_MNGR::MRPH*>(r->keyframes);
    if (r->grade == 0) {
      rule = styles.FindMorph(entry.property);
      r->keyframes = rule;
      r->grades = rule ? styles.ApplyMorphGrade(rule, 0, e) : 0;
      if (!rule || r->grades < 1) {
        transitions.Remove(r);
        return 0;
      }
      r->to = SHWN::Of(*e->format);
      r->properties = 0;
      r->target = 1;
      r->percent = 0;
    } else if (r->grade >= r->target) {
      // The segment runs: only its play state is taken, and a resumed
      // animation wakes the timer (paused ones do not keep it running).
      const bool resumed = r->entry.play == TRNS_PLAY_PAUSED && entry.play != TRNS_PLAY_PAUSED;
      r->entry.play = entry.play;
      if (resumed) ScheduleTransition(0);
      return 0;
    }
    if (r->target >= r->grades) return 0;
    const bool first = r->grade == 0;
    // The segment from the current grade to the next one.
    r->from = r->to;
    r->from.WriteInto(*e->format, ~0u);
    e->transitionTriggers = 0;
    int offset = styles.ApplyMorphGrade(rule, r->target, e);
    r->to = SHWN::Of(*e->format);
    r->properties = e->transitionTriggers & (TRNS_GEOMETRY | TRNS_PAINT | TRNS_TRANSFORM | TRNS_OPACITY);
    e->transitionTriggers = 0;
    r->grade = r->target;
    int percent = offset > r->percent ? offset : (r->grades > 1 ? r->percent + 100 / (r->grades - 1) : offset);
    duration = int(int64_t(entry.duration) * (percent - r->percent) / 100);
    r->percent = percent;
    if (!r->properties) return 0;
    // Keyframe lengths resolve when the element is laid out next; the
    // segment's steps wait for them.
    r->lengths = r->properties & TRNS_GEOMETRY ? TRNS_LENGTHS_TO | (first ? TRNS_LENGTHS_FROM : 0u) : 0u;
    r->progress = 0;
  } else {
    // From what is shown now (a running record's last step) to the style's value.
    SHWN now = reused ? r->shown : before ? *before : SHWN::Of(*e->format);
    r->from = now;
    r->to = SHWN::Of(*e->format);
    e->transitionTriggers &= ~kind;
    if (kind == TRNS_WIDTH || kind == TRNS_HEIGHT) {
      const bool across = kind == TRNS_WIDTH;
      int32_t& from = across ? r->from.width : r->from.height;
      const int32_t to = across ? r->to.width : r->to.height;
      // An automatic size has no value to move to: it is taken at once.
      if (to < 0) {
        transitions.Remove(r);
        return 0;
      }
      // From an automatic size: the box's, less its edges on that axis.
      if (from < 0 && box) {
        const int a = across ? 0 : 1, b = across ? 2 : 3;
        const int outer = across ? box->box.right - box->box.left : box->box.bottom - box->box.top;
        from = outer - box->margins[a] - box->margins[b] - box->borders[a] - box->borders[b] - box->paddings[a] -
               box->paddings[b];
      }
      if (from < 0) from = to;
    }
    r->properties = kind;
    r->entry = entry;
    // Until its first step the element shows the value it had.
    r->from.WriteInto(*e->format, kind);
  }
  const TRNS_TIMING timing = TransitionTiming(duration);
  r->step = timing.step;
  r->increment = timing.increment;
  const int delay = r->entry.delay;
  r->next = ClockMs() + (delay > 0 ? delay : 0);
  if (kind != TRNS_ANIMATION) r->progress = r->increment;
  if (delay < 0) {
    uint64_t done = uint64_t(r->progress) + uint64_t(-int64_t(delay) / r->step) * r->increment;
    r->progress = uint32_t(done > uint64_t(TRNS_ONE) ? uint64_t(TRNS_ONE) : done);
  }
  r->steps = 0;
  r->iterations = r->entry.repeat == TRNS_INFINITE ? -1 : r->entry.repeat;
  r->entry.delay = 0;
  r->shown = r->from;
  if (e->HasHooking(TRNS_HOOK_START, HTML_HOOK_OWN_DOCUMENT))
    ExecuteHook(TRNS_HOOK_START, e, nullptr, TRNS_HOOK_FLAGS);
  SetFlags(TransitionsRunning);
  ScheduleTransition(0);
  return 1;
}

void PAGE::ResolveKeyframeLengths(HTML_ELMT* e, const FRMT_MTRC& metrics) {
  for (TRNS* r = transitions.head; r; r = r->next_) {
    if (r->element != e || r->kind != TRNS_ANIMATION || !(r->lengths & (TRNS_LENGTHS_FROM | TRNS_LENGTHS_TO)))
      continue;
    // The element's style holds the segment's end grade; its start is the
    // first grade applied to a copy of it.
    if (!e->style) r->properties &= ~unsigned(TRNS_GEOMETRY);
    else if (r->lengths & TRNS_LENGTHS_TO) TakeGeometry(r->to, LaidOutLengths(e, e->style, metrics));
    if ((r->lengths & TRNS_LENGTHS_FROM) && e->style) {
      STYL first(*e->style);
      styles.ComposeMorphGrade(static_cast<STYL_MNGR::MRPH*>(r->keyframes), 0, e, first);
      TakeGeometry(r->from, LaidOutLengths(e, &first, metrics));
    }
    // An automatic size has nothing to move through: the layout's is shown.
    if (r->from.width < 0 || r->to.width < 0) r->properties &= ~unsigned(TRNS_WIDTH);
    if (r->from.height < 0 || r->to.height < 0) r->properties &= ~unsigned(TRNS_HEIGHT);
    if (!r->steps) TakeGeometry(r->shown, r->from);
    const bool waited = r->lengths & TRNS_LENGTHS_WAITED;
    r->lengths = 0;
    if (waited) ScheduleTransition(0);
  }
}

void PAGE::ScheduleTransition(int delay) {
  // The job keeps its id after it fired: erasing the page always waits for
  // a tick that may still be posting to it.
  if (transitionTimer) JoinService(ServiceTimer, transitionTimer, TimerGraceMs);
  VRNT tick(reinterpret_cast<void*>(&PAGE::TransitionTick), VRNT::Tick, 0);
  VRNT self(this, PAGE::ServiceTag, VRNT::Record);
  transitionTimer = SubmitService(ServiceTimer, nullptr, tick, self, delay, 1, 0, nullptr);
}

int PAGE::TransitionTick(VRNT* value) {
  PAGE* page = static_cast<PAGE*>(ServiceObject(*value, PAGE::ServiceTag));
  if (page && !page->document->IsInactive()) page->PostMessage(MsgTransitions, ToMessageRing, 0, 0);
  return 0;
}

int PAGE::StartSegment(TRNS* r) {
  HTML_ELMT* e = r->element;
  const unsigned property = r->entry.property;
  const int started = StartTransition(e, nullptr, TRNS_ANIMATION, r->entry);
  // Lengths of the new segment wait for the element's next layout.
  TRNS* s = transitions.Find(e, TRNS_ANIMATION, property);
  if (s && s->lengths) {
    if (HTML_CMPS* cmps = Composer()) cmps->SetOutdated(e, RelayoutReasons);
  }
  return started;
}

int PAGE::BuildTransitions() {
  if (flags & (RelocationDeferred | NestedDispatch)) {
    ScheduleTransition(TRNS_DEFERRED_MS);
    return 0;
  }
  HTML_CMPS* cmps = Composer();
  const long now = ClockMs();
  long wake = -1;
  // End hooks fire after the walk: a handler may drop records.
  LIST<HTML_ELMT*> ended;
  for (TRNS* r = transitions.head; r;) {
    TRNS* next = r->next_;
    HTML_ELMT* e = r->element;
    if (r->kind == TRNS_ANIMATION && r->entry.play == TRNS_PLAY_PAUSED) {
      r = next;
      continue;
    }
    // Its keyframe lengths are not laid out yet: resolving them wakes the timer.
    if (r->lengths & (TRNS_LENGTHS_FROM | TRNS_LENGTHS_TO)) {
      r->lengths |= TRNS_LENGTHS_WAITED;
      r = next;
      continue;
    }
    const bool over = r->progress >= uint32_t(TRNS_ONE) || r->steps > TRNS_MAX_STEPS - 1 ||
                       (r->iterations >= 0 && r->repeats >= unsigned(r->iterations));
    if (over) {
      if (r->kind == TRNS_ANIMATION) {
        STYL_MNGR::MRPH* rule = static_cast<STYL_MNGR::MRPH*>(r->keyframes);
        r->target = r->grade + 1;
        if (r->target < r->grades) return StartSegment(r);
        ++r->repeats;
        if (r->iterations < 0 || r->repeats < unsigned(r->iterations)) {
          r->grade = 0;
          return StartSegment(r);
        }
        if (r->entry.fill & TRNS_FILL_FORWARDS) styles.SetMorphResident(rule, e);
        else if (cmps) cmps->SetOutdated(e, RestyleReasons);
      }
      r->to.WriteInto(*e->format, r->properties);
      if (cmps) {
        if (r->properties & TRNS_GEOMETRY) cmps->SetOutdated(e, RelayoutReasons);
        else if (r->properties == TRNS_OPACITY) cmps->SetOutdated(e, OpacityReasons);
        else cmps->MakeDrawable(e);
      }
      if (e->HasHooking(TRNS_HOOK_END, HTML_HOOK_OWN_DOCUMENT)) ended.AppendItem(&e);
      transitions.Remove(r);
      r = next;
      continue;
    }
    if (now + TRNS_SLACK_MS >= r->next) {
      r->shown = InterpolateShown(r->from, r->to, r->properties, r->progress);
      r->shown.WriteInto(*e->format, r->properties);
      if (cmps) {
        if (r->properties & TRNS_GEOMETRY) cmps->SetOutdated(e, RelayoutReasons);
        else cmps->MakeDrawable(e);
      }
      r->next = now + r->step;
      r->progress += r->increment;
      ++r->steps;
    }
    long due = r->next - now;
    if (wake < 0 || due < wake) wake = due;
    r = next;
  }
  if (wake >= 0 && wake < TRNS_MIN_PERIOD_MS) wake = TRNS_MIN_PERIOD_MS;
  if (transitions.head) SetFlags(TransitionsRunning);
  else ClearFlags(TransitionsRunning);
  if (wake >= 0) ScheduleTransition(int(wake));
  for (auto it = ended.Top(); it; ++it) ExecuteHook(TRNS_HOOK_END, *it, nullptr, TRNS_HOOK_FLAGS);
  return 1;
}
