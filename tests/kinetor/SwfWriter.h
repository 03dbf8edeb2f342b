// A small SWF writer for the tests: bit-packed records, shapes and tags,
// plain or zlib-compressed movies, built from a readable description.
#pragma once
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace swf {

using Bytes = std::vector<uint8_t>;

// Bits most significant first; Bytes() pads the last byte with zeros.
class BitWriter {
public:
  // Writes the low `width` bits of `value`, highest first, and drops anything above them. A width
  // of 0 writes nothing, which optional fields such as a zero `lineBits` rely on.
  void Put(uint32_t value, int width) {
    for (int i = width - 1; i >= 0; i--) {
      acc_ = uint8_t(acc_ << 1 | (value >> i & 1));
      if (++n_ == 8) Flush();
    }
  }
  // Two's complement cut to `width` bits, so -3 in 3 bits is 101. The width must come from
  // SignedBits or the sign is lost.
  void PutSigned(int32_t value, int width) { Put(uint32_t(value), width); }
  Bytes Take() {
    if (n_) {
      // Left-aligns the pending bits: with 5 pending they move up by 3. Flush then resets the
      // state, so the writer can be used again.
      acc_ = uint8_t(acc_ << (8 - n_));
      Flush();
    }
    Bytes b = out_;
    out_.clear();
    return b;
  }
  int Pending() const { return n_; }

private:
  void Flush() {
    out_.push_back(acc_);
    acc_ = 0;
    n_ = 0;
  }
  Bytes out_;
  uint8_t acc_ = 0;
  int n_ = 0;
};

// Bits needed to hold each value as a signed field.
inline int SignedBits(std::initializer_list<int64_t> values) {
  // Starting at 1 gives a usable width for zero and for an empty list.
  int n = 1;
  for (int64_t v : values) {
    // k grows until -2^(k-1) <= v < 2^(k-1): 3 and -4 need 3 bits, but 4 needs 4.
    int k = 1;
    while (v < -(int64_t(1) << (k - 1)) || v >= (int64_t(1) << (k - 1))) k++;
    if (k > n) n = k;
  }
  return n;
}

// `from` must not be the same vector as `to`, since insert forbids a range from its own container.
inline void Append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }
inline void U8(Bytes& b, int v) { b.push_back(uint8_t(v)); }
inline void U16(Bytes& b, int v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void U32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
}
inline void Str(Bytes& b, const std::string& s) {
  b.insert(b.end(), s.begin(), s.end());
  b.push_back(0);
}
// Red goes first, so the byte order is the reverse of the little-endian U16 and U32.
inline void Rgb(Bytes& b, uint32_t rgb) {
  U8(b, rgb >> 16);
  U8(b, rgb >> 8);
  U8(b, rgb);
}
inline void Rgba(Bytes& b, uint32_t rgb, int alpha) {
  Rgb(b, rgb);
  U8(b, alpha);
}

inline void Rect(BitWriter& w, int x0, int x1, int y0, int y1) {
  // One width serves all four values and must fit the 5-bit count, so at most 31. For 0, 11000, 0,
  // 8000 it is 15, giving 65 bits, padded to 9 bytes by Take.
  int n = SignedBits({x0, x1, y0, y1});
  w.Put(uint32_t(n), 5);
  for (int v : {x0, x1, y0, y1}) w.PutSigned(v, n);
}
inline Bytes Rect(int x0, int x1, int y0, int y1) {
  BitWriter w;
  Rect(w, x0, x1, y0, y1);
  return w.Take();
}

struct Matrix {
  double sx = 1, sy = 1, r0 = 0, r1 = 0;  // r0 = RotateSkew0, r1 = RotateSkew1
  int tx = 0, ty = 0;
};
inline Bytes MatrixBytes(const Matrix& m) {
  BitWriter w;
  // Each pair is written whole when either half differs from identity; otherwise its flag bit
  // alone stands for it.
  bool scale = m.sx != 1 || m.sy != 1, rotate = m.r0 != 0 || m.r1 != 0;
  w.Put(scale, 1);
  if (scale) {
    // Factors become 16.16 fixed point: 1.5 is 98304, which needs 18 bits.
    int a = int(std::lround(m.sx * 65536)), d = int(std::lround(m.sy * 65536));
    int n = SignedBits({a, d});
    w.Put(uint32_t(n), 5);
    w.PutSigned(a, n);
    w.PutSigned(d, n);
  }
  w.Put(rotate, 1);
  if (rotate) {
    int b = int(std::lround(m.r0 * 65536)), c = int(std::lround(m.r1 * 65536));
    int n = SignedBits({b, c});
    w.Put(uint32_t(n), 5);
    w.PutSigned(b, n);
    w.PutSigned(c, n);
  }
  // Translation has no flag bit; a width of 0 says that no values follow.
  int n = (m.tx || m.ty) ? SignedBits({m.tx, m.ty}) : 0;
  w.Put(uint32_t(n), 5);
  if (n) {
    w.PutSigned(m.tx, n);
    w.PutSigned(m.ty, n);
  }
  return w.Take();
}

