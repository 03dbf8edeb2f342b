// The movie handler: parameters from attributes and PARAM children, building
// once per area, the starting command, frames shown by the page, pointer
// events, the movie's fetches through the navigator, and a real movie played
// by kinetor on the handler's worker under the test clock.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

#include "../kinetor/ActionWriter.h"
#include "../kinetor/SwfWriter.h"
#include "composer/Composer.h"
#include "core/Clock.h"
#include "docs/ContentHandlers.h"
#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "MovieKit.h"
#include "html/HtmlElement.h"
#include "html/HtmlRegistry.h"
#include "sys/Graphics.h"
#include "widgets/Globals.h"

namespace {

HASH<TEXT<char16_t> > Atoms;
ATOM* Atom(const char16_t* text) {
  if (!Atoms.IsValid()) Atoms.Configure(64, 0);
  return Atoms.GrantItem(TEXT<char16_t>(text));
}

// An OBJECT element with attributes of its own and PARAM children, shown by
// a layout box.
struct ObjectElement {
  HTML_ELMT object;
  std::vector<HTML_ELMT*> params;
  int box = 0;

  ObjectElement() {
    object.tag = HTML_TAG_OBJECT;
    object.layout = &box;
  }
  ~ObjectElement() {
    object.branch = nullptr;
    object.layout = nullptr;
    for (HTML_ELMT* p : params) {
      p->stem = p->peer = nullptr;
      delete p;
    }
  }
  void Attribute(const char16_t* name, const char16_t* value) { object.SetProperty(Atom(name), Atom(value)); }
  void Param(const char16_t* name, const char16_t* value) {
    HTML_ELMT* p = new HTML_ELMT;
    p->tag = HTML_TAG_PARAM;
    if (name) p->slots[HTML_RGST::FindKey(HTML_TAG_PARAM, u"name")] = Atom(name);
    if (value) p->slots[HTML_RGST::FindKey(HTML_TAG_PARAM, u"value")] = Atom(value);
    p->stem = &object;
    if (params.empty())
      object.branch = p;
    else
      params.back()->peer = p;
    params.push_back(p);
  }
};

// A movie document as the navigator makes one for an element.
struct Movie {
  DCMT document;
  FILM* film = nullptr;

  Movie(const char* address, unsigned format, HTML_ELMT* element) {
    WURI uri;
    uri.Configure(address, nullptr, 0);
    document.Configure(uri, format, 0, nullptr, nullptr, element, nullptr, 0, 0);
    if (element) element->document = &document;
    FGRT* made = document.Specialize(nullptr, 0);
    film = made ? static_cast<FILM*>(*made) : nullptr;
  }
  ~Movie() {
    if (document.element) document.element->document = nullptr;
  }
};

struct Settings {
  uint8_t swf = Global.settings.playSwf, gif = Global.settings.playGif;
  ~Settings() {
    Global.settings.playSwf = swf;
    Global.settings.playGif = gif;
  }
};

// What the handlers' fetches asked the navigator for.
struct FETCHED {
  std::string address;
  unsigned format, flags;
  DCMT* parent;
  HTML_ELMT* element;
  std::u16string target;
};
std::vector<FETCHED> Fetched;
DCMT FetchedDocument;

DCMT* RecordFetch(NVGT*, WURI& address, unsigned format, unsigned flags, DCMT* parent, PAGE*, HTML_ELMT* element,
                  const char16_t* target) {
  TEXT<char> full;
  address.LayFullAddress(full);
  Fetched.push_back({full.data ? full.data : "", format, flags, parent, element, target});
  return &FetchedDocument;
}

}  // namespace

TEST(MovieHandler, AParamBeatsAnAttributeOfTheSameName) {
  UseMovieBundle(MOVIE_FIXTURE);
  Settings keep;
  Global.settings.playSwf = 1;
  ObjectElement element;
  element.Attribute(u"loop", u"true");
  element.Attribute(u"quality", u"high");
  element.Param(u"loop", u"false");
  element.Param(nullptr, u"ignored");
  element.Param(u"menu", u"true");
  Movie movie("http://example.com/m.swf", 0x20020002, &element.object);
  ASSERT_NE(movie.film, nullptr);
  EXPECT_EQ(movie.document.presentation & ShowFilm, unsigned(ShowFilm));
  ASSERT_EQ(movie.film->Build(0), 1);
  // loop cleared by its PARAM, quality high, menu set by a PARAM.
  EXPECT_EQ(movie.film->movie->settings.load() & (MOVIE_LOOP | MOVIE_HIGH_QUALITY | MOVIE_MENU),
            unsigned(MOVIE_HIGH_QUALITY | MOVIE_MENU));
  MOVIE_FIXTURE_LOG* log = FixtureLog();
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(std::string(log->address), "http://example.com/m.swf");
  EXPECT_EQ(log->addressFlags, 0);  // not a local address
  movie.film->Terminate();
}

