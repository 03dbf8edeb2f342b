// A headless page with a window: the page owner's answers (shown, loaded,
// dialogs, view messages, viewport, areas, caption, reload, clock) recorded
// and set by the test.
#pragma once
#include <string>
#include <vector>

#include "bindings/HeadlessPage.h"
#include "bindings/WindowClass.h"
#include "html/HtmlNode.h"

// Answers the window hooks from plain fields, so that a test decides what the program around the
// page says and sees what the script asked of it. The constructor registers one static table of
// hooks, and each page hook casts the page it is given back to this class. A test sets the fields
// before running a script; requests come back in the vectors, or change the scroll position, layer
// and caption that later reads answer. The destructor takes the registration away.
class WindowPage : public HEADLESS_PAGE {
public:
  struct DIALOG {
    int form;
    std::string text;
    unsigned placement;
    int code;
  };
  struct POST {
    unsigned message;
    int word;
    std::string text;
  };
  unsigned state = JS_PAGE_SHOWN | JS_PAGE_LOADED | JS_PAGE_VIEWED | JS_PAGE_FOCUSED;
  std::vector<DIALOG> dialogs;
  // Answers are used from the front, one per dialog.
  std::vector<int> dialogAnswers;  // result bits; 0 when none is left
  long dialogWaitMs = 0;           // how long the user takes to answer
  std::vector<POST> posts;
  std::vector<unsigned> reloads;
  long scrollX = 0, scrollY = 0, viewWidth = 800, viewHeight = 600;
  std::vector<unsigned> scrollModes;
  bool hasLayer = true;
  // Left, top, right and bottom edges, not a size: this one is 400 wide and 300 high.
  long layer[4] = {10, 20, 410, 320};
  long panel[4] = {0, 0, 1024, 700};
  std::string caption = "layer";
  long seconds = 0, micros = 0;

  WindowPage() { RegisterWindowHooks(&Hooks()); }
  ~WindowPage() override { RegisterWindowHooks(nullptr); }

  // Null for a null page and for one of another class; the hooks then give a neutral answer or do
  // nothing.
  static WindowPage* From(VOZU_PAGE* page) { return dynamic_cast<WindowPage*>(page); }

  static const JS_WINDOW_HOOKS& Hooks() {
    // The lambdas fill the hook table by position, so their order must stay that of its fields.
    // The table is static because its address is handed to the registration.
    static const JS_WINDOW_HOOKS hooks = {
        [](VOZU_PAGE* page) -> unsigned { return From(page) ? From(page)->state : 0; },
        [](VOZU_PAGE* page, int form, const char16_t* text, long length, unsigned placement, int code) -> int {
          WindowPage* self = From(page);
          if (!self) return -1;
          self->dialogs.push_back({form, HeadlessUtf8(text, length), placement, code});
          // The clock moves while the script is still inside the call, so the script sees the time
          // the dialog took.
          self->now += self->dialogWaitMs;
          if (self->dialogAnswers.empty()) return 0;
          int answer = self->dialogAnswers.front();
          self->dialogAnswers.erase(self->dialogAnswers.begin());
          return answer;
        },
        [](VOZU_PAGE* page, unsigned message, int word, const char16_t* text, long length) {
          if (WindowPage* self = From(page)) self->posts.push_back({message, word, HeadlessUtf8(text, length)});
        },
        [](VOZU_PAGE* page, long& x, long& y, long& width, long& height) -> bool {
          WindowPage* self = From(page);
          if (!self) return false;
          x = self->scrollX, y = self->scrollY, width = self->viewWidth, height = self->viewHeight;
          return true;
        },
        [](VOZU_PAGE* page, long x, long y, unsigned mode) {
          if (WindowPage* self = From(page)) {
            // The position is stored as given, so a relative scroll has to arrive with its sum
            // already made.
            self->scrollX = x, self->scrollY = y;
            self->scrollModes.push_back(mode);
          }
        },
        [](VOZU_PAGE* page, long x, long y) {
          if (WindowPage* self = From(page)) {
            // The size is taken before the edges are overwritten: {10, 20, 410, 320} moved to (1,
            // 2) becomes {1, 2, 401, 302}.
            long w = self->layer[2] - self->layer[0], h = self->layer[3] - self->layer[1];
            self->layer[0] = x, self->layer[1] = y, self->layer[2] = x + w, self->layer[3] = y + h;
          }
        },
        [](VOZU_PAGE* page, int which, long* edges) -> bool {
          WindowPage* self = From(page);
          if (!self || !self->hasLayer) return false;
          for (int i = 0; i < 4; i++) edges[i] = which ? self->panel[i] : self->layer[i];
          return true;
        },
        [](VOZU_PAGE* page, TEXT<char16_t>& text) -> bool {
          WindowPage* self = From(page);
          if (!self || !self->hasLayer) return false;
          std::u16string wide = HeadlessUtf16(self->caption);
          text.Load(wide.c_str(), long(wide.size()));
          return true;
        },
        [](VOZU_PAGE* page, const char16_t* text, long length) {
          if (WindowPage* self = From(page)) self->caption = HeadlessUtf8(text, length);
        },
        [](VOZU_PAGE*, HTML_ELMT*) {},
        [](VOZU_PAGE* page, unsigned flags) {
          if (WindowPage* self = From(page)) self->reloads.push_back(flags);
        },
        [](long& s, long& us) {
          s = Clock().first;
          us = Clock().second;
        },
    };
    return hooks;
  }
  // The program clock the hooks answer.
  static std::pair<long, long>& Clock() {
    // Shared by all pages and starting at zero; a time set by one test stays until another sets
    // it.
    static std::pair<long, long> clock;
    return clock;
  }
};
