// The DefineShape family as the reader turns it into shape characters.
#include <new>

#include "Player.h"
#include "Reader.h"
#include "Timeline.h"

namespace {
// Clears bit 1 of a bitmap fill's kind: 0x42 becomes 0x40 and 0x43 becomes 0x41.
enum : int { FillKindBitmapMask = 0x41 };

// The style an index names: none for 0, the group's style, or the plotter's
// own for an index past the group (or without one). Indexes past the styles
// the tag could hold name styles never read: they paint nothing.
template <class T>
T* Resolve(uint32_t index, STYLE_GROUP<T>* group, int declared, T* own) {
  // Indexes count from 1. If a tag declares 10 styles and 4 were made, index 3 gives styles[2],
  // index 7 gives null and index 11 gives the plotter's own style.
  if (!index) return nullptr;
  if (!group) return own;
  if (index <= uint32_t(group->count)) return &group->styles[index - 1];
  return index <= uint32_t(declared) ? nullptr : own;
}
}  // namespace

void FLSH_PRSR::ParseDefineShape(unsigned v) {
  unsigned id = unsigned(ParseDual());
  FSHP* shape = new (std::nothrow) FSHP;
  if (!shape) return;
  shape->version = uint8_t(v);
  ParseArea(shape->bounds);
  if (v == 4) {
    AREA edges;
    // The second box of a DefineShape4 is read just to reach the flags byte behind it.
    ParseArea(edges);
    shape->nonZero = uint8_t(ParseByte() & ShapeFlagNonZero ? 1 : 0);
  }
  // Once registered, the shape belongs to the home timeline. If its records do not end properly or
  // registration fails, it is still ours and is deleted with its edges and styles.
  if (ParseShapeData(shape, v) && home->RegisterActor(shape, id)) return;
  delete shape;
}

STYLE_GROUP<FILL_DSCR>* FLSH_PRSR::ParseFillStyles(FSHP* shape, unsigned v, int* count) {
  int n = ParseByte();
  // In version 1 the byte 0xFF means 255 styles; later versions use it to announce a 16-bit count.
  if (n == 0xFF && v > 1) n = ParseDual();
  if (!shape) return nullptr;
  // The caller gets the declared count, while the group holds the number really made. Resolve
  // needs both to tell a style that was never read from an index out of range.
  if (count) *count = n;
  // Styles past the tag end are never read; they are not made either, so a
  // hostile count cannot claim memory the tag does not back.
  int made = n < Remaining() ? n : int(Remaining());
  // The sum runs on over all the style lists a shape brings in mid-outline, so many small lists
  // are held to the same budget as one large list.
  styleBytes += long(made) * long(sizeof(FILL_DSCR));
  if (styleBytes > StyleBudget) return nullptr;
  STYLE_GROUP<FILL_DSCR>* group = shape->AddFillGroup(made);
  if (!group) return nullptr;
  int withAlpha = v >= 3;
  // When the data ends early, the remaining styles keep their defaults.
  for (int i = 0; i < made && cursor < limit; i++) {
    FILL_DSCR& f = group->styles[i];
    int kind = ParseByte();
    f.kind = uint8_t(kind);
    switch (kind) {
      case FillSolid:
        ParseColor(f.colour, withAlpha);
        break;
      case FillLinear:
      case FillRadial:
      case FillFocal: {
        ParseMatrix(f.styleMatrix);
        int b = ParseByte() & GradientCountMask;
        f.stopCount = uint8_t(b < MaxGradientStops ? b : MaxGradientStops);
        for (int k = 0; k < f.stopCount; k++) {
          f.ratios[k] = uint8_t(ParseByte());
          ParseColor(f.stops[k], withAlpha);
        }
        // The focal point; such a fill paints nothing, but what follows is read from its place.
        if (kind == FillFocal) ParseDual();
        break;
      }
      case 0x40:
      case 0x41:
      case 0x42:
      case 0x43:
        // A missing bitmap paints nothing; smoothing is not told apart.
        f.bitmap = FindBitmap(unsigned(ParseDual()));
        // The matrix below is read even when the bitmap is missing, because the next style starts
        // behind it.
        f.kind = uint8_t(f.bitmap ? f.kind & FillKindBitmapMask : FillAlias);
        ParseMatrix(f.styleMatrix);
        break;
      default:
        break;
    }
  }
  // Duplicates can be found once the whole group is read, and must be known before the first edge
  // is traced, since TraceLine resolves aliases as it stores an edge.
  shape->CheckStyles(group->styles, group->count);
  return group;
}

