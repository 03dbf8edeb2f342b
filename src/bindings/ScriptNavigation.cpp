/*
 * Decides whether a page script may navigate, and hands what is allowed to the registered hooks.
 * JsFetchDocument is the centre: it resolves the address, reads the window features, picks a rule
 * from the flags and settings, then either reports a refusal or calls follow. JsOpenDocument goes
 * through it with the flags of open() and passes the held document on to the opened hook. The hook
 * table and the settings are shared by all callers, and nothing is followed until hooks are
 * registered.
 */
#include "bindings/ScriptNavigation.h"

#include <cstring>

#include "core/Unicode.h"
#include "core/Uri.h"
#include "host/ScriptHost.h"

namespace {

const JS_NAVIGATION_HOOKS* Hooks = nullptr;

const char16_t kQuestion[] = u"Accept redirection to this address ? \n\n\r%ls\n ";
const char16_t kRedirectRefused[] = u"redirection not allowed";
const char16_t kPopupRefused[] = u"popup window blocked";
const char kNoAddress[] = "about:*";

char16_t Lower(char16_t c) { return c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c; }

bool IsSpace(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The position just after the first occurrence of key (ASCII case ignored), or -1.
long FindKey(const TEXT<char16_t>& text, const char* key) {
  long size = 0;
  while (key[size]) size++;
  // A text shorter than the key fails this test at once and gives -1. Only the text is lowered, so
  // the key must be passed in lower case.
  for (long at = 0; at + size <= text.count; at++) {
    long i = 0;
    while (i < size && Lower(text.data[at + i]) == char16_t(key[i])) i++;
    if (i == size) return at + size;
  }
  return -1;
}

// An optional sign and decimal digits, clamped to the window side limit.
long ReadSide(const TEXT<char16_t>& text, long at) {
  if (at < 0) return 0;
  bool negative = false;
  if (at < text.count && (text.data[at] == '-' || text.data[at] == '+')) negative = text.data[at++] == '-';
  long value = 0;
  while (at < text.count && text.data[at] >= '0' && text.data[at] <= '9') {
    // Once the value is past the limit, further digits are skipped rather than added, so a long
    // run cannot overflow: 7000000 stops growing at 70000 and is clamped to 65535 below.
    if (value <= JS_WINDOW_SIDE_LIMIT) value = value * 10 + (text.data[at] - '0');
    at++;
  }
  // A minus sign is read but gives 0, the same answer as a missing key.
  if (negative) return 0;
  return value > JS_WINDOW_SIDE_LIMIT ? JS_WINDOW_SIDE_LIMIT : value;
}

bool SaysNo(const TEXT<char16_t>& text, long at) {
  // Only the first character after the key decides, so "0", "no" and "False" all count as a no. A
  // missing key or an empty value at the end of the text does not.
  if (at < 0 || at >= text.count) return false;
  char16_t c = text.data[at];
  return c == '0' || c == 'F' || c == 'N' || c == 'f' || c == 'n';
}

// The address as the console and the question show it: no user information.
TEXT<char16_t> Shown(const WURI& address) {
  TEXT<char16_t> out;
  if (!address.entry.IsValid()) return out;
  // The user and password are blanked on a copy, because the caller still navigates with the full
  // address.
  WURI bare = address;
  bare.user.Load("", 0);
  bare.password.Load("", 0);
  TEXT<char> full;
  bare.LayFullAddress(full);
  if (full.count) UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(full.data), int(full.count), out);
  return out;
}

void Refuse(VOZU* host, const WURI& address, unsigned flags) {
  TEXT<char16_t> line((flags & JS_FETCH_NEW_WINDOW) ? kPopupRefused : kRedirectRefused);
  line.Append(u" (");
  line.Append(Shown(address));
  line.Append(u")");
  host->Report(line.data, nullptr);
}

bool Ask(VOZU_PAGE* target, const WURI& address) {
  if (!address.entry.IsValid() || !Hooks || !Hooks->confirm) return false;
  TEXT<char16_t> question;
  // The placeholder is found by hand and the question joined from three pieces, so the text is
  // never used as a format string and percent signs in the address stay as they are.
  const char16_t* mark = kQuestion;
  while (*mark && !(mark[0] == '%' && mark[1] == 'l' && mark[2] == 's')) mark++;
  question.Load(kQuestion, mark - kQuestion);
  question.Append(Shown(address));
  if (*mark) question.Append(mark + 3);
  // Only 1 is a yes; the -1 of a page without a window counts as a refusal.
  return Hooks->confirm(target, question.data) == 1;
}

}  // namespace

