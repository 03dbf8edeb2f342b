/*
 * Connects an animation player to the document and page that show it, for animated GIFs and SWF
 * movies. SetPlacement builds the player on first use: Build configures it, passes address,
 * parameters and any bytes already received, then Activate submits the playing job to a worker
 * thread. The worker's frames come back through ShowFrame, which only posts a repaint message; the
 * page's painting calls Render, which draws the current slide under the host lock. Changes the
 * worker must notice go through the atomic command and a wake signal, and the worker is stopped
 * before the player's data is freed.
 */
#include "docs/FilmHandler.h"

#include <zlib.h>

#include <cstring>

#include "composer/Composer.h"
#include "core/FormatCodes.h"
#include "core/Services.h"
#include "docs/EmbedParameters.h"
#include "docs/Page.h"
#include "html/HtmlElement.h"
#include "html/HtmlRegistry.h"
#include "widgets/Globals.h"
#include "widgets/Painter.h"

namespace {

// Slots of an element's attributes that carry a name of the registry.
// The player asked for a POST request.
constexpr unsigned MethodPost = 0x2;
// The scheme bits that mark a local address, passed to the player as its
// local flag.
constexpr unsigned LocalSchemes = 0xFF00;
constexpr int StopGraceMs = 3000;

// Each byte becomes one unit, without UTF-8 decoding: the bytes C3 A9 give two units, 00C3 and
// 00A9. Null gives an empty text.
TEXT<char16_t> Widen(const char* text) {
  TEXT<char16_t> out;
  if (text)
    for (; *text; text++) out.Append(int(uint8_t(*text)));
  return out;
}

// Whether the movie's document comes from the page's own origin.
bool SameOrigin(const WURI& a, const WURI& b) {
  TEXT<char> x, y;
  a.LayOrigin(x);
  b.LayOrigin(y);
  // Two addresses without an origin would compare equal, so an empty origin counts as no match.
  return x.count > 0 && x == y;
}

// The composer's pause of a movie whose element is not shown, and its
// resumption when the element is painted again: only a running movie is
// suspended, only one the page suspended resumes (the host decides).
void PauseFilm(DCMT* document, int pause) {
  FGRT* handler = document ? document->handler : nullptr;
  FILM* film = handler ? static_cast<FILM*>(*handler) : nullptr;
  if (!film || (pause && film->command.load() != MOVIE_RUN)) return;
  union {
    MSSG_EVNT message;
    EVNT event;
  } m{};
  m.message.kind = EvntMessage;
  m.message.code = pause ? MsgPauseAnimation : MsgResumeAnimation;
  film->HandleEvent(m.event);
}

// The stage's size in pixels from an SWF header, for a movie laid out before
// its player has read it; false when the bytes do not tell.
bool StageSize(const unsigned char* data, long length, PAIR& size) {
  constexpr long HeadBytes = 8, RectBytes = 17, InputBound = 4096;
  constexpr int TwipsPerPixel = 20, LargestSide = 0x4000;
  // Only plain (FWS) and zlib-compressed (CWS) movies are read. The first eight bytes are never
  // compressed; the stage rectangle follows them.
  if (!data || length <= HeadBytes || (data[0] != 'F' && data[0] != 'C') || data[1] != 'W' || data[2] != 'S')
    return false;
  unsigned char rect[RectBytes] = {};
  long got = 0;
  if (data[0] == 'C') {
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    if (inflateInit(&zs) != Z_OK) return false;
    zs.next_in = const_cast<unsigned char*>(data + HeadBytes);
    zs.avail_in = uInt(std::min(length - HeadBytes, InputBound));
    zs.next_out = rect;
    zs.avail_out = uInt(RectBytes);
    // Only the rectangle is wanted, so the output is bounded to its greatest size. The result code
    // is not tested, as the count of bytes produced tells whether enough came out.
    inflate(&zs, Z_SYNC_FLUSH);
    got = RectBytes - long(zs.avail_out);
    inflateEnd(&zs);
  } else {
    got = std::min(length - HeadBytes, RectBytes);
    std::memcpy(rect, data + HeadBytes, size_t(got));
  }
  if (got < 1) return false;
  const int bits = rect[0] >> 3;
  // The rectangle is a 5-bit field width followed by four fields of that width. With 15 bits that
  // is 65 bits, or 9 bytes; the largest width, 31, needs 129 bits, exactly the 17 bytes of the
  // buffer.
  if (got < (5 + 4 * bits + 7) / 8) return false;
  int at = 5;
  int64_t values[4];
  for (int64_t& v : values) {
    v = 0;
    for (int i = 0; i < bits; ++i, ++at) v = v << 1 | ((rect[at >> 3] >> (7 - (at & 7))) & 1);
    // The fields are signed: when the top bit is set, 2 to the power of bits is taken off, so 1111
    // in four bits becomes 15 - 16 = -1.
    if (bits && (v >> (bits - 1)) & 1) v -= int64_t(1) << bits;
  }
  // The fields come as left, right, top, bottom, in twentieths of a pixel: 0 and 11000 give a
  // width of 550.
  const int64_t width = (values[1] - values[0]) / TwipsPerPixel, height = (values[3] - values[2]) / TwipsPerPixel;
  if (width <= 0 || height <= 0 || width > LargestSide || height > LargestSide) return false;
  size = PAIR(int(width), int(height));
  return true;
}

FILM* FilmOf(DCMT* document) {
  FGRT* handler = document ? document->handler : nullptr;
  return handler ? static_cast<FILM*>(*handler) : nullptr;
}

// A movie paints itself into its element's box: placed there (built at the
// first paint) and its current frame drawn.
int PaintFilm(DCMT* document, GRPH& target, AREA box, AREA clip, PAIR shift, unsigned opacity) {
  FILM* film = FilmOf(document);
  if (!film || !box.IsValid()) return 0;
  // Placement goes before drawing, because the first SetPlacement builds the player that Render
  // needs.
  film->SetPlacement(box, clip, shift, 0, 0);
  film->Render(target, opacity, 0);
  return 1;
}

// The constructor of the one static object registers both functions during static initialization,
// so the composer reaches movies without naming FILM.
struct REGISTRAR {
  REGISTRAR() {
    RegisterContentPause(PauseFilm);
    RegisterContentPainter(PaintFilm);
  }
} Registrar;

}  // namespace

