// ELMT_LAYR: the element style layer. It reads an element's stored computed
// record (STYL) with its parent's format record and its HTML presentational
// values, and gives layout and painting what they use: keyword codes,
// colours, documents and animation entries (CompileFormat), fonts
// (RealizeFonts), pixel lengths (FixDimensions) and, at paint time,
// decorations, background pictures and transforms. It lives with the style
// engine because the element's layer (html) sits below it; it is a view
// over one element and keeps no state of its own.
#pragma once
#include <cstdint>

#include "core/Geometry.h"
#include "html/ElementFormat.h"
#include "html/HtmlElement.h"
#include "style/ComputedStyle.h"

class STYL_MNGR;
class FREE_TYPE;

// The metrics one element is laid out against, in pixels; zoom factors are
// 16.16 (0: 1.0).
struct FRMT_MTRC {
  STYL_MNGR* manager = nullptr;  // the page's style manager: faces, formulas, documents
  FREE_TYPE* fonts = nullptr;    // the font engine
  int view_width = -1;
  int view_height = -1;
  int zoom = 0;
  int text_zoom = 0;
  int16_t root_font = 16;
  int16_t root_line = 19;
  int base_width = -1;
  int base_height = -1;
  int margin_room = 0;
  uint8_t flags = 0;
};

// Flags of FRMT_MTRC.
enum : unsigned {
  FRMT_METRICS_NO_BODY_MARGIN = 0x2,
  FRMT_METRICS_MONOSPACE = 0x8,
};

// Font sizes are realised up to this many pixels: larger glyphs would cost
// megabytes each and no screen shows them.
constexpr int FRMT_FONT_SIZE_LIMIT = 1024;

// FixDimensions' result: the width and the height are auto.
enum : unsigned {
  FRMT_WIDTH_AUTO = 0x0A000000,
  FRMT_HEIGHT_AUTO = 0x14000000,
  FRMT_MIN_WIDTH_BOUND = 0x8000000,
  FRMT_MAX_WIDTH_BOUND = 0x2000000,
  FRMT_MIN_HEIGHT_BOUND = 0x10000000,
  FRMT_MAX_HEIGHT_BOUND = 0x4000000,
  FRMT_ROOM_UNKNOWN = 0xFFFFFF,
};

// Transition classes of the layout word that CompileFormat sets.
enum : unsigned {
  FRMT_LAYOUT_TRANSFORMED = 0x400000,
  FRMT_LAYOUT_GEOMETRY = 0x800000,
  FRMT_LAYOUT_REPAINT = 0x1000000,
  FRMT_LAYOUT_OPACITY = 0x2000000,
  FRMT_LAYOUT_TRANSFORM = 0x4000000,
  FRMT_REDRAW_TRANSFORM = 0x100,
  FRMT_REDRAW_LAYER = 0x4000,      // a transformed box repainted on its own layer
  FRMT_REDRAW_FORMAT = 0x800000,
  FRMT_REDRAW_FONTS = 0x40,
  FRMT_REDRAW_DIMENSIONS = 0x80,
};

// Shadows and outlines are resolved up to these many pixels before any
// raster is made; a blur costs its radius per pixel.
constexpr int FRMT_SHADOW_LIMIT = 1024;
constexpr int FRMT_BLUR_LIMIT = 256;

// The box of an element as the painting resolvers see it: its area
// relative to the content box of its parent box, its edges, and what the
// transform resolver writes back (the composer's box record carries these).
struct FRMT_PLOT {
  HTML_ELMT* element = nullptr;
  FRMT_PLOT* parent = nullptr;
  AREA area{};
  int margin[4] = {};   // left, top, right, bottom
  int border[4] = {};
  int padding[4] = {};
  int displace_x = 0;   // centre displacement in 1/2048 pixel
  int displace_y = 0;
  int scale_x = 0x10000;
  int scale_y = 0x10000;
  int rotation = 0;     // hundredths of a degree
  bool transformed = false;
};

// background-size words resolved: auto, contain, cover.
enum : int {
  FRMT_SIZE_AUTO = -32768,
  FRMT_SIZE_CONTAIN = -32767,
  FRMT_SIZE_COVER = -32766,
};

// Transforms work in 1/2048 pixel.
constexpr int FRMT_SUBPIXELS = 2048;

class ELMT_LAYR {
public:
  explicit ELMT_LAYR(HTML_ELMT* element);

  HTML_ELMT* element;
  const STYL* style;      // the stored record, or null
  HTML_ELMT* parent;      // the parent element, or null
  const ELMT_FRMT* above; // the parent's format record, or null

