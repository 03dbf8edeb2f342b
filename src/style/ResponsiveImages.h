// Responsive images: the target width a sizes list gives for the current
// viewport, the srcset candidate nearest a width, and the source of a
// picture element.
#pragma once
#include "core/Text.h"
#include "html/HtmlElement.h"

class ELMT_HOST;

enum : int {
  SIZES_UNBOUNDED = 0xFFFFFF,  // an entry whose length is not positive
};

// The target width of a sizes list; 0 when no entry applies.
int BestWidthAlternative(const TEXT<char16_t>& sizes, ELMT_HOST* host);
// The atom of the srcset candidate whose width is nearest width (ties: the
// later one); null for an empty list.
ATOM* BestLinkAlternative(const TEXT<char16_t>& srcset, int width, ELMT_HOST* host);
// Called for the img element image inside picture: the first source whose
// media and sizes give a width and whose srcset names a candidate; the
// source's width and height go to the image. Null when none.
ATOM* ChoosePictureSource(HTML_ELMT* image, HTML_ELMT* picture, ELMT_HOST* host);
