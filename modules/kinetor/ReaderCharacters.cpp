// The reader's sprite, button, bitmap, sound and video definitions.
#include <algorithm>
#include <cstring>
#include <new>

#include "Bitmap.h"
#include "Button.h"
#include "Player.h"
#include "Reader.h"
#include "Sound.h"
#include "Timeline.h"
#include "Video.h"
#include "imaging/Jpeg.h"

namespace {

// The frames a sprite's tags hold, whatever its header says: one for each
// ShowFrame and one for tags after the last. One more that never loads when
// the sprite does not end with a ShowFrame and an End: a clip waits there
// as on a frame still loading, and does not loop.
int CountSpriteFrames(const unsigned char* at, const unsigned char* end, int& trailing) {
  // Two ShowFrames and an End give 2. A tag, a ShowFrame, another tag and an End give 1 + 1 + 1 =
  // 3. An End alone gives 0, raised to 1.
  int shows = 0;
  bool ended = false;
  trailing = 0;
  while (end - at >= 2) {
    unsigned header = FLSH_PRSR::GetDual(at, 1);
    at += 2;
    // The low six bits hold the length and the rest the code: 0x00BF is code 2 with length 0x3F,
    // which means that the real length follows in four bytes.
    long length = header & 0x3F;
    if (length == 0x3F) {
      if (end - at < 4) break;
      length = long(FLSH_PRSR::GetQuad(at, 1));
      at += 4;
    }
    // A tag running past the sprite stops the count with ended still false, so the extra frame is
    // added.
    if (length > end - at) break;
    at += length;
    const unsigned code = header >> 6;
    if (code == TAG_END) {
      ended = true;
      break;
    }
    if (code == TAG_SHOW_FRAME) {
      shows++;
      // Only tags since the latest ShowFrame count as trailing. End leaves the loop above, so it
      // does not count as one.
      trailing = 0;
    } else {
      trailing = 1;
    }
  }
  // An empty sprite is one empty frame.
  return std::max(1, shows + trailing + (ended && !trailing ? 0 : 1));
}

}  // namespace

// Builds the sprite's own timeline by running ParseTags again over the bytes inside this tag, with
// current switched to the new timeline. Definitions met inside still register with home, while
// frame controls go to current.
void FLSH_PRSR::ParseDefineSprite() {
  unsigned id = unsigned(ParseDual());
  ParseDual();  // the frame count the header declares: counted instead
  // A sprite inside a sprite is ignored: its reading would recurse without bound.
  if (current != home) return;
  int trailing = 0;
  const int frames = CountSpriteFrames(cursor, tagEnd, trailing);
  auto* sprite = new (std::nothrow) SPRT;
  if (!sprite) return;
  if (TALE* story = sprite->Configure(player, home->owner, frames); story && story->IsValid()) {
    // The inner walk uses the same cursor fields as the outer one, so the outer tag's bounds are
    // kept here and put back afterwards.
    unsigned char *savedEnd = endData, *savedTagStart = tagStart, *savedTagEnd = tagEnd;
    TALE* savedCurrent = current;
    current = story;
    // A tag overrunning the sprite ends only the sprite; tags after its last
    // ShowFrame are a frame of their own, also without an End.
    if (!(ParseTags(cursor, int(tagEnd - cursor)) & READ_ENDED) && trailing) story->CloseFrame();
    current = savedCurrent;
    endData = savedEnd;
    tagStart = savedTagStart;
    tagEnd = savedTagEnd;
    // However much the inner walk consumed, the outer one goes on from the end of the sprite tag.
    // tagEnd must be restored before it is used here.
    cursor = tagEnd;
    limit = tagEnd;
    InitBits();
  }
  // Registered only after its tags were read, so a tag inside the sprite cannot find this sprite
  // under its own id.
  if (!home->RegisterActor(sprite, id)) delete sprite;
}

// Returns 1 for a record and 0 at the zero byte that ends the list. Callers reuse one record for
// the whole list, so a field left unassigned here would carry over from the record before.
int FLSH_PRSR::ParseButtonRecord(BTTN_FRMT& record, int withTransform) {
  int flags = ParseByte();
  if (!flags) return 0;
  record.states = uint16_t(flags & (STATE_UP | STATE_OVER | STATE_DOWN | STATE_HIT));
  record.character = home->FindActor(unsigned(ParseDual()), ACTR_ANY);
  record.depth = uint16_t(ParseDual());
  // A button in a button's states is drawn as part of it: it takes no input of its own.
  if (record.character && record.character->IsButton() && player->evaluator)
    player->evaluator->Log("DefineButton: a button inside a button");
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
  // What follows the records is a single action block without a condition. When nothing is left,
  // the button is accepted without calling Load.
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
  // Zero means that no action blocks follow, and the loop over them is skipped. Otherwise this is
  // the distance from the field itself to the first block, past the records.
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
    // With base at 100 and an offset of 30 the block starts at 130. If its own offset reads 24,
    // its actions are the 20 bytes from 134, and the next block starts at 154.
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
    // An empty block keeps its transition but loads nothing. A failed load ends the loop and drops
    // the whole button.
    ok = transition && (!size || transition->actions.Load(cursor, size));
    cursor += size;
  }
  if (!ok || !home->RegisterActor(button, id)) delete button;
}

