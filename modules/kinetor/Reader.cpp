/*
 * Reads an SWF movie that arrives in chunks of any size and turns its tags into timeline controls
 * and player settings. Analyze gathers enough bytes for TakeHeader, which allocates the whole body
 * once; later chunks are copied or inflated behind endData. ParseTags then handles the complete
 * tags between cursor and endData, and Dispatch picks a parser for each. The parsers read through
 * ParseByte, which stops at `limit`, the end of the current tag. An unfinished tag is rewound
 * until more data comes, and an import can suspend parsing until Resume. At the end tag, Conclude
 * releases the movie and passes leftover input on.
 */
#include "Reader.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "Player.h"
#include "imaging/Jpeg.h"
#include "Timeline.h"

// A weak symbol has a null address when nothing defines it, so it must be tested before each call.
void LogRegister(const char* format, ...) __attribute__((weak));

namespace {
// Divided by the 8.8 fixed-point frame rate this gives milliseconds per frame: 24 frames a second
// is stored as 6144, and 256000 / 6144 is 41.
constexpr int FrameRateOne = 256000;
// How long a movie waits for the characters it imports before reading on without them.
constexpr long ImportWaitMs = 5000;  // ms for a rate of 1/256 frame a second
}

FLSH_PRSR::FLSH_PRSR(FLSH& p, TALE& timeline) : player(&p), home(&timeline), current(&timeline) {
  std::memset(&inflater, 0, sizeof inflater);
}

FLSH_PRSR::~FLSH_PRSR() {
  Release();
  // The JPEG tables are freed here and not in Release, so they outlast the end of a single movie.
  delete jpegTables;
}

// Order 1 reads the low byte first, any other order the high byte first: bytes 34 12 (hex) give
// 0x1234 or 0x3412. Working by bytes needs no alignment.
unsigned FLSH_PRSR::GetDual(const void* p, unsigned order) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  return order == 1 ? unsigned(b[0] | b[1] << 8) : unsigned(b[1] | b[0] << 8);
}

unsigned FLSH_PRSR::GetQuad(const void* p, unsigned order) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  unsigned le = unsigned(b[0]) | unsigned(b[1]) << 8 | unsigned(b[2]) << 16 | unsigned(b[3]) << 24;
  return order == 1 ? le : __builtin_bswap32(le);
}

// May be called repeatedly, since the flag keeps inflateEnd from running twice. The stream's
// next_in and avail_in survive the call, and Analyze and Conclude read them to find the input left
// over.
void FLSH_PRSR::EndInflater() {
  if (inflating) inflateEnd(&inflater);
  inflating = 0;
}

// Drops the current movie's data and returns to the state before the first byte, so the next chunk
// is taken as the start of a new movie. The pointers into `body` are cleared along with it.
void FLSH_PRSR::Release() {
  EndInflater();
  draining = 0;
  body.Erase();
  pending.Erase();
  cursor = endData = endBuffer = tagStart = tagEnd = limit = nullptr;
  started = 0;
  headerRead = 0;
  InitBits();
}

int FLSH_PRSR::Erase() {
  Release();
  return 1;
}

int FLSH_PRSR::Decompress(unsigned char* in, int inSize, unsigned char* out, int outSize, int start) {
  if (start) {
    EndInflater();
    // zlib reads its allocator fields during inflateInit; zeroed ones select its default
    // allocator.
    std::memset(&inflater, 0, sizeof inflater);
    if (inflateInit(&inflater) != Z_OK) return 0;
    inflating = 1;
  }
  if (!inflating) return 0;
  inflater.next_in = in;
  inflater.avail_in = uInt(inSize > 0 ? inSize : 0);
  inflater.next_out = out;
  inflater.avail_out = uInt(outSize > 0 ? outSize : 0);
  int r = inflate(&inflater, Z_SYNC_FLUSH);
  if (r == Z_STREAM_END) {
    EndInflater();
    return 1;
  }
  // Z_BUF_ERROR only means no progress was possible with this input and room, so the stream stays
  // open for the next chunk.
  if (r == Z_OK || r == Z_BUF_ERROR) return r == Z_OK;
  EndInflater();  // a broken stream yields nothing more
  return 0;
}

void FLSH_PRSR::Append(unsigned char* data, int size) {
  // endData is null when there is no body to fill, as after a refused header.
  if (!endData || size <= 0) return;
  long room = endBuffer - endData;
  long fresh;
  if (compressed) {
    // The gain is measured from total_out and not from Decompress's result, since a call that
    // fails may still have produced bytes. Once the stream has ended the count stands still and
    // `fresh` is 0.
    uLong before = inflater.total_out;
    Decompress(data, size, endData, int(room), 0);
    fresh = long(inflater.total_out - before);
  } else {
    // Plain bytes beyond the declared length are dropped.
    fresh = size < room ? size : room;
    std::memcpy(endData, data, size_t(fresh));
  }
  if (fresh > room) fresh = room;
  endData += fresh;
  loadedSize += int(fresh);
}

