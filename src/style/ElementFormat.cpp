// CompileFormat: the keyword, colour, image and animation part of an
// element's format record, and the transition classes of its layout word.
#include "html/HtmlElement.h"
#include "style/Categories.h"
#include "style/ElementLayer.h"
#include "style/StyleManager.h"

namespace {

// The transition classes a watched property sets.
unsigned TransitionClasses(unsigned property, bool transformed) {
  // Properties outside this list add no class, so a transition on one of them leaves the layout
  // word as it was. The result is a set of bits the caller ORs together over the slots.
  switch (property) {
    case CSS_CATEGORY_HEIGHT:
    case CSS_CATEGORY_LEFT:
    case CSS_CATEGORY_MARGIN:
    case CSS_CATEGORY_MARGIN_LEFT:
    case CSS_CATEGORY_MARGIN_TOP:
    case CSS_CATEGORY_MARGIN_RIGHT:
    case CSS_CATEGORY_MARGIN_BOTTOM:
    case CSS_CATEGORY_TOP:
    case CSS_CATEGORY_WIDTH: return FRMT_LAYOUT_GEOMETRY;
    // Watching all properties sets the geometry, repaint and opacity classes at once. The
    // transform class joins them only for a transformed element, the same condition as for the
    // transform property by itself.
    case CSS_CATEGORY_ALL:
      return FRMT_LAYOUT_GEOMETRY | FRMT_LAYOUT_REPAINT | FRMT_LAYOUT_OPACITY |
             (transformed ? unsigned(FRMT_LAYOUT_TRANSFORM) : 0u);
    case CSS_CATEGORY_OPACITY: return FRMT_LAYOUT_OPACITY;
    case CSS_CATEGORY_TRANSFORM: return transformed ? unsigned(FRMT_LAYOUT_TRANSFORM) : 0u;
    case CSS_CATEGORY_BACKGROUND_COLOR:
    case CSS_CATEGORY_BACKGROUND_POSITION:
    case CSS_CATEGORY_COLOR: return FRMT_LAYOUT_REPAINT;
    default: return 0;
  }
}

}  // namespace

