/*
 * Turns the media, sizes and srcset text of responsive images into one address atom for the
 * current viewport. ChoosePictureSource walks the source children of a picture, asks
 * BestWidthAlternative for a target width and passes that width to BestLinkAlternative. Both split
 * their list with ForEachEntry and keep the lowest score seen so far, so the whole list is read
 * before a result stands. No state is kept between calls.
 */
#include "style/ResponsiveImages.h"

#include "html/HtmlParser.h"
#include "style/ElementConfigure.h"
#include "style/StyleManager.h"

namespace {

// Calls visit(start, end) for each entry of a comma-separated list: spaces
// and commas before an entry skipped, spaces at its end dropped.
template<class F> void ForEachEntry(const TEXT<char16_t>& list, F visit) {
  long i = 0, n = list.count;
  while (i < n) {
    while (i < n && (list.data[i] == ' ' || list.data[i] == ',')) ++i;
    if (i >= n) break;
    long s = i;
    while (i < n && list.data[i] != ',') ++i;
    long e = i;
    while (e > s && list.data[e - 1] == ' ') --e;
    // s stands on a character that is neither space nor comma, so the range is never empty: "a ,
    // ,b" gives a and b.
    visit(s, e);
  }
}

}  // namespace

int BestWidthAlternative(const TEXT<char16_t>& sizes, ELMT_HOST* host) {
  STYL_MNGR* styles = host ? host->Styles() : nullptr;
  if (!styles) return 0;
  int raw = host->ViewportWidth();
  int height = host->ViewportHeight();
  long w = raw < 1 ? 100 : raw;
  // Ratios are scaled by 256 as in RULE::FLTR: 1024 x 768 gives 341. A zero height or a ratio that
  // rounds down to zero counts as square, 256.
  long r = height ? long(raw) * 256 / height : 0;
  if (!r) r = 256;
  long best = SIZES_UNBOUNDED;
  int result = 0;
  TEXT<char16_t> piece;
  ForEachEntry(sizes, [&](long s, long e) {
    const char16_t* d = sizes.data;
    bool applies = true;
    long score = 0, lengthStart = s;
    for (long i = s; i < e; ++i) {
      if (d[i] != '(') continue;
      long close = i + 1;
      while (close < e && d[close] != ')') ++close;
      piece.Load(d + i + 1, close - i - 1);
      RULE::FLTR f;
      if (!styles->ParseMediaCondition(piece, f) || w < f.minimumWidth || w > f.maximumWidth || r < f.minimumRatio ||
          r > f.maximumRatio)
        applies = false;
      // The score is the slack between the viewport and each width bound, so the tightest
      // condition wins. At width 800 a minimum of 600 adds 200, and a maximum of 1000 adds 200.
      if (f.minimumWidth) score += w - f.minimumWidth;
      if (f.maximumWidth != 0xFFFF) score += f.maximumWidth - w;
      // An unclosed parenthesis takes the rest of the entry, which leaves no length and gives
      // SIZES_UNBOUNDED.
      if (close >= e) {
        lengthStart = e;
        break;
      }
      lengthStart = close + 1;
      i = close;
    }
    if (!applies || score > best) return;
    while (lengthStart < e && d[lengthStart] == ' ') ++lengthStart;
    piece.Load(d + lengthStart, e - lengthStart);
    unsigned length = piece.IsEmpty() ? 0 : styles->ParseMediaLimit(piece.data);
    result = length > 0 ? int(length) : SIZES_UNBOUNDED;
    best = score;
  });
  return result;
}

ATOM* BestLinkAlternative(const TEXT<char16_t>& srcset, int width, ELMT_HOST* host) {
  if (!host || !host->Atoms()) return nullptr;
  long best = SIZES_UNBOUNDED;
  ATOM* chosen = nullptr;
  TEXT<char16_t> address;
  ForEachEntry(srcset, [&](long s, long e) {
    const char16_t* d = srcset.data;
    long space = srcset.Find(' ', s);
    long candidate = 0, end = e;
    // Short addresses are taken whole: a relative name of a few letters
    // cannot be told from a descriptor.
    if (space > s + 9 && space < e) {
      long i = space;
      while (i < e && d[i] == ' ') ++i;
      double x = 0;
      long digits = i;
      while (i < e && d[i] >= '0' && d[i] <= '9') x = x * 10 + (d[i++] - '0');
      if (i < e && d[i] == '.') {
        double scale = 0.1;
        for (++i; i < e && d[i] >= '0' && d[i] <= '9'; ++i, scale /= 10) x += (d[i] - '0') * scale;
      }
      if (i > digits && x > 0 && i < e && d[i] == 'w') {
        // Rounds to the nearest whole width: 640.5w counts as 641. The address then ends before
        // the descriptor.
        candidate = long(x + 0.5);
        end = space;
      }
    }
    long diff = candidate > width ? candidate - width : width - candidate;
    if (diff > best) return;
    address.Load(d + s, end - s);
    if (ATOM* a = host->Atoms()->GrantItem(address)) {
      // best moves only with a granted atom, so a failed grant keeps the earlier choice.
      chosen = a;
      best = diff;
    }
  });
  return chosen;
}

ATOM* ChoosePictureSource(HTML_ELMT* image, HTML_ELMT* picture, ELMT_HOST* host) {
  if (!image || !picture) return nullptr;
  TEXT<char16_t> joined;
  for (HTML_NODE* n = picture->branch; n; n = n->peer) {
    HTML_ELMT* source = n->AsElement();
    if (!source || source->tag != HTML_TAG_SOURCE) continue;
    joined.Clear();
    // Media goes directly in front of sizes, so "(min-width: 600px)" and "50vw" read as one
    // conditional entry.
    if (ATOM* media = ElementAttribute(source, u"media")) joined.Append(media->item);
    if (ATOM* sizes = ElementAttribute(source, u"sizes")) joined.Append(sizes->item);
    int target = BestWidthAlternative(joined, host);
    if (target <= 0) continue;
    ATOM* srcset = ElementAttribute(source, u"srcset");
    ATOM* node = srcset ? BestLinkAlternative(srcset->item, target, host) : nullptr;
    if (!node) continue;
    // The image is written only once a candidate is certain; skipped sources leave its size alone.
    if (ATOM* w = ElementAttribute(source, u"width")) image->width = int(HTML_PRSR::Quantify(w->item.data));
    if (ATOM* h = ElementAttribute(source, u"height")) image->height = int(HTML_PRSR::Quantify(h->item.data));
    return node;
  }
  return nullptr;
}