// Analyze calls this only after MinMovieLength bytes have come together, so the signature, version
// and length can be read without further tests. Returns 0 on success.
int FLSH_PRSR::TakeHeader(unsigned char* data, int size) {
  started = 1;
  cursor = endData = endBuffer = nullptr;
  if (!std::memcmp(data, "CWS", 3))
    compressed = 1;
  else if (!std::memcmp(data, "FWS", 3))
    compressed = 0;
  else
    return READ_FAILED;
  version = data[3];
  uint32_t length = GetQuad(data + 4, 1);
  // Compressed bytes may outnumber the inflated ones in a tiny movie: only a
  // plain body must fit its declared length.
  if (length < MinMovieLength || length > MaxMovieLength || (!compressed && length < uint32_t(size)))
    return READ_FAILED;
  // The declared length includes the file header, which is not stored in `body`. Allocating the
  // full size at once keeps cursor, endData and strings returned by ParseString in place while
  // chunks are added.
  dataSize = int(length - MovieHeaderSize);
  if (!body.Allocate(dataSize, 0)) return READ_FAILED;
  cursor = body.data;
  endBuffer = body.data + dataSize;
  endData = body.data;
  loadedSize = 0;
  if (compressed) {
    Decompress(data + MovieHeaderSize, size - MovieHeaderSize, body.data, dataSize, 1);
    loadedSize = int(inflater.total_out);
  } else {
    loadedSize = size - int(MovieHeaderSize);
    std::memcpy(body.data, data + MovieHeaderSize, size_t(loadedSize));
  }
  endData = body.data + loadedSize;
  return 0;
}

int FLSH_PRSR::ReadMovieHeader() {
  // Wait until the frame rectangle, rate and count have all arrived.
  long available = endData - cursor;
  if (available < 1) return READ_MORE;
  // The top five bits of the first byte give the width of the four rectangle fields; rate and
  // count add 4 bytes. With 15 bits the rectangle takes 65 bits, or 9 bytes, so 13 bytes are
  // needed. Nothing is consumed before they are there.
  int bits = cursor[0] >> 3;
  long need = (5 + 4 * bits + 7) / 8 + 4;
  if (available < need) return READ_MORE;
  limit = endData;
  ParseArea(frameArea);
  frameRate = uint32_t(ParseDual());
  frameCount = uint32_t(ParseDual());
  headerRead = 1;
  // Only the movie at level 0 decides stage size and frame rate. ParseArea made right and bottom
  // exclusive, hence the - 1: a right of 11001 gives 11000 twips, or 550 pixels. A rate of 0
  // counts as 1.
  if (home->level == 0) {
    player->plotter.SetSourceSizes(PAIR(frameArea.right - 1, frameArea.bottom - 1));
    player->movieSize = PAIR((frameArea.right - 1) / 20, (frameArea.bottom - 1) / 20);
    player->frameInterval = FrameRateOne / (frameRate ? frameRate : 1);
  }
  if (!home->Configure(int(frameCount), frameArea)) return READ_FAILED;
  return READ_HEADER;
}

// Takes the next chunk, however it is cut, and returns READ_ flags for what it led to. One chunk
// may hold the end of one movie and the start of another, in which case the call recurses on the
// rest.
int FLSH_PRSR::Analyze(unsigned char* data, int size) {
  if (!data || size < 0) return 0;
  int noted = 0;
  if (draining) {
    // The rest of the ended movie's zlib stream; what follows its end starts a new movie.
    unsigned char scratch[256];
    inflater.next_in = data;
    inflater.avail_in = uInt(size);
    while (inflating && inflater.avail_in) {
      inflater.next_out = scratch;
      inflater.avail_out = sizeof scratch;
      int r = inflate(&inflater, Z_SYNC_FLUSH);
      if (r == Z_STREAM_END || (r != Z_OK && r != Z_BUF_ERROR)) EndInflater();
      // No progress is possible, so looping on would never end; the stream waits for the next
      // chunk.
      if (r == Z_BUF_ERROR) break;
    }
    if (inflating) return 0;
    draining = 0;
    // avail_in now counts the bytes behind the zlib stream's end, so the next movie starts at size
    // - rest.
    long rest = long(inflater.avail_in);
    if (rest <= 0) return 0;
    return Analyze(data + (size - rest), int(rest));
  }
  // A short first chunk joined to the next: the inflater may still point
  // into it when the movie ends in this call and its trailer is drained.
  POOL<unsigned char> joined;
  if (!started) {
    if (pending.count) {
      if (!joined.Allocate(pending.count + size, -1)) return READ_FAILED;
      std::memcpy(joined.data, pending.data, size_t(pending.count));
      if (size) std::memcpy(joined.data + pending.count, data, size_t(size));
      data = joined.data;
      size = int(joined.count);
    }
    // Too short for a header: the bytes, joined with those kept earlier, go back into `pending`
    // for the next call.
    if (size < int(MinMovieLength)) {
      if (data != pending.data && !pending.Load(data, size)) return READ_FAILED;
      return READ_MORE;
    }
    pending.Erase();
    int r = TakeHeader(data, size);
    if (r) {
      Release();
      started = 1;  // refused: later chunks are ignored
      return r;
    }
  } else if (!endData) {
    // A refused movie has `started` set but no body, so its remaining chunks end here.
    return 0;
  } else {
    Append(data, size);
  }
  if (!headerRead) {
    int r = ReadMovieHeader();
    if (r & READ_MORE) return READ_MORE;
    noted |= r;  // a refused frame count still lets the body be read
  }
  // During an import wait new bytes are still stored, but their tags are left for Resume.
  if (awaiting) return noted | READ_MORE;
  return Conclude(ParseTags(cursor, int(endData - cursor)) | noted);
}