STYLE_GROUP<LINE_DSCR>* FLSH_PRSR::ParseLineStyles(FSHP* shape, unsigned v, int* count) {
  int n = ParseByte();
  // Unlike fill styles, line styles take the 16-bit count in any version.
  if (n == 0xFF) n = ParseDual();
  if (!shape) return nullptr;
  if (count) *count = n;
  int made = n < Remaining() ? n : int(Remaining());
  STYLE_GROUP<LINE_DSCR>* group = shape->AddLineGroup(made);
  if (!group) return nullptr;
  for (int i = 0; i < made && cursor < limit; i++) {
    LINE_DSCR& l = group->styles[i];
    l.width = int16_t(ParseDual());
    // Before version 4 a line style is a width and a colour, with alpha from version 3 on.
    if (v < 4) {
      ParseColor(l.colour, v >= 3);
      continue;
    }
    // Version 4 puts two bytes of flags after the width. The bits read here, 2 + 2 + 1 + 3, make
    // up the first byte, so the ParseByte that follows starts on a byte boundary and skips the
    // second.
    InitBits();
    ParseBits(2, 0);
    int join = ParseBits(2, 0);
    int hasFill = ParseBit();
    ParseBits(3, 0);
    ParseByte();
    // A mitre join carries a 16-bit limit, which has to be skipped for the colour to be read from
    // its place.
    if (join == 2) ParseDual();
    if (!hasFill) {
      ParseColor(l.colour, 1);
      continue;
    }
    // A line painted with a fill style is reduced to one colour, as LINE_DSCR is stroked with a
    // single solid one. The whole fill is still read, so that the next line style is found.
    int kind = ParseByte();
    if (kind == FillSolid) {
      ParseColor(l.colour, 1);
    } else if (kind == FillLinear || kind == FillRadial || kind == FillFocal) {
      MTRX dropped;
      ParseMatrix(dropped);
      int b = ParseByte() & GradientCountMask;
      // No stop is stored apart from its colour, so all the declared ones can be read without the
      // limit that fill styles have.
      for (int k = 0; k < b && cursor < limit; k++) {
        ParseByte();
        ParseColor(l.colour, 1);  // the line keeps the last stop's colour
      }
      if (kind == FillFocal) ParseDual();
    } else if (kind >= 0x40 && kind <= 0x43) {
      ParseDual();
      MTRX dropped;
      ParseMatrix(dropped);
      // A line filled with a bitmap has no colour of its own and is drawn black.
      l.colour.SetColor(0, 0, 0);
    }
  }
  return group;
}

