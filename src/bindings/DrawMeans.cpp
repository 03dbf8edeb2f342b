// Path2D, CanvasGradient and CanvasPattern (class 66): Path2D objects keep
// their path as SVG-like path text in a String object; gradients and
// patterns are the painter's paint servers, known to it by their address.
#include <cstring>

#include "bindings/CanvasContext.h"
#include "host/ServiceKit.h"
#include "svg/CanvasPainter.h"

namespace {

// The String object of a Path2D that `this` is; null for anything else.
sxSlot* ThisPathString(sxMachine* the) {
  // Path2D objects, gradients and patterns share one class, so the cell's ID must be tested as
  // well. The text itself sits in the slot after the String object, and it must be a string before
  // the other functions may touch it.
  sxSlot* cell = JsThisCell(the, JS_CLASS_PATH);
  if (!cell || cell->ID != JS_DRAW_PATH) return nullptr;
  sxSlot* string = JsObjectOf(cell->value.custom.chain);
  return string && string->next && vozu::IsString(string->next) ? string : nullptr;
}

// Replaces a String object's text (copied from native memory, so a
// collection during the copy cannot move it).
bool SetStringText(sxMachine* the, sxSlot* string, const TEXT<char16_t>& text) {
  if (text.count > JS_TEXT_LIMIT) return false;
  sxSlot* primitive = string->next;
  if (text.count > 0) fxCopyString(the, primitive, text.data, int32_t(text.count));
  else {
    // Empty text takes the machine's shared empty string instead of copying nothing.
    const sxSlot* empty = fxCell(the, SX_EMPTY_STRING_CELL);
    primitive->kind = empty->kind;
    primitive->value = empty->value;
  }
  // The String object keeps its length in an integer slot two after the text; it has to follow the
  // new text or the two would disagree.
  sxSlot* length = primitive->next ? primitive->next->next : nullptr;
  if (length && length->kind == SX_INTEGER_KIND) length->value.integer = int32_t(text.count);
  return true;
}

// True only when the whole text was loaded. A short load counts as failure, so callers never write
// a cut path back over the full one.
bool StringText(sxSlot* string, TEXT<char16_t>& text) {
  sxSlot* primitive = string->next;
  int32_t n = primitive->value.string.length;
  text.Clear();
  if (n > 0) text.Load(primitive->value.string.data, n);
  return text.count == (n > 0 ? n : 0);
}

// Appends a command: the letter, a blank, each number and a blank.
void Append(sxMachine* the, const char16_t* letter, const double* values, int count, int flag = -1) {
  // moveTo(10, 20) adds M, 10 and 20, each with a blank after it. The trailing blank lets the next
  // command follow without a separator.
  sxSlot* string = ThisPathString(the);
  TEXT<char16_t> text;
  if (!string || !StringText(string, text)) return;
  text.Append(letter);
  text.Append(u" ");
  for (int i = 0; i < count; i++) {
    JsAppendPathNumber(text, values[i]);
    text.Append(u" ");
  }
  // The default of -1 means the command has no flag; 0 and 1 are written as its last field.
  if (flag >= 0) {
    text.Append(flag ? u"1" : u"0");
    text.Append(u" ");
  }
  // The whole path is written back on each call. When it would pass JS_TEXT_LIMIT the command is
  // dropped and the old path stays.
  SetStringText(the, string, text);
}

double Number(sxMachine* the, int32_t i) { return JsCanvasNumberOf(JsArg(the, i)); }

bool Enough(sxMachine* the, int32_t needed) { return fxArgCount(the) >= needed; }

void JsDrawMeanClosePath(sxMachine* the) { Append(the, u"Z", nullptr, 0); }

void JsDrawMeanMoveTo(sxMachine* the) {
  if (!Enough(the, 2)) return;
  double v[2] = {Number(the, 0), Number(the, 1)};
  Append(the, u"M", v, 2);
}

void JsDrawMeanLineTo(sxMachine* the) {
  if (!Enough(the, 2)) return;
  double v[2] = {Number(the, 0), Number(the, 1)};
  Append(the, u"L", v, 2);
}

// rect(10, 20, 30, 40) adds M 10 20, H 40, V 60, H 10 and Z: right along the top, down, back left,
// then closed. All of it is built in one text, so the rectangle is added whole or not at all.
void JsDrawMeanDrawRect(sxMachine* the) {
  sxSlot* string = ThisPathString(the);
  TEXT<char16_t> text;
  if (!Enough(the, 4) || !string || !StringText(string, text)) return;
  double x = Number(the, 0), y = Number(the, 1), w = Number(the, 2), h = Number(the, 3);
  const struct {
    const char16_t* letter;
    int count;
    double a, b;
  } steps[] = {{u"M", 2, x, y}, {u"H", 1, x + w, 0}, {u"V", 1, y + h, 0}, {u"H", 1, x, 0}};
  for (const auto& step : steps) {
    text.Append(step.letter);
    text.Append(u" ");
    JsAppendPathNumber(text, step.a);
    text.Append(u" ");
    if (step.count == 2) {
      JsAppendPathNumber(text, step.b);
      text.Append(u" ");
    }
  }
  text.Append(u"Z ");
  SetStringText(the, string, text);
}

// Starts below the top left corner and goes clockwise, an arc at each corner and a line between.
// With x and y 0, width 100, height 50 and all radii 10 it runs from 0,10 by arc to 10,0, H 90,
// arc to 100,10, V 40, arc to 90,50, H 10, arc to 0,40 and Z.
void JsDrawMeanDrawSquircle(sxMachine* the) {
  sxSlot* string = ThisPathString(the);
  TEXT<char16_t> text;
  if (!Enough(the, 5) || !string || !StringText(string, text)) return;
  double x = Number(the, 0), y = Number(the, 1), w = Number(the, 2), h = Number(the, 3);
  double r[4];
  JsCanvasRadii(the, JsArg(the, 4), r);
  double tl = r[0], tr = r[1], br = r[2], bl = r[3];
  auto numbers = [&](std::initializer_list<double> values) {
    for (double v : values) {
      JsAppendPathNumber(text, v);
      text.Append(u" ");
    }
  };
  // As in SVG path data, the radius stands for both axes, and 0 0 1 means no rotation, the small
  // arc and a clockwise sweep.
  auto arc = [&](double radius, double ex, double ey) {
    text.Append(u"A ");
    numbers({radius, radius});
    text.Append(u"0 0 1 ");
    numbers({ex, ey});
  };
  text.Append(u"M ");
  numbers({x, y + tl});
  arc(tl, x + tl, y);
  text.Append(u"H ");
  numbers({x + w - tr});
  arc(tr, x + w, y + tr);
  text.Append(u"V ");
  numbers({y + h - br});
  arc(br, x + w - br, y + h);
  text.Append(u"H ");
  numbers({x + bl});
  arc(bl, x, y + h - bl);
  text.Append(u"Z ");
  SetStringText(the, string, text);
}

// Only a real boolean true gives 1. Other kinds are not converted, and a missing argument gives 0.
int Direction(sxMachine* the, int32_t i) {
  sxSlot* cell = JsArg(the, i);
  return cell && cell->kind == SX_BOOLEAN_KIND && cell->value.boolean ? 1 : 0;
}

// A circle is written in the ellipse's form: centre, the radius twice, rotation 0, start and end
// angle, then the direction. One E command thus serves both arc and ellipse.
void JsDrawMeanDrawArc(sxMachine* the) {
  if (!Enough(the, 5)) return;
  double r = Number(the, 2);
  double v[7] = {Number(the, 0), Number(the, 1), r, r, 0, Number(the, 3), Number(the, 4)};
  Append(the, u"E", v, 7, Direction(the, 5));
}

// The seven numbers are already in the order of the E command; the direction is the optional
// eighth argument.
void JsDrawMeanDrawEllipsoid(sxMachine* the) {
  if (!Enough(the, 7)) return;
  double v[7];
  for (int i = 0; i < 7; i++) v[i] = Number(the, i);
  Append(the, u"E", v, 7, Direction(the, 7));
}

void JsDrawMeanDrawRounding(sxMachine* the) {
  if (!Enough(the, 4)) return;
  double x2 = Number(the, 2), y2 = Number(the, 3);
  double v[6] = {Number(the, 0), Number(the, 1), x2, y2, x2, y2};
  Append(the, u"C", v, 6);
}

void JsDrawMeanDrawCurve(sxMachine* the) {
  if (!Enough(the, 4)) return;
  double v[4] = {Number(the, 0), Number(the, 1), Number(the, 2), Number(the, 3)};
  Append(the, u"Q", v, 4);
}

void JsDrawMeanDrawCubicCurve(sxMachine* the) {
  if (!Enough(the, 6)) return;
  double v[6];
  for (int i = 0; i < 6; i++) v[i] = Number(the, i);
  Append(the, u"C", v, 6);
}

// Both texts are joined without a separator, and the sum is tested first so that an overlong path
// leaves the old one as it was.
void JsDrawMeanAddPath(sxMachine* the) {
  sxSlot* string = ThisPathString(the);
  TEXT<char16_t> text, added;
  if (!string || !JsPathText(JsArg(the, 0), added) || !StringText(string, text)) return;
  if (text.count + added.count > JS_TEXT_LIMIT) return;
  text.Append(added.data, added.count);
  SetStringText(the, string, text);
}

// Works only on a gradient whose paint server exists. The painter also gets the address of the
// script object beside the server.
void JsDrawMeanAddGradientColor(sxMachine* the) {
  sxSlot* cell = JsThisCell(the, JS_CLASS_PATH);
  if (!cell || cell->ID != JS_DRAW_GRADIENT || !cell->value.custom.data || !Enough(the, 2)) return;
  TEXT<char16_t> colour;
  if (!JsCanvasTextOf(JsArg(the, 1), colour)) return;
  double offset = Number(the, 0);
  add_svg_color_step(static_cast<SVGP*>(cell->value.custom.data), reinterpret_cast<uint64_t>(JsThis(the)), offset,
                     colour.data);
}

// The null result stands for the other names of this class: only Path2D can be made with `new`,
// while gradients and patterns get no object here.
void JsDrawMeanConstruct(sxMachine* the) {
  JsReturnNull(the);
  if (JsCalleeNameID(the) != JS_ID("Path2D")) return;
  sxSlot* object = fxMakeCustomObject(the, JS_CLASS_PATH, JS_DRAW_PATH, nullptr, nullptr, nullptr);
  if (!object) {
    JsReturnNull(the);
    return;
  }
  // Making the String object may start a collection, and until the return only this native pointer
  // refers to the new object, so it is held meanwhile.
  fxHoldLocally(the, object);
  sxSlot* string = fxMakeStringObject(the, u"");
  sxSlot* cell = JsHostCell(object, JS_CLASS_PATH);
  if (string && cell) {
    cell->value.custom.chain = string;
    TEXT<char16_t> text;
    // Another Path2D gives a copy of its path text. Otherwise a non-empty text argument becomes
    // the path as it stands, without being checked here.
    if (JsPathText(JsArg(the, 0), text) || (JsCanvasTextOf(JsArg(the, 0), text) && text.count > 0))
      SetStringText(the, string, text);
  }
  fxStopHolding(the, object);
  JsReturnObject(the, object);
}

// The three names share one class, so the cell's ID decides: a gradient is no Path2D although both
// have cells of the same kind.
void JsDrawMeanResolveSpecies(sxMachine* the) {
  uint16_t name = JsTarget(the)->ID;
  int wanted = name == JS_ID("Path2D")           ? JS_DRAW_PATH
               : name == JS_ID("CanvasGradient") ? JS_DRAW_GRADIENT
               : name == JS_ID("CanvasPattern")  ? JS_DRAW_PATTERN
                                                 : 0;
  sxSlot* cell = JsHostCell(JsThis(the));
  int kind = cell && cell->kind == JS_CLASS_PATH ? cell->ID : 0;
  JsReturnBoolean(the, wanted == kind);
}

// One table serves all three kinds. Each method tests the cell's ID itself, so addColorStop on a
// path, or lineTo on a gradient, does nothing.
const sxBuilder* Methods() {
  static const sxBuilder rows[] = {
      {JS_ID("addPath"), 2, JsDrawMeanAddPath},
      {JS_ID("closePath"), 0, JsDrawMeanClosePath},
      {JS_ID("moveTo"), 2, JsDrawMeanMoveTo},
      {JS_ID("lineTo"), 2, JsDrawMeanLineTo},
      {JS_ID("rect"), 4, JsDrawMeanDrawRect},
      {JS_ID("roundRect"), 5, JsDrawMeanDrawSquircle},
      {JS_ID("arc"), 6, JsDrawMeanDrawArc},
      {JS_ID("ellipse"), 6, JsDrawMeanDrawEllipsoid},
      {JS_ID("arcTo"), 5, JsDrawMeanDrawRounding},
      {JS_ID("quadraticCurveTo"), 4, JsDrawMeanDrawCurve},
      {JS_ID("bezierCurveTo"), 6, JsDrawMeanDrawCubicCurve},
      {JS_ID("addColorStop"), 2, JsDrawMeanAddGradientColor},
      {0, 0, nullptr},
  };
  return rows;
}

}  // namespace

const sxClassRecord _JsDrawMeanClass = {
    JS_CLASS_PATH, VozuNameID(u"Path2D"), nullptr, Methods(), nullptr, nullptr, nullptr, nullptr, nullptr,
    JsDrawMeanResolveSpecies, JsDrawMeanConstruct, 0,
};