TEST(MovieHandler, TheSameAreaTwiceBuildsOnceAndSizesOnce) {
  UseMovieBundle(MOVIE_FIXTURE);
  ObjectElement element;
  Movie movie("file:///movies/m.swf", 0x20020002, &element.object);
  MOVIE_FIXTURE_LOG* log = nullptr;
  movie.film->SetPlacement(AREA(10, 20, 110, 70), AREA(10, 20, 110, 70), PAIR(), 0, 0);
  log = FixtureLog();
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->factoryCalls, 1);
  EXPECT_EQ(log->dimensionCalls, 1);
  EXPECT_EQ(log->width, 100);
  EXPECT_EQ(log->height, 50);
  EXPECT_NE(log->addressFlags, 0);  // a local address
  movie.film->SetPlacement(AREA(10, 20, 110, 70), AREA(10, 20, 110, 70), PAIR(), 0, 0);
  EXPECT_EQ(log->factoryCalls, 1);
  EXPECT_EQ(log->dimensionCalls, 1);
  movie.film->SetPlacement(AREA(0, 0, 40, 30), AREA(0, 0, 40, 30), PAIR(), 0, 0);
  EXPECT_EQ(log->factoryCalls, 1);
  EXPECT_EQ(log->dimensionCalls, 2);
  EXPECT_EQ(log->width, 40);
  // The player's size wins over the area's.
  AREA size;
  ASSERT_EQ(movie.film->Planify(size), 1);
  EXPECT_EQ(size, AREA(40, 30, 40, 30));
  EXPECT_EQ(movie.film->sizedByPlayer, 1);
}

// Before a player has read the movie (here: none can be made), the layout
// takes the stage's size from the received header, plain or compressed.
TEST(MovieHandler, TheStageSizeComesFromTheHeaderBeforeThePlayerReadsIt) {
  UseMovieBundle("/nonexistent/kinetor.so");
  auto movie = [](int widthPx, int heightPx) {
    swf::Movie m;
    m.width = 20 * widthPx;
    m.height = 20 * heightPx;
    m.Add(swf::ShowFrame()).Add(swf::End());
    return m;
  };
  const swf::Bytes png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 1, 0};
  const swf::Bytes plain = movie(160, 120).Plain();
  struct CASE {
    const char* what;
    swf::Bytes bytes;
    int planned, width, height;
  } cases[] = {
      {"plain", plain, 1, 160, 120},
      {"compressed", movie(321, 47).Compressed(), 1, 321, 47},
      {"large", movie(4000, 3).Plain(), 1, 4000, 3},
      {"cut in the rectangle", swf::Bytes(plain.begin(), plain.begin() + 10), 0, 0, 0},
      {"the signature alone", swf::Bytes(plain.begin(), plain.begin() + 8), 0, 0, 0},
      {"not a movie", png, 0, 0, 0},
      {"an empty stage", movie(0, 0).Plain(), 0, 0, 0},
  };
  for (const CASE& c : cases) {
    ObjectElement element;
    Movie shown("http://example.com/m.swf", 0x20020002, &element.object);
    ASSERT_NE(shown.film, nullptr);
    shown.document.AppendBytes(c.bytes.data(), long(c.bytes.size()));
    AREA size;
    EXPECT_EQ(shown.film->Planify(size), c.planned) << c.what;
    if (c.planned) {
      EXPECT_EQ(size, AREA(c.width, c.height, c.width, c.height)) << c.what;
    }
  }
}

TEST(MovieHandler, PlayingSwitchedOffStartsWithOneFrame) {
  UseMovieBundle(MOVIE_FIXTURE);
  Settings keep;
  for (int play : {0, 1}) {
    Global.settings.playSwf = uint8_t(play);
    ObjectElement element;
    Movie movie("http://example.com/m.swf", 0x20020002, &element.object);
    movie.film->Build(0);
    // Play leaves a single step as it is and turns anything else to running.
    EXPECT_EQ(movie.film->command.load(), play ? unsigned(MOVIE_RUN) : unsigned(MOVIE_STEP));
    movie.film->Terminate();
  }
}

