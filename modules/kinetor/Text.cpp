/*
 * Draws a text field from a chain of segments, whose entries are either fixed glyphs or built from
 * a variable's current value. Render walks the chain once, carrying font, colour, scale and pen
 * from segment to segment, so their order matters. Each segment goes to the host's font through
 * RenderExternal where that applies, and otherwise to the font's glyph outlines. The pen's `state`
 * says where the last segment left off: 0 for nothing drawn, 1 for a position in text coordinates,
 * 2 for one in device pixels. ResolveDynamic rebuilds a dynamic segment's entries only when its
 * value changes.
 */
#include "Text.h"

#include <new>

#include "DisplayList.h"
#include "Font.h"
#include "Player.h"
#include "Plotter.h"
#include "Shape.h"
#include "Timeline.h"

STXT::~STXT() {
  // The field owns the segments handed to AddTextSegment, so callers must not delete them.
  while (segments) {
    STXT_SGMT* next = segments->next;
    delete segments;
    segments = next;
  }
}

int STXT::Configure(AREA area, MTRX* m) {
  bounds = area;
  matrix.Init();
  if (m) {
    matrix = *m;
  } else {
    // Without a matrix the text starts at the area's top left corner.
    matrix.translateX = area.left;
    matrix.translateY = area.top;
  }
  return 1;
}

void STXT::AddTextSegment(STXT_SGMT* segment) {
  if (!segment) return;
  // Cuts any chain the segment was part of; the walk below then appends it at the end, as Render
  // depends on that order.
  segment->next = nullptr;
  STXT_SGMT** end = &segments;
  while (*end) end = &(*end)->next;
  *end = segment;
}

int STXT::LayArea(AREA& area, unsigned) {
  area = bounds;
  return !bounds.IsEmpty();
}

int STXT::Polygonize(LIST<PLGN>& outlines, MTRX& m) {
  if (bounds.IsEmpty()) return 0;
  PLGN fresh;
  PLGN* made = outlines.AppendItem(&fresh);
  if (!made) return 0;
  PLGN& p = *made;
  PAIR corners[4] = {PAIR(bounds.left, bounds.top), PAIR(bounds.right, bounds.top), PAIR(bounds.right, bounds.bottom),
                     PAIR(bounds.left, bounds.bottom)};
  // The shift goes from the matrix's units to pixels, 32 to one: 640 becomes 20.
  for (PAIR c : corners) p.AppendVertex(PAIR(m.LayX(c.x, c.y) >> 5, m.LayY(c.x, c.y) >> 5));
  // Repeating the first corner closes the outline.
  p.AppendVertex(p.first);
  p.Normalize();
  return 1;
}

int STXT::LayMaxScroll() const {
  // Text 900 high in a field of 600 can scroll by 300; text that fits cannot scroll.
  int over = textHeight - bounds.LayHeight();
  return over > 0 ? over : 0;
}

ATOM STXT::LayCurrentValue(STXT_SGMT* segment, TALE* timeline) {
  if (!IsDynamic() || !segment) return nullptr;
  // A variable that is found wins over the initial text, which remains the fallback.
  if (segment->variable && timeline && timeline->player)
    if (ATOM value = timeline->player->evaluator->FindVariableText(timeline, segment->variable)) return value;
  return segment->initialText;
}

void STXT::DecodeValue(ATOM value, TEXT<char16_t>& text) const {
  text.Clear();
  if (!value || !value->item.count) return;
  const TEXT<char>& bytes = value->item;
  if (IsUtf8()) {
    text.Decode(bytes.data, int(bytes.count));
  } else {
    // The cast keeps bytes above 127 positive: 0xE9 becomes 233 rather than a negative code.
    for (long i = 0; i < bytes.count; i++) text.Append(int(static_cast<unsigned char>(bytes.data[i])));
  }
}

int STXT::LayFirstBaseline(STXT_SGMT* s, SFNT* font) const {
  if (!IsDynamic() || !s) return 0;
  // Scales the ascent from font units: 800 at height 240 and resolution 1024 gives 187. Without an
  // ascent the full height serves.
  if (font && font->ascent > 0) return int((long long)font->ascent * s->height / font->LayResolution());
  return s->height;
}

int STXT::LayIndent(STXT_SGMT* s, int lineWidth) const {
  // In a field 2000 wide without margins or indent, a line of 950 leaves 1000 free: alignment 1
  // shifts by 1000, alignment 2 by 500. Overlong lines clamp to zero and start at the left margin.
  int free = bounds.LayWidth() - s->leftMargin - s->rightMargin - s->indent - lineWidth - 50;
  if (free < 0) free = 0;
  int shift = s->alignment == 1 ? free : s->alignment == 2 ? free / 2 : 0;
  return s->leftMargin + s->indent + shift;
}

