/*
 * Binds FFmpeg at run time, so that the player can start without it. InitializeAudioVideo holds
 * AudioVideoLock while OpenLibrary looks for a library and dlsym fills the AudioVideo table slot
 * by slot. AudioVideoActive is set only after the last name has resolved; until then each call
 * tries again, and Failure keeps the reason. A path from SetAudioVideoLibrary has to be given
 * before the binding succeeds, since later calls open nothing more.
 */
#include "AudioVideo.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <string>

AV_ENTRIES AudioVideo = {};
std::atomic<int> AudioVideoActive{0};
LOCK AudioVideoLock;

namespace {

std::string Given;    // SetAudioVideoLibrary's path
std::string Failure;  // why the last attempt failed

#ifndef KINETOR_NO_AUDIO_VIDEO
// The order must match the members of AV_ENTRIES, because name i is bound into pointer i:
// EntryNames[5], "av_frame_free", fills the sixth member. The static_assert checks the size of the
// table, not this order.
const char* const EntryNames[AudioVideoEntryCount] = {
    "avcodec_register_all", "avcodec_find_decoder", "avcodec_alloc_context3", "avcodec_free_context",
    "av_frame_alloc",       "av_frame_free",        "avcodec_open2",          "avcodec_close",
    "avcodec_decode_audio4", "avcodec_decode_video2", "av_parser_init",       "av_parser_parse2",
    "av_parser_close",      "av_init_packet",       "av_free",                "swr_alloc_set_opts",
    "swr_init",             "swr_convert",          "swr_free",               "sws_getCachedContext",
    "sws_scale",            "sws_freeContext",
};

std::string FolderOf(const char* path) {
  const char* slash = path ? std::strrchr(path, '/') : nullptr;
  return slash ? std::string(path, size_t(slash - path + 1)) : std::string();
}

// The executable's "lib/ffmpeg.so", then "ffmpeg.so" beside this code's own
// file (the bundle lies in that same "lib/").
void* OpenLibrary() {
  // A given path is the sole candidate; when it fails, the default places are not tried.
  if (!Given.empty()) {
    void* h = dlopen(Given.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!h) Failure = dlerror();
    return h;
  }
  char self[4096];
  // readlink writes no terminator, so one byte is kept back for it; a failure (-1) gives an empty
  // path.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  self[n > 0 ? n : 0] = 0;
  std::string first = FolderOf(self) + "lib/ffmpeg.so";
  if (void* h = dlopen(first.c_str(), RTLD_LAZY | RTLD_LOCAL)) return h;
  Failure = dlerror();
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&InitializeAudioVideo), &info) && info.dli_fname) {
    std::string beside = FolderOf(info.dli_fname) + "ffmpeg.so";
    if (beside != first)
      if (void* h = dlopen(beside.c_str(), RTLD_LAZY | RTLD_LOCAL)) return h;
  }
  return nullptr;
}
#endif

}  // namespace

int InitializeAudioVideo() {
#ifdef KINETOR_NO_AUDIO_VIDEO
  return 0;
#else
  if (!AudioVideoLock.On()) return 0;
  if (!AudioVideoActive) {
    Failure.clear();
    if (void* library = OpenLibrary()) {
      void** slots = reinterpret_cast<void**>(&AudioVideo);
      int bound = 0;
      for (; bound < AudioVideoEntryCount; bound++) {
        slots[bound] = dlsym(library, EntryNames[bound]);
        if (!slots[bound]) {
          Failure = std::string("no entry point ") + EntryNames[bound];
          break;
        }
      }
      if (bound == AudioVideoEntryCount) {
        // Runs before the flag is set, so that whoever sees the flag finds the codecs registered.
        AudioVideo.avcodec_register_all();
        AudioVideoActive = 1;
      }
    }
  }
  int active = AudioVideoActive;
  AudioVideoLock.Off();
  return active;
#endif
}

void SetAudioVideoLibrary(const char* path) {
  if (!AudioVideoLock.On()) return;
  Given = path ? path : "";
  AudioVideoLock.Off();
}

const char* LayAudioVideoFailure() { return Failure.c_str(); }