TEST(MovieHandler, WithoutTheBundleNothingIsBuilt) {
  UseMovieBundle("/nonexistent/kinetor.so");
  ObjectElement element;
  Movie movie("http://example.com/m.swf", 0x20020002, &element.object);
  EXPECT_EQ(movie.film->Build(0), 0);
  EXPECT_EQ(movie.film->IsValid(), 0);
  AREA size(1, 2, 3, 4);
  EXPECT_EQ(movie.film->Planify(size), 0);
}

TEST(MovieHandler, FramesPauseWithoutALayoutBoxAndStopWhenInactive) {
  UseMovieBundle(MOVIE_FIXTURE);
  ObjectElement element;
  Movie movie("http://example.com/m.swf", 0x20020002, &element.object);
  PXMP frame;
  LIST<AREA> changed;
  element.object.layout = nullptr;
  movie.film->ShowFrame(frame, changed);
  EXPECT_EQ(movie.film->command.load(), unsigned(MOVIE_PAUSE));
  MSSG_EVNT resume{};
  resume.kind = EvntMessage;
  resume.code = MsgResumeAnimation;
  EXPECT_EQ(movie.film->HandleEvent(reinterpret_cast<EVNT&>(resume)), 1);
  EXPECT_EQ(movie.film->command.load(), unsigned(MOVIE_STEP_RUN));
  movie.document.SetStateFlags(StateInactive);
  movie.film->ShowFrame(frame, changed);
  EXPECT_EQ(movie.film->command.load(), unsigned(MOVIE_STOP));
}

TEST(MovieHandler, PointerEventsReachThePlayerInMovieCoordinates) {
  UseMovieBundle(MOVIE_FIXTURE);
  ObjectElement element;
  Movie movie("http://example.com/m.swf", 0x20020002, &element.object);
  movie.film->SetPlacement(AREA(100, 50, 300, 150), AREA(100, 50, 300, 150), PAIR(5, 7), 0, 0);
  CRSR_EVNT press{};
  press.kind = EvntPress;
  press.x = 130;
  press.y = 60;
  EXPECT_EQ(movie.film->HandleEvent(reinterpret_cast<EVNT&>(press)), 1);
  movie.film->Terminate();
  MOVIE_EVNT taken;
  // The player may have taken it already; then the fixture counted it.
  if (movie.film->pipe && movie.film->pipe->Take(taken)) {
    EXPECT_EQ(taken.pointer.x, 35);
    EXPECT_EQ(taken.pointer.y, 17);
  } else {
    EXPECT_EQ(FixtureLog()->events, 1);
  }
}

// A movie's requests go through the navigator with the movie as the parent;
// its scripts run only from the page's own origin.
TEST(MovieHandler, FetchesGoThroughTheNavigatorWithTheMovieAsParent) {
  DCMT pageDocument;
  WURI pageAddress;
  pageAddress.Configure("http://site.example/page.html", nullptr, 0);
  pageDocument.Configure(pageAddress, FormatHtml, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
  FGRT* made = pageDocument.Specialize(nullptr, 0);
  ASSERT_NE(made, nullptr);
  PAGE* page = static_cast<PAGE*>(*made);
  ASSERT_NE(page, nullptr);
  HandlerNavigation.fetch = RecordFetch;
  NVGT* navigator = reinterpret_cast<NVGT*>(&pageDocument);  // only passed on

  ObjectElement element;
  struct CASE {
    const char* movie;
    const char* address;
    unsigned kind, method;
    int fetched;
    std::string full;
    unsigned format, flags;
    bool element;
  } cases[] = {
      {"http://site.example/m.swf", "clip.swf", FETCH_MOVIE, 0, 1, "http://site.example/clip.swf", 0x20020002,
       FetchToParent, true},
      {"http://site.example/m.swf", "vars.txt", FETCH_VARIABLES, 2, 1, "http://site.example/vars.txt",
       0x82000002, FetchToParent | FetchPostQuery, true},
      {"http://site.example/m.swf", "other.html", FETCH_DOCUMENT, 0, 1, "http://site.example/other.html",
       FormatHtml, 0, false},
      {"http://site.example/m.swf", "javascript:alert(1)", FETCH_DOCUMENT, 0, 1, "", FormatDefaultScript,
       FetchToParent, true},
      {"http://ads.example/m.swf", "javascript:alert(1)", FETCH_DOCUMENT, 0, 0, "", 0, 0, false},
      {"http://site.example:8080/m.swf", "javascript:alert(1)", FETCH_DOCUMENT, 0, 0, "", 0, 0, false},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::string(c.movie) + " " + c.address);
    Fetched.clear();
    Movie movie(c.movie, 0x20020002, &element.object);
    movie.document.page = page;
    movie.document.navigator = navigator;
    EXPECT_EQ(movie.film->FetchDocument(c.address, c.kind, 0, "_level1", c.method), c.fetched);
    ASSERT_EQ(Fetched.size(), size_t(c.fetched));
    if (!c.fetched) continue;
    if (!c.full.empty()) {
      EXPECT_EQ(Fetched[0].address, c.full);
    }
    EXPECT_EQ(Fetched[0].format, c.format);
    EXPECT_EQ(Fetched[0].flags, c.flags);
    EXPECT_EQ(Fetched[0].parent, &movie.document);
    EXPECT_EQ(Fetched[0].element, c.element ? &element.object : nullptr);
    EXPECT_EQ(Fetched[0].target, u"_level1");
    movie.document.page = nullptr;
  }
  HandlerNavigation.fetch = nullptr;
  // Without a page there is nothing to fetch for.
  Movie alone("http://site.example/m.swf", 0x20020002, &element.object);
  EXPECT_EQ(alone.film->FetchDocument("clip.swf", FETCH_MOVIE, 0, "", 0), 0);
}

