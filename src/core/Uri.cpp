// Addresses: parsing, resolution, composition, escaping and the address record.
#include "core/Uri.h"

#include <unistd.h>

#include <cctype>
#include <cstring>

#include "core/Hash.h"
#include "core/Memory.h"
#include "core/Nodes.h"
#include "core/Serial.h"
#include "core/Tag.h"
#include "core/Unicode.h"

// ---- character classes -----------------------------------------------------------

namespace {

// Each class is one bit of a byte's mask, so a single lookup answers for all eight and a character
// may belong to several. The eight values fill an unsigned char; a ninth class would need a wider
// type here, in CLASSES::bits and in the functions that take a bit.
enum : unsigned char {
  kSchemeEnd = 0x01,  // : @ [ | . / , ; ? #
  kUserEnd = 0x02,    // : @ / ? #
  kAtEnd = 0x04,      // @ / ? #
  kHostEnd = 0x08,    // # , / : ; ?
  kSegmentEnd = 0x10, // # / ; ?   (a "," is part of a segment, as in "w_100,h_200/a,b.png")
  kNameEnd = 0x20,    // # ; ?
  kBlank = 0x40,      // tab, line feed, vertical tab, form feed, carriage return, space
  kPortEnd = 0x80,    // # , / ; ?
};

struct CLASSES {
  unsigned char bits[256];
  constexpr void Mark(const char* set, unsigned char bit) {
    // The cast keeps the index in 0 to 255 where char is signed. The bit is or-ed in because sets
    // overlap: "/" ends a user, a host, a port and a segment alike. Zero bytes and bytes from 0x80
    // up are in no class, so Scan runs over them.
    for (; *set; ++set) bits[static_cast<unsigned char>(*set)] |= bit;
  }
  constexpr CLASSES() : bits() {
    Mark(":@[|./,;?#", kSchemeEnd);
    Mark(":@/?#", kUserEnd);
    Mark("@/?#", kAtEnd);
    Mark("#,/:;?", kHostEnd);
    Mark("#/;?", kSegmentEnd);
    Mark("#;?", kNameEnd);
    Mark("\t\n\v\f\r ", kBlank);
    Mark("#,/;?", kPortEnd);
  }
};
constexpr CLASSES kClass;

inline bool Is(char c, unsigned char bit) { return kClass.bits[static_cast<unsigned char>(c)] & bit; }

// First index at or after from whose byte is in the class, or n.
inline long Scan(const char* s, long from, long n, unsigned char bit) {
  while (from < n && !Is(s[from], bit)) ++from;
  return from;
}

// Returns -1 for anything but a hex digit, so callers must test both digits for >= 0 before
// combining them.
inline int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

struct SCHEME {
  const char* name;
  unsigned char length;
  unsigned bit;
};

// Names must be in lower case, since CheckScheme lowers the text before it compares, and each
// length must match its name, since it is the size given to memcmp.
const SCHEME kSchemes[] = {
    {"ftp", 3, WURI::Ftp},          {"gopher", 6, WURI::Gopher},   {"http", 4, WURI::Http},
    {"https", 5, WURI::Https},      {"ws", 2, WURI::Ws},           {"wss", 3, WURI::Wss},
    {"mailto", 6, WURI::Mailto},    {"news", 4, WURI::News},       {"file", 4, WURI::File},
    {"cache", 5, WURI::Cache},      {"stock", 5, WURI::Stock},     {"resource", 8, WURI::Resource},
    {"related", 7, WURI::Related},  {"java", 4, WURI::Java},       {"javascript", 10, WURI::Javascript},
    {"jar", 3, WURI::Jar},          {"data", 4, WURI::Data},       {"clsid", 5, WURI::Clsid},
    {"cid", 3, WURI::Cid},          {"base64", 6, WURI::Base64},   {"fscommand", 9, WURI::Fscommand},
    {"about", 5, WURI::About},
};

// A text of this many bytes or more is refused. ParseParts also hands it to strnlen, so the search
// for the terminator stops here.
constexpr long kTextLimit = 16777216;

// The content given to an extension that consists of nothing but its dot, so that "name." and
// "name" stay different; IsZeroByte recognizes it.
const char kZero = 0;

}  // namespace

// Bit 1: unreserved characters; bit 2: those and "/"; bit 4: those and & + , / = ?
const unsigned char UriEncodeMap[128] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x00
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x10
    // sp !  "  #  $  %  &  '  (  )  *  +  ,  -  .  /
    0, 7, 0, 0, 0, 0, 4, 7, 7, 7, 7, 4, 4, 7, 7, 6,
    // 0-9                          :  ;  <  =  >  ?
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 0, 0, 0, 4, 0, 4,
    // @  A-O
    0, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    // P-Z                          [  \  ]  ^  _
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 0, 0, 0, 0, 7,
    // `  a-o
    0, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    // p-z                          {  |  }  ~  DEL
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 0, 0, 0, 7, 0,
};

// ---- the address table ------------------------------------------------------------------

using ENTRY = HASH<TEXT<char> >::NODE;

// Holds one entry per interned address text; an ADDR is a counted use of such an entry.
HASH<TEXT<char> > Uriscape;

