// Gadgets: two-colour bitmaps (BTMP), cursors (CRSR), icons (ICON) and shared
// images (SIMG, a 32-bit pixmap whose pixels are also a platform image).
#pragma once
#include "core/Stock.h"
#include "imaging/Pixmap.h"
#include "sys/Platform.h"

class BTMP {
public:
  PIMG* image = nullptr;
  short width = 0, height = 0, depth = 0;

  BTMP() {}
  ~BTMP() { PIMG::Release(image); }
  BTMP(const BTMP&) = delete;
  BTMP& operator=(const BTMP&) = delete;

  int Configure(int width, int height, int depth);
  int FromStock(STCK_INDX index, int depth, int colour1, int colour2);
};

class CRSR {
public:
  enum : unsigned { System = 1, Stock = 2 };
  PCUR* cursor = nullptr;
  unsigned kind = 0;

  CRSR() {}
  ~CRSR() { Drop(); }
  CRSR(const CRSR&) = delete;
  CRSR& operator=(const CRSR&) = delete;

  int FromSystem(unsigned index);
  int FromStock(STCK_INDX index);
  static const char* SystemName(unsigned index);

private:
  void Drop();
};

class ICON {
public:
  enum : unsigned { Made = 0x10000000 };  // flags: the icon holds an image

  PIMG* images[2] = {nullptr, nullptr};
  short width = 0, height = 0;
  unsigned flags = 0;

  ICON() {}
  ~ICON() { Drop(); }
  ICON(const ICON&) = delete;
  ICON& operator=(const ICON&) = delete;

  int FromStock(STCK_INDX index, unsigned flags);
  int FromFile(const char16_t* path, unsigned flags);
  int FromApplication(const char16_t* path, unsigned flags);
  int FromPixmap(PXMP& pixmap, unsigned flags);  // applies the variants, makes the image

private:
  void Drop();
};

class SIMG : public PXMP {
public:
  PIMG* image = nullptr;

  SIMG() {}
  ~SIMG() override;
  SIMG(const SIMG&) = delete;
  SIMG& operator=(const SIMG&) = delete;

  int Configure(int width, int height, int depth, int colours, unsigned flags) override;
  int Erase() override;

private:
  void DropImage();
};
