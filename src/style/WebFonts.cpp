// Web fonts: the faces a page knows by family name, from @font-face rules,
// script FontFace objects and installed fonts named by style values; the
// family an element uses and the files nearest to the wanted face.
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/Uri.h"
#include "html/StyleRegistry.h"
#include "imaging/FreeType.h"
#include "style/StyleManager.h"

// The @font-face block being read.
struct STYL_FACE_READER {
  unsigned descriptor = 0;  // the descriptor whose value is being read
  // Value tokens are ignored until the colon after the descriptor's name has been seen.
  bool colon = false;
  unsigned src = 0;         // what the next src token is
  TEXT<char16_t> family;
  // Weight, slant, stretch and script bits, which become the descriptor of the registered face.
  unsigned face = 0;
  TEXT<char16_t> pending;   // the last address of the src list
  unsigned best = 0;        // the best format code so far
  TEXT<char> chosen;        // its resolved address
};

namespace {

enum : unsigned {
  // Must stay 0, the reader's initial value: it means that the next word is a descriptor name.
  DESCRIPTOR_NONE,
  DESCRIPTOR_FAMILY,
  DESCRIPTOR_SRC,
  DESCRIPTOR_WEIGHT,
  DESCRIPTOR_STYLE,
  DESCRIPTOR_STRETCH,
  DESCRIPTOR_RANGE,
  // An unknown descriptor keeps this state until the next semicolon, so its values are skipped.
  DESCRIPTOR_IGNORED,
};
enum : unsigned { SRC_NOTHING, SRC_ADDRESS, SRC_FORMAT };

// Compares without regard to ASCII case; word must be lower case. Both must end together: "woff"
// against "woff2" stops at k = 4 with '2' left over and fails.
bool Same(const char16_t* s, long n, const char* word) {
  long k = 0;
  for (; k < n && word[k]; ++k) {
    char16_t c = s[k] >= 'A' && s[k] <= 'Z' ? char16_t(s[k] + 32) : s[k];
    if (c != char16_t(word[k])) return false;
  }
  return k == n && !word[k];
}
bool Same(const TEXT<char16_t>& t, const char* word) { return Same(t.data, t.count, word); }

bool Holds(const TEXT<char16_t>& t, const char* digits) {
  long n = long(strlen(digits));
  for (long i = 0; i + n <= t.count; ++i) {
    long k = 0;
    while (k < n && t.data[i + k] == char16_t(digits[k])) ++k;
    if (k == n) return true;
  }
  return false;
}

// Format codes by file suffix or format name; EOT is never chosen, since the
// font engine cannot read it.
struct FORMAT {
  const char* name;
  // A greater code is preferred when a src list offers several files.
  unsigned code;
};
const FORMAT Suffixes[] = {
    {"ttf", STYL_FONT_FORMAT_TRUETYPE}, {"ttc", STYL_FONT_FORMAT_TRUETYPE},
    {"woff", STYL_FONT_FORMAT_WOFF},    {"woff2", STYL_FONT_FORMAT_WOFF2},
};
const FORMAT Names[] = {
    {"truetype", STYL_FONT_FORMAT_TRUETYPE},
    {"font/truetype", STYL_FONT_FORMAT_TRUETYPE},
    {"application/x-font-truetype", STYL_FONT_FORMAT_TRUETYPE},
    {"woff", STYL_FONT_FORMAT_WOFF},
    {"font/woff", STYL_FONT_FORMAT_WOFF},
    {"application/x-font-woff", STYL_FONT_FORMAT_WOFF},
    {"woff2", STYL_FONT_FORMAT_WOFF2},
    {"font/woff2", STYL_FONT_FORMAT_WOFF2},
    {"application/x-font-woff2", STYL_FONT_FORMAT_WOFF2},
};

// Unknown names give 0, which cannot beat the reader's best code, since that starts at 0 and must
// be exceeded.
unsigned CodeOf(const char16_t* s, long n, const FORMAT* table, size_t rows) {
  for (size_t i = 0; i < rows; ++i)
    if (Same(s, n, table[i].name)) return table[i].code;
  return 0;
}

// The suffix of an address: after the last "." of its last segment, up to "?".
unsigned SuffixCode(const TEXT<char16_t>& address) {
  long end = 0;
  while (end < address.count && address.data[end] != '?' && address.data[end] != '#') ++end;
  long dot = -1;
  // A slash discards dots of earlier segments. In "v1.2/a.woff2?x=b.ttf" the scan ends at "?", the
  // dot in "v1.2" is dropped, and "woff2" is looked up.
  for (long i = 0; i < end; ++i) {
    if (address.data[i] == '/') dot = -1;
    else if (address.data[i] == '.') dot = i;
  }
  if (dot < 0) return 0;
  return CodeOf(address.data + dot + 1, end - dot - 1, Suffixes, sizeof Suffixes / sizeof *Suffixes);
}

struct STRETCH {
  const char* keyword;
  unsigned bit;
};
const STRETCH Stretches[] = {
    {"ultra-condensed", 0x100}, {"extra-condensed", 0x200}, {"condensed", 0x400},
    {"semi-condensed", 0x800},  {"semi-expanded", 0x2000},  {"expanded", 0x4000},
    {"extra-expanded", 0x8000}, {"ultra-expanded", 0x10000},
};

}  // namespace