namespace {
// Whether the table is usable: set once it is configured, cleared just before
// it is destroyed at exit, so that addresses living in other modules' static
// objects neither intern into it too early nor touch its freed entries late.
constinit bool UriscapeAlive = false;

struct URISCAPE_SETUP {
  URISCAPE_SETUP() {
    Uriscape.Configure(64, 100000);
    UriscapeAlive = true;
  }
  ~URISCAPE_SETUP() { UriscapeAlive = false; }
};
// Must stay below Uriscape. Static objects of one source are built in order and destroyed in
// reverse, so the flag is set after the table exists and cleared before the table goes away.
URISCAPE_SETUP UriscapeSetup;
}  // namespace

// One more use of an entry; null when there is none to take (a full use count).
static void* Take(void* entry) {
  return entry && UriscapeAlive && static_cast<ENTRY*>(entry)->Attach() ? entry : nullptr;
}

// Once the table is gone the pointer is simply dropped, because the entry it names went with the
// table.
static void Release(void* entry) {
  if (entry && UriscapeAlive) static_cast<ENTRY*>(entry)->Detach();
}

// When no use can be taken the copy is empty, though the source is not.
ADDR::ADDR(const ADDR& other) : entry(Take(other.entry)) {}

ADDR::~ADDR() { Release(entry); }

ADDR& ADDR::operator=(const ADDR& other) {
  // Covers self-assignment as well as two addresses that share an entry; the use count needs no
  // change in either case.
  if (entry == other.entry) return *this;
  void* taken = Take(other.entry);
  Release(entry);
  entry = taken;
  return *this;
}

ADDR& ADDR::operator=(ADDR&& other) noexcept {
  if (this != &other) {
    // The use held by other passes to this address with no change of its count. Nulling
    // other.entry keeps its destructor from giving back the same use a second time.
    Release(entry);
    entry = other.entry;
    other.entry = nullptr;
  }
  return *this;
}

// Points into the shared entry, so the result must not be kept beyond the address that holds the
// use, nor be changed by the caller.
const TEXT<char>* ADDR::LayText() const { return entry ? &static_cast<ENTRY*>(entry)->item : nullptr; }

const char* ADDR::LayData() const { return entry ? static_cast<ENTRY*>(entry)->item.data : ""; }

int ADDR::LayUseCount() const { return entry ? static_cast<ENTRY*>(entry)->LayUses() : 0; }

// The mark lives in the shared entry, not in the ADDR, so marking one address shows in the others
// that hold the same entry. The atomic operations let threads set and read it without a lock.
bool ADDR::IsVisited() const {
  return entry && (__atomic_load_n(&static_cast<ENTRY*>(entry)->marks, __ATOMIC_ACQUIRE) & AddressVisited);
}

void ADDR::MarkVisited() const {
  if (entry) __atomic_fetch_or(&static_cast<ENTRY*>(entry)->marks, (unsigned char)AddressVisited, __ATOMIC_ACQ_REL);
}

// For an entry whose use has already been taken, as HoldItem does. Calling Take here would count
// it twice and the entry would keep a use that nobody gives back.
ADDR ADDR::Adopt(void* held) {
  ADDR a;
  a.entry = held;
  return a;
}

ADDR WURI::GrantAddress(TEXT<char>& text) {
  // Found or inserted, and its use taken, under the table's lock.
  return ADDR::Adopt(UriscapeAlive ? Uriscape.HoldItem(text) : nullptr);
}

// The key is the text of LayFullAddress, so addresses that compose to the same text share an
// entry. The signature is built from that same text; Serialize passes false because it has read
// the signature from the record.
void WURI::Intern(bool sign) {
  TEXT<char> full;
  LayFullAddress(full);
  entry = GrantAddress(full);
  if (sign) signature.Build(reinterpret_cast<const unsigned char*>(full.data), int(full.count), int(full.count), 0,
                            SGNT::Hexadecimal);
}

// ---- BTKV -------------------------------------------------------------------------

int BTKV::Serialize(SRLZ& stream) { return key.Serialize(stream) && value.Serialize(stream); }

// ---- WURI: copying -------------------------------------------------------------------

WURI::WURI(const WURI& other)
    : scheme(other.scheme), user(other.user), password(other.password), host(other.host),
      port(other.port), folder(other.folder), name(other.name), extension(other.extension),
      parameters(other.parameters), query(other.query), fragment(other.fragment),
      given(other.given), entry(other.entry), signature(other.signature), flags(other.flags) {}

// A new field must be added here, in the copy constructor and, if it is to be stored, in
// Serialize. Assigning entry adjusts the use counts of both table entries.
WURI& WURI::operator=(const WURI& other) {
  if (this == &other) return *this;
  scheme = other.scheme;
  user = other.user;
  password = other.password;
  host = other.host;
  port = other.port;
  folder = other.folder;
  name = other.name;
  extension = other.extension;
  parameters = other.parameters;
  query = other.query;
  fragment = other.fragment;
  given = other.given;
  entry = other.entry;
  signature = other.signature;
  flags = other.flags;
  return *this;
}

// ---- WURI: parsing -------------------------------------------------------------------

void WURI::CheckScheme() {
  // Clears the scheme bits first because this runs a second time when ConfigureParts takes the
  // scheme of a base.
  flags &= ~SchemeMask;
  for (long i = 0; i < scheme.count; ++i) scheme.data[i] = char(tolower(static_cast<unsigned char>(scheme.data[i])));
  // A "url:" prefix counts as no scheme at all: the text is dropped and no bit is set, so a base
  // or the defaults in ConfigureParts can still supply one.
  if (scheme.count == 3 && memcmp(scheme.data, "url", 3) == 0) {
    scheme.Clear();
    return;
  }
  // A scheme that is not in the table keeps its text but gets no bit, and IsValid then reports 0
  // for the address.
  for (const SCHEME& s : kSchemes)
    if (s.length == scheme.count && memcmp(s.name, scheme.data, s.length) == 0) {
      flags |= s.bit;
      return;
    }
}