namespace {

// A movie the real player plays on the handler's own worker, drawn into a
// 40 x 30 picture; it is stopped and its worker ended when it goes.
struct PLAYING {
  ObjectElement element;
  Movie movie{"http://example.com/m.swf", 0x20020002, &element.object};
  PXMP target;
  GRPH context;

  // Hands over the whole movie, places it over the picture and starts it.
  void Start(const swf::Bytes& bytes) {
    movie.document.AppendBytes(bytes.data(), long(bytes.size()));
    movie.document.state = DocumentComplete;
    ClockTimerQueued(&movie.film->worker.ownWake);
    started = true;
    movie.film->SetPlacement(AREA(0, 0, 40, 30), AREA(0, 0, 40, 30), PAIR(), 0, 0);
    ASSERT_EQ(movie.film->IsValid(), 1);
    AdvanceClock(0);
    ASSERT_EQ(target.Configure(40, 30, 32, 0, 0), 1);
    ASSERT_EQ(context.Configure(target), 1);
  }
  // The colour (0xRRGGBB) at the picture's centre, the frame painted over `ground`.
  unsigned Centre(TINT ground) {
    target.Fill(ground);
    movie.film->Render(context, 255, 0);
    const TINT& c = reinterpret_cast<const TINT*>(target.Row(15))[20];
    return unsigned(c.red << 16 | c.green << 8 | c.blue);
  }
  ~PLAYING() {
    if (!started) return;
    movie.film->Cancel();
    movie.film->Terminate();
    ClockJobEnded(&movie.film->worker.ownWake);
  }

private:
  bool started = false;
};

}  // namespace

// The real player on the handler's own worker: the movie's frames follow its
// frame rate on the test clock and Render paints the current one.
TEST(MovieHandler, KinetorPlaysAMovieOnTheHandlersWorker) {
  UseMovieBundle(KINETOR_LIBRARY);
  Settings keep;
  Global.settings.playSwf = 1;
  UseTestClock();
  swf::Movie m;
  m.width = 20 * 40;
  m.height = 20 * 30;
  m.rate = 0x0A00;  // 10 frames a second
  m.frames = 2;
  auto rect = [](int id, uint32_t colour) { return swf::SolidBox(id, colour, 800, 600); };
  // A red stage in the first frame, a blue one in the second.
  m.Add(swf::Background(0xFFFFFF)).Add(rect(1, 0xFF0000)).Add(rect(2, 0x0000FF));
  m.Add(swf::PlaceObject2(1, 1)).Add(swf::ShowFrame());
  m.Add(swf::RemoveObject2(1)).Add(swf::PlaceObject2(2, 2)).Add(swf::ShowFrame()).Add(swf::End());
  swf::Bytes bytes = m.Plain();

  PLAYING playing;
  ASSERT_NO_FATAL_FAILURE(playing.Start(bytes));
  EXPECT_EQ(playing.movie.film->LayFrameCount(), 2);
  EXPECT_EQ(playing.Centre(TINT{255, 0, 0, 0}), 0xFF0000u);
  AdvanceClock(100);
  EXPECT_EQ(playing.Centre(TINT{255, 0, 0, 0}), 0x0000FFu);
}

