#include "docs/GifPlayer.h"

#include <cstring>
#include <new>

#include "imaging/Fills.h"
#include "imaging/ImageFile.h"
#include "imaging/Merge.h"
#include "imaging/Scale.h"

namespace {

// The worker's wake: the one its owner signals after data, events and stops.
WAKE& WakeOf(SPWN& worker) { return worker.externalWake ? *worker.externalWake : worker.ownWake; }

// "Until woken" is a day on the program clock, so that the test clock sees
// the player parked.
constexpr long UntilWokenMs = 86400000L;

void Sleep(SPWN& worker, int wait) { WakeOf(worker).OnClock(wait > 0 ? wait : UntilWokenMs); }

// A 16.16 factor applied to a coordinate or a length, 0 keeping it.
int Scaled(int value, int factor) { return factor ? int((long(value) * factor + 0x8000) >> 16) : value; }

int Factor(int to, int from) {
  if (!from || from == to) return 0;
  return int(((long(to) << 16) + from / 2) / from);
}

}  // namespace

int JoinFeeds(ANMT& host, POOL<unsigned char>& joined) {
  if (!host.lock.On()) return 0;
  long total = 0;
  for (LIST<FEED>::NODE* n = host.feeds.first; n; n = n->next) total += n->item.bytes.count;
  int any = host.feeds.first != nullptr;
  if (any && joined.Allocate(total, -1)) {
    long at = 0;
    for (LIST<FEED>::NODE* n = host.feeds.first; n; n = n->next) {
      if (n->item.bytes.count) std::memcpy(joined.data + at, n->item.bytes.data, size_t(n->item.bytes.count));
      at += n->item.bytes.count;
    }
  }
  host.feeds.Erase();
  host.lock.Off();
  return any;
}

// ---- AGIF_PLAYER ----------------------------------------------------------------

AGIF_PLAYER::~AGIF_PLAYER() { FreeShown(); }

int AGIF_PLAYER::Configure(ANMT* owner) {
  if (count) Erase();
  host = owner;
  return owner != nullptr;
}

void AGIF_PLAYER::Erase() {
  background = -1;
  scaleX = scaleY = 0;
  screenWidth = screenHeight = displayWidth = displayHeight = 0;
  loops = loopsDone = frameIndex = 0;
  flags = 0;
  host = nullptr;
  FreeShown();
  Free();
  if (!canvas.locked) canvas.Erase();
  saved.Erase();
}

void AGIF_PLAYER::FreeShown() {
  delete[] shown;
  shown = nullptr;
  shownCount = 0;
}

int AGIF_PLAYER::SetDimensions(int width, int height) {
  if (width != displayWidth || height != displayHeight) {
    displayWidth = width;
    displayHeight = height;
    flags |= SizeChanged;
  }
  return width > 0 && height > 0;
}

int AGIF_PLAYER::TakeFeeds() {
  POOL<unsigned char> joined;
  if (!JoinFeeds(*host, joined) || !joined.count || joined.count > 0x7FFFFFFF) return 0;
  PXMP first;
  return ReadGifFile(nullptr, first, host, joined.data, int(joined.count), 0);
}