// Continues after an import, at once when `resolved` is set, otherwise when the wait has run out:
// a wait begun at 1000 ms ends at 6000. `now` must come from the same clock as awaitingSince.
int FLSH_PRSR::Resume(int resolved, long now) {
  if (!awaiting || !endData) return 0;
  if (!resolved && now - awaitingSince < ImportWaitMs) return 0;
  awaiting = 0;
  return Conclude(ParseTags(cursor, int(endData - cursor)));
}

int FLSH_PRSR::Conclude(int result) {
  if (result & READ_ENDED) {
    // The body can be full before inflate reports the end of the stream, leaving its checksum
    // unread. Release would close the stream, so the flag is cleared around the call and set again
    // for draining.
    bool trailer = inflating;
    if (trailer) inflating = 0;  // keep the stream for its trailer
    Release();
    if (trailer) {
      inflating = 1;
      draining = 1;
      // Input of this chunk past the movie's last byte is the trailer's start.
      unsigned char* rest = inflater.next_in;
      int left = int(inflater.avail_in);
      if (left > 0) result |= Analyze(rest, left);
    }
  }
  return result;
}

// Handles the complete tags in the range and leaves cursor at the first one not yet whole. Returns
// READ_MORE when it stops early, and READ_ENDED after the end tag.
int FLSH_PRSR::ParseTags(unsigned char* data, int size) {
  if (!data || size <= 0) return 0;
  cursor = data;
  endData = data + size;
  int result = 0;
  for (;;) {
    tagStart = cursor;
    limit = endData;
    InitBits();
    long code = -1, length = -1;
    if (endData - cursor >= 2) {
      // The low six bits hold the length and the rest the code: 0x0243 is code 9 with 3 bytes. A
      // length of 0x3F announces a 32-bit length after it.
      unsigned header = GetDual(cursor, 1);
      cursor += 2;
      code = header >> 6;
      length = header & 0x3F;
      if (length == 0x3F) {
        if (endData - cursor >= 4) {
          length = long(GetQuad(cursor, 1));
          cursor += 4;
        } else {
          length = -1;
        }
      }
    }
    if (length < 0 || length > endData - cursor) {
      // Going back to the tag's start makes the next call read its header again with more data
      // behind it, so no tag is parsed in part.
      cursor = tagStart;
      return result | READ_MORE;
    }
    tagEnd = cursor + length;
    limit = tagEnd;
    result |= Dispatch(int(code));
    // The cursor moves to the tag's end whatever its parser consumed, so a parser may return early
    // and an unknown tag is skipped. It also happens before the `awaiting` test, so a suspended
    // import is not parsed again.
    cursor = tagEnd;
    limit = endData;
    if (code == TAG_END) break;
    // The frame holding an import waits for the imported characters.
    if (awaiting) return result | READ_MORE;
  }
  // The End closes a frame only when tags came after the last ShowFrame (or
  // none came at all): a movie of fewer frames than it declares waits on its
  // last one, and does not loop through empty ones.
  if (current && (!current->loadedFrames || current->LoadingFrameHasControls())) current->CloseFrame();
  return result | READ_FRAME | READ_ENDED;
}

