// FontFace (class 75) and the document's font set: scripts register
// downloadable faces with the page's style manager and follow their loading.
// MediaStream (class 76) and its aliases stand in for media sources and
// streams: scripts that use them run, but they carry no media.
#include "bindings/FontFaces.h"

#include "bindings/EventTargets.h"
#include "core/FormatCodes.h"
#include "core/Uri.h"
#include "docs/DocumentRecord.h"
#include "host/ServiceKit.h"
#include "html/StyleRegistry.h"
#include "imaging/FreeType.h"
#include "style/StyleManager.h"

namespace {

// ---- font faces -------------------------------------------------------------------------------

STYL_MNGR* StylesOf(sxMachine* the, const sxSlot* object) {
  // The object carries the document root it was made with, and the way to the styles leads from
  // that root through its script host to the page. If a step is missing the result is null, so
  // callers have to test it.
  HTML_NODE* root = object ? static_cast<HTML_NODE*>(object->value.instance.data) : nullptr;
  VOZU* host = root ? JsHostOf(the, root) : nullptr;
  return host && host->page ? host->page->LayStyles() : nullptr;
}

// The registered face of a FontFace object, null when there is none.
STYL_FACE* FaceOf(sxMachine* the, sxSlot*& object) {
  // `object` is set even when no face is found; callers go on to use it for the promise, which
  // belongs to the object and not to the face.
  object = JsThis(the);
  sxSlot* cell = JsHostCell(object, JS_CLASS_FONT_FACE);
  STYL_MNGR* styles = cell ? StylesOf(the, object) : nullptr;
  // The custom data field holds the style manager's face number, not an address. Zero means that
  // the object has no registered face.
  unsigned number = cell ? unsigned(reinterpret_cast<uintptr_t>(cell->value.custom.data)) : 0;
  return styles && number ? styles->LayFace(number) : nullptr;
}

// Ignores ASCII case in the text only, so `word` must be given in lower case. Setting bit 0x20
// turns "B" (0x42) into "b" (0x62).
bool Equal(const TEXT<char16_t>& text, const char* word) {
  long n = 0;
  while (word[n]) n++;
  if (n != text.count) return false;
  for (long i = 0; i < n; i++) {
    char16_t c = text.data[i];
    if (c >= u'A' && c <= u'Z') c = char16_t(c | 0x20);
    if (c != char16_t(word[i])) return false;
  }
  return true;
}

// The weight digit of a descriptor: a keyword (bold 7, any other 4) or a
// number divided by 100 and rounded; 0 for anything else.
unsigned WeightDigit(const TEXT<char16_t>& text) {
  if (text.count <= 0) return 0;
  // Keywords are tried before digits; one that is known but not bold counts as normal weight.
  if (STYL_RGST::FindSetting(text.data)) return Equal(text, "bold") || Equal(text, "bolder") ? 7 : 4;
  const char16_t* c = text.data;
  while (*c == u' ') c++;
  bool negative = *c == u'-';
  if (*c == u'+' || *c == u'-') c++;
  if (*c < u'0' || *c > u'9') return 0;
  uint32_t n = 0;
  // Stopping at 100000 keeps n below a million, so that a long run of digits cannot overflow 32
  // bits; such a value is refused by the range test anyway.
  for (; *c >= u'0' && *c <= u'9' && n < 100000; c++) n = n * 10 + uint32_t(*c - u'0');
  // Weights outside 1 to 1549 do not fit the four weight bits.
  if (negative || n == 0 || n > 1549) return 0;
  // Integer rounding to the nearest hundred: 400 gives 4050 / 900 = 4, 450 gives 4500 / 900 = 5,
  // and 1549 gives 15, the largest digit that fits. Weights below 50 give 0.
  return (9 * n + 450) / 900;
}

// The whole text has to match, so an unknown slant, or one with an angle after it, counts as
// roman.
unsigned SlantCode(const TEXT<char16_t>& text) {
  if (Equal(text, "oblique")) return FontOblique;
  if (Equal(text, "italic")) return FontItalic;
  return FontRoman;
}

// A string member of the descriptors, copied; false when absent or no string.
bool Member(sxMachine* the, sxSlot* object, const char16_t* name, TEXT<char16_t>& text) {
  sxSlot value = {};
  return vozu::ReadProperty(the, object, name, &value) && JsCanvasTextOf(&value, text);
}

void JsFontFaceConstruct(sxMachine* the) {
  // Null is the answer for each early return below; only a completed face replaces it.
  JsReturnNull(the);
  VOZU* host = VOZU::Of(the);
  TEXT<char16_t> family, source;
  if (!host || !host->page || !JsCanvasTextOf(JsArg(the, 0), family) || family.count <= 0) return;
  // Rewrites the family name in place and returns the style bits it implies, to which the
  // descriptors add theirs.
  unsigned style = FREE_TYPE::NormalizeFontName(family);
  // The source: the text between "url(" and the first ")".
  if (!JsCanvasTextOf(JsArg(the, 1), source) || source.count < 5 || !source.Matches(u"url(", 0, 4)) return;
  // The search starts behind the opening bracket. In "url(a.woff)" the bracket closes at 10, so 10
  // - 4 = 6 units are taken: "a.woff".
  long close = source.Find(u")", 4);
  if (close < 0) return;
  TEXT<char16_t> link;
  link.Load(source.data + 4, close - 4);
  if (sxSlot* descriptors = fxArgCount(the) >= 3 ? JsObjectOf(JsArg(the, 2)) : nullptr) {
    TEXT<char16_t> text;
    if (Member(the, descriptors, u"weight", text)) style |= WeightDigit(text);
    if (Member(the, descriptors, u"style", text)) style |= SlantCode(text);
    if (Member(the, descriptors, u"stretch", text) && text.count > 0)
      style |= STYL_MNGR::StretchingToWideness(text.data);
  }
  STYL_MNGR* styles = host->page->LayStyles();
  HTML_NODE* root = host->page->LayRoot();
  TEXT<char> linkBytes;
  if (!styles || !root || !vozu::AppendUtf8(linkBytes, link.data, link.count)) return;
  WURI address;
  // The link is resolved against the page's address, so relative sources work and the face is
  // registered under a full address.
  if (!address.Configure(linkBytes.data ? linkBytes.data : "", host->page->LayAddress(), 0)) return;
  TEXT<char> full;
  address.LayFullAddress(full);
  // The format is derived from the address's suffix alone; 0 stands for an address without one.
  unsigned format = address.extension.count > 0 ? SuffixToFormat(address.extension.data) : 0;
  sxSlot* object = fxMakeCustomObject(the, JS_CLASS_FONT_FACE, 0, root, nullptr, nullptr);
  if (!object) return;
  // Retained before anything else is allocated: the style manager is handed the bare pointer
  // below, and the object must outlive the script's own references to it.
  fxRetainObject(the, object);
  sxSlot* promise = fxNewPendingPromise(the);
  sxSlot* cell = JsHostCell(object, JS_CLASS_FONT_FACE);
  if (!cell) return;
  // The promise is stored before the face is registered, because JsSettleFontFace looks for it
  // here once loading ends. `load` and `loaded` return this same promise.
  cell->value.custom.chain = promise;
  unsigned number = styles->RegisterFont(family, style, format, &full, nullptr, object);
  cell->value.custom.data = reinterpret_cast<void*>(uintptr_t(number));
  JsReturnObject(the, object);
}

// Only marks the face as requested and returns the promise made at construction, so repeated calls
// share one outcome. The promise is returned even when the face itself can no longer be found.
void JsFontFaceLoad(sxMachine* the) {
  sxSlot* object;
  if (STYL_FACE* face = FaceOf(the, object)) face->requested = true;
  sxSlot* cell = JsHostCell(object, JS_CLASS_FONT_FACE);
  sxSlot* promise = cell ? JsObjectOf(cell->value.custom.chain) : nullptr;
  if (promise) JsReturnObject(the, promise);
  else JsReturnNull(the);
}

const char16_t* StatusOf(const STYL_FACE& face) {
  // A face without a document has no status, which leaves the property undefined.
  if (!face.document) return nullptr;
  int stage = face.document->state;
  // Negative states are failures, 0 is not started, 1 and 2 are under way, and 3 or more is
  // complete.
  if (stage < 0) return u"error";
  if (stage == 0) return u"unloaded";
  if (stage < 3) return u"loading";
  return u"loaded";
}

void JsFontFaceGetProperty(sxMachine* the) {
  uint16_t ID = JsTarget(the)->ID;
  if (!ID) return;
  bool loaded = ID == JS_ID("loaded");
  if (!loaded && ID != JS_ID("family") && ID != JS_ID("weight") && ID != JS_ID("style") && ID != JS_ID("stretch") &&
      ID != JS_ID("status"))
    return;
  sxSlot* object;
  STYL_FACE* face = FaceOf(the, object);
  // Preset, so that a missing face or an unset value reads as undefined. It comes after the name
  // test, because other names must leave the result cell alone.
  JsResult(the)->kind = SX_UNDEFINED_KIND;
  if (loaded) {
    sxSlot* cell = JsHostCell(object, JS_CLASS_FONT_FACE);
    sxSlot* promise = cell ? JsObjectOf(cell->value.custom.chain) : nullptr;
    // An object without a stored promise gets one already settled with null, so a script waiting
    // on it does not hang. It is not stored, so each such read makes another.
    if (!promise) {
      promise = fxNewPendingPromise(the);
      sxSlot none = {};
      none.kind = SX_NULL_KIND;
      if (promise) fxSetPromiseResult(the, promise, &none, 1);
    }
    if (promise) JsReturnObject(the, promise);
    return;
  }
  if (!face) return;
  unsigned style = face->descriptor;
  if (ID == JS_ID("family")) {
    JsReturnText(the, face->name.data, int32_t(face->name.count));
  } else if (ID == JS_ID("weight")) {
    unsigned digit = style & 0xF;
    // Yields the digit times 100: 4 gives 3604 / 9 = 400 and 7 gives 6304 / 9 = 700.
    unsigned weight = (digit * 900 + 4) / 9;
    char16_t text[8];
    int n = 0;
    char16_t reversed[8];
    // Digits come out lowest first and are turned round below. The loop body runs at least once,
    // so weight 0 reads as "0".
    do reversed[n++] = char16_t(u'0' + weight % 10);
    while ((weight /= 10) && n < 7);
    for (int i = 0; i < n; i++) text[i] = reversed[n - 1 - i];
    JsReturnText(the, text, n);
  } else if (ID == JS_ID("style")) {
    JsReturnConstant(the, (style & FontItalic) ? u"italic" : u"normal");
  } else if (ID == JS_ID("stretch")) {
    // Without stretch bits the property stays undefined. Otherwise the width is only compared with
    // normal, so finer steps are lost on reading.
    unsigned stretch = style & 0xFFF00;
    if (stretch) JsReturnConstant(the, stretch == FontNormalWidth ? u"normal" : stretch < FontNormalWidth ? u"condensed" : u"expanded");
  } else if (const char16_t* status = StatusOf(*face)) {
    JsReturnConstant(the, status);
  }
}

void JsFontFaceSetProperty(sxMachine* the) {
  uint16_t ID = JsTarget(the)->ID;
  if (!ID || (ID != JS_ID("family") && ID != JS_ID("weight") && ID != JS_ID("style") && ID != JS_ID("stretch")))
    return;
  // The assigned value is copied out because the result cell is cleared next; clearing before the
  // checks means that an unusable value is dropped as well.
  sxSlot value = *JsResult(the);
  value.next = nullptr;
  JsResult(the)->kind = SX_NONE_KIND;
  sxSlot* object;
  STYL_FACE* face = FaceOf(the, object);
  TEXT<char16_t> text;
  if (!face || !JsCanvasTextOf(&value, text)) return;
  if (ID == JS_ID("family")) {
    if (text.count <= 0) return;
    FREE_TYPE::NormalizeFontName(text);
    face->name = text;
  } else if (ID == JS_ID("weight")) {
    // The old digit is cleared first, since OR alone would turn a change from 7 to 4 back into 7.
    // The weight has the low four bits, the slant the next four and the stretch the sixteen above.
    face->descriptor = (face->descriptor & ~0xFu) | WeightDigit(text);
  } else if (ID == JS_ID("style")) {
    face->descriptor = (face->descriptor & ~0xF0u) | SlantCode(text);
  } else if (text.count > 0) {
    // The new value is masked too, so that it cannot spill into the weight and slant bits.
    face->descriptor = (face->descriptor & ~0xFFF00u) | (STYL_MNGR::StretchingToWideness(text.data) & 0xFFF00u);
  }
}

// ---- the document's font set ------------------------------------------------------------------

// The family of a CSS font text: the first quoted name, else the last word.
bool FontSetFamily(const TEXT<char16_t>& font, TEXT<char16_t>& family) {
  // For a text such as 12px "My Face", serif the result is My Face.
  long open = -1;
  for (long i = 0; i < font.count; i++)
    if (font.data[i] == u'"' || font.data[i] == u'\'') {
      open = i;
      break;
    }
  if (open >= 0) {
    // Only the same kind of quote ends the name, so an apostrophe may stand inside double quotes.
    // Without a closing quote the name runs to the end of the text.
    long close = open + 1;
    while (close < font.count && font.data[close] != font.data[open]) close++;
    family.Load(font.data + open + 1, close - open - 1);
  } else {
    // A word starts behind a space that is followed by something above a space, so trailing spaces
    // do not start an empty word. In "12px serif" the last start is 5.
    long start = 0;
    for (long i = 0; i + 1 < font.count; i++)
      if (font.data[i] == u' ' && font.data[i + 1] > u' ') start = i + 1;
    family.Load(font.data + start, font.count - start);
  }
  if (family.count <= 0) return false;
  FREE_TYPE::NormalizeFontName(family);
  // Tested again because normalizing may leave nothing of the name.
  return family.count > 0;
}

// Requests the face named by the font text, then returns the set's `ready` promise whether or not
// a family was found. That promise is already settled, so it does not wait for the face requested
// here.
void JsFontSetLoad(sxMachine* the) {
  sxSlot* set = JsThis(the);
  TEXT<char16_t> font, family;
  if (!set || !JsCanvasTextOf(JsArg(the, 0), font)) return;
  VOZU* page = VOZU::Of(the);
  STYL_MNGR* styles = page && page->page ? page->page->LayStyles() : nullptr;
  if (styles && FontSetFamily(font, family))
    if (STYL_FACE* face = styles->LayFace(styles->RegisterFont(family))) face->requested = true;
  VOZU* host = VOZU::Of(the);
  sxSlot* ready = host ? JsObjectOf(host->GetProperty(set, JS_ID("ready"))) : nullptr;
  if (ready) JsReturnObject(the, ready);
}

// ---- media streams ----------------------------------------------------------------------------

void JsMultimediaConstruct(sxMachine* the) {
  // The three aliases share this constructor and differ only in the kind kept in the cell; any
  // name but the two tested makes a plain stream.
  uint16_t name = JsCalleeNameID(the);
  uint16_t kind = name == JS_ID("MediaSource")    ? JS_MEDIA_SOURCE
                  : name == JS_ID("SourceBuffer") ? JS_MEDIA_SOURCE_BUFFER
                                                  : JS_MEDIA_STREAM;
  JsReturnObject(the, fxMakeCustomObject(the, JS_CLASS_MEDIA_STREAM, kind, nullptr, nullptr, nullptr));
}

// Takes no bytes from its argument. The first call on a source buffer stores an empty blob, and
// later calls find the chain filled and do nothing.
void JsMultimediaAppendBuffer(sxMachine* the) {
  sxSlot* cell = JsThisCell(the, JS_CLASS_MEDIA_STREAM);
  VOZU* host = VOZU::Of(the);
  if (!cell || cell->ID != JS_MEDIA_SOURCE_BUFFER || !host || !JsObjectOf(JsArg(the, 0)) || cell->value.custom.chain)
    return;
  // Gives the blob a valid address although its length is 0.
  static const unsigned char none = 0;
  if (sxSlot* blob = host->MakeBlob(nullptr, nullptr, &none, 0)) cell->value.custom.chain = blob;
}

void JsMultimediaSupports(sxMachine* the) {
  sxSlot* cell = JsThisCell(the, JS_CLASS_MEDIA_STREAM);
  TEXT<char16_t> type;
  JsReturnBoolean(the, cell && cell->ID == JS_MEDIA_SOURCE && JsCanvasTextOf(JsArg(the, 0), type) && type.count > 0);
}

void JsMultimediaGetProperty(sxMachine* the) {
  uint16_t ID = JsTarget(the)->ID;
  if (!ID) return;
  if (ID == JS_ID("appendWindowStart") || ID == JS_ID("appendWindowEnd")) {
    JsReturnInteger(the, 0);
  } else if (ID == JS_ID("audioTracks") || ID == JS_ID("videoTracks") || ID == JS_ID("textTracks")) {
    sxSlot* cell = JsThisCell(the, JS_CLASS_MEDIA_STREAM);
    // This is the blob left by appendBuffer, so the track lists read null until the first append.
    sxSlot* blob = cell ? JsObjectOf(cell->value.custom.chain) : nullptr;
    if (blob) JsReturnObject(the, blob);
    else JsReturnNull(the);
  }
}

// Clearing the result cell drops the assignment, so these properties keep their built-in answers.
void JsMultimediaSetProperty(sxMachine* the) {
  uint16_t ID = JsTarget(the)->ID;
  if (ID && (ID == JS_ID("appendWindowStart") || ID == JS_ID("appendWindowEnd") || ID == JS_ID("audioTracks") ||
             ID == JS_ID("textTracks") || ID == JS_ID("videoTracks")))
    JsResult(the)->kind = SX_NONE_KIND;
}

const sxBuilder* FontFaceMethods() {
  static const sxBuilder rows[] = {{JS_ID("load"), 0, JsFontFaceLoad}, {0, 0, nullptr}};
  return rows;
}

const sxBuilder* MultimediaMethods() {
  static const sxBuilder rows[] = {{JS_ID("appendBuffer"), 0, JsMultimediaAppendBuffer}, {0, 0, nullptr}};
  return rows;
}

const sxBuilder* MultimediaStatics() {
  static const sxBuilder rows[] = {{JS_ID("isTypeSupported"), 1, JsMultimediaSupports}, {0, 0, nullptr}};
  return rows;
}

}  // namespace