void FLSH_PRSR::ParseDefineButtonCxform() {
  // The downcast relies on the kind passed to FindActor. The button must have been defined earlier
  // in the movie, otherwise the tag is ignored.
  auto* button = static_cast<BTTN*>(home->FindActor(unsigned(ParseDual()), ACTR_BUTTON));
  if (!button) return;
  TNLZ transform;
  ParseCxform(transform, 0);
  button->SetTuner(transform);
}

PXMP* FLSH_PRSR::FindBitmap(unsigned id) {
  auto* bitmap = static_cast<FIMG*>(home->FindActor(id, ACTR_BITMAP));
  return bitmap ? bitmap->LayImage() : nullptr;
}

namespace {
void Keep(TALE* home, FIMG* bitmap, unsigned id, int built) {
  // Once registered, the bitmap belongs to home. One that was not built, or that home refused, is
  // still owned here and is deleted.
  if (!built || !home->RegisterActor(bitmap, id)) delete bitmap;
}
}  // namespace

void FLSH_PRSR::ParseJpegTables() {
  // Allocated once and then reused: a later tables tag reads into the same object.
  if (!jpegTables) jpegTables = new (std::nothrow) JPEG_READ;
  if (jpegTables) FIMG::ReadJpegTables(cursor, int(Remaining()), *jpegTables);
}

void FLSH_PRSR::ParseDefineBits() {
  unsigned id = unsigned(ParseDual());
  auto* bitmap = new (std::nothrow) FIMG;
  if (!bitmap) return;
  // The tables must have come in an earlier tag. Without them built is 0, and Keep deletes the
  // bitmap.
  Keep(home, bitmap, id, jpegTables && bitmap->BuildFromJpegAbbreviated(cursor, int(Remaining()), *jpegTables));
}

void FLSH_PRSR::ParseDefineBitsJpeg(unsigned v) {
  unsigned id = unsigned(ParseDual());
  // From version 3 on, the size of the image data comes first, and the alpha data follows the
  // image. Here -1 stands for the missing field, and the image then takes the whole rest. With
  // 1000 bytes left and a size of 900, the alpha data is 100 bytes.
  long imageSize = v >= 3 ? long(ParseQuad()) : -1;
  if (v == 4) ParseDual();  // deblocking
  long rest = Remaining();
  if (imageSize < 0) imageSize = rest;
  if (imageSize > rest) return;  // the alpha offset lies past the tag
  auto* bitmap = new (std::nothrow) FIMG;
  if (!bitmap) return;
  static const unsigned char png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  int built;
  // The data may be PNG or GIF despite the tag's name, so its first bytes decide. The size is
  // tested before each memcmp, which keeps the comparison inside the image data.
  if (imageSize >= 8 && !std::memcmp(cursor, png, 8))
    built = bitmap->BuildFromPng(cursor, int(imageSize));
  else if (imageSize >= 6 && !std::memcmp(cursor, "GIF89a", 6))
    built = bitmap->BuildFromGif(cursor, int(imageSize));
  else
    built = bitmap->BuildFromJpegInterchange(cursor, int(imageSize), int(rest - imageSize));
  Keep(home, bitmap, id, built);
}

void FLSH_PRSR::ParseDefineBitsLossless(unsigned v) {
  unsigned id = unsigned(ParseDual());
  int format = ParseByte();
  int width = ParseDual(), height = ParseDual();
  // The byte holds the colour count less one, so 255 means 256 colours. Other formats have no such
  // byte, and reading one would shift the image data.
  int colours = format == LosslessIndexed ? ParseByte() + 1 : 0;
  auto* bitmap = new (std::nothrow) FIMG;
  if (!bitmap) return;
  Keep(home, bitmap, id,
       bitmap->BuildFromZlibData(cursor, int(Remaining()), width, height, format, colours, v == 2));
}

void FLSH_PRSR::ParseDefineVideoStream() {
  unsigned id = unsigned(ParseDual());
  int frames = ParseDual();
  if (!frames) return;
  int width = ParseDual();
  int height = ParseDual();
  unsigned flags = unsigned(ParseByte());
  unsigned codec = unsigned(ParseByte());
  // The cursor may stand exactly at the limit, since the codec byte is the last field and no data
  // has to follow it.
  if (cursor > limit) return;
  auto* video = new (std::nothrow) FVID;
  if (!video) return;
  if (!video->Configure(width, height, frames, codec, flags) || !home->RegisterActor(video, id)) delete video;
}