// Sends one tag to its parser; the number passed along is the tag's variant and selects the
// layout. Only a shown frame is reported back, so the other tags give 0 even when their parser
// gave up.
int FLSH_PRSR::Dispatch(int code) {
  switch (code) {
    case TAG_END: return 0;
    case TAG_SHOW_FRAME:
      if (current) current->CloseFrame();
      return READ_FRAME;
    case TAG_DEFINE_SHAPE: ParseDefineShape(1); break;
    case TAG_DEFINE_SHAPE2: ParseDefineShape(2); break;
    case TAG_DEFINE_SHAPE3: ParseDefineShape(3); break;
    case TAG_DEFINE_SHAPE4: ParseDefineShape(4); break;
    case TAG_PLACE_OBJECT: ParsePlaceObject(1); break;
    case TAG_PLACE_OBJECT2: ParsePlaceObject(2); break;
    case TAG_PLACE_OBJECT3: ParsePlaceObject(3); break;
    case TAG_REMOVE_OBJECT: ParseRemoveObject(1); break;
    case TAG_REMOVE_OBJECT2: ParseRemoveObject(2); break;
    case TAG_BACKGROUND: ParseBackgroundColor(); break;
    case TAG_DO_ACTION: ParseActionBlock(1); break;
    case TAG_DO_INIT_ACTION: ParseActionBlock(2); break;
    case TAG_FRAME_LABEL: ParseFrameLabel(); break;
    case TAG_NAME_CHARACTER: ParseActorName(); break;
    case TAG_DEFINE_MORPH_SHAPE: ParseDefineMorphShape(); break;
    case TAG_FRAME_LABEL_DATA: ParseFrameLabelData(); break;
    case TAG_EXPORT_ASSETS: ParseExportActors(1); break;
    case TAG_SYMBOL_CLASS: ParseExportActors(2); break;
    case TAG_IMPORT_ASSETS: ParseImportActors(1); break;
    case TAG_IMPORT_ASSETS2: ParseImportActors(2); break;
    case TAG_PROTECT: player->playerFlags |= PlayerProtected; break;
    case TAG_DEFINE_SPRITE: ParseDefineSprite(); break;
    case TAG_JPEG_TABLES: ParseJpegTables(); break;
    case TAG_DEFINE_BITS: ParseDefineBits(); break;
    case TAG_DEFINE_BITS_JPEG2: ParseDefineBitsJpeg(2); break;
    case TAG_DEFINE_BITS_JPEG3: ParseDefineBitsJpeg(3); break;
    case TAG_DEFINE_BITS_JPEG4: ParseDefineBitsJpeg(4); break;
    case TAG_DEFINE_BITS_LOSSLESS: ParseDefineBitsLossless(1); break;
    case TAG_DEFINE_BITS_LOSSLESS2: ParseDefineBitsLossless(2); break;
    case TAG_DEFINE_FONT: ParseDefineFont(1); break;
    case TAG_DEFINE_FONT2: ParseDefineFont(2); break;
    case TAG_DEFINE_FONT3: ParseDefineFont(3); break;
    case TAG_DEFINE_FONT4: ParseDefineFont(4); break;
    case TAG_DEFINE_FONT_INFO: ParseDefineFontInfo(1); break;
    case TAG_DEFINE_FONT_INFO2: ParseDefineFontInfo(2); break;
    case TAG_DEFINE_TEXT: ParseDefineText(1); break;
    case TAG_DEFINE_TEXT2: ParseDefineText(2); break;
    case TAG_DEFINE_EDIT_TEXT: ParseDefineEditText(); break;
    case TAG_DEFINE_BUTTON: ParseDefineButton(); break;
    case TAG_DEFINE_BUTTON2: ParseDefineButton2(); break;
    case TAG_DEFINE_BUTTON_CXFORM: ParseDefineButtonCxform(); break;
    case TAG_DEFINE_BUTTON_SOUND: ParseDefineButtonSound(); break;
    case TAG_DEFINE_SOUND: ParseDefineSound(); break;
    case TAG_START_SOUND: ParseStartSound(1); break;
    case TAG_START_SOUND2: ParseStartSound(2); break;
    case TAG_STOP_SOUND: ParseStopSound(); break;
    case TAG_SOUND_STREAM_HEAD: ParseSoundStreamHead(1); break;
    case TAG_SOUND_STREAM_HEAD2: ParseSoundStreamHead(2); break;
    case TAG_SOUND_STREAM_BLOCK: ParseSoundStreamBlock(); break;
    case TAG_DEFINE_VIDEO_STREAM: ParseDefineVideoStream(); break;
    case TAG_VIDEO_FRAME: ParseDefineVideoFrame(); break;
    default:
      if (LogRegister) LogRegister("Unknown tag: %d", code);
      break;
  }
  return 0;
}

// At `limit` it returns 0 and does not advance. The other readers build on this, so truncated tags
// yield zeros instead of running into the next tag.
int FLSH_PRSR::ParseByte() {
  if (cursor >= limit) {
    cursor = limit;
    return 0;
  }
  return *cursor++;
}

int FLSH_PRSR::ParseDual() {
  // The low byte is read in a statement of its own, because C++ does not fix the order in which
  // the operands of | are evaluated.
  int lo = ParseByte();
  return lo | ParseByte() << 8;
}