static bool IsZeroByte(const TEXT<char>& t) { return t.count == 1 && t.data[0] == 0; }

// A part lost for want of memory must not pass as a whole address: a parse
// during which an allocation failed fails, with every part cleared.

int WURI::Parse(const char* text, unsigned parseFlags) {
  // Compares the failure count before and after instead of checking each Load and Append, which
  // would need a test at every part.
  unsigned long failures = AllocationFailures();
  int done = ParseParts(text, parseFlags);
  if (AllocationFailures() == failures) return done;
  // A null text makes ParseParts clear the parts and return; the flags of 0 make it clear the
  // query too.
  ParseParts(nullptr, 0);
  return 0;
}

int WURI::ParseParts(const char* text, unsigned parseFlags) {
  scheme.Clear();
  user.Clear();
  password.Clear();
  host.Clear();
  port.Clear();
  folder.Clear();
  name.Clear();
  extension.Clear();
  parameters.Clear();
  // With both of these bits set, the query already held survives the clearing; one found in the
  // new text still replaces it.
  if ((parseFlags & 0x30000000) != 0x30000000) query.Clear();
  fragment.Clear();
  flags = 0;

  if (!text) return 0;
  long length = long(strnlen(text, kTextLimit));
  if (length == 0 || length >= kTextLimit) return 0;
  const char* b = text;
  const char* e = text + length;
  while (b < e && Is(*b, kBlank)) ++b;
  // A request body after the '?' keeps its last bytes (multipart data end in CRLF).
  const bool body = (parseFlags & RequestBody) && memchr(b, '?', size_t(e - b));
  while (!body && e > b && Is(e[-1], kBlank)) --e;
  // A text of blanks alone fails here, with the parts already cleared.
  if (b == e) return 0;

  // Short texts are split in place on the stack. Escapes are decoded in each
  // part after the split, so an encoded '#', '?' or '/' stays in its part.
  char local[512];
  TEXT<char> work;
  const char* s;
  long n = e - b;
  // Strictly less, so that the closing zero still fits: at most 511 bytes are split on the stack.
  // For longer texts s points into work, which is why work is declared outside the branch.
  if (n < long(sizeof local)) {
    memcpy(local, b, n);
    local[n] = 0;
    s = local;
  } else {
    if (!work.Load(b, n).count) return 0;
    s = work.data;
  }

  // Scheme: at least two characters before the first ":" (a drive letter is none).
  long pos = 0;
  long k = Scan(s, 0, n, kSchemeEnd);
  if (k >= 2 && k < n && s[k] == ':') {
    scheme.Load(s, k);
    CheckScheme();
    pos = k + 1;
  }

  // Opaque schemes have no host or path. What follows the colon goes into password as the content,
  // and for "data" the media type goes into user.
  if (flags & OpaqueMask) {
    password.Load(s + pos, n - pos);
    if (flags & Data) {
      // For "text/plain;base64,QUJD" the comma is at f = 17 and the semicolon at c = 10, so g = 10
      // and user becomes "text/plain". Since f - c is 7 and "base64" stands between them,
      // Base64Data is set, and discarding 18 bytes leaves "QUJD". Without a comma nothing is split
      // off.
      long f = password.Find(',', 0);
      long c = password.Find(';', 0);
      long g = (c > 0 && c < f) ? c : f;
      if (g > 0) user.Load(password.data, g);
      if (c == g) {
        // Steps over one parameter such as ";charset=utf-8" to reach a following ";base64". g
        // stays at the first semicolon, so user still ends with the media type.
        long next = password.Find(';', c + 1);
        if (next >= 0 && next < f) c = next;
      }
      if (c > 0 && f - c == 7 && memcmp(password.data + c + 1, "base64", 6) == 0) flags |= Base64Data;
      if (f > 0 && password.count) password.Discard(0, f + 1);
    }
    if (flags & Base64) flags |= Base64Data;
    DecodeParts(false);
    return 1;
  }

  // Authority: "//", then user and password before an "@".
  bool authority = false;
  if (pos + 1 < n && s[pos] == '/' && s[pos + 1] == '/') {
    pos += 2;
    authority = true;
  }
  // The first scan stops at the ":" before a password, the second goes on to the "@". In
  // "bob:pw@h" they stop at 3 and 6, giving "bob" and "pw"; in "h:80/x" the second stops at "/"
  // instead, so "h" is not mistaken for a user.
  long ue = Scan(s, pos, n, kUserEnd);
  long at = Scan(s, ue, n, kAtEnd);
  if (at < n && s[at] == '@') {
    user.Load(s + pos, ue - pos);
    if (at > ue + 1) password.Load(s + ue + 1, at - ue - 1);
    authority = true;
    pos = at + 1;
  }

  // Host and port.
  long l = Scan(s, pos, n, kHostEnd);
  long p = Scan(s, l, n, kPortEnd);
  char c0 = pos < n ? s[pos] : 0;
  char c1 = pos + 1 < n ? s[pos + 1] : 0;
  if (c0 != '.' && c0 != '/' && c1 != ':' && c1 != '|' &&
      (authority || c0 == '[' || (l < n && s[l] == ':'))) {
    host.Load(s + pos, l - pos);
    // A colon with no port after it leaves port empty, but the cursor still moves past it.
    if (p > l + 1) port.Load(s + l + 1, p - l - 1);
    pos = p;
  }

  // Folder: every segment that ends in "/".
  long t = pos, v;
  bool slash = false;
  for (;;) {
    v = Scan(s, t, n, kSegmentEnd);
    if (v < n && s[v] == '/') {
      t = v + 1;
      slash = true;
    } else {
      break;
    }
  }
  long last = v - t;
  // A final "." or ".." without a slash is a folder, not a name. "/a/.." is stored as "/a/../",
  // the form in which NormalizeFolder can resolve it.
  if ((last == 1 && s[t] == '.') || (last == 2 && s[t] == '.' && s[t + 1] == '.')) {
    folder.Load(s + pos, v - pos).Append('/');
    pos = v;
  } else if (!slash && pos + 1 < n && (s[pos + 1] == ':' || s[pos + 1] == '|')) {
    // A drive without a slash, as in "C:name", gives the two characters to the folder and leaves
    // the rest for the name.
    folder.Load(s + pos, 2);
    pos += 2;
  } else {
    folder.Load(s + pos, t - pos);
    pos = t;
  }

  // File name and extension, split at the last ".".
  long m = Scan(s, pos, n, kNameEnd);
  if (m > pos) {
    // Searching from the right makes "a.tar.gz" the name "a.tar" with the extension "gz".
    const char* dot = static_cast<const char*>(memrchr(s + pos, '.', m - pos));
    if (!dot) {
      name.Load(s + pos, m - pos);
    } else {
      name.Load(s + pos, dot - (s + pos));
      long tail = s + m - dot - 1;
      if (tail > 0)
        extension.Load(dot + 1, tail);
      else
        extension.Load(&kZero, 1);  // a trailing "." is kept as one zero byte
    }
  }
  pos = m;

  if (pos < n && s[pos] == ';') {
    long q = pos + 1;
    while (q < n && s[q] != '#' && s[q] != '?') ++q;
    parameters.Load(s + pos + 1, q - pos - 1);
    pos = q;
  }
  if (pos < n && s[pos] == '?') {
    // The query ends at the first "#", even in a request body; ConfigureParts joins the two again
    // for that case.
    const char* r = static_cast<const char*>(memchr(s + pos + 1, '#', size_t(n - pos - 1)));
    long end = r ? r - s : n;
    if (end > pos + 1) query.Load(s + pos + 1, end - pos - 1);
    pos = end;
  }
  if (pos + 1 < n && s[pos] == '#') fragment.Load(s + pos + 1, n - pos - 1);
  // Without a "%" anywhere there is nothing to decode.
  if (!memchr(s, '%', size_t(n))) return 1;
  // A "?" counts as the start of a query only before the first "#"; after it, it is part of the
  // fragment.
  const char* hash = static_cast<const char*>(memchr(s, '#', size_t(n)));
  DecodeParts(memchr(s, '?', size_t(hash ? hash - s : n)) != nullptr);
  return 1;
}

