// The animation host's operations, its own call-backs (as the file previews
// use it: drawing into a context, fetching beside the movie's own file), the
// image readers' bridge, and service 19.
#include "docs/AnimationHost.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cstring>

#include "core/Services.h"
#include "core/Unicode.h"
#include "docs/ContentHandlers.h"
#include "docs/FilmHandler.h"
#include "docs/GifPlayer.h"
#include "imaging/FreeType.h"
#include "imaging/Merge.h"
#include "sys/Graphics.h"
#include "sys/System.h"
#include "widgets/Painter.h"

// Cached by LayMovieFactory and cleared by ForgetMovieFactory, both while holding FactoryMutex.
FLASH_MOVIE_FACTORY ANMT::MovieFactory = nullptr;

namespace {

constexpr const char* FactorySymbol = "FlashMovieFactory";
constexpr const char* BundleName = "kinetor";

pthread_mutex_t FactoryMutex = PTHREAD_MUTEX_INITIALIZER;
// Only the pointer is kept, so the string handed to SetMovieBundlePath must outlive its use here.
// A new path has no effect while a factory is cached: ForgetMovieFactory has to be called before
// the next movie is configured.
const char* BundlePath = nullptr;

// Looks the factory up once (until forgotten); the bundle is never closed.
FLASH_MOVIE_FACTORY LayMovieFactory() {
  pthread_mutex_lock(&FactoryMutex);
  if (!ANMT::MovieFactory) {
    // A failed open or symbol lookup leaves the cache null, so the next call tries again instead
    // of remembering the failure.
    void* bundle = BundlePath ? dlopen(BundlePath, RTLD_LAZY) : SYST::OpenProgramLibrary(BundleName);
    if (bundle) ANMT::MovieFactory = reinterpret_cast<FLASH_MOVIE_FACTORY>(dlsym(bundle, FactorySymbol));
  }
  // Copied while the mutex is held, since ForgetMovieFactory may clear the shared pointer as soon
  // as it is released.
  FLASH_MOVIE_FACTORY factory = ANMT::MovieFactory;
  pthread_mutex_unlock(&FactoryMutex);
  return factory;
}

// The cast holds because Configure stores nothing but an AGIF_PLAYER in gif; a null gif stays
// null, which callers use as the test for a GIF host.
AGIF_PLAYER* GifOf(ANMT& host) { return static_cast<AGIF_PLAYER*>(host.gif); }

// Only the first character decides: "true", "Yes" and "1" are true, while "on", "0" and an empty
// value are false.
bool IsTrue(const TEXT<char16_t>& value) {
  if (value.count < 1) return false;
  char16_t c = value.data[0];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || c == '1';
}

bool NameIs(const TEXT<char16_t>& name, const char* key) {
  return name.count == long(std::strlen(key)) && RawMatch(name.data, key, name.count);
}

// Skips one '#' and any spaces, then reads up to the first character that is not a hex digit:
// "#FF8000" gives 0xFF8000, and a value without digits gives 0. Beyond eight digits the leading
// ones are shifted out.
unsigned ReadHex(const TEXT<char16_t>& value) {
  long i = 0;
  if (i < value.count && value.data[i] == '#') i++;
  while (i < value.count && value.data[i] == ' ') i++;
  unsigned v = 0;
  for (; i < value.count && IsHexDigit(value.data[i]); i++) {
    unsigned c = value.data[i];
    v = v << 4 | (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return v;
}

int ServePlay(SPWN& worker, SPWN::RQST& job) {
  // The tag tells the two accepted values apart: a bare host is tried first, then a movie handler
  // used as its host. A value that is neither is answered with ServiceMalformed.
  ANMT* host = static_cast<ANMT*>(ServiceObject(job.first, AnimationTag));
  if (!host) {
    FILM* film = static_cast<FILM*>(ServiceObject(job.first, FilmTag));
    host = film;
  }
  return host ? host->Play(&worker) : ServiceMalformed;
}

// The bytes of an event record of its kind.
size_t RecordSize(const EVNT& event) {
  // HandleEvent copies this many bytes out of an event known only by its base type. A kind with a
  // larger record must be listed here, or its extra fields reach the movie as zeros.
  switch (event.kind) {
    case EvntMessage: return sizeof(MSSG_EVNT);
    case EvntPress: case EvntRelease: case EvntMove: case EvntEnter: case EvntLeave: return sizeof(CRSR_EVNT);
    case EvntKeyPress: case EvntKeyRelease: return sizeof(KYBD_EVNT);
    case EvntFocusIn: case EvntFocusOut: return sizeof(FCLZ_EVNT);
    default: return sizeof(EVNT);
  }
}

// Whether a relative address stays inside the movie's folder: no "..".
bool IsConfined(const TEXT<char>& relative) {
  long start = 0;
  // Runs one step past the text so that the last segment is tested too. In "a/../b" the segment
  // from 2 to 4 is two dots and is refused; "..." has three characters and passes.
  for (long i = 0; i <= relative.count; i++) {
    if (i == relative.count || relative.data[i] == '/' || relative.data[i] == '\\') {
      if (i - start == 2 && relative.data[start] == '.' && relative.data[start + 1] == '.') return false;
      start = i + 1;
    }
  }
  return true;
}

}  // namespace

void RegisterAnimationService() { RegisterService(ServicePlayFilm, ServePlay); }

void SetMovieBundlePath(const char* path) {
  pthread_mutex_lock(&FactoryMutex);
  BundlePath = path;
  pthread_mutex_unlock(&FactoryMutex);
}

void ForgetMovieFactory() {
  pthread_mutex_lock(&FactoryMutex);
  ANMT::MovieFactory = nullptr;
  pthread_mutex_unlock(&FactoryMutex);
}

// ---- configuration ----------------------------------------------------------------

int ANMT::Configure(unsigned code) {
  // A host can be configured again: whatever the previous format set up is freed and the fields
  // start afresh before the new player is made.
  if (gif || movie || queue || pipe) {
    Free();
    Init();
  }
  format = code;
  if (code == FormatAnimatedGif) {
    AGIF_PLAYER* player = new (std::nothrow) AGIF_PLAYER;
    if (!player) return 0;
    player->Configure(this);
    gif = player;
    return 1;
  }
  // Formats other than an animated GIF or FEED_MOVIE get an AVID, kept in queue. Play has no
  // branch for it and answers 0 for such a host.
  if (code != FEED_MOVIE) {
    AVID* player = new (std::nothrow) AVID;
    if (!player) return 0;
    player->Configure(this);
    queue = player;
    return 1;
  }
  FLASH_MOVIE_FACTORY factory = LayMovieFactory();
  if (!factory) return 0;
  movie = factory();
  return movie && movie->Configure(this) != 0;
}

int ANMT::SetAddress(const char* text, const char* second, int flags) {
  // Kept for every kind of host, since FetchHostDocument derives the folder of further files from
  // it; null is stored as an empty text.
  address = text ? text : "";
  return movie ? movie->SetAddress(text, second, flags) : 1;
}

int ANMT::SetArea(AREA given) {
  if (!lock.On()) return 0;
  area = given;
  // The area is stored even when there is no player to resize, but the answer is then 0.
  int result = 0;
  int width = given.right - given.left, height = given.bottom - given.top;
  if (gif)
    result = gif->SetDimensions(width, height);
  else if (movie)
    result = movie->SetDimensions(PAIR(width, height));
  lock.Off();
  if (pipe) pipe->Empty();
  return result;
}

int ANMT::SetBackground(int colour) {
  background = colour;
  if (AGIF_PLAYER* player = GifOf(*this)) {
    if (lock.On()) {
      // Only a real change of colour asks the GIF to restart; setting the same colour again leaves
      // it playing undisturbed.
      if (player->background != colour) {
        player->background = colour;
        player->flags |= AGIF_PLAYER::Restart;
      }
      lock.Off();
    }
  } else if (movie) {
    movie->SetBackground(colour, 0);
  }
  return 1;
}

int ANMT::TakeParameter(const TEXT<char16_t>& name, const TEXT<char16_t>& value) {
  if (!movie) return 0;
  // Changes a single bit atomically, so the other settings keep their values even if another
  // thread updates them meanwhile.
  auto setting = [&](uint32_t bit, bool on) {
    if (on)
      movie->settings.fetch_or(bit);
    else
      movie->settings.fetch_and(~bit);
  };
  if (NameIs(name, "bgcolor")) {
    movie->SetBackground(int(ReadHex(value)), 1);
  } else if (NameIs(name, "devicefont")) {
    setting(MOVIE_DEVICE_FONTS, IsTrue(value));
  } else if (NameIs(name, "loop")) {
    setting(MOVIE_LOOP, IsTrue(value));
  } else if (NameIs(name, "menu")) {
    setting(MOVIE_MENU, IsTrue(value));
  } else if (NameIs(name, "quality")) {
    // Any value other than "high" clears the bit; there are no steps between.
    setting(MOVIE_HIGH_QUALITY, NameIs(value, "high"));
  } else if (NameIs(name, "wmode")) {
    // Other modes change nothing but still count as a known parameter, so the answer is 1.
    if (NameIs(value, "transparent")) movie->SetBackground(-1, 1);
  } else {
    return 0;
  }
  return 1;
}

int ANMT::TakeSettings(unsigned bits, int on) {
  if (!movie) return 0;
  if (on)
    movie->settings.fetch_or(bits);
  else
    movie->settings.fetch_and(~bits);
  return 1;
}

int ANMT::TakeSource(const unsigned char* data, int length, unsigned kind, const char* target, int last) {
  int taken = 0;
  if (!lock.On()) return 0;
  // Null data queues nothing and serves to pass on last alone, with 0 as the answer. Non-null data
  // with length 0 queues a feed without bytes, which still carries its kind and target.
  if (data) {
    FEED feed;
    if (length > 0) feed.bytes.Load(data, length);
    feed.target = target ? target : "";
    feed.kind = kind;
    // A byte count short of length means the copy failed; such a feed is not queued.
    taken = length <= 0 || feed.bytes.count == length;
    if (taken) taken = feeds.AppendItem(&feed).node != nullptr;
  }
  if (last) sourceComplete = 1;
  lock.Off();
  return taken;
}

// ---- input and playing ------------------------------------------------------------

int ANMT::HandleEvent(EVNT& event) {
  if (event.kind == EvntMessage) {
    MSSG_EVNT& m = reinterpret_cast<MSSG_EVNT&>(event);
    if (m.code == MsgPauseAnimation) {
      // The page's pause is MOVIE_PAUSE and the menu's is MOVIE_PAUSED. A resume message acts only
      // on the first, so one that arrives while the command is MOVIE_PAUSED returns 0 and changes
      // nothing.
      if (command.load() == MOVIE_PAUSE) return 0;
      command = MOVIE_PAUSE;
      return 1;
    }
    if (m.code == MsgResumeAnimation) {
      if (command.load() != MOVIE_PAUSE) return 0;
      command = MOVIE_STEP_RUN;
      return 1;
    }
    if (m.code == MsgMenuCommand) {
      switch (m.data1) {
        case CommandPause: command = MOVIE_PAUSED; return 1;
        case CommandContinue: command = MOVIE_STEP_RUN; return 1;
        case CommandStepByStep: command = MOVIE_STEP; return 1;
        case CommandRestart: command = MOVIE_RESTART; return 1;
        default: return 0;
      }
    }
  }
  if (AGIF_PLAYER* player = GifOf(*this)) {
    if (event.kind != EvntPress) return 0;
    CRSR_EVNT& press = reinterpret_cast<CRSR_EVNT&>(event);
    if (lock.On()) {
      // A press on a GIF that has finished its loops starts it over: with loops 3 and loopsDone 3,
      // the count returns to 0 and the index goes before frame 0. With loops 0 this never applies,
      // and a double click toggles between paused and running.
      if (player->loopsDone >= player->loops && player->loops > 0) {
        player->loopsDone = 0;
        player->frameIndex = -1;
      } else if (press.doubleClick) {
        command = command.load() == MOVIE_PAUSED ? MOVIE_RUN : MOVIE_PAUSED;
      }
      lock.Off();
    }
    return 1;
  }
  if (movie) {
    // The pipe is made on the first event for a movie, so a movie that gets no input has none.
    if (!pipe) pipe = new (std::nothrow) EVNT_PIPE;
    if (!pipe) return 0;
    MOVIE_EVNT record;
    // The record is larger than some kinds of event; clearing it first keeps the bytes past the
    // copied part zero.
    std::memset(&record, 0, sizeof record);
    std::memcpy(&record, &event, RecordSize(event));
    return pipe->Put(record);
  }
  return 0;
}

int ANMT::Play(SPWN* worker) {
  // An owner that asked for one frame (playing switched off) keeps it.
  if (command.load() != MOVIE_STEP) command = MOVIE_RUN;
  // Makes the next frame shown fill the margins around it; ShowHostFrame clears the mark once it
  // has drawn.
  paintMargins = 1;
  if (gif) return gif->Play(worker);
  if (movie) return movie->Play(worker);
  return 0;
}

// ---- queries ------------------------------------------------------------------------

int ANMT::LayFrameCount() {
  if (AGIF_PLAYER* player = GifOf(*this)) return player->count;
  return movie ? movie->frameCount : 0;
}

// Only a movie has one interval for all its frames here; a GIF host answers 0.
int ANMT::LayFrameDelay() { return movie ? int(movie->frameInterval) : 0; }

int ANMT::LayExtents(PAIR& size) {
  PAIR found;
  if (AGIF_PLAYER* player = GifOf(*this))
    found = PAIR(player->screenWidth, player->screenHeight);
  else if (movie)
    found = movie->movieSize;
  else
    return 0;
  // A size is written even when the answer is 0 because a side is not positive; without a GIF or
  // movie, size is left untouched.
  size = found;
  return found.x > 0 && found.y > 0;
}

// Packs a movie's colour as 0xRRGGBB, so red 255, green 128 and blue 0 give 0xFF8000. A fully
// transparent or missing background gives -1.
int ANMT::LayBackground() {
  if (AGIF_PLAYER* player = GifOf(*this)) return player->background;
  if (movie && movie->background && movie->background->alpha)
    return movie->background->red << 16 | movie->background->green << 8 | movie->background->blue;
  return -1;
}

// The pixmap still belongs to the player or movie; the caller must not delete it.
PXMP* ANMT::LaySlide() {
  if (AGIF_PLAYER* player = GifOf(*this)) return &player->canvas;
  return movie ? movie->canvas : nullptr;
}

// ---- the host's own call-backs ------------------------------------------------------

int ShowHostFrame(ANMT& host, PXMP& frame, LIST<AREA>& changed) {
  GRPH* g = host.context;
  // Leaving here or at the lock keeps the changed list, so those areas can still be drawn by a
  // later call.
  if (!g) return 0;
  if (!host.lock.On()) return 0;
  g->Hold();
  AREA area = host.area;
  int x = area.left, y = area.top;
  // Centres a frame smaller than the area: 60 wide in an area of 100 starts 20 to the right. A
  // larger frame starts at the area's corner.
  if (frame.width < area.LayWidth()) x += (area.LayWidth() - frame.width) / 2;
  if (frame.height < area.LayHeight()) y += (area.LayHeight() - frame.height) / 2;
  AREA placed(x, y, x + frame.width, y + frame.height);
  if (host.paintMargins && (x != area.left || y != area.top))
    PNTR::RenderMargins(*g, area, placed, host.background < 0 ? 0xFFFFFF : host.background, 255);
  PXMP piece;  // the drawing saturates alpha in place: the frame stays as it is
  for (LIST<AREA>::NODE* n = changed.first; n; n = n->next) {
    // Changed areas are in frame coordinates. They are moved to the context for clipping and
    // drawing, and x and y are taken off again to find the source pixels.
    AREA r = n->item;
    r.left += x;
    r.right += x;
    r.top += y;
    r.bottom += y;
    r.Clip(placed);
    if (!r.IsValid()) continue;
    int w = r.LayWidth(), h = r.LayHeight();
    if (!piece.Configure(w, h, 32, 0, 0) ||
        !MergeRaster(frame, r.left - x, r.top - y, piece, 0, 0, w, h, MixReplace, 255, 0))
      continue;
    g->Depict(piece, 0, 0, w, h, r.left, r.top, w, h, host.background < 0 ? 0xFFFFFF : host.background, 0);
  }
  changed.Erase();
  g->Release();
  host.lock.Off();
  host.paintMargins = 0;
  return 1;
}

int FetchHostDocument(ANMT& host, const char* address, unsigned kind, unsigned flags, const char* target) {
  // Serves only movies and variables, and only when bit 1 of the flags is set.
  if ((kind != FETCH_MOVIE && kind != FETCH_VARIABLES) || !(flags & 1) || !address || !address[0]) return 0;
  TEXT<char> relative(address);
  // Only files beside the movie: absolute paths, drive paths, addresses with
  // a scheme and ".." are refused.
  if (relative.data[0] == '/' || relative.data[0] == '\\' || relative.Find("://") >= 0 ||
      (relative.count >= 3 && relative.data[1] == ':' && (relative.data[2] == '/' || relative.data[2] == '\\')) ||
      !IsConfined(relative))
    return 0;
  TEXT<char> folder;
  long at;
  const char* own = host.address.data;
  long ownCount = host.address.count;
  TEXT<char> lowered(host.address);
  lowered.SetLower();
  if ((at = lowered.Find("localhost")) >= 0)
    folder.Load(own + at + 9, ownCount - at - 9);
  else if ((at = lowered.Find("file://")) >= 0)
    folder.Load(own + at + 7, ownCount - at - 7);
  else
    folder = host.address;
  long slash = folder.FindLast('/');
  if (slash < 0) return 0;
  folder.Cut(slash + 1);
  folder.Append(relative);
  TEXT<char16_t> path;
  TEXT<unsigned char> bytes;
  if (!UNCD::DecodeFileName(reinterpret_cast<const unsigned char*>(folder.data), folder.count, path) ||
      !bytes.FromFile(path.data))
    return 0;
  // TakeSource takes its length as an int, so larger files are refused before the cast.
  if (bytes.count > 0x7FFFFFFF) return 0;
  // An empty file still needs a non-null pointer, as TakeSource queues no feed for null data.
  static const unsigned char nothing = 0;
  return host.TakeSource(bytes.count ? bytes.data : &nothing, int(bytes.count),
                         kind == FETCH_MOVIE ? FEED_MOVIE : FEED_VARIABLES, target, 0);
}

FREE_FONT* GrantHostFont(ANMT& host, const char16_t* family, unsigned kind, unsigned style, int size) {
  return host.fonts ? host.fonts->GrantFont(family, kind, style, size, nullptr) : nullptr;
}

int RenderHostText(TEXT<char16_t>& text, FREE_FONT* font, int colour, PXMP& target, int x, int y) {
  if (!font) return 0;
  int width = font->Measure(text.data, int(text.count), 0);
  if (!width) return 0;
  // The caller's y is the baseline and Render gets the top of the line: y 100 with an ascent of 12
  // draws from 88.
  font->Render(text.data, int(text.count), target, x, y - font->ascent, colour, 255, 0, AREA());
  return width;
}

void ReleaseHostFont(FREE_FONT* font) {
  while (font) {
    // Read before the release, after which the font may no longer exist; the whole chain is given
    // back, not just its first font.
    FREE_FONT* behind = font->next;
    if (font->face) font->face->ReleaseFont(*font, 1);
    font = behind;
  }
}

// ---- the image readers' bridge --------------------------------------------------------

int ConfigureAnimation(ANMT* host, unsigned format) { return host ? host->Configure(format) : 0; }

AGIF* LayGifPlayer(ANMT* host) { return host ? GifOf(*host) : nullptr; }

int SetAnimationAddress(ANMT* host, const char* address, const char* second, int flags) {
  return host ? host->SetAddress(address, second, flags) : 0;
}

int TakeAnimationSource(ANMT* host, const unsigned char* bytes, int length, unsigned kind, const char* target,
                        int last) {
  return host ? host->TakeSource(bytes, length, kind, target, last) : 0;
}