uint32_t FLSH_PRSR::ParseQuad() {
  uint32_t lo = uint32_t(ParseDual());
  return lo | uint32_t(ParseDual()) << 16;
}

// Returns a pointer into the movie's body, valid only until the body is erased. Without a
// terminator inside the tag it returns null and leaves the cursor where it was.
const char* FLSH_PRSR::ParseString() {
  if (cursor >= limit) return nullptr;
  const void* zero = std::memchr(cursor, 0, size_t(limit - cursor));
  if (!zero) return nullptr;
  const char* s = reinterpret_cast<const char*>(cursor);
  cursor = static_cast<unsigned char*>(const_cast<void*>(zero)) + 1;
  return s;
}

// The name is preceded by its length in one byte, which is cut to what the tag still holds.
TEXT<char>& FLSH_PRSR::ParseName(TEXT<char>& text) {
  int n = ParseByte();
  long have = Remaining();
  if (n > have) n = int(have);
  text.Load(reinterpret_cast<const char*>(cursor), n);
  cursor += n;
  return text;
}

// Seven bits per byte, lowest first, with the high bit marking that another follows: AC 02 (hex)
// is 44 + 2 * 128 = 300. At most five bytes are read, and bits beyond the 32nd are lost.
uint32_t FLSH_PRSR::ParseEncoded() {
  uint32_t value = 0;
  for (int i = 0; i < 5; i++) {
    int b = ParseByte();
    value |= uint32_t(b & 0x7F) << (7 * i);
    if (!(b & 0x80)) break;
  }
  return value;
}

void FLSH_PRSR::ParseColor(TINT& colour, int withAlpha) {
  colour.red = uint8_t(ParseByte());
  colour.green = uint8_t(ParseByte());
  colour.blue = uint8_t(ParseByte());
  colour.alpha = uint8_t(withAlpha ? ParseByte() : 255);
}

int FLSH_PRSR::ParseBit() {
  // Bits come highest first. A byte is taken whole from the cursor, so a byte read after bit
  // fields starts at the next byte and skips the unused bits.
  if (!bitCount) {
    bitBuffer = uint32_t(ParseByte()) << 24;
    bitCount = 8;
  }
  int bit = int(bitBuffer >> 31);
  bitBuffer <<= 1;
  bitCount--;
  return bit;
}

int FLSH_PRSR::ParseBits(int width, int isSigned) {
  // A width of 0 is a valid field that takes no bits and means 0.
  if (width < 1 || width > 32) return 0;
  uint32_t value = 0;
  for (int i = 0; i < width; i++) value = value << 1 | uint32_t(ParseBit());
  // Copies the sign bit upward: 11110 in five bits is 30 and becomes -2. A full 32-bit value needs
  // no extension, and shifting by 32 would be undefined.
  if (isSigned && width < 32 && (value >> (width - 1) & 1)) value |= ~uint32_t(0) << width;
  return int(value);
}

void FLSH_PRSR::ParseArea(AREA& area) {
  InitBits();
  int n = ParseBits(5, 0);
  // The stream stores both x values before both y values, while AREA takes left, top, right,
  // bottom. The far sides are made exclusive by adding 1, saturated so that the largest value does
  // not overflow.
  int x0 = ParseBits(n, 1), x1 = ParseBits(n, 1), y0 = ParseBits(n, 1), y1 = ParseBits(n, 1);
  area = AREA(x0, y0, SaturateInt((long long)x1 + 1), SaturateInt((long long)y1 + 1));
}

// Scale and skew are optional, each behind a flag bit and with its own field width; left out, they
// keep what Init set. They are 16.16 fixed point, so 0x18000 is 1.5. The translation is always
// present and stays an integer.
void FLSH_PRSR::ParseMatrix(MTRX& m) {
  InitBits();
  m.Init();
  if (ParseBit()) {
    int n = ParseBits(5, 0);
    m.scaleX = float(ParseBits(n, 1) / 65536.0);
    m.scaleY = float(ParseBits(n, 1) / 65536.0);
  }
  if (ParseBit()) {
    int n = ParseBits(5, 0);
    m.skewY = float(ParseBits(n, 1) / 65536.0);  // RotateSkew0
    m.skewX = float(ParseBits(n, 1) / 65536.0);  // RotateSkew1
  }
  int n = ParseBits(5, 0);
  m.translateX = ParseBits(n, 1);
  m.translateY = ParseBits(n, 1);
}

void FLSH_PRSR::ParseCxform(TNLZ& t, int withAlpha) {
  InitBits();
  t.Init();
  // The flag for the added terms comes first, yet the multipliers precede them in the data. All
  // fields share the one width `n`.
  int hasAdd = ParseBit(), hasMul = ParseBit();
  int n = ParseBits(4, 0);
  if (hasMul) {
    t.mulRed = ParseBits(n, 1);
    t.mulGreen = ParseBits(n, 1);
    t.mulBlue = ParseBits(n, 1);
    if (withAlpha) t.mulAlpha = ParseBits(n, 1);
  }
  if (hasAdd) {
    t.addRed = ParseBits(n, 1);
    t.addGreen = ParseBits(n, 1);
    t.addBlue = ParseBits(n, 1);
    if (withAlpha) t.addAlpha = ParseBits(n, 1);
  }
}