JS_SCRIPT_SETTINGS& JsScriptSettings() {
  static JS_SCRIPT_SETTINGS settings;
  return settings;
}

// Keeps the pointer, not a copy, so the table must stay alive while it is registered.
void RegisterScriptNavigation(const JS_NAVIGATION_HOOKS* hooks) { Hooks = hooks; }

void (*JsOpenFollowedHook)() = nullptr;

uint64_t JsOpenDocument(VOZU* host, VOZU_PAGE* target, const TEXT<char16_t>& address, const char16_t* targetName,
                        const char16_t* features) {
  void* document = JsFetchDocument(host, target, address, targetName, features, JS_FETCH_OPEN | JS_FETCH_HELD);
  return document && Hooks && Hooks->opened ? Hooks->opened(document) : 0;
}

void JsReadWindowFeatures(const char16_t* features, unsigned& size, unsigned& windowFlags) {
  size = 0;
  windowFlags = 0;
  if (!features) return;
  TEXT<char16_t> text;
  // White space is dropped first, so "width = 300" is found by the key "width=".
  for (const char16_t* c = features; *c; c++)
    if (!IsSpace(*c)) text.Append(int(*c));
  long width = ReadSide(text, FindKey(text, "width="));
  long height = ReadSide(text, FindKey(text, "height="));
  // Each side fits in 16 bits, so the height cannot spill into the width: 300 by 200 gives 300 x
  // 65536 + 200 = 19661000.
  size = unsigned(width) * 65536u + unsigned(height);
  if (SaysNo(text, FindKey(text, "resizable="))) windowFlags |= JS_WINDOW_FIXED_SIZE;
  if (SaysNo(text, FindKey(text, "scrollbars="))) windowFlags |= JS_WINDOW_NO_SCROLL_BARS;
}

void* JsFetchDocument(VOZU* host, VOZU_PAGE* target, const TEXT<char16_t>& address, const char16_t* targetName,
                      const char16_t* features, unsigned flags) {
  if (!host || !target || !host->page) return nullptr;
  WURI resolved;
  if (address.count > 0) {
    TEXT<char> utf8;
    if (UNCD::EncodeUtf8(address.data, int(address.count), utf8) && utf8.data &&
        !resolved.Configure(utf8.data, host->page->LayAddress(), 0))
      resolved = WURI();
  }
  unsigned size = 0, windowFlags = 0;
  JsReadWindowFeatures(features, size, windowFlags);
  if (host->userInitiated) flags |= JS_FETCH_USER_ACTION;
  const JS_SCRIPT_SETTINGS& settings = JsScriptSettings();
  // The order matters. Unchecked navigations pass before any setting is read. New windows depend
  // on openEmergent after a user action and on the page's unsolicited hook otherwise, and they
  // skip the redirect settings. What remains is a redirect, where the question is asked only if
  // redirects are allowed and the warning is on.
  bool follow;
  if (flags & JS_FETCH_UNCHECKED)
    follow = true;
  else if (flags & JS_FETCH_NEW_WINDOW)
    follow = host->userInitiated ? settings.openEmergent != 0
                                 : Hooks && Hooks->unsolicited && Hooks->unsolicited(target) == 1;
  else if (!settings.allowRedirect)
    follow = false;
  else if (!settings.warnRedirect)
    follow = true;
  else
    follow = Ask(target, resolved);
  if (!follow) {
    Refuse(host, resolved, flags);
    return nullptr;
  }
  if (!Hooks || !Hooks->follow) return nullptr;
  TEXT<char> full;
  // An address that is empty or did not resolve leaves this text empty, and follow then gets
  // kNoAddress instead. The text is local, so the pointer passed is good only during the call.
  if (resolved.entry.IsValid()) resolved.LayFullAddress(full);
  return Hooks->follow(target, full.count ? full.data : kNoAddress, JS_FETCH_ANCHOR, flags, targetName, size,
                       windowFlags);
}

bool JsResolveAgainstPage(VOZU_PAGE* page, const char16_t* text, TEXT<char16_t>& out) {
  if (!page || !text) return false;
  TEXT<char> utf8, full;
  TEXT<char16_t> given(text);
  const char* base = page->LayAddress();
  // The empty text resolves to the document's own address.
  if (!given.count) return UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(base), int(strlen(base)), out) != 0;
  if (!UNCD::EncodeUtf8(given.data, int(given.count), utf8)) return false;
  WURI address;
  if (!address.Configure(utf8.data, base, 0)) return false;
  address.LayFullAddress(full);
  return full.count && UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(full.data), int(full.count), out);
}
