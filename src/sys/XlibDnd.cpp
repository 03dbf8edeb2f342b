// The Xlib backend's drag and drop: XDND version 5 both ways. Incoming
// drags reach the layer's destination callbacks with the types classified
// as pasteboard types; outgoing sessions offer copy, move with Shift, link
// with Shift and Control, and end with the action the target took.
#include "sys/Xlib.h"
#include <cstddef>
#include <cstring>

#if VELUNOR_HAVE_X11

namespace {

// Carries drags between this program and other X clients through client messages. For an incoming
// drag, Enter records the source and its types, Position asks the callbacks for an operation, and
// Drop fetches the data through the XdndSelection before the drop callbacks run. For an outgoing
// one, BeginDraggingSession claims that selection and grabs the pointer, DndMotion tells the
// window under it, and DndRelease drops or cancels. Both directions share dnd; Incoming holds the
// drag shown to the callbacks, and its board has only type flags until the drop.
PDRG Incoming;  // the drag over one of our windows

void EmptyBoard(PBRD& b) {
  delete[] b.items;
  b.items = nullptr;
  b.count = 0;
}

// Grows the array by one by moving every item into a new one, so pointers returned by earlier
// calls are no longer valid.
PBIT* AppendItem(PBRD& b) {
  PBIT* items = new PBIT[b.count + 1];
  if (!items) return nullptr;
  for (int i = 0; i < b.count; ++i)
    for (int t = 0; t < TypeCount; ++t) {
      items[i].data[t].Take(b.items[i].data[t]);
      items[i].has[t] = b.items[i].has[t];
    }
  delete[] b.items;
  b.items = items;
  // The type flags are cleared here so that the new item starts with no kinds.
  memset(items[b.count].has, 0, sizeof items[b.count].has);
  return &items[b.count++];
}

// The operation mask a source's action allows.
unsigned MaskOf(XLIB* x, Atom action) {
  if (action == x->atoms[A_XdndActionCopy]) return DragCopy;
  if (action == x->atoms[A_XdndActionMove]) return DragMove;
  if (action == x->atoms[A_XdndActionLink]) return DragLink;
  // Ask and List leave the choice open, so all three operations are allowed.
  if (action == x->atoms[A_XdndActionAsk] || action == x->atoms[A_XdndActionList]) return DragCopy | DragLink | DragMove;
  return 0;
}

// Expects a single operation; a mix of bits, like 0, gives None.
Atom ActionOf(XLIB* x, unsigned operation) {
  return operation == DragCopy ? x->atoms[A_XdndActionCopy] : operation == DragMove ? x->atoms[A_XdndActionMove]
         : operation == DragLink ? x->atoms[A_XdndActionLink] : None;
}

bool IsText(XLIB* x, Atom a) {
  return a == x->atoms[A_UTF8_STRING] || a == x->atoms[A_TEXT_PLAIN_UTF8] || a == XA_STRING ||
         a == XInternAtom(x->display, "text/plain", False);
}

// Location in window points (bottom-left) of a root position.
void Locate(XLIB* x, PWND* w, int rootX, int rootY) {
  Window child;
  int cx = 0, cy = 0;
  XTranslateCoordinates(x->display, x->root, x->IdOf(w), rootX, rootY, &cx, &cy, &child);
  Incoming.window = w;
  Incoming.x = cx;
  // X counts down from the top: in a window 100 high, cy 0 becomes 99 and cy 99 becomes 0.
  Incoming.y = w->height - 1 - cy;
}

}  // namespace

