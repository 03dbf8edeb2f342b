// Virtual displays for display-less runs and x11 tests, and the PNG pictures
// of windows they save.
#include "sys/SmokeRun.h"
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "core/Replace.h"
#include "sys/Platform.h"

// Spawns a private Xvfb server when a run has no display, and writes 32-bit pixels out as PNG
// files. StartSmokeRun decides from the environment, gets a server from StartVirtualDisplay and
// passes its number on through DISPLAY, so it must run before anything opens a display.
// StopSmokeRun later ends that server by the process id kept in SmokeServer. WriteArgbPng shares
// no state with the servers.
extern char** environ;

int StartVirtualDisplay(int& number, pid_t& pid, int width, int height) {
  number = -1;
  pid = 0;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return 0;
  char fd[16], screen[32];
  snprintf(fd, sizeof fd, "%d", fds[1]);
  snprintf(screen, sizeof screen, "%dx%dx24", width, height);
  const char* argv[] = {"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "-noreset", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The write end must survive exec: dup2 onto itself clears close-on-exec.
  posix_spawn_file_actions_adddup2(&actions, fds[1], fds[1]);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  int failed = posix_spawnp(&pid, "Xvfb", &actions, nullptr, (char* const*)argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's copy closed, a server that dies shows up as end of file in read, not as a
  // wait until the timeout.
  close(fds[1]);
  if (failed) {
    close(fds[0]);
    pid = 0;
    return 0;
  }
  // The server writes its display number once it listens, or closes the pipe
  // when it fails; on a loaded machine that may take many seconds.
  char digits[16];
  int got = 0;
  pollfd p{fds[0], POLLIN, 0};
  // The number may arrive in pieces, so bytes gather until a newline. Each poll waits up to 60 s
  // afresh, and at most 15 of the 16 bytes are filled, which leaves room for the terminator.
  while (got < int(sizeof digits) - 1 && poll(&p, 1, 60000) > 0) {
    ssize_t n = read(fds[0], digits + got, sizeof digits - 1 - got);
    if (n <= 0) break;
    got += int(n);
    if (memchr(digits, '\n', size_t(got))) break;
  }
  close(fds[0]);
  digits[got] = 0;
  // A timeout or an early exit leaves nothing read, and the child is then stopped and reaped.
  // Otherwise "99\n" gives 99, since atoi ends at the newline.
  if (got == 0 || digits[0] < '0' || digits[0] > '9') {
    StopVirtualDisplay(pid);
    pid = 0;
    return 0;
  }
  number = atoi(digits);
  return 1;
}

// Asks with SIGTERM, checks 100 times at 20 ms, about 2 s, then kills. Ids of zero or below are
// turned away because kill would signal whole groups of processes. The waitpid calls also reap the
// child, so no zombie stays.
void StopVirtualDisplay(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    usleep(20000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// ---- PNG -------------------------------------------------------------------------

static void Put32(unsigned char* p, unsigned long v) {
  // Big-endian, as PNG wants: 1440 (0x5A0) becomes 00 00 05 A0.
  p[0] = (unsigned char)(v >> 24);
  p[1] = (unsigned char)(v >> 16);
  p[2] = (unsigned char)(v >> 8);
  p[3] = (unsigned char)v;
}

static bool Chunk(FILE* f, const char* type, const unsigned char* data, unsigned long size) {
  unsigned char head[8];
  Put32(head, size);
  memcpy(head + 4, type, 4);
  unsigned long crc = crc32(0, head + 4, 4);
  // The CRC covers type and data but not the length. An empty chunk skips this call, because crc32
  // with a null buffer returns its start value and would lose the type's part.
  if (size) crc = crc32(crc, data, uInt(size));
  unsigned char tail[4];
  Put32(tail, crc);
  return fwrite(head, 1, 8, f) == 8 && (!size || fwrite(data, 1, size, f) == size) && fwrite(tail, 1, 4, f) == 4;
}

int WriteArgbPng(const char* path, const unsigned char* pixels, int width, int height, int rowBytes) {
  if (!path || !pixels || width <= 0 || height <= 0 || width > 20000 || height > 20000) return 0;
  // A row is one filter byte plus three bytes a pixel: 1440 x 900 takes 4321 * 900 = 3888900
  // bytes. The limit of 20000 keeps the largest size, 60001 * 20000, within 32 bits.
  unsigned long rawSize = (unsigned long)(width * 3 + 1) * height;
  unsigned char* raw = (unsigned char*)malloc(rawSize);
  uLongf packedSize = compressBound(rawSize);
  unsigned char* packed = (unsigned char*)malloc(packedSize);
  if (!raw || !packed) {
    free(raw);
    free(packed);
    return 0;
  }
  unsigned char* o = raw;
  for (int y = 0; y < height; ++y) {
    const unsigned char* s = pixels + (long)y * rowBytes;
    *o++ = 0;
    for (int x = 0; x < width; ++x, s += 4) {
      *o++ = s[1];
      *o++ = s[2];
      *o++ = s[3];
    }
  }
  bool ok = compress2(packed, &packedSize, raw, rawSize, 6) == Z_OK;
  free(raw);
  RPLC out;  // a screenshot that fails part way keeps the one before
  FILE* f = ok && out.OpenReplacing(path) ? out.file : nullptr;
  if (f) {
    unsigned char header[13];
    Put32(header, (unsigned long)width);
    Put32(header + 4, (unsigned long)height);
    header[8] = 8;   // bits per channel
    header[9] = 2;   // RGB
    header[10] = header[11] = header[12] = 0;
    // Commit stands last in the chain, so a short write before it leaves the new file uncommitted.
    ok = fwrite("\x89PNG\r\n\x1a\n", 1, 8, f) == 8 && Chunk(f, "IHDR", header, 13) &&
         Chunk(f, "IDAT", packed, packedSize) && Chunk(f, "IEND", nullptr, 0) && out.Commit();
  } else {
    ok = false;
  }
  free(packed);
  return ok ? 1 : 0;
}

// ---- display-less runs ----------------------------------------------------------------

static pid_t SmokeServer = 0;

int StartSmokeRun() {
  const char* want = getenv("VELUNOR_PLATFORM");
  if (want && !strcmp(want, "headless")) return 0;
  // A named display is used as it is: when it does not open the start fails
  // with a message, never quietly elsewhere.
  const char* named = getenv("DISPLAY");
  if (named && *named) return 0;
  int number;
  char display[32];
  if (StartVirtualDisplay(number, SmokeServer)) {
    snprintf(display, sizeof display, ":%d", number);
    setenv("DISPLAY", display, 1);
  } else {
    snprintf(display, sizeof display, "none (headless)");
  }
  // Set whether or not a server started, so the run is bounded either way; values already in the
  // environment are kept.
  if (!getenv("VELUNOR_HEADLESS_QUIT_MS")) setenv("VELUNOR_HEADLESS_QUIT_MS", "5000", 1);
  if (!getenv("VELUNOR_SCREENSHOT")) setenv("VELUNOR_SCREENSHOT", "velunor-screenshot.png", 1);
  fprintf(stderr, "No display: running on virtual display %s for %s ms; the first window goes to %s\n", display,
          getenv("VELUNOR_HEADLESS_QUIT_MS"), getenv("VELUNOR_SCREENSHOT"));
  return 1;
}

void StopSmokeRun() {
  StopVirtualDisplay(SmokeServer);
  SmokeServer = 0;
}
