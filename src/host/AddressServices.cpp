// Address parts for URL objects and the address properties of elements, and
// the conversions between script property names and HTML or CSS names.
#include <cstring>

#include "core/Uri.h"
#include "host/ServiceKit.h"

namespace {

// Reads and replaces single parts of an address for scripts, and converts property names between
// their script, HTML and CSS spellings. PartOf turns a name's identifier into a PART;
// ExplodeAddress returns that part, and ImplodeAddress returns the whole address with the part
// replaced. ComposeAddress resolves an address against a base and leaves its parse in the
// per-thread LastParsed, where ExplodeAddress can find it without parsing again. The name
// converters change the text they are given and return it.
enum PART { PART_HREF, PART_ORIGIN, PART_PROTOCOL, PART_USERNAME, PART_PASSWORD, PART_HOST, PART_HOSTNAME, PART_PORT,
            PART_PATHNAME, PART_SEARCH, PART_SEARCH_PARAMS, PART_HASH, PART_COUNT };

// The order must match PART, because a name's index here is used as its PART value.
const char16_t* const PartNames[PART_COUNT] = {u"href",     u"origin", u"protocol", u"username",
                                               u"password", u"host",   u"hostname", u"port",
                                               u"pathname", u"search", u"searchParams", u"hash"};

int PartOf(uint16_t id) {
  static uint16_t ids[PART_COUNT];
  // The table is filled once, on the first call; the language makes the initialisation of a local
  // static run once even when threads race to it.
  static bool filled = [] {
    for (int i = 0; i < PART_COUNT; i++) ids[i] = VozuNameID(PartNames[i]);
    return true;
  }();
  (void)filled;
  // Identifier 0 is turned away before the search, so it cannot match a table entry that is itself
  // 0.
  if (!id) return -1;
  for (int i = 0; i < PART_COUNT; i++)
    if (ids[i] == id) return i;
  return -1;
}

void ToUtf8(const char16_t* text, TEXT<char>& out) {
  out.Clear();
  // Null or empty text gives an empty result, and a failed conversion is cleared so that no
  // partial text gets out.
  if (text && *text && !UNCD::EncodeUtf8(text, int(VozuLength(text)), out)) out.Clear();
}

void FromUtf8(const TEXT<char>& bytes, TEXT<char16_t>& out) {
  out.Clear();
  if (bytes.count && !UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(bytes.data), int(bytes.count), out))
    out.Clear();
}

// Parses the address against the page's document address.
bool ParseAddress(VOZU_PAGE* page, const char16_t* address, WURI& uri) {
  TEXT<char> text;
  ToUtf8(address, text);
  const char* base = page ? page->LayAddress() : nullptr;
  // An empty page address counts as no base at all.
  if (base && !*base) base = nullptr;
  uri.Configure(text.count ? text.data : "", base, WURI::Transient);
  return true;
}

// The last address parsed for reading its parts, on this thread: a script
// reading several parts of one URL object parses its address once. Keyed
// by the texts alone (the address and the base it was read against).
struct PARSED {
  TEXT<char16_t> address;
  TEXT<char> base;
  WURI uri;
  bool filled = false;
};
thread_local PARSED LastParsed;

// The reference points into LastParsed, so it is good only until the next ParsedAddress or
// ComposeAddress call on the same thread.
const WURI& ParsedAddress(VOZU_PAGE* page, const char16_t* address) {
  if (!address) address = u"";
  const char* base = page ? page->LayAddress() : "";
  if (!base) base = "";
  long length = VozuLength(address), baseLength = long(strlen(base));
  PARSED& last = LastParsed;
  // The lengths are compared first, so memcmp reads only within both texts.
  bool same = last.filled && last.address.count == length && last.base.count == baseLength &&
              memcmp(last.address.data, address, size_t(length) * sizeof(char16_t)) == 0 &&
              memcmp(last.base.data, base, size_t(baseLength)) == 0;
  if (same) return last.uri;
  // The entry is marked unfilled while its key and parse are replaced. It becomes usable again
  // only if both key texts were copied at full length; otherwise the next call parses afresh.
  last.filled = false;
  last.address.Load(address, length);
  last.base.Load(base, baseLength);
  ParseAddress(page, address, last.uri);
  last.filled = last.address.count == length && last.base.count == baseLength;
  return last.uri;
}

// Exact, case-sensitive equality.
bool Same(const TEXT<char16_t>& name, const char16_t* text) {
  long n = VozuLength(text);
  return name.count == n && (n == 0 || memcmp(name.data, text, size_t(n) * sizeof(char16_t)) == 0);
}

}  // namespace

