// Navigation started by page scripts (window.open, location changes): the
// address resolved against the page, the window features read, the user's
// script settings applied, a question asked when they say so, and the
// navigation handed to the page. A refusal is reported to the script
// console with the address, never with the user information of an address.
#pragma once
#include <cstdint>

#include "core/Text.h"

class VOZU;
class VOZU_PAGE;

// Flags of a script navigation.
enum : unsigned {
  JS_FETCH_USER_ACTION = 0x10000,
  JS_FETCH_NEW_WINDOW = 0x8000000,
  JS_FETCH_UNCHECKED = 0x20000000,
  JS_FETCH_OPEN = 0x8080008,  // what open() asks for
  JS_FETCH_ANCHOR = 8192,     // the fetch mode handed to the page
  JS_FETCH_HELD = 0x80000000u,  // follow returns the document held; opened lets it go
};

// Window flags read from the features text.
enum : unsigned {
  JS_WINDOW_FIXED_SIZE = 0x1000000,
  JS_WINDOW_NO_SCROLL_BARS = 0x2000000,
};

// The largest width or height a features text can ask for.
constexpr long JS_WINDOW_SIDE_LIMIT = 65535;

// The user's script settings (the scripts page of the preferences).
struct JS_SCRIPT_SETTINGS {
  uint8_t allowRedirect = 1;     // "Allow scripts to redirect to a new address"
  uint8_t warnRedirect = 0;      // "Warn upon redirection by scripts"
  uint8_t openEmergent = 1;      // "Allow scripts to open emergent pages"
  uint8_t doNotTrack = 0;        // the do-not-track setting pages may read
};
JS_SCRIPT_SETTINGS& JsScriptSettings();

// What a page answers for script navigation; the documents layer sets it,
// tests set their own. follow returns the new document or null; confirm
// returns 1 for yes, 0 for no, -1 when the page has no window to ask over;
// unsolicited says whether the page lets scripts open pages without a user
// action.
struct JS_NAVIGATION_HOOKS {
  void* (*follow)(VOZU_PAGE* page, const char* address, unsigned fetch, unsigned flags, const char16_t* target,
                  unsigned size, unsigned windowFlags);
  int (*confirm)(VOZU_PAGE* page, const char16_t* question);
  int (*unsolicited)(VOZU_PAGE* page);
  // The live serial (VOZU::FindLive) of the script host of a document
  // follow returned held (JS_FETCH_HELD), when it is an HTML page that has
  // not failed and has a script host; 0 otherwise. Lets the document go.
  // The page itself may go on its own thread any time after: it is reached
  // by the serial only. A follow that honours JS_FETCH_HELD has this hook.
  uint64_t (*opened)(void* document);
};
void RegisterScriptNavigation(const JS_NAVIGATION_HOOKS* hooks);

// The window features of a text: size word (width x 65536 + height, each
// clamped to 65535) and window flags.
void JsReadWindowFeatures(const char16_t* features, unsigned& size, unsigned& windowFlags);
// Follows or refuses a navigation; the new document, or null.
void* JsFetchDocument(VOZU* host, VOZU_PAGE* target, const TEXT<char16_t>& address, const char16_t* targetName,
                      const char16_t* features, unsigned flags);
// Follows open()'s navigation; the live serial of the opened page's script
// host, 0 when nothing that scripts reach was opened.
uint64_t JsOpenDocument(VOZU* host, VOZU_PAGE* target, const TEXT<char16_t>& address, const char16_t* targetName,
                        const char16_t* features);
// Tests only: called by open() right after its navigation returned, before
// the opened page is looked up.
extern void (*JsOpenFollowedHook)();
// The address of a text resolved against the page's document address; false
// when it does not resolve.
bool JsResolveAgainstPage(VOZU_PAGE* page, const char16_t* text, TEXT<char16_t>& out);
