// The input handlers of a window that is also its content's holder: the
// view's pre-handler first, then the content. `Content` reaches the content's
// handler: `WDGT_MNGR::` for a window that is its own container, `content.`
// for one holding it as a member.
#pragma once
#include "widgets/View.h"

#define VIEW_ROUTE_ONE(Class, Content, Handler, Record) \
  int Class::Handler(Record& e) {                         \
    if (VIEW::Handler(e)) return 1;                       \
    return Content Handler(e) ? 1 : 0;                    \
  }

// The nine pointer, key and focus handlers.
#define VIEW_ROUTE_INPUT(Class, Content)                          \
  VIEW_ROUTE_ONE(Class, Content, OnFocusIn, FCLZ_EVNT)            \
  VIEW_ROUTE_ONE(Class, Content, OnFocusOut, FCLZ_EVNT)           \
  VIEW_ROUTE_ONE(Class, Content, OnKeyPress, KYBD_EVNT)           \
  VIEW_ROUTE_ONE(Class, Content, OnKeyRelease, KYBD_EVNT)         \
  VIEW_ROUTE_ONE(Class, Content, OnButtonPress, CRSR_EVNT)        \
  VIEW_ROUTE_ONE(Class, Content, OnButtonRelease, CRSR_EVNT)      \
  VIEW_ROUTE_ONE(Class, Content, OnCursorMove, CRSR_EVNT)         \
  VIEW_ROUTE_ONE(Class, Content, OnCursorEnter, CRSR_EVNT)        \
  VIEW_ROUTE_ONE(Class, Content, OnCursorLeave, CRSR_EVNT)
