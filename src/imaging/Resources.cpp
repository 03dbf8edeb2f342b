// Gradients, pattern tiles and filter masks: tables, records and files.
#include "imaging/Resources.h"

#include <cmath>
#include <cstring>

#include "core/Replace.h"
#include "core/Serial.h"
#include "core/Tag.h"
#include "imaging/Lookup.h"
#include "imaging/Tone.h"

namespace {

constexpr uint32_t FileStamp = Tag4("FGRF");
constexpr uint32_t MadeFromPixmap = 0x1000000u;

// Passes an open archive's head in its direction.
bool TransferHead(ARCH& a) { return a.TransferStamp(FileStamp) && a.TransferDescriptor(); }

// Opens an archive for reading and reads its head.
bool OpenArchive(ARCH& a, const char16_t* path) { return a.Open(path, 1) && TransferHead(a); }

// Writes a resource to path, plus the suffix when it has none.
template<class R> int WriteResource(R& resource, const char16_t* path, const char16_t* suffix) {
  TEXT<char16_t> full;
  full.Load(path);
  // The suffix is added only to names without one, so a caller's own suffix is kept.
  if (!HasFileSuffix(path)) full.Append(suffix);
  RPLC a;  // the old file stays until the new one is whole
  // Commit stands last in the chain, so a failed head or record never reaches it.
  return a.OpenReplacing(full.data) && TransferHead(a) && resource.Serialize(a) && a.Commit();
}

// The 256 entries from colour a to colour b.
void BuildTable(TINT* t, unsigned a, unsigned oa, unsigned b, unsigned ob) {
  unsigned aa = LevelMapLut[oa & 255], ab = LevelMapLut[ob & 255];
  // Entry 0 is colour a and entry 255 colour b. Midpoints play no part here; LayFactorAt bends the
  // index instead, so moving a midpoint needs no different table.
  for (int i = 0; i < 256; i++) {
    unsigned u = 255 - unsigned(i), v = unsigned(i);
    t[i].alpha = uint8_t(ByteScale(aa, u) + ByteScale(ab, v));
    t[i].red = uint8_t(ByteScale((a >> 16) & 255, u) + ByteScale((b >> 16) & 255, v));
    t[i].green = uint8_t(ByteScale((a >> 8) & 255, u) + ByteScale((b >> 8) & 255, v));
    t[i].blue = uint8_t(ByteScale(a & 255, u) + ByteScale(b & 255, v));
  }
}

double Midpoint(int percent) { return (percent < 0 ? 0 : (percent > 100 ? 100 : percent)) / 100.0; }

// The weights in BuildTable add up to 255, so two opaque ends make every entry between them opaque
// too.
bool FullOpacity(unsigned a, unsigned b) { return LevelMapLut[a & 255] == 255 && LevelMapLut[b & 255] == 255; }

// Reads or writes the 8-byte count and the items of a byte pool, refusing on
// reading a pool that holds fewer than need bytes.
bool TransferPool(SRLZ& s, POOL<char>& pool, long need) {
  if (!pool.Serialize(s)) return false;
  // Only reading tests the size, and surplus bytes are accepted. Without this, a short pool would
  // pass as a full picture and later loops over width and height would run off its end.
  return s.IsWriting() || pool.count >= need;
}

// Picture side checks of the tile and mask records: both at least 1 and the
// product small enough to count bytes in a long.
bool SidesFit(int32_t w, int32_t h) { return w >= 1 && h >= 1 && long(w) * h <= 0x3FFFFFFFFFFFL; }

}  // namespace

// "a.b/c" and ".rmp" have no suffix, "x/ramp.rmp?v=1.2" has one. A slash drops any dot found so
// far, so dots in folder names do not count.
int HasFileSuffix(const char16_t* path) {
  if (!path) return 0;
  long start = 0, dot = -1;
  for (long i = 0; path[i] && path[i] != u'?'; i++) {
    if (path[i] == u'/') {
      start = i + 1;
      dot = -1;
    } else if (path[i] == u'.' && i > start) {
      dot = i;
    }
  }
  return dot >= 0;
}

// ---- RAMP -------------------------------------------------------------------

RAMP::RAMP() : table1(nullptr), count1(0), table2(nullptr), count2(0), midpoint1(0), midpoint2(0), opaque(0), valid(0) {
  std::memset(&card, 0, sizeof card);
}

RAMP::~RAMP() {
  delete[] table1;
  delete[] table2;
}

// Starts from the empty state because the assignment compares counts and may delete tables, which
// must not be uninitialised.
RAMP::RAMP(const RAMP& o) : RAMP() { *this = o; }

RAMP& RAMP::operator=(const RAMP& o) {
  if (this == &o) return *this;
  name = o.name;
  card = o.card;
  // Storage is replaced only when the counts differ, so tables of equal size are overwritten in
  // place. Each RAMP owns its tables and shares none with the source.
  auto copyTable = [](TINT*& to, int& count, const TINT* from, int n) {
    if (count != n) {
      delete[] to;
      to = n > 0 ? new TINT[size_t(n)] : nullptr;
      count = to ? n : 0;
    }
    if (to && from) std::memcpy(to, from, sizeof(TINT) * size_t(n));
  };
  copyTable(table1, count1, o.table1, o.count1);
  copyTable(table2, count2, o.table2, o.count2);
  midpoint1 = o.midpoint1;
  midpoint2 = o.midpoint2;
  opaque = o.opaque;
  valid = o.valid;
  return *this;
}

