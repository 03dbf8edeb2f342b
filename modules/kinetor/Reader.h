// The SWF reader FLSH_PRSR of one timeline: takes the movie's bytes as they
// arrive, checks the header, inflates a compressed body into one buffer and
// walks the complete tags, building characters and frame controls. Every
// field read is bounded by the tag end and the loaded data: a read past
// them yields zero and never leaves the buffer.
#pragma once
#include <zlib.h>

#include <cstdint>

#include "Fills.h"
#include "Morph.h"
#include "Shape.h"
#include "core/Nodes.h"

class FLSH;
struct TALE;
struct MLST;
struct SFLT;
struct BTTN_FRMT;
struct JPEG_READ;
class FIMG;
struct STXT_SGMT;
template <class T> class LIST;

// Results of Analyze and ParseTags.
enum : int {
  READ_FAILED = 0x01,
  READ_HEADER = 0x02,
  READ_MORE = 0x04,
  READ_FRAME = 0x08,
  READ_ENDED = 0x10,
};

enum : uint32_t {
  MinMovieLength = 21,
  MaxMovieLength = 0x800000,
  MovieHeaderSize = 8,
};

// SWF tag codes the reader handles.
enum : int {
  TAG_END = 0,
  TAG_SHOW_FRAME = 1,
  TAG_DEFINE_SHAPE = 2,
  TAG_PLACE_OBJECT = 4,
  TAG_REMOVE_OBJECT = 5,
  TAG_BACKGROUND = 9,
  TAG_DO_ACTION = 12,
  TAG_DEFINE_SHAPE2 = 22,
  TAG_PROTECT = 24,
  TAG_PLACE_OBJECT2 = 26,
  TAG_REMOVE_OBJECT2 = 28,
  TAG_DEFINE_SHAPE3 = 32,
  TAG_NAME_CHARACTER = 40,
  TAG_DEFINE_MORPH_SHAPE = 46,
  TAG_DEFINE_MORPH_SHAPE2 = 84,
  TAG_FRAME_LABEL_DATA = 86,
  TAG_FRAME_LABEL = 43,
  TAG_EXPORT_ASSETS = 56,
  TAG_IMPORT_ASSETS = 57,
  TAG_IMPORT_ASSETS2 = 71,
  TAG_SYMBOL_CLASS = 76,
  TAG_DO_INIT_ACTION = 59,
  TAG_PLACE_OBJECT3 = 70,
  TAG_DEFINE_SHAPE4 = 83,
  TAG_DEFINE_BUTTON = 7,
  TAG_DEFINE_BUTTON_SOUND = 17,
  TAG_DEFINE_BUTTON_CXFORM = 23,
  TAG_DEFINE_BUTTON2 = 34,
  TAG_DEFINE_SPRITE = 39,
  TAG_DEFINE_BITS = 6,
  TAG_JPEG_TABLES = 8,
  TAG_DEFINE_BITS_LOSSLESS = 20,
  TAG_DEFINE_BITS_JPEG2 = 21,
  TAG_DEFINE_BITS_JPEG3 = 35,
  TAG_DEFINE_BITS_LOSSLESS2 = 36,
  TAG_DEFINE_BITS_JPEG4 = 90,
  TAG_DEFINE_FONT = 10,
  TAG_DEFINE_FONT_INFO = 13,
  TAG_DEFINE_FONT2 = 48,
  TAG_DEFINE_FONT_INFO2 = 62,
  TAG_DEFINE_FONT3 = 75,
  TAG_DEFINE_FONT4 = 91,
  TAG_DEFINE_TEXT = 11,
  TAG_DEFINE_TEXT2 = 33,
  TAG_DEFINE_EDIT_TEXT = 37,
  TAG_DEFINE_SOUND = 14,
  TAG_START_SOUND = 15,
  TAG_STOP_SOUND = 16,
  TAG_SOUND_STREAM_HEAD = 18,
  TAG_SOUND_STREAM_BLOCK = 19,
  TAG_SOUND_STREAM_HEAD2 = 45,
  TAG_START_SOUND2 = 89,
  TAG_DEFINE_VIDEO_STREAM = 60,
  TAG_VIDEO_FRAME = 61,
};

// Button record flags past the states.
enum : int { BUTTON_RECORD_FILTERS = 0x10, BUTTON_RECORD_BLEND = 0x20 };

// One decoded shape record.
struct FSHP_SPOT {
  enum : uint16_t { StyleChange = 0, Straight = 1, Curved = 2 };
  enum : uint16_t { MoveTo = 0x01, Fill0 = 0x02, Fill1 = 0x04, Line = 0x08, NewStyles = 0x10 };
  uint16_t kind = 0;
  uint16_t flags = 0;
  int x = 0, y = 0;
  int controlX = 0, controlY = 0;
  STYLE_GROUP<FILL_DSCR>* newFills = nullptr;
  STYLE_GROUP<LINE_DSCR>* newLines = nullptr;
  uint32_t newFillBits = 0, newLineBits = 0;
  uint32_t fill0 = 0, fill1 = 0, line = 0;
};

class FLSH_PRSR {
public:
  enum : long { StyleBudget = 64L << 20 };  // bytes of style records per reader