// Decodes the escapes of the parts before the query (and of the fragment
// when there is no query, up to a '?' inside it); the query stays as given.
// A decoded zero byte ends the address: its part is cut there and the parts
// after it are dropped.
void WURI::DecodeParts(bool hasQuery) {
  // Listed in the order of the address, because a decoded zero byte clears the parts that come
  // later in this array. "a%00.png" leaves the name "a" and no extension.
  TEXT<char>* parts[] = {&user, &password, &host, &port, &folder, &name, &extension, &parameters,
                         &query, &fragment};
  bool ended = false;
  for (TEXT<char>* part : parts) {
    if (ended) {
      part->Clear();
      continue;
    }
    if (!part->count || IsZeroByte(*part)) continue;
    bool fragmentPart = part == &fragment;
    if (part == &query || (fragmentPart && hasQuery)) continue;
    if (!memchr(part->data, '%', size_t(part->count))) continue;
    Unescape(*part, 0);
    const void* zero = memchr(part->data, 0, size_t(part->count));
    if (zero) {
      part->Cut(static_cast<const char*>(zero) - part->data);
      ended = true;
    }
  }
}


int WURI::Configure(const char* text, const char* base, unsigned configureFlags) {
  return ConfigureWhole(text, base, nullptr, configureFlags);
}

int WURI::ConfigureAgainst(const char* text, const WURI* parsedBase, unsigned configureFlags) {
  return ConfigureWhole(text, nullptr, parsedBase, configureFlags);
}

// Parse guards its own allocations; this check also covers those made while parts are borrowed
// from a base, rearranged and interned. given and entry are cleared separately because ParseParts
// does not touch them.
int WURI::ConfigureWhole(const char* text, const char* base, const WURI* parsedBase, unsigned configureFlags) {
  unsigned long failures = AllocationFailures();
  int valid = ConfigureParts(text, base, parsedBase, configureFlags);
  if (AllocationFailures() == failures) return valid;
  ParseParts(nullptr, 0);
  given.Clear();
  entry = ADDR();
  return 0;
}

