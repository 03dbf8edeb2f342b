// FFmpeg as the movie player reaches it: one library, lib/ffmpeg.so beside
// the executable (or beside the player's bundle), loaded the first time a
// sound or video needs it, with the 22 entry points bound by name into one
// process-wide table. Every player shares the binding; AudioVideoLock
// serialises binding and the opening and closing of codec contexts.
#pragma once
extern "C" {
#include <libavcodec/avcodec.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <atomic>

#include "core/Spawner.h"

struct AV_ENTRIES {
  void (*avcodec_register_all)();
  const AVCodec* (*avcodec_find_decoder)(enum AVCodecID);
  AVCodecContext* (*avcodec_alloc_context3)(const AVCodec*);
  void (*avcodec_free_context)(AVCodecContext**);
  AVFrame* (*av_frame_alloc)();
  void (*av_frame_free)(AVFrame**);
  int (*avcodec_open2)(AVCodecContext*, const AVCodec*, AVDictionary**);
  int (*avcodec_close)(AVCodecContext*);
  int (*avcodec_decode_audio4)(AVCodecContext*, AVFrame*, int*, const AVPacket*);
  int (*avcodec_decode_video2)(AVCodecContext*, AVFrame*, int*, const AVPacket*);
  AVCodecParserContext* (*av_parser_init)(int);
  int (*av_parser_parse2)(AVCodecParserContext*, AVCodecContext*, uint8_t**, int*, const uint8_t*, int, int64_t,
                          int64_t, int64_t);
  void (*av_parser_close)(AVCodecParserContext*);
  void (*av_init_packet)(AVPacket*);
  void (*av_free)(void*);
  SwrContext* (*swr_alloc_set_opts)(SwrContext*, int64_t, enum AVSampleFormat, int, int64_t, enum AVSampleFormat,
                                    int, int, void*);
  int (*swr_init)(SwrContext*);
  int (*swr_convert)(SwrContext*, uint8_t**, int, const uint8_t**, int);
  void (*swr_free)(SwrContext**);
  SwsContext* (*sws_getCachedContext)(SwsContext*, int, int, enum AVPixelFormat, int, int, enum AVPixelFormat, int,
                                      SwsFilter*, SwsFilter*, const double*);
  int (*sws_scale)(SwsContext*, const uint8_t* const[], const int[], int, int, uint8_t* const[], const int[]);
  void (*sws_freeContext)(SwsContext*);
};
constexpr int AudioVideoEntryCount = 22;
static_assert(sizeof(AV_ENTRIES) == AudioVideoEntryCount * sizeof(void*), "one pointer per entry point");

// The bound entry points; null until bound. Tests may wrap one after binding.
extern AV_ENTRIES AudioVideo;
// Set once every entry point is bound; never cleared.
extern std::atomic<int> AudioVideoActive;
extern LOCK AudioVideoLock;

// 1 when FFmpeg is bound (binding it first when needed), else 0.
int InitializeAudioVideo();
// Where the library lies, instead of the executable's "lib/ffmpeg.so" (null:
// back to that); taken by the next attempt to bind.
void SetAudioVideoLibrary(const char* path);
// Why the last attempt failed, empty when it did not.
const char* LayAudioVideoFailure();