// Gives 1 when the message was a drag message for one of our windows, even if it was then ignored,
// and 0 to let others handle it.
int XLIB::DndMessage(XClientMessageEvent& m) {
  PWND* w = FromId(m.window);
  if (!w) return 0;
  Atom type = m.message_type;
  const long* l = m.data.l;
  if (type == atoms[A_XdndEnter]) {
    dnd.source = Window(l[0]);
    dnd.target = m.window;
    // The version sits in the top byte: 0x05000000 is version 5.
    dnd.version = int((unsigned long)l[1] >> 24);
    dnd.typeCount = 0;
    // Bit 0 says the source has more than three types; they are then read from its property, at
    // most 16, instead of from the message.
    if (l[1] & 1) {
      Atom t;
      int format;
      unsigned long count, after;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display, dnd.source, atoms[A_XdndTypeList], 0, 16, False, XA_ATOM, &t, &format, &count,
                             &after, &data) == Success && data)
        for (unsigned long i = 0; i < count && dnd.typeCount < 16; ++i) dnd.types[dnd.typeCount++] = ((Atom*)data)[i];
      if (data) XFree(data);
    } else {
      for (int i = 2; i < 5; ++i)
        if (l[i]) dnd.types[dnd.typeCount++] = Atom(l[i]);
    }
    EmptyBoard(Incoming.pasteboard);
    PBIT* item = AppendItem(Incoming.pasteboard);  // the kinds on offer; data comes with the drop
    if (item)
      for (int i = 0; i < dnd.typeCount; ++i) {
        Atom a = dnd.types[i];
        if (a == atoms[A_IMAGE_PNG]) item->has[TypePng] = 1;
        else if (a == atoms[A_TEXT_URI_LIST]) item->has[TypeFileUrl] = 1;
        else if (IsText(this, a)) item->has[TypeUtf8Text] = item->has[TypePlainText] = 1;
      }
    Incoming.window = w;
    Incoming.outgoing = 0;
    dnd.accepted = 0;
    if (w->acceptsDrops && callbacks) callbacks->OnDragEnter(&Incoming);
    return 1;
  }
  if (type == atoms[A_XdndPosition]) {
    // Messages from any window but the one that entered last are swallowed without an answer.
    if (Window(l[0]) != dnd.source || !w->acceptsDrops) return 1;
    // Both coordinates share one value: 0x012C0064 is x 300, y 100.
    Locate(this, w, int((unsigned long)l[2] >> 16), int(l[2] & 0xFFFF));
    // Sources below version 2 send no action, which counts as copy.
    Incoming.sourceMask = MaskOf(this, dnd.version >= 2 ? Atom(l[4]) : atoms[A_XdndActionCopy]);
    dnd.accepted = callbacks ? callbacks->OnDragOver(&Incoming) : 0;
    // Bit 0 accepts the drop, and bit 1 asks for further positions even inside the empty
    // rectangle, hence 3 or 2.
    SendClient(dnd.source, m.window, atoms[A_XdndStatus], long(m.window), dnd.accepted ? 3 : 2, 0, 0,
               long(ActionOf(this, dnd.accepted)));
    return 1;
  }
  if (type == atoms[A_XdndLeave]) {
    if (Window(l[0]) == dnd.source && w->acceptsDrops && callbacks) callbacks->OnDragLeave(&Incoming);
    dnd.source = 0;
    dnd.accepted = 0;
    return 1;
  }
  if (type == atoms[A_XdndDrop]) {
    if (Window(l[0]) != dnd.source) return 1;
    Window source = dnd.source;
    Time time = dnd.version >= 1 ? Time(l[2]) : lastTime;
    Atom want = None;
    int kind = -1;
    // Each pass looks for one kind over all types, so PNG beats files and files beat text whatever
    // order the source lists them in.
    for (int pass = 0; pass < 3 && want == None; ++pass)
      for (int i = 0; i < dnd.typeCount && want == None; ++i) {
        Atom a = dnd.types[i];
        if (pass == 0 && a == atoms[A_IMAGE_PNG]) want = a, kind = TypePng;
        if (pass == 1 && a == atoms[A_TEXT_URI_LIST]) want = a, kind = TypeFileUrl;
        if (pass == 2 && IsText(this, a)) want = a, kind = TypeUtf8Text;
      }
    TEXT<char> data;
    // The flags set on entry give way to real data. If the fetch fails the board stays empty, and
    // the drop callbacks are still asked.
    EmptyBoard(Incoming.pasteboard);
    if (want != None && FetchSelection(atoms[A_XdndSelection], want, time, data) && data.count) {
      if (kind == TypeFileUrl) {
        long i = 0;
        while (i < data.count) {
          long start = i;
          while (i < data.count && data.data[i] != '\n' && data.data[i] != '\r') ++i;
          if (i > start && data.data[start] != '#') {
            PBIT* item = AppendItem(Incoming.pasteboard);
            if (!item) break;
            item->data[TypeFileUrl].Load(data.data + start, i - start);
            item->has[TypeFileUrl] = 1;
          }
          while (i < data.count && (data.data[i] == '\n' || data.data[i] == '\r')) ++i;
        }
      } else {
        PBIT* item = AppendItem(Incoming.pasteboard);
        if (item) {
          if (kind == TypeUtf8Text && want == XA_STRING) {  // Latin-1
            TEXT<char16_t> units;
            // Bytes are widened unsigned, so that E9 becomes the unit E9 and then UTF-8 C3 A9.
            for (long i = 0; i < data.count; ++i) units.Append(char16_t((unsigned char)data.data[i]));
            data.Encode(units.data, int(units.count));
          }
          item->data[kind] = data;
          item->has[kind] = 1;
          if (kind == TypeUtf8Text) {
            item->data[TypePlainText] = data;
            item->has[TypePlainText] = 1;
          }
        }
      }
    }
    // Looked up again by its id instead of reusing w, so a window destroyed while the data was
    // awaited gets no callback.
    PWND* still = FromId(m.window);
    int taken = 0;
    if (still && still->acceptsDrops && callbacks && callbacks->OnBeforeDrop(&Incoming)) {
      taken = callbacks->OnDrop(&Incoming);
      if (taken) callbacks->OnAfterDrop(&Incoming);
    }
    // Sent after a refused drop too, because the source keeps its session open until it hears the
    // end. The action is the one last given by OnDragOver.
    SendClient(source, m.window, atoms[A_XdndFinished], long(m.window), taken ? 1 : 0,
               long(taken ? ActionOf(this, dnd.accepted) : None), 0, 0);
    dnd.source = 0;
    dnd.accepted = 0;
    return 1;
  }
  // Remembered for DndRelease, which drops only on a window whose latest status accepted.
  if (type == atoms[A_XdndStatus] && dnd.active) {
    dnd.overAccepts = int(l[1] & 1);
    dnd.overAction = Atom(l[4]);
    return 1;
  }
  if (type == atoms[A_XdndFinished] && dnd.active && dnd.dropped) {
    unsigned op = (l[1] & 1) ? MaskOf(this, dnd.overVersion >= 5 ? Atom(l[2]) : dnd.overAction) : 0;
    // An action that maps to all three bits is reported as a plain copy, so that the callback gets
    // one operation.
    if (op == (DragCopy | DragLink | DragMove)) op = DragCopy;
    // The session is closed before the callback, so a drag begun inside it is not cleared
    // afterwards.
    dnd.active = 0;
    dragging = 0;
    if (callbacks) callbacks->OnDragEnd(&outgoing, outgoing.x, outgoing.y, op);
    return 1;
  }
  return 0;
}