// Builds the frames at the display scale from the decoded ones, and the
// canvas and saved picture at the display size. Under the host lock.
int AGIF_PLAYER::Rescale() {
  // The new canvas starts blank: the composition starts again with it.
  flags = (flags & ~uint32_t(SizeChanged)) | Restart;
  int logicalWidth = screenWidth > 0 ? screenWidth : 1, logicalHeight = screenHeight > 0 ? screenHeight : 1;
  AREA display(0, 0, displayWidth > 0 ? displayWidth : logicalWidth, displayHeight > 0 ? displayHeight : logicalHeight);
  int ratio = logicalHeight && logicalHeight != logicalWidth
                  ? int(((long(logicalWidth) << 16) + logicalHeight / 2) / logicalHeight)
                  : 0;
  display.Proportionate(ratio, 0);
  int width = display.LayWidth(), height = display.LayHeight();
  if (width < 1) width = 1;
  if (height < 1) height = 1;
  if (width > PXMP::MaxSide || height > PXMP::MaxSide) return 0;
  displayWidth = width;
  displayHeight = height;
  scaleX = Factor(width, logicalWidth);
  scaleY = Factor(height, logicalHeight);
  FreeShown();
  if (count > 0) {
    shown = new (std::nothrow) SHOWN[size_t(count)];
    if (!shown) return 0;
    shownCount = count;
  }
  int i = 0;
  timed = false;
  for (AGIF_FRAME* f = first; f && i < shownCount; f = f->next, i++) {
    SHOWN& s = shown[i];
    s.delay = int(unsigned(f->word) >> 16);
    timed = timed || s.delay > 0;
    s.disposal = f->word & 0xFFFF;
    int x = int(unsigned(f->pixmap.tag) >> 16), y = f->pixmap.tag & 0xFFFF;
    // Only the part of the frame on the logical screen is ever shown, and
    // only that part is made: a frame's size is the file's to declare and
    // may reach far past the screen.
    AREA visible(x, y, x + f->pixmap.width, y + f->pixmap.height);
    visible.Clip(AREA(0, 0, logicalWidth, logicalHeight));
    s.place = AREA();
    if (!f->pixmap.IsValid() || !visible.IsValid()) continue;
    const int vw = visible.LayWidth(), vh = visible.LayHeight();
    if (!s.pixmap.Configure(vw, vh, 32, 0, 0)) continue;
    std::memset(s.pixmap.raster, 0, size_t(s.pixmap.rasterSize));
    MergeRaster(f->pixmap, visible.left - x, visible.top - y, s.pixmap, 0, 0, vw, vh, MixOver, 255, 0);
    int w = Scaled(vw, scaleX), h = Scaled(vh, scaleY);
    s.place = AREA(Scaled(visible.left, scaleX), Scaled(visible.top, scaleY), 0, 0);
    if ((w != s.pixmap.width || h != s.pixmap.height) &&
        !ScaleImage(s.pixmap, w < 1 ? 1 : w, h < 1 ? 1 : h, ScaleAsGiven))
      s.pixmap.Erase();
    s.place.right = s.place.left + s.pixmap.width;
    s.place.bottom = s.place.top + s.pixmap.height;
  }
  return canvas.Configure(width, height, 32, 0, 0) && saved.Configure(width, height, 32, 0, 0);
}

void AGIF_PLAYER::FillBackground(PXMP& target, AREA area) {
  if (background < 0)
    FillTransparent(target, area);
  else
    FillColor(target, background, 255, area, 0);
}

void AGIF_PLAYER::Dispose(const SHOWN& frame) {
  AREA r = frame.place;
  r.Clip(AREA(0, 0, canvas.width, canvas.height));
  if (!r.IsValid()) return;
  int w = r.LayWidth(), h = r.LayHeight();
  if (frame.disposal == 2) {
    MergeRaster(saved, r.left, r.top, canvas, r.left, r.top, w, h, MixReplace, 255, 0);
  } else if (frame.disposal == 1) {
    FillBackground(canvas, r);
    MergeRaster(canvas, r.left, r.top, saved, r.left, r.top, w, h, MixReplace, 255, 0);
  } else {
    MergeRaster(canvas, r.left, r.top, saved, r.left, r.top, w, h, MixReplace, 255, 0);
  }
  changed.Include(r);
}

void AGIF_PLAYER::Compose(const SHOWN& frame) {
  if (!frame.pixmap.IsValid()) return;
  MergeRaster(const_cast<PXMP&>(frame.pixmap), 0, 0, canvas, frame.place.left, frame.place.top, frame.pixmap.width,
              frame.pixmap.height, MixOver, 255, 0);
  AREA r = frame.place;
  r.Clip(AREA(0, 0, canvas.width, canvas.height));
  if (r.IsValid()) changed.Include(r);
}

// Whether an image without delay is shown together with the ones after it.
// The format says to go on at once; a looping animation whose images all
// lack a delay is still played image by image, as viewers do.
bool AGIF_PLAYER::JoinsUndelayed() const { return loops <= 1 || timed; }

