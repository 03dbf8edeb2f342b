/*
 * Turns calls and property accesses on a script's 2D canvas context into calls on an SVG painter,
 * and the painter's answers into script values. Settings go through SettingOf, which maps a
 * property name to a painter id and a value type. Calls that draw end in Repaint, which marks the
 * picture stale, and JsEnsurePicture renders it again when its image is needed. Gradients and
 * patterns are script objects whose address is their id in the painter. A chain on the context
 * keeps those in use alive, and a WeakSet at its end records which others still exist.
 */
#include "bindings/CanvasContext.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "bindings/EventTargets.h"
#include "bindings/NodeClass.h"
#include "core/Uri.h"
#include "docs/DocumentRecord.h"
#include "docs/PictureHandler.h"
#include "MapSet.h"
#include "host/ServiceKit.h"
#include "html/HtmlElement.h"
#include "svg/CanvasPainter.h"

using vozu::IsString;

// ---- shared rules ---------------------------------------------------------------------------

double JsCanvasNumberOf(const sxSlot* cell) {
  // The result is finite for any input: null, infinities, text that gives no finite number and all
  // other kinds read as 0.
  if (!cell) return 0;
  const sxSlot* instance = nullptr;
  if (cell->kind == SX_REFERENCE_KIND) instance = cell->value.reference;
  else if (cell->kind == SX_INSTANCE_KIND) instance = cell;
  // A Number or String object keeps its primitive in the first slot behind the instance. An
  // instance with nothing behind it reaches the default case and gives 0.
  if (instance) cell = instance->next ? instance->next : instance;
  if (!cell) return 0;
  switch (cell->kind) {
    case SX_STRING_KIND:
    case SX_STRING_X_KIND: {
      // At most 63 units are read, which leaves room for the closing zero. A negative length marks
      // text that ends at its first zero unit.
      char16_t buffer[64];
      const sxUnit* units = cell->value.string.data;
      int32_t length = cell->value.string.length;
      int32_t n = 0;
      if (units)
        while (n < 63 && (length < 0 ? units[n] != 0 : n < length)) {
          buffer[n] = units[n];
          n++;
        }
      buffer[n] = 0;
      double d = Numerize(buffer, '.');
      return std::isfinite(d) ? d : 0;
    }
    case SX_INTEGER_KIND: return cell->value.integer;
    case SX_NUMBER_KIND: return std::isfinite(cell->value.number) ? cell->value.number : 0;
    default: return 0;
  }
}

// Returns false only when the cell is no text. Text over JS_TEXT_LIMIT, or a copy that came out
// short, is reported as empty text instead.
bool JsCanvasTextOf(const sxSlot* cell, TEXT<char16_t>& text) {
  const sxUnit* units;
  int32_t length;
  text.Clear();
  if (!JsTextOf(cell, units, length)) return false;
  if (length > 0 && length <= JS_TEXT_LIMIT) text.Load(units, length);
  if (text.count != (length > 0 && length <= JS_TEXT_LIMIT ? length : 0)) text.Clear();
  // Gives empty text a buffer of its own, so callers can hand text.data to the painter, where null
  // has a different meaning.
  if (!text.data) text.Load(u"");
  return true;
}

PCTR* JsElementPicture(HTML_ELMT* element) {
  return element && element->document ? static_cast<PCTR*>(*element->document) : nullptr;
}

// Returns whether the picture has a valid image, after rendering it if that was needed. A picture
// that is no canvas is left alone once valid, so repeated calls are cheap.
bool JsEnsurePicture(PCTR* picture) {
  if (!picture) return false;
  if (picture->document->format == FormatCanvas) {
    // Drawn since it was last rendered, or resized: rendered again now, so
    // that what a script reads back is what it drew.
    int w, h;
    picture->CanvasSize(w, h);
    PXMP* image = picture->LayImage();
    if (!picture->IsValid() || (picture->document->stateFlags.load() & StateChanged) || image->LayWidth() != w ||
        image->LayHeight() != h)
      picture->Build(0);
    return picture->IsValid() != 0;
  }
  if (picture->IsValid()) return true;
  // A planned natural size holds the width and height twice.
  AREA size;
  // Laying out at the natural size is tried first; Build(0) is the fallback when no size can be
  // planned or the picture is still not valid. Validity is asked again after Planify, in case
  // planning itself made the image.
  if (picture->Planify(size) && size.left > 0 && size.top > 0 && !picture->IsValid())
    picture->SetPlacement(AREA(size.left, size.top), AREA(size.left, size.top), PAIR(), 0, 0);
  if (!picture->IsValid()) picture->Build(0);
  return picture->IsValid() != 0;
}

// The context hangs on the chain of the canvas element's host cell. Both ends are checked by
// class, so a node of another kind, or an element without a context, gives null.
sxSlot* JsCanvasContextOf(sxMachine*, sxSlot* element) {
  sxSlot* cell = JsHostCell(JsObjectOf(element));
  sxSlot* context = cell && cell->kind == VOZU_CLASS_ELEMENT ? JsObjectOf(cell->value.custom.chain) : nullptr;
  return JsHostCell(context, JS_CLASS_CANVAS_CONTEXT) ? context : nullptr;
}

