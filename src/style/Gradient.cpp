/*
 * Reads the argument text of a linear or radial gradient into a GRAD of fixed size.
 * ParseGradientText splits the text at commas outside parentheses; until the first stop is read,
 * an item may instead set the angle, the extent or the centre. ReadStop turns the other items into
 * entries of a local STOP array, which are copied into the GRAD once at least two have been read.
 * BlendHints then colours stops that gave only a position, and CompletePositions fills in missing
 * positions. In the stored positions 0 also means "not given", which is why the GRAD must start
 * out zeroed.
 */
#include "style/Gradient.h"

#include <cstring>

#include "html/StyleRegistry.h"
#include "imaging/Lookup.h"
#include "style/ColorValue.h"
#include "style/ComputedStyle.h"

namespace {

// A view into the caller's text: it owns nothing and has no terminating zero, so its length must
// go along with it.
struct SPAN {
  const char16_t* s;
  long n;
};

bool IsSpace(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

SPAN Trim(SPAN t) {
  while (t.n && IsSpace(t.s[0])) ++t.s, --t.n;
  while (t.n && IsSpace(t.s[t.n - 1])) --t.n;
  return t;
}

// Case-blind: does t begin with word (lower case)?
bool StartsWith(SPAN t, const char* word) {
  long k = long(strlen(word));
  if (t.n < k) return false;
  // Setting bit 0x20 turns "T" (0x54) into "t" (0x74) and leaves digits, "(" and "-" alone, since
  // they already have it. The word must therefore be given in lower case.
  for (long i = 0; i < k; ++i)
    if ((t.s[i] | 0x20) != word[i]) return false;
  return true;
}

// Where word occurs in t at or after from; -1 when it does not.
long FindWord(SPAN t, const char* word, long from) {
  long k = long(strlen(word));
  for (long i = from; i + k <= t.n; ++i)
    if (StartsWith({t.s + i, t.n - i}, word)) return i;
  return -1;
}

// A starting word followed by a space, or alone.
bool StartsWithWord(SPAN t, const char* word) {
  // So "to left" matches "to" but "tomato" does not. The unit after the word is read only when t
  // is longer than the word.
  long k = long(strlen(word));
  return StartsWith(t, word) && (t.n == k || IsSpace(t.s[k]));
}

unsigned FindKeyword(SPAN t) {
  char16_t name[64];
  // FindSetting gets a zero-terminated copy, so the longest name that fits the buffer is 63 units.
  if (t.n <= 0 || t.n >= 64) return 0;
  memcpy(name, t.s, size_t(t.n) * sizeof(char16_t));
  name[t.n] = 0;
  return STYL_RGST::FindSetting(name);
}

// A keyword or a number with a unit as a value word; 0 when neither.
uint32_t ReadPlace(SPAN t, unsigned ppi) {
  t = Trim(t);
  if (unsigned k = FindKeyword(t)) return STYL::MakeWord(CSS_TYPE_KEYWORD, int32_t(k));
  CSS_QNTY q;
  if (ParseQuantity(t.s, t.n, false, ppi, q)) return STYL::MakeWord(q.type, q.value);
  return 0;
}

int LinearAngle(SPAN item) {
  bool left = FindWord(item, "left", 1) >= 0, right = FindWord(item, "right", 1) >= 0;
  bool top = FindWord(item, "top", 1) >= 0, bottom = FindWord(item, "bottom", 1) >= 0;
  // Corners are tested before single sides, because "to top left" would also pass the test for
  // left alone and come out as 270 instead of 315. A lone "bottom" has no test and ends at the
  // default angle.
  if (left && top) return 315;
  if (left && bottom) return 225;
  if (top && right) return 45;
  if (bottom && right) return 135;
  if (left) return 270;
  if (right) return 90;
  if (top) return 0;
  return CSS_GRADIENT_DEFAULT_ANGLE;
}

struct STOP {
  bool hasColor;
  bool hasPosition;
  uint32_t color;
  int position;
};

// Reads a stop; false when it has neither colour nor position.
bool ReadStop(SPAN item, unsigned ppi, STOP& stop) {
  // The caller hands in the same slot again after an item that failed, so leftovers must go.
  stop = {};
  // The names include the "(", so "rgb(" cannot match the start of "rgba(" and the order of the
  // rows does not matter.
  static const struct {
    const char* name;
    unsigned kind;
  } functions[] = {{"rgba(", CSS_COLOR_KIND_RGBA}, {"rgb(", CSS_COLOR_KIND_RGB},
                   {"hsla(", CSS_COLOR_KIND_HSLA}, {"hsl(", CSS_COLOR_KIND_HSL}};
  long end = -1;
  for (const auto& f : functions) {
    if (!StartsWith(item, f.name)) continue;
    long open = long(strlen(f.name));
    end = open;
    // The opening parenthesis is already behind end, hence 1; nested pairs are skipped until the
    // matching ")". Without a match end reaches item.n and no colour is read.
    int depth = 1;
    for (; end < item.n; ++end) {
      if (item.s[end] == '(') ++depth;
      if (item.s[end] == ')' && --depth == 0) break;
    }
    uint32_t argb;
    if (end < item.n && ParseColorText(item.s + open, end - open, f.kind, argb))
      stop.hasColor = true, stop.color = StoredColor(argb);
    end = end < item.n ? end + 1 : item.n;
    break;
  }
  // Still -1 only when no colour function matched; the item is then tried up to its first space as
  // a hex colour or a colour name.
  if (end < 0) {
    end = 0;
    while (end < item.n && !IsSpace(item.s[end])) ++end;
    uint32_t argb;
    if (ParseColorText(item.s, end, CSS_COLOR_KIND_HEX, argb))
      stop.hasColor = true, stop.color = StoredColor(argb);
    else if (FindColorKeyword(item.s, end, argb))
      stop.hasColor = true, stop.color = argb;
  }
  // Without a colour the whole item may be a position (a colour hint).
  if (!stop.hasColor) end = 0;
  SPAN rest = Trim({item.s + end, item.n - end});
  CSS_QNTY q;
  if (rest.n && ParseQuantity(rest.s, rest.n, false, ppi, q)) {
    stop.hasPosition = true;
    // Percentages are in hundredths: 5000 gives 50. The clamp keeps the result within the byte it
    // is later stored in. A quantity of another type leaves position at 0, which CompletePositions
    // takes as not given.
    if (q.type == CSS_TYPE_PERCENT) {
      int p = q.value / 100;
      stop.position = p < 0 ? 0 : p > 255 ? 255 : p;
    }
  }
  return stop.hasColor || stop.hasPosition;
}

void PutColor(GRAD& g, int k, uint32_t c) {
  // Highest byte first: 0x80112233 is stored as 80, 11, 22, 33.
  g.colours[k][0] = uint8_t(c >> 24);
  g.colours[k][1] = uint8_t(c >> 16);
  g.colours[k][2] = uint8_t(c >> 8);
  g.colours[k][3] = uint8_t(c);
}

// A hint between two coloured stops takes a blend of its neighbours.
void BlendHints(GRAD& g, const STOP* stops) {
  for (int k = 1; k + 1 < g.stopCount; ++k) {
    // Both neighbours need a colour of their own, so two hints in a row are not blended and keep
    // their zero bytes.
    if (stops[k].hasColor || !stops[k - 1].hasColor || !stops[k + 1].hasColor) continue;
    for (int c = 0; c < 4; ++c)
      g.colours[k][c] = uint8_t(ByteScale(g.colours[k - 1][c], 128) + ByteScale(g.colours[k + 1][c], 127));
  }
}

// Completes positions: the last defaults to 100, none goes backwards, and
// runs without a position are spread evenly between known ones.
void CompletePositions(GRAD& g) {
  int n = g.stopCount;
  if (n < 1 || n > int(CSS_GRADIENT_STOP_LIMIT)) return;
  uint8_t* p = g.positions;
  if (p[n - 1] == 0) p[n - 1] = 100;
  // Compared with the last known position, not an unknown neighbour.
  uint8_t highest = p[0];
  for (int k = 1; k < n; ++k) {
    // A position below an earlier one is raised to it: 0, 60, 30, 100 becomes 0, 60, 60, 100. This
    // also keeps the step below from being negative.
    if (p[k] && p[k] < highest) p[k] = highest;
    if (p[k] > highest) highest = p[k];
  }
  // The first stop counts as known even at 0, so there is a start to spread from.
  int known = 0;
  for (int k = 1; k < n; ++k) {
    if (!p[k]) continue;
    int gap = k - known;
    if (gap > 1) {
      // Whole-number steps: four stops without positions begin as 0, 0, 0, 100, the step is 100 /
      // 3 = 33, and the result is 0, 33, 66, 100.
      int step = (p[k] - p[known]) / gap;
      for (int i = known + 1; i < k; ++i) p[i] = uint8_t(p[known] + (i - known) * step);
    }
    known = k;
  }
}

}  // namespace

bool GRAD::SameAs(const GRAD& o) const {
  // The arrays are compared in full, unused slots included, so equal gradients match only if both
  // were zeroed before being filled, as ParseGradientText does.
  return kind == o.kind && extent == o.extent && stopCount == o.stopCount && angle == o.angle &&
         centreX == o.centreX && centreY == o.centreY &&
         !memcmp(positions, o.positions, sizeof positions) && !memcmp(colours, o.colours, sizeof colours);
}

int ParseGradientText(const char16_t* text, long count, unsigned kind, unsigned ppi, GRAD& g) {
  if (kind != CSS_GRADIENT_KIND_LINEAR && kind != CSS_GRADIENT_KIND_RADIAL) return 0;
  memset(&g, 0, sizeof g);
  g.kind = kind == CSS_GRADIENT_KIND_LINEAR ? CSS_GRADIENT_LINEAR : CSS_GRADIENT_RADIAL;
  g.angle = kind == CSS_GRADIENT_KIND_LINEAR ? int(CSS_GRADIENT_DEFAULT_ANGLE) : 0;
  STOP stops[CSS_GRADIENT_STOP_LIMIT];
  int n = 0;
  long i = 0;
  while (i < count) {
    while (i < count && (IsSpace(text[i]) || text[i] == ',')) ++i;
    long start = i;
    // Commas inside parentheses do not split, so "rgb(1,2,3) 50%" stays one item. A stray ")"
    // cannot push the depth below zero.
    int depth = 0;
    for (; i < count; ++i) {
      if (text[i] == '(') ++depth;
      if (text[i] == ')' && depth > 0) --depth;
      if (text[i] == ',' && depth == 0) break;
    }
    SPAN item = Trim({text + start, i - start});
    if (!item.n) continue;
    if (n == 0 && kind == CSS_GRADIENT_KIND_LINEAR) {
      CSS_QNTY q;
      if (ParseQuantity(item.s, item.n, false, ppi, q)) {
        // Angles are in hundredths of a degree and end up in 0 to 359: 45000 gives 450 and then
        // 90. The remainder keeps its sign in C++, so -9000 gives -90 and the next line makes it
        // 270.
        int degrees = q.type == CSS_TYPE_ANGLE ? q.value / 100 % 360 : 0;
        g.angle = degrees < 0 ? degrees + 360 : degrees;
        continue;
      }
      if (StartsWithWord(item, "to")) {
        g.angle = LinearAngle(item);
        continue;
      }
    }
    if (n == 0 && kind == CSS_GRADIENT_KIND_RADIAL) {
      if (FindWord(item, "closest-side", 1) >= 0) {
        g.extent = CSS_EXTENT_CLOSEST_SIDE;
        continue;
      }
      if (FindWord(item, "farthest-side", 1) >= 0) {
        g.extent = CSS_EXTENT_FARTHEST_SIDE;
        continue;
      }
      if (StartsWithWord(item, "at")) {
        SPAN place = Trim({item.s + 2, item.n - 2});
        long space = 0;
        while (space < place.n && !IsSpace(place.s[space])) ++space;
        // One place serves both axes unless a second follows: "at 10px 20px" first sets both to
        // 10px, then centreY to 20px.
        g.centreX = g.centreY = ReadPlace({place.s, space}, ppi);
        if (space < place.n) {
          SPAN second = Trim({place.s + space, place.n - space});
          long end = 0;
          while (end < second.n && !IsSpace(second.s[end])) ++end;
          g.centreY = ReadPlace({second.s, end}, ppi);
        }
        continue;
      }
    }
    // The limit is tested first, so ReadStop never gets a slot past the array. Stops beyond the
    // limit and unreadable items are dropped without refusing the gradient.
    if (n < int(CSS_GRADIENT_STOP_LIMIT) && ReadStop(item, ppi, stops[n])) ++n;
  }
  // By now g has been cleared and may hold an angle or a centre, so a caller that gets 0 here must
  // not count on its earlier contents.
  if (n < 2) return 0;
  g.stopCount = int16_t(n);
  for (int k = 0; k < n; ++k) {
    if (stops[k].hasColor) PutColor(g, k, stops[k].color);
    g.positions[k] = uint8_t(stops[k].position);
  }
  BlendHints(g, stops);
  CompletePositions(g);
  return 1;
}