// Reads one record into spot, which the caller passes in fresh. It returns 0 both at the end of
// the outline and on a failure; the caller tells them apart by the end record being a style change
// with no flags set.
int FLSH_PRSR::ParseShapeRecord(FSHP_SPOT& spot, int fillBits, int lineBits, FSHP* shape, unsigned v) {
  if (ParseBit()) {
    if (ParseBit()) {
      spot.kind = FSHP_SPOT::Straight;
      // Four bits plus 2 give the width of the deltas, from 2 to 17 bits.
      int n = ParseBits(4, 0) + 2;
      // The first bit marks a line with both deltas; without it, a second bit chooses between a
      // vertical and a horizontal line, and the missing delta is zero.
      if (ParseBit()) {
        spot.x = ParseBits(n, 1);
        spot.y = ParseBits(n, 1);
      } else if (ParseBit()) {
        spot.x = 0;
        spot.y = ParseBits(n, 1);
      } else {
        spot.x = ParseBits(n, 1);
        spot.y = 0;
      }
    } else {
      spot.kind = FSHP_SPOT::Curved;
      int n = ParseBits(4, 0) + 2;
      spot.controlX = ParseBits(n, 1);
      spot.controlY = ParseBits(n, 1);
      spot.x = ParseBits(n, 1);
      spot.y = ParseBits(n, 1);
    }
    return 1;
  }
  spot.kind = FSHP_SPOT::StyleChange;
  spot.flags = uint16_t(ParseBits(5, 0));
  if (!spot.flags) return 0;
  if (spot.flags & FSHP_SPOT::MoveTo) {
    int m = ParseBits(5, 0);
    // A move gives an absolute position, while the deltas of edges are relative.
    spot.x = ParseBits(m, 1);
    spot.y = ParseBits(m, 1);
  }
  // The indexes follow in the fixed order fill0, fill1, line and use the bit widths in force
  // before this record, even if it also brings new styles.
  if (spot.flags & FSHP_SPOT::Fill0) spot.fill0 = uint32_t(ParseBits(fillBits, 0));
  if (spot.flags & FSHP_SPOT::Fill1) spot.fill1 = uint32_t(ParseBits(fillBits, 0));
  if (spot.flags & FSHP_SPOT::Line) spot.line = uint32_t(ParseBits(lineBits, 0));
  if (spot.flags & FSHP_SPOT::NewStyles) {
    int fills = 0, lines = 0;
    spot.newFills = ParseFillStyles(shape, v, &fills);
    // A call without a shape, as for morph outlines, gets no group here, so a record with new
    // styles ends the reading as a failure.
    if (!spot.newFills) return 0;
    spot.newLines = ParseLineStyles(shape, v, &lines);
    if (!spot.newLines) return 0;
    // The style lists are read by whole bytes, so bit reading has to start afresh before the two
    // new widths.
    InitBits();
    int fb = ParseBits(4, 0), lb = ParseBits(4, 0);
    // The declared counts go through members because the spot carries just the groups;
    // ParseShapeData picks them up right after this call.
    declaredFills = fills;
    declaredLines = lines;
    spot.newFillBits = uint32_t(fb);
    spot.newLineBits = uint32_t(lb);
  }
  return 1;
}

// Reads styles and records into the shape and returns 1 if the end record was reached. The current
// fills and line stay in force from edge to edge until a style change replaces them.
int FLSH_PRSR::ParseShapeData(FSHP* shape, unsigned v) {
  bool placed = false;
  PAIR point;
  FILL_DSCR* fill0 = nullptr;
  FILL_DSCR* fill1 = nullptr;
  LINE_DSCR* line = nullptr;
  STYLE_GROUP<FILL_DSCR>* fills = nullptr;
  STYLE_GROUP<LINE_DSCR>* lines = nullptr;
  int fillCount = 0, lineCount = 0;
  // Version 0 has no style lists in front. Both groups stay null, and any index other than 0 then
  // resolves to the plotter's own style.
  if (v) {
    fills = ParseFillStyles(shape, v, &fillCount);
    if (!fills) return 0;
    lines = ParseLineStyles(shape, v, &lineCount);
    if (!lines) return 0;
  }
  // These two belong to the plotter and not to a group, so they are neither freed nor prepared
  // with the shape's styles.
  FILL_DSCR* ownFill = player->plotter.LayFillStyle();
  LINE_DSCR* ownLine = player->plotter.LayLineStyle();
  InitBits();
  int fillBits = ParseBits(4, 0), lineBits = ParseBits(4, 0);
  FSHP_SPOT spot;
  int ended = 0;
  for (;;) {
    // A fresh spot keeps the flags and values of one record from leaking into the next.
    spot = FSHP_SPOT();
    if (!ParseShapeRecord(spot, fillBits, lineBits, shape, v)) {
      ended = spot.kind == FSHP_SPOT::StyleChange && spot.flags == 0;
      break;
    }
    if (spot.kind == FSHP_SPOT::StyleChange) {
      // New groups replace the old ones before the indexes are resolved, so indexes in the same
      // record already refer to the new styles.
      if (spot.flags & FSHP_SPOT::NewStyles) {
        fills = spot.newFills;
        lines = spot.newLines;
        fillCount = declaredFills;
        lineCount = declaredLines;
        fillBits = int(spot.newFillBits);
        lineBits = int(spot.newLineBits);
      }
      if (spot.flags & FSHP_SPOT::Fill0) fill0 = Resolve(spot.fill0, fills, fillCount, ownFill);
      if (spot.flags & FSHP_SPOT::Fill1) fill1 = Resolve(spot.fill1, fills, fillCount, ownFill);
      if (spot.flags & FSHP_SPOT::Line) line = Resolve(spot.line, lines, lineCount, ownLine);
      if (spot.flags & FSHP_SPOT::MoveTo) {
        point = PAIR(spot.x, spot.y);
        placed = true;
        shape->StartFigure(point.x, point.y);
      }
      continue;
    }
    // An outline that draws before it moves starts at the origin.
    if (!placed) {
      point = PAIR(0, 0);
      placed = true;
      shape->StartFigure(0, 0);
    }
    if (spot.kind == FSHP_SPOT::Straight) {
      // Deltas are added in 64 bits and clamped, so a long run of large ones stops at the limit of
      // int rather than overflowing.
      point = PAIR(SaturateInt((long long)point.x + spot.x), SaturateInt((long long)point.y + spot.y));
      shape->TraceLine(point.x, point.y, fill0, fill1, line);
    } else {
      // The control point is relative to the pen and the end point to the control point. From
      // (10,10), the deltas (5,0) and (5,5) give the control point (15,10) and the end (20,15).
      PAIR control(SaturateInt((long long)point.x + spot.controlX), SaturateInt((long long)point.y + spot.controlY));
      point = PAIR(SaturateInt((long long)control.x + spot.x), SaturateInt((long long)control.y + spot.y));
      shape->TraceCurve(control.x, control.y, point.x, point.y, fill0, fill1, line);
    }
  }
  // Runs after the last edge because sides and nesting depend on complete figures.
  shape->Normalize();
  return ended;
}