FILM::FILM(DCMT& shown) : FGRT(shown), sourceTaken(0), sizedByPlayer(0), built(0) {
  ANMT::Init();
  shown.presentation |= ShowFilm;
  RegisterAnimationService();
}

FILM::~FILM() { StopPlayer(); }

void FILM::StopPlayer() {
  // The command is set before the wake, so a player roused from its sleep already finds the order
  // to stop.
  command = MOVIE_STOP;
  WakePlayer();
  worker.Terminate(StopGraceMs);
}

void FILM::WakePlayer() {
  // The worker may sleep on a wake supplied from outside; signalling its own would then rouse
  // nobody.
  WAKE* wake = worker.externalWake ? worker.externalWake : &worker.ownWake;
  wake->Signal();
}

void FILM::Erase() {
  // The worker must have ended before Free, as it uses the player's data. The marks and placement
  // are then reset, so the next SetPlacement builds anew.
  StopPlayer();
  Free();
  Init();
  document->presentation |= ShowFilm;
  sourceTaken = sizedByPlayer = built = 0;
  placed = visible = AREA();
  offset = PAIR();
  ErasePredecessor();
}

// ---- the worker -----------------------------------------------------------------

void FILM::Activate(unsigned) {
  int play = format == FormatAnimatedGif ? Global.settings.playGif : Global.settings.playSwf;
  // With playing switched off for this kind, the player still starts, but in MOVIE_STEP instead of
  // MOVIE_RUN.
  command = play ? MOVIE_RUN : MOVIE_STEP;
  worker.lock.On();
  bool running = worker.thread != 0;
  worker.lock.Off();
  // A worker thread that already exists is reused. If none can be launched, no job is submitted.
  if (!running && !worker.Launch(DispatchService)) return;
  VRNT self(this, FilmTag, 0), none;
  none.SetInt4(0);
  worker.Submit(ServicePlayFilm, nullptr, self, none, 0, 0, 0, nullptr);
}

void FILM::Cancel() {
  command = MOVIE_STOP;
  WakePlayer();
  worker.lock.On();
  // Cancel breaks off only a job already running and does not end the worker; Terminate below ends
  // the thread itself.
  bool busy = worker.state >= SPWN::Running;
  worker.lock.Off();
  if (busy) worker.Cancel();
}

void FILM::Terminate() {
  command = MOVIE_STOP;
  WakePlayer();
  worker.lock.On();
  bool running = worker.thread != 0;
  worker.lock.Off();
  if (running) worker.Terminate(StopGraceMs);
}

// ---- data, size and placement ---------------------------------------------------------

