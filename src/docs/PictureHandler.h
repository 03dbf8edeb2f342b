// PCTR: the content handler of still pictures. It decodes the document's
// bytes into a pixmap (JPEG progressively while they arrive), reports the
// natural size, rescales or turns the picture for its place, paints it,
// saves the received bytes and copies itself for a second element. A GIF
// that turns out animated hands its document over to the movie handler.
#pragma once
#include <cstdint>

#include "docs/ContentHandlers.h"

struct JPEG_READ;

class PCTR : public FGRT {
public:
  // Render flags.
  enum : uint32_t { RenderTurned = 0x8, RenderScaled = 0x10 };
  // Build flag of a decode for a size or a placement.
  enum : unsigned { BuildForSize = 0x40000000 };

  PXMP image;
  JPEG_READ* jpegReader;  // owned: the decoder of a JPEG arriving in pieces
  void* painter;          // owned: the canvas painter (SVGP), made by GrantPainter
  AREA planned;           // both corners at the most negative value until planned
  int placementWidth, placementHeight;
  AREA target, second;
  int angle;              // hundredths of a degree
  uint32_t renderFlags;
  long jpegConsumed;      // received bytes the JPEG decoder has taken
  uint8_t reguessed, complete, isPlanned, valid;

  explicit PCTR(DCMT& shown);
  ~PCTR() override;

  void OnDataReady(DCMT* from, const unsigned char* data, long length, int last) override;
  int Planify(AREA& size) override;
  void SetPlacement(AREA area, AREA clip, PAIR pair, int turn, unsigned flags) override;
  int Build(unsigned flags) override;
  void Render(GRPH& context, unsigned mode, unsigned flags) override;
  int Export(TEXT<char16_t>& path) override;
  int Replicate(FGRT* other) override;
  int IsValid() override { return valid; }
  void Erase() override;
  operator PCTR*() override { return this; }
  PXMP* LayImage() { return &image; }
  // A canvas picture's painter, made on first use; null for other pictures.
  void* GrantPainter();
  // The canvas element's drawing-buffer size (its width and height
  // attributes, 300 by 150 without them).
  void CanvasSize(int& width, int& height) const;

private:
  void FreeDecoders();
  void DropPainter();
  int BuildCanvas();
  int Decode(int& animate);
  int DecodeJpeg(const unsigned char* bytes, long length);
};