void FLSH_PRSR::ParsePlaceObject(unsigned v) {
  if (!current) return;
  MLST control;
  control.kind = CTRL_PLACE;
  // The first variant has no flags: a colour transform is present exactly when bytes remain after
  // the matrix.
  if (v == 1) {
    control.character = home->FindActor(unsigned(ParseDual()), ACTR_ANY);
    control.depth = uint16_t(ParseDual());
    ParseMatrix(control.matrix);
    control.flags = PLACE_CHARACTER | PLACE_MATRIX;
    if (cursor < limit) {
      ParseCxform(control.transform, 0);
      control.flags |= PLACE_CXFORM;
    }
    current->AddFrameControl(control);
    return;
  }
  unsigned flags = unsigned(ParseByte());
  // The second flag byte exists from variant 3 on. The optional fields below follow in stream
  // order, so each must be read when its flag is set, even if its value is dropped, or the later
  // ones would be misread.
  if (v >= 3) flags |= unsigned(ParseByte()) << 8;
  control.flags = uint16_t(flags);
  control.depth = uint16_t(ParseDual());
  if (flags & PLACE_CLASS) ParseString();  // exported classes come with the definitions work
  if (flags & PLACE_CHARACTER) control.character = home->FindActor(unsigned(ParseDual()), ACTR_ANY);
  if (flags & PLACE_MATRIX) ParseMatrix(control.matrix);
  if (flags & PLACE_CXFORM) ParseCxform(control.transform, 1);
  if (flags & PLACE_RATIO) control.ratio = uint16_t(ParseDual());
  if (flags & PLACE_NAME) {
    if (const char* name = ParseString()) control.name = player->Atomize(name);
  }
  if (flags & PLACE_CLIP_DEPTH) control.clipDepth = uint16_t(ParseDual());
  if (flags & PLACE_FILTERS) ParseRasterFilters(control.filters);
  if (flags & PLACE_BLEND) control.blendMode = uint8_t(ParseByte());
  if (flags & PLACE_CACHE) control.cacheAsBitmap = uint8_t(ParseByte());
  if (flags & PLACE_CLIP_ACTIONS) ParseSpriteActions(control);
  current->AddFrameControl(control);
}

namespace {
int RoundHalfUp(double v) { return SaturateInt(v + 0.5); }
}  // namespace

// Turns a 16.16 blur width into a radius around the centre pixel: 5.0 gives 2, 4.0 gives 1. Widths
// below one give 0, which also keeps whole - 1 from wrapping.
int FLSH_PRSR::BlurRadius(uint32_t fixed) {
  uint32_t whole = fixed >> 16;
  return whole ? int((whole - 1) >> 1) : 0;
}

// Converts 16.16 radians, read as signed, into whole degrees: 51472 is about 0.7854 and gives 45.
int FLSH_PRSR::Degrees(uint32_t fixed) { return RoundHalfUp(int32_t(fixed) / 65536.0 * 180 / 3.1415926535898); }

// Converts 16.16 pixels at 20 twips each: 4.0 gives 80.
int FLSH_PRSR::Twips(uint32_t fixed) { return int((fixed * 20u) >> 16); }

// Maps an 8.8 strength to -100..100 with separate scales below and above 1.0: 0 gives -100, 128
// gives -49, 255 and 256 give 0, and 0xFF00 gives 100.
int16_t FLSH_PRSR::Strength(uint32_t fixed8) {
  uint32_t s = fixed8 & 0xFFFF;
  return int16_t(s > 255 ? int(s >> 8) * 100 / 255 : -int(255 - s) * 100 / 255);
}

float FLSH_PRSR::ParseFloat() {
  uint32_t bits = ParseQuad();
  float f;
  // Copying the bits reinterprets them as a float without breaking the aliasing rules.
  std::memcpy(&f, &bits, 4);
  return f;
}