// Multipliers then addends, red, green, blue (, alpha).
inline Bytes Cxform(std::vector<int> mul, std::vector<int> add, bool alpha) {
  BitWriter w;
  // The add flag precedes the multiply flag, although the multipliers come first in the data.
  w.Put(!add.empty(), 1);
  w.Put(!mul.empty(), 1);
  int n = 1;
  for (int v : mul) n = std::max(n, SignedBits({v}));
  for (int v : add) n = std::max(n, SignedBits({v}));
  // The width field has only 4 bits, so values must lie within -16384 to 16383.
  w.Put(uint32_t(n), 4);
  for (int v : mul) w.PutSigned(v, n);
  for (int v : add) w.PutSigned(v, n);
  (void)alpha;
  return w.Take();
}

// Fill and line styles and shape records of one DefineShape.
struct Shape {
  // Set this before calling Styles: it decides there whether colours carry alpha and whether long
  // counts are allowed. It must also agree with the tag code the caller wraps around the body.
  int version = 1;
  Bytes styles;  // fill and line style arrays, as written
  BitWriter records;
  // Index widths, at most 15 each. They must stay the same from the first Change until Tag, which
  // writes them once for the reader to decode every record.
  int fillBits = 4, lineBits = 4;

  bool Alpha() const { return version >= 3; }
  void Colour(Bytes& b, uint32_t rgb, int alpha) {
    if (Alpha())
      Rgba(b, rgb, alpha);
    else
      Rgb(b, rgb);
  }
  // Style arrays: solid fills and plain lines.
  void Styles(std::vector<uint32_t> fills, std::vector<std::pair<int, uint32_t>> lines = {}) {
    styles.clear();
    Count(styles, int(fills.size()));
    for (uint32_t f : fills) {
      U8(styles, 0);
      Colour(styles, f, 255);
    }
    Count(styles, int(lines.size()));
    for (auto& l : lines) {
      U16(styles, l.first);
      Colour(styles, l.second, 255);
    }
  }
  void Count(Bytes& b, int n) {
    // 0xFF announces a 16-bit count, so 300 becomes FF 2C 01. Version 1 has no such escape and
    // writes one byte.
    if (n >= 0xFF && version > 1) {
      U8(b, 0xFF);
      U16(b, n);
    } else {
      U8(b, n);
    }
  }
  // A negative style leaves the current one in force, while 0 selects none. Give at least one
  // style or a move: with no flags set, the six zero bits would read as the end record.
  void Change(int fill0, int fill1, int line, bool move = false, int x = 0, int y = 0) {
    records.Put(0, 1);
    uint32_t flags = (move ? 1 : 0) | (fill0 >= 0 ? 2 : 0) | (fill1 >= 0 ? 4 : 0) | (line >= 0 ? 8 : 0);
    records.Put(flags, 5);
    // Fields follow in flag order from the lowest bit up: move, fill0, fill1, line. The move
    // position is measured from the shape's origin, not from the pen.
    if (move) {
      int n = SignedBits({x, y});
      records.Put(uint32_t(n), 5);
      records.PutSigned(x, n);
      records.PutSigned(y, n);
    }
    if (fill0 >= 0) records.Put(uint32_t(fill0), fillBits);
    if (fill1 >= 0) records.Put(uint32_t(fill1), fillBits);
    if (line >= 0) records.Put(uint32_t(line), lineBits);
  }
  void MoveTo(int x, int y) { Change(-1, -1, -1, true, x, y); }
  void Line(int dx, int dy) {
    // The record stores the width less 2 in 4 bits, so widths run from 2 to 17. Line(100, 0) needs
    // 8 bits and stores 6.
    int n = std::max(2, SignedBits({dx, dy}));
    records.Put(1, 1);
    records.Put(1, 1);
    records.Put(uint32_t(n - 2), 4);
    if (dx && dy) {
      records.Put(1, 1);
      records.PutSigned(dx, n);
      records.PutSigned(dy, n);
    } else {
      records.Put(0, 1);
      // An axis-aligned line stores one delta; this bit is 1 for vertical. A zero-length line also
      // comes out as vertical.
      records.Put(dx == 0, 1);
      records.PutSigned(dx ? dx : dy, n);
    }
  }
  // The control point is relative to the pen, and the anchor is relative to the control point.
  void Curve(int cx, int cy, int ax, int ay) {
    int n = std::max(2, SignedBits({cx, cy, ax, ay}));
    records.Put(1, 1);
    records.Put(0, 1);
    records.Put(uint32_t(n - 2), 4);
    for (int v : {cx, cy, ax, ay}) records.PutSigned(v, n);
  }
  // A closed rectangle traced clockwise on the canvas from (x, y).
  void Box(int x, int y, int w, int h) {
    MoveTo(x, y);
    Line(w, 0);
    Line(0, h);
    Line(-w, 0);
    Line(0, -h);
  }
  // Returns the body only; the free function Tag adds the header. Take empties `records`, so call
  // this once per shape, after all edges are written.
  Bytes Tag(int id, int x0, int x1, int y0, int y1) {
    Bytes b;
    U16(b, id);
    Append(b, Rect(x0, x1, y0, y1));
    // Version 4 adds edge bounds, here equal to the shape bounds, and a flags byte.
    if (version == 4) {
      Append(b, Rect(x0, x1, y0, y1));
      U8(b, 0);
    }
    Append(b, styles);
    U8(b, fillBits << 4 | lineBits);
    records.Put(0, 6);  // end record
    Append(b, records.Take());
    return b;
  }
};

