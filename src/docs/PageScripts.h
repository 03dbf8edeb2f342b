// What a page needs from the layers above it, declared here and set by them:
// its script host (a page part answering PAGE_SCRIPTS), the navigator that
// fetches its linked documents (PAGE_NAVIGATION) and its scripts' requests
// (PAGE_SCRIPT_TRAFFIC), the cookies its scripts
// read and write (PAGE_COOKIES), and the settings that
// switch scripts, styles, forms and pictures on and off (PageSettings).
#pragma once
#include <cstdint>

#include "core/Nodes.h"
#include "core/Text.h"
#include "core/Uri.h"
#include "style/ElementConfigure.h"
#include "widgets/Globals.h"

class DCMT;
class NVGT;
class PAGE;
class HTML_NODE;
class HTML_ELMT;

// A part of a page that a layer above the documents owns (the composer, the
// script host): erased with the page and deleted when the page goes.
class PAGE_PART {
public:
  virtual ~PAGE_PART() {}
  virtual void Erase() = 0;
};


// Inline event hooks the page fires itself.
enum : unsigned {
  PAGE_HOOK_CONNECT = 6,
  PAGE_HOOK_CONTENT_LOADED = 9,
  PAGE_HOOK_ERROR = 17,
  PAGE_HOOK_INPUT = 21,
  PAGE_HOOK_KEY_DOWN = 22,
  PAGE_HOOK_KEY_UP = 24,
  PAGE_HOOK_LOAD = 25,
  PAGE_HOOK_READY_STATE = 36,
  PAGE_HOOK_RESIZE = 38,
  PAGE_HOOK_UNLOAD = 52,
  PAGE_HOOK_FIRST = 1,
  PAGE_HOOK_LAST = 55,
};

// Hook modes the page passes.
enum : unsigned {
  PAGE_MODE_BODY = 4,
  PAGE_MODE_CONTENT_LOADED = 6,
  PAGE_MODE_BODY_LOAD = 12,
  PAGE_MODE_ELEMENT = 14,
  PAGE_MODE_NO_CHECK = 0x100,  // no check of pending scripts after the handler
};

// Evaluation flags.
enum : unsigned {
  PAGE_EVAL_HOOK = 0x1,
  PAGE_EVAL_MODULE = 0x20,
  PAGE_EVAL_INTERACTIVE = 0x40,
};

// The event record the page fills for a handler.
struct PAGE_EVENT {
  unsigned hook = 0;
  HTML_NODE* target = nullptr;
  HTML_ELMT* related = nullptr;
  int viewport[2] = {0, 0};
  unsigned keyCode = 0;
  unsigned modifiers = 0;
  int nesting = 1;
  TEXT<char16_t> data;
};

// The page's script host as the page drives it. The script layer makes one
// per page (MakePageScriptHost); tests make recording ones.
class PAGE_SCRIPTS : public PAGE_PART {
public:
  // Binds the host to its configured page and builds the page's script
  // objects; called when the page is configured with scripts on. 0: the
  // page's scripts cannot run.
  virtual int Configure() { return 1; }
  // Runs a script text; 0 on error.
  virtual int Evaluate(TEXT<char16_t>& text, HTML_ELMT* script, unsigned flags) = 0;
  // Compiles an inline handler onto a node; 0 on error.
  virtual int RegisterHook(HTML_NODE* node, unsigned hook, const TEXT<char16_t>& text) = 0;
  // -1 the default action was cancelled, 1 handled, 0 nothing ran.
  virtual int ExecuteHook(unsigned hook, PAGE_EVENT& event, unsigned flags) = 0;
  virtual int ExecuteOrder(unsigned id, unsigned flags) = 0;
  virtual void HandleTraffic(DCMT* from, const unsigned char* bytes, long length, int last) = 0;
  virtual int HasPendingWork() = 0;
  // Runs the queued tasks; whether more were queued.
  virtual int DispatchPendingTasks() = 0;
  virtual int HasObservers() { return 0; }
  virtual void UpdateObservers(unsigned) {}
  virtual void Resume() {}
  virtual void Suspend() {}
  // Makes a running script stop at its next check (any thread).
  virtual void Interrupt() {}
  // The page is going: what other threads hold of it is let go first, and
  // no other thread finds it after.
  virtual void Withdraw() {}
  // A script's font face (its FontFace object) arrived, or failed: its
  // loaded promise is settled.
  virtual void SettleFontFace(void* /*object*/, int /*loaded*/) {}
  // Joins channel number on the page's thread, invited by the page that
  // opened it; 1 when joined.
  virtual int JoinChannel(int /*number*/) { return 0; }
  // Appends the script documents of the host's live workers, in the order
  // they were made (the navigator's cache owns them). Any thread while the
  // page lives.
  virtual void ListWorkerDocuments(LIST<DCMT*>& /*out*/) {}
};