// A page's composer paints a movie through the content painter the handler
// registers: the first paint builds the player in the element's box, later
// ones draw its current frame there; a document without a movie is left to
// the picture path.
TEST(MovieHandler, ThePagesPainterBuildsAndDrawsTheMovie) {
  struct BARE_HOST : CMPS_HOST {
    HTML_TREE* LayTree() override { return nullptr; }
    STYL_MNGR* LayStyles() override { return nullptr; }
    FREE_TYPE* LayFonts() override { return nullptr; }
    int HasLayer() override { return 0; }
    AREA TakeLayerArea() override { return AREA(); }
  } host;
  UseMovieBundle(KINETOR_LIBRARY);
  Settings keep;
  Global.settings.playSwf = 1;
  UseTestClock();
  swf::Movie m;
  m.width = 20 * 40;
  m.height = 20 * 30;
  swf::Shape sh;
  sh.Styles({0x00C040});
  sh.fillBits = 1;
  sh.lineBits = 0;
  sh.Change(-1, 1, -1);
  sh.Box(0, 0, 800, 600);
  m.Add(swf::Background(0xFFFFFF)).Add(swf::Tag(2, sh.Tag(1, 0, 800, 0, 600)));
  m.Add(swf::PlaceObject2(1, 1)).Add(swf::ShowFrame()).Add(swf::End());
  swf::Bytes bytes = m.Plain();

  ObjectElement element;
  Movie movie("http://example.com/m.swf", 0x20020002, &element.object);
  movie.document.AppendBytes(bytes.data(), long(bytes.size()));
  movie.document.state = DocumentComplete;
  ClockTimerQueued(&movie.film->worker.ownWake);
  PXMP target;
  ASSERT_EQ(target.Configure(60, 50, 32, 0, 0), 1);
  GRPH context;
  ASSERT_EQ(context.Configure(target), 1);
  const AREA box(10, 12, 50, 42);
  auto at = [&](int x, int y) {
    const TINT& c = reinterpret_cast<const TINT*>(target.Row(y))[x];
    return unsigned(c.red << 16 | c.green << 8 | c.blue);
  };
  target.Fill(TINT{255, 0, 0, 0});
  ASSERT_EQ(host.PaintContent(&movie.document, context, box, AREA(), PAIR(), 255), 1);
  EXPECT_EQ(movie.film->IsValid(), 1);
  EXPECT_EQ(movie.film->placed, box);
  AdvanceClock(0);
  target.Fill(TINT{255, 0, 0, 0});
  ASSERT_EQ(host.PaintContent(&movie.document, context, box, AREA(), PAIR(), 255), 1);
  EXPECT_EQ(at(30, 27), 0x00C040u);
  // Only the element's box is painted.
  EXPECT_EQ(at(5, 27), 0u);
  EXPECT_EQ(at(30, 45), 0u);
  movie.film->Cancel();
  movie.film->Terminate();
  ClockJobEnded(&movie.film->worker.ownWake);

  Movie picture("http://example.com/p.png", 0, nullptr);
  EXPECT_EQ(host.PaintContent(&picture.document, context, box, AREA(), PAIR(), 255), 0);
}

// The real player's script as the program plays it: the first frame stops
// the movie and calls a method that a plain object borrowed from the main
// timeline; the method's jump moves that timeline on to its blue frame, as
// functions act on the clip they were defined in.
TEST(MovieHandler, KinetorMethodsActOnTheClipTheyWereDefinedIn) {
  UseMovieBundle(KINETOR_LIBRARY);
  Settings keep;
  Global.settings.playSwf = 1;
  UseTestClock();
  swf::Movie m;
  m.version = 6;
  m.width = 20 * 40;
  m.height = 20 * 30;
  m.rate = 0x0A00;
  m.frames = 2;
  auto rect = [](int id, uint32_t colour) { return swf::SolidBox(id, colour, 800, 600); };
  swf::Actions script;
  script.Op(0x07).DefineFunction("go", {}, swf::Actions().Push("2").GotoFrame2(1, 0));
  script.Set("o", [](swf::Actions& x) { x.Push(0).Op(0x43); });
  script.Get("o").Push("go").Get("go").Op(0x4F).Push(0).Get("o").Push("go").Op(0x52).Op(0x17);
  m.Add(swf::Background(0xFFFFFF)).Add(rect(1, 0xFF0000)).Add(rect(2, 0x0000FF));
  m.Add(swf::PlaceObject2(1, 1)).Add(swf::DoAction(script)).Add(swf::ShowFrame());
  m.Add(swf::RemoveObject2(1)).Add(swf::PlaceObject2(2, 2)).Add(swf::ShowFrame()).Add(swf::End());
  swf::Bytes bytes = m.Plain();

  PLAYING playing;
  ASSERT_NO_FATAL_FAILURE(playing.Start(bytes));
  AdvanceClock(100);
  AdvanceClock(100);
  EXPECT_EQ(playing.Centre(TINT{0, 255, 0, 0}), 0x0000FFu);
}
