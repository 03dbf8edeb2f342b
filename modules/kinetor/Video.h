// The embedded video FVID: a DefineVideoStream's encoded frames, decoded on
// demand through FFmpeg when a placement shows another frame (its ratio),
// scaled into a pixmap and written straight onto the canvas, or drawn as a
// bitmap-filled rectangle when the placement rotates, skews or recolours it
// or the video has alpha.
#pragma once
#include <cstdint>

#include "Actor.h"
#include "AudioVideo.h"
#include "Shape.h"
#include "imaging/Pixmap.h"

// SWF video codec ids.
enum : unsigned {
  VIDEO_H263 = 2,
  VIDEO_SCREEN = 3,
  VIDEO_VP6 = 4,
  VIDEO_VP6_ALPHA = 5,
  VIDEO_SCREEN2 = 6,
  VIDEO_AVC = 7,
  VIDEO_H263_PLAIN = 8,
  VIDEO_MPEG4 = 9,
};
constexpr int MaxVideoFrames = 65535;
// Zeroed bytes after every stored frame: FFmpeg's decoders read past the end.
constexpr int VideoPadding = AV_INPUT_BUFFER_PADDING_SIZE;

class FVID : public ACTR {
public:
  int width = 0, height = 0, frameCount = 0;
  unsigned codec = 0;
  unsigned videoFlags = 0;
  POOL<unsigned char>* frames = nullptr;  // frameCount buffers, each with VideoPadding more bytes
  PXMP picture;
  AREA placement;
  FSHP rectangle;
  AVCodecContext* context = nullptr;
  AVFrame* decoded = nullptr;
  SwsContext* scaler = nullptr;
  int lastDecoded = -1;
  uint8_t alpha = 0;
  uint8_t shapeMode = 0;
  uint8_t codecOpen = 0;
  uint8_t configured = 0;

  FVID() : ACTR(ACTR_VIDEO) {}
  ~FVID() override;

  // The FFmpeg decoder of an SWF codec id; AV_CODEC_ID_NONE for others.
  static AVCodecID DecoderOf(unsigned codec);

  int Configure(int width, int height, int frames, unsigned codec, unsigned flags);
  void BuildShape(int width, int height);
  void LoadFrame(int frame, const unsigned char* data, int size);
  int LayArea(AREA& area, unsigned flags) override;
  void Render(PLTT& plotter, MTRX& matrix, TNLZ& transform, ROLE* role) override;

private:
  int DecodeFrame(int frame);
};