// Fills the record from the element's Lay methods, then derives the layout word and redraw bits
// from the finished record. Fonts are not realized here. Without an element nothing is touched.
void ELMT_LAYR::CompileFormat(STYL_MNGR* manager, bool boxesBoth) {
  if (!element) return;
  ELMT_FRMT& f = *element->format;
  // Read before the slots are replaced below, since the animation trigger depends on comparing the
  // old animation with the new one.
  unsigned oldAnimation = f.morphs[0].property;

  f.position = uint8_t(LayPosition());
  f.float_mode = uint8_t(LayFloatMode());
  f.junction = uint8_t(LayJunction());
  f.visibility = uint8_t(LayVisibility());
  f.clear_side = uint8_t(LayClearSide());
  f.overflow_x = uint8_t(LayOverflow(0));
  f.overflow_y = uint8_t(LayOverflow(1));
  f.plane = LayPlane();

  // The text colour comes first because the border, shadow, outline, background, accent and stroke
  // colours are all worked out from it.
  f.color = LayForeground();
  for (int side = 0; side < 4; ++side) f.border_color[side] = LayBorderColor(f.color, side);
  f.shadow_type = uint8_t(LayShadowType());
  f.shadow_color = LayShadowColor(f.color);
  f.outline_style = uint8_t(LayOutlineStyle());
  f.outline_color = LayOutlineColor(f.color, f.outline_style);
  f.background_color = LayBackground(f.color);
  f.accent_color = LayAccentColor(f.color);
  f.stroke_color = LayStrokeColor(f.color);

  // Works on a copy and puts it back whole, so any member not assigned here keeps its value.
  FRMT_POSTER backdrop = *f.backdrop;
  backdrop.gradient = LayGradient(manager);
  HTML_ELMT* owner = nullptr;
  unsigned char layering = 0;
  backdrop.poster = LayPoster(manager, owner, layering, 0);
  backdrop.poster_owner = owner;
  backdrop.sifter = LaySifter(manager);
  backdrop.bullet = LayBullet(manager);
  f.backdrop.Set(backdrop);
  f.poster_layer = layering;

  f.repeat = uint8_t(LayRepeat());
  f.attach = uint8_t(LayAttach());
  f.impregnable = uint8_t(LayImpregnable());
  f.opacity = uint8_t(LayOpacity());
  f.mix_mode = uint8_t(LayMixMode());
  f.affine = uint8_t(LayAffine());
  f.transform_box = uint8_t(LayTransformable());

  // Slot 0 holds the animation and the later slots hold transitions. Repeat, fill and play state
  // are read for slot 0 only; a transition gets a repeat of 1 and zero for the other two.
  ELMT_MRPH entries[FRMT_MORPH_SLOTS];
  for (int k = 0; k < int(FRMT_MORPH_SLOTS); ++k) {
    ELMT_MRPH& m = entries[k];
    m.property = uint16_t(LayMorphCategory(k));
    m.timing = uint16_t(LayMorphFunction(k));
    m.duration = LayMorphDuration(k);
    m.delay = LayMorphDelay(k);
    m.unused = 0;
    m.repeat = uint8_t(k ? 1 : LayMorphRepeat());
    m.fill = uint8_t(k ? 0 : LayMorphResidence());
    m.play = uint8_t(k ? 0 : LayMorphStatus());
  }
  f.morphs.Set(entries);

  char16_t character = 0;
  f.text_align = uint8_t(LayTextAlign(character));
  f.align_char = character;
  f.text_transform = uint8_t(LayTextTransform());
  // Needs the position and junction stored at the top of this method.
  f.text_decoration = uint8_t(LayTextDecoration(f.position, f.junction));
  f.text_overflow = uint8_t(LayTextOverflow());
  f.white_space = uint8_t(LayWhiteSpace());
  f.aspect_ratio = int16_t(LayAspectRatio());
  f.coverage = uint8_t(LayCoverage());
  f.table_model = uint8_t(LayTableModel());
  f.cell_type = uint8_t(LayCellType());
  f.caption_side = uint8_t(LayCaptionSide());
  f.empty_cells = uint8_t(LayEmptyCells());
  f.bullet_type = uint8_t(LayBulletType());
  f.bullet_form = uint8_t(LayBulletForm());
  f.bullet_side = uint8_t(LayBulletSide());
  f.flex_direction = uint8_t(LayFlexDirection());
  f.flex_wrap = uint8_t(LayFlexWrap());
  f.flex_justify = uint8_t(LayFlexJustify());
  f.common_justify = uint8_t(LayCommonJustify());
  f.special_justify = uint8_t(LaySpecialJustify());
  f.flex_align = uint8_t(LayFlexAlign());
  f.common_align = uint8_t(LayCommonAlign());
  f.special_align = uint8_t(LaySpecialAlign());
  f.flex_grow = uint8_t(LayFlexGrow());
  f.flex_shrink = uint8_t(LayFlexShrink());
  f.flex_range = uint8_t(LayFlexRange());
  f.grid_flow = uint8_t(LayGridFlow());
  f.widget_shape = uint8_t(LayWidgetShape());
  f.box_model = uint8_t(LayBoxModel());
  f.cursor = uint8_t(LayCursor());
  f.pointing = uint8_t(LayPointing());
  f.small_caps = uint8_t(LayFontVariant());

  // Drops every format flag except the automatic margin bits, which this method does not compute
  // and so must carry over.
  f.format_flags = uint16_t(f.format_flags & FRMT_AUTO_MARGIN_BITS);

  // The old word is kept whole beside the new one, whose transition classes start cleared so that
  // those of a dropped transition do not linger.
  unsigned before = element->layoutWord;
  unsigned word = before & ~unsigned(HTML_LAYOUT_MORPH_BITS);
  if (f.affine) {
    word |= FRMT_LAYOUT_TRANSFORMED;
    element->redraw |= boxesBoth ? unsigned(FRMT_REDRAW_LAYER) : unsigned(FRMT_REDRAW_TRANSFORM);
  }
  // Triggers only when slot 0 names an animation other than the previous one. Compiling again with
  // the same animation does not trigger it anew, and neither does removing it.
  if (f.morphs[0].property && f.morphs[0].property != oldAnimation) element->transitionTriggers |= FRMT_TRIGGER_ANIMATION;
  // The old word counts too, so an element that has just lost its transform can still get the
  // transform class.
  bool transformed = (before | word) & FRMT_LAYOUT_TRANSFORMED;
  // Starts after the animation slot and ends at the first empty one. With opacity in slot 1, left
  // in slot 2 and slot 3 empty, the word gains the opacity and geometry classes.
  for (int k = 1; k < int(FRMT_MORPH_SLOTS) && f.morphs[k].property; ++k)
    word |= TransitionClasses(f.morphs[k].property, transformed);
  element->layoutWord = word;
  // The format is now current, so only its own redraw request is cleared; the layer or transform
  // request made above stays.
  element->redraw &= ~unsigned(FRMT_REDRAW_FORMAT);
}