inline Bytes Tag(int code, const Bytes& body, bool forceLong = false) {
  Bytes b;
  // The short header packs the length into the low 6 bits, where 0x3F marks a 32-bit length after
  // it. So 62 bytes still fit and 63 need the long form.
  if (body.size() < 0x3F && !forceLong) {
    U16(b, code << 6 | int(body.size()));
  } else {
    U16(b, code << 6 | 0x3F);
    U32(b, uint32_t(body.size()));
  }
  Append(b, body);
  return b;
}

inline Bytes ShowFrame() { return Tag(1, {}); }
inline Bytes End() { return Tag(0, {}); }

// A shape tag (DefineShape) of one rectangle w x h twips at the origin,
// filled with one solid colour and no outline.
inline Bytes SolidBox(int id, uint32_t rgb, int w, int h) {
  Shape s;
  s.Styles({rgb});
  s.fillBits = 1;
  s.lineBits = 0;
  // Box runs clockwise with y pointing down, so the inside lies to the right of each edge, the
  // side that fill1 paints.
  s.Change(-1, 1, -1);
  s.Box(0, 0, w, h);
  return Tag(2, s.Tag(id, 0, w, 0, h));
}

// DefineVideoStream and VideoFrame tags.
inline Bytes DefineVideoStream(int id, int frames, int width, int height, int codec) {
  Bytes b;
  U16(b, id);
  U16(b, frames);
  U16(b, width);
  U16(b, height);
  U8(b, 0);
  U8(b, codec);
  return Tag(60, b);
}

inline Bytes VideoFrame(int id, int frame, const Bytes& data) {
  Bytes b;
  U16(b, id);
  U16(b, frame);
  Append(b, data);
  return Tag(61, b, true);
}

// The video packets of an FLV file, without their one-byte codec headers.
inline std::vector<Bytes> FlvPackets(const Bytes& flv) {
  std::vector<Bytes> packets;
  // Skips the 9-byte file header and the 4-byte size field before the first tag.
  size_t at = 9 + 4;
  while (at + 11 <= flv.size()) {
    int type = flv[at];
    size_t size = size_t(flv[at + 1]) << 16 | size_t(flv[at + 2]) << 8 | flv[at + 3];
    size_t data = at + 11;
    // A tag cut off by the end of the data stops the scan; packets found so far are kept.
    if (data + size > flv.size()) break;
    // Type 9 is video. A payload of one byte holds just the codec header and is skipped.
    if (type == 9 && size > 1) packets.emplace_back(flv.begin() + long(data) + 1, flv.begin() + long(data + size));
    // Each tag is followed by a 4-byte size: one at 13 with 10 payload bytes has its data at 24,
    // and the next tag starts at 38.
    at = data + size + 4;
  }
  return packets;
}

