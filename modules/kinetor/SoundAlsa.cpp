// The system's audio through ALSA's default device, bound at run time so that
// a machine without ALSA still plays (silently).
#include <dlfcn.h>

#include <new>
#include <string>

#include "Sound.h"

namespace {

// Entry points filled in by OpenAlsaSink. No ALSA header checks these signatures, so they have to
// be kept equal to the library's by hand.
struct ALSA {
  int (*open)(void**, const char*, int, int);
  int (*setParams)(void*, int, int, unsigned, unsigned, int, unsigned);
  long (*avail)(void*);
  long (*write)(void*, const void*, unsigned long);
  int (*recover)(void*, int, int);
  int (*drop)(void*);
  int (*prepare)(void*);
  int (*close)(void*);
};

// Values of ALSA's own constants, spelled out because its header is not included.
enum { StreamPlayback = 0, NonBlocking = 1, FormatS16LE = 2, AccessInterleaved = 3 };

// Owns the `pcm` handle and closes it, but only borrows the function table, which is static and
// outlives it.
class ALSA_SINK : public AUDIO_SINK {
public:
  ALSA& alsa;
  void* pcm;
  ALSA_SINK(ALSA& a, void* p) : alsa(a), pcm(p) {}
  ~ALSA_SINK() override { alsa.close(pcm); }
  // Takes what the device has room for now, never waiting.
  long Play(const unsigned char* data, unsigned long size) override {
    long room = alsa.avail(pcm);
    if (room < 0) {
      // A negative count is an error code, such as an underrun; recovery is tried once before
      // giving up for this call.
      alsa.recover(pcm, int(room), 1);
      room = alsa.avail(pcm);
      if (room < 0) return 0;
    }
    // ALSA counts frames of 4 bytes: 58564 bytes offered with room for 2000 frames sends 8000
    // bytes.
    unsigned long frames = size / 4 < (unsigned long)room ? size / 4 : (unsigned long)room;
    if (!frames) return 0;
    long written = alsa.write(pcm, data, frames);
    if (written < 0) {
      alsa.recover(pcm, int(written), 1);
      // Reporting nothing taken makes the mixer offer the same bytes again.
      return 0;
    }
    return written * 4;
  }
  void Stop() override {
    alsa.drop(pcm);
    // Dropping discards queued sound and stops the stream; it must be prepared before it accepts
    // writes again.
    alsa.prepare(pcm);
  }
};

}  // namespace

AUDIO_SINK* OpenAlsaSink(unsigned frequency, std::string& failure) {
  static ALSA alsa;
  static int bound = 0;
  if (!bound) {
    void* library = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (!library) {
      failure = "no ALSA library";
      return nullptr;
    }
    void** slots[] = {reinterpret_cast<void**>(&alsa.open),    reinterpret_cast<void**>(&alsa.setParams),
                      reinterpret_cast<void**>(&alsa.avail),   reinterpret_cast<void**>(&alsa.write),
                      reinterpret_cast<void**>(&alsa.recover), reinterpret_cast<void**>(&alsa.drop),
                      reinterpret_cast<void**>(&alsa.prepare), reinterpret_cast<void**>(&alsa.close)};
    const char* names[] = {"snd_pcm_open", "snd_pcm_set_params", "snd_pcm_avail",   "snd_pcm_writei",
                           "snd_pcm_recover", "snd_pcm_drop",     "snd_pcm_prepare", "snd_pcm_close"};
    // Slots and names pair up by index, so both lists need the same order. `bound` is set only
    // after all eight resolve; until then each call tries again.
    for (int i = 0; i < 8; i++)
      if (!(*slots[i] = dlsym(library, names[i]))) {
        failure = std::string("ALSA lacks ") + names[i];
        return nullptr;
      }
    bound = 1;
  }
  void* pcm = nullptr;
  if (alsa.open(&pcm, "default", StreamPlayback, NonBlocking) < 0 || !pcm) {
    failure = "no ALSA device";
    return nullptr;
  }
  if (alsa.setParams(pcm, FormatS16LE, AccessInterleaved, 2, frequency, 1, 200000) < 0) {
    // No sink owns the handle yet, so it is closed here.
    alsa.close(pcm);
    failure = "the ALSA device refuses 16-bit stereo";
    return nullptr;
  }
  auto* sink = new (std::nothrow) ALSA_SINK(alsa, pcm);
  if (!sink) alsa.close(pcm);
  return sink;
}
