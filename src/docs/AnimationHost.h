// The animation host's numbers and the service that plays a host on a
// worker. The host's record itself is shared with the movie player
// (sys/MovieHost.h); its operations are defined in AnimationHost.cpp.
#pragma once
#include "core/Tag.h"
#include "sys/MovieHost.h"

// Messages and menu commands the host answers.
enum : unsigned {
  MsgPauseAnimation = 282,    // paused by the page
  MsgResumeAnimation = 283,   // resumed after a pause by the page
  CommandPause = 1373,
  CommandContinue = 1374,
  CommandStepByStep = 1375,
  CommandRestart = 1376,
};

// Tags of the value service 19 takes: a movie handler or a bare host.
constexpr uint32_t FilmTag = Tag4("FILM");
constexpr uint32_t AnimationTag = Tag4("ANMT");

// Attaches service 19 (play an animation host on its worker).
void RegisterAnimationService();

// Tests point the host at another bundle; null: the program's "lib/kinetor.so".
void SetMovieBundlePath(const char* path);
// Tests: the next movie looks for the bundle again (one opened stays open).
void ForgetMovieFactory();
