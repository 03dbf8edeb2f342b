// The reader's sprite and button definitions.
#include <new>

#include "Button.h"
#include "Player.h"
#include "Reader.h"
#include "Timeline.h"

void FLSH_PRSR::ParseDefineSprite() {
  unsigned id = unsigned(ParseDual());
  int frames = ParseDual();
  // A sprite inside a sprite is ignored: its reading would recurse without bound.
  if (!frames || current != home) return;
  auto* sprite = new (std::nothrow) SPRT;
  if (!sprite) return;
  if (TALE* story = sprite->Configure(player, home->owner, frames); story && story->IsValid()) {
    unsigned char *savedEnd = endData, *savedTagStart = tagStart, *savedTagEnd = tagEnd;
    TALE* savedCurrent = current;
    current = story;
    ParseTags(cursor, int(tagEnd - cursor));  // a tag overrunning the sprite ends only the sprite
    current = savedCurrent;
    endData = savedEnd;
    tagStart = savedTagStart;
    tagEnd = savedTagEnd;
    cursor = tagEnd;
    limit = tagEnd;
    InitBits();
  }
  if (!home->RegisterActor(sprite, id)) delete sprite;
}

int FLSH_PRSR::ParseButtonRecord(BTTN_FRMT& record, int withTransform) {
  int flags = ParseByte();
  if (!flags) return 0;
  record.states = uint16_t(flags & (STATE_UP | STATE_OVER | STATE_DOWN | STATE_HIT));
  record.character = home->FindActor(unsigned(ParseDual()), ACTR_ANY);
  record.depth = uint16_t(ParseDual());
  ParseMatrix(record.matrix);
  if (withTransform) {
    ParseCxform(record.transform, 1);
    // Read so that the next record starts in place; buttons do not filter.
    if (flags & BUTTON_RECORD_FILTERS) {
      LIST<SFLT> filters;
      ParseRasterFilters(filters);
    }
    record.blendMode = uint8_t(flags & BUTTON_RECORD_BLEND ? ParseByte() : 0);
  }
  return 1;
}

void FLSH_PRSR::ParseDefineButton() {
  unsigned id = unsigned(ParseDual());
  auto* button = new (std::nothrow) BTTN(1, 0);
  if (!button) return;
  BTTN_FRMT record;
  while (cursor < limit && ParseButtonRecord(record, 0))
    if (!button->InsertRecord(record)) break;
  long rest = Remaining();
  bool ok = rest <= 0 || button->LayActions()->Load(cursor, rest);
  if (!ok || !home->RegisterActor(button, id)) delete button;
}

void FLSH_PRSR::ParseDefineButton2() {
  unsigned id = unsigned(ParseDual());
  unsigned flags = unsigned(ParseByte());
  auto* button = new (std::nothrow) BTTN(2, flags);
  if (!button) return;
  unsigned char* base = cursor;
  unsigned offset = unsigned(ParseDual());
  BTTN_FRMT record;
  while (cursor < limit && ParseButtonRecord(record, 1))
    if (!button->InsertRecord(record)) break;
  bool ok = true;
  while (ok && offset) {
    // Each offset counts from its own field; the next size and condition
    // must lie inside the tag.
    if (long(offset) + 4 > tagEnd - base) {
      ok = false;
      break;
    }
    base += offset;
    cursor = base;
    offset = unsigned(ParseDual());
    unsigned condition = unsigned(ParseDual());
    // A size below its own 4 bytes, or a block past the tag, fails the button.
    long size = offset ? long(offset) - 4 : Remaining();
    if (size < 0 || size > Remaining()) {
      ok = false;
      break;
    }
    BTTN_TRNS* transition = button->AddTransition(condition);
    ok = transition && (!size || transition->actions.Load(cursor, size));
    cursor += size;
  }
  if (!ok || !home->RegisterActor(button, id)) delete button;
}

void FLSH_PRSR::ParseDefineButtonCxform() {
  auto* button = static_cast<BTTN*>(home->FindActor(unsigned(ParseDual()), ACTR_BUTTON));
  if (!button) return;
  TNLZ transform;
  ParseCxform(transform, 0);
  button->SetTuner(transform);
}
