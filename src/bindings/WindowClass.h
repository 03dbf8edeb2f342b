// The Window class: the page's global object. Its methods (timers, dialogs,
// listeners, messages, Base64, random values, computed style, selection,
// scrolling, logging) stand as global functions; its property hooks answer
// the window's geometry, the objects reached from it, the handler
// properties, elements by id and the alias constructors.
#pragma once
#include "Objects.h"
#include "Script.h"
#include "core/Text.h"

class VOZU_PAGE;
class VOZU;
class HTML_NODE;
class HTML_ELMT;

// State bits a page owner answers.
enum : unsigned {
  JS_PAGE_SHOWN = 0x1,    // between the page's session opening and closing
  JS_PAGE_LOADED = 0x2,   // past its loaded state
  JS_PAGE_VIEWED = 0x4,   // has a layer whose panel is shown in a view
  JS_PAGE_FOCUSED = 0x8,  // its layer has the focus
  JS_PAGE_WORKER = 0x10,  // the document runs a worker's script
  JS_PAGE_INTERACTIVE = 0x20,  // has run its scripts after parsing
  JS_PAGE_COMPLETE = 0x40,     // has finished loading
};

// Dialog forms and their result codes.
enum : int {
  JS_FORM_NOTICE = 1,
  JS_FORM_QUESTION = 2,
  JS_NOTICE_RESULT = 1806,
  JS_QUESTION_RESULT = 1807,
  JS_NOTICE_PLACEMENT = 0x10,
  JS_QUESTION_PLACEMENT = 0x18,
  JS_ASK_PLACEMENT = 0x8,  // the navigation question, at the pointer
  JS_ANSWER_YES = 0x1,
};

// View messages posted for a page's layer.
enum : unsigned {
  JS_VIEW_STATUS = 268,
  JS_VIEW_ATTENTION = 273,
  JS_VIEW_CLOSE_LAYER = 274,
};

// Viewport modes of scrollTo and scrollBy.
enum : unsigned {
  JS_SCROLL_TO = 0x2000,
  JS_SCROLL_BY = 0x4000,
};

// The caption separator of a dialog text: caption, U+000B, message.
constexpr char16_t JS_DIALOG_CAPTION_END = u'\x0B';

// What the page's owner answers for its window. The documents layer sets
// them; tests set their own. A missing hook answers as a page without a
// window: not shown, no layer, no composer.
struct JS_WINDOW_HOOKS {
  unsigned (*state)(VOZU_PAGE* page);
  // Runs a dialog form with its text and waits until it closes; the
  // result bits the form reported, -1 when none could be shown.
  int (*dialog)(VOZU_PAGE* page, int form, const char16_t* text, long length, unsigned placement, int code);
  // Posts a view message to the view of the page layer's panel: word is
  // the layer's identifier (0 for none); text is the status text.
  void (*post)(VOZU_PAGE* page, unsigned message, int word, const char16_t* text, long length);
  // The composer's scroll position and viewport size; false without one.
  bool (*viewport)(VOZU_PAGE* page, long& x, long& y, long& width, long& height);
  void (*scroll)(VOZU_PAGE* page, long x, long y, unsigned mode);
  // Moves the page's layer in its panel.
  void (*move)(VOZU_PAGE* page, long x, long y);
  // The area of the page's layer (which 0) or of its panel (which 1) as
  // left, top, right, bottom; false when there is none.
  bool (*area)(VOZU_PAGE* page, int which, long* edges);
  // The caption of a top page's layer; false without a layer.
  bool (*caption)(VOZU_PAGE* page, TEXT<char16_t>& text);
  void (*setCaption)(VOZU_PAGE* page, const char16_t* text, long length);
  // Gives the focus to an element of a page (a frame element in its parent).
  void (*focalize)(VOZU_PAGE* page, HTML_ELMT* element);
  // Reloads the page's document; flags as PAGE::Reload takes them.
  void (*reload)(VOZU_PAGE* page, unsigned flags);
  // The program clock: seconds since 1970 and microseconds.
  void (*now)(long& seconds, long& micros);
};
void RegisterWindowHooks(const JS_WINDOW_HOOKS* hooks);
const JS_WINDOW_HOOKS& JsWindowHooks();
// The page state bits of a page (0 for none).
unsigned JsPageState(VOZU_PAGE* page);
// What close(), focus() and blur() do for a page's window.
void JsCloseWindow(VOZU_PAGE* page);
void JsFocusWindow(VOZU_PAGE* page);
void JsBlurWindow(VOZU_PAGE* page);
// postMessage with the frame's arguments, to the window of host.
void JsPostMessage(sxMachine* the, VOZU* host);

// getRandomValues refuses views longer than this many bytes.
constexpr long JS_RANDOM_LIMIT = 65536;
// Window properties find elements by identifiers up to this length.
constexpr int32_t JS_WINDOW_ID_LIMIT = 24;
// Timers pass at most this many extra arguments.
constexpr int JS_TIMER_ARGUMENTS = 16;

extern const sxClassRecord _JsGlobalClass;

void JsGlobalGetProperty(sxMachine* the);
void JsGlobalSetProperty(sxMachine* the);
void JsGlobalResolveSpecies(sxMachine* the);
// The window's own accessor properties, made once a page's global exists.
void JsBuildWindowAccessors(sxMachine* the);
// Handler properties ("on" + an event of the hook table) of a node: the
// hook of a name (0 for none), the handler read (undefined when none was
// set), and an assignment (a function or object installs, a non-empty text
// compiles, anything else removes; always handled).
unsigned JsHookOfName(const sxUnit* name, int32_t length);
void JsGetHandlerProperty(sxMachine* the, VOZU* host, HTML_NODE* node, unsigned hook);
void JsSetHandlerProperty(sxMachine* the, VOZU* host, HTML_NODE* node, unsigned hook, const sxUnit* name);
// The text of a page document's title, white space collapsed.
void JsDocumentTitle(HTML_NODE* root, TEXT<char16_t>& title);
