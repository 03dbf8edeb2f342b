// How each property places its values into its longhand slots: the kinds of
// declarators and the property numbers they stand for.
#pragma once

enum DECLARATOR : unsigned {
  DECLARATOR_DEFAULT,
  DECLARATOR_COLOR,
  DECLARATOR_ANIMATION,
  DECLARATOR_ASPECT_RATIO,
  DECLARATOR_BACKGROUND,
  DECLARATOR_BACKGROUND_IMAGE,
  DECLARATOR_BACKGROUND_POSITION,
  DECLARATOR_BACKGROUND_SIZE,
  DECLARATOR_BORDER,
  DECLARATOR_BORDER_SIDE,
  DECLARATOR_OUTLINE,
  DECLARATOR_BORDER_COLOR,
  DECLARATOR_FOUR_SIDES,
  DECLARATOR_RADIUS,
  DECLARATOR_PAIR,
  DECLARATOR_SHADOW,
  DECLARATOR_CLIP,
  DECLARATOR_FLEX,
  DECLARATOR_FLEX_FLOW,
  DECLARATOR_FONT,
  DECLARATOR_FONT_FAMILY,
  DECLARATOR_GRID,
  DECLARATOR_GRID_TEMPLATE,
  DECLARATOR_GRID_AREAS,
  DECLARATOR_GRID_COLUMNS,
  DECLARATOR_GRID_ROWS,
  DECLARATOR_GRID_PLACE,
  DECLARATOR_GRID_AUTO,
  DECLARATOR_LIST_STYLE,
  DECLARATOR_TEXT_DECORATION,
  DECLARATOR_TRANSFORM,
  DECLARATOR_TRANSFORM_ORIGIN,
  DECLARATOR_TRANSITION,
  DECLARATOR_TRANSITION_PROPERTY,
  DECLARATOR_CONTENT,
  DECLARATOR_COUNT
};

// The declarator of a property number (custom names use the default).
unsigned DeclaratorOf(unsigned property);
// The property a single-property declarator stands for (font-family,
// transform, content, ...); 0 for the others.
unsigned DeclaratorCategory(unsigned kind);
// Properties a transition may target.
bool IsTransitionTarget(unsigned property);