// Needs zero-terminated text. Null, "normal" and words not in the table all give the normal
// stretch.
unsigned STYL_MNGR::StretchingToWideness(const char16_t* keyword) {
  if (!keyword) return STYL_FACE_STRETCH_NORMAL;
  long n = 0;
  while (keyword[n]) ++n;
  for (const STRETCH& s : Stretches)
    if (Same(keyword, n, s.keyword)) return s.bit;
  return STYL_FACE_STRETCH_NORMAL;
}

// Numbers and name pointers handed out earlier are invalid after this, and numbering starts again
// at 1.
void STYL_MNGR::EraseFaces() {
  for (unsigned i = 0; i < faceCount; ++i) delete faces[i];
  free(faces);
  faces = nullptr;
  faceCount = faceSize = 0;
  delete faceReader;
  faceReader = nullptr;
}

// Face numbers start at 1, so 0 can mean no face; numbers out of range give null.
const STYL_FACE* STYL_MNGR::LayFace(unsigned number) const {
  return number >= 1 && number <= faceCount ? faces[number - 1] : nullptr;
}

STYL_FACE* STYL_MNGR::LayFace(unsigned number) {
  return number >= 1 && number <= faceCount ? faces[number - 1] : nullptr;
}

// The pointer refers into the face object, not the array, so it survives growth of the array and
// lasts until EraseFaces.
const TEXT<char16_t>* STYL_MNGR::LayFontFace(unsigned number) const {
  const STYL_FACE* f = LayFace(number);
  return f ? &f->name : nullptr;
}

unsigned STYL_MNGR::RegisterFont(const TEXT<char16_t>& family) {
  return RegisterFont(family, 0, 0, nullptr, nullptr, nullptr);
}

// Finds or adds a face and returns its number, or 0 when memory runs out. Without an address the
// family name alone identifies the face; with one, address and descriptor must match too, so a
// family can have many files.
unsigned STYL_MNGR::RegisterFont(const TEXT<char16_t>& family, unsigned descriptor, unsigned format,
                                 const TEXT<char>* address, DCMT* document, void* object) {
  bool remote = address && address->count;
  unsigned first = 0;
  for (unsigned i = 0; i < faceCount; ++i) {
    const STYL_FACE& f = *faces[i];
    if (!(f.name == family)) continue;
    if (!remote || (f.address == *address && f.descriptor == descriptor)) return f.number;
    if (!first) first = f.number;
  }
  if (faceCount >= faceSize) {
    unsigned grown = faceSize ? faceSize * 2 : 8;
    auto* p = static_cast<STYL_FACE**>(realloc(faces, grown * sizeof(STYL_FACE*)));
    // On failure the old array is still valid and stays in place.
    if (!p) return 0;
    faces = p;
    faceSize = grown;
  }
  auto* f = new (std::nothrow) STYL_FACE;
  if (!f) return 0;
  f->name = family;
  // A differing length means the copy of the name failed.
  if (f->name.count != family.count) {
    delete f;
    return 0;
  }
  f->number = faceCount + 1;
  // Faces of one name share the number of the first. With "A", "B" and again "A" registered, the
  // third has number 3 but family 1.
  f->family = first ? first : f->number;
  f->descriptor = descriptor;
  f->format = format;
  faces[faceCount++] = f;
  if (remote) {
    if (!document && linkedFontHook) document = linkedFontHook(linkedFontContext, *address, format);
    if (!document) return f->number;  // no download: the face is never chosen
    f->address = *address;
    f->document = document;
    f->object = object;
    // The file is not there yet: MarkFontReady supplies it and sets ready, and until then the
    // choosing methods skip the face.
    f->kind = STYL_FACE_SYSTEM;
    return f->number;
  }
  // For an installed font the hook answers at once. If it reports 0, the face keeps its number but
  // is not marked ready.
  unsigned kind = localFontHook ? localFontHook(localFontContext, family) : 0;
  if (kind) {
    f->ready = true;
    f->kind = kind == STYL_FACE_SYSTEM || kind == STYL_FACE_FILE ? kind : 0;
  }
  return f->number;
}