namespace {

// ---- the context rule -------------------------------------------------------------------------

sxSlot* ContextCell(sxMachine* the) { return JsThisCell(the, JS_CLASS_CANVAS_CONTEXT); }

// Null when `this` is not a context, as when a method is called on some other object.
SVGP* PainterOf(sxMachine* the) {
  sxSlot* cell = ContextCell(the);
  return cell ? static_cast<SVGP*>(cell->value.custom.data) : nullptr;
}

// The element is in the object's instance data, not in the host cell. The cell is fetched only to
// check the class, since another class's data must not be cast to an element.
HTML_ELMT* CanvasOf(sxMachine* the) {
  sxSlot* self = JsThis(the);
  return self && ContextCell(the) ? static_cast<HTML_ELMT*>(self->value.instance.data) : nullptr;
}

// Marks the canvas's picture out of date (read back, it is rendered again)
// and queues the canvas for the page, which shows it later.
void Repaint(sxMachine* the) {
  HTML_ELMT* canvas = CanvasOf(the);
  // The mark is set even when the canvas has no host or page, so reading back still renders the
  // newest drawing.
  if (PCTR* picture = JsElementPicture(canvas)) picture->document->SetStateFlags(StateChanged);
  VOZU* host = canvas ? JsHostOf(the, canvas) : nullptr;
  if (host && host->page) host->page->QueueMutation(canvas);
}

// A missing argument reads as 0. Callers for which missing and 0 differ must ask Count first.
double Number(sxMachine* the, int32_t i) { return JsCanvasNumberOf(JsArg(the, i)); }

int32_t Count(sxMachine* the) { return fxArgCount(the); }

// ---- settings -------------------------------------------------------------------------------

void WriteText(SVGP* painter, unsigned id, const TEXT<char16_t>& text) {
  VRNT value;
  value = text;
  write_svg_setting(painter, id, value, 0);
}

void WriteText(SVGP* painter, unsigned id, const char16_t* text) {
  TEXT<char16_t> t(text);
  WriteText(painter, id, t);
}

void WriteNumber(SVGP* painter, unsigned id, double number) {
  VRNT value;
  value = number;
  write_svg_setting(painter, id, value, 0);
}

bool ReadText(SVGP* painter, unsigned id, TEXT<char16_t>& text) {
  VRNT value;
  // The text is copied out because the VRNT that holds it ends with this function.
  if (!read_svg_setting(painter, id, value)) return false;
  TEXT<char16_t>* t = value;
  if (!t) return false;
  text.Load(t->data ? t->data : u"", t->data ? t->count : 0);
  return true;
}

bool ReadNumber(SVGP* painter, unsigned id, double& number) {
  VRNT value;
  if (!read_svg_setting(painter, id, value)) return false;
  number = double(value);
  // A value that is not finite counts as a failed read, so the script gets undefined and not NaN.
  return std::isfinite(number);
}

// A setting's number array (the dash list, possibly empty, or the six
// numbers of the transform); false when the painter gives none.
bool ReadArray(SVGP* painter, unsigned id, POOL<double>& pool) {
  VRNT value;
  // The variant carries the pool's address, so the painter fills the caller's pool directly.
  value = &pool;
  int n = read_svg_setting(painter, id, value);
  // n is the number of entries, negative on failure. None is a valid dash list but not a valid
  // transform. The last test makes sure the pool really holds n entries before a caller indexes
  // it.
  if (n < 0 || (n == 0 && id == SVGP_TRANSFORM)) return false;
  if (n == 0) pool.count = 0;
  return n == 0 || (pool.data && pool.count >= n);
}

// A count of 0 passes an empty pool, which is how an empty dash list reaches the painter. A copy
// that came out short fails before the painter is touched.
bool WriteArray(SVGP* painter, unsigned id, const double* values, long count, unsigned flags) {
  POOL<double> pool;
  if (count > 0) {
    pool.Load(values, count);
    if (pool.count != count) return false;
  }
  VRNT value;
  value = &pool;
  return write_svg_setting(painter, id, value, flags) != 0;
}

// Colours read back with upper-case hexadecimal digits, or in the rgba
// form with the alpha written to at most five decimals.
void ReturnColourText(sxMachine* the, TEXT<char16_t>& text) {
  // Lower-case hexadecimal letters lie 0x20 above the capitals: #ffa500 becomes #FFA500, changed
  // in place.
  if (text.count > 0 && text.data[0] == u'#')
    for (long i = 1; i < text.count; i++)
      if (text.data[i] >= u'a' && text.data[i] <= u'f') text.data[i] = char16_t(text.data[i] - 0x20);
  long comma = text.count - 1;
  while (comma > 0 && text.data[comma] != u',') comma--;
  // The 10 bytes are the five 16-bit units of "rgba(", and count > 5 keeps the comparison inside
  // the text. In "rgba(1,2,3,0.5)" the count is 15 and the last comma is at 10, so the alpha is
  // the 15 - 10 - 2 = 3 units "0.5".
  if (text.count > 5 && std::memcmp(text.data, u"rgba(", 10) == 0 && comma > 0 && text.data[text.count - 1] == u')') {
    TEXT<char16_t> alpha;
    alpha.Load(text.data + comma + 1, text.count - comma - 2);
    double a = alpha.data ? Numerize(alpha.data, '.') : 0;
    TEXT<char16_t> written;
    written.Load(text.data, comma + 1);
    JsAppendPathNumber(written, a);
    written.Append(u")");
    JsReturnText(the, written.data, int32_t(written.count));
    return;
  }
  JsReturnText(the, text.data, int32_t(text.count));
}

// Matches whole words and minds case. Lengths are compared first, so the inner loop cannot run
// past the text. The list must end in a null pointer.
bool IsOneOf(const TEXT<char16_t>& text, const char* const* words) {
  for (; *words; words++) {
    const char* w = *words;
    long n = long(std::strlen(w));
    if (n != text.count) continue;
    long i = 0;
    while (i < n && text.data[i] == char16_t((unsigned char)w[i])) i++;
    if (i == n) return true;
  }
  return false;
}

const char* const JoinWords[] = {"miter", "round", "bevel", nullptr};
const char* const CapWords[] = {"butt", "round", "square", nullptr};
const char* const Compositions[] = {
    "source-over", "source-in",   "source-out",  "source-atop", "destination-over", "destination-in",
    "destination-out", "destination-atop", "lighter", "copy",   "xor",              "multiply",
    "screen",      "overlay",     "darken",      "lighten",     "color-dodge",      "color-burn",
    "hard-light",  "soft-light",  "difference",  "exclusion",   nullptr};
// The textAlign words, grouped by the one word WriteSetting passes on: "left" goes to the painter
// as "start", "center" as "middle" and "right" as "end".
const char* const StartWords[] = {"start", "left", nullptr};
const char* const MiddleWords[] = {"middle", "center", nullptr};
const char* const EndWords[] = {"end", "right", nullptr};

// Flags above the low byte, so one number holds both the painter's id (setting & 0xFF) and the
// type of the value. Ids must therefore stay below 0x100. An entry with neither flag is a paint:
// fillStyle or strokeStyle.
constexpr unsigned NumberSetting = 0x100, TextSetting = 0x200;

// The setting behind a recognised property and how it reads back; ~0u for
// any other name.
unsigned SettingOf(uint16_t ID) {
  static const struct {
    const char16_t* name;
    unsigned setting;
  } names[] = {
      {u"fillStyle", SVGP_FILL_STYLE},
      {u"strokeStyle", SVGP_STROKE_STYLE},
      {u"lineWidth", SVGP_LINE_WIDTH | NumberSetting},
      {u"lineJoin", SVGP_LINE_JOIN | TextSetting},
      {u"lineCap", SVGP_LINE_CAP | TextSetting},
      {u"miterLimit", SVGP_MITER_LIMIT | NumberSetting},
      {u"lineDashOffset", SVGP_LINE_DASH_OFFSET | NumberSetting},
      {u"font", SVGP_FONT | TextSetting},
      {u"fontKerning", SVGP_FONT_KERNING | TextSetting},
      {u"fontStretch", SVGP_FONT_STRETCH | TextSetting},
      {u"textAlign", SVGP_TEXT_ALIGN | TextSetting},
      {u"wordSpacing", SVGP_WORD_SPACING | NumberSetting},
      {u"letterSpacing", SVGP_LETTER_SPACING | NumberSetting},
      {u"shadowOffsetX", SVGP_SHADOW_OFFSET_X | NumberSetting},
      {u"shadowOffsetY", SVGP_SHADOW_OFFSET_Y | NumberSetting},
      {u"shadowBlur", SVGP_SHADOW_BLUR | NumberSetting},
      {u"shadowColor", SVGP_SHADOW_COLOR | TextSetting},
      {u"globalAlpha", SVGP_GLOBAL_ALPHA | NumberSetting},
      {u"globalCompositeOperation", SVGP_COMPOSITE_OPERATION | TextSetting},
      {u"filter", SVGP_FILTER | TextSetting},
  };
  // Runs parallel to names and is filled once, on the first call, so later lookups compare numbers
  // and not strings.
  static uint16_t ids[sizeof names / sizeof names[0]];
  static bool made = [] {
    for (size_t i = 0; i < sizeof names / sizeof names[0]; i++) ids[i] = VozuNameID(names[i].name);
    return true;
  }();
  (void)made;
  // An ID of 0 must not match, whatever the table holds.
  if (!ID) return ~0u;
  for (size_t i = 0; i < sizeof names / sizeof names[0]; i++)
    if (ids[i] == ID) return names[i].setting;
  return ~0u;
}

// Paint objects of a context. The context's chain runs through the gradient
// and pattern objects its state names (and the newest one) to a WeakSet of
// every paint object made: an object the script drops and the state does
// not name is collected, and its server leaves the painter once no figure
// uses it.
sxSlot* PaintCell(sxSlot* object) { return JsHostCell(object, JS_CLASS_PATH); }

// The WeakSet at the chain's end, made on first use; null when it cannot be.
sxSlot* PaintTable(sxMachine* the, sxSlot* contextCell) {
  // Remembers the last paint cell, whose chain has to take a new table. It stays null when the
  // context has no paint objects, and the table then hangs on the context itself.
  sxSlot* last = nullptr;
  sxSlot* object = JsObjectOf(contextCell->value.custom.chain);
  // The guard ends the walk after 1 << 24 steps, should the chain ever loop.
  for (int guard = 0; object && PaintCell(object) && guard < (1 << 24); guard++) {
    last = PaintCell(object);
    object = JsObjectOf(last->value.custom.chain);
  }
  // Whatever the walk stopped at is either the WeakSet or something unexpected. The latter gives
  // null, so that it is not overwritten.
  if (object) return fxIsKind(object, SX_WEAK_SET_KIND) ? object : nullptr;
  // The prototype is pushed for fxNewWeakSetInstance to use. The pop comes only after the table is
  // linked, so the collector can reach it throughout.
  fxPushSlot(the, fxCell(the, SX_WEAK_SET_PROTOTYPE_CELL));
  sxSlot* table = fxNewWeakSetInstance(the);
  if (last) last->value.custom.chain = table;
  else contextCell->value.custom.chain = table;
  fxPop(the);
  return table;
}

// Whether the object is on the chain's strong part.
bool OnChain(sxSlot* contextCell, sxSlot* wanted) {
  // The walk ends at the WeakSet, which is no paint object, so an object known only to the set
  // does not count as being on the chain.
  int guard = 0;
  for (sxSlot* object = JsObjectOf(contextCell->value.custom.chain); object && guard < (1 << 24); guard++) {
    if (object == wanted) return true;
    sxSlot* cell = PaintCell(object);
    object = cell ? JsObjectOf(cell->value.custom.chain) : nullptr;
  }
  return false;
}

// Keeps on the chain only the objects the state names.
void UnlinkUnused(sxMachine* the, sxSlot* contextCell, SVGP* painter, sxSlot* table) {
  // `link` is the field that leads to `object`. A kept object moves it on to that object's own
  // chain; a removed one leaves it where it is and is skipped. With A, B and C on the chain and B
  // unused, A's chain comes to point at C.
  sxSlot** link = &contextCell->value.custom.chain;
  sxSlot* object = JsObjectOf(*link);
  for (int guard = 0; object && object != table && guard < (1 << 24); guard++) {
    sxSlot* cell = PaintCell(object);
    if (!cell) break;
    // The object's address is the id under which the painter knows it.
    if (svg_paint_in_use(painter, reinterpret_cast<uint64_t>(object))) {
      link = &cell->value.custom.chain;
    } else {
      // A marking in steps may have walked the link and not yet the object.
      fxMarkLinkBarrier(the, *link);
      fxMarkLinkBarrier(the, cell->value.custom.chain);
      *link = cell->value.custom.chain;
      // Cleared so that an unlinked object the script still holds does not keep the rest of the
      // chain alive.
      cell->value.custom.chain = nullptr;
    }
    object = JsObjectOf(*link);
  }
}

// Frees the painter's servers of objects gone; a new object is held by the
// call's result until the script takes it. A new object (fresh) has no
// server yet: one of its identifier is a collected object's, whose place it
// took, and is kept only while figures use it.
void PrunePaints(sxMachine* the, sxSlot* contextCell, SVGP* painter, sxSlot* fresh = nullptr) {
  sxSlot* table = PaintTable(the, contextCell);
  // The slot behind the WeakSet's instance holds its hash table, read directly below.
  if (!table || !table->next) return;
  std::vector<uint64_t> live;
  sxSlot** buckets = table->next->value.table.address;
  for (uint32_t i = 0; buckets && i < table->next->value.table.length; i++)
    for (sxSlot* entry = buckets[i]; entry && entry->kind == SX_ENTRY_KIND; entry = entry->next) {
      // Collected objects have left the set, so their ids are missing from `live`, and
      // keep_svg_paints can tell their servers from the others.
      sxSlot* key = entry->value.entry.slot;
      if (key && key->kind == SX_REFERENCE_KIND && key->value.reference && key->value.reference != fresh)
        live.push_back(reinterpret_cast<uint64_t>(key->value.reference));
    }
  keep_svg_paints(painter, live.data(), long(live.size()));
  UnlinkUnused(the, contextCell, painter, table);
}

// A gradient or pattern object on the context's chain by its id.
sxSlot* ChainObject(sxSlot* contextCell, uint64_t id) {
  // Only addresses are compared and the id is never turned back into a pointer, so the id of an
  // object that is gone simply finds nothing.
  int guard = 0;
  for (sxSlot* object = JsObjectOf(contextCell->value.custom.chain); object && guard < (1 << 24); guard++) {
    if (reinterpret_cast<uint64_t>(object) == id) return object;
    sxSlot* cell = JsHostCell(object, JS_CLASS_PATH);
    object = cell ? JsObjectOf(cell->value.custom.chain) : nullptr;
  }
  return nullptr;
}

// An unknown name returns without touching the result. The canvas property is answered from the
// element; all other known names are read from the painter.
void JsPainterGetProperty(sxMachine* the) {
  uint16_t ID = JsTarget(the)->ID;
  if (!ID) return;
  if (ID == JS_ID("canvas")) {
    HTML_ELMT* canvas = CanvasOf(the);
    VOZU* host = canvas ? JsHostOf(the, canvas) : nullptr;
    sxSlot* object = host ? host->GrantReflection(canvas) : nullptr;
    if (object) JsReturnObject(the, object);
    else if (!JsThis(the)) JsReturnNull(the);
    return;
  }
  unsigned setting = SettingOf(ID);
  if (setting == ~0u) return;
  sxSlot* result = JsResult(the);
  // From here on the name is known, so a setting the painter cannot give reads as undefined.
  result->kind = SX_UNDEFINED_KIND;
  SVGP* painter = PainterOf(the);
  if (!painter) return;
  unsigned id = setting & 0xFF;
  if (setting & NumberSetting) {
    double n;
    if (ReadNumber(painter, id, n)) JsReturnNumber(the, n);
    return;
  }
  if (setting & TextSetting) {
    TEXT<char16_t> text;
    if (!ReadText(painter, id, text)) return;
    if (id == SVGP_SHADOW_COLOR) ReturnColourText(the, text);
    else JsReturnText(the, text.data, int32_t(text.count));
    return;
  }
  // Fill and stroke: a colour text or a paint server's object.
  VRNT value;
  if (!read_svg_setting(painter, id, value)) return;
  // A Word is the id stored by WritePaint. It is looked up on the chain, which holds the objects
  // the state names.
  if (value.tag == VRNT::Word) {
    if (sxSlot* object = ChainObject(ContextCell(the), uint64_t(long(value)))) JsReturnObject(the, object);
    return;
  }
  TEXT<char16_t>* t = value;
  if (t && t->count > 0) {
    // Copied because ReturnColourText changes the text it is given.
    TEXT<char16_t> text(*t);
    ReturnColourText(the, text);
  }
}

// Text is tried first and passed on as a colour; otherwise the value must be a gradient or pattern
// object. Anything else, empty text included, is ignored and the former paint stays.
void WritePaint(SVGP* painter, unsigned id, const sxSlot* value) {
  TEXT<char16_t> text;
  if (JsCanvasTextOf(value, text)) {
    if (text.count > 0) WriteText(painter, id, text);
    return;
  }
  sxSlot* object = JsObjectOf(value);
  sxSlot* cell = JsHostCell(object, JS_CLASS_PATH);
  if (!cell || (cell->ID != JS_DRAW_GRADIENT && cell->ID != JS_DRAW_PATTERN)) return;
  VRNT paint;
  // The same address that make_svg_gradient or make_svg_pattern received as id; the flag tells the
  // painter which of the two it names.
  paint = long(reinterpret_cast<intptr_t>(object));
  write_svg_setting(painter, id, paint, cell->ID == JS_DRAW_GRADIENT ? SVGP_WRITE_GRADIENT : SVGP_WRITE_PATTERN);
}

// A value that fails its test is dropped without an error, and the setting keeps what it had.
void WriteSetting(SVGP* painter, unsigned setting, const sxSlot* value) {
  unsigned id = setting & 0xFF;
  if (id == SVGP_FILL_STYLE || id == SVGP_STROKE_STYLE) {
    WritePaint(painter, id, value);
    return;
  }
  if (setting & NumberSetting) {
    double n = JsCanvasNumberOf(value);
    // lineWidth = -1 and globalAlpha = 1.5 are ignored; 0 passes in both cases. Settings in the
    // default case take any finite number.
    switch (id) {
      case SVGP_LINE_WIDTH:
      case SVGP_MITER_LIMIT:
      case SVGP_LINE_DASH_OFFSET:
        if (n < 0) return;
        break;
      case SVGP_GLOBAL_ALPHA:
        if (n < 0 || n > 1) return;
        break;
      default: break;
    }
    // Relies on the ids from word spacing to shadow blur being consecutive: an id added between
    // them falls under this rule too. Truncation goes towards zero, so 2.7 becomes 2 and -2.7
    // becomes -2.
    if (id == SVGP_LINE_DASH_OFFSET || (id >= SVGP_WORD_SPACING && id <= SVGP_SHADOW_BLUR)) n = std::trunc(n);
    WriteNumber(painter, id, n);
    return;
  }
  TEXT<char16_t> text;
  if (!JsCanvasTextOf(value, text)) return;
  switch (id) {
    case SVGP_LINE_JOIN:
      if (IsOneOf(text, JoinWords)) WriteText(painter, id, text);
      return;
    case SVGP_LINE_CAP:
      if (IsOneOf(text, CapWords)) WriteText(painter, id, text);
      return;
    case SVGP_TEXT_ALIGN:
      if (IsOneOf(text, StartWords)) WriteText(painter, id, u"start");
      else if (IsOneOf(text, MiddleWords)) WriteText(painter, id, u"middle");
      else if (IsOneOf(text, EndWords)) WriteText(painter, id, u"end");
      return;
    case SVGP_FONT_KERNING:
      // Unlike in the default case, empty text is passed on here.
      WriteText(painter, id, text);
      return;
    case SVGP_COMPOSITE_OPERATION:
      if (IsOneOf(text, Compositions)) WriteText(painter, id, text);
      return;
    default:
      if (text.count > 0) WriteText(painter, id, text);
      return;
  }
}

void JsPainterSetProperty(sxMachine* the) {
  uint16_t ID = JsTarget(the)->ID;
  unsigned setting = SettingOf(ID);
  if (setting == ~0u) return;
  // The value to store arrives in the result slot. It is copied because that slot is changed
  // below, and its link is cut so that the copy stands alone.
  sxSlot value = *JsResult(the);
  value.next = nullptr;
  if (SVGP* painter = PainterOf(the)) {
    // The write must come first: the svg_paint_in_use tests below have to answer for the new
    // state.
    WriteSetting(painter, setting, &value);
    // A paint object the state names stays while it does; one it no
    // longer names goes when the script drops it.
    sxSlot* object = JsObjectOf(&value);
    sxSlot* paint = PaintCell(object);
    sxSlot* cell = ContextCell(the);
    unsigned id = setting & 0xFF;
    if (cell && (id == SVGP_FILL_STYLE || id == SVGP_STROKE_STYLE)) {
      // Finds the set by walking only. PaintTable would make one, which a context that never made
      // a paint object does not need; a null table just lets UnlinkUnused run to the end.
      sxSlot* table = JsObjectOf(cell->value.custom.chain);
      while (table && PaintCell(table)) table = JsObjectOf(PaintCell(table)->value.custom.chain);
      UnlinkUnused(the, cell, painter, table);
    }
    // An object has a single chain field, so one made by another context's painter is not linked
    // here. OnChain prevents a second linking, which would turn the chain into a loop.
    if (paint && cell && paint->value.custom.data == painter &&
        svg_paint_in_use(painter, reinterpret_cast<uint64_t>(object)) && !OnChain(cell, object)) {
      fxMarkLinkBarrier(the, paint->value.custom.chain);
      fxMarkLinkBarrier(the, cell->value.custom.chain);
      // Put at the front: the object takes over the old chain before the context points to it, so
      // nothing behind it is lost.
      paint->value.custom.chain = cell->value.custom.chain;
      cell->value.custom.chain = object;
    }
  }
  JsResult(the)->kind = SX_NONE_KIND;
}

// ---- state, transforms, dashes ----------------------------------------------------------------

void JsPainterKeepState(sxMachine* the) { manage_svg_state(PainterOf(the), SVGP_SAVE); }

void JsPainterRestoreState(sxMachine* the) { manage_svg_state(PainterOf(the), SVGP_RESTORE); }

void JsPainterGetTransform(sxMachine* the) {
  SVGP* painter = PainterOf(the);
  POOL<double> pool;
  VOZU* host = VOZU::Of(the);
  if (!painter || !host || !ReadArray(painter, SVGP_TRANSFORM, pool) || pool.count < 6) return;
  // The six numbers are set as named properties on this object, each under two names: entry 4
  // becomes both e and m41. It is held meanwhile because setting properties may allocate.
  sxSlot* array = fxMakeArrayObject(the);
  if (!array) return;
  fxHoldLocally(the, array);
  static const char16_t* const names[6][2] = {{u"a", u"m11"}, {u"b", u"m12"}, {u"c", u"m21"},
                                              {u"d", u"m22"}, {u"e", u"m41"}, {u"f", u"m42"}};
  for (int i = 0; i < 6; i++)
    for (int k = 0; k < 2; k++) {
      sxSlot number = {};
      fxNumber(the, &number, pool.data[i]);
      host->SetProperty(array, fxID(the, names[i][k]), &number);
    }
  fxStopHolding(the, array);
  JsReturnObject(the, array);
}

// Takes six numbers or one object. Members that are missing or undefined keep their identity
// value, so {e: 10} gives 1, 0, 0, 1, 10, 0. With any other number of arguments the transform is
// left as it was.
void JsPainterSetTransform(sxMachine* the) {
  SVGP* painter = PainterOf(the);
  if (!painter) return;
  double m[6] = {1, 0, 0, 1, 0, 0};
  if (Count(the) == 6) {
    for (int i = 0; i < 6; i++) m[i] = Number(the, i);
  } else if (Count(the) == 1) {
    sxSlot* object = JsObjectOf(JsArg(the, 0));
    VOZU* host = VOZU::Of(the);
    if (!object || !host) return;
    static const char16_t* const names[6] = {u"a", u"b", u"c", u"d", u"e", u"f"};
    for (int i = 0; i < 6; i++)
      if (sxSlot* found = host->GetProperty(object, fxID(the, names[i])))
        if (found->kind != SX_UNDEFINED_KIND) m[i] = JsCanvasNumberOf(found);
  } else {
    return;
  }
  WriteArray(painter, SVGP_TRANSFORM, m, 6, 0);
}

void JsPainterResetTransform(sxMachine* the) {
  static const double identity[6] = {1, 0, 0, 1, 0, 0};
  if (SVGP* painter = PainterOf(the)) WriteArray(painter, SVGP_TRANSFORM, identity, 6, 0);
}

void JsPainterAddTransform(sxMachine* the) {
  SVGP* painter = PainterOf(the);
  if (!painter || Count(the) != 6) return;
  double m[6];
  for (int i = 0; i < 6; i++) m[i] = Number(the, i);
  // The flag makes the painter combine the matrix with the current one; without it, as in
  // setTransform, the matrix replaces it.
  WriteArray(painter, SVGP_TRANSFORM, m, 6, SVGP_WRITE_COMPOSE);
}

// The calls that add to the transform want their exact number of arguments, while the path calls
// further down accept extra ones: translate(1, 2, 3) does nothing, moveTo(1, 2, 3) moves.
void JsPainterAddTranslation(sxMachine* the) {
  SVGP* painter = PainterOf(the);
  if (painter && Count(the) == 2) add_svg_translation(painter, Number(the, 0), Number(the, 1));
}

void JsPainterAddScaling(sxMachine* the) {
  SVGP* painter = PainterOf(the);
  if (painter && Count(the) == 2) add_svg_scaling(painter, Number(the, 0), Number(the, 1));
}

void JsPainterAddRotation(sxMachine* the) {
  SVGP* painter = PainterOf(the);
  if (painter && Count(the) == 1) add_svg_rotation(painter, Number(the, 0));
}

void JsPainterGetDash(sxMachine* the) {
  SVGP* painter = PainterOf(the);
  VOZU* host = VOZU::Of(the);
  POOL<double> pool;
  // An empty dash list passes ReadArray, so the script then gets an empty array and not undefined.
  if (!painter || !host || !ReadArray(painter, SVGP_LINE_DASH, pool)) return;
  sxSlot* array = fxMakeArrayObject(the);
  if (!array) return;
  fxHoldLocally(the, array);
  for (long i = 0; i < pool.count; i++) {
    sxSlot number = {};
    fxNumber(the, &number, pool.data[i]);
    host->SetArrayItem(array, int(i), &number);
  }
  fxStopHolding(the, array);
  JsReturnObject(the, array);
}

// The painter keeps at most this many entries: later ones need not be read.
constexpr int32_t DashesRead = 8;

// An argument that is no array leaves count at 0 and so writes an empty list.
void JsPainterSetDash(sxMachine* the) {
  SVGP* painter = PainterOf(the);
  if (!painter) return;
  double dashes[DashesRead];
  long count = 0;
  sxSlot* array = JsObjectOf(JsArg(the, 0));
  if (array && vozu::IsArray(array)) {
    int32_t n = vozu::ArrayLength(the, array);
    // The bound DashesRead also protects the fixed array: of ten entries the first eight are kept.
    for (int32_t i = 0; i < n && i < DashesRead; i++) dashes[count++] = JsCanvasNumberOf(vozu::ArrayItem(the, array, i));
  }
  WriteArray(painter, SVGP_LINE_DASH, dashes, count, 0);
}

// ---- paths ------------------------------------------------------------------------------------

void JsPainterBeginPath(sxMachine* the) { begin_svg_path(PainterOf(the)); }

void JsPainterClosePath(sxMachine* the) { close_svg_path(PainterOf(the)); }

void JsPainterMoveTo(sxMachine* the) {
  SVGP* painter = PainterOf(the);
  if (painter && Count(the) >= 2) move_svg_position(painter, Number(the, 0), Number(the, 1));
}

void JsPainterLineTo(sxMachine* the) {
  SVGP* painter = PainterOf(the);
  if (painter && Count(the) >= 2) trace_svg_line(painter, Number(the, 0), Number(the, 1));
}

void JsPainterDrawRect(sxMachine* the) {
  SVGP* painter = PainterOf(the);
  if (painter && Count(the) >= 4)
    trace_svg_rectangle(painter, Number(the, 0), Number(the, 1), Number(the, 2), Number(the, 3));
}

}  // namespace