int STXT::ResolveDynamic(STXT_SGMT* s, TALE* timeline) {
  if (!s || !s->font) return 0;
  ATOM value = LayCurrentValue(s, timeline);
  // Compares atoms by pointer, so an unchanged value costs no new layout.
  if (value == lastValue) return 0;
  HoldAtomIn(lastValue, value);
  TEXT<char16_t> text;
  DecodeValue(value, text);
  long n = text.count;
  // One more entry than characters: entry 0 opens the first line and entry i + 1 stands for
  // character i. "ab", a line feed and "c" make start, a, b, start, c.
  auto* entries = new (std::nothrow) STXT_NTRY[size_t(n + 1)];
  if (!entries) return 0;
  delete[] s->entries;
  s->entries = entries;
  s->entryCount = int(n + 1);
  entries[0] = {GLYPH_LINE_START, 0};
  // A password shows one star per character.
  int star = s->font->LayGlyphIndex('*');
  int resolution = s->font->LayResolution();
  long lineStart = 0, width = 0;
  textHeight = s->height;
  for (long i = 0; i < n; i++) {
    STXT_NTRY& e = entries[i + 1];
    char16_t c = text.data[i];
    if (c == 10) {
      // The indent depends on the line's width, known only at its end, so it is written back into
      // the advance of the entry that opened the line.
      entries[lineStart].advance = LayIndent(s, int(width));
      e = {GLYPH_LINE_START, 0};
      lineStart = i + 1;
      width = 0;
      textHeight += s->height + s->leading;
      continue;
    }
    int glyph = s->flags & EDIT_PASSWORD ? star : s->font->LayGlyphIndex(c);
    int advance = int((long long)s->font->LayGlyphStep(glyph) * s->height / resolution);
    e = {glyph, advance};
    width += advance;
  }
  // The last line has no line feed to close it, so its indent is set here.
  entries[lineStart].advance = LayIndent(s, int(width));
  return 1;
}

void STXT::LayTextString(STXT_SGMT* s, SFNT* font, TEXT<char16_t>& text) {
  text.Clear();
  if (!s || !font || !s->entries) return;
  // Static segments store glyph indices, which are mapped back to characters because the host
  // draws text, not glyphs.
  for (int i = 0; i < s->entryCount; i++) text.Append(font->LayGlyphCode(s->entries[i].glyph));
}

int STXT::RenderExternal(PLTT& plotter, MTRX& m, TNLZ& transform, TALE* timeline, SFNT* font, TINT colour,
                         MTRX& combined, STXT_SGMT* s, STXT_RNDR& pen) {
  // A result of 0, here or below, makes Render draw this segment with outlines instead.
  if (!s || !font || !timeline || !timeline->player || !timeline->player->host) return 0;
  ANMT* host = timeline->player->host;
  // A segment without a height keeps the host font of the one before it.
  if (s->height) {
    // Device height in pixels: 640 at scale 1 gives 640 >> 5 = 20.
    int size = int((long long)(s->height * combined.LayScaleY() + 0.5)) >> 5;
    unsigned style = (font->HasGlyphs() ? 0x10000000u : 0) | (font->flags & FONT_BOLD ? 7u : 0) |
                     (font->flags & FONT_ITALIC ? 0x20u : 0);
    if (pen.hostFont) host->ReleaseFont(pen.hostFont);
    TEXT<char16_t> family;
    family.Load(font->name.data, font->name.count);
    pen.hostFont = host->GrantFont(family.data ? family.data : u"", font->typeface, style, size, font->LayIsoLanguage());
  }
  if (!pen.hostFont) return 0;
  TEXT<char16_t> text;
  if (IsDynamic()) {
    DecodeValue(LayCurrentValue(s, timeline), text);
    // A password never reaches the host in the clear.
    if (s->flags & EDIT_PASSWORD)
      for (long i = 0; i < text.count; i++) text.data[i] = u'*';
  } else {
    LayTextString(s, font, text);
  }
  if (!text.count) return 0;
  AREA box;
  m.CumulateArea(bounds, box);
  PLTT::ToPixel(box);
  int x, y;
  // After host-drawn text the pen is already in pixels, so each axis is recomputed only if the
  // segment sets it or the last position was not a device one.
  if (s->flags & SEGMENT_X || pen.state != 2) {
    int tx = s->flags & SEGMENT_X ? s->xOffset : pen.state == 1 ? pen.penX : 0;
    int ty = s->flags & SEGMENT_X ? 0 : pen.state == 1 ? pen.penY : LayFirstBaseline(s, font) - scroll;
    pen.deviceX = combined.LayX(tx, ty) >> 5;
  }
  if (s->flags & SEGMENT_Y || pen.state != 2) {
    int tx = s->flags & SEGMENT_Y ? 0 : pen.state == 1 ? pen.penX : 0;
    int ty = s->flags & SEGMENT_Y ? s->yOffset : pen.state == 1 ? pen.penY : LayFirstBaseline(s, font) - scroll;
    pen.deviceY = combined.LayY(tx, ty) >> 5;
  }
  x = pen.deviceX;
  y = pen.deviceY;
  TINT c = transform.LayTransform(colour);
  PXMP scratch;
  if (box.LayWidth() < 1 || box.LayHeight() < 1 || !scratch.Configure(box.LayWidth(), box.LayHeight(), 32, 0, 0))
    return 0;
  if (!plotter.TransferParcel(scratch, box, nullptr, 2)) return 0;
  int colourValue = c.LayRgb() | int(c.alpha) << 24;
  // The host draws in the scratch picture's own coordinates, hence the subtraction of the box
  // corner. The width it returns moves the pen for the next segment.
  pen.deviceX += host->RenderText(text, pen.hostFont, colourValue, scratch, x - box.left, y - box.top);
  plotter.TransferParcel(scratch, box, nullptr, 1);
  pen.state = 2;
  return 1;
}