int WURI::ConfigureParts(const char* text, const char* base, const WURI* parsedBase, unsigned configureFlags) {
  if (!Parse(text, configureFlags)) return IsValid();
  // Credentials stay in the parts only: the given text that carries them is not kept.
  bool credentials = HasCredentials();

  if (scheme.count == 0 && (base || parsedBase)) {
    // Declared outside the if because parsedBase may point to it until the merge is done. The base
    // text is parsed only when the caller has no parsed base.
    WURI parsed;
    if (!parsedBase && parsed.Parse(base, 0)) parsedBase = &parsed;
    if (parsedBase) {
      const WURI& b = *parsedBase;
      scheme = b.scheme;
      // Sets the flag of the borrowed scheme, on which the choices further down depend.
      CheckScheme();
      TEXT<char>* mine[4] = {&user, &password, &host, &port};
      const TEXT<char>* theirs[4] = {&b.user, &b.password, &b.host, &b.port};
      bool stop = false;
      // Borrowing ends at the first of these parts the text has itself. A text with its own host
      // takes neither port nor path from the base.
      for (int i = 0; i < 4 && !stop; ++i) {
        if (mine[i]->count)
          stop = true;
        else
          *mine[i] = *theirs[i];
      }
      if (!stop) {
        // Each finer part is borrowed only if the coarser ones were missing too. Against
        // "/a/b.html?q", the text "c.png" takes the folder "/a/", "?x=1" takes folder, name and
        // extension, and "#top" takes the query as well. A lone "?" has no fragment, so it does
        // not bring the old query back.
        if (folder.count == 0) {
          folder = b.folder;
          if (name.count == 0) {
            name = b.name;
            if (extension.count == 0) {
              extension = b.extension;
              if (query.count == 0 && fragment.count) query = b.query;
            }
          }
        } else if (folder.data[0] != '/' && b.folder.data[0] == '/') {
          // A relative folder is put behind that of the base: "../img/" on "/a/" becomes
          // "/a/../img/", which NormalizeFolder reduces to "/img/".
          folder.Prepend(b.folder.data, b.folder.count);
        }
      }
    }
  }

  if (!(flags & OpaqueMask)) {
    // Looks for a host that was parsed as a path because nothing marked it as one. For network
    // schemes surplus leading slashes are skipped first.
    if (host.count == 0 && ((flags & NetworkMask) || scheme.count == 0)) {
      long d = 0;
      if (flags & NetworkMask)
        while (d < folder.count && folder.data[d] == '/') ++d;
      if (folder.count >= 9 && memcmp(folder.data, "localhost", 9) == 0) {
        host = "localhost";
        folder.Discard(0, 9);
      } else if (folder.count > d && folder.data[d] != '.' && folder.data[d + 1] != ':') {
        long slash = folder.Find('/', d);
        long end = slash < 0 ? folder.count : slash;
        if (end > d + 1 && memchr(folder.data + d + 1, '.', end - d - 1)) {
          host.Load(folder.data + d, end - d);
          if (slash < 0)
            folder.Clear();
          else
            folder.Discard(0, slash);
        }
      } else if (folder.count <= d && name.count && extension.count) {
        host.Load(name).Append('.');
        // The zero byte standing for a trailing dot is not copied; the dot appended before it is
        // all the host needs.
        if (!IsZeroByte(extension)) host.Append(extension);
        folder.Clear();
        name.Clear();
        extension.Clear();
      }
    }
    if (host.count == 0) host = "localhost";
    // Runs after the host is settled, because the default depends on it: a text that yielded no
    // host is a local file, any other is "http". The flag is set by hand, as CheckScheme does not
    // run again.
    if (scheme.count == 0) {
      if (host == "localhost") {
        scheme = "file";
        flags |= File;
      } else {
        scheme = "http";
        flags |= Http;
      }
    }
    // One character that is not a digit discards the whole port rather than part of it.
    for (long i = 0; i < port.count; ++i)
      if (port.data[i] < '0' || port.data[i] > '9') {
        port.Clear();
        break;
      }
    // Has to follow the choice of scheme, since it treats leading dots of a File address
    // differently, and the search for a host, since it puts a "/" in front.
    NormalizeFolder();
    if ((configureFlags & RequestBody) && query.count) {
      flags |= RequestBody;
      if (fragment.count) {
        // In a request body "#" is ordinary data, so what the parser split off as fragment goes
        // back behind it.
        query.Append('#').Append(fragment);
        fragment.Clear();
      }
    }
    if (configureFlags & GivenNotStored) {
      flags |= GivenNotStored;
    } else if (credentials) {
      given.Clear();
      flags |= GivenNotStored;
    } else {
      given = text;
    }
  }

  if (configureFlags & Transient) {
    // A transient address gives up any table entry left from an earlier use and gets no signature.
    entry = ADDR();
    signature.Erase();
  } else {
    Intern(true);
  }
  return IsValid();
}

