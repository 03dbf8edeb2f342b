/*
 * Carries one fetched resource from its configuration to its decoded text. Configure sets the
 * address, base, format and embedding context and takes a new serial; received bytes then collect
 * through AppendBytes under dataLock; once state is DocumentComplete, ReadSource converts them to
 * UTF-16, with the helpers at the top settling a style sheet's charset. The descriptor pair moves
 * the stored fields out and in, and Replicate copies a record but has the copy make its own
 * handler. The record deletes its handler, while parent, page, element and navigator are plain
 * pointers it leaves alone.
 */
#include "docs/DocumentRecord.h"

#include <cstring>

#include "core/Signature.h"
#include "core/Unicode.h"
#include "docs/ContentHandlers.h"
#include "docs/Page.h"
#include "html/HtmlElement.h"
#include "sys/System.h"
#include "widgets/Globals.h"

namespace {

std::atomic<uint16_t> SerialCounter{0};

// The interned full address of a record's address, as a counted handle.
ADDR AddressHandle(const WURI& address) { return address.entry; }

constexpr unsigned CharsetUcs2 = 1, CharsetUcs4 = 2, CharsetUtf8Id = 3, CharsetUtf16 = 4;

// Charsets whose bytes are not ASCII where ASCII is: a sheet read as ASCII
// could not have named them, and they cannot stand in for another's bytes.
bool IsWideCharset(unsigned id) { return id == CharsetUcs2 || id == CharsetUcs4 || id == CharsetUtf16; }

// The charset an "@charset" rule at the very start of a sheet's bytes names
// ('@charset "name";' exactly); 0 when there is none or the name is unknown.
// A sheet that can be read as ASCII is not in a wide charset, whatever it
// says: such a name gives UTF-8.
unsigned FindSheetCharset(const unsigned char* bytes, long count) {
  static const char keyword[] = "@charset \"";
  const long k = long(sizeof keyword) - 1;
  if (count < k || memcmp(bytes, keyword, size_t(k)) != 0) return 0;
  // The name starts right after the opening quote, at offset 10. For '@charset "utf-8";' the scan
  // stops at the closing quote, offset 15, and the five bytes between are the name; a byte of 0x80
  // or more also stops it, and the test below then rejects the rule.
  long end = k;
  while (end < count && bytes[end] != '"' && bytes[end] < 0x80) ++end;
  if (end + 1 >= count || bytes[end] != '"' || bytes[end + 1] != ';' || end == k) return 0;
  TEXT<char> name(reinterpret_cast<const char*>(bytes + k), end - k);
  unsigned id = name.IsValid() ? UNCD::FindCharset(name.data) : 0;
  if (!id) {
    // The byte orders of UTF-16 by name; the registry knows the family only.
    static const char* const wide[] = {"utf-16be", "utf-16le"};
    for (const char* w : wide)
      if (name.count == long(strlen(w)) && RawMatch(name.data, w, name.count)) id = CharsetUtf16;
  }
  return IsWideCharset(id) ? CharsetUtf8Id : id;
}

// How a sheet's bytes decode: a byte-order mark decides; then a charset the
// protocol gave; then the sheet's own "@charset"; then the charset its link
// names; then the referring document's; else UTF-8.
struct SHEET_CODING {
  unsigned charset;
  bool little;
  int skip;  // bytes of the byte-order mark
};

// The order of the returns is the precedence. The byte order is guessed only for a wide charset:
// bytes 61 00 (a letter, then zero) read as little-endian, 00 61 as big-endian. A wide referring
// charset is passed over, since nothing in the sheet itself supports it.
SHEET_CODING FindSheetCoding(const unsigned char* bytes, long count, unsigned given, bool givenByLink,
                             unsigned referring) {
  if (count >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) return {CharsetUtf8Id, false, 3};
  if (count >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return {CharsetUtf16, false, 2};
  if (count >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return {CharsetUtf16, true, 2};
  // A wide charset named without its byte order: ASCII text shows it.
  const bool little = IsWideCharset(given) && count >= 2 && bytes[0] && !bytes[1];
  if (given && !givenByLink) return {given, little, 0};
  if (unsigned named = FindSheetCharset(bytes, count)) return {named, false, 0};
  if (given) return {given, little, 0};
  if (referring && !IsWideCharset(referring)) return {referring, false, 0};
  return {CharsetUtf8Id, false, 0};
}

}  // namespace

// The atomic step gives concurrent callers different numbers, and relaxed order is enough because
// no other data is published with them. After 32767 comes -32768, which IsNewerSerial still ranks
// as newer, the 16-bit difference being 1.
int16_t NextDocumentSerial() { return int16_t(SerialCounter.fetch_add(1, std::memory_order_relaxed) + 1); }

// ---- life -----------------------------------------------------------------------

DCMT::DCMT()
    : format(0), charset(0), status(0), fetchFlags(0), fontFace(0), target(nullptr), width(0), height(0),
      received(0), modified(0), expires(0), scriptType(0), styleType(0), referrerPolicy(0),
      redirections(0), presentation(0), stateFlags(0), serial(0), state(DocumentConfigured),
      navigator(nullptr), request(nullptr), parent(nullptr), page(nullptr), element(nullptr),
      handler(nullptr) {}

DCMT::~DCMT() {
  // The handler goes first: its teardown may still read the record.
  FGRT* h = handler;
  // Cleared before the delete, so that whatever looks up the record's handler during the teardown
  // finds none instead of a half-destroyed one.
  handler = nullptr;
  delete h;
  if (storage.file) storage.Erase();
  headers.Erase();
}

int DCMT::Configure(WURI& from, unsigned formatCode, unsigned fetch, DCMT* parentDocument,
                    PAGE* requestingPage, HTML_ELMT* embedding, const char16_t* targetName, unsigned size,
                    unsigned presentationFlags) {
  address = from;
  // An opaque address carries its content in itself and cannot serve as a base, so the requesting
  // page's base stands in; without such a page the base stays null and only absolute addresses
  // resolve.
  if (!(address.flags & WURI::OpaqueMask))
    base = AddressHandle(address);
  else if (requestingPage && requestingPage->document)
    base = requestingPage->document->base;
  else
    base = ADDR();
  if (parentDocument) referrer = AddressHandle(parentDocument->address);
  if (embedding) {
    // The embedding element's TYPE gives the first mime value, cut at the semicolon: "text/css;
    // charset=x" leaves "text/css". Key 0 means that the tag has no such attribute.
    unsigned key = HTML_RGST::FindKey(embedding->tag, u"TYPE");
    ATOM* type = key && key < HTML_KEY_SLOTS ? embedding->slots.Lay(key) : nullptr;
    if (type) {
      const TEXT<char16_t>& t = type->LayItem();
      long cut = t.Find(';');
      TEXT<char16_t> kept(t.data, cut < 0 ? t.count : cut);
      mime.Encode(kept.data, int(kept.count));
      mime.FullTrim();
    }
  }
  format = formatCode;
  fetchFlags = fetch;
  parent = parentDocument;
  page = requestingPage;
  element = embedding;
  if (targetName && targetName[0]) target = Global.atoms.GrantItem(TEXT<char16_t>(targetName));
  if (size) {
    // The size argument has two readings. With ShowSizeIsCharset it is a charset id; otherwise the
    // upper half is the width and the lower 16 bits the height, so 0x02800168 gives 640 by 360.
    // Zero leaves both as they were.
    if (presentationFlags & ShowSizeIsCharset) {
      charset = uint16_t(size);
    } else {
      width = int(size >> 16);
      height = size & 0xFFFF;
    }
  }
  presentation = presentationFlags;
  scriptType = FormatDefaultScript;
  styleType = FormatDefaultStyle;
  stateFlags.store(0);
  serial = NextDocumentSerial();
  state = DocumentConfigured;
  // The fields are filled in even for an invalid address; only this result tells the caller.
  return address.IsValid();
}

// ---- descriptors ----------------------------------------------------------------

void DCMT::ExportDescriptor(DCMT_DSCR& d) {
  memcpy(d.signature, address.signature.LayData(), sizeof d.signature);
  address.LayFullAddress(d.address);
  d.base.Load(base.LayData());
  d.headers.Replicate(headers);
  d.received = int64_t(received);
  d.modified = int64_t(modified);
  d.format = format;
  d.charset = charset;
  // The descriptor always leaves here without the Outdated bit.
  d.flags = 0;
}

void DCMT::ImportDescriptor(DCMT_DSCR& d) {
  WURI parsed;
  // An address that does not parse leaves the record's own in place, whereas a missing base below
  // resets the record's base. The signature and flags of the descriptor are not taken over.
  if (parsed.Configure(d.address.data, nullptr, 0)) address = parsed;
  if (d.base.IsValid()) {
    TEXT<char> text(d.base);
    base = WURI::GrantAddress(text);
  } else {
    base = ADDR();
  }
  headers.Replicate(d.headers);
  received = time_t(d.received);
  modified = time_t(d.modified);
  format = d.format;
  charset = d.charset;
}

// ---- addresses ------------------------------------------------------------------

ADDR DCMT::ResolveAddress(const TEXT<char16_t>& text, TEXT<char>* domain) const {
  TEXT<char> utf8;
  if (text.IsValid()) UNCD::EncodeUtf8(text.data, int(text.count), utf8);
  WURI resolved;
  // A null base lets an absolute address resolve on its own. The domain is written only on
  // success, so a caller must test the returned handle before using it.
  if (!utf8.IsValid() || !resolved.Configure(utf8.data, base.IsValid() ? base.LayData() : nullptr, 0) ||
      !resolved.IsValid())
    return ADDR();
  if (domain) resolved.LayDomain(*domain);
  return resolved.entry;
}

// Climbs from the requesting page's document through each embedding element's page until a
// document has no element or no page; that one is the root. A record without a page has no root
// scope.
DCMT* DCMT::LayRootScope() const {
  if (!page) return nullptr;
  DCMT* d = page->document;
  // Bounded: a cycle of frames never loops for ever.
  for (int steps = 0; d && d->element && d->page && d->page->document && steps < 4096; ++steps)
    d = d->page->document;
  return d;
}

// ---- content ------------------------------------------------------------------

int DCMT::AppendBytes(const unsigned char* data, long length) {
  // Nothing to add counts as success; 0 is left for an append that did not grow the buffer by the
  // full length, seen by comparing the counts.
  if (!data || length <= 0) return 1;
  dataLock.On();
  long before = bytes.count;
  bytes.Append(data, length);
  int ok = bytes.count == before + length;
  dataLock.Off();
  return ok;
}

int64_t DCMT::ReceivedSize() const {
  // The lock is taken even for this const read, because the count may be changing under
  // AppendBytes.
  LOCK& lock = const_cast<LOCK&>(dataLock);
  lock.On();
  int64_t size = spool ? spool->Size() : bytes.count;
  lock.Off();
  return size;
}

int DCMT::ReserveBytes(long total) {
  dataLock.On();
  long held = bytes.count;
  int ok = total <= bytes.capacity || bytes.Allocate(total, TEXT<unsigned char>::Keep) != nullptr;
  if (ok) {
    // The count is set back to the bytes really held, and a zero is put after them, so that
    // reserving room never looks like received data.
    bytes.count = held;
    bytes.data[held] = 0;
  }
  dataLock.Off();
  return ok;
}

long DCMT::ReadSource(TEXT<char16_t>& out) {
  if (state != DocumentComplete) return 0;
  dataLock.On();
  TEXT<unsigned char> decoded;
  const unsigned char* source = bytes.data;
  long count = bytes.count;
  // The content of an opaque address is the address itself, kept in its password field: decoded
  // first when it is base64, otherwise read in place. The received bytes are then ignored.
  if (address.flags & WURI::OpaqueMask) {
    const TEXT<char>& specific = address.password;
    if (address.flags & WURI::Base64Data) {
      DecodeBase64(specific.data, specific.count, decoded);
      source = decoded.data;
      count = decoded.count;
    } else {
      source = reinterpret_cast<const unsigned char*>(specific.data);
      count = specific.count;
    }
  }
  UNCD converter;
  converter.Configure(address.IsNetwork() ? 2 : 0);
  if (format & 0xFFFF & FormatSheetBit) {
    const bool byLink = (presentation & ShowSizeIsCharset) != 0;
    SHEET_CODING coding = FindSheetCoding(source, count, charset, byLink, parent ? parent->charset : 0);
    // Kept as the sheet's charset: the sheets it imports fall back to it.
    charset = uint16_t(coding.charset);
    // With the link's mark gone, a second read treats the settled charset like one the protocol
    // gave: only a byte-order mark still outranks it, and the "@charset" rule is not consulted
    // again.
    presentation &= ~unsigned(ShowSizeIsCharset);
    converter.charset = uint16_t(coding.charset);
    converter.little = coding.little ? 1 : 0;
    source += coding.skip;
    count -= coding.skip;
  } else {
    converter.charset = charset ? charset : CharsetUtf8Id;
  }
  converter.given = charset ? 1 : 0;
  out.Clear();
  if (count > 0) converter.Convert(source, int(count), out);
  dataLock.Off();
  return out.count;
}

int DCMT::StripComments(TEXT<char16_t>& text) {
  for (;;) {
    long open = text.Find(u"<!--");
    if (open < 0) break;
    // The search starts past the opening mark, so "<!-->" does not close itself. In "a<!--x-->b"
    // the marks are found at 1 and 6, and eight units go, leaving "ab". An unclosed comment stays
    // in the text.
    long close = text.Find(u"-->", open + 4);
    if (close < 0) break;
    text.Discard(open, close + 3 - open);
  }
  long start = 0, end = text.count;
  while (start < end && IsBlank(text.data[start])) ++start;
  while (end > start && IsBlank(text.data[end - 1])) --end;
  // The tail is cut first, while end still counts from the old beginning; discarding the leading
  // blanks would shift it.
  text.Cut(end);
  text.Discard(0, start);
  return text.IsValid();
}

int DCMT::Export(TEXT<char16_t>& path) {
  if (handler && handler->Export(path)) return 1;
  if (storagePath.IsValid()) return SYST::CopyFile(storagePath.data, path.data) ? 1 : 0;
  return 0;
}

int DCMT::Replicate(DCMT* source) {
  if (!source || source == this) return 0;
  address = source->address;
  base = source->base;
  mime = source->mime;
  title = source->title;
  // Only the source's bytes are copied under its lock, as they may still be growing; the other
  // fields are read without it.
  source->dataLock.On();
  bytes = source->bytes;
  source->dataLock.Off();
  storagePath = source->storagePath;
  format = source->format;
  fontFace = source->fontFace;
  modified = source->modified;
  expires = source->expires;
  scriptType = source->scriptType;
  styleType = source->styleType;
  state = source->state;
  // The copy is a record of its own: the source's inactive, repository and shared marks do not
  // apply to it.
  stateFlags.store(source->stateFlags.load() & ~(StateInactive | StateFromRepository | StateShared));
  if (!source->handler) return 1;
  // The copy's handler is made from the copied format, without data, and then takes what it needs
  // from the source's handler.
  FGRT* own = Specialize(nullptr, 0);
  return own ? own->Replicate(source->handler) : 0;
}

DCMT::operator PCTR*() const { return handler ? static_cast<PCTR*>(*handler) : nullptr; }