  FLSH* player;
  TALE* home;
  POOL<unsigned char> body;
  TALE* current;
  unsigned char* cursor = nullptr;
  unsigned char* endData = nullptr;
  unsigned char* endBuffer = nullptr;
  unsigned char* tagStart = nullptr;
  unsigned char* tagEnd = nullptr;
  unsigned char* limit = nullptr;  // reads stop here: the tag end, else the end of data
  int bitCount = 0;
  uint32_t bitBuffer = 0;
  uint8_t started = 0;
  uint8_t compressed = 0;
  uint8_t inflating = 0;
  uint8_t headerRead = 0;  // the frame rectangle, rate and count were taken
  uint8_t draining = 0;    // the movie ended; the zlib stream's trailer is still due
  uint8_t awaiting = 0;    // stopped after an import whose movie is being fetched
  long awaitingSince = 0;  // clock milliseconds
  z_stream inflater;
  uint32_t version = 0;
  int dataSize = 0;
  int loadedSize = 0;
  AREA frameArea;
  uint32_t frameRate = 0;
  uint32_t frameCount = 0;
  POOL<unsigned char> pending;  // header bytes received before there were 21
  long styleBytes = 0;
  int declaredFills = 0, declaredLines = 0;  // counts of the last style arrays read
  JPEG_READ* jpegTables = nullptr;  // the stream's shared JPEG tables, once read

  FLSH_PRSR(FLSH& player, TALE& timeline);
  ~FLSH_PRSR();
  FLSH_PRSR(const FLSH_PRSR&) = delete;
  FLSH_PRSR& operator=(const FLSH_PRSR&) = delete;

  int Analyze(unsigned char* data, int size);
  // Reads on past an import once its characters arrived, or once it waited
  // ImportWaitMs; the reading's result, 0 while still waiting.
  int Resume(int resolved, long now);
  int Erase();
  int ParseTags(unsigned char* data, int size);
  // After the tags read: the movie's end releases the buffers.
  int Conclude(int result);
  int Decompress(unsigned char* in, int inSize, unsigned char* out, int outSize, int start);

  int ParseByte();
  int ParseDual();
  uint32_t ParseQuad();
  // A 0-terminated string in the buffer, or null when no terminator comes
  // before the limit (the cursor then stays).
  const char* ParseString();
  TEXT<char>& ParseName(TEXT<char>& text);
  uint32_t ParseEncoded();
  void ParseColor(TINT& colour, int withAlpha);
  void InitBits() { bitCount = 0, bitBuffer = 0; }
  int ParseBit();
  int ParseBits(int width, int isSigned);
  void ParseArea(AREA& area);
  void ParseMatrix(MTRX& matrix);
  void ParseCxform(TNLZ& transform, int withAlpha);

  // Shapes.
  void ParseDefineShape(unsigned version);
  int ParseShapeData(FSHP* shape, unsigned version);
  STYLE_GROUP<FILL_DSCR>* ParseFillStyles(FSHP* shape, unsigned version, int* count);
  STYLE_GROUP<LINE_DSCR>* ParseLineStyles(FSHP* shape, unsigned version, int* count);
  int ParseShapeRecord(FSHP_SPOT& spot, int fillBits, int lineBits, FSHP* shape, unsigned version);
  void ParseDefineMorphShape();
  int ParseMorphData(MRPH* morph);
  MRPH_FILL* ParseMorphFillStyles(MRPH* morph, int* count);
  MRPH_LINE* ParseMorphLineStyles(MRPH* morph, int* count);
  void ParseFrameLabelData();

  // Control tags.
  void ParsePlaceObject(unsigned version);
  void ParseRemoveObject(unsigned version);
  void ParseActionBlock(unsigned version);
  void ParseFrameLabel();
  void ParseBackgroundColor();
  void ParseActorName();
  void ParseExportActors(unsigned version);
  void ParseImportActors(unsigned version);
  void ParseRasterFilters(LIST<SFLT>& filters);
  void ParseSpriteActions(MLST& control);
  float ParseFloat();

  // Sprites and buttons.
  void ParseDefineSprite();
  void ParseDefineButton();
  void ParseDefineButton2();
  void ParseDefineButtonCxform();
  void ParseDefineButtonSound();
  int ParseButtonRecord(BTTN_FRMT& record, int withTransform);

  // Bitmaps.
  void ParseJpegTables();
  void ParseDefineBits();
  void ParseDefineBitsJpeg(unsigned version);
  void ParseDefineBitsLossless(unsigned version);
  // The image of the bitmap character of that id, or null.
  PXMP* FindBitmap(unsigned id);

  // Fonts.
  void ParseDefineFont(unsigned version);
  void ParseDefineFontInfo(unsigned version);

  // Sounds and videos.
  void ParseStartSound(unsigned version);
  void ParseStopSound();
  void ParseSoundStreamHead(unsigned version);
  void ParseSoundStreamBlock();
  void ParseDefineSound();
  void ParseDefineVideoStream();
  void ParseDefineVideoFrame();

  // Texts.
  void ParseDefineText(unsigned version);
  void ParseDefineEditText();
  // The next text record, or null at the end record; `failed` is set when
  // the record runs past the tag.
  STXT_SGMT* ParseTextSegment(int glyphBits, int advanceBits, int withAlpha, int* failed);

  // Filter field conversions.
  static int BlurRadius(uint32_t fixed);
  static int Degrees(uint32_t fixed);
  static int Twips(uint32_t fixed);
  static int16_t Strength(uint32_t fixed8);

  static unsigned GetDual(const void* p, unsigned order);
  static unsigned GetQuad(const void* p, unsigned order);
  static int ByteFlip(int v) { return ~v & 0xFF; }

private:
  int TakeHeader(unsigned char* data, int size);
  int RefuseData(const unsigned char* data);
  int ReadMovieHeader();
  void Append(unsigned char* data, int size);
  void EndInflater();
  void Release();
  int Dispatch(int code);
  long Remaining() const { return cursor < limit ? long(limit - cursor) : 0; }
};
