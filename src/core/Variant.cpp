// Tagged values: ownership, comparison and the text of a value.
#include "core/Variant.h"
#include <cstring>
#include "core/Text.h"
#include "core/Uri.h"

namespace {

// A record kind whose payload may be followed.
inline bool IsRecord(const VRNT& v) { return (v.flags & VRNT::Record) && v.pointer; }

}  // namespace

// The payload bits are copied first with Owned stripped; only if the source owns its record does
// CopyData then replace the pointer with a deep copy. A borrowed record stays shared, so the new
// value must not outlive it.
VRNT::VRNT(const VRNT& o) : value(o.value), tag(o.tag), flags(o.flags & ~Owned) {
  if (o.flags & Owned) {
    if (!CopyData(o)) {
      // An owned record that could not be copied: hold nothing of it.
      if (o.tag == Area || o.tag == Pair || o.tag == ByteText || o.tag == DualText) {
        // Until here the pointer is still the source's record. A null pointer with Record set
        // makes IsRecord false, so later reads treat this as an empty record of the same tag.
        pointer = nullptr;
        flags = Record;
      }
    }
  }
}

VRNT& VRNT::operator=(const VRNT& o) {
  if (this == &o) return *this;
  // The copy is complete before Free runs, so a source that depends on the record held here is
  // still readable.
  VRNT copy(o);
  Free();
  value = copy.value;
  tag = copy.tag;
  flags = copy.flags;
  // The record now belongs to this value; leaving Owned on the temporary would give it two owners.
  copy.flags &= ~Owned;
  return *this;
}

VRNT& VRNT::operator=(VRNT&& o) noexcept {
  if (this == &o) return *this;
  Free();
  value = o.value;
  tag = o.tag;
  flags = o.flags;
  // The source keeps its tag and pointer but becomes a borrower, good only while this value holds
  // the record.
  o.flags &= ~Owned;
  return *this;
}

VRNT& VRNT::operator=(long v) {
  Free();
  value = v;
  tag = Word;
  flags = 0;
  return *this;
}

VRNT& VRNT::operator=(double v) {
  Free();
  number = v;
  tag = Flt8;
  flags = 0;
  return *this;
}

VRNT& VRNT::operator=(POOL<double>* pool) {
  Free();
  value = 0;
  pointer = pool;
  tag = NumberPool;
  // Record without Owned: the pool stays the caller's, and copies of this value share the same
  // pointer.
  flags = Record;
  return *this;
}

// Only Flt8 converts; any other tag, even an integer holding 5, gives a quiet NaN built from its
// bit pattern.
VRNT::operator double() const {
  if (tag == Flt8) return number;
  const unsigned long bits = 0x7FF8000000000000UL;
  double nan;
  memcpy(&nan, &bits, sizeof nan);
  return nan;
}

// Overwrites the pointer without freeing it, so this value must not own a record on entry. On
// false nothing here has changed; kinds outside the switch, such as NumberPool, are refused.
bool VRNT::CopyData(const VRNT& src) {
  if (!src.pointer) return false;
  void* copy;
  switch (src.tag) {
    case Area: copy = new AREA(*static_cast<const AREA*>(src.pointer)); break;
    case Pair: copy = new PAIR(*static_cast<const PAIR*>(src.pointer)); break;
    case ByteText: copy = new TEXT<char>(*static_cast<const TEXT<char>*>(src.pointer)); break;
    case DualText:
      copy = new TEXT<char16_t>(*static_cast<const TEXT<char16_t>*>(src.pointer));
      break;
    default: return false;
  }
  if (!copy) return false;
  pointer = copy;
  tag = src.tag;
  flags = Owned | Record;
  return true;
}

// The pointer is untyped, so the tag picks the type whose destructor runs. Owned is not tested
// here: calling this on a borrowed record would delete someone else's.
void VRNT::FreeData() {
  switch (tag) {
    case Area: delete static_cast<AREA*>(pointer); break;
    case Pair: delete static_cast<PAIR*>(pointer); break;
    case ByteText: delete static_cast<TEXT<char>*>(pointer); break;
    case DualText: delete static_cast<TEXT<char16_t>*>(pointer); break;
    default: return;
  }
  pointer = nullptr;
}

namespace {

// Stores an owned record made by the caller; null (out of memory) leaves a
// null record of that kind.
VRNT& Adopt(VRNT& v, void* record, uint32_t tag) {
  v.Free();
  v.value = 0;
  v.pointer = record;
  v.tag = tag;
  // Owned is set only when there is a record to delete.
  v.flags = record ? VRNT::Owned | VRNT::Record : VRNT::Record;
  return v;
}

}  // namespace

