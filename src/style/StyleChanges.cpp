// What a change of an element's computed record requires: the layout and
// paint classes for its redraw word and the transition triggers of the
// properties that can be animated.
#include <cstring>

#include "html/HtmlElement.h"
#include "style/StyleManager.h"

namespace {

// Compares raw bytes, so two values that mean the same but are stored differently count as a
// change: a float going from 0.0 to -0.0 differs. For an array field T is the whole array type, so
// sizeof covers every element; for a pointer field only the address is compared.
template<class T> bool Differs(const T& a, const T& b) { return memcmp(&a, &b, sizeof(T)) != 0; }

// Keyword numbers of grid displays: their track lists live in the list.
enum : unsigned { GRID_DISPLAY = 80, INLINE_GRID_DISPLAY = 94 };

// The counts are compared first so that memcmp never reads past the shorter list. Two empty lists
// are equal without their entries pointers being passed on. Order matters: the same declarations
// in another sequence count as a difference.
bool ListsDiffer(const STYL& a, const STYL& b) {
  if (a.entryCount != b.entryCount) return true;
  return a.entryCount && memcmp(a.entries, b.entries, a.entryCount * sizeof(RULE::DCLR)) != 0;
}

// Returns a single class, that of the first group with a difference, so the order of the tests is
// a ranking. If font_size and color both change, the result is STYL_CHANGE_FONT alone and the
// color test is never reached. Moving a test, or adding a property to another group, changes which
// class wins.
unsigned TextClass(const STYL& o, const STYL& n) {
  if (Differs(o.font_genre, n.font_genre) || Differs(o.font_family, n.font_family) ||
      Differs(o.font_weight, n.font_weight) || Differs(o.font_style, n.font_style) ||
      Differs(o.font_size, n.font_size) || Differs(o.font_variant, n.font_variant))
    return STYL_CHANGE_FONT;
  if (Differs(o.letter_spacing, n.letter_spacing) || Differs(o.word_spacing, n.word_spacing) ||
      Differs(o.text_indent, n.text_indent) || Differs(o.spacing, n.spacing) || Differs(o.align_char, n.align_char))
    return STYL_CHANGE_SPACING;
  if (Differs(o.visibility, n.visibility)) return STYL_CHANGE_VISIBILITY;
  if (Differs(o.line_height, n.line_height) || Differs(o.text_align, n.text_align) ||
      Differs(o.text_transform, n.text_transform))
    return STYL_CHANGE_LINES;
  if (Differs(o.text_decoration, n.text_decoration)) return STYL_CHANGE_TEXT_PAINT;
  if (Differs(o.white_space, n.white_space) || Differs(o.caption_side, n.caption_side)) return STYL_CHANGE_LINES;
  if (Differs(o.empty_cells, n.empty_cells)) return STYL_CHANGE_EMPTY_CELLS;
  if (Differs(o.color, n.color) || Differs(o.list_style_image, n.list_style_image) ||
      Differs(o.ordered_marker, n.ordered_marker) || Differs(o.unordered_marker, n.unordered_marker) ||
      Differs(o.list_style_position, n.list_style_position))
    return STYL_CHANGE_TEXT_PAINT;
  // Zero means that no property compared above differs, and the caller can OR it in without
  // effect.
  return 0;
}

// Ranks its groups by first match as TextClass does. The caller ORs both results, so one text
// class and one box class can be reported together, but never two classes from the same function.
unsigned BoxClass(const STYL& o, const STYL& n) {
  if (Differs(o.flex_direction, n.flex_direction) || Differs(o.flex_wrap, n.flex_wrap) ||
      Differs(o.justify_content, n.justify_content) || Differs(o.justify_items, n.justify_items) ||
      Differs(o.justify_self, n.justify_self) || Differs(o.align_content, n.align_content) ||
      Differs(o.align_items, n.align_items) || Differs(o.align_self, n.align_self) ||
      Differs(o.flex_grow, n.flex_grow) || Differs(o.flex_shrink, n.flex_shrink) || Differs(o.order, n.order) ||
      Differs(o.flex_basis, n.flex_basis) || Differs(o.box_sizing, n.box_sizing) ||
      Differs(o.content_state, n.content_state))
    return STYL_CHANGE_FLEX;
  if (Differs(o.z_index, n.z_index)) return STYL_CHANGE_PLACE;
  if (Differs(o.clear, n.clear) || Differs(o.overflow_x, n.overflow_x) || Differs(o.overflow_y, n.overflow_y))
    return STYL_CHANGE_BLOCK;
  if (Differs(o.left, n.left) || Differs(o.top, n.top) || Differs(o.right, n.right) || Differs(o.bottom, n.bottom) ||
      Differs(o.clip, n.clip) || Differs(o.width, n.width) || Differs(o.min_width, n.min_width) ||
      Differs(o.max_width, n.max_width) || Differs(o.height, n.height) || Differs(o.min_height, n.min_height) ||
      Differs(o.max_height, n.max_height))
    return STYL_CHANGE_PLACE;
  // A side's style decides whether its width counts at all (none and hidden
  // have none) and, in a collapsing table, which border wins a line.
  if (Differs(o.margin, n.margin) || Differs(o.padding, n.padding) || Differs(o.border_width, n.border_width) ||
      Differs(o.border_style, n.border_style) || Differs(o.table_layout, n.table_layout) ||
      Differs(o.border_collapse, n.border_collapse) || Differs(o.vertical_align, n.vertical_align))
    return STYL_CHANGE_BLOCK;
  if (Differs(o.fill_color, n.fill_color) || Differs(o.stroke_color, n.stroke_color) ||
      Differs(o.opacity, n.opacity) || Differs(o.mix_blend_mode, n.mix_blend_mode) ||
      Differs(o.morph_property[0], n.morph_property[0]) || Differs(o.transform_box, n.transform_box))
    return STYL_CHANGE_COMPOSITE;
  // Flags going from 1 to 2 give a repaint, since both are nonzero; going from 0 to 1 or back to 0
  // gives the composite class. A transform that changes while its flags stay equal falls through
  // to the next group.
  if (Differs(o.transform_flags, n.transform_flags))
    return o.transform_flags && n.transform_flags ? STYL_CHANGE_REPAINT : STYL_CHANGE_COMPOSITE;
  if (Differs(o.border_color, n.border_color) || Differs(o.border_radius, n.border_radius) || Differs(o.shadow_offset_x, n.shadow_offset_x) ||
      Differs(o.shadow_offset_y, n.shadow_offset_y) || Differs(o.shadow_spread, n.shadow_spread) ||
      Differs(o.shadow_blur, n.shadow_blur) || Differs(o.shadow_color, n.shadow_color) ||
      Differs(o.outline_width, n.outline_width) || Differs(o.outline_offset, n.outline_offset) ||
      Differs(o.outline_color, n.outline_color) || Differs(o.background_color, n.background_color) ||
      Differs(o.background_image, n.background_image) ||
      Differs(o.background_position_x, n.background_position_x) ||
      Differs(o.background_position_y, n.background_position_y) || Differs(o.background_size, n.background_size) ||
      Differs(o.transform, n.transform) || Differs(o.transform_origin, n.transform_origin) ||
      Differs(o.shadow_type, n.shadow_type) || Differs(o.outline_style, n.outline_style) ||
      Differs(o.background_repeat, n.background_repeat) ||
      Differs(o.background_attachment, n.background_attachment) || Differs(o.fill_opacity, n.fill_opacity) ||
      Differs(o.fill_rule, n.fill_rule) || Differs(o.stroke_opacity, n.stroke_opacity) ||
      Differs(o.stroke_linecap, n.stroke_linecap) || Differs(o.stroke_linejoin, n.stroke_linejoin) ||
      Differs(o.stroke_miterlimit, n.stroke_miterlimit) || Differs(o.text_overflow, n.text_overflow) ||
      Differs(o.object_fit, n.object_fit) || Differs(o.object_position, n.object_position))
    return STYL_CHANGE_REPAINT;
  return 0;
}

// Unlike the class functions, this has no early return: each test adds its own bit, so a change of
// left and opacity sets both triggers.
unsigned Triggers(const STYL& o, const STYL& n) {
  unsigned t = 0;
  if (Differs(o.left, n.left)) t |= STYL_TRIGGER_LEFT;
  if (Differs(o.top, n.top)) t |= STYL_TRIGGER_TOP;
  if (Differs(o.width, n.width)) t |= STYL_TRIGGER_WIDTH;
  if (Differs(o.height, n.height)) t |= STYL_TRIGGER_HEIGHT;
  // The margin is compared as one value, so a change in any part of it sets the same single bit.
  if (Differs(o.margin, n.margin)) t |= STYL_TRIGGER_MARGIN;
  if (Differs(o.color, n.color)) t |= STYL_TRIGGER_COLOR;
  if (Differs(o.background_color, n.background_color)) t |= STYL_TRIGGER_BACKGROUND_COLOR;
  // Both axes share one trigger; moving either is enough to set it.
  if (Differs(o.background_position_x, n.background_position_x) ||
      Differs(o.background_position_y, n.background_position_y))
    t |= STYL_TRIGGER_BACKGROUND_POSITION;
  if (Differs(o.opacity, n.opacity)) t |= STYL_TRIGGER_OPACITY;
  if (Differs(o.transform, n.transform)) t |= STYL_TRIGGER_TRANSFORM;
  return t;
}

}  // namespace