// Cuts at the last slash and then at the last dot after it: "/a/b.tar.gz" gives folder "/a/", name
// "b.tar" and extension "gz". Without a slash the folder is empty and the name starts at 0.
void VOZU::SplitPathname(const TEXT<char>& value, WURI& uri) {
  long end = value.count;
  long slash = -1;
  for (long i = 0; i < end; i++)
    if (value.data[i] == '/') slash = i;
  uri.folder.Load(value.data, slash + 1);
  long start = slash + 1;
  long dot = -1;
  // A dot in first place does not start an extension, so ".profile" is all name. The search ends
  // at a '?', so dots after it are not considered.
  for (long i = start; i < end && value.data[i] != '?'; i++)
    if (value.data[i] == '.' && i > start) dot = i;
  if (dot < 0) {
    uri.name.Load(value.data + start, end - start);
    uri.extension.Clear();
  } else {
    uri.name.Load(value.data + start, dot - start);
    uri.extension.Load(value.data + dot + 1, end - dot - 1);
  }
}

int VOZU::ExplodeAddress(const char16_t* address, uint16_t id, TEXT<char16_t>& out) {
  int part = PartOf(id);
  // An identifier that names no part returns 0 and leaves out untouched.
  if (part < 0) return 0;
  const WURI& uri = ParsedAddress(page, address);
  TEXT<char> bytes;
  switch (part) {
    case PART_HREF: uri.LayFullAddress(bytes); break;
    case PART_ORIGIN: uri.LayOrigin(bytes); break;
    case PART_PROTOCOL: bytes.Load(uri.scheme).Append(':'); break;
    case PART_USERNAME: bytes.Load(uri.user); break;
    case PART_PASSWORD: bytes.Load(uri.password); break;
    case PART_HOST: uri.LayEndPoint(bytes); break;
    case PART_HOSTNAME: bytes.Load(uri.host); break;
    case PART_PORT: bytes.Load(uri.port); break;
    case PART_PATHNAME: uri.LayFilePath(bytes); break;
    case PART_SEARCH:
    case PART_SEARCH_PARAMS:
      // The mark is added only to a query that has text, so an empty one gives an empty result and
      // not a lone "?". The fragment follows the same rule.
      if (uri.query.count) bytes.Load("?", 1).Append(uri.query);
      break;
    case PART_HASH:
      if (uri.fragment.count) bytes.Load("#", 1).Append(uri.fragment);
      break;
  }
  FromUtf8(bytes, out);
  return 1;
}

int VOZU::ComposeAddress(const char* address, const char* base, TEXT<char16_t>& whole) {
  PARSED& last = LastParsed;
  // The parse is about to be overwritten while the old key still stands, so the entry is switched
  // off first; the early returns below leave it off.
  last.filled = false;
  whole.Clear();
  if (!last.uri.Configure(address ? address : "", base, WURI::Transient)) return 0;
  TEXT<char> full;
  last.uri.LayFullAddress(full);
  FromUtf8(full, whole);
  if (!whole.count) return 0;
  // Kept only where reading the whole again gives the same parts: the whole
  // drops credentials, and escapes may read differently a second time.
  if (last.uri.user.count || last.uri.password.count || whole.Find('%', 0) >= 0) return 1;
  // Keyed as ParsedAddress keys it: the whole is absolute, so the page's
  // address it would be read against changes nothing.
  const char* pageBase = page ? page->LayAddress() : "";
  if (!pageBase) pageBase = "";
  // The key is the resolved text, not the address passed in, because the resolved text is what a
  // later part read will ask about.
  last.address.Load(whole.data, whole.count);
  last.base.Load(pageBase, long(strlen(pageBase)));
  last.filled = last.address.count == whole.count;
  return 1;
}

int VOZU::ImplodeAddress(const char16_t* address, uint16_t id, const char16_t* value, TEXT<char16_t>& out) {
  int part = PartOf(id);
  if (part < 0) return 0;
  WURI uri;
  TEXT<char> given;
  ToUtf8(value, given);
  if (part == PART_HREF) {
    // A new href replaces the whole address and is read without a base, so the old address plays
    // no part.
    uri.Configure(given.count ? given.data : "", nullptr, WURI::Transient);
  } else {
    ParseAddress(page, address, uri);
    switch (part) {
      case PART_PROTOCOL:
        // One trailing colon is accepted, so "HTTP:" and "http" both give the scheme "http".
        if (given.count && given.data[given.count - 1] == ':') given.Cut(given.count - 1);
        uri.scheme.Load(given);
        uri.scheme.SetLower();
        uri.CheckScheme();
        break;
      case PART_USERNAME: uri.user.Load(given); break;
      case PART_PASSWORD: uri.password.Load(given); break;
      case PART_HOSTNAME: uri.host.Load(given); break;
      case PART_PORT: uri.port.Load(given); break;
      case PART_PATHNAME: SplitPathname(given, uri); break;
      case PART_SEARCH:
        // The query is stored without its mark, so "?a=1" and "a=1" have the same effect. The
        // fragment's '#' is handled the same way.
        if (given.count && given.data[0] == '?') given.Discard(0, 1);
        uri.query.Load(given);
        break;
      case PART_HASH:
        if (given.count && given.data[0] == '#') given.Discard(0, 1);
        uri.fragment.Load(given);
        break;
      default: break;  // origin, searchParams and host: the address as parsed
    }
  }
  TEXT<char> bytes;
  uri.LayFullAddress(bytes);
  FromUtf8(bytes, out);
  return 1;
}