void FLSH_PRSR::ParseDefineMorphShape() {
  unsigned id = unsigned(ParseDual());
  MRPH* morph = new (std::nothrow) MRPH;
  if (!morph) return;
  ParseArea(morph->startBounds);
  ParseArea(morph->endBounds);
  // As with shapes, the morph is handed over on registration and deleted here otherwise.
  if (ParseMorphData(morph) && home->RegisterActor(morph, id)) return;
  delete morph;
}

MRPH_FILL* FLSH_PRSR::ParseMorphFillStyles(MRPH* morph, int* count) {
  int n = ParseByte();
  if (n == 0xFF) n = ParseDual();
  if (!morph) return nullptr;
  int made = n < Remaining() ? n : int(Remaining());
  // At least one element is allocated, so that an empty list still returns a pointer;
  // ParseMorphData takes null for a failure.
  if (!morph->fills.Allocate(made ? made : 1, -1)) return nullptr;
  morph->fills.count = made;
  if (count) *count = n;
  for (int i = 0; i < made && cursor < limit; i++) {
    MRPH_FILL& f = morph->fills.data[i];
    f.kind = ParseByte();
    if (f.kind == FillSolid) {
      ParseColor(f.startColour, 1);
      ParseColor(f.endColour, 1);
    } else if (f.kind == FillLinear || f.kind == FillRadial || f.kind == FillFocal) {
      // Start and end values alternate throughout: both matrices come first, then each stop gives
      // its start ratio and colour followed by its end ratio and colour.
      ParseMatrix(f.startMatrix);
      ParseMatrix(f.endMatrix);
      int b = ParseByte() & GradientCountMask;
      f.stopCount = b < MaxGradientStops ? b : MaxGradientStops;
      for (int k = 0; k < f.stopCount; k++) {
        f.startRatios[k] = uint8_t(ParseByte());
        ParseColor(f.startStops[k], 1);
        f.endRatios[k] = uint8_t(ParseByte());
        ParseColor(f.endStops[k], 1);
      }
      if (f.kind == FillFocal) {
        ParseDual();  // the focal points at the start and the end
        ParseDual();
      }
    } else if (f.kind >= 0x40 && f.kind <= 0x43) {
      f.image = FindBitmap(unsigned(ParseDual()));
      // Without its image the fill is marked as for shapes, and both matrices are still read to
      // reach the next fill.
      f.kind = f.image ? f.kind & FillKindBitmapMask : FillAlias;
      ParseMatrix(f.startMatrix);
      ParseMatrix(f.endMatrix);
    }
  }
  return morph->fills.data;
}