  // ---- keyword accessors
  int LayPosition() const;
  int LayFloatMode() const;
  int LayJunction() const;
  int LayVisibility() const;
  int LayClearSide() const;
  int LayOverflow(int axis) const;
  int LayShadowType() const;
  int LayOutlineStyle() const;
  int LayRepeat() const;
  int LayAttach() const;
  int LayImpregnable() const;
  int LayMixMode() const;
  int LayTransformable() const;
  int LayMorphResidence() const;
  int LayMorphStatus() const;
  int LayTextAlign(char16_t& character) const;
  int LayTextTransform() const;
  int LayTextOverflow() const;
  int LayWhiteSpace() const;
  int LayCoverage() const;
  int LayTableModel() const;
  int LayCellType() const;
  int LayCaptionSide() const;
  int LayEmptyCells() const;
  int LayBulletType() const;
  int LayBulletForm() const;
  int LayBulletSide() const;
  int LayFlexDirection() const;
  int LayFlexWrap() const;
  int LayFlexJustify() const;
  int LayCommonJustify() const;
  int LaySpecialJustify() const;
  int LayFlexAlign() const;
  int LayCommonAlign() const;
  int LaySpecialAlign() const;
  int LayGridFlow() const;
  int LayWidgetShape() const;
  int LayBoxModel() const;
  int LayCursor() const;
  int LayPointing() const;
  int LayFontSlant() const;
  int LayFontVariant() const;
  int LayBorderStyle(int side) const;

  // ---- value accessors
  int32_t LayPlane() const;
  int LayOpacity() const;
  int LayAffine() const;
  int LayAspectRatio() const;
  int LayFlexGrow() const;
  int LayFlexShrink() const;
  int LayFlexRange() const;
  int LayMorphRepeat() const;
  int LayMorphCategory(int i) const;
  int LayMorphFunction(int i) const;
  int LayMorphDuration(int i) const;
  int LayMorphDelay(int i) const;
  // Own lines or-ed with those inherited from outside; lines from outside
  // stop at absolutely positioned and inline-level boxes.
  int LayTextDecoration(unsigned position, unsigned junction) const;
  int LayFontWeight() const;

  // ---- colours (fg: the foreground colour, for currentColor)
  uint32_t LayForeground() const;
  uint32_t LayBorderColor(uint32_t fg, int side) const;
  uint32_t LayShadowColor(uint32_t fg) const;
  uint32_t LayOutlineColor(uint32_t fg, unsigned outlineStyle) const;
  uint32_t LayBackground(uint32_t fg) const;
  uint32_t LayAccentColor(uint32_t fg) const;
  uint32_t LayStrokeColor(uint32_t fg) const;
  // The element's background colour, else its nearest ancestor's, else the
  // user's page background.
  uint32_t LayOverground() const;
  static inline uint32_t pageBackground = 0xFFFFFF;  // the user's setting, 0xRRGGBB

  // ---- images
  const GRAD* LayGradient(const STYL_MNGR* manager) const;
  DCMT* LaySifter(const STYL_MNGR* manager) const;
  DCMT* LayBullet(const STYL_MNGR* manager) const;
  DCMT* LayPoster(const STYL_MNGR* manager, HTML_ELMT*& owner, unsigned char& layering, int climb) const;

  // ---- percentages
  int HasPercentualX() const;
  int HasPercentualY() const;
  // Whether any length that a box's width or its horizontal edges take
  // (width, its limits, margins, paddings, offsets) resolves against the
  // room offered.
  int HasRelativeWidthLengths() const;
  int LayCellWidthRatio() const;
  int LayCellHeightRatio() const;

  // ---- fonts
  // Chooses the family, style bits and size and obtains the main and
  // small-capitals fonts, sharing the parent's when equal. 1 when the
  // element has a main font afterwards.
  int RealizeFonts(const FRMT_MTRC& metrics);
  int LayFontSize(const FRMT_MTRC& metrics) const;
  // Takes over another record's font (one more use of its first font).
  int AssignOldFont(const ELMT_FONT& source, int which);
  // Stores a granted font whose use the caller hands over.
  int AssignNewFont(FREE_FONT* font, unsigned face, unsigned style, int size, int which);
  void ClearFonts();
  // The user's standard, serif, sans-serif and monospace families; an
  // empty name lets the font engine choose by kind.
  static inline const char16_t* standardFamilies[4] = {u"", u"", u"", u""};
  // The kind of installed face a family name finds through the font engine
  // given as context (FREE_TYPE): the family's own file, the system's standard
  // file that no other missing family took first, or none. A page sets it as
  // its style manager's local-font hook.
  static unsigned InstalledFaceKind(void* engine, const TEXT<char16_t>& family);