// Only these four names change; the match is case-sensitive, and any other name comes back as it
// was.
TEXT<char16_t>& VOZU::DomToHtml(TEXT<char16_t>& name) {
  static const char16_t* const pairs[][2] = {
      {u"htmlFor", u"for"}, {u"className", u"class"}, {u"httpEquiv", u"http-equiv"},
      {u"acceptCharset", u"accept-charset"}};
  for (auto& pair : pairs)
    if (Same(name, pair[0])) return name.Load(pair[1]);
  return name;
}

TEXT<char16_t>& VOZU::HtmlToDom(TEXT<char16_t>& name) {
  static const char16_t* const pairs[][2] = {
      {u"accept_charset", u"acceptCharset"}, {u"accesskey", u"accessKey"},     {u"alink", u"aLink"},
      {u"bgcolor", u"bgColor"},              {u"cellindex", u"cellIndex"},     {u"cellpadding", u"cellPadding"},
      {u"cellspacing", u"cellSpacing"},      {u"choff", u"chOff"},             {u"class", u"className"},
      {u"codebase", u"codeBase"},            {u"codetype", u"codeType"},       {u"colspan", u"colSpan"},
      {u"for", u"htmlFor"},                  {u"frameborder", u"frameBorder"}, {u"http_equiv", u"httpEquiv"},
      {u"ismap", u"isMap"},                  {u"longdesc", u"longDesc"},       {u"marginheight", u"marginHeight"},
      {u"marginwidth", u"marginWidth"},      {u"maxlength", u"maxLength"},     {u"nohref", u"noHref"},
      {u"noresize", u"noResize"},            {u"nowrap", u"noWrap"},           {u"readonly", u"readOnly"},
      {u"rowspan", u"rowSpan"},              {u"tabindex", u"tabIndex"},       {u"usemap", u"useMap"},
      {u"valign", u"vAlign"},                {u"vlink", u"vLink"}};
  // The table's keys are in lower case, so the name is lowered before the search. A name that is
  // not listed comes back lowered: "TITLE" gives "title".
  name.SetLower();
  for (auto& pair : pairs)
    if (Same(name, pair[0])) return name.Load(pair[1]);
  return name;
}

TEXT<char16_t>& VOZU::DomToCss(TEXT<char16_t>& name) {
  // This name needs its own case, since the general rule would turn it into "css-float".
  if (Same(name, u"cssFloat")) return name.Load(u"float");
  // Each capital adds one hyphen, so counting them gives the exact size: "backgroundColor" has 15
  // units and one capital, and "background-color" has 16.
  long capitals = 0;
  for (long i = 0; i < name.count; i++)
    if (name.data[i] >= 'A' && name.data[i] <= 'Z') capitals++;
  if (!capitals) return name;
  TEXT<char16_t> out;
  // When the memory cannot be had, the name comes back empty, not half converted.
  if (!out.Allocate(name.count + capitals, 0)) return name.Clear();
  long j = 0;
  for (long i = 0; i < name.count; i++) {
    char16_t c = name.data[i];
    if (c >= 'A' && c <= 'Z') {
      out.data[j++] = u'-';
      c = char16_t(c | 0x20);
    }
    out.data[j++] = c;
  }
  name.Take(out);
  return name;
}

TEXT<char16_t>& VOZU::CssToDom(TEXT<char16_t>& name) {
  // The text is rewritten in place, which works because j never passes i. Capitals are lowered
  // unless an underscore stands before them, and the underscores are dropped: "BACKGROUND_COLOR"
  // gives "backgroundColor".
  long j = 0;
  bool keep = false;
  for (long i = 0; i < name.count; i++) {
    char16_t c = name.data[i];
    if (c == u'_') {
      keep = true;
      continue;
    }
    name.data[j++] = keep ? c : (c >= 'A' && c <= 'Z' ? char16_t(c | 0x20) : c);
    keep = false;
  }
  return name.Cut(j);
}