void FLSH_PRSR::ParseDefineVideoFrame() {
  auto* video = static_cast<FVID*>(home->FindActor(unsigned(ParseDual()), ACTR_VIDEO));
  int frame = ParseDual();
  if (!video || cursor > limit) return;
  // The frame's data is the whole rest of the tag. It goes to the video defined earlier under this
  // id.
  video->LoadFrame(frame, cursor, int(limit - cursor));
  cursor = limit;
}

void FLSH_PRSR::ParseDefineSound() {
  if (!player->EnableSounds()) return;
  unsigned id = unsigned(ParseDual());
  unsigned format = unsigned(ParseByte());
  uint32_t samples = ParseQuad();
  auto* sound = new (std::nothrow) FSND(player->mixer);
  if (!sound) return;
  // A defined sound is configured with one frame, and all its data is loaded as frame 0. The steps
  // run in this order, and the first to fail deletes the sound.
  if (!sound->Configure(1, samples, format) || !sound->LoadFrame(0, cursor, int(limit - cursor), 0) ||
      !home->RegisterActor(sound, id))
    delete sound;
  cursor = limit;
}

void FLSH_PRSR::ParseDefineButtonSound() {
  if (!player->EnableSounds()) return;
  auto* button = static_cast<BTTN*>(home->FindActor(unsigned(ParseDual()), ACTR_BUTTON));
  if (!button) return;
  for (unsigned i = 0; i < unsigned(ButtonSoundCount) && cursor < limit; i++) {
    unsigned id = unsigned(ParseDual());
    // An event without a sound is just this two-byte zero, with no flags or fields after it. The
    // index still advances, because it tells which event the next sound is for.
    if (!id) continue;
    int flags = ParseByte();
    int in = flags & 0x01 ? int(ParseQuad()) : 0;
    int out = flags & 0x02 ? int(ParseQuad()) : 0;
    int loops = flags & 0x04 ? ParseDual() : 0;
    if (flags & 0x08) {
      // Each envelope point takes 8 bytes, so 3 points skip 24. The skip stops at the tag's end
      // when the count claims more.
      long envelope = long(ParseByte()) * 8;
      cursor += envelope < Remaining() ? envelope : Remaining();
    }
    // Looked up only after all the fields were read, so an unknown sound still leaves the cursor
    // at the next event.
    if (auto* sound = static_cast<FSND*>(home->FindActor(id, ACTR_SOUND)))
      button->SetEventSound(sound, i, in, out, loops);
  }
}

void FLSH_PRSR::ParseStartSound(unsigned v) {
  if (!current || !player->EnableSounds()) return;
  MLST control;
  if (v == 1) {
    control.character = home->FindActor(unsigned(ParseDual()), ACTR_SOUND);
  } else {
    const char* name = ParseString();
    if (!name) return;
    control.character = player->FindActor(player->Atomize(name), nullptr, ACTR_SOUND);
  }
  int flags = ParseByte();
  // One flag turns the same tag into a stop. The character is kept either way, so the silence
  // names the sound it is for.
  control.kind = flags & 0x20 ? CTRL_SILENCE : CTRL_SOUND;
  if (flags & 0x01) control.inPoint = int32_t(ParseQuad());
  if (flags & 0x02) control.outPoint = int32_t(ParseQuad());
  // The loop count travels in the control's ratio field.
  if (flags & 0x04) control.ratio = uint16_t(ParseDual());
  current->AddFrameControl(control);
}

void FLSH_PRSR::ParseStopSound() {
  if (!current || !player->EnableSounds()) return;
  MLST control;
  control.kind = CTRL_SILENCE;
  current->AddFrameControl(control);
}

void FLSH_PRSR::ParseSoundStreamHead(unsigned) {
  if (!current || !player->EnableSounds()) return;
  // A timeline has one stream sound. A further head tag configures the existing one again instead
  // of making another.
  if (!current->streamSound) {
    auto* sound = new (std::nothrow) FSND(player->mixer);
    if (!sound) return;
    // Registered under id 0 so that home takes it over. If that fails, streamSound stays null and
    // the stream's blocks are skipped.
    if (!home->RegisterActor(sound, 0)) {
      delete sound;
      return;
    }
    current->streamSound = sound;
  }
  ParseByte();  // the playback format
  unsigned format = unsigned(ParseByte());
  int samples = ParseDual();
  current->streamSound->Configure(unsigned(current->LayFrameCount()), unsigned(samples), format);
}

void FLSH_PRSR::ParseSoundStreamBlock() {
  if (!current || !current->streamSound || !player->EnableSounds()) return;
  // Blocks carry no frame number: the timeline's count of loaded frames says which one this data
  // belongs to, so blocks must be read in step with the ShowFrame tags.
  current->streamSound->LoadFrame(current->LayLoadedFrames(), cursor, int(limit - cursor), 1);
  cursor = limit;
}
