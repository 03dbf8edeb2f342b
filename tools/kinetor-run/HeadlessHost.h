// A headless animation host for the movie-player bundle: it opens the
// bundle, makes a player with its factory, feeds it a movie, and runs the
// player's loop on a worker. ShowFrame copies the changed areas into the
// host's own pixmap; frames are stepped with the step command and a wake
// signal. FetchDocument records its calls and serves files of a folder;
// movie texts in system fonts are drawn with the shipped DejaVu faces.
#pragma once
#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "HostFonts.h"
#include "imaging/Pixmap.h"
#include "sys/MovieHost.h"

class HEADLESS_HOST : public ANMT {
public:
  struct FETCH {
    std::string address, target;
    unsigned kind, flags, method;
  };

  FLSH_BASE* player = nullptr;
  PXMP image;                   // what the host has been shown
  std::vector<AREA> shownAreas;  // every area ShowFrame copied, in order
  std::vector<FETCH> fetches;
  std::string fetchFolder;       // kinds 2 and 4 read files from here
  int shows = 0;
  bool pauseOnShow = false;  // ShowFrame writes the paused command, as a host without a view does
  HOST_FONTS fonts;
  std::vector<std::u16string> drawnTexts;  // every text RenderText drew, in order

  explicit HEADLESS_HOST(const char16_t* fontFolder = nullptr) : fonts(fontFolder) {}

  ~HEADLESS_HOST() override { Stop(); delete player; }

  // Opens the bundle once per process and makes a player; empty on success,
  // else what failed.
  std::string Open(const char* library, PAIR size, const char* address) {
    static FLASH_MOVIE_FACTORY factory = nullptr;
    if (!factory) {
      void* handle = dlopen(library, RTLD_LAZY);
      if (!handle) return std::string("dlopen: ") + dlerror();
      factory = reinterpret_cast<FLASH_MOVIE_FACTORY>(dlsym(handle, "FlashMovieFactory"));
      if (!factory) return "no FlashMovieFactory";
    }
    player = factory();
    if (!player) return "no player";
    if (!player->Configure(this)) return "Configure failed";
    player->SetAddress(address, nullptr, 1);
    if (!lock.On()) return "lock";
    int sized = player->SetDimensions(size);
    lock.Off();
    if (!sized) return "SetDimensions failed";
    if (!image.Configure(size.x, size.y, 32, 0, 0)) return "no image";
    std::memset(image.raster, 0, size_t(image.rasterSize));
    return "";
  }

  int Feed(const unsigned char* data, long size, uint32_t kind = FEED_MOVIE, const char* target = "") {
    if (!lock.On()) return 0;
    FEED feed;
    feed.kind = kind;
    feed.target.Load(target);
    int ok = feed.bytes.Load(data, size) != nullptr && feeds.AppendItem(&feed);
    lock.Off();
    Wake();
    return ok;
  }

  // Starts the loop with the given command word (3: paused).
  int Start(uint32_t word) {
    command = word;
    worker.host = this;
    if (!worker.Launch(Routine)) return 0;
    return worker.Submit(1, nullptr, VRNT(), VRNT(), 0, 0, 0, nullptr) != 0;
  }

  void Stop() {
    if (!worker.thread) return;
    command = MOVIE_STOP;
    Wake();
    worker.Terminate(60000);
  }

  void Wake() {
    WAKE* w = worker.externalWake ? worker.externalWake : &worker.ownWake;
    w->Signal();
  }

  // Waits until ShowFrame ran more than `count` times; 0 when it never does
  // (a guard against hanging, far beyond any frame).
  int WaitShows(int count) {
    std::unique_lock<std::mutex> g(m);
    return cv.wait_for(g, std::chrono::seconds(120), [&] { return shows > count; });
  }

  // Plays one frame and pauses: the step command and a wake.
  int Step() {
    int before = Shows();
    command = MOVIE_STEP;
    Wake();
    return WaitShows(before);
  }

  int Shows() {
    std::lock_guard<std::mutex> g(m);
    return shows;
  }

  void ShowFrame(PXMP& canvas, LIST<AREA>& areas) override {
    std::lock_guard<std::mutex> g(m);
    if (lock.On()) {
      for (AREA* a = areas.FirstItem(); a; a = areas.NextItem()) {
        AREA r = *a;
        r.Clip(AREA(0, 0, canvas.width, canvas.height));
        r.Clip(AREA(0, 0, image.width, image.height));
        if (!r.IsValid()) continue;
        for (int y = r.top; y < r.bottom; y++)
          std::memcpy(image.Row(y) + r.left * 4, canvas.Row(y) + r.left * 4, size_t(r.LayWidth()) * 4);
        shownAreas.push_back(r);
      }
      lock.Off();
    }
    areas.Erase();
    if (pauseOnShow) command = MOVIE_PAUSED;
    shows++;
    cv.notify_all();
  }

  // Records the call; serves movies and variables from the fetch folder by
  // the address's last component, fed back to the target.
  int FetchDocument(const char* address, unsigned kind, unsigned flags, const char* target,
                    unsigned method) override {
    fetches.push_back({address ? address : "", target ? target : "", kind, flags, method});
    if (!address || fetchFolder.empty() || (kind != FETCH_MOVIE && kind != FETCH_VARIABLES)) return 0;
    const char* slash = std::strrchr(address, '/');
    std::string path = fetchFolder + "/" + (slash ? slash + 1 : address);
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    std::vector<unsigned char> bytes;
    unsigned char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    return Feed(bytes.data(), long(bytes.size()), kind == FETCH_MOVIE ? FEED_MOVIE : FEED_VARIABLES,
                target ? target : "");
  }

  FREE_FONT* GrantFont(const char16_t* family, unsigned kind, unsigned style, int size, const char*) override {
    return fonts.Grant(family, kind, style, size);
  }
  int RenderText(TEXT<char16_t>& text, FREE_FONT* font, int colour, PXMP& target, int x, int y) override {
    {
      std::lock_guard<std::mutex> g(m);
      drawnTexts.emplace_back(text.data ? text.data : u"", size_t(text.count));
    }
    return fonts.Render(text, font, colour, target, x, y);
  }
  void ReleaseFont(FREE_FONT* font) override { fonts.Release(font); }

private:
  struct WORKER : SPWN {
    HEADLESS_HOST* host = nullptr;
  };
  static void* Routine(void* p) {
    WORKER& w = *static_cast<WORKER*>(static_cast<SPWN*>(p));
    if (w.OnStart()) {
      for (;;) {
        SPWN::RQST job;
        unsigned id = w.TakeJob(job);
        int result = job.code ? w.host->player->Play(&w) : 0;
        if (!w.EndJob(id, job, result)) break;
      }
    }
    w.OnExit();
    return nullptr;
  }

  WORKER worker;
  std::mutex m;
  std::condition_variable cv;
};
