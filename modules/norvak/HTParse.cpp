/*
 * Splits addresses into scheme, host, path and fragment, completes one address against another,
 * and rewrites them in canonical or relative form. HTParse scans private copies of both texts,
 * drops the base parts that the name overrides, and appends the parts the mask asks for to a new
 * buffer. HTSimplify works in place on the caller's text, first the host and then the path
 * segments, which is possible because no step makes the text longer. No state is kept between
 * calls.
 */
#include "HTParse.h"

#include <cstdlib>
#include <cstring>

#include "HTString.h"
#include "HTTrace.h"

namespace {
// The five parts of an address, each pointing into a working copy or null.
struct HTURI {
  char* access = nullptr;
  char* host = nullptr;
  char* absolute = nullptr;  // path after its leading "/"
  char* relative = nullptr;
  char* fragment = nullptr;
};

char* NullIfEmpty(char* p) { return p && *p ? p : nullptr; }

// Splits a working copy in place; white space is closed up first.
void Scan(char* name, HTURI* parts) {
  char* q = name;
  for (char* p = name; *p; p++)
    if (!HT_isSpace(static_cast<unsigned char>(*p))) *q++ = *p;
  *q = '\0';

  char* after = name;
  for (;;) {
    char* p = after;
    while (*p && *p != '/' && *p != '#' && *p != '?' && *p != '.' && *p != ':') p++;
    if (*p != ':') break;
    *p = '\0';
    bool skip = !strcasecomp(after, "URL");
    if (!skip) parts->access = NullIfEmpty(after);
    after = p + 1;
    if (!skip) break;
  }

  // The fragment is cut off before host and path are looked for, so a "/" behind the "#" cannot be
  // taken for a path.
  if (char* hash = strchr(after, '#')) {
    *hash = '\0';
    parts->fragment = NullIfEmpty(hash + 1);
  }
  if (after[0] == '/' && after[1] == '/') {
    char* host = after + 2;
    char* slash = strchr(host, '/');
    if (slash) {
      *slash = '\0';
      after = slash;
    } else {
      // With no slash after the host this is the end of the text, and both path parts come out
      // null below.
      after = host + strlen(host);
    }
    parts->host = NullIfEmpty(host);
    if (slash) {
      parts->absolute = NullIfEmpty(slash + 1);
      return;
    }
  }
  if (*after == '/')
    parts->absolute = NullIfEmpty(after + 1);
  else
    parts->relative = NullIfEmpty(after);
}

char* Append(char* end, const char* text) {
  size_t n = strlen(text);
  memcpy(end, text, n + 1);
  return end + n;
}
}  // namespace

char* HTParse(const char* name, const char* base, int mask) {
  if (!name || !*name) return nullptr;
  size_t nameLen = strlen(name), baseLen = base ? strlen(base) : 0;
  char* given = strdup(name);
  char* related = baseLen ? strdup(base) : nullptr;
  // The parts together are no longer than the two texts, and at most six separator characters and
  // the terminator are added, so Append needs no bounds check.
  char* result = static_cast<char*>(malloc(2 * (nameLen + baseLen) + 8));
  if (!given || (baseLen && !related) || !result) {
    free(given);
    free(related);
    free(result);
    return nullptr;
  }
  HTURI g, r;
  Scan(given, &g);
  if (related) Scan(related, &r);

  // The base only helps within its own scheme; under another scheme none of its other parts may
  // leak into the result.
  if (g.access && r.access && strcmp(g.access, r.access)) r.host = r.absolute = r.relative = r.fragment = nullptr;
  // "host.domain/path" against a base that is only a scheme. A name with a
  // scheme of its own ("news:group", "mailto:x") is never read as a host.
  if (g.relative && !g.access && !g.host && r.access && !r.host && !r.absolute) {
    g.host = g.relative;
    g.relative = nullptr;
    if (char* slash = strchr(g.host + 1, '/')) {
      *slash = '\0';
      g.absolute = NullIfEmpty(slash + 1);
    }
  }
  if (g.host && r.host && strcmp(g.host, r.host)) r.absolute = r.relative = r.fragment = nullptr;
  // A base fragment belongs to the base's own path, so it goes as soon as the name brings a path.
  if ((g.absolute || g.relative) && (r.absolute || r.relative)) r.fragment = nullptr;
  if (g.absolute) r.relative = nullptr;
  if (g.relative && r.absolute) {
    if (char* query = strchr(r.absolute, '?')) *query = '\0';
    if (char* slash = strrchr(r.absolute, '/'))
      *slash = '\0';
    else
      r.absolute = nullptr;
  }

  bool punct = mask & PARSE_PUNCTUATION;
  char* end = result;
  *end = '\0';
  const char* access = g.access ? g.access : r.access;
  if ((mask & PARSE_ACCESS) && access) {
    end = Append(end, access);
    if (punct) end = Append(end, ":");
  }
  const char* host = g.host ? g.host : r.host;
  bool hostWritten = (mask & PARSE_HOST) && host;
  if (hostWritten) {
    // Separators are written on request or when something stands before them. PARSE_HOST alone
    // therefore gives "h:80" and not "//h:80".
    if (punct || end != result) end = Append(end, "//");
    end = Append(end, host);
  }
  if (mask & PARSE_PATH) {
    const char* absolute = g.absolute ? g.absolute : r.absolute;
    const char* relative = g.relative ? g.relative : r.relative;
    if (absolute) {
      if (punct || end != result) end = Append(end, "/");
      end = Append(end, absolute);
    }
    // A "/" joins a relative path to a host or a directory, never to a
    // bare scheme ("news:group" stays as it is).
    if (relative) {
      if (absolute || hostWritten) end = Append(end, "/");
      end = Append(end, relative);
    }
    if (!absolute && !relative) end = Append(end, "/");
  }
  const char* fragment = g.fragment ? g.fragment : r.fragment;
  if ((mask & PARSE_ANCHOR) && fragment) {
    if (punct || end != result) end = Append(end, "#");
    end = Append(end, fragment);
  }
  free(given);
  free(related);
  // Gives back the unused room; if that fails, the larger block is still valid and is returned
  // instead.
  char* copy = static_cast<char*>(realloc(result, size_t(end - result) + 1));
  return copy ? copy : result;
}