void FILM::OnDataReady(DCMT* from, const unsigned char* data, long length, int last) {
  if (!from || length > 0x7FFFFFFF) return;
  TEXT<char> target;
  if (from->target)
    for (long i = 0; i < from->target->item.count; i++) target.Append(int(uint8_t(from->target->item.data[i])));
  // Set on success and not cleared by a refused piece; Build reads it to know whether the received
  // bytes still have to be handed over.
  if (TakeSource(data, int(length), from->format, target.data, last)) sourceTaken = 1;
  if (gif || movie) WakePlayer();
}

// Tries the sources of a size from best to weakest: the player's own, the SWF header, the
// predecessor's, and last the box already placed. Only the first sets sizedByPlayer, so a later
// call can still replace an early estimate. The size is stored in both corners of the area;
// callers may read either.
int FILM::Planify(AREA& size) {
  PAIR extents;
  if (LayExtents(extents)) {
    size = AREA(extents.x, extents.y, extents.x, extents.y);
    sizedByPlayer = 1;
    return 1;
  }
  // Before the player has read the movie, its header tells the stage's size.
  bool known = false;
  if (document->dataLock.On()) {
    known = StageSize(document->bytes.data, long(document->bytes.count), extents);
    document->dataLock.Off();
  }
  if (known) {
    size = AREA(extents.x, extents.y, extents.x, extents.y);
    return 1;
  }
  if (predecessor && predecessor->Planify(size)) return 1;
  if (placed.IsValid()) {
    size = AREA(placed.LayWidth(), placed.LayHeight(), placed.LayWidth(), placed.LayHeight());
    return 1;
  }
  return 0;
}

void FILM::SetPlacement(AREA box, AREA seen, PAIR shift, int, unsigned) {
  bool moved = box != placed;
  // Stored before Build, which passes the placed size to the new player. While Build fails, each
  // later placement tries again.
  placed = box;
  visible = seen;
  offset = shift;
  if (!built)
    Build(0);
  else if (moved)
    SetArea(AREA(0, 0, box.LayWidth(), box.LayHeight()));
}

void FILM::ReadParameters() {
  ForEachEmbedParameter(document->element, [this](const TEXT<char16_t>& name, const TEXT<char16_t>* value) {
    if (value) TakeParameter(name, *value);
  });
}

int FILM::Build(unsigned) {
  DCMT& d = *document;
  // An element that now shows another document gets no player for this one.
  if (d.element && d.element->document != &d) return 0;
  // A player is configured once; with one present, the whole setup is skipped and only the built
  // mark is renewed.
  if (!gif && !movie && Configure(d.format)) {
    TEXT<char> full;
    d.address.LayFullAddress(full);
    ADDR hold = d.address.entry;  // the full address stays while the player keeps it
    SetAddress(full.data ? full.data : "", d.address.fragment.data, int(d.address.flags & LocalSchemes));
    if (placed.IsValid()) SetArea(AREA(0, 0, placed.LayWidth(), placed.LayHeight()));
    ReadParameters();
    // Comes after the parameters, because the element's ground colour serves only when they set no
    // background, shown by a negative value. The mask keeps the 24 colour bits.
    if (LayBackground() < 0 && d.element && d.element->ground) SetBackground(int(d.element->ground & 0xFFFFFF));
    TakeSettings(MOVIE_SOUNDS, Global.settings.playSounds);
    // Bytes received before the player existed are handed over here, unless OnDataReady already
    // had them accepted.
    if (!sourceTaken && d.dataLock.On()) {
      if (d.bytes.count > 0 && d.bytes.count <= 0x7FFFFFFF)
        sourceTaken = uint8_t(TakeSource(d.bytes.data, int(d.bytes.count), d.format, nullptr, 1));
      d.dataLock.Off();
    }
    d.ClearStateFlags(StateChanged);
    d.SetStateFlags(StateBuilt);
    // Started last, so the worker finds address, parameters, settings and source in place.
    Activate(0);
  }
  built = gif || movie;
  return built;
}

void FILM::Render(GRPH& context, unsigned opacity, unsigned flags) {
  if (!lock.On()) return;
  // The slide is fetched and drawn under one hold of the lock, so the worker cannot change it
  // midway. An unbuilt movie or an inactive document draws nothing.
  PXMP* slide = built && !document->IsInactive() ? LaySlide() : nullptr;
  if (slide && slide->IsValid()) PNTR::RenderImage(*slide, context, placed, visible, 0.0, opacity, 0, flags);
  lock.Off();
}