void STXT::Render(PLTT& plotter, MTRX& m, TNLZ& transform, ROLE* role) {
  TALE* timeline = role && role->list ? role->list->timeline : nullptr;
  MTRX combined;
  combined.Combine(matrix, m);
  // Needed to bring the pen back to text coordinates when outlines follow host-drawn text.
  MTRX inverse = combined;
  inverse.Invert();
  TINT colour{};
  colour.alpha = 255;
  SFNT* font = nullptr;
  STXT_RNDR pen;
  double scale = 0;
  for (STXT_SGMT* s = segments; s; s = s->next) {
    if (s->font) font = s->font;
    if (s->flags & (SEGMENT_COLOUR | EDIT_HAS_COLOUR)) colour = s->colour;
    // The host draws when the font has a face and either lacks outlines or the field is delegated
    // and the segment does not insist on them.
    if (font && font->HasFace() && (!font->HasGlyphs() || (IsDelegated() && !(s->flags & EDIT_USE_OUTLINES))) &&
        RenderExternal(plotter, m, transform, timeline, font, colour, combined, s, pen))
      continue;
    if (s->height && font) scale = double(s->height) / font->LayResolution();
    // Multiplying by 32 undoes the shift to pixels before the inverse matrix is applied. In state
    // 1 the pen simply continues where the last glyph ended.
    if (s->flags & SEGMENT_X)
      pen.penX = s->xOffset;
    else if (pen.state == 2)
      pen.penX = inverse.LayX(pen.deviceX * 32, pen.deviceY * 32);
    else if (pen.state == 0)
      pen.penX = 0;
    if (s->flags & SEGMENT_Y)
      pen.penY = s->yOffset;
    else if (pen.state == 2)
      pen.penY = inverse.LayY(pen.deviceX * 32, pen.deviceY * 32);
    else if (pen.state == 0)
      pen.penY = LayFirstBaseline(s, font) - scroll;
    // Glyphs take the current colour, black until a segment gives one, not
    // whatever the plotter drew last.
    plotter.TransformStyles(colour, transform);
    if (IsDynamic()) ResolveDynamic(s, timeline);
    if (!font || !s->entries) continue;
    for (int i = 0; i < s->entryCount; i++) {
      const STXT_NTRY& e = s->entries[i];
      if (FSHP* glyph = font->LayGlyph(e.glyph)) {
        MTRX place;
        place.scaleX = place.scaleY = float(scale);
        place.translateX = pen.penX;
        // The glyph is scaled and moved to the pen in text coordinates first; `combined` then
        // takes it to the device.
        place.translateY = pen.penY;
        MTRX full;
        full.Combine(place, combined);
        glyph->Render(plotter, full, transform, nullptr);
      } else if (e.glyph == GLYPH_LINE_START) {
        // The entry's advance holds the line's indent and is added below, so the pen restarts at
        // 0. The first entry does not move down, as the pen is already on the first baseline.
        pen.penX = 0;
        if (i) pen.penY += s->height + s->leading;
      }
      pen.penX += e.advance;
    }
    pen.state = 1;
  }
  // RenderExternal releases a host font only when it fetches another, so the last one is released
  // here.
  if (pen.hostFont && timeline && timeline->player->host) timeline->player->host->ReleaseFont(pen.hostFont);
  if (IsDynamic()) HoldAtomIn(drawnValue, LayValue(timeline));
  // On another timeline the scroll goes back to the top. This happens after drawing, so it shows
  // from the next Render on.
  if (timeline != lastTimeline) {
    lastTimeline = timeline;
    scroll = 0;
  }
}