// Removes "./" and "../" in place. In "/a/b/../c/" the dots are found at a = 5; removing them
// gives "/a/b/c/", then the search back from 3 finds the slash at c = 2, and dropping two bytes
// leaves "/a/c/" with a = 3.
void WURI::NormalizeFolder() {
  long a = 0;
  while (a < folder.count) {
    const char* f = folder.data;
    // Dots count only at the start of a segment, so those inside "v1.2/" are passed over.
    if (f[a] != '.' || (a > 0 && f[a - 1] != '/')) {
      ++a;
      continue;
    }
    long len = f[a + 1] == '/' ? 2 : (f[a + 1] == '.' && f[a + 2] == '/') ? 3 : 0;
    if (!len) {
      ++a;
      continue;
    }
    // Noted before the discard, and a is still 0 only for a folder that begins with the dots.
    bool first = a == 0;
    folder.Discard(a, len);
    if (first && (flags & File)) {
      // A leading dot segment of a local file is relative to the working folder.
      char cwd[1024];
      if (getcwd(cwd, sizeof cwd)) {
        long cl = long(strlen(cwd));
        // Adds the closing slash only if it and the zero still fit; the root folder already ends
        // in one.
        if (cl + 1 < long(sizeof cwd) && (cl == 0 || cwd[cl - 1] != '/')) {
          cwd[cl++] = '/';
          cwd[cl] = 0;
        }
        TEXT<char16_t> wide;
        TEXT<char> narrow;
        if (UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(cwd), int(cl), wide) &&
            UNCD::EncodeUtf8(wide.data, int(wide.count), narrow)) {
          long before = folder.count;
          folder.Prepend(narrow.data, narrow.count);
          // Moves a behind the prefix so that "../" can take off its last folder: with the working
          // folder "/home/u/", "../x/" becomes "/home/u/x/" with a = 8 and then "/home/x/". The
          // count is compared because Prepend may have failed, and then a must not move.
          if (folder.count == before + narrow.count) a = narrow.count;
        }
      }
    }
    // At the root there is nothing to go up to, so the dots just vanish: "/../x/" becomes "/x/".
    if (len == 3 && a >= 2) {
      long c = a - 2;
      while (c >= 0 && folder.data[c] != '/') --c;
      if (c >= 0) {
        folder.Discard(c, a - 1 - c);
        a = c + 1;
      }
    }
  }
  if (!(flags & (Mailto | News)) && (folder.count == 0 || folder.data[0] != '/')) folder.Prepend('/');
}

// What makes an address usable depends on its kind: a host, a name or opaque content. With no
// known scheme bit, as after a failed parse, the answer is 0.
int WURI::IsValid() const {
  if (flags & NetworkMask) return host.count > 0;
  if (flags & LocalMask) return name.count > 0;
  if (flags & OpaqueMask) return password.count > 0;
  return 0;
}

// ---- escaping ------------------------------------------------------------------------

TEXT<char>& WURI::Unescape(TEXT<char>& text, unsigned unescapeFlags) {
  // Decodes in place, which works because the output never gets ahead of the input. A pass that
  // produced a "%" is followed by another: "%2541" becomes "%41" and then "A". This ends because
  // each such pass shortens the text.
  for (;;) {
    char* s = text.data;
    long n = text.count, w = 0;
    bool active = true, again = false;
    for (long i = 0; i < n;) {
      char c = s[i];
      if (c == '+' && (unescapeFlags & PlusIsSpace)) {
        s[w++] = ' ';
        ++i;
        continue;
      }
      // Unless UnescapeAll is given, pairs after a literal "?" are copied still escaped. A "%"
      // without two hex digits behind it is copied as it is.
      if (c == '?' && !(unescapeFlags & UnescapeAll)) active = false;
      if (c == '%' && i + 2 < n && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
        long j = i + 1;
        // Pairs 00, FF and ff before another pair are dropped.
        while (j + 3 < n && HexValue(s[j + 2]) >= 0 && HexValue(s[j + 3]) >= 0 &&
               ((s[j] == '0' && s[j + 1] == '0') || (s[j] == 'F' && s[j + 1] == 'F') ||
                (s[j] == 'f' && s[j + 1] == 'f')))
          j += 2;
        int byte = HexValue(s[j]) * 16 + HexValue(s[j + 1]);
        if (active) {
          s[w++] = char(byte);
          if (byte == '%') again = true;
        } else {
          s[w++] = '%';
          s[w++] = s[j];
          s[w++] = s[j + 1];
        }
        i = j + 2;
        continue;
      }
      s[w++] = c;
      ++i;
    }
    text.Cut(w);
    if (!again) break;
  }
  return text;
}

// The length of s escaped by mask; change: a unit is replaced by one other.
static long EscapedLength(const unsigned char* s, long n, unsigned char mask, bool& change) {
  // A "%" that already begins a valid pair counts as one, so escaped text is not escaped twice: "a
  // b%20" with mask 1 needs 8 units, "a%20b%20". Mask bit 8 is not in UriEncodeMap; it only
  // selects "+" for a space.
  long need = 0;
  change = false;
  for (long i = 0; i < n; ++i) {
    unsigned char c = s[i];
    if (c < 0x80 && (UriEncodeMap[c] & mask))
      need += 1;
    else if (c == ' ' && (mask & 8))
      need += 1, change = true;
    else if (c == '%' && i + 2 < n && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0)
      need += 1;
    else
      need += 3;
  }
  return need;
}

// Writes s escaped by mask at o: EscapedLength(s, n, mask) units.
static void WriteEscaped(char* o, const unsigned char* s, long n, unsigned char mask) {
  static const char digits[] = "0123456789ABCDEF";
  // Has to choose the same widths as EscapedLength, because callers allocate exactly that many
  // units and nothing is checked here.
  for (long i = 0; i < n; ++i) {
    unsigned char c = s[i];
    if (c < 0x80 && (UriEncodeMap[c] & mask)) {
      *o++ = char(c);
    } else if (c == '%' && i + 2 < n && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      *o++ = '%';
    } else if (c == ' ' && (mask & 8)) {
      *o++ = '+';
    } else {
      *o++ = '%';
      *o++ = digits[c >> 4];
      *o++ = digits[c & 15];
    }
  }
}

