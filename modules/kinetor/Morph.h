// The morph character MRPH of a DefineMorphShape tag: the start and end
// outlines with their paired styles, as the reader stores them. Each drawing
// builds an ordinary shape between them at the role's ratio.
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

class FSHP;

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
  int LayArea(AREA& area, unsigned ratio) override;
  // Adds to an empty shape the styles and outline at `ratio`.
  void BuildShape(FSHP& shape, unsigned ratio);
  void Render(PLTT& plotter, MTRX& matrix, TNLZ& transform, ROLE* role) override;

  // 0 .. 65536: 65535 reaches the end exactly.
  static long long Weight(unsigned ratio) {
    long long r = ratio & 0xFFFF;
    return r > 32767 ? r + 1 : r;
  }
};