// Applies only to faces with a document; installed fonts got their state in RegisterFont.
void STYL_MNGR::MarkFontReady(unsigned number, const TEXT<char16_t>& file) {
  if (number < 1 || number > faceCount) return;
  STYL_FACE& f = *faces[number - 1];
  if (!f.document) return;
  f.file = file;
  f.ready = true;
}

int STYL_MNGR::ListImportedFonts(LIST<DCMT*>& list) const {
  for (unsigned i = 0; i < faceCount; ++i)
    if (faces[i]->document && faces[i]->ready) list.AppendItem(&faces[i]->document);
  return list.LayItemCount() > 0;
}

// Takes one token at a time and keeps its place in the reader: a descriptor name, a colon, value
// tokens, then a semicolon that resets the state. ReadFontFace supplies the tokens in that order.
void STYL_MNGR::ParseFontDescriptor(const TEXT<char16_t>& token) {
  if (!faceReader) faceReader = new (std::nothrow) STYL_FACE_READER;
  if (!faceReader) return;
  STYL_FACE_READER& r = *faceReader;
  if (token.count == 1 && token.data[0] == ':') {
    r.colon = true;
    return;
  }
  if (token.count == 1 && token.data[0] == ';') {
    r.descriptor = DESCRIPTOR_NONE;
    r.colon = false;
    r.src = SRC_NOTHING;
    return;
  }
  if (r.descriptor == DESCRIPTOR_NONE) {
    r.descriptor = Same(token, "font-family")     ? DESCRIPTOR_FAMILY
                   : Same(token, "src")           ? DESCRIPTOR_SRC
                   : Same(token, "font-weight")   ? DESCRIPTOR_WEIGHT
                   : Same(token, "font-style")    ? DESCRIPTOR_STYLE
                   : Same(token, "font-stretch")  ? DESCRIPTOR_STRETCH
                   : Same(token, "unicode-range") ? DESCRIPTOR_RANGE
                                                  : DESCRIPTOR_IGNORED;
    r.colon = false;
    return;
  }
  if (!r.colon) return;
  switch (r.descriptor) {
    case DESCRIPTOR_FAMILY: {
      r.family = token;
      // The bits found in the name are the starting point; later weight, style and stretch
      // descriptors replace their own part.
      r.face = FREE_TYPE::NormalizeFontName(r.family);
      break;
    }
    case DESCRIPTOR_WEIGHT: {
      if (Same(token, "bold")) {
        r.face = (r.face & ~unsigned(STYL_FACE_WEIGHT_MASK)) | 7;
        break;
      }
      long i = 0, n = token.count;
      if (i < n && (token.data[i] == '+')) ++i;
      long value = 0;
      // The cap on value stops long digit strings before they overflow; such input is then
      // rejected below. "normal" has no digits and, like 350 to 449, leaves the weight bits as
      // they are.
      long digits = i;
      while (i < n && token.data[i] >= '0' && token.data[i] <= '9' && value <= 100000) value = value * 10 + (token.data[i++] - '0');
      // Weights outside 1-1000 do not fit the weight class; they are ignored.
      if (i != n || i == digits || value < 1 || value > 1000 || (value >= 350 && value <= 449)) break;
      r.face = (r.face & ~unsigned(STYL_FACE_WEIGHT_MASK)) | BoldnessToWeight(unsigned(value));
      break;
    }
    case DESCRIPTOR_STYLE: {
      unsigned slant = Same(token, "italic") ? STYL_FACE_ITALIC : Same(token, "oblique") ? STYL_FACE_OBLIQUE : STYL_FACE_NORMAL;
      r.face = (r.face & ~unsigned(STYL_FACE_SLANT_MASK)) | slant;
      break;
    }
    case DESCRIPTOR_STRETCH: {
      TEXT<char16_t> word(token.data, token.count);
      r.face = (r.face & ~unsigned(STYL_FACE_STRETCH_MASK)) | StretchingToWideness(word.data);
      break;
    }
    case DESCRIPTOR_RANGE:
      // Looks for the range's usual first code point: "U+0400-045F" holds "0400" and sets the
      // Cyrillic bit. Bits add up over the listed ranges.
      if (Holds(token, "0000")) r.face |= STYL_FACE_LATIN;
      if (Holds(token, "0370")) r.face |= STYL_FACE_GREEK;
      if (Holds(token, "0400")) r.face |= STYL_FACE_CYRILLIC;
      break;
    case DESCRIPTOR_SRC: {
      auto choose = [&](const TEXT<char16_t>& address) {
        TEXT<char> text;
        text.Encode(address.data, int(address.count));
        WURI uri;
        // The chosen address is overwritten only after the new one resolved, so a bad address
        // leaves the earlier choice standing. Callers raise best only on true.
        if (!text.count || !uri.Configure(text.data, baseAddress.count ? baseAddress.data : nullptr, 0)) return false;
        uri.LayFullAddress(r.chosen.Clear());
        return true;
      };
      if (r.src == SRC_ADDRESS) {
        r.pending = token;
        unsigned code = SuffixCode(token);
        if (code > r.best && choose(token)) r.best = code;
        r.src = SRC_NOTHING;
      } else if (r.src == SRC_FORMAT) {
        unsigned code = CodeOf(token.data, token.count, Suffixes, sizeof Suffixes / sizeof *Suffixes);
        if (code <= r.best) code = CodeOf(token.data, token.count, Names, sizeof Names / sizeof *Names);
        // The format name matters when the suffix said too little. For url(font?id=1)
        // format("woff") the suffix code is 0, so the address only waits in pending until the
        // format selects it.
        if (code > r.best && r.pending.count && choose(r.pending)) r.best = code;
        r.src = SRC_NOTHING;
      } else if (Same(token, "url")) {
        r.src = SRC_ADDRESS;
      } else if (Same(token, "format")) {
        r.src = SRC_FORMAT;
      } else if (Same(token, "or")) {
        r.pending.Clear();
      }
      break;
    }
    default: break;
  }
}