// All four radii are set in every case. A plain value or a single item goes to all corners, two
// items alternate, four go one to each, and an array of any other length gives zeros: [8, 2]
// becomes 8, 2, 8, 2.
void JsCanvasRadii(sxMachine* the, const sxSlot* cell, double radii[4]) {
  sxSlot* array = JsObjectOf(cell);
  if (!array || !vozu::IsArray(array)) {
    radii[0] = radii[1] = radii[2] = radii[3] = JsCanvasNumberOf(cell);
    return;
  }
  radii[0] = radii[1] = radii[2] = radii[3] = 0;
  int32_t n = vozu::ArrayLength(the, array);
  double item[4] = {};
  if (n == 1 || n == 2 || n == 4)
    for (int32_t i = 0; i < n; i++) item[i] = JsCanvasNumberOf(vozu::ArrayItem(the, array, i));
  if (n == 1) radii[0] = radii[1] = radii[2] = radii[3] = item[0];
  if (n == 2) radii[0] = radii[2] = item[0], radii[1] = radii[3] = item[1];
  if (n == 4)
    for (int i = 0; i < 4; i++) radii[i] = item[i];
}

namespace {

void JsPainterDrawSquircle(sxMachine* the) {
  SVGP* painter = PainterOf(the);
  if (!painter || Count(the) < 5) return;
  double r[4];
  JsCanvasRadii(the, JsArg(the, 4), r);
  trace_svg_squircle(painter, Number(the, 0), Number(the, 1), Number(the, 2), Number(the, 3), r[0], r[1], r[2], r[3]);
}

// The counterclockwise flag: the boolean true only.
bool Anticlockwise(sxMachine* the, int32_t i) {
  sxSlot* cell = JsArg(the, i);
  return cell && cell->kind == SX_BOOLEAN_KIND && cell->value.boolean;
}

void JsPainterDrawArc(sxMachine* the) {
  SVGP* painter = PainterOf(the);
  if (!painter || Count(the) < 5) return;
  // The direction is optional: with five arguments there is no boolean at index 5, so the flag is
  // false.
  trace_svg_arc(painter, Number(the, 0), Number(the, 1), Number(the, 2), Number(the, 3), Number(the, 4),
                Anticlockwise(the, 5));
}

void JsPainterDrawEllipsoid(sxMachine* the) {
  SVGP* painter = PainterOf(the);
  if (!painter || Count(the) < 7) return;
  trace_svg_ellipsoid(painter, Number(the, 0), Number(the, 1), Number(the, 2), Number(the, 3), Number(the, 4),
                      Number(the, 5), Number(the, 6), Anticlockwise(the, 7));
}

// arcTo: a cubic curve with the second point as its second control point
// and end (the radius is not read).
void JsPainterDrawRounding(sxMachine* the) {
  SVGP* painter = PainterOf(the);
  if (!painter || Count(the) < 4) return;
  double x2 = Number(the, 2), y2 = Number(the, 3);
  trace_svg_curve(painter, Number(the, 0), Number(the, 1), x2, y2, x2, y2);
}

// Four numbers use the shorter form of trace_svg_curve: one control point and the end point.
void JsPainterDrawCurve(sxMachine* the) {
  SVGP* painter = PainterOf(the);
  if (painter && Count(the) >= 4) trace_svg_curve(painter, Number(the, 0), Number(the, 1), Number(the, 2), Number(the, 3));
}

void JsPainterDrawCubicCurve(sxMachine* the) {
  SVGP* painter = PainterOf(the);
  if (painter && Count(the) >= 6)
    trace_svg_curve(painter, Number(the, 0), Number(the, 1), Number(the, 2), Number(the, 3), Number(the, 4),
                    Number(the, 5));
}

}  // namespace

