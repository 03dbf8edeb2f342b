// The Xlib backend's clipboard: this process owns CLIPBOARD after a write and
// serves its items in the usual X types; foreign content is read on demand
// and shown as the layer's pasteboard items.
#include "sys/Xlib.h"
#include <cstring>
#include "core/Uri.h"

#if VELUNOR_HAVE_X11
#include <X11/extensions/Xfixes.h>

// Answers other clients' requests for CLIPBOARD from the board, and fills the board from their
// clipboard when they own it. After a write the helper window claims the selection; requests then
// reach ServeSelection, which converts the items and sends them in one property or, when too long,
// in INCR chunks driven by SendStep. Reading runs the other way through FetchSelection, which
// waits for the owner's reply. owner tells whether the board is ours, and fetched holds the change
// count of the last foreign read, so the same content is not read twice.
void XLIB::NativeClipboardWritten() {
  if (!IsMainThread()) {
    claimPending = true;
    Wake();
    return;
  }
  XSetSelectionOwner(display, atoms[A_CLIPBOARD], helper, lastTime);
  // The server ignores a claim with an outdated time without an error, so the owner is read back.
  owner = XGetSelectionOwner(display, atoms[A_CLIPBOARD]) == helper;
  XFlush(display);
}

// Pump comes before the test because a notice it handles can clear owner and raise the change
// count. With content 0 nothing is fetched; only the count is brought up to date.
void XLIB::NativeClipboardRead(int content) {
  if (!IsMainThread()) return;
  Pump();  // ownership notices
  if (!content || owner || fetched == board.changeCount) return;
  ReadForeignClipboard();
  // Taken after the read, so that changes the read itself makes to the count do not cause another
  // one.
  fetched = board.changeCount;
}

void XLIB::ClipboardEvent(XEvent& x) {
  if (fixesEvent >= 0 && x.type == fixesEvent + XFixesSelectionNotify) {
    XFixesSelectionNotifyEvent& n = (XFixesSelectionNotifyEvent&)x;
    // The notice of our own claim must not pass, or it would disown the board just written.
    if (n.selection != atoms[A_CLIPBOARD] || n.owner == helper) return;
    owner = 0;
    ++board.changeCount;
    fetched = -1;
    return;
  }
  switch (x.type) {
    case SelectionRequest:
      ServeSelection(x.xselectionrequest);
      return;
    case SelectionClear:
      // If the XFixes notice came first, owner is already 0 and this event does not raise the
      // count again.
      if (x.xselectionclear.selection == atoms[A_CLIPBOARD] && owner) {
        owner = 0;
        ++board.changeCount;
        fetched = -1;
      }
      return;
    default:
      return;
  }
}

// A file address as the path it names (its bytes unescaped).
static void AppendFilePath(const TEXT<char>& url, TEXT<char>& out) {
  TEXT<char> path(url);
  if (path.count >= 7 && !memcmp(path.data, "file://", 7)) path.Discard(0, 7);
  WURI::Unescape(path, WURI::UnescapeAll);
  out.Append(path.data, path.count);
}