sxSlot* JsMakeDocumentFontSet(sxMachine* the, HTML_NODE* root) {
  VOZU* host = VOZU::Of(the);
  if (!host || !root) return nullptr;
  sxSlot* set = fxMakeObject(the);
  if (!set) return nullptr;
  // Held while the properties are added, since each step may allocate and nothing else refers to
  // the set.
  fxHoldLocally(the, set);
  sxSlot* last = fxLastProperty(the, set);
  // Each call returns the new last property, which the next one needs as its starting point.
  last = fxNextHostFunctionProperty(the, last, JsFontSetLoad, 2, JS_ID("load"), SX_DONT_ENUM_FLAG);
  sxSlot* ready = fxNewPendingPromise(the);
  if (ready) {
    sxSlot cell = {};
    fxReference(the, &cell, ready);
    // Linking the promise to the set before the array is made keeps it reachable during that
    // allocation.
    last = fxNextSlotProperty(the, last, &cell, JS_ID("ready"), SX_DONT_ENUM_FLAG);
    // Nothing is fetched for the set yet: it is ready with the faces loaded.
    sxSlot none = {};
    sxSlot* loaded = fxMakeArrayObject(the);
    if (loaded) fxReference(the, &none, loaded);
    else none.kind = SX_NULL_KIND;
    fxSetPromiseResult(the, ready, &none, 1);
  }
  last = fxNextIntegerProperty(the, last, 0, JS_ID("status"), SX_DONT_ENUM_FLAG);
  fxStopHolding(the, set);
  return set;
}

const sxClassRecord _JsFontFaceClass = {
    JS_CLASS_FONT_FACE, VozuNameID(u"FontFace"), nullptr, FontFaceMethods(), nullptr, nullptr, JsFontFaceGetProperty,
    JsFontFaceSetProperty, nullptr, nullptr, JsFontFaceConstruct, 0,
};

const sxClassRecord _JsMultimediaClass = {
    JS_CLASS_MEDIA_STREAM, VozuNameID(u"MediaStream"), nullptr, MultimediaMethods(), nullptr, MultimediaStatics(),
    JsMultimediaGetProperty, JsMultimediaSetProperty, nullptr, nullptr, JsMultimediaConstruct, 0,
};

// Ends the wait on a face's promise: the FontFace object itself is the value, and any nonzero
// `loaded` is passed on as 1. Without a host, a face or a stored promise nothing happens.
void JsSettleFontFace(VOZU* host, sxSlot* face, int loaded) {
  sxSlot* cell = host && face ? JsHostCell(face, JS_CLASS_FONT_FACE) : nullptr;
  sxSlot* promise = cell ? JsObjectOf(cell->value.custom.chain) : nullptr;
  if (promise) host->ResolvePromise(promise, face, loaded ? 1 : 0);
}
