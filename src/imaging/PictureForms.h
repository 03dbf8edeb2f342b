// Forms of pictures ready to draw: what a painter makes of a picture before
// its last copy or merge (scaled to the size asked, turned over, its alpha
// flattened, converted to the target's colour model), kept so that drawing
// the same picture at the same size again costs the copy or merge alone.
// A form is found by a signature of the picture's description and pixels
// and handed out only once a copy of those kept with it matches them whole
// (the signature only finds candidates): a picture changed in place never
// meets its old forms, and pictures of the same pixels share theirs. A form goes when the picture that drew it last
// is freed, or, least recently used first, when the shelf is over its
// bounds. Pages paint on threads of their own: the shelf is shared under one
// lock, and a form handed out lives while its drawer holds it.
#pragma once
#include <cstdint>

#include "imaging/Pixmap.h"

// What a form was made for: the size asked, the maker's word for the steps
// that made it, and the part of the picture at that size it holds (empty:
// all of it).
struct FORM_KEY {
  int width;
  int height;
  unsigned steps;
  AREA part;

  FORM_KEY(int w, int h, unsigned s, AREA p = AREA()) : width(w), height(h), steps(s), part(p) {}
  FORM_KEY() : FORM_KEY(0, 0, 0) {}
};

// A form larger than FormBytesLimit is never kept, nor one of a picture
// larger than FormSourceLimit, its raster or the copy kept to prove it (its
// signature and copy would cost what the form saves); all forms kept, with
// their pictures' copies, stay within FormShelfBytes and FormShelfCount.
constexpr int64_t FormBytesLimit = int64_t(1) << 20;
constexpr int64_t FormSourceLimit = int64_t(8) << 20;
constexpr int64_t FormShelfBytes = int64_t(16) << 20;
constexpr int FormShelfCount = 256;

// A kept form, held while a drawing reads it (the shelf may let it go
// meanwhile); empty when there is none. Drawings only read a form.
class FORM_HOLD {
public:
  FORM_HOLD() = default;
  FORM_HOLD(const FORM_HOLD& other);
  FORM_HOLD& operator=(const FORM_HOLD& other);
  ~FORM_HOLD();
  explicit operator bool() const { return form != nullptr; }
  PXMP& operator*() const;
  PXMP* operator->() const { return &**this; }
  bool operator==(const FORM_HOLD& other) const { return form == other.form; }

private:
  friend class FORM_LOOKUP;
  struct PICTURE_FORM* form = nullptr;  // one hold of it is this one's
};

// One look for a form of a picture (its signature taken once, for the find
// and the keep that may follow).
class FORM_LOOKUP {
public:
  FORM_LOOKUP(const PXMP& picture, FORM_KEY key);
  // Whether a form of this picture and size may be kept at all: the
  // picture is complete and both are within the limits.
  bool IsUsable() const { return usable; }
  // The form kept for the picture and key; empty when none is.
  FORM_HOLD Find();
  // Keeps made as the form for the picture and key (taking its raster and
  // leaving it empty) and returns it; empty when it may not be kept (made
  // is then left as it was).
  FORM_HOLD Keep(PXMP& made);

private:
  const PXMP& picture;
  FORM_KEY key;
  uint64_t signature = 0;
  bool usable = false;
};

// The signature a picture's forms are looked for by.
uint64_t PictureSignature(const PXMP& picture);
// Drops the forms the picture drew last: its raster is going.
void ForgetForms(const PXMP* picture);
// Drops every form.
void ClearForms();
// The number of forms kept; bytes, when given, receives their raster bytes.
int FormsKept(int64_t* bytes = nullptr);
