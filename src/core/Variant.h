// Tagged value: a number, a string pointer, a small record or an object
// pointer, named by a four-character tag. Only areas, pairs and the two
// owned text kinds are ever owned (flags 3) and copied deeply.
#pragma once
#include <cstdint>
#include "core/Geometry.h"
#include "core/Tag.h"

template<class T> class TEXT;
template<class T> class POOL;
class ADDR;

struct VRNT {
  // Tags the value itself knows.
  static constexpr uint32_t Int4 = Tag4("INT4");
  static constexpr uint32_t Quad = Tag4("QUAD");
  static constexpr uint32_t Word = Tag4("WORD");
  static constexpr uint32_t Flt8 = Tag4("FLT8");
  static constexpr uint32_t Bool = Tag4("BOOL");
  static constexpr uint32_t Bstr = Tag4("BSTR");
  static constexpr uint32_t Wstr = Tag4("WSTR");
  static constexpr uint32_t Tick = Tag4("TICK");
  static constexpr uint32_t Area = Tag4("AREA");
  static constexpr uint32_t Pair = Tag4("PAIR");
  static constexpr uint32_t Addr = Tag4("ADDR");
  static constexpr uint32_t ByteText = 0x425954C5u;      // TEXT<char>, may be owned
  static constexpr uint32_t DualText = 0x445541CCu;      // TEXT<char16_t>, may be owned
  static constexpr uint32_t LentByteText = 0x425974C5u;  // TEXT<char>, never owned
  static constexpr uint32_t LentDualText = 0x445561CCu;  // TEXT<char16_t>, never owned
  static constexpr uint32_t NumberPool = 32;             // POOL<double>

  static constexpr uint32_t Owned = 1;
  static constexpr uint32_t Record = 2;

  static constexpr int NoValue = int(0x80000000u);  // integer read from another kind

  union {
    long value;             // "WORD", and the raw 64-bit payload
    double number;          // "FLT8"
    void* pointer;          // records, objects, callbacks
    const char* bytes;      // "BSTR"
    const char16_t* units;  // "WSTR"
  };
  uint32_t tag;
  uint32_t flags;

  VRNT() : value(0), tag(0), flags(0) {}
  VRNT(void* p, uint32_t t, uint32_t f) : pointer(p), tag(t), flags(f) {}
  VRNT(const VRNT& o);
  VRNT(VRNT&& o) noexcept : value(o.value), tag(o.tag), flags(o.flags) { o.flags &= ~Owned; }
  ~VRNT() { Free(); }

  // The value that carries nothing: payload 0, tag 0, flags 2.
  static VRNT Nothing() { return VRNT(nullptr, 0, Record); }

  VRNT& operator=(const VRNT& o);
  VRNT& operator=(VRNT&& o) noexcept;
  VRNT& operator=(const TEXT<char16_t>& text) { return Assign(text); }
  VRNT& operator=(long v);     // "WORD"
  VRNT& operator=(int v) { return *this = long(v); }
  VRNT& operator=(double v);   // "FLT8"
  VRNT& operator=(POOL<double>* pool);  // tag 32, lent

  // Frees what the value owns; the value then holds nothing of its own.
  void Free() {
    if (flags & Owned) FreeData();
    flags &= ~Owned;
  }
  bool CopyData(const VRNT& src);
  void FreeData();
  VRNT& Assign(const TEXT<char16_t>& text);  // owned copy, tag 0x445541CC

  // Setters for the plain kinds; each frees an owned record first.
  VRNT& Set(void* p, uint32_t t, uint32_t f) { Free(); pointer = p; tag = t; flags = f; return *this; }
  VRNT& SetInt4(int v) { Free(); value = long(uint32_t(v)); tag = Int4; flags = 0; return *this; }
  VRNT& SetQuad(uint32_t v) { Free(); value = long(v); tag = Quad; flags = 0; return *this; }
  VRNT& SetBool(bool v) { Free(); value = v ? 1 : 0; tag = Bool; flags = 0; return *this; }
  VRNT& SetBytes(const char* s) { Free(); value = 0; bytes = s; tag = Bstr; flags = 0; return *this; }
  VRNT& SetUnits(const char16_t* s) { Free(); value = 0; units = s; tag = Wstr; flags = 0; return *this; }
  VRNT& Lend(TEXT<char>* t) { return Set(t, LentByteText, Record); }
  VRNT& Lend(TEXT<char16_t>* t) { return Set(t, LentDualText, Record); }
  VRNT& Lend(AREA* a) { return Set(a, Area, Record); }
  VRNT& Lend(PAIR* p) { return Set(p, Pair, Record); }
  VRNT& Own(AREA a);  // owned copy; holds nothing (null "AREA") when memory runs out
  VRNT& Own(PAIR p);
  VRNT& Own(const TEXT<char>& text);  // owned copy, tag 0x425954C5

  // Plain values; a different tag gives the kind's no-value result.
  operator int() const { return tag == Int4 ? int(uint32_t(value)) : NoValue; }
  operator unsigned() const { return tag == Quad ? uint32_t(value) : uint32_t(NoValue); }
  operator long() const { return tag == Word ? value : 0; }
  operator double() const;
  operator bool() const { return tag == Bool && (value & 0xFF) != 0; }
  operator TEXT<char16_t>*() const {
    return tag == DualText && (flags & Record) ? static_cast<TEXT<char16_t>*>(pointer) : nullptr;
  }
  operator TEXT<char>*() const {
    return tag == ByteText && (flags & Record) ? static_cast<TEXT<char>*>(pointer) : nullptr;
  }
  operator POOL<double>*() const {
    return tag == NumberPool && (flags & Record) ? static_cast<POOL<double>*>(pointer) : nullptr;
  }
  operator AREA*() const { return tag == Area ? static_cast<AREA*>(pointer) : nullptr; }
  operator PAIR*() const { return tag == Pair ? static_cast<PAIR*>(pointer) : nullptr; }
  operator ADDR*() const { return tag == Addr ? static_cast<ADDR*>(pointer) : nullptr; }

  // The 64-bit kind word: flags in the high half, tag in the low half.
  uint64_t LayKind() const { return (uint64_t(flags) << 32) | tag; }
  bool IsNothing() const { return !value && !tag; }

  bool CheckValue(const VRNT& other) const;
};

static_assert(sizeof(VRNT) == 16, "a tagged value is 16 bytes");