// Absolute means that a ":" comes before any "/", "?" or "#": "news:x" is, "a/b:c" is not.
int HTURL_isAbsolute(const char* address) {
  if (!address) return 0;
  for (const char* p = address; *p; p++) {
    if (*p == ':') return 1;
    if (*p == '/' || *p == '?' || *p == '#') return 0;
  }
  return 0;
}

namespace {
// Removes n bytes at p, closing up the rest of the text.
void Cut(char* p, size_t n) { memmove(p, p + n, strlen(p + n) + 1); }

bool AtHostEnd(const char* p) { return !*p || *p == '/'; }

// Lower-cases the host after "://", drops a trailing "." of the name, an
// empty port and the scheme's default port. Returns where the path starts.
char* CanonicalHost(char* host, const char* scheme, size_t schemeLen) {
  char* end = host;
  while (*end && *end != '/') end++;
  // User information before the "@" keeps its case; lower-casing starts behind it.
  if (char* at = static_cast<char*>(memchr(host, '@', size_t(end - host)))) host = at + 1;
  for (char* p = host; p < end; p++) *p = char(HT_lower(static_cast<unsigned char>(*p)));
  char* colon = static_cast<char*>(memchr(host, ':', size_t(end - host)));
  char* nameEnd = colon ? colon : end;
  if (nameEnd > host && nameEnd[-1] == '.') {
    Cut(nameEnd - 1, 1);
    // Cut has moved the rest of the text one place left, so the pointers behind the dot must
    // follow.
    nameEnd--;
    end--;
    if (colon) colon--;
  }
  if (!colon) return end;
  struct DEFAULT_PORT {
    const char* scheme;
    const char* port;
  };
  static const DEFAULT_PORT kDefaults[] = {{"http", ":80"}, {"gopher", ":70"}, {"ftp", ":21"}};
  size_t cut = 0;
  if (AtHostEnd(colon + 1)) {
    cut = 1;
  } else {
    for (const DEFAULT_PORT& d : kDefaults) {
      size_t sn = strlen(d.scheme), pn = strlen(d.port);
      // AtHostEnd makes the whole port count: ":80" does not match the front of ":8080".
      if (schemeLen >= sn && !strncmp(scheme, d.scheme, sn) && !strncmp(colon, d.port, pn) && AtHostEnd(colon + pn))
        cut = pn;
    }
  }
  if (cut) {
    Cut(colon, cut);
    end -= cut;
  }
  return end;
}

// Simplifies the segments of [start, end): "." goes, ".." takes the segment
// before it, runs of "/" close up and leading "/.." segments go. The result
// is never longer, so it is written back in place.
void SimplifySegments(char* start, char* end, bool atTextStart) {
  size_t len = size_t(end - start);
  char* out = static_cast<char*>(malloc(len + 1));
  if (!out) return;
  char* o = out;
  const char* p = start;
  // A "/." that opens the whole text is copied and stays out of the folding, so "/./a/../b"
  // becomes "/./b".
  if (atTextStart && len >= 2 && p[0] == '/' && p[1] == '.' && (len == 2 || p[2] == '/')) {
    *o++ = '/';
    *o++ = '.';
    p += 2;
  }
  bool leading = p < end && *p == '/';
  char* segStart = o + (leading ? 1 : 0);
  if (leading) *o++ = '/';
  // Offsets of the written segments, so ".." can take the last one away.
  size_t stackCap = len / 2 + 2, depth = 0;
  // Each segment needs a character and a "/" from its neighbour, so half the length and two spare
  // slots hold them all. If memory runs out, the text stays as it was.
  size_t* stack = static_cast<size_t*>(malloc(stackCap * sizeof(size_t)));
  if (!stack) {
    free(out);
    return;
  }
  bool trailing = false;
  while (p < end) {
    while (p < end && *p == '/') p++;
    if (p >= end) break;
    const char* s = p;
    while (p < end && *p != '/') p++;
    size_t n = size_t(p - s);
    trailing = p < end;
    if (n == 1 && s[0] == '.') {
      trailing = true;
      continue;
    }
    if (n == 2 && s[0] == '.' && s[1] == '.') {
      trailing = true;
      // A ".." removes the last written segment unless that is itself a kept "..". So "/a/b/../c"
      // becomes "/a/c", while "../.." keeps both.
      if (depth && !(o - (out + stack[depth - 1]) == 2 && !memcmp(out + stack[depth - 1], "..", 2))) {
        o = out + stack[--depth];
        if (o > segStart) o--;  // the "/" before the segment
        continue;
      }
      // An absolute path cannot climb above its root, so the ".." is dropped there; a relative
      // path keeps it.
      if (leading && !depth) continue;
      trailing = p < end;  // a kept ".." ends with a "/" only when one followed
    }
    if (o > segStart) *o++ = '/';
    stack[depth++] = size_t(o - out);
    memcpy(o, s, n);
    o += n;
  }
  // A path that ended in "/", "." or a removed ".." still names a directory: "/a/b/.." becomes
  // "/a/".
  if (trailing && o > segStart && o[-1] != '/') *o++ = '/';
  free(stack);
  size_t outLen = size_t(o - out);
  memcpy(start, out, outLen);
  free(out);
  // Whatever follows the path, such as a query, moves up to the shortened end.
  if (start + outLen != end) memmove(start + outLen, end, strlen(end) + 1);
}
}  // namespace

