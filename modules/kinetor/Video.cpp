/*
 * Keeps the encoded frames of an embedded video and draws the one that a placement's ratio
 * selects. Configure has to succeed first, since loading and decoding do nothing without it;
 * LoadFrame then fills the buffers by index. Render decodes up to the wanted frame, scales it into
 * a pixmap, and either copies that to the canvas or draws it as the fill of a rectangle. The
 * pixmap and the number of the last decoded frame stay in the object between calls, so drawing the
 * same frame again needs no decoding.
 */
#include "Video.h"

#include <cstring>
#include <new>

#include "Plotter.h"

namespace {
// Neutral means equal, byte for byte, to a default-constructed transform.
int IsNeutral(const TNLZ& t) {
  TNLZ n;
  return !std::memcmp(&t, &n, sizeof t);
}

// Whether pictures of a decoder's pixel format carry alpha.
bool CarriesAlpha(AVPixelFormat format) {
  static const AVPixelFormat withAlpha[] = {AV_PIX_FMT_ARGB, AV_PIX_FMT_RGBA, AV_PIX_FMT_ABGR, AV_PIX_FMT_BGRA,
                                            AV_PIX_FMT_YUVA420P};
  for (AVPixelFormat f : withAlpha)
    if (format == f) return true;
  return false;
}
}  // namespace

FVID::~FVID() {
  if (AudioVideoActive) {
    if (scaler) AudioVideo.sws_freeContext(scaler);
    if (decoded) AudioVideo.av_frame_free(&decoded);
    // Closing the codec takes the same lock as opening it, and comes before its context is freed.
    if (codecOpen && AudioVideoLock.On()) {
      AudioVideo.avcodec_close(context);
      AudioVideoLock.Off();
    }
    if (context) AudioVideo.avcodec_free_context(&context);
  }
  delete[] frames;
}

AVCodecID FVID::DecoderOf(unsigned codec) {
  switch (codec) {
    case VIDEO_H263: return AV_CODEC_ID_FLV1;
    case VIDEO_SCREEN: return AV_CODEC_ID_FLASHSV;
    case VIDEO_VP6: return AV_CODEC_ID_VP6F;
    case VIDEO_VP6_ALPHA: return AV_CODEC_ID_VP6A;
    case VIDEO_SCREEN2: return AV_CODEC_ID_FLASHSV2;
    case VIDEO_AVC: return AV_CODEC_ID_H264;
    case VIDEO_H263_PLAIN: return AV_CODEC_ID_H263;
    case VIDEO_MPEG4: return AV_CODEC_ID_MPEG4;
    default: return AV_CODEC_ID_NONE;
  }
}

int FVID::Configure(int w, int h, int n, unsigned id, unsigned flags) {
  // Once configured, a video refuses to be configured again.
  if (configured || w < 1 || h < 1 || n < 1 || n > MaxVideoFrames) return 0;
  AVCodecID decoder = DecoderOf(id);
  if (decoder == AV_CODEC_ID_NONE) return 0;
  if (!AudioVideoActive && !InitializeAudioVideo()) return 0;
  frames = new (std::nothrow) POOL<unsigned char>[size_t(n)];
  if (!frames) return 0;
  width = w, height = h, frameCount = n;
  codec = id;
  videoFlags = flags;
  if (!AudioVideoLock.On()) return 0;
  if (const AVCodec* c = AudioVideo.avcodec_find_decoder(decoder)) {
    context = AudioVideo.avcodec_alloc_context3(c);
    if (context) {
      codecOpen = AudioVideo.avcodec_open2(context, c, nullptr) >= 0;
      if (codecOpen) decoded = AudioVideo.av_frame_alloc();
      // Set only when the codec is open and there is a frame to decode into; LoadFrame and Render
      // rely on this flag.
      configured = codecOpen && decoded;
    }
  }
  AudioVideoLock.Off();
  if (configured) {
    alpha = CarriesAlpha(context->pix_fmt);
    // VP6 with alpha names its format only once a frame is decoded.
    if (id == VIDEO_VP6_ALPHA) alpha = 1;
    BuildShape(w, h);
  }
  return configured;
}

void FVID::BuildShape(int w, int h) {
  if (rectangle.edgeCount) rectangle.Erase();
  // Bounds are in twips: a width of 320 pixels gives 6400.
  rectangle.bounds = AREA(0, 0, w * 20, h * 20);
  STYLE_GROUP<FILL_DSCR>* group = rectangle.AddFillGroup(1);
  if (!group) return;
  FILL_DSCR& fill = group->styles[0];
  fill.kind = FillClipped;
  fill.bitmap = &picture;
  // One texel of the picture covers 20 twips, which is one pixel.
  fill.styleMatrix.scaleX = fill.styleMatrix.scaleY = 20;
  const AREA& b = rectangle.bounds;
  rectangle.StartFigure(b.left, b.top);
  for (PAIR p : {PAIR(b.left, b.bottom), PAIR(b.right, b.bottom), PAIR(b.right, b.top), PAIR(b.left, b.top)})
    rectangle.TraceLine(p.x, p.y, &fill, nullptr, nullptr);
  rectangle.Normalize();
}

