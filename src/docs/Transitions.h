// The records of a page's running CSS transitions: the values they move
// (as the element shows them), the step timing that one page timer serves,
// and the 16.16 interpolation of each step.
#pragma once
#include <cstdint>

#include "html/ElementFormat.h"

class HTML_ELMT;
class HTML_NODE;

// Property bits of a record (the style engine's trigger bits); 1 is an animation.
enum : unsigned {
  TRNS_ANIMATION = 0x1,
  TRNS_LEFT = 0x2,
  TRNS_TOP = 0x4,
  TRNS_WIDTH = 0x8,
  TRNS_HEIGHT = 0x10,
  TRNS_MARGIN = 0x20,
  TRNS_COLOR = 0x40,
  TRNS_BACKGROUND_COLOR = 0x80,
  TRNS_BACKGROUND_POSITION = 0x100,
  TRNS_OPACITY = 0x200,
  TRNS_TRANSFORM = 0x400,
  TRNS_GEOMETRY = 0x3E,
  TRNS_PAINT = 0x7C0,
};

// Phases in which the composer asks for an element's transitions.
enum : unsigned {
  TRNS_PHASE_BOX = 0x800000,
  TRNS_PHASE_COLOURS = 0x1000000,
  TRNS_PHASE_OPACITY = 0x2000000,
  TRNS_PHASE_TRANSFORM = 0x4000000,
};

// Timing constants: the base step and how many milliseconds of duration
// double it, the most steps, the least wake-up period, the slack of a due
// step and the wait while relocation is deferred.
enum : int {
  TRNS_BASE_STEP_MS = 50,
  TRNS_DOUBLING_MS = 5000,
  TRNS_MAX_SHIFT = 24,
  TRNS_MAX_STEPS = 10000,
  TRNS_MIN_PERIOD_MS = 50,
  TRNS_SLACK_MS = 15,
  TRNS_DEFERRED_MS = 150,
  TRNS_ONE = 0x10000,
};

// Hooks fired on the element; play state and fill of an entry.
enum : unsigned { TRNS_HOOK_END = 49, TRNS_HOOK_START = 51, TRNS_HOOK_FLAGS = 4 };
enum : uint8_t { TRNS_PLAY_PAUSED = 2, TRNS_FILL_FORWARDS = 0x2, TRNS_INFINITE = 255 };
// The ends of an animation segment whose lengths wait for the element's layout.
enum : unsigned { TRNS_LENGTHS_FROM = 0x1, TRNS_LENGTHS_TO = 0x2, TRNS_LENGTHS_WAITED = 0x4 };

// The animated values of an element as shown.
struct SHWN {
  int16_t left, top;
  int32_t width, height;
  int16_t margin[4];
  uint32_t color, background;
  int16_t poster[2];
  uint16_t opacity;
  int32_t transform[5];

  // The shown values of an element's format, and writing some back.
  static SHWN Of(const ELMT_FRMT& format);
  void WriteInto(ELMT_FRMT& format, unsigned properties) const;
};

// The step period and increment of a duration (ms).
struct TRNS_TIMING {
  int step;          // ms between steps
  int steps;         // 1 .. TRNS_MAX_STEPS
  uint32_t increment;
};
TRNS_TIMING TransitionTiming(int32_t duration);

// One step of linear interpolation in 16.16 fixed point (progress 0x10000
// reaches to); colours go byte by byte, a colour 0 fading only its top byte.
int32_t Interpolate(int32_t from, int32_t to, uint32_t progress);
uint32_t InterpolateColour(uint32_t from, uint32_t to, uint32_t progress);
SHWN InterpolateShown(const SHWN& from, const SHWN& to, unsigned properties, uint32_t progress);

// A running transition of one property, or a segment of an animation.
struct TRNS {
  HTML_ELMT* element;
  unsigned kind;
  ELMT_MRPH entry;
  void* keyframes;
  int grade, grades;
  int percent;
  long next;       // program clock ms of the next step
  int step;
  uint32_t progress, increment;
  int steps;
  int iterations;  // -1 infinite
  unsigned repeats;
  SHWN from, to;
  SHWN shown;      // the values of the last step
  int target;      // an animation's next grade
  unsigned properties;
  unsigned lengths;  // TRNS_LENGTHS_*: geometry not resolved yet
  uint32_t number;
  TRNS* previous;
  TRNS* next_;
};

// A page's running records.
struct TRANSITIONS {
  TRNS* head = nullptr;
  TRNS* tail = nullptr;
  uint32_t running = 0;  // the last record's number
  uint32_t count = 0;

  TRNS* Find(const HTML_ELMT* element, unsigned kind, unsigned property) const;
  TRNS* Append(HTML_ELMT* element, unsigned kind, const ELMT_MRPH& entry);
  void Remove(TRNS* record);
  // Drops every record of an element of the subtree at top.
  unsigned DropElement(const HTML_NODE* top);
  void Clear();
};