// Edits the text in place and returns the same pointer, so the caller must pass writable memory
// and gets nothing new to free.
char* HTSimplify(char** address) {
  if (!address || !*address) return address ? *address : nullptr;
  char* text = *address;
  char* path;
  if (char* sep = strstr(text, "://")) {
    for (char* p = text; p < sep; p++) *p = char(HT_lower(static_cast<unsigned char>(*p)));
    char* last = sep;
    while (char* next = strstr(last + 3, "://")) last = next;
    path = CanonicalHost(last + 3, text, size_t(sep - text));
  } else if (char* sep2 = strstr(text, ":/")) {
    path = sep2 + 2;
  } else {
    path = text;
  }
  // A news address has no path segments. A group name is lower-cased whole, a message identifier
  // only from its "@" on: "news:Ab@Host" becomes "news:Ab@host".
  if (!(path[0] == '/' && path[1] == '/') && !strncmp(path, "news:", 5)) {
    char* at = strchr(path + 5, '@');
    for (char* p = at ? at : path + 5; *p; p++) *p = char(HT_lower(static_cast<unsigned char>(*p)));
    return text;
  }
  // An opening "//" survives because folding starts at its second slash: "//h/a/../b" becomes
  // "//h/b".
  if (path[0] == '/' && path[1] == '/') path++;
  char* end = path + strcspn(path, ";?#");
  SimplifySegments(path, end, path == text);
  HTTRACE(SHOW_URI_TRACE, "HTSimplify.. %s\n", text);
  return text;
}

char* HTRelative(const char* address, const char* base) {
  if (!address) return nullptr;
  if (!base) return strdup(address);
  const char* p = address;
  const char* q = base;
  const char* afterColon = nullptr;
  const char* lastSlash = nullptr;
  int slashes = 0;
  for (; *p && *p == *q; p++, q++) {
    if (*p == ':' && !afterColon) afterColon = p + 1;
    if (*p == '/') {
      lastSlash = p;
      slashes++;
    }
  }
  if (!afterColon) return strdup(address);
  if (slashes < 3) return strdup(afterColon);
  int levels = 0;
  for (const char* b = q; *b && *b != '#' && *b != ';' && *b != '?'; b++)
    if (*b == '/') levels++;
  if (!*q && *p == '/') {
    char* result = static_cast<char*>(malloc(strlen(p) + 2));
    if (!result) return nullptr;
    result[0] = '.';
    strcpy(result + 1, p);
    return result;
  }
  const char* rest = lastSlash + 1;
  size_t n = strlen(rest);
  char* result = static_cast<char*>(malloc(size_t(levels) * 3 + n + 3));
  if (!result) return nullptr;
  char* o = result;
  for (int i = 0; i < levels; i++) o = Append(o, "../");
  o = Append(o, rest);
  // An address that is the base's own directory leaves nothing to write, and an empty text would
  // not name it.
  if (o == result) Append(o, "./");
  return result;
}

// Cuts the text at the first character that is not a tab, printable ASCII or 0xA0 to 0xFE, and
// returns 1 if it did. A CR or LF and all that follows it are thus gone.
int HTCleanTelnetString(char* text) {
  if (!text) return 0;
  for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p; p++) {
    unsigned char c = *p;
    if (c == '\t' || (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFE)) continue;
    *p = '\0';
    return 1;
  }
  return 0;
}
