#include "Timeline.h"

#include <new>

#include "Player.h"
#include "Reader.h"

TALE::TALE(FLSH& p, int lvl, TALE* own) : player(&p), level(lvl), owner(own ? own : this) {}

TALE::~TALE() {
  for (CREW* c = registry; c;) {
    CREW* next = c->next;
    if (c->character && !c->character->IsGlobal()) delete c->character;
    delete c;
    c = next;
  }
  delete reader;
  FreeFrames();
}

void TALE::FreeFrames() {
  if (frames && (flags & 1)) {
    for (int i = 0; i < frameCount; i++) {
      for (MLST* m = frames[i].first; m;) {
        MLST* next = m->next;
        delete m;
        m = next;
      }
    }
    delete[] frames;
  }
  frames = nullptr;
  flags &= ~1u;
}

int TALE::Configure(int count, AREA area) {
  FreeFrames();
  loadedFrames = frameCount = 0;
  currentFrame = targetFrame = -1;
  state = TALE_IDLE;
  if (count > 0) {
    frames = new (std::nothrow) SFRM[size_t(count)];
    if (frames) {
      frameCount = count;
      frameArea = area;
      state = TALE_WAITING;
      flags = 1;
    }
  }
  return frames != nullptr;
}

void TALE::Mirror(TALE* source) {
  if (!source) return;
  FreeFrames();
  address = source->address;
  frames = source->frames;
  frameCount = source->frameCount;
  loadedFrames = source->loadedFrames;
  frameArea = source->frameArea;
  flags = 0;
  state = TALE_IDLE;
}

int TALE::ParseSource(unsigned char* data, int size) {
  if (!reader) reader = new (std::nothrow) FLSH_PRSR(*player, *this);
  if (!reader) return 0;
  return reader->Analyze(data, size);
}

int TALE::RegisterActor(ACTR* character, unsigned id) {
  if (!character || !owner) return 0;
  CREW* c = new (std::nothrow) CREW{character, character->kind, id, nullptr};
  if (!c) return 0;
  CREW** end = &owner->registry;
  while (*end) end = &(*end)->next;
  *end = c;
  return 1;
}

ACTR* TALE::FindActor(unsigned id, ACTR_KIND kind) {
  if (!owner) return nullptr;
  for (CREW* c = owner->registry; c; c = c->next)
    if (c->id == id && (kind == ACTR_ANY || c->kind == kind)) return c->character;
  return nullptr;
}

void TALE::AddFrameControl(MLST& control) {
  if (!frames || loadedFrames >= frameCount) return;
  SFRM& frame = frames[loadedFrames];
  auto append = [&](MLST* m) {
    m->next = nullptr;
    if (frame.last)
      frame.last->next = m;
    else
      frame.first = m;
    frame.last = m;
  };
  if (control.kind == CTRL_PLACE && (control.flags & PLACE_MOVE)) {
    if (MLST* restore = new (std::nothrow) MLST) {
      restore->kind = CTRL_RESTORE;
      restore->flags = control.flags;
      restore->depth = control.depth;
      append(restore);
    }
  }
  if (MLST* copy = new (std::nothrow) MLST) {
    copy->kind = control.kind;
    copy->flags = control.flags;
    copy->depth = control.depth;
    copy->clipDepth = control.clipDepth;
    copy->ratio = control.ratio;
    copy->blendMode = control.blendMode;
    copy->cacheAsBitmap = control.cacheAsBitmap;
    copy->character = control.character;
    copy->matrix = control.matrix;
    copy->inPoint = control.inPoint;
    copy->outPoint = control.outPoint;
    copy->transform = control.transform;
    copy->name = control.name;
    copy->eventMask = control.eventMask;
    if (control.actions.count && !copy->actions.Load(control.actions.data, control.actions.count)) {
      delete copy;
      return;
    }
    append(copy);
  }
}

void TALE::CloseFrame() {
  if (loadedFrames < frameCount) loadedFrames++;
  if (state == TALE_WAITING) state = TALE_PLAYING;
}

void TALE::SetFrameLabel(int frame, const char* label, int anchor) {
  if (!frames || frame < 0 || frame >= frameCount) return;
  frames[frame].label = player->Atomize(label);
  if (anchor) frames[frame].flags |= 1;
}

int TALE::FindFrame(const char* label) {
  if (!label || !frames) return -1;
  ATOM atom = player->Atomize(label);
  for (int i = 0; i < loadedFrames; i++)
    if (frames[i].label == atom) return i;
  return -1;
}

int TALE::LayLoadSize() const { return reader ? reader->loadedSize : 0; }

int TALE::LayDataSize() const { return reader ? reader->dataSize : 0; }