MRPH_LINE* FLSH_PRSR::ParseMorphLineStyles(MRPH* morph, int* count) {
  int n = ParseByte();
  if (n == 0xFF) n = ParseDual();
  if (!morph) return nullptr;
  int made = n < Remaining() ? n : int(Remaining());
  // One element is the minimum here too, as null stands for failure.
  if (!morph->lines.Allocate(made ? made : 1, -1)) return nullptr;
  morph->lines.count = made;
  if (count) *count = n;
  for (int i = 0; i < made && cursor < limit; i++) {
    MRPH_LINE& l = morph->lines.data[i];
    l.startWidth = ParseDual();
    l.endWidth = ParseDual();
    ParseColor(l.startColour, 1);
    ParseColor(l.endColour, 1);
  }
  return morph->lines.data;
}

int FLSH_PRSR::ParseMorphData(MRPH* morph) {
  uint32_t offset = ParseQuad();
  // The offset counts from the byte behind the offset field itself, so the base is taken after
  // reading it.
  unsigned char* base = cursor;
  // The end edges must lie inside the tag.
  if (offset > uint32_t(limit - base)) return 0;
  unsigned char* endEdges = base + offset;
  if (!ParseMorphFillStyles(morph, nullptr) || !ParseMorphLineStyles(morph, nullptr)) return 0;
  bool placed = false;
  PAIR point;
  // Morph vertices store style numbers, not pointers. The numbers, like the position, carry over
  // from the start outline to the end outline, which may therefore leave out its style changes.
  uint32_t fill0 = 0, fill1 = 0, line = 0;
  int ended = 0;
  for (int outline = 0; outline < 2; outline++) {
    // The end outline is found by its offset, wherever reading of the start outline stopped.
    if (outline == 1) cursor = endEdges;
    InitBits();
    int fillBits = ParseBits(4, 0), lineBits = ParseBits(4, 0);
    ended = 0;
    for (;;) {
      FSHP_SPOT spot;
      // Without a shape and with version 0, the record reader cannot make new style groups; the
      // fill and line lists read above serve both outlines.
      if (!ParseShapeRecord(spot, fillBits, lineBits, nullptr, 0)) {
        ended = spot.kind == FSHP_SPOT::StyleChange && spot.flags == 0;
        break;
      }
      if (spot.kind == FSHP_SPOT::StyleChange) {
        if (spot.flags & FSHP_SPOT::Fill0) fill0 = spot.fill0;
        if (spot.flags & FSHP_SPOT::Fill1) fill1 = spot.fill1;
        if (spot.flags & FSHP_SPOT::Line) line = spot.line;
        if (spot.flags & FSHP_SPOT::MoveTo) {
          point = PAIR(spot.x, spot.y);
          placed = true;
          morph->AppendVertex(point.x, point.y, 0, 0, 0, 0, 0, outline, VERTEX_MOVE);
        }
        continue;
      }
      if (!placed) {
        point = PAIR(0, 0);
        placed = true;
        morph->AppendVertex(0, 0, 0, 0, 0, 0, 0, outline, VERTEX_MOVE);
      }
      if (spot.kind == FSHP_SPOT::Straight) {
        // A straight edge gets its midpoint as control point, which describes the same line in the
        // form of a curve. From (10,0) with the delta (20,-6) the control point is (20,-3) and the
        // end (30,-6).
        PAIR control(SaturateInt((long long)point.x + spot.x / 2), SaturateInt((long long)point.y + spot.y / 2));
        point = PAIR(SaturateInt((long long)point.x + spot.x), SaturateInt((long long)point.y + spot.y));
        morph->AppendVertex(point.x, point.y, control.x, control.y, fill0, fill1, line, outline, 0);
      } else {
        PAIR control(SaturateInt((long long)point.x + spot.controlX), SaturateInt((long long)point.y + spot.controlY));
        point = PAIR(SaturateInt((long long)control.x + spot.x), SaturateInt((long long)control.y + spot.y));
        morph->AppendVertex(point.x, point.y, control.x, control.y, fill0, fill1, line, outline, VERTEX_CURVE);
      }
    }
  }
  return ended;
}