// ---- outgoing --------------------------------------------------------------------------

int XLIB::BeginDraggingSession(PWND* w, const PBRD& items, double x, double y) {
  if (!IdOf(w) || !PLTF::BeginDraggingSession(w, items, x, y)) return 0;
  // Resets the fields of DND from over to its end and keeps those before it, so the order of its
  // members matters: a field put after over is wiped at each start.
  memset(&dnd.over, 0, sizeof dnd - offsetof(DND, over));
  dnd.active = 1;
  dnd.started = NowMs();
  Window id = IdOf(w);
  XSetSelectionOwner(display, atoms[A_XdndSelection], id, lastTime);
  // Room for the most that can be added: PNG, files and two names for text.
  Atom types[4];
  int n = 0;
  bool text = false, files = false, png = false;
  for (int i = 0; i < items.count; ++i) {
    text |= items.items[i].has[TypeUtf8Text] || items.items[i].has[TypePlainText];
    files |= items.items[i].has[TypeFileUrl];
    png |= items.items[i].has[TypePng];
  }
  if (png) types[n++] = atoms[A_IMAGE_PNG];
  if (files) types[n++] = atoms[A_TEXT_URI_LIST];
  if (text) {
    types[n++] = atoms[A_UTF8_STRING];
    types[n++] = atoms[A_TEXT_PLAIN_UTF8];
  }
  XChangeProperty(display, id, atoms[A_XdndTypeList], XA_ATOM, 32, PropModeReplace, (unsigned char*)types, n);
  // With the grab, motion and the button's release reach us even over other clients' windows.
  XGrabPointer(display, id, False, ButtonReleaseMask | PointerMotionMask, GrabModeAsync, GrabModeAsync, None, None,
               CurrentTime);
  XFlush(display);
  return 1;
}