// Splits the block into tokens, feeds them to ParseFontDescriptor and registers at most one face,
// the best usable src entry.
void STYL_MNGR::ReadFontFace(const char16_t* s, long n) {
  delete faceReader;
  faceReader = new (std::nothrow) STYL_FACE_READER;
  if (!faceReader) return;
  auto token = [&](const char16_t* t, long count) {
    TEXT<char16_t> text(t, count);
    ParseFontDescriptor(text);
  };
  long i = 0;
  while (i < n) {
    char16_t c = s[i];
    if (c <= ' ' || c == ',') {
      ++i;
    } else if (c == ':' || c == ';') {
      token(s + i++, 1);
    } else if (c == '"' || c == '\'') {
      // Quoted text is one token without its quotes, so blanks, colons and semicolons inside do
      // not split it.
      long start = ++i;
      while (i < n && s[i] != c) ++i;
      token(s + start, i - start);
      if (i < n) ++i;
    } else {
      long start = i;
      while (i < n && s[i] > ' ' && s[i] != ':' && s[i] != ';' && s[i] != ',' && s[i] != '(' && s[i] != ')' &&
             s[i] != '"' && s[i] != '\'')
        ++i;
      if (i == start) {
        // Without this step the loop would stay on the same character forever.
        ++i;  // a stray parenthesis
        continue;
      }
      token(s + start, i - start);
      if (i < n && s[i] == '(') {
        // A function's argument is one token, its quotes and blanks dropped.
        long a = ++i;
        while (i < n && s[i] != ')') ++i;
        // Reading to the closing parenthesis keeps the colon of "https:" inside the address
        // instead of passing it on as a separator.
        long b = i;
        if (i < n) ++i;
        while (a < b && (s[a] <= ' ' || s[a] == '"' || s[a] == '\'')) ++a;
        while (b > a && (s[b - 1] <= ' ' || s[b - 1] == '"' || s[b - 1] == '\'')) --b;
        token(s + a, b - a);
      }
    }
  }
  STYL_FACE_READER& r = *faceReader;
  // A block lacking a family name, a known format or a resolvable address registers nothing.
  if (r.family.count && r.best && r.chosen.count) RegisterFont(r.family, r.face, r.best, &r.chosen, nullptr, nullptr);
  delete faceReader;
  faceReader = nullptr;
}