// ---- painting ---------------------------------------------------------------------------------

bool JsPathText(const sxSlot* cell, TEXT<char16_t>& text) {
  sxSlot* object = JsObjectOf(cell);
  sxSlot* host = JsHostCell(object, JS_CLASS_PATH);
  if (!host || host->ID != JS_DRAW_PATH) return false;
  // The path data is kept as a String object on the host cell's chain, with the primitive in the
  // slot behind its instance.
  sxSlot* string = JsObjectOf(host->value.custom.chain);
  sxSlot* primitive = string ? string->next : nullptr;
  if (!primitive || !IsString(primitive)) return false;
  int32_t length = primitive->value.string.length;
  text.Clear();
  if (length > 0) text.Load(primitive->value.string.data, length);
  // A copy that came out short fails, so a cut-off path is not drawn.
  if (text.count != (length > 0 ? length : 0)) return false;
  // An empty path must still give a pointer: PathPaint and clip use null to mean the painter's
  // current path.
  if (!text.data) text.Load(u"");
  return text.data != nullptr;
}

namespace {

// Without arguments the painter gets null and uses its current path. An argument must be a path
// object, or nothing is painted.
void PathPaint(sxMachine* the, int (*paint)(SVGP*, const char16_t*)) {
  SVGP* painter = PainterOf(the);
  if (!painter) return;
  int done = 0;
  if (Count(the) == 0) {
    done = paint(painter, nullptr);
  } else {
    TEXT<char16_t> text;
    if (!JsPathText(JsArg(the, 0), text)) return;
    done = paint(painter, text.data);
  }
  // Only a call that drew something makes the picture stale, which saves needless rendering.
  if (done) Repaint(the);
}

void JsPainterFill(sxMachine* the) { PathPaint(the, perform_svg_fill); }

void JsPainterStroke(sxMachine* the) { PathPaint(the, perform_svg_stroke); }

void RectanglePaint(sxMachine* the, int (*paint)(SVGP*, double, double, double, double)) {
  SVGP* painter = PainterOf(the);
  // The order of the tests matters: the painter is called only with four arguments present, and
  // the repaint follows only if it drew.
  if (painter && Count(the) >= 4 && paint(painter, Number(the, 0), Number(the, 1), Number(the, 2), Number(the, 3)))
    Repaint(the);
}

void JsPainterFillRect(sxMachine* the) { RectanglePaint(the, fill_svg_rectangle); }

void JsPainterStrokeRect(sxMachine* the) { RectanglePaint(the, stroke_svg_rectangle); }

void TextPaint(sxMachine* the, int (*paint)(SVGP*, const char16_t*, double, double, double)) {
  SVGP* painter = PainterOf(the);
  TEXT<char16_t> text;
  if (!painter || Count(the) < 3 || !JsCanvasTextOf(JsArg(the, 0), text) || text.count <= 0) return;
  // An absent width limit is passed as 0, the same as an explicit 0.
  double maxWidth = Count(the) >= 4 ? Number(the, 3) : 0;
  if (paint(painter, text.data, Number(the, 1), Number(the, 2), maxWidth)) Repaint(the);
}

void JsPainterFillText(sxMachine* the) { TextPaint(the, fill_svg_text); }

void JsPainterStrokeText(sxMachine* the) { TextPaint(the, stroke_svg_text); }

void JsPainterMeasureText(sxMachine* the) {
  SVGP* painter = PainterOf(the);
  TEXT<char16_t> text;
  VOZU* host = VOZU::Of(the);
  if (!painter || !host || !JsCanvasTextOf(JsArg(the, 0), text) || text.count <= 0) return;
  SVGT_MTRC metrics = {};
  bool laid = measure_svg_text(painter, text.data, metrics) != 0;
  // Fonts too small to lay out measure nothing.
  if (!laid) {
    TEXT<char16_t> font;
    if (!ReadText(painter, SVGP_FONT, font)) return;
    const char16_t* c = font.data;
    while (c && *c && !(*c >= u'0' && *c <= u'9')) c++;
    double px = c && *c ? Numerize(c, '.') : 16;
    if (px > 4) return;
    // Zeroed again in case the failed measurement had filled in some fields.
    metrics = {};
  }
  sxSlot* object = fxMakeObject(the);
  if (!object) return;
  // Held because each property set below may allocate while only a local points to the object.
  fxHoldLocally(the, object);
  const struct {
    const char16_t* name;
    int32_t value;
  } fields[] = {{u"width", metrics.width},
                {u"actualBoundingBoxLeft", metrics.left},
                {u"actualBoundingBoxRight", metrics.right},
                {u"actualBoundingBoxAscent", metrics.ascent},
                {u"actualBoundingBoxDescent", metrics.descent}};
  for (const auto& field : fields) {
    sxSlot number = {};
    fxInteger(the, &number, field.value);
    host->SetProperty(object, fxID(the, field.name), &number);
  }
  fxStopHolding(the, object);
  JsReturnObject(the, object);
}

// Whether a picture's document comes from another origin than the page's.
bool IsForeign(sxMachine* the, DCMT* document) {
  VOZU* host = VOZU::Of(the);
  const char* own = host && host->page ? host->page->LayOrigin() : nullptr;
  // A document without a valid address, or with a data: address, counts as the page's own.
  if (!document->address.IsValid()) return false;
  if (document->address.scheme.count == 4 && std::memcmp(document->address.scheme.data, "data", 4) == 0) return false;
  TEXT<char> origin;
  document->address.LayOrigin(origin);
  // When either origin is unknown the document counts as foreign, so doubt marks the canvas.
  return !own || !origin.data || std::strcmp(origin.data, own) != 0;
}

// Marks the context when a picture drawn into it is not the page's own: a
// foreign document or a canvas that already holds one.
void NoteOrigin(sxMachine* the, sxSlot* image, HTML_ELMT* element, PCTR* picture) {
  sxSlot* cell = ContextCell(the);
  if (!cell) return;
  bool foreign = IsForeign(the, picture->document);
  // For a canvas its own mark replaces the address test, so the mark spreads from canvas to canvas
  // through drawing.
  if (element->document && element->document->format == FormatCanvas) {
    sxSlot* other = JsCanvasContextOf(the, image);
    sxSlot* otherCell = other ? JsHostCell(other, JS_CLASS_CANVAS_CONTEXT) : nullptr;
    foreign = otherCell && (otherCell->ID & JS_CANVAS_TAINTED);
  }
  // The bit is only ever added here: drawing one of the page's own pictures later does not remove
  // it.
  if (foreign) cell->ID |= JS_CANVAS_TAINTED;
}

// The picture of an element object (an image or a canvas).
PCTR* ImagePicture(const sxSlot* argument, HTML_ELMT*& element) {
  HTML_NODE* node = JsNodeOf(argument);
  // Set on every path, to null for anything but an element, so callers may leave their variable
  // uninitialised. A picture that is not null implies an element that is not null.
  element = node && node->IsElement() ? node->AsElement() : nullptr;
  return JsElementPicture(element);
}

void JsPainterPasteImage(sxMachine* the) {
  SVGP* painter = PainterOf(the);
  if (!painter || Count(the) < 1) return;
  HTML_ELMT* element;
  PCTR* picture = ImagePicture(JsArg(the, 0), element);
  // An element can carry a document that is no picture, hence the second test.
  if (!picture || !picture->document->IsPicture()) return;
  double dx = Count(the) >= 2 ? Number(the, 1) : 0, dy = Count(the) >= 3 ? Number(the, 2) : 0;
  // Another canvas shows its drawing as it is now; an image once decoded.
  if (picture->document->format == FormatCanvas && picture->painter != painter) picture->Build(0);
  else if (picture->document->format != FormatCanvas && !JsEnsurePicture(picture)) return;
  // The origin is noted only after the paste succeeded, so a refused picture does not mark the
  // context.
  if (!paste_svg_image(painter, picture->document, dx, dy)) return;
  NoteOrigin(the, JsArg(the, 0), element, picture);
  Repaint(the);
}

// ---- paint servers ----------------------------------------------------------------------------

// Returns a new paint object. The engine leaves each object it makes in its
// result cell, which is marked as a root until the next is made: once the
// call's result holds the object, the cell lets it go, so that an object
// the script drops is collected by the next collection.
void ReturnPaintObject(sxMachine* the, sxSlot* object) {
  JsReturnObject(the, object);
  sxSlot* held = fxCell(the, SX_RESULT_CELL);
  // The cell may hold something else by now, so it is let go only if it still refers to this
  // object.
  if (held->kind == SX_REFERENCE_KIND && held->value.reference == object) held->kind = SX_UNDEFINED_KIND;
}

// A gradient or pattern object pushed on the context's chain.
sxSlot* ChainNew(sxMachine* the, uint16_t kind, SVGP* painter) {
  // The new object enters the WeakSet alone. It joins the strong part of the chain when
  // JsPainterSetProperty stores it as the fill or stroke style.
  sxSlot* cell = ContextCell(the);
  if (!cell) return nullptr;
  sxSlot* table = PaintTable(the, cell);
  if (!table) return nullptr;
  // The painter is stored as the object's data, which JsPainterSetProperty compares to see whether
  // the object belongs to its context.
  sxSlot* object = fxMakeCustomObject(the, JS_CLASS_PATH, kind, nullptr, painter, nullptr);
  if (!object) return nullptr;
  sxSlot* key = fxPush(the);
  fxReference(the, key, object);
  fxAddEntry(the, table->next, nullptr, key, nullptr);
  // Passed as fresh because its server is made only after this returns, by Gradient or
  // JsPainterMakePattern. Pruning has to come before that, or it could drop the new server.
  PrunePaints(the, cell, painter, object);
  fxPop(the);
  return object;
}

void Gradient(sxMachine* the, unsigned shape, int32_t needed) {
  // Set first, so that each early return below gives null.
  JsReturnNull(the);
  SVGP* painter = PainterOf(the);
  HTML_ELMT* canvas = CanvasOf(the);
  if (!painter || !canvas || Count(the) < needed) return;
  sxSlot* object = ChainNew(the, JS_DRAW_GRADIENT, painter);
  if (!object) return;
  // The default size of an HTML canvas, used when the element has no picture to ask.
  int w = 300, h = 150;
  if (PCTR* picture = JsElementPicture(canvas)) picture->CanvasSize(w, h);
  uint64_t id = reinterpret_cast<uint64_t>(object);
  // Shape 0 passes the two end points. The other passes arguments 3 to 5 only, the centre and
  // radius of the second circle: (0, 0, 5, 50, 50, 40) arrives as 50, 50, 40.
  if (shape == 0)
    make_svg_gradient(painter, id, 0, w, h, Number(the, 0), Number(the, 1), Number(the, 2), Number(the, 3));
  else
    make_svg_gradient(painter, id, 1, w, h, Number(the, 3), Number(the, 4), Number(the, 5), 0);
  ReturnPaintObject(the, object);
}

void JsPainterLinearGradient(sxMachine* the) { Gradient(the, 0, 4); }

void JsPainterRadialGradient(sxMachine* the) { Gradient(the, 1, 6); }

void JsPainterConicGradient(sxMachine* the) { Gradient(the, 1, 6); }

bool SameText(const TEXT<char16_t>& text, const char* word) {
  const char* const words[] = {word, nullptr};
  return IsOneOf(text, words);
}

void JsPainterMakePattern(sxMachine* the) {
  JsReturnNull(the);
  SVGP* painter = PainterOf(the);
  if (!painter || Count(the) < 1) return;
  HTML_ELMT* element;
  sxSlot* image = JsObjectOf(JsArg(the, 0));
  if (!JsHostCell(image, VOZU_CLASS_ELEMENT)) return;
  PCTR* picture = ImagePicture(JsArg(the, 0), element);
  // The image is taken from the picture below, so it has to be rendered and valid first.
  if (!picture || !JsEnsurePicture(picture)) return;
  // 0 repeats in neither direction, 1 along x, 2 along y and 3 along both. Without a second
  // argument 0 stays; a second argument that is none of the three words gives 3.
  unsigned repeat = 0;
  if (Count(the) >= 2) {
    TEXT<char16_t> text;
    repeat = 3;
    if (JsCanvasTextOf(JsArg(the, 1), text)) {
      if (SameText(text, "no-repeat")) repeat = 0;
      else if (SameText(text, "repeat-x")) repeat = 1;
      else if (SameText(text, "repeat-y")) repeat = 2;
    }
  }
  sxSlot* object = ChainNew(the, JS_DRAW_PATTERN, painter);
  if (!object) return;
  make_svg_pattern(painter, reinterpret_cast<uint64_t>(object), *picture->LayImage(), repeat);
  // The context is marked as soon as the pattern is made, whether or not it is ever painted with.
  NoteOrigin(the, JsArg(the, 0), element, picture);
  ReturnPaintObject(the, object);
}

// ---- clipping ---------------------------------------------------------------------------------

void JsPainterAddClipping(sxMachine* the) {
  SVGP* painter = PainterOf(the);
  if (!painter) return;
  // Accepts no argument, a rule, a path object, or a path and a rule. A single argument is tried
  // as text first and then as a path. A null path stands for the current one, and a null rule for
  // none given.
  int32_t n = Count(the);
  TEXT<char16_t> rule, path;
  if (n == 0) {
    add_svg_clipping(painter, nullptr, nullptr);
  } else if (n == 1 && JsCanvasTextOf(JsArg(the, 0), rule)) {
    add_svg_clipping(painter, nullptr, rule.data);
  } else if (JsPathText(JsArg(the, 0), path)) {
    // A second argument that is no text becomes an empty rule, not a missing one.
    if (n >= 2 && !JsCanvasTextOf(JsArg(the, 1), rule)) rule.Load(u"");
    add_svg_clipping(painter, path.data, n >= 2 ? rule.data : nullptr);
  }
}

}  // namespace