// Leaves shape 0, so Configure(nullptr) returns 0 until a card with a shape is given.
void RAMP::Clear() {
  name.Free();
  delete[] table1;
  delete[] table2;
  table1 = table2 = nullptr;
  count1 = count2 = 0;
  midpoint1 = midpoint2 = 0;
  std::memset(&card, 0, sizeof card);
  card.start1 = card.end1 = card.start2 = card.end2 = 0xFFFFFFFFu;
  opaque = valid = 0;
}

// A null card rebuilds from the settings already held, which is how FromFile restores the tables
// after reading. Shape 0 clears valid but does not free existing tables.
int RAMP::Configure(const RAMP_CARD* c) {
  if (c) card = *c;
  if (card.shape == 0) {
    valid = 0;
    return 0;
  }
  // Allocates on first use only; later calls refill the same 256 entries.
  auto table = [](TINT*& t, int& count) {
    if (count < 1) {
      t = new TINT[256];
      count = t ? 256 : 0;
    }
    return t;
  };
  unsigned shape = card.shape;
  if ((shape == 1 || shape == 3 || shape == 4) && table(table1, count1)) {
    BuildTable(table1, card.start1, card.opacity1, card.end1, card.endOpacity1);
    midpoint1 = Midpoint(card.midpoint1);
  }
  if ((shape == 2 || shape == 3) && table(table2, count2)) {
    BuildTable(table2, card.start2, card.opacity2, card.end2, card.endOpacity2);
    midpoint2 = Midpoint(card.midpoint2);
  }
  // Opacity is judged only on the ramps the shape uses, so a translucent second ramp does not
  // affect shape 1.
  bool first = FullOpacity(card.opacity1, card.endOpacity1), second = FullOpacity(card.opacity2, card.endOpacity2);
  if (shape == 1 || shape == 4)
    opaque = first;
  else if (shape == 2)
    opaque = second;
  else if (shape == 3)
    opaque = first && second;
  else
    opaque = 1;
  valid = 1;
  return 1;
}

int RAMP::LayFactorAt(double t, double m) const {
  double c;
  if (card.curve == 0) {
    double tt = t < 0.001 ? 0.001 : (t > 0.999 ? 0.999 : t);
    double mm = m < 0.001 ? 0.001 : (m > 0.999 ? 0.999 : m);
    // The exponent is chosen so that the midpoint always lands on one half: m = 0.25 gives an
    // exponent of 0.5, and t = 0.25 then yields 0.5, index 128. Holding both values within 0.001
    // to 0.999 avoids the logarithm of 0 and division by the logarithm of 1.
    c = std::pow(tt, -0.6931471805599 / std::log(mm));
  } else {
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    // Two straight pieces meet at one half: m = 0.25 and t = 0.625 give 0.75, index 191. The order
    // of tests avoids dividing by 0 when the midpoint is 0 or 1.
    if (m > t)
      c = 0.5 * t / m;
    else if (m < 1)
      c = (t - m) * 0.5 / (1 - m) + 0.5;
    else
      c = 0.5;
    // These curves reshape the straight result, and other curve numbers keep it. An input of 0.5
    // stays 0.5 under curve 2, becomes about 0.87 (index 221) under 3 and about 0.13 (index 34)
    // under 4.
    if (card.curve == 2)
      c = (std::sin(c * 3.1415926535898 - 1.5707963267949) + 1) * 0.5;
    else if (card.curve == 3)
      c = std::sqrt(1 - (c - 1) * (c - 1));
    else if (card.curve == 4)
      c = 1 - std::sqrt(1 - c * c);
  }
  int r = int(c * 255 + 0.5);
  return r < 0 ? 0 : (r > 255 ? 255 : r);
}

void RAMP::ClearAlpha() {
  for (int i = 0; i < count1; i++) table1[i].alpha = 0;
  for (int i = 0; i < count2; i++) table2[i].alpha = 0;
}

// One chain serves both directions, so the order of its steps is the file layout. The tables are
// not stored and must be rebuilt with Configure after reading.
int RAMP::Serialize(SRLZ& s) {
  return s.TransferStamp(Tag4("RAMP")) && name.Serialize(s) && s.Transfer(&card, sizeof card);
}

int RAMP::FromFile(const char16_t* path) {
  ARCH a;
  if (!OpenArchive(a, path) || !Serialize(a)) return 0;
  // A file holding shape 0 reads correctly yet returns 0 here.
  return Configure(nullptr);
}

int RAMP::ToFile(const char16_t* path) {
  return WriteResource(*this, path, u".rmp");
}

// ---- TILE -------------------------------------------------------------------

void TILE::Clear() {
  name.Free();
  signature.Erase();
  settings = 0;
  width = height = 0;
  reversed = opaque = 0;
  pixels.Erase();
}