int FILM::HandleEvent(EVNT& event) {
  // Pointer positions are changed in place to the movie's own coordinates: x 130 over a box at
  // left 100 with offset 5 becomes 35. Other events pass unchanged.
  if (event.kind == EvntPress || event.kind == EvntRelease || event.kind == EvntMove) {
    CRSR_EVNT& pointer = reinterpret_cast<CRSR_EVNT&>(event);
    pointer.x = pointer.x - placed.left + offset.x;
    pointer.y = pointer.y - placed.top + offset.y;
  }
  int consumed = ANMT::HandleEvent(event);
  // A consumed event may have changed what the movie shows, so the player is woken instead of
  // finishing its wait.
  if (consumed) WakePlayer();
  return consumed;
}

int FILM::Export(TEXT<char16_t>& path) {
  if (!document->navigator || !HandlerNavigation.exportCache) return 0;
  return HandlerNavigation.exportCache(document->navigator, document, path);
}

int FILM::Replicate(FGRT* other) {
  FILM* from = other ? static_cast<FILM*>(*other) : nullptr;
  if (!from) return 0;
  // Only the placement is taken over; the copy builds its own player when it is placed.
  placed = from->placed;
  return 1;
}

// ---- the player's call-backs --------------------------------------------------------

// Frames reach the page as an area to repaint; the page's repaint calls Render,
// which draws the host's picture under the host lock.
void FILM::ShowFrame(PXMP&, LIST<AREA>& changed) {
  DCMT& d = *document;
  // A document gone inactive ends the playing for good, while one whose element has no layout only
  // pauses it.
  if (d.IsInactive()) {
    command = MOVIE_STOP;
    return;
  }
  if (!d.element || !d.element->layout) {
    command = MOVIE_PAUSE;
    return;
  }
  if (!d.page) return;
  AREA shown(placed.left + offset.x, placed.top + offset.y, placed.right + offset.x, placed.bottom + offset.y);
  PBLC* page = d.page;
  // Each long carries two coordinates: left 10 and top 20 make 0xA00000014. The cast to uint32_t
  // keeps a negative lower value from spreading its sign bits over the upper one.
  page->PostMessage(MsgRepaintArea, PBLC::Superseded, long(shown.left) << 32 | uint32_t(shown.top),
                    long(shown.right) << 32 | uint32_t(shown.bottom));
  if (movie) changed.Erase();
}

int FILM::FetchDocument(const char* text, unsigned kind, unsigned, const char* target, unsigned method) {
  DCMT& d = *document;
  DCMT* pageDocument = d.page ? d.page->document : nullptr;
  if (!pageDocument || !d.navigator || !HandlerNavigation.fetch || !text) return 0;
  WURI address;
  // Relative addresses resolve against the page's base, not against the movie's own address.
  const char* base = pageDocument->base.LayData();
  if (!address.Configure(text, base, (method & MethodPost) ? unsigned(WURI::RequestBody) : 0u)) return 0;
  unsigned format;
  if (kind == FETCH_MOVIE)
    format = FEED_MOVIE;
  else if (kind == FETCH_VARIABLES)
    format = FEED_VARIABLES;
  else if (address.flags & (WURI::Javascript | WURI::Fscommand))
    format = FormatDefaultScript;
  else
    format = address.extension.count ? SuffixToFormat(address.extension.data) : 0;
  // A movie's scripts run only for a movie of the page's own origin.
  if (format == FormatDefaultScript && !SameOrigin(d.address, pageDocument->address)) return 0;
  unsigned flags = (method & MethodPost) ? unsigned(FetchPostQuery) : 0u;
  HTML_ELMT* element = nullptr;
  // Movies, variables and scripts are bound to the movie's element; any other format is fetched
  // without one, leaving the target name to say where it goes.
  if (format == FEED_MOVIE || format == FEED_VARIABLES || format == FormatDefaultScript) {
    flags |= FetchToParent;
    element = d.element;
  }
  TEXT<char16_t> widened = Widen(target);
  return HandlerNavigation.fetch(d.navigator, address, format, flags, &d, d.page, element,
                                 widened.data ? widened.data : u"") != nullptr;
}

void FILM::ChangeCursor(int over) {
  PAGE* page = document->page;
  // Posted as a message instead of set directly; without a page or its layer the change is
  // dropped.
  if (page && page->layer) page->layer->PostMessage(MsgChangeCursor, over ? long(CursorOverButton) : 0L, 0);
}
