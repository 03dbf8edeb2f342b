// The movie bundle for a test: the fixture bundle's record of the calls its
// players get, and a start from the bundle a test names.
#pragma once
#include <dlfcn.h>

#include "docs/AnimationHost.h"
#include "fixtures/MovieFixture.h"

// The fixture's record; null while the fixture bundle is not open.
inline MOVIE_FIXTURE_LOG* FixtureLog() {
  void* bundle = dlopen(MOVIE_FIXTURE, RTLD_LAZY | RTLD_NOLOAD);
  if (!bundle) return nullptr;
  auto log = reinterpret_cast<MOVIE_FIXTURE_LOG_FN>(dlsym(bundle, "MovieFixtureLog"));
  dlclose(bundle);  // the hold NOLOAD took: the bundle stays open
  return log ? log() : nullptr;
}

// Whatever ran before, the next movie looks for this bundle and the
// fixture's record starts empty.
inline void UseMovieBundle(const char* path) {
  ForgetMovieFactory();
  SetMovieBundlePath(path);
  if (MOVIE_FIXTURE_LOG* log = FixtureLog()) *log = MOVIE_FIXTURE_LOG{};
}