// The items of a board in one X type; 0 when the board has nothing for it.
static int Convert(XLIB* x, const PBRD& b, unsigned code, Atom target, TEXT<char>& out, Atom& type, int& format) {
  // Callers get an emptied out even when the result is 0. The kinds are gathered over the whole
  // board first, because a file is given as text only when no item has text.
  out.Clear();
  format = 8;
  type = target;
  const Atom* a = x->atoms;
  bool files = false, text = false, png = false;
  for (int i = 0; i < b.count; ++i) {
    files |= b.items[i].has[TypeFileUrl];
    png |= b.items[i].has[TypePng];
    text |= b.items[i].has[TypeUtf8Text] || b.items[i].has[TypePlainText];
  }
  if (target == a[A_TARGETS]) {
    // At most 8 entries are used: TARGETS, four text types, two file types and PNG.
    Atom list[9];
    int n = 0;
    list[n++] = a[A_TARGETS];
    if (text || files) {  // files also as text: their paths, one a line
      list[n++] = a[A_UTF8_STRING];
      list[n++] = a[A_TEXT_PLAIN_UTF8];
      list[n++] = XA_STRING;
      list[n++] = a[A_TEXT];
    }
    if (files) {
      list[n++] = a[A_TEXT_URI_LIST];
      list[n++] = a[A_GNOME_COPIED_FILES];
    }
    if (png) list[n++] = a[A_IMAGE_PNG];
    // Xlib takes format 32 data as an array of longs, so the atoms are stored at their full size
    // in memory; ServeSelection divides by the same size to count them.
    out.Load((const char*)list, long(sizeof(Atom) * n));
    type = XA_ATOM;
    format = 32;
    return 1;
  }
  if (target == a[A_UTF8_STRING] || target == a[A_TEXT_PLAIN_UTF8] || target == XA_STRING || target == a[A_TEXT]) {
    if (!text && !files) return 0;
    if (target == a[A_TEXT]) type = a[A_UTF8_STRING];  // TEXT: any encoding, ours is UTF-8
    for (int i = 0; i < b.count; ++i) {
      const PBIT& it = b.items[i];
      int t = it.has[TypeUtf8Text] ? TypeUtf8Text : it.has[TypePlainText] ? TypePlainText : -1;
      // On a board with a text item and a file item only the text is given; paths appear when no
      // item has text.
      if (t < 0 && (text || !it.has[TypeFileUrl])) continue;
      if (out.count) out.Append('\n');
      if (t >= 0) out.Append(it.data[t].data, it.data[t].count);
      else AppendFilePath(it.data[TypeFileUrl], out);
    }
    if (target == XA_STRING) {  // Latin-1
      TEXT<char16_t> units;
      units.Decode(out.data, int(out.count));
      out.Clear();
      // UTF-8 C3 A9 decodes to the unit E9 and goes out as that one byte; units from 256 up become
      // '?'.
      for (long i = 0; i < units.count; ++i) out.Append(units.data[i] < 256 ? char(units.data[i]) : '?');
    }
    return 1;
  }
  if (target == a[A_TEXT_URI_LIST] || target == a[A_GNOME_COPIED_FILES]) {
    if (!files) return 0;
    bool gnome = target == a[A_GNOME_COPIED_FILES];
    if (gnome) out.Load(code == 1047 ? "cut" : "copy");
    for (int i = 0; i < b.count; ++i) {
      if (!b.items[i].has[TypeFileUrl]) continue;
      if (gnome) out.Append('\n');
      out.Append(b.items[i].data[TypeFileUrl].data, b.items[i].data[TypeFileUrl].count);
      if (!gnome) out.Append("\r\n");
    }
    return 1;
  }
  if (target == a[A_IMAGE_PNG]) {
    // The target holds a single image, so the first item with a PNG wins.
    for (int i = 0; i < b.count; ++i)
      if (b.items[i].has[TypePng]) {
        out.Load(b.items[i].data[TypePng].data, b.items[i].data[TypePng].count);
        return 1;
      }
  }
  return 0;
}

// The most one property write carries: the core request size, which every
// requestor can read in one piece, less room for the request's own fields.
static long ChunkBytes(Display* d) { return XMaxRequestSize(d) * 4 - 1024; }

// A requestor that stops deleting the property would otherwise keep its slot for good; touched is
// renewed by each chunk.
const long StaleSendMs = 10000;

// Starts an INCR transfer: the property first announces the size, the
// requestor's deletion of it asks for the first chunk. 0 when every slot is busy.
int XLIB::SendIncrementally(XSelectionRequestEvent& r, Atom property, Atom type, TEXT<char>& data) {
  // Stale transfers go first, so that their slots count as free in the search below.
  DropStaleSends();
  SEND* s = nullptr;
  for (SEND& each : sends) {
    // EndSend clears the requestor, so the slot freed here can be picked by the next line.
    if (each.requestor == r.requestor && each.property == property) EndSend(each);  // asked again: start over
    if (!s && !each.requestor) s = &each;
  }
  if (!s) return 0;
  s->requestor = r.requestor;
  s->property = property;
  s->type = type;
  s->data.Take(data);
  s->offset = 0;
  s->touched = NowMs();
  // Deletions are reported only to clients that ask for them. Our own windows are left out because
  // XSelectInput replaces this client's whole event mask on a window.
  if (r.requestor != helper && !FromId(r.requestor)) XSelectInput(display, r.requestor, PropertyChangeMask);
  long size = long(s->data.count);
  XChangeProperty(display, r.requestor, property, atoms[A_INCR], 32, PropModeReplace, (unsigned char*)&size, 1);
  return 1;
}

