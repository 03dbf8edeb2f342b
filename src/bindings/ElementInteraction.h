// Element methods that act through the page: canvas export, geometry and
// scrolling, focus, form controls, clicks, media, and an anchor's string.
#pragma once
#include "Script.h"
#include "core/Text.h"

class VOZU_PAGE;
class VOZU;
class HTML_ELMT;

// Flags handed to the page.
enum : unsigned {
  JS_SCROLL_IF_HIDDEN = 0x100,      // scrollIntoView leaves a visible element alone
  JS_SUBMIT_ACTIVATED = 0x200000,   // submit() from an activation event
  JS_WIDGET_REDRAW = 0x10000,       // a widget change redraws it
};
// Media commands.
enum : int { JS_MEDIA_PAUSE = 1373, JS_MEDIA_PLAY = 1374 };

// What the page does for element methods; the documents layer sets them,
// tests their own. A missing hook leaves the method without effect.
struct JS_ELEMENT_HOOKS {
  // Scrolls an element's own box; makes an element visible.
  void (*scroll)(VOZU_PAGE* page, HTML_ELMT* element, long x, long y, unsigned mode);
  void (*reveal)(VOZU_PAGE* page, HTML_ELMT* element, unsigned flags);
  // A left-button press and release at a point of the page.
  void (*press)(VOZU_PAGE* page, long x, long y);
  void (*selectAll)(VOZU_PAGE* page, HTML_ELMT* element);
  void (*submit)(VOZU_PAGE* page, HTML_ELMT* form, unsigned flags);
  void (*reset)(VOZU_PAGE* page, HTML_ELMT* form);
  // Whether an element carries the activation flag.
  bool (*activated)(HTML_ELMT* element);
  void (*media)(VOZU_PAGE* page, HTML_ELMT* element, int command);
  // The script host of the page a frame element shows, made when needed.
  VOZU* (*subpage)(VOZU_PAGE* page, HTML_ELMT* frame);
};
void RegisterElementHooks(const JS_ELEMENT_HOOKS* hooks);
const JS_ELEMENT_HOOKS& JsElementHooks();

void JsElementGrantPainter(sxMachine* the);
void JsElementMakeBlob(sxMachine* the);
void JsElementEncodeImage(sxMachine* the);
void JsElementCaptureStream(sxMachine* the);
void JsElementToOffscreen(sxMachine* the);
void JsElementClientRects(sxMachine* the);
void JsElementClientRect(sxMachine* the);
void JsElementScrollTo(sxMachine* the);
void JsElementSetViewable(sxMachine* the);
void JsElementFullscreen(sxMachine* the);
void JsElementFocus(sxMachine* the);
void JsElementBlur(sxMachine* the);
void JsElementSelect(sxMachine* the);
void JsElementAddOption(sxMachine* the);
void JsElementClick(sxMachine* the);
void JsElementSubmitForm(sxMachine* the);
void JsElementResetForm(sxMachine* the);
void JsElementRescan(sxMachine* the);
void JsElementPlay(sxMachine* the);
void JsElementPause(sxMachine* the);
void JsElementToString(sxMachine* the);