TEXT<char>& WURI::Escape(TEXT<char>& text, unsigned char mask) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data);
  long n = text.count;
  bool change;
  long need = EscapedLength(s, n, mask, change);
  // An equal length alone does not prove that nothing changes, as a space turned into "+" keeps
  // it; hence the change flag.
  if ((need == n && !change) || need > TEXT<char>::Limit) return text;
  TEXT<char> out;
  char* o = out.Allocate(need, 0);
  if (!o) return text;  // the text cannot grow: it stays unescaped
  WriteEscaped(o, s, n, mask);
  text = static_cast<TEXT<char>&&>(out);
  return text;
}

// ---- composition ---------------------------------------------------------------------

// Empties out with room for bound units, so that the parts appended after
// take no further allocation.
static void Prepare(TEXT<char>& out, long bound) {
  if (out.capacity < bound && bound <= TEXT<char>::Limit) out.Allocate(bound, 0);
  out.Clear();
}

long WURI::PartsLength() const {
  // The spare 16 covers the separators. LayFullAddress adds at most 9: ":", "//", "@", ":", ".",
  // ";", "?" and "#", or ":", ";base64" and "," for an opaque address.
  return scheme.count + user.count + password.count + host.count + port.count + folder.count + name.count +
         extension.count + parameters.count + query.count + fragment.count + 16;
}

// Joins the parts without escaping; Intern uses the result as the table key. For opaque addresses
// it reverses the split of the parser: "data", "text/plain" and "QUJD" with Base64Data give
// "data:text/plain;base64,QUJD".
TEXT<char>& WURI::LayFullAddress(TEXT<char>& out) const {
  Prepare(out, PartsLength());
  if (flags & OpaqueMask) {
    out.Append(scheme).Append(':');
    if (user.count) {
      out.Append(user);
      if (flags & Base64Data) out.Append(";base64", 7);
      out.Append(',');
    }
    return out.Append(password);
  }
  if (scheme.count) out.Append(scheme).Append(':');
  if (!(flags & (Mailto | News)) && host.count) out.Append("//", 2);
  // When the address has credentials, neither user nor password is written, so they do not get
  // into the table or the signature.
  if (!HasCredentials()) {
    out.Append(user);
    if (user.count && host.count) out.Append('@');
  }
  out.Append(host);
  if (port.count) out.Append(':').Append(port);
  out.Append(folder).Append(name);
  if (extension.count) out.Append('.').Append(extension);
  if (parameters.count) out.Append(';').Append(parameters);
  if (query.count) out.Append('?').Append(query);
  if (fragment.count) out.Append('#').Append(fragment);
  return out;
}

// Appends part escaped by mask straight into out; unescaped when out cannot
// grow to its escaped length, as Escape leaves a text.
static void AppendEscaped(TEXT<char>& out, const TEXT<char>& part, unsigned char mask) {
  if (!part.count) return;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(part.data);
  bool change;
  // at remembers where the part begins, since Allocate changes the length of out. Comparing need
  // with Limit - at avoids a sum that could overflow.
  long need = EscapedLength(s, part.count, mask, change), at = out.count;
  if ((need == part.count && !change) || need > TEXT<char>::Limit - at || !out.Allocate(at + need, TEXT<char>::Grow | TEXT<char>::Keep)) {
    out.Append(part);
    return;
  }
  WriteEscaped(out.data + at, s, part.count, mask);
}

// The escaped form, without the fragment. The masks differ by part: 1 turns a "/" inside a name
// back into "%2F", 2 keeps the slashes of a folder, and 4 keeps the "&", "=" and "+" that
// structure a query.
TEXT<char>& WURI::LayFetchAddress(TEXT<char>& out) const {
  Prepare(out, PartsLength());
  if (scheme.count) out.Append(scheme).Append(':');
  if (!(flags & (Mailto | News)) && host.count) out.Append("//", 2);
  if (!HasCredentials()) {
    AppendEscaped(out, user, 1);
    if (password.count) {  // only an opaque address gets here with one
      out.Append(':');
      AppendEscaped(out, password, 1);
    }
    if (user.count && host.count) out.Append('@');
  }
  AppendEscaped(out, host, 1);
  if (port.count) out.Append(':').Append(port);
  AppendEscaped(out, folder, 2);
  AppendEscaped(out, name, 1);
  if (extension.count) {
    out.Append('.');
    // For a trailing dot the stored zero byte must be skipped, or it would come out as "%00".
    if (!IsZeroByte(extension)) AppendEscaped(out, extension, 1);
  }
  if (parameters.count) {
    out.Append(';');
    AppendEscaped(out, parameters, 1);
  }
  // A request body is left out here because it is not part of the address.
  if (query.count && !(flags & RequestBody)) {
    out.Append('?');
    AppendEscaped(out, query, 4);
  }
  return out;
}

// A port shows up only if the address gave one; no default is filled in for the scheme.
TEXT<char>& WURI::LayOrigin(TEXT<char>& out) const {
  out.Clear();
  out.Append(scheme).Append(':');
  if (host.count) {
    if (!(flags & (Mailto | News))) out.Append("//", 2);
    out.Append(host);
  }
  if (port.count) out.Append(':').Append(port);
  return out;
}

TEXT<char>& WURI::LayEndPoint(TEXT<char>& out) const {
  out.Load(host);
  if (port.count) out.Append(':').Append(port);
  return out;
}

TEXT<char>& WURI::LayFilePath(TEXT<char>& out) const {
  out.Load(folder);
  out.Append(name);
  if (extension.count) out.Append('.').Append(extension);
  return out;
}

TEXT<char>& WURI::LayFileName(TEXT<char>& out) const {
  out.Load(name);
  if (extension.count) out.Append('.').Append(extension);
  return out;
}