// The requestor took the last chunk (deleted the property): the next one, or
// an empty one to end. 1 when the event belonged to a transfer.
int XLIB::SendStep(XPropertyEvent& p) {
  // Our own writes to the property come back as new values and must not advance the transfer.
  if (p.state != PropertyDelete) return 0;
  for (SEND& s : sends) {
    if (!s.requestor || s.requestor != p.window || s.property != p.atom) continue;
    long n = s.data.count - s.offset;
    // With a request limit of 65535 units of 4 bytes a chunk is 261116 bytes, so 600000 bytes go
    // out as 261116, 261116 and 77768, then an empty chunk.
    if (n > ChunkBytes(display)) n = ChunkBytes(display);
    XChangeProperty(display, s.requestor, s.property, s.type, 8, PropModeReplace,
                    (unsigned char*)s.data.data + s.offset, int(n));
    s.offset += n;
    s.touched = NowMs();
    if (n == 0) EndSend(s);  // the empty chunk was the end mark
    XFlush(display);
    return 1;
  }
  return 0;
}

void XLIB::EndSend(SEND& s) {
  Window w = s.requestor;
  // Cleared before the loop below, so that this slot does not count as another transfer to the
  // same window.
  s.requestor = 0;
  s.data.Free();
  if (!w || w == helper || FromId(w)) return;
  for (SEND& other : sends)
    if (other.requestor == w) return;  // still listening for another transfer
  XSelectInput(display, w, NoEventMask);
}

void XLIB::DropStaleSends() {
  long now = NowMs();
  for (SEND& s : sends)
    if (s.requestor && now - s.touched > StaleSendMs) EndSend(s);
}

void XLIB::ServeSelection(XSelectionRequestEvent& r) {
  XEvent reply;
  memset(&reply, 0, sizeof reply);
  reply.xselection.type = SelectionNotify;
  reply.xselection.requestor = r.requestor;
  reply.xselection.selection = r.selection;
  reply.xselection.target = r.target;
  reply.xselection.time = r.time;
  // None means refusal and stays unless data was written or an INCR transfer began. The reply is
  // sent either way, since the requestor waits for it.
  reply.xselection.property = None;
  // Older clients may leave the property out; the target's name then serves as the property.
  Atom property = r.property != None ? r.property : r.target;
  const PBRD* b = nullptr;
  // The same path serves drags: their data comes from the outgoing pasteboard, and only while a
  // session is active.
  if (r.selection == atoms[A_CLIPBOARD] && owner) b = &board;
  else if (r.selection == atoms[A_XdndSelection] && dnd.active) b = &outgoing.pasteboard;
  TEXT<char> data;
  Atom type;
  int format;
  if (b && Convert(this, *b, boardCode, r.target, data, type, format)) {
    if (format == 8 && data.count > ChunkBytes(display)) {
      if (SendIncrementally(r, property, type, data)) reply.xselection.property = property;
    } else {
      // XChangeProperty counts elements, not bytes: three atoms of 8 bytes are 24 bytes but 3
      // units.
      int units = format == 32 ? int(data.count / long(sizeof(Atom))) : int(data.count);
      XChangeProperty(display, r.requestor, property, type, format, PropModeReplace, (unsigned char*)data.data,
                      units);
      reply.xselection.property = property;
    }
  }
  XSendEvent(display, r.requestor, False, 0, &reply);
  XFlush(display);
}

struct AWAIT {
  Atom selection;
  Atom property;
  Window window;
};

// The property is not compared, because a refusal carries None there and must end the wait too.
static int IsNotify(XLIB*, XEvent& e, void* data) {
  AWAIT* a = (AWAIT*)data;
  return e.type == SelectionNotify && e.xselection.requestor == a->window && e.xselection.selection == a->selection;
}

// Only new values count: reading with deletion raises a PropertyNotify of its own.
static int IsNewValue(XLIB*, XEvent& e, void* data) {
  AWAIT* a = (AWAIT*)data;
  return e.type == PropertyNotify && e.xproperty.window == a->window && e.xproperty.atom == a->property &&
         e.xproperty.state == PropertyNewValue;
}

// Appends to out and deletes the property once it is read whole; in an INCR transfer that deletion
// asks the owner for the next chunk. A missing property also gives 1, with nothing appended.
static int ReadProperty(Display* d, Window w, Atom property, TEXT<char>& out, Atom& type) {
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, property, 0, 0x1FFFFFFF, True, AnyPropertyType, &type, &format, &count, &after,
                         &data) != Success)
    return 0;
  long bytes = format == 32 ? long(count * sizeof(long)) : format == 16 ? long(count * 2) : long(count);
  if (data && bytes) out.Append((const char*)data, bytes);
  if (data) XFree(data);
  return 1;
}