inline Bytes PlaceObject2(int depth, int id, const Matrix* m = nullptr, bool move = false, const char* name = nullptr) {
  Bytes b;
  // Id 0 leaves out the character, which suits a move of what already sits at that depth. The
  // optional fields below must keep the order character, matrix, name.
  int flags = (move ? 1 : 0) | (id ? 2 : 0) | (m ? 4 : 0) | (name ? 0x20 : 0);
  U8(b, flags);
  U16(b, depth);
  if (id) U16(b, id);
  if (m) Append(b, MatrixBytes(*m));
  if (name) Str(b, name);
  return Tag(26, b);
}

inline Bytes RemoveObject2(int depth) {
  Bytes b;
  U16(b, depth);
  return Tag(28, b);
}

inline Bytes Background(uint32_t rgb) {
  Bytes b;
  Rgb(b, rgb);
  return Tag(9, b);
}

inline Bytes FrameLabel(const std::string& label) {
  Bytes b;
  Str(b, label);
  return Tag(43, b);
}

// A sprite definition holding the given tags (its ShowFrames and End included).
inline Bytes DefineSprite(int id, int frames, const Bytes& tags) {
  Bytes b;
  U16(b, id);
  // The count is written as given, not checked against the ShowFrames in `tags`.
  U16(b, frames);
  Append(b, tags);
  return Tag(39, b, true);
}

// One button record; `extra` follows the matrix (colour transform, filters, blend).
inline Bytes ButtonRecord(int states, int id, int depth, const Matrix& m = {}, const Bytes& extra = {}) {
  Bytes b;
  // `states` must not be 0, because DefineButton2 ends its record list with a zero byte.
  U8(b, states);
  U16(b, id);
  U16(b, depth);
  Append(b, MatrixBytes(m));
  Append(b, extra);
  return b;
}

// DefineButton2: records (each with its colour transform), then transitions
// of (condition, actions); sizes and offsets as the format counts them.
inline Bytes DefineButton2(int id, int flags, const std::vector<Bytes>& records,
                           const std::vector<std::pair<int, Bytes>>& transitions) {
  Bytes b;
  U16(b, id);
  U8(b, flags);
  Bytes rec;
  for (auto& r : records) Append(rec, r);
  U8(rec, 0);
  // The offset counts from its own field, hence the extra 2: 12 bytes of records give 14. Zero
  // means no transitions.
  U16(b, transitions.empty() ? 0 : int(rec.size()) + 2);
  Append(b, rec);
  for (size_t i = 0; i < transitions.size(); i++) {
    bool last = i + 1 == transitions.size();
    // The size includes itself and the condition, so 5 action bytes give 9. Zero marks the last
    // transition.
    U16(b, last ? 0 : int(transitions[i].second.size()) + 4);
    U16(b, transitions[i].first);
    Append(b, transitions[i].second);
  }
  return Tag(34, b, true);
}

struct Movie {
  int version = 8;
  int width = 11000, height = 8000;  // twips
  // 8.8 fixed point, here 12 frames per second.
  int rate = 0x0C00;
  int frames = 1;
  Bytes tags;

  // Tags are kept in call order and nothing is added later, so the caller must add End last.
  Movie& Add(const Bytes& tag) {
    Append(tags, tag);
    return *this;
  }
  Bytes Body() const {
    Bytes b = Rect(0, width, 0, height);
    U16(b, rate);
    U16(b, frames);
    Append(b, tags);
    return b;
  }
  Bytes Plain() const {
    Bytes body = Body();
    Bytes f = {'F', 'W', 'S', uint8_t(version)};
    // The file length includes the 8 bytes of signature, version and length.
    U32(f, uint32_t(body.size() + 8));
    Append(f, body);
    return f;
  }
  Bytes Compressed() const {
    Bytes body = Body();
    // compressBound gives the worst case; compress2 then sets `size` to the real length, to which
    // the buffer is cut.
    uLongf size = compressBound(uLong(body.size()));
    Bytes packed(size);
    compress2(packed.data(), &size, body.data(), uLong(body.size()), 9);
    packed.resize(size);
    Bytes f = {'C', 'W', 'S', uint8_t(version)};
    // Still the uncompressed length, as only the part after these 8 bytes is packed.
    U32(f, uint32_t(body.size() + 8));
    Append(f, packed);
    return f;
  }
};

}  // namespace swf