TEXT<char>& WURI::LayEntityName(TEXT<char>& out, unsigned entityFlags) const {
  if (flags & OpaqueMask) return out.Load(password);
  Prepare(out, PartsLength());
  if (flags & NetworkMask) out.Append(host);
  if (folder.count > 1 || name.count) out.Append(folder);
  out.Append(name);
  if (extension.count) out.Append('.').Append(extension);
  if ((entityFlags & 1) && query.count) out.Append('?').Append(query);
  return out;
}

void WURI::HostToDomain(TEXT<char>& text) {
  if (text.count >= kTextLimit) {
    text.Clear();
    return;
  }
  long k = text.Find('.', 0);
  if (k > 0 && k + 2 <= text.count && text.Find('.', k + 2) >= 0) text.Discard(0, k + 1);
}

TEXT<char>& WURI::LayDomain(TEXT<char>& out) const {
  out.Load(host);
  HostToDomain(out);
  return out;
}

// ---- queries and comparisons -------------------------------------------------------------

static void TrimAndDecode(TEXT<char>& t) {
  long b = 0, e = t.count;
  while (b < e && Is(t.data[b], kBlank)) ++b;
  while (e > b && Is(t.data[e - 1], kBlank)) --e;
  // The end is cut first because e counts from the old start. Trimming comes before decoding, so a
  // blank written as "+" or "%20" is kept.
  t.Cut(e);
  if (b) t.Discard(0, b);
  WURI::Unescape(t, WURI::PlusIsSpace);
}

// Works on the query as given, because parsing leaves it escaped; an encoded "&" or "=" therefore
// does not split. "a=1&b=x=y&c" gives "a" with "1" and "b" with "x=y": with a pair open, a further
// "=" belongs to the value, and a last piece without "=" gives no pair.
int WURI::TokenizeQuery(LIST<BTKV>& list) const {
  list.Erase();
  const char* s = query.data;
  long n = query.count, mark = 0;
  BTKV* open = nullptr;
  for (long i = 0; i < n; ++i) {
    if (s[i] == '=' && !open) {
      open = list.AppendItem(nullptr);
      if (open) {
        open->key.Load(s + mark, i - mark);
        TrimAndDecode(open->key);
      }
      mark = i + 1;
    } else if (s[i] == '&' && open) {
      open->value.Load(s + mark, i - mark);
      TrimAndDecode(open->value);
      open = nullptr;
      mark = i + 1;
    }
  }
  // The last value has no "&" behind it and is closed here.
  if (open) {
    open->value.Load(s + mark, n - mark);
    TrimAndDecode(open->value);
  }
  return list.IsValid() ? 1 : 0;
}

int WURI::IsSameDomainAs(const WURI& other) const {
  TEXT<char> a, b;
  return LayDomain(a) == other.LayDomain(b) ? 1 : 0;
}

int WURI::Contains(const WURI& other) const {
  // Scheme, port, parameters and fragment are not compared, and an address without a host matches
  // nothing.
  return host.count && host == other.host && folder == other.folder && name == other.name &&
                 extension == other.extension && query == other.query
             ? 1
             : 0;
}

// ---- the address record -------------------------------------------------------------------

int WURI::Serialize(SRLZ& stream) {
  // An address that is not valid is recorded as a 0 after the stamp. When reading, TransferValue
  // replaces presence with the recorded value, and a 0 leaves this address as it was.
  unsigned presence = stream.IsWriting() && IsValid() ? 1 : 0;
  if (!stream.TransferStamp(Tag4("WURI")) || !stream.TransferValue(presence)) return 0;
  if (!presence) return 1;

  if (stream.IsWriting()) {
    // Credentials are never recorded.
    TEXT<char> none;
    bool hide = HasCredentials();
    // This order is the layout of the record and must match the arrays used for reading. Hidden
    // parts are written as empty texts, so there are always twelve; given is hidden as well
    // because it may repeat the credentials.
    TEXT<char>* parts[12] = {&scheme, hide ? &none : &user, hide ? &none : &password, &host,
                             &port,    &folder,              &name,                   &extension,
                             &parameters, &query,          &fragment,               hide ? &none : &given};
    for (TEXT<char>* part : parts)
      if (!part->Serialize(stream)) return 0;
    return stream.Write(signature.bytes, sizeof signature.bytes) && stream.TransferValue(flags) ? 1 : 0;
  }

  // Read into a scratch address; this one changes only when the whole record reads.
  WURI r;
  TEXT<char>* parts[12] = {&r.scheme, &r.user,       &r.password, &r.host,     &r.port,     &r.folder,
                           &r.name,   &r.extension,  &r.parameters, &r.query,  &r.fragment, &r.given};
  for (TEXT<char>* part : parts)
    if (!part->Serialize(stream)) return 0;
  if (!stream.Read(r.signature.bytes, sizeof r.signature.bytes) || !stream.TransferValue(r.flags)) return 0;
  TEXT<char>* mine[12] = {&scheme, &user,      &password,   &host,  &port,     &folder,
                          &name,   &extension, &parameters, &query, &fragment, &given};
  // Pairs the arrays by index, so both must list the parts in the same order.
  for (int i = 0; i < 12; ++i) *mine[i] = static_cast<TEXT<char>&&>(*parts[i]);
  signature = r.signature;
  flags = r.flags;
  // The table entry is not part of the record, so it is found or made again from the parts just
  // read.
  Intern(false);
  return 1;
}
