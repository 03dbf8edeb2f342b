// The morph character MRPH of a DefineMorphShape tag: the start and end
// outlines with their paired styles, as the reader stores them. Drawing the
// shape between them comes with the morph work; until then a morph has its
// bounds but draws nothing.
#pragma once
#include <cstdint>

#include "Actor.h"
#include "Fills.h"
#include "core/Nodes.h"

struct MRPH_FILL {
  int kind = 0;
  TINT startColour{}, endColour{};
  int stopCount = 0;
  uint8_t startRatios[MaxGradientStops] = {}, endRatios[MaxGradientStops] = {};
  TINT startStops[MaxGradientStops] = {}, endStops[MaxGradientStops] = {};
  PXMP* image = nullptr;  // not owned
  MTRX startMatrix, endMatrix;
};

struct MRPH_LINE {
  int startWidth = 0, endWidth = 0;  // twips
  TINT startColour{}, endColour{};
};

enum : uint16_t { VERTEX_MOVE = 0x01, VERTEX_CURVE = 0x02 };

struct MRPH_VRTX {
  int x, y;       // twips: where the edge ends, or the pen after a move
  PAIR control;   // a straight edge keeps its midpoint here
  uint16_t fill0, fill1, line;
  uint16_t flags;
  MRPH_VRTX* next;
};

class MRPH : public ACTR {
public:
  AREA startBounds, endBounds;
  POOL<MRPH_FILL> fills;
  POOL<MRPH_LINE> lines;
  MRPH_VRTX* outlines[2] = {nullptr, nullptr};

  MRPH() : ACTR(ACTR_MORPH) {}
  ~MRPH() override {
    for (MRPH_VRTX* v : outlines)
      while (v) {
        MRPH_VRTX* next = v->next;
        delete v;
        v = next;
      }
  }

  void AppendVertex(int x, int y, int controlX, int controlY, unsigned fill0, unsigned fill1, unsigned line,
                    int outline, unsigned short flags) {
    MRPH_VRTX* v = new MRPH_VRTX{x, y, PAIR(controlX, controlY), uint16_t(fill0), uint16_t(fill1), uint16_t(line),
                                 flags, nullptr};
    if (!v) return;
    MRPH_VRTX** end = &outlines[outline ? 1 : 0];
    while (*end) end = &(*end)->next;
    *end = v;
  }

  // The bounds between the start and end ones at `ratio` (0 .. 65535).
  int LayArea(AREA& area, unsigned ratio) override {
    long long r = ratio & 0xFFFF;
    if (r > 32767) r++;
    auto mix = [&](int a, int b) { return SaturateInt(a + (((long long)b - a) * r >> 16)); };
    area = AREA(mix(startBounds.left, endBounds.left), mix(startBounds.top, endBounds.top),
                mix(startBounds.right, endBounds.right), mix(startBounds.bottom, endBounds.bottom));
    return area.IsValid();
  }
};