int TILE::Replicate(const PXMP& picture, const char16_t* title) {
  PXMP copy;
  // Working on a copy leaves the caller's picture unconverted, and the FullTint model guarantees
  // the four bytes per pixel assumed below.
  if (!copy.Replicate(picture) || !copy.ConvertModel(FullTint)) return 0;
  long rowBytes = long(copy.width) * 4;
  if (!pixels.Allocate(rowBytes * copy.height, -1)) return 0;
  // Rows are copied one at a time so the pool is packed whatever the row spacing of the pixmap.
  for (int y = 0; y < copy.height; y++) std::memcpy(pixels.data + y * rowBytes, copy.Row(y), size_t(rowBytes));
  name.Load(title);
  settings = MadeFromPixmap;
  width = copy.width;
  height = copy.height;
  reversed = 0;
  // Taken from the source picture, not from the converted copy.
  opaque = picture.opaque;
  signature.Build(reinterpret_cast<const unsigned char*>(pixels.data), int(pixels.count), width, height, 0);
  return 1;
}

int TILE::Serialize(SRLZ& s) {
  if (!s.TransferStamp(Tag4("TILE"))) return 0;
  // An empty tile is stored as the stamp and a zero flag. Reading such a record succeeds but
  // leaves the present fields as they were, so clear a reused tile first.
  uint32_t content = HasContent();
  if (!s.TransferValue(content)) return 0;
  if (!content) return 1;
  if (!name.Serialize(s) || !s.Transfer(signature.bytes, 32) || !s.TransferValue(settings) ||
      !s.TransferValue(width) || !s.TransferValue(height) || !s.Transfer(reserved, 2) ||
      !s.TransferValue(reversed) || !s.TransferValue(opaque))
    return 0;
  // The sides read from the file must pass before their product is used as the required pool size.
  if (!s.IsWriting() && !SidesFit(width, height)) return 0;
  return TransferPool(s, pixels, long(width) * height * 4);
}

int TILE::FromFile(const char16_t* path) {
  ARCH a;
  if (!OpenArchive(a, path) || !Serialize(a)) return 0;
  // Pixels stored blue first are turned round once on loading, so the rest of the code can rely on
  // alpha being the first byte.
  if (reversed) {
    SwapChannels();
    reversed = 0;
  }
  return 1;
}

int TILE::ToFile(const char16_t* path) {
  return WriteResource(*this, path, u".tls");
}

// Reversing the four bytes is its own inverse, so a second call restores the old order. An
// incomplete pixel at the end is left alone.
void TILE::SwapChannels() {
  uint8_t* p = reinterpret_cast<uint8_t*>(pixels.data);
  for (long i = 0; i + 3 < pixels.count; i += 4) {
    Swap(p[i], p[i + 3]);
    Swap(p[i + 1], p[i + 2]);
  }
}

void TILE::ClearAlpha() {
  for (long i = 0; i + 3 < pixels.count; i += 4) pixels.data[i] = 0;
}

// ---- MASK -------------------------------------------------------------------

int MASK::Replicate(const PXMP& picture, const char16_t* title, int given, unsigned flags) {
  PXMP copy;
  if (!copy.Replicate(picture) || !copy.ConvertModel(Grayscale)) return 0;
  // Inverting gives black a weight of 255 and white 0, unless the caller asks to keep the levels.
  if (!(flags & MaskKeepLevels) && !InvertColors(copy, 0)) return 0;
  long w = copy.width, h = copy.height;
  if (!weights.Allocate(w * h, -1)) return 0;
  for (long y = 0; y < h; y++) std::memcpy(weights.data + y * w, copy.Row(int(y)), size_t(w));
  name.Load(title);
  settings = MadeFromPixmap;
  width = int32_t(w);
  height = int32_t(h);
  // Without a given step, a sixteenth of width plus height is used: 40 x 24 gives 4. Sums below 16
  // would come out as 0, so they give 1.
  step = given > 0 ? given : (w + h > 15 ? int32_t((w + h) / 16) : 1);
  signature.Build(reinterpret_cast<const unsigned char*>(weights.data), int(weights.count), width, height, 0);
  return 1;
}

// Follows the pattern of TILE::Serialize, including the early return for an empty mask, but with
// one byte per pixel and no channel order to correct after loading.
int MASK::Serialize(SRLZ& s) {
  if (!s.TransferStamp(Tag4("MASK"))) return 0;
  uint32_t content = HasContent();
  if (!s.TransferValue(content)) return 0;
  if (!content) return 1;
  if (!name.Serialize(s) || !s.Transfer(signature.bytes, 32) || !s.TransferValue(settings) ||
      !s.TransferValue(width) || !s.TransferValue(height) || !s.TransferValue(step))
    return 0;
  if (!s.IsWriting() && !SidesFit(width, height)) return 0;
  return TransferPool(s, weights, long(width) * height);
}

int MASK::FromFile(const char16_t* path) {
  ARCH a;
  return OpenArchive(a, path) && Serialize(a);
}

int MASK::ToFile(const char16_t* path) {
  return WriteResource(*this, path, u".msk");
}
