/*
 * Implements buttons as lists of records, each shown in some states, with actions, sounds and hit
 * outlines attached. A state change goes through HandleTransition, which turns the pair of states
 * into a condition bit and runs what is bound to it. The static hooks are callbacks for a display
 * list walk: returning 1 ends the walk, and the answer is left in the shared result. Hit outlines
 * are kept in the role, not in the button, since one button can be placed many times under
 * different matrices.
 */
#include "Button.h"

#include <climits>
#include <cstdlib>

#include "DisplayList.h"
#include "Player.h"
#include "Timeline.h"
#include "imaging/Pixmap.h"

namespace {
MTRX Then(const MTRX& a, const MTRX& b) {
  MTRX m;
  m.Combine(a, b);
  return m;
}
}  // namespace

BTTN::BTTN(unsigned v, unsigned flags) : ACTR(ACTR_BUTTON), version(uint8_t(v)), menu(uint8_t(flags & 1)) {}

// Keeps the records in ascending depth. A record of equal depth goes after those already there:
// into depths 1, 3, 5 a new 3 goes in at index 2.
int BTTN::InsertRecord(BTTN_FRMT& record) {
  int index = 0;
  for (auto it = records.Top(); it; ++it, ++index)
    if (it->depth > record.depth) break;
  auto made = records.InsertItem(&record, index == records.count ? -2 : index);
  if (!made) return 0;
  statesPresent = uint16_t(statesPresent | record.states);
  return 1;
}

BTTN_TRNS* BTTN::AddTransition(unsigned condition) {
  BTTN_TRNS t;
  t.condition = uint16_t(condition);
  return transitions.AppendItem(&t);
}

// Gives every record the same colour transform, replacing what each one had.
void BTTN::SetTuner(TNLZ& transform) {
  for (auto it = records.Top(); it; ++it) it->transform = transform;
}

BTTN_FRMT* BTTN::FindSpriteRecord(unsigned states) {
  for (auto it = records.Top(); it; ++it)
    if ((it->states & states) && it->character && it->character->IsSprite()) return it;
  return nullptr;
}

// The key code sits above the nine condition bits, so a condition of 0x1A00 belongs to key 13. Key
// 0 is refused because transitions without a key hold 0 there and would match it.
POOL<unsigned char>* BTTN::FindKeyHandler(unsigned key) {
  if (!key) return nullptr;
  for (auto it = transitions.Top(); it; ++it)
    if (unsigned(it->condition) >> 9 == key) return &it->actions;
  return nullptr;
}

int BTTN::LayArea(AREA& area, unsigned states) {
  area = AREA();
  for (auto it = records.Top(); it; ++it) {
    AREA local;
    if ((it->states & states) && it->character && it->character->LayArea(local, states))
      it->matrix.CumulateArea(local, area);
  }
  return area.IsValid();
}

// Takes the records of every state; BuildCoverage is the one that picks the hit records.
int BTTN::Polygonize(LIST<PLGN>& outlines, MTRX& matrix) {
  int count = 0;
  for (auto it = records.Top(); it; ++it) {
    if (!it->character) continue;
    MTRX full = Then(it->matrix, matrix);
    count += it->character->Polygonize(outlines, full);
  }
  return count;
}

void BTTN::Render(PLTT& plotter, MTRX& matrix, TNLZ& transform, ROLE* role) {
  // Without a role the state is 0, which matches no record, so nothing is drawn.
  unsigned state = role ? role->state : 0;
  for (auto it = records.Top(); it; ++it) {
    // A sprite record is shown through the role's timeline, not here.
    if (!(it->states & state) || !it->character || it->character->IsSprite()) continue;
    MTRX m = Then(it->matrix, matrix);
    TNLZ t;
    t.Combine(it->transform, transform);
    it->character->Render(plotter, m, t, role);
  }
}

unsigned BTTN::LayTransitionMask(unsigned from, unsigned to, int held) {
  // The old state goes in the high digit and the new one in the low digit: from 1 to 2 gives 0x12.
  // State 2 covers both the pointer over the button and a press dragged off it; `held` tells them
  // apart.
  switch (from << 4 | to) {
    case 0x12: return COND_IDLE_TO_OVER_UP;
    case 0x21: return held ? COND_OUT_DOWN_TO_IDLE : COND_OVER_UP_TO_IDLE;
    case 0x24: return held ? COND_OUT_DOWN_TO_OVER_DOWN : COND_OVER_UP_TO_OVER_DOWN;
    case 0x42: return held ? COND_OVER_DOWN_TO_OUT_DOWN : COND_OVER_DOWN_TO_OVER_UP;
    case 0x14: return COND_IDLE_TO_OVER_DOWN;
    case 0x41: return COND_OVER_DOWN_TO_IDLE;
    default: return 0;
  }
}