// The navigator's fetches, set by the navigation layer.
struct PAGE_NAVIGATION {
  DCMT* (*fetch)(NVGT* navigator, WURI& address, unsigned format, unsigned fetchFlags, DCMT* parent, PAGE* page,
                 HTML_ELMT* element, unsigned size, unsigned presentation);
  // Starts the fetches held back until the page became interactive.
  void (*fetchDelayed)(NVGT* navigator, PAGE* page);
  // Finds or makes a document without fetching it (an element's own content).
  DCMT* (*grant)(NVGT* navigator, WURI& address, unsigned format, unsigned fetchFlags, DCMT* parent, PAGE* page,
                 HTML_ELMT* element, unsigned size, unsigned presentation);
};
void RegisterPageNavigation(const PAGE_NAVIGATION* navigation);
const PAGE_NAVIGATION* LayPageNavigation();

// A script's own requests (XMLHttpRequest, fetch, WebSocket), set by the
// navigation layer: a document fetched for the page with the request's
// headers in order, its data handed to the parent document's page (through
// PAGE::OnDataReady) when the flags say so; a message sent on a socket's
// document (1 when queued); a transfer stopped; whether nothing of a
// document's transfer reaches it or the page any more (1: ended, or stopped
// and retired); a concluded document the page is done with freed (1 freed
// or not held any more, 0 try again later).
struct PAGE_SCRIPT_TRAFFIC {
  DCMT* (*fetch)(NVGT* navigator, WURI& address, unsigned fetchFlags, DCMT* parent, PAGE* page,
                 LIST<BTKV>* headers);
  int (*feed)(DCMT* document, const unsigned char* bytes, long length, unsigned flags);
  void (*cancel)(DCMT* document);
  int (*concluded)(DCMT* document);
  int (*release)(DCMT* document);
};
void RegisterPageScriptTraffic(const PAGE_SCRIPT_TRAFFIC* traffic);
// The last word of PAGE::OnDataReady for a script request's document: its
// last piece, and for a socket's message the kind it was sent as.
enum : int { PAGE_TRAFFIC_LAST = 0x1, PAGE_TRAFFIC_TEXT = 0x2, PAGE_TRAFFIC_BINARY = 0x4 };
const PAGE_SCRIPT_TRAFFIC* LayPageScriptTraffic();

// The browsing store's cookies as a page's scripts see them, set by the
// navigation layer: those a request of the document would carry, HttpOnly
// ones aside ("name=value; ..."), and one cookie text a script sets for the
// document, checked as a "Set-Cookie" value is and refused when HttpOnly.
struct PAGE_COOKIES {
  void (*read)(DCMT* document, TEXT<char>& text);
  // 1 when a new cookie was stored.
  int (*write)(DCMT* document, const TEXT<char>& text);
};
void RegisterPageCookies(const PAGE_COOKIES* cookies);
const PAGE_COOKIES* LayPageCookies();

// The program's settings pages read: a page's permissions when its session
// opens, element configuration on every call. Bound to the program's
// settings block (the program binds it at start), each is read from there
// at once, so a changed preference applies to the next configuration;
// unbound (tests, tools), the fields below answer.
struct PAGE_SETTINGS {
  const GLBL_BLCK* program = nullptr;
  bool runScripts = true;          // "Enable execution of scripts"
  bool authorStyles = true;        // "Apply author styles"
  bool displayForms = true;        // "Display forms"
  bool openUnsolicited = false;    // "Allow scripts to open pages in unsolicited mode"
  bool openInBackground = true;    // "Allow scripts to open pages in background"
  bool showImages = true;          // "Show images"
  bool showFrames = true;          // "Show frames"
  bool transitions = true;         // "Allow gradual transitions": CSS transitions and animations run
  unsigned tabulation = CNFG_TAB_LINKS;  // what Tab reaches besides tabindex: controls and links
  unsigned pageLanguage = 0;       // "Request pages in language:": 0 none, 1-159 a language
  bool moviesPlay = true;           // movies start playing by themselves
  TEXT<char16_t> structureEditor;  // the program that opens saved page structures; empty: none
  unsigned formCharset = 6;        // the character set of submitted forms (ISO-8859-1)
  bool attributeMacros = false;    // "Process macro expressions in HTML attribute values"
  TEXT<char16_t> loadScript;       // "Execute user script on document load"

  bool RunScripts() const { return program ? program->enableScripts != 0 : runScripts; }
  bool AuthorStyles() const { return program ? program->authorStyles != 0 : authorStyles; }
  bool DisplayForms() const { return program ? program->displayForms != 0 : displayForms; }
  bool OpenUnsolicited() const { return program ? program->scriptsOpenUnsolicited != 0 : openUnsolicited; }
  bool OpenInBackground() const { return program ? program->scriptsOpenBackground != 0 : openInBackground; }
  bool ShowImages() const { return program ? program->showImages != 0 : showImages; }
  bool ShowFrames() const { return program ? program->showFrames != 0 : showFrames; }
  bool Transitions() const { return program ? program->gradualTransitions != 0 : transitions; }
  unsigned Tabulation() const {
    unsigned mode = program ? program->tabulation : tabulation;
    return mode <= CNFG_TAB_LINKS ? mode : unsigned(CNFG_TAB_LINKS);
  }
  unsigned PageLanguage() const {
    unsigned index = program ? (program->requestLanguage ? unsigned(program->pageLanguage) : 0u) : pageLanguage;
    return index;
  }
};
extern PAGE_SETTINGS PageSettings;