void FVID::LoadFrame(int frame, const unsigned char* data, int size) {
  if (!configured || frame < 0 || frame >= frameCount || size < 0 || (size && !data)) return;
  POOL<unsigned char>& f = frames[frame];
  // The buffer count includes the padding, so an empty frame is stored with a count of exactly
  // VideoPadding. Decoding takes that, or less, as no data.
  if (!f.Allocate(long(size) + VideoPadding, 0)) return;
  if (size) std::memcpy(f.data, data, size_t(size));
}

int FVID::LayArea(AREA& area, unsigned) {
  area = AREA(0, 0, width * 20, height * 20);
  return !area.IsEmpty();
}

// Decodes one stored frame; 1 when the call gave a picture.
int FVID::DecodeFrame(int n) {
  POOL<unsigned char>& f = frames[n];
  if (f.count <= VideoPadding) return 0;
  AVPacket packet;
  AudioVideo.av_init_packet(&packet);
  packet.data = f.data;
  packet.size = int(f.count - VideoPadding);
  int got = 0;
  if (AudioVideo.avcodec_decode_video2(context, decoded, &got, &packet) < 0) return 0;
  // A decoder can accept a packet without giving a picture yet; that is no error, and the result
  // is 0.
  return got;
}

void FVID::Render(PLTT& plotter, MTRX& matrix, TNLZ& transform, ROLE* role) {
  if (configured && role) {
    int n = role->ratio;
    if (n >= frameCount) n = frameCount - 1;  // frames past the stream are never decoded
    if (n != lastDecoded) {
      int got = 0;
      // Frames can build on earlier ones, so none in between may be left out. After frame 4,
      // asking for 7 decodes 5, 6 and 7; asking for 2 starts over with 0, 1 and 2.
      for (int i = lastDecoded < 0 || n < lastDecoded ? 0 : lastDecoded + 1; i <= n; i++)
        if (frames[i].count > VideoPadding) got = DecodeFrame(i);
      if (got && decoded->width > 0 && decoded->height > 0) {
        // Stays -1 until scaling has succeeded. If a step below fails, nothing is drawn and the
        // next call decodes from frame 0 again.
        lastDecoded = -1;
        double sx, sy, degrees, skew;
        matrix.Decompose(sx, sy, degrees, skew);
        shapeMode = alpha || !IsNeutral(transform) || degrees != 0 || skew != 0;
        int tw = width, th = height;
        if (!shapeMode) {
          // The matrix leads to 32nds of a pixel, hence the shift by 5. A width of 320 at a scale
          // of 1.6 gives 320 * 20 * 1.6 = 10240, and so 320 pixels.
          tw = int(width * 20 * sx + 0.5) >> 5;
          th = int(height * 20 * sy + 0.5) >> 5;
          placement = AREA(int(matrix.translateX) >> 5, int(matrix.translateY) >> 5, 0, 0);
          placement.right = placement.left + tw;
          placement.bottom = placement.top + th;
        }
        // The pixmap is rounded up to a width divisible by 8 and an even height, 321 by 241
        // becoming 328 by 242; the scaler still fills only tw by th.
        if (tw > 0 && th > 0 && picture.Configure((tw + 7) & ~7, (th + 1) & ~1, 32, 0, 0)) {
          // This call may free the old scaler and return another, so its result must replace the
          // pointer.
          scaler = AudioVideo.sws_getCachedContext(scaler, decoded->width, decoded->height,
                                                   AVPixelFormat(decoded->format), tw, th, AV_PIX_FMT_ARGB,
                                                   SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
          uint8_t* rows[4] = {picture.raster, nullptr, nullptr, nullptr};
          int strides[4] = {picture.stride, 0, 0, 0};
          if (scaler && AudioVideo.sws_scale(scaler, decoded->data, decoded->linesize, 0, decoded->height, rows,
                                             strides) > 0) {
            lastDecoded = n;
            // The scaler gives straight alpha, as the bitmap fills take it.
            // A picture that carries none is opaque, and is drawn so; one
            // that does is blended texel by texel, whatever the pixmap kept
            // from an earlier frame.
            picture.SetOpaque(CarriesAlpha(AVPixelFormat(decoded->format)) ? 0 : 1);
          }
        }
      }
    }
  }
  if (lastDecoded < 0) return;
  if (shapeMode)
    rectangle.Render(plotter, matrix, transform, nullptr);
  else
    plotter.TransferParcel(picture, placement, nullptr, 1);
}