// ---- image data -------------------------------------------------------------------------------

void JsPainterMakeRaster(sxMachine* the);
// These declarations stand outside the unnamed namespaces, where they would name functions local
// to this file.
void JsPainterExportRaster(sxMachine* the);
void JsPainterImportRaster(sxMachine* the);

namespace {

const sxBuilder* Methods() {
  // The numbers are the declared argument counts and enforce nothing: drawImage is listed with 3
  // but runs with one. Each callback checks what it needs through Count.
  static const sxBuilder rows[] = {
      {JS_ID("beginPath"), 0, JsPainterBeginPath},
      {JS_ID("closePath"), 0, JsPainterClosePath},
      {JS_ID("moveTo"), 2, JsPainterMoveTo},
      {JS_ID("lineTo"), 2, JsPainterLineTo},
      {JS_ID("rect"), 4, JsPainterDrawRect},
      {JS_ID("roundRect"), 5, JsPainterDrawSquircle},
      {JS_ID("arc"), 6, JsPainterDrawArc},
      {JS_ID("ellipse"), 6, JsPainterDrawEllipsoid},
      {JS_ID("arcTo"), 5, JsPainterDrawRounding},
      {JS_ID("quadraticCurveTo"), 4, JsPainterDrawCurve},
      {JS_ID("bezierCurveTo"), 6, JsPainterDrawCubicCurve},
      {JS_ID("fill"), 1, JsPainterFill},
      {JS_ID("stroke"), 1, JsPainterStroke},
      {JS_ID("fillRect"), 4, JsPainterFillRect},
      {JS_ID("strokeRect"), 4, JsPainterStrokeRect},
      {JS_ID("fillText"), 4, JsPainterFillText},
      {JS_ID("strokeText"), 4, JsPainterStrokeText},
      {JS_ID("measureText"), 1, JsPainterMeasureText},
      {JS_ID("drawImage"), 3, JsPainterPasteImage},
      {JS_ID("getLineDash"), 1, JsPainterGetDash},
      {JS_ID("setLineDash"), 1, JsPainterSetDash},
      {JS_ID("createLinearGradient"), 4, JsPainterLinearGradient},
      {JS_ID("createRadialGradient"), 6, JsPainterRadialGradient},
      {JS_ID("createConicGradient"), 6, JsPainterConicGradient},
      {JS_ID("createPattern"), 2, JsPainterMakePattern},
      {JS_ID("clip"), 2, JsPainterAddClipping},
      {JS_ID("getTransform"), 0, JsPainterGetTransform},
      {JS_ID("setTransform"), 6, JsPainterSetTransform},
      {JS_ID("resetTransform"), 0, JsPainterResetTransform},
      {JS_ID("transform"), 6, JsPainterAddTransform},
      {JS_ID("translate"), 2, JsPainterAddTranslation},
      {JS_ID("scale"), 2, JsPainterAddScaling},
      {JS_ID("rotate"), 2, JsPainterAddRotation},
      {JS_ID("save"), 0, JsPainterKeepState},
      {JS_ID("restore"), 0, JsPainterRestoreState},
      {JS_ID("createImageData"), 2, JsPainterMakeRaster},
      {JS_ID("getImageData"), 4, JsPainterExportRaster},
      {JS_ID("putImageData"), 7, JsPainterImportRaster},
      {0, 0, nullptr},
  };
  return rows;
}

}  // namespace

// Settings such as fillStyle have no rows in the method table; the two property hooks given here
// serve them.
const sxClassRecord _JsPainterClass = {
    JS_CLASS_CANVAS_CONTEXT, VozuNameID(u"CanvasRenderingContext2D"), nullptr, Methods(), nullptr, nullptr,
    JsPainterGetProperty, JsPainterSetProperty, nullptr, nullptr, JsEmptyConstructor, 0,
};