int XLIB::FetchSelection(Atom selection, Atom target, Time time, TEXT<char>& out) {
  out.Clear();
  AWAIT a{selection, atoms[A_VELUNOR_SELECTION], helper};
  // Removes what an earlier, abandoned fetch may have left, so it cannot be taken for this answer.
  XDeleteProperty(display, helper, a.property);
  XConvertSelection(display, selection, target, a.property, helper, time);
  XEvent e;
  if (!AwaitEvent(e, IsNotify, &a, 1000) || e.xselection.property == None) return 0;
  Atom type;
  if (!ReadProperty(display, helper, a.property, out, type)) return 0;
  if (type != atoms[A_INCR]) return 1;
  out.Clear();  // chunks follow, each announced by a new value, an empty one last
  for (;;) {
    if (!AwaitEvent(e, IsNewValue, &a, 1000)) return 0;
    long before = out.count;
    if (!ReadProperty(display, helper, a.property, out, type)) return 0;
    // ReadProperty appends, so an unchanged count means an empty value, which ends the transfer. A
    // failure midway returns 0 with part of the data still in out.
    if (out.count == before) return 1;
  }
}

// Takes one kind only, in the order PNG, file addresses, UTF-8 text, Latin-1 text. A kind that is
// offered but yields nothing falls through to the next; with no owner the board stays empty.
void XLIB::ReadForeignClipboard() {
  ClearBoard();
  if (XGetSelectionOwner(display, atoms[A_CLIPBOARD]) == None) return;
  TEXT<char> targets, data;
  bool png = false, uris = false, utf8 = false, plain = false;
  if (FetchSelection(atoms[A_CLIPBOARD], atoms[A_TARGETS], lastTime, targets)) {
    const Atom* list = (const Atom*)targets.data;
    for (long i = 0; i < targets.count / long(sizeof(Atom)); ++i) {
      png |= list[i] == atoms[A_IMAGE_PNG];
      uris |= list[i] == atoms[A_TEXT_URI_LIST];
      utf8 |= list[i] == atoms[A_UTF8_STRING] || list[i] == atoms[A_TEXT_PLAIN_UTF8];
      plain |= list[i] == XA_STRING;
    }
  } else {
    utf8 = true;  // owners without TARGETS still answer text
  }
  if (png && FetchSelection(atoms[A_CLIPBOARD], atoms[A_IMAGE_PNG], lastTime, data) && data.count) {
    PBIT* item = AddBoardItem();
    if (item) {
      item->data[TypePng].Take(data);
      item->has[TypePng] = 1;
    }
    return;
  }
  if (uris && FetchSelection(atoms[A_CLIPBOARD], atoms[A_TEXT_URI_LIST], lastTime, data) && data.count) {
    long i = 0;
    while (i < data.count) {
      long start = i;
      while (i < data.count && data.data[i] != '\n' && data.data[i] != '\r') ++i;
      if (i > start && data.data[start] != '#') {
        PBIT* item = AddBoardItem();
        if (!item) return;
        item->data[TypeFileUrl].Load(data.data + start, i - start);
        item->has[TypeFileUrl] = 1;
      }
      while (i < data.count && (data.data[i] == '\n' || data.data[i] == '\r')) ++i;
    }
    if (board.count) return;
  }
  // The body is empty because data already holds UTF-8; the other branch converts to reach the
  // same state.
  if (utf8 && FetchSelection(atoms[A_CLIPBOARD], atoms[A_UTF8_STRING], lastTime, data) && data.count) {
  } else if ((plain || !utf8) && FetchSelection(atoms[A_CLIPBOARD], XA_STRING, lastTime, data) && data.count) {
    TEXT<char16_t> units;  // Latin-1
    // Without the unsigned cast, byte E9 could be sign-extended to the unit FFE9.
    for (long i = 0; i < data.count; ++i) units.Append(char16_t((unsigned char)data.data[i]));
    data.Encode(units.data, int(units.count));
  } else {
    return;
  }
  PBIT* item = AddBoardItem();
  if (!item) return;
  item->data[TypeUtf8Text] = data;
  item->data[TypePlainText].Take(data);
  item->has[TypeUtf8Text] = item->has[TypePlainText] = 1;
}

#endif