void FLSH_PRSR::ParseRasterFilters(LIST<SFLT>& filters) {
  int n = ParseByte();
  // Filters follow one another without a length, so each case must consume exactly its own fields.
  // The cursor test ends the list when the tag runs out before the count does.
  for (int i = 0; i < n && cursor < limit; i++) {
    SFLT f;
    f.kind = uint32_t(ParseByte());
    switch (f.kind) {
      case FILTER_DROP_SHADOW:
        ParseColor(f.colour, 1);
        f.blurX = BlurRadius(ParseQuad());
        f.blurY = BlurRadius(ParseQuad());
        f.angle = Degrees(ParseQuad());
        f.distance = Twips(ParseQuad());
        f.strength = Strength(uint32_t(ParseDual()));
        f.flags = uint8_t(ParseByte());
        f.passes = f.flags & 0x1F;
        break;
      case FILTER_BLUR:
        f.blurX = BlurRadius(ParseQuad());
        f.blurY = BlurRadius(ParseQuad());
        f.flags = uint8_t(ParseByte());
        // The blur keeps its pass count in the upper five bits, so a flag byte of 0x18 means 3
        // passes; the other filters with passes use the low bits.
        f.passes = f.flags >> 3;
        break;
      case FILTER_GLOW:
        ParseColor(f.colour, 1);
        f.blurX = BlurRadius(ParseQuad());
        f.blurY = BlurRadius(ParseQuad());
        f.strength = Strength(uint32_t(ParseDual()));
        f.flags = uint8_t(ParseByte());
        f.passes = f.flags & 0x1F;
        break;
      case FILTER_BEVEL:
        ParseColor(f.second, 1);
        ParseColor(f.colour, 1);
        f.blurX = BlurRadius(ParseQuad());
        f.blurY = BlurRadius(ParseQuad());
        f.angle = Degrees(ParseQuad());
        f.distance = Twips(ParseQuad());
        f.strength = Strength(uint32_t(ParseDual()));
        f.flags = uint8_t(ParseByte());
        f.passes = f.flags & 0x0F;
        break;
      case FILTER_GRADIENT_GLOW:
      case FILTER_GRADIENT_BEVEL: {
        int count = ParseByte();
        for (int k = 0; k < count; k++) ParseColor(f.colour, 1);  // the last colour stays
        for (int k = 0; k < count; k++) ParseByte();
        f.blurX = BlurRadius(ParseQuad());
        f.blurY = BlurRadius(ParseQuad());
        // Angle and distance are present for both gradient kinds and must be read for both, though
        // only the bevel keeps them.
        uint32_t angle = ParseQuad(), distance = ParseQuad();
        if (f.kind == FILTER_GRADIENT_BEVEL) {
          f.angle = Degrees(angle);
          f.distance = Twips(distance);  // in twips, as the other bevel
        }
        f.strength = Strength(uint32_t(ParseDual()));
        f.flags = uint8_t(ParseByte());
        f.passes = f.kind == FILTER_GRADIENT_GLOW ? f.flags & 0x1F : f.flags & 0x0F;
        break;
      }
      case FILTER_CONVOLUTION: {
        int x = ParseByte(), y = ParseByte();
        f.blurX = (x - 1) / 2;
        f.blurY = (y - 1) / 2;
        // Floats are stored as integers scaled by 10000, so 0.5 becomes 5000.
        f.angle = RoundHalfUp(double(ParseFloat()) * 10000);
        f.distance = RoundHalfUp(double(ParseFloat()) * 10000);
        long cells = long(x) * y;
        long fits = Remaining() / 4;
        if (cells > fits) cells = fits;  // a kernel the tag cannot hold is cut
        if (cells > 0 && f.values.Allocate(cells, 0))
          for (long k = 0; k < cells; k++) f.values.data[k] = RoundHalfUp(double(ParseFloat()) * 10000);
        ParseColor(f.colour, 1);
        f.flags = uint8_t(ParseByte());
        break;
      }
      case FILTER_COLOR_MATRIX:
        if (f.values.Allocate(20, 0))
          for (int k = 0; k < 20; k++) f.values.data[k] = int(ParseQuad());
        break;
      default:
        break;  // only the kind: the following bytes are the next filter
    }
    filters.AppendItem(&f);
  }
}

void FLSH_PRSR::ParseSpriteActions(MLST& control) {
  ParseDual();
  // Event masks are 32 bits wide from movie version 6 and 16 bits before. The same width applies
  // to the overall mask and to each handler's own mask.
  bool wide = version >= 6;
  control.eventMask = wide ? ParseQuad() : uint32_t(ParseDual());
  while (cursor < limit) {
    SHND h;
    h.events = wide ? ParseQuad() : uint32_t(ParseDual());
    // A zero event mask ends the handler list.
    if (!h.events) break;
    long size = long(ParseQuad());
    if (h.events & EVENT_KEY_PRESS) {
      h.key = uint32_t(ParseByte());
      // The key byte is included in the stored size: a size of 10 with a key leaves 9 bytes of
      // actions.
      size--;
    }
    if (size < 0) size = 0;
    if (size > Remaining()) size = Remaining();
    if (size && !h.actions.Load(cursor, size)) return;
    cursor += size;
    control.handlers.AppendItem(&h);
  }
}