bool STYL_MNGR::HasFontFamily(unsigned family, unsigned kind) const {
  for (unsigned i = 0; i < faceCount; ++i) {
    const STYL_FACE& f = *faces[i];
    if (f.family != family || !f.ready) continue;
    if (kind ? f.kind == kind : f.kind == STYL_FACE_SYSTEM || f.kind == STYL_FACE_FILE) return true;
  }
  return false;
}

// Expects up to four family numbers, ended early by 0. Kind outranks list order: for {3, 5} with 3
// of the file kind and 5 of the system kind, 5 is returned. If none is ready, the first is
// returned.
unsigned STYL_MNGR::ChooseFontFace(const unsigned* families) const {
  if (!families || !families[0]) return 0;
  for (unsigned wanted : {unsigned(STYL_FACE_SYSTEM), unsigned(STYL_FACE_FILE)})
    for (int k = 0; k < 4 && families[k]; ++k)
      if (HasFontFamily(families[k], wanted)) return families[k];
  return families[0];
}

// Returns the family's name, or null if no face is ready, and lists the files nearest to the
// descriptor. Slots beyond those listed are not filled, so the caller should clear the array
// first.
const TEXT<char16_t>* STYL_MNGR::ChooseFontInstance(unsigned family, unsigned descriptor,
                                                    const TEXT<char16_t>** files) const {
  const TEXT<char16_t>* name = nullptr;
  long best = -1;
  int listed = 0;
  for (unsigned i = 0; i < faceCount; ++i) {
    const STYL_FACE& f = *faces[i];
    if (f.family != family || !f.ready) continue;
    name = &f.name;
    if (!f.document || !files) continue;
    long slant = long(((f.descriptor ^ descriptor) & STYL_FACE_SLANT_MASK) >> 4);
    long stretch = labs(long(f.descriptor & STYL_FACE_STRETCH_MASK) - long(descriptor & STYL_FACE_STRETCH_MASK));
    // The -1 breaks ties towards the heavier face. With class 5 wanted, class 6 gives |4 - 1| = 3
    // and class 4 gives |-4 - 1| = 5.
    long weight = labs(4 * (long(f.descriptor & STYL_FACE_WEIGHT_MASK) - long(descriptor & STYL_FACE_WEIGHT_MASK)) - 1);
    // The factor exceeds the largest stretch bit in the table, 0x10000, so a slant mismatch
    // outweighs a stretch difference.
    long distance = 0x100000 * slant + stretch + weight;
    if (best >= 0 && distance > best) continue;
    // A nearer face discards the files listed so far; equally near ones are kept side by side.
    if (distance < best || best < 0) {
      for (int k = 0; k < listed; ++k) files[k] = nullptr;
      listed = 0;
      best = distance;
    }
    if (listed >= int(STYL_FONT_INSTANCES)) continue;
    files[listed] = &f.file;
    // A Latin face is swapped into the first slot, ahead of equally near files for other scripts.
    if (f.descriptor & STYL_FACE_LATIN && listed) {
      const TEXT<char16_t>* t = files[0];
      files[0] = files[listed];
      files[listed] = t;
    }
    ++listed;
  }
  return name;
}
