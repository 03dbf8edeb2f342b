// Display-less runs and virtual displays: a run on a machine without a
// display starts its own virtual X server (Xvfb), saves a picture of the
// program's first window after a few seconds and ends the outermost loop.
#pragma once
#include <sys/types.h>

// Starts "Xvfb" on a free display number (the server picks it); sets nothing
// in the environment. 1 with the number and the server's process id, 0 when
// no server starts within 5 s (or Xvfb is not installed).
int StartVirtualDisplay(int& number, pid_t& pid, int width = 1440, int height = 900);
void StopVirtualDisplay(pid_t pid);

// main() calls StartSmokeRun() first, before SYST::Configure, and
// StopSmokeRun() last, after SYST::Terminate. When DISPLAY names a display,
// or VELUNOR_PLATFORM is headless, nothing happens (0). Otherwise a virtual
// display is started and DISPLAY set (else the headless backend runs), and
// the run is bounded: after
// VELUNOR_HEADLESS_QUIT_MS (default 5000) the first window is saved to
// VELUNOR_SCREENSHOT (default "velunor-screenshot.png" in the current folder)
// and message 257 ends the outermost loop. Returns 1 for such a run.
int StartSmokeRun();
void StopSmokeRun();

// A PNG file of 8-bit A,R,G,B rows (alpha ignored: the file is RGB). 1 when written.
int WriteArgbPng(const char* path, const unsigned char* pixels, int width, int height, int rowBytes);