// Draws the frame at frameIndex and, after an image without delay, the
// images that follow it up to one with a delay, disposing each before the
// next: they make one picture. Its wait in milliseconds.
int AGIF_PLAYER::Draw() {
  Compose(shown[frameIndex]);
  if (JoinsUndelayed())
    while (shown[frameIndex].delay == 0 && frameIndex + 1 < shownCount) {
      Dispose(shown[frameIndex]);
      frameIndex++;
      Compose(shown[frameIndex]);
    }
  const SHOWN& frame = shown[frameIndex];
  int floor = FirstLoopWaitMs;
  if (loops > ManyLoops)
    floor = EndlessWaitMs;
  else if (framesShown > 0 && loopsDone > 0 && delayedTotal / framesShown < FastAverageMs)
    floor = FastLoopWaitMs;
  int wait = frame.delay * 10 > floor ? frame.delay * 10 : floor;
  // The average that decides the bound is of the frames' own delays: of
  // the waits it would swing between the two bounds.
  framesShown++;
  delayedTotal += frame.delay * 10;
  return wait;
}

int AGIF_PLAYER::Turn(int advance) {
  int next = frameIndex + (advance ? 1 : 0);
  if (count > 0 && next >= count) {
    loopsDone++;
    next = 0;
  }
  int wait = 0;
  if (advance && loopsDone < loops && count > 0 && host->lock.On()) {
    int ready = (!(flags & SizeChanged) && shownCount == count) || Rescale();
    if (ready && shownCount == count) {
      // Every loop starts on a blank canvas, as the first one did.
      if ((flags & Restart) || (next == 0 && frameIndex >= 0)) {
        AREA whole(0, 0, canvas.width, canvas.height);
        FillBackground(canvas, whole);
        FillBackground(saved, whole);
        changed.Include(whole);
        flags &= ~uint32_t(Restart);
        frameIndex = 0;
      } else {
        if (frameIndex >= 0 && frameIndex < shownCount) Dispose(shown[frameIndex]);
        frameIndex = next;
      }
      wait = Draw();
    }
    host->lock.Off();
  }
  if (canvas.IsValid() && changed.IsValid()) {
    LIST<AREA> areas;
    areas.AppendItem(&changed);
    host->ShowFrame(canvas, areas);
    changed = AREA();
  }
  return wait;
}

int AGIF_PLAYER::Play(SPWN* worker) {
  if (!worker || !host) return 0;
  if (host->feeds.first && host->sourceComplete) TakeFeeds();
  if (loops <= 0) loops = EndlessLoops;
  loopsDone = 0;
  frameIndex = -1;
  framesShown = 0;
  delayedTotal = 0;
  flags |= Restart;
  if (!shown) flags |= SizeChanged;
  while (worker->IsEnabled()) {
    int advance = 0;
    switch (host->command.load()) {
      case MOVIE_STOP: return 1;
      case MOVIE_STEP_RUN: host->command = MOVIE_RUN; advance = 1; break;
      case MOVIE_STEP: host->command = MOVIE_PAUSED; advance = 1; break;
      case MOVIE_RESTART:
        loopsDone = 0;
        frameIndex = -1;
        flags |= Restart;
        host->command = MOVIE_RUN;
        advance = 1;
        break;
      case MOVIE_RUN: advance = 1; break;
      default: break;
    }
    Sleep(*worker, Turn(advance));
  }
  return 1;
}

// ---- AVID -------------------------------------------------------------------------

int AVID::Configure(ANMT* owner) {
  if (picture.IsValid()) {
    width = height = displayWidth = displayHeight = 0;
    frameIndex = 0;
    if (!picture.locked) picture.Erase();
  }
  host = owner;
  return owner != nullptr;
}

int AVID::SetDimensions(int w, int h) {
  if (w != displayWidth || h != displayHeight) {
    displayWidth = w;
    displayHeight = h;
    flags |= SizeChanged;
  }
  return w > 0 && h > 0;
}

int AVID::Play(SPWN* worker) {
  if (!worker || !host) return 0;
  if (host->feeds.first && host->sourceComplete) {
    POOL<unsigned char> joined;
    JoinFeeds(*host, joined);
  }
  if (host->lock.On()) {
    if (width > 0 && height > 0) picture.Configure(width, height, 32, 0, 0);
    flags |= Restart;
    host->lock.Off();
  }
  while (worker->IsEnabled()) {
    switch (host->command.load()) {
      case MOVIE_STOP: return 1;
      case MOVIE_STEP_RUN: host->command = MOVIE_RUN; break;
      case MOVIE_STEP: host->command = MOVIE_PAUSED; break;
      case MOVIE_RESTART:
        frameIndex = -1;
        host->command = MOVIE_RUN;
        break;
      default: break;
    }
    Sleep(*worker, 0);
  }
  return 1;
}