  // ---- lengths in pixels (-32768: none or auto)
  // Every box length of the element into its format record, fonts first
  // when they are stale; the auto flags of the width and height.
  unsigned FixDimensions(FRMT_MTRC& metrics);
  // A word the caller holds (grid and flex tracks): lengths, percentages
  // and formulas of base_width (axis 0) or base_height (axis 1).
  int LayPixelValue(uint32_t word, const FRMT_MTRC& metrics, int axis) const;
  // Clamps a shrink-to-fit size by the bounds; each bound that applied
  // clears its bit in flags.
  unsigned ModerateExtents(int& width, int& height, unsigned flags) const;
  int LayOffset(const FRMT_MTRC& metrics, int side) const;
  int LayClip(const FRMT_MTRC& metrics, int side) const;
  int LayWidth(const FRMT_MTRC& metrics, int which) const;
  int LayHeight(const FRMT_MTRC& metrics, int which) const;
  int LayMargin(const FRMT_MTRC& metrics, int side) const;
  int LayPadding(const FRMT_MTRC& metrics, int side) const;
  int LayBorderWidth(const FRMT_MTRC& metrics, int side) const;
  int LayLineHeight(const FRMT_MTRC& metrics) const;
  int LayLetterSpacing(const FRMT_MTRC& metrics) const;
  int LayWordSpacing(const FRMT_MTRC& metrics) const;
  int LayTextIndent(const FRMT_MTRC& metrics) const;
  int LayVerticalAlign(const FRMT_MTRC& metrics) const;
  int LayCellSpacing(const FRMT_MTRC& metrics, int axis) const;
  int LayStrokeWidth(const FRMT_MTRC& metrics) const;
  int LayStrokeOffset(const FRMT_MTRC& metrics) const;
  int LayFlexGround(const FRMT_MTRC& metrics) const;

  // ---- painting: radii, shadow, outline, background picture, transform
  void ResolveDecoration(FRMT_PLOT* box, const AREA& area, FRMT_MTRC& metrics);
  void ResolvePoster(DCMT* picture, const AREA& area, FRMT_MTRC& metrics);
  void ResolveTransform(FRMT_PLOT* box, FRMT_MTRC& metrics);
  int LayPosterSize(const FRMT_MTRC& metrics, int axis) const;
  // With metrics, font and viewport lengths of the pair are resolved too.
  void LayPosterPlace(int width, int height, int scale, const AREA& area, PAIR& out,
                      const FRMT_MTRC* metrics = nullptr) const;
  void LayEmplacement(int width, int height, int scale, const AREA& area, PAIR& out) const;
  int LayPivot(const FRMT_MTRC& metrics, int axis) const;
  int LayTransform(const FRMT_MTRC& metrics, unsigned code, int index) const;
  int LayBorderRadius(const FRMT_MTRC& metrics, int corner) const;
  int LayShadowOffset(const FRMT_MTRC& metrics, int axis) const;
  int LayShadowExpand(const FRMT_MTRC& metrics) const;
  int LayShadowDiffusion(const FRMT_MTRC& metrics) const;
  int LayOutlineWidth(const FRMT_MTRC& metrics) const;
  int LayOutlineOffset(const FRMT_MTRC& metrics) const;

  // ---- the format record
  // Fills the keyword, colour, image and animation part of the element's
  // format record, sets the transition classes of its layout word and
  // clears its format-stale bit. boxesBoth: the composer's answer whether
  // the element's current box carries both of its transform flags.
  void CompileFormat(STYL_MNGR* manager, bool boxesBoth = false);

private:
  // A keyword byte as the accessors read it: 0 not set, CSS_SETTING_INHERIT,
  // or the keyword. initial is not set; unset is inherit for an inherited
  // property and not set otherwise.
  static unsigned Key(uint8_t byte, bool inherited);
  // A length word in pixels by the unit table; base for percentages and
  // formulas; otherwise for types without pixels. Inherit is the caller's.
  int64_t Resolve(uint32_t word, const FRMT_MTRC& metrics, int64_t base, int64_t otherwise) const;
  int DefaultMargin(const FRMT_MTRC& metrics, int side) const;
  int DefaultPadding(const FRMT_MTRC& metrics, int side) const;
  int DefaultBorderStyle(int side) const;
  int DefaultBorderWidth(int side) const;
  // A painting length: range 4-40, otherwise outside it; inherited is the
  // parent's resolved value (the default without a parent element).
  int PaintLength(uint32_t word, const FRMT_MTRC& metrics, int64_t base, int inherited, int otherwise) const;
  int AttributeLength(int value, int64_t base, int64_t unit, const FRMT_MTRC& metrics) const;
  DCMT* FindDocument(const STYL_MNGR* manager, uint32_t word, DCMT* inherited) const;
};