// The XDND-aware window under a root position: the first window on the way
// down from the root that carries XdndAware.
static Window AwareAt(XLIB* x, int rx, int ry, int& version) {
  Window from = x->root, child = 0;
  int cx, cy;
  for (int depth = 0; depth < 8; ++depth) {
    // No child means the point has no deeper window, so the search ends without a target. A window
    // manager's frame often lies between the root and the aware window, hence the descent.
    if (!XTranslateCoordinates(x->display, x->root, from, rx, ry, &cx, &cy, &child) || !child) return 0;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x->display, child, x->atoms[A_XdndAware], 0, 1, False, XA_ATOM, &type, &format, &count,
                           &after, &data) == Success && data && count) {
      version = int(*(long*)data);
      XFree(data);
      return child;
    }
    if (data) XFree(data);
    from = child;
  }
  return 0;
}

// A change of window sends Leave to the old one and Enter to the new one before any Position.
// Without an aware window nothing more is sent.
void XLIB::DndMotion(int rx, int ry, Time time) {
  Window source = IdOf(outgoing.window);
  if (!source) return;
  int version = 0;
  Window over = AwareAt(this, rx, ry, version);
  if (over != dnd.over) {
    if (dnd.over) SendClient(dnd.over, dnd.over, atoms[A_XdndLeave], long(source), 0, 0, 0, 0);
    dnd.over = over;
    // The lower of both versions is spoken: a target of 4 gets 4, one of 6 gets 5.
    dnd.overVersion = version < 5 ? version : 5;
    // Until the new window sends a status it counts as refusing, so the old window's answer cannot
    // carry over.
    dnd.overAccepts = 0;
    dnd.overAction = None;
    if (over) {
      Atom types[4] = {0, 0, 0, 0};
      Atom t;
      int format;
      unsigned long count = 0, after;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display, source, atoms[A_XdndTypeList], 0, 4, False, XA_ATOM, &t, &format, &count, &after,
                             &data) == Success && data)
        memcpy(types, data, sizeof(Atom) * (count < 4 ? count : 4));
      if (data) XFree(data);
      // The message has room for three types. With PNG, files and text there are four, so bit 0
      // sends the target to the property for the full list.
      SendClient(over, over, atoms[A_XdndEnter], long(source), long(dnd.overVersion) << 24 | (count > 3 ? 1 : 0),
                 long(types[0]), long(types[1]), long(types[2]));
    }
  }
  if (!over) return;
  Atom action = atoms[A_XdndActionCopy];
  if (flags & FlagShift) action = (flags & (FlagControl | FlagCommand)) ? atoms[A_XdndActionLink] : atoms[A_XdndActionMove];
  // The root position is packed with x in the upper 16 bits and y in the lower.
  SendClient(over, over, atoms[A_XdndPosition], long(source), 0, long(rx) << 16 | (ry & 0xFFFF), long(time),
             long(action));
}

void XLIB::DndRelease(Time time) {
  XUngrabPointer(display, CurrentTime);
  Window source = IdOf(outgoing.window);
  if (dnd.over && dnd.overAccepts && source) {
    SendClient(dnd.over, dnd.over, atoms[A_XdndDrop], long(source), 0, long(time), 0, 0);
    dnd.dropped = 1;  // XdndFinished ends the session, or the pump after 10 s
    dnd.started = NowMs();
    return;
  }
  // A target that will get no drop is told the drag has left before the session ends.
  if (dnd.over && source) SendClient(dnd.over, dnd.over, atoms[A_XdndLeave], long(source), 0, 0, 0, 0);
  DndCancel();
}

// Safe to call twice in the sense that the second call finds active at 0 and sends no further
// OnDragEnd. Operation 0 reports that nothing was taken.
void XLIB::DndCancel() {
  if (!dnd.active) return;
  dnd.active = 0;
  dragging = 0;
  if (callbacks) callbacks->OnDragEnd(&outgoing, outgoing.x, outgoing.y, 0);
}

#endif