int BTTN::HandleTransition(unsigned from, unsigned to, int held, TALE* timeline) {
  if (!timeline || !timeline->player) return 0;
  EVLT* script = timeline->player->evaluator;
  unsigned mask = LayTransitionMask(from, to, held);
  int result = 0;
  if (mask)
    for (auto it = transitions.Top(); it; ++it)
      if (it->condition & mask) result |= script->Execute(timeline, it->actions);
  // The version-1 actions run on a release over the button, after the matching transitions.
  if (actions.count && mask == COND_OVER_DOWN_TO_OVER_UP) result |= script->Execute(timeline, actions);
  // Conditions without a sound entry, such as dragging out, give -1.
  int entry = mask == COND_OVER_UP_TO_IDLE ? 0 : mask == COND_IDLE_TO_OVER_UP ? 1
              : mask == COND_OVER_UP_TO_OVER_DOWN ? 2 : mask == COND_OVER_DOWN_TO_OVER_UP ? 3 : -1;
  if (entry >= 0 && sounds[entry].sound) {
    const BTTN_SOND& s = sounds[entry];
    timeline->player->mixer.AddSong(s.sound, 0, s.in, s.out, s.loops);
  }
  return result;
}

void BTTN::SetEventSound(FSND* sound, unsigned index, int in, int out, int loops) {
  if (index < unsigned(ButtonSoundCount)) sounds[index] = {sound, in, out, loops};
}

int BTTN::HandleKey(unsigned key, TALE* timeline) {
  POOL<unsigned char>* handler = FindKeyHandler(key);
  if (!handler || !timeline || !timeline->player) return 0;
  return timeline->player->evaluator->Execute(timeline, *handler);
}

int BTTN::BuildCoverage(ROLE* role) {
  MTRX full;
  // The matrix is found before the old outlines are erased, so a failure, as under a hidden clip,
  // leaves them as they were.
  if (!role || !role->coverage || !role->list || !role->list->LayFullMatrix(role, full, 0)) return 0;
  role->coverage->Erase();
  int count = 0;
  for (auto it = records.Top(); it; ++it) {
    if (!(it->states & STATE_HIT) || !it->character) continue;
    MTRX m = Then(it->matrix, full);
    count += it->character->Polygonize(*role->coverage, m);
  }
  return count;
}

int BTTN::TestHook(BTTN* button, ROLE* role, EXPL_RSLT* result) {
  if (!role->coverage) return 0;
  // Outlines are built at the first test and again after a move has emptied them.
  if (!role->coverage->count && !button->BuildCoverage(role)) return 0;
  for (auto it = role->coverage->Top(); it; ++it)
    if (it->Contains(result->x, result->y)) {
      result->found = role;
      return 1;
    }
  return 0;
}

int BTTN::KeyHook(BTTN* button, ROLE* role, EXPL_RSLT* result) {
  if (!button->FindKeyHandler(result->value)) return 0;
  result->found = role;
  return 1;
}

// result->value serves as a flag: it becomes 1 once the focused button is passed, and the next
// button with an over state is taken.
int BTTN::ShiftFocusHook(BTTN* button, ROLE* role, EXPL_RSLT* result) {
  if (result->value && button->HasState(STATE_OVER)) {
    result->found = role;
    return 1;
  }
  if (role == result->current) result->value = 1;
  return 0;
}

// Remembers the latest candidate and stops at the focused button, leaving the one before it. If
// the focused button comes first, the walk runs on and ends with the last candidate, so focus
// wraps round although 0 is returned.
int BTTN::PullFocusHook(BTTN* button, ROLE* role, EXPL_RSLT* result) {
  if (role == result->current && result->found) return 1;
  if (button->HasState(STATE_OVER)) result->found = role;
  return 0;
}

int BTTN::MoveFocusHook(BTTN* button, ROLE* role, EXPL_RSLT* result) {
  AREA place;
  if (role == result->current || !button->HasState(STATE_OVER) || !role->list || !role->list->LayPlacement(role, place))
    return 0;
  // A vertical move swaps the axes, so the rest handles one direction; result->x must then hold
  // the position along the move.
  if (result->vertical) place = AREA(place.top, place.left, place.bottom, place.right);
  long long dx = (place.left + place.right) / 2 - result->x;
  long long dy = (place.top + place.bottom) / 2 - result->y;
  long long w = (place.right - place.left) / 2, h = (place.bottom - place.top) / 2;
  if (result->direction < 0) dx = -dx;
  long long penalty = 0;
  // Buttons outside the current one's band pay their squared offset. With dx 100, dy 30, h 10 and
  // halfHeight 20, 30 exceeds 20 and the score is 100 + 900 = 1000.
  if (result->current && std::llabs(dy) > h + result->halfHeight / 2) penalty = dy * dy;
  if (dx > w && dx + penalty < (long long)result->value) {
    result->found = role;
    result->value = uint32_t(dx + penalty);
  }
  // Returning 0 even after a match lets the walk compare all buttons; result->value holds the
  // lowest score so far and must start high.
  return 0;
}