VRNT& VRNT::Assign(const TEXT<char16_t>& text) {
  return Adopt(*this, new TEXT<char16_t>(text), DualText);  // copied before the old one goes
}

VRNT& VRNT::Own(const TEXT<char>& text) { return Adopt(*this, new TEXT<char>(text), ByteText); }
VRNT& VRNT::Own(AREA a) { return Adopt(*this, new AREA(a), Area); }
VRNT& VRNT::Own(PAIR p) { return Adopt(*this, new PAIR(p), Pair); }

bool VRNT::CheckValue(const VRNT& other) const {
  switch (tag) {
    case Area: {
      // A null record equals nothing, not even another null record.
      if (!IsRecord(*this) || !IsRecord(other)) return false;
      return *static_cast<const AREA*>(pointer) == *static_cast<const AREA*>(other.pointer);
    }
    case Pair: {
      if (!IsRecord(*this) || !IsRecord(other)) return false;
      return *static_cast<const PAIR*>(pointer) == *static_cast<const PAIR*>(other.pointer);
    }
    // Only the low byte counts: 0x101 equals 0x01.
    case Bool: return (value & 0xFF) == (other.value & 0xFF);
    case Int4:
    // Only the low 32 bits count: 0x100000005 equals 5.
    case Quad: return uint32_t(value) == uint32_t(other.value);
    case ByteText: {
      if (!IsRecord(*this) || !IsRecord(other)) return false;
      return *static_cast<const TEXT<char>*>(pointer) ==
             *static_cast<const TEXT<char>*>(other.pointer);
    }
    case DualText: {
      if (!IsRecord(*this) || !IsRecord(other)) return false;
      return *static_cast<const TEXT<char16_t>*>(pointer) ==
             *static_cast<const TEXT<char16_t>*>(other.pointer);
    }
    // Raw bits are compared, so for Flt8 0.0 and -0.0 differ while a NaN equals an identical NaN.
    default: return value == other.value;
  }
}

// ---------------------------------------------------------------- text of a value

namespace {

// The address text behind an "ADDR" value, or null.
const TEXT<char>* AddressText(const VRNT& v) { return static_cast<const ADDR*>(v.pointer)->LayText(); }

template<class T> TEXT<T>& LoadValue(TEXT<T>& text, const VRNT& v) {
  const bool record = IsRecord(v);
  switch (v.tag) {
    case VRNT::Addr: {
      // Both a value without a record and a null address handle end up as null here, and so as
      // empty text.
      const TEXT<char>* a = record ? AddressText(v) : nullptr;
      if (!a) return text.Clear();
      return text.Load(reinterpret_cast<const unsigned char*>(a->data), a->count);
    }
    case VRNT::Bstr: return text.Load(reinterpret_cast<const unsigned char*>(v.bytes), -1);
    case VRNT::ByteText:
    case VRNT::LentByteText: {
      if (!record) return text.Clear();
      const TEXT<char>* t = static_cast<const TEXT<char>*>(v.pointer);
      return text.Load(reinterpret_cast<const unsigned char*>(t->data), t->count);
    }
    case VRNT::DualText:
    case VRNT::LentDualText: {
      if (!record) return text.Clear();
      const TEXT<char16_t>* t = static_cast<const TEXT<char16_t>*>(v.pointer);
      return text.Load(t->data, t->count);
    }
    case VRNT::Wstr: return text.Load(v.units, -1);
    case VRNT::Int4:
    case VRNT::Quad: {
      // Spelled out unit by unit because a string literal would fix the character type, while T
      // may be either width.
      static const T pattern[] = {'%', 'd', 0};
      // The low 32 bits are read as signed, so 0xFFFFFFFF prints as -1.
      return text.Format(pattern, int(uint32_t(v.value)));
    }
    case VRNT::Flt8: {
      static const T pattern[] = {'%', 'f', 0};
      return text.Format(pattern, v.number);
    }
    // Kinds with no text form here, such as Bool, Area and Pair, give an empty text rather than
    // keeping the old contents.
    default: return text.Clear();
  }
}

}  // namespace

template<> TEXT<char16_t>& TEXT<char16_t>::Load(const VRNT& value) { return LoadValue(*this, value); }
template<> TEXT<char>& TEXT<char>::Load(const VRNT& value) { return LoadValue(*this, value); }