void FLSH_PRSR::ParseRemoveObject(unsigned v) {
  if (!current) return;
  MLST control;
  control.kind = CTRL_REMOVE;
  // Only the first variant names a character before the depth; the second removes by depth alone.
  if (v == 1) control.character = home->FindActor(unsigned(ParseDual()), ACTR_ANY);
  control.depth = uint16_t(ParseDual());
  current->AddFrameControl(control);
}

void FLSH_PRSR::ParseActionBlock(unsigned v) {
  if (!current) return;
  MLST control;
  control.kind = CTRL_ACTIONS;
  control.flags = v == 2 ? ACTIONS_INIT : ACTIONS_FRAME;
  // The initialising variant starts with a 16-bit id, which is carried in the control's `ratio`
  // field. The rest of the tag is the action block, and an empty one still adds a control.
  if (v == 2) control.ratio = uint16_t(ParseDual());
  long n = Remaining();
  if (n > 0 && !control.actions.Load(cursor, n)) return;
  current->AddFrameControl(control);
}

void FLSH_PRSR::ParseFrameLabel() {
  if (!current) return;
  const char* label = ParseString();
  if (!label) return;
  // The anchor byte is optional: it is read only from version 6 on and only if the tag has bytes
  // left.
  int anchor = version >= 6 && cursor < limit ? ParseByte() : 0;
  current->SetFrameLabel(current->LayLoadedFrames(), label, anchor != 0);
}

void FLSH_PRSR::ParseFrameLabelData() {
  if (!current) return;
  uint32_t scenes = ParseEncoded();
  // Scene entries are read only to reach the labels behind them. The counts can be as large as 32
  // bits allow, so both loops also stop at the tag's end.
  for (uint32_t i = 0; i < scenes && cursor < limit; i++) {
    ParseEncoded();
    if (!ParseString()) return;
  }
  uint32_t labels = ParseEncoded();
  for (uint32_t i = 0; i < labels && cursor < limit; i++) {
    uint32_t frame = ParseEncoded();
    const char* label = ParseString();
    if (!label) return;
    if (frame <= uint32_t(INT_MAX)) current->SetFrameLabel(int(frame), label, 0);
  }
}

void FLSH_PRSR::ParseActorName() {
  unsigned id = unsigned(ParseDual());
  const char* name = ParseString();
  ACTR* character = home->FindActor(id, ACTR_ANY);
  // The id is read before the name as the stream has them, and nothing changes unless both the
  // character and a terminated name were found.
  if (character && name) character->SetName(player->Atomize(name));
}

void FLSH_PRSR::ParseExportActors(unsigned v) {
  // Exports of the first variant are registered under the address of the current timeline, those
  // of the second without a source. In the second, id 0 means the player's own level character.
  ATOM source = v == 1 && current ? current->address : nullptr;
  int count = ParseDual();
  for (int i = 0; i < count && cursor < limit; i++) {
    unsigned id = unsigned(ParseDual());
    const char* name = ParseString();
    if (!name) break;
    ACTR* character = v == 2 && id == 0 ? &player->levelCharacter : home->FindActor(id, ACTR_ANY);
    if (character) player->RegisterActor(player->Atomize(name), source, character);
  }
}

void FLSH_PRSR::ParseImportActors(unsigned v) {
  const char* url = ParseString();
  if (!url) return;
  ATOM source = player->Atomize(url);
  // The second variant has two extra bytes before the count; they are skipped.
  if (v == 2) ParseDual();
  int count = ParseDual();
  bool fetch = false;
  for (int i = 0; i < count && cursor < limit; i++) {
    unsigned id = unsigned(ParseDual());
    const char* name = ParseString();
    if (!name) break;
    ATOM atom = player->Atomize(name);
    // A character already registered under this name and source gets its id in this movie at once.
    // Otherwise the demand is noted, and `fetch` records that a document must be loaded.
    if (ACTR* found = player->FindActor(atom, source, ACTR_ANY))
      home->RegisterActor(found, id);
    else if (player->DemandActor(atom, source, current, id))
      fetch = true;
  }
  if (fetch && source) {
    char target[32];
    // One request serves all names of the tag, and the document is loaded into a level number of
    // its own.
    std::snprintf(target, sizeof target, "_level%u", player->nextLevel++);
    // Parsing is suspended only if the request was accepted and the import stands on the movie's
    // own timeline. ParseTags sees `awaiting` right after this tag and returns.
    if (player->FetchDocument(url, FETCH_MOVIE, target, nullptr, 0) && current == home) {
      awaiting = 1;
      awaitingSince = ClockMs();
    }
  }
}

void FLSH_PRSR::ParseBackgroundColor() {
  // Only the main movie's own timeline sets the background.
  if (!current || current != home || home->level != 0) return;
  TINT colour;
  ParseColor(colour, 0);
  // The colour is set without a lock, so a later tag can change it, while a background locked
  // earlier stays.
  player->plotter.SetBackground(colour, 0);
}