// Works out the redraw classes and the triggers from the old record o and the new record n. With a
// null element nothing is recorded and only the classes are returned; the triggers reach the
// caller solely through the element.
unsigned STYL_MNGR::TakeStyleChanges(HTML_ELMT* element, const STYL& o, const STYL& n) {
  unsigned changes = TextClass(o, n);
  // The list comparison is reached only when display is unchanged, so testing n.display covers
  // both records. For other displays a differing list has no effect here.
  bool structure = Differs(o.display, n.display) || Differs(o.position, n.position) || Differs(o.float_, n.float_) ||
                   ((n.display == GRID_DISPLAY || n.display == INLINE_GRID_DISPLAY) && ListsDiffer(o, n));
  // A structural change stands in for the box class, and BoxClass is then not run. The text class
  // is kept either way.
  changes |= structure ? unsigned(STYL_CHANGE_STRUCTURE) : BoxClass(o, n);
  unsigned triggers = Triggers(o, n);
  if (element) {
    // Bits are added, never replaced, so several changes made before a redraw accumulate.
    element->redraw |= changes;
    element->transitionTriggers |= triggers;
  }
  return changes;
}

// Stores the new rule number, then either patches the element's computed record or marks the
// element for a full restyle.
void STYL_MNGR::SetSpecificRule(HTML_ELMT* element, unsigned number, const RULE* before, const RULE* after) {
  if (!element) return;
  element->specificRule = number;
  // Patching needs a nonzero number and an existing record, and is pointless when a restyle is
  // already pending.
  if (!number || !element->style || element->redraw & HTML_REDRAW_RESTYLE) {
    if (!(element->elementFlags & HTML_ELMT_NOT_RENDERED)) element->redraw |= HTML_REDRAW_RESTYLE;
    return;
  }
  // The edit is made on a copy because the stored record may be shared with other elements, which
  // would otherwise change too.
  STYL working(*element->style);
  int r = working.ReplaceSpecific(before, after);
  // A negative result means the copy could not be used and the record must be computed afresh;
  // zero, handled below, leaves the element's record and redraw word as they are.
  if (r < 0) {
    element->redraw |= HTML_REDRAW_RESTYLE;
    return;
  }
  if (!r) return;
  STYL* old = element->style;
  // Must come before ReleaseStyle, because it still reads the old record.
  TakeStyleChanges(element, *old, working);
  // Stored records are shared by value, so the element takes an equal or new
  // record and the others keep theirs.
  if (STYL* stored = StoreStyle(working)) {
    // The element is pointed at the new record before the old one is released, so it is not left
    // holding a record it has given up.
    element->style = stored;
    ReleaseStyle(old);
  }
  // Set for every positive result, even when the comparison above found no class to report.
  element->redraw |= STYL_CHANGE_FORMAT;
}
