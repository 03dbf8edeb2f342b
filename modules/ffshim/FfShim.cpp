// The decoding entry points of FFmpeg's older interface, which the movie
// player binds by name, over the send/receive calls of the installed FFmpeg.
// The player's contexts decode on one thread, so the picture a video packet
// yields comes out right after the packet is sent.
extern "C" {
#include <libavcodec/avcodec.h>
}

#define SHIM_EXPORT extern "C" __attribute__((visibility("default")))

// Codecs register themselves in this FFmpeg.
SHIM_EXPORT void avcodec_register_all() {}

// Decodes one frame of a sound packet: the bytes of the packet consumed
// (all of it when it was sent, 0 while frames it yielded are still being
// handed out), or a negative error. A packet of size 0 only drains frames.
SHIM_EXPORT int avcodec_decode_audio4(AVCodecContext* context, AVFrame* frame, int* got, const AVPacket* packet) {
  if (!context || !frame || !got) return AVERROR(EINVAL);
  *got = 0;
  int r = avcodec_receive_frame(context, frame);
  if (r == 0) {
    *got = 1;
    return 0;
  }
  if (r != AVERROR(EAGAIN) && r != AVERROR_EOF) return r;
  if (!packet || packet->size <= 0) return 0;
  r = avcodec_send_packet(context, packet);
  if (r < 0) return r;
  r = avcodec_receive_frame(context, frame);
  if (r == 0)
    *got = 1;
  else if (r != AVERROR(EAGAIN))
    return r;
  return packet->size;
}

// Decodes a video packet: the packet's size or a negative error; *got is 1
// when the packet gave a picture (the last one when it gave several).
SHIM_EXPORT int avcodec_decode_video2(AVCodecContext* context, AVFrame* frame, int* got, const AVPacket* packet) {
  if (!context || !frame || !got) return AVERROR(EINVAL);
  *got = 0;
  int r = avcodec_send_packet(context, packet && packet->size > 0 ? packet : nullptr);
  if (r < 0 && r != AVERROR(EAGAIN) && r != AVERROR_EOF) return r;
  AVFrame* next = av_frame_alloc();
  if (!next) return AVERROR(ENOMEM);
  while (avcodec_receive_frame(context, next) == 0) {
    av_frame_unref(frame);
    av_frame_move_ref(frame, next);
    *got = 1;
  }
  av_frame_free(&next);
  return packet ? packet->size : 0;
}
