// The shape character FSHP: an outline of straight edges, each with a fill
// style on either side and a line style; curves are flattened as they are
// traced. It fills through the plotter's scan converter and strokes its
// lines as quadrilaterals. Glyphs, morph frames and drawings use it too.
#pragma once
#include <cstdint>
#include <cstdio>

#include "Actor.h"
#include "Fills.h"

// Edge flags: bit 0 starts a figure; the others are kept on a figure's first
// edge by Normalize.
enum : uint32_t {
  EdgeStartsFigure = 0x01,
  EdgeClockwise = 0x02,
  EdgeClosed = 0x04,
  EdgeHasFill0 = 0x08,
  EdgeHasFill1 = 0x10,
};

// The flags byte of a DefineShape4: its fills use the non-zero rule.
constexpr unsigned ShapeFlagNonZero = 0x04;

template <class T>
struct STYLE_GROUP {
  T* styles = nullptr;
  int count = 0;
  STYLE_GROUP* next = nullptr;
  ~STYLE_GROUP() { delete[] styles; }
};

class FSHP : public ACTR {
public:
  struct SGMT {
    int x0, y0, x1, y1;  // twips
    FILL_DSCR* fill0;
    FILL_DSCR* fill1;
    LINE_DSCR* line;
    uint32_t flags;
    SGMT* next;
  };
  struct ANCH {
    PAIR point;
    FILL_DSCR* fill0 = nullptr;
    FILL_DSCR* fill1 = nullptr;
    LINE_DSCR* line = nullptr;
    uint8_t newFigure = 0;
  };
  enum { MaxFigures = 256, CurveDepth = 4, CurveTolerance = 256 /* quarter twips */ };

  AREA bounds;
  int16_t halfLineWidth = 0;
  uint8_t version = 0;
  uint8_t nonZero = 0;  // a DefineShape4 asking for the non-zero fill rule
  uint8_t hasFill0 = 0, hasFill1 = 0, hasLines = 0;
  STYLE_GROUP<FILL_DSCR>* fillGroups = nullptr;
  STYLE_GROUP<LINE_DSCR>* lineGroups = nullptr;
  SGMT* firstEdge = nullptr;
  SGMT* lastEdge = nullptr;
  int edgeCount = 0;
  ANCH pen;

  FSHP() : ACTR(ACTR_SHAPE) {}
  ~FSHP() override { Erase(); }

  // A new group of `count` fresh styles at the end of the shape's groups;
  // null when memory runs out.
  STYLE_GROUP<FILL_DSCR>* AddFillGroup(int count);
  STYLE_GROUP<LINE_DSCR>* AddLineGroup(int count);

  void StartFigure(int x, int y);
  void TraceLine(int x, int y, FILL_DSCR* fill0, FILL_DSCR* fill1, LINE_DSCR* line);
  void TraceCurve(int cx, int cy, int x, int y, FILL_DSCR* fill0, FILL_DSCR* fill1, LINE_DSCR* line);
  void DivideBezier(long long x0, long long y0, long long cx, long long cy, long long x1, long long y1, int depth);
  void CheckStyles(FILL_DSCR* styles, int count);
  void Normalize();
  void TransformStyles(const MTRX& matrix, const TNLZ& transform);

  int LayArea(AREA& area, unsigned selector) override;
  int Polygonize(LIST<PLGN>& outlines, MTRX& matrix) override;
  void Render(PLTT& plotter, MTRX& matrix, TNLZ& transform, ROLE* role) override;

  // A diagnostic dump of the edges and their styles into `out`, with a head
  // line per figure from the tables given (at most `count` figures); 1 when
  // everything was written.
  int Print(FILE* out, const unsigned* flags, const int* parents, const AREA* boxes, int count) const;

  FSHP* ClearEdges();
  void Erase();
  int IsValid() const { return edgeCount > 0; }
};
