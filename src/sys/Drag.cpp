// Drag and drop: sessions from widgets, drops into views.
#include <cmath>
#include <cstring>
#include "core/Unicode.h"
#include "sys/Graphics.h"
#include "sys/ImageFiles.h"
#include "sys/Paths.h"
#include "sys/WindowListener.h"

// Called by SplitPaths once for each path, with the PBRD being built as data. The array grows by
// exactly one element per call, so its count is always its real size. A path that does not begin
// with a slash adds no item.
static void AddFileItem(const char* path, void* data) {
  PBRD* b = (PBRD*)data;
  if (!path || path[0] != '/') return;
  PBIT* items = new PBIT[b->count + 1];
  if (!items) return;
  for (int i = 0; i < b->count; ++i)
    for (int t = 0; t < TypeCount; ++t) {
      items[i].data[t].Take(b->items[i].data[t]);
      items[i].has[t] = b->items[i].has[t];
    }
  delete[] b->items;
  b->items = items;
  PBIT& it = items[b->count++];
  // The type flags are cleared before one is set, since Classify trusts every flag of an item.
  memset(it.has, 0, sizeof it.has);
  static const char hex[] = "0123456789ABCDEF";
  it.data[TypeFileUrl].Load("file://");
  for (const unsigned char* p = (const unsigned char*)path; *p; ++p) {
    if (isalnum(*p) || strchr("/-._~!$&'()*+,;=:@", *p)) it.data[TypeFileUrl].Append(int(*p));
    else {
      char esc[3] = {'%', hex[*p >> 4], hex[*p & 15]};
      it.data[TypeFileUrl].Append(esc, 3);
    }
  }
  it.has[TypeFileUrl] = 1;
}

// Builds the pasteboard items for one kind of data (1 text, 2 file paths, 4 image, the codes
// Classify also returns) and hands them to the platform. dragSession is set only if the session
// begins; OnDragMask and OnDragEnd compare against it.
void SYST_GRPH::LaunchDragging(EVNT_LSTN* source, WNDW_LSTN* view, unsigned kind, const char16_t* text, int length,
                               PXMP* image, unsigned) {
  if (!source || !view || !view->window.window || !Platform) return;
  dragSource = source;
  dragSession = nullptr;
  dragText.Load(text, text ? length : 0);
  dragImage.Erase();
  if (image) dragImage.Replicate(*image);
  PBRD items{0, nullptr, 0};
  if (kind == 1) {
    items.items = new PBIT[1];
    if (!items.items) return;
    items.count = 1;
    memset(items.items[0].has, 0, sizeof items.items[0].has);
    UNCD::EncodeUtf8(dragText.data, int(dragText.count), items.items[0].data[TypeUtf8Text]);
    // The same UTF-8 bytes are offered under both text types, so a receiver that knows only one of
    // them still finds the text.
    items.items[0].data[TypePlainText] = items.items[0].data[TypeUtf8Text];
    items.items[0].has[TypeUtf8Text] = items.items[0].has[TypePlainText] = 1;
  } else if (kind == 2) {
    SplitPaths(dragText.data, dragText.count, AddFileItem, &items);
  } else if (kind == 4) {
    TEXT<char> path;
    if (!image || !LayFixedTempPath("__DragImage.png", path)) return;
    TEXT<char16_t> wide;
    DecodePath(path.data, path.count, wide);
    // The image reaches the pasteboard as encoded PNG bytes: it is written to a temporary file,
    // then read back in blocks.
    if (!WritePngFile(dragImage, wide.data, 0, 0)) return;
    FILE* f = fopen(path.data, "rb");
    if (!f) return;
    items.items = new PBIT[1];
    if (!items.items) {
      fclose(f);
      return;
    }
    items.count = 1;
    memset(items.items[0].has, 0, sizeof items.items[0].has);
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) items.items[0].data[TypePng].Append(buffer, long(n));
    fclose(f);
    items.items[0].has[TypePng] = 1;
  }
  // Reached with no items when the kind is none of the three, or when no path was absolute.
  if (!items.count) {
    delete[] items.items;
    return;
  }
  double x = 0, y = 0;
  Platform->MouseLocationOutsideEventStream(view->window.window, x, y);
  if (Platform->BeginDraggingSession(view->window.window, items, x, y)) dragSession = &Platform->outgoing;
  delete[] items.items;
}

unsigned SYST_GRPH::OnDragMask(PDRG* session) { return session && session == dragSession ? 51 : 0; }

void SYST_GRPH::OnDragEnd(PDRG* session, double, double, unsigned operation) {
  if (session && session == dragSession) {
    if (dragSource) {
      MSSG_EVNT m;
      memset(&m, 0, sizeof m);
      m.kind = EvntMessage;
      m.code = MsgDragEnded;
      // 1047 is also what ReadDropData returns for a move, so the source and the target of a move
      // see the same code. Other outcomes send 0.
      m.data1 = (operation == DragMove || operation == DragDelete) ? 1047 : 0;
      dragSource->OnMessage(m);
    }
    if (operation == DragMove && session->window) SendMessage(FindWindowView(session->window), MsgFolderChanged, -1, 0);
  }
  dragSource = nullptr;
  dragSession = nullptr;
}

// Picks one kind for the whole pasteboard, looking at all items before deciding: an image beats
// files and files beat text. One text item beside one file item gives 2.
static unsigned Classify(const PBRD& b) {
  bool png = false, file = false, text = false;
  for (int i = 0; i < b.count; ++i) {
    png |= b.items[i].has[TypePng];
    file |= b.items[i].has[TypeFileUrl];
    text |= b.items[i].has[TypeUtf8Text] || b.items[i].has[TypePlainText];
  }
  return png ? 4 : file ? 2 : text ? 1 : 0;
}

// The kind found here serves the whole visit of the drag: OnDragOver passes it to the view and
// OnDrop decodes by it. No operation is granted until OnDragOver has asked the view.
unsigned SYST_GRPH::OnDragEnter(PDRG* info) {
  dropKind = info ? Classify(info->pasteboard) : 0;
  dropOperation = 0;
  return 0;
}

unsigned SYST_GRPH::OnDragOver(PDRG* info) {
  if (!info) return 0;
  unsigned mask = info->sourceMask;
  WNDW_LSTN* view = FindWindowView(info->window);
  int h = info->window ? int(Platform->ContentFrame(info->window).h) : 0;
  if (!view || !h) return 0;
  MSSG_EVNT m;
  memset(&m, 0, sizeof m);
  m.kind = EvntMessage;
  // The kind travels in the high byte: files, kind 2, give 0x200.
  m.aux = uint16_t(dropKind << 8);
  m.code = MsgDragOver;
  m.data1 = int(info->x + 0.5);
  // Flips y from a bottom origin to a top one after rounding. With a height of 600 and y of 10.2,
  // the row is 600 - 1 - 10 = 589.
  m.words[0] = uint32_t(h - 1 - int(info->y + 0.5));
  unsigned op = 0;
  if (view->OnMessage(m)) {
    // Move wins whenever the source allows it, then copy; link is chosen only when it stands
    // alone. A mask with link and copy gives copy.
    if ((mask & DragLink) && !(mask & (DragCopy | DragMove))) op = DragLink;
    else if ((mask & DragCopy) && !(mask & DragMove)) op = DragCopy;
    else if (mask & DragMove) op = DragMove;
  }
  dropOperation = op;
  if (dragCursor) Platform->SetCursor(dragCursor);
  return op;
}

void SYST_GRPH::OnDragLeave(PDRG* info) {
  dropOperation = 0;
  WNDW_LSTN* view = info ? FindWindowView(info->window) : nullptr;
  if (!view) return;
  MSSG_EVNT m;
  memset(&m, 0, sizeof m);
  m.kind = EvntMessage;
  m.code = MsgDragOver;
  // Leaving is told as a drag-over whose coordinates are both the lowest 32-bit integer. The inner
  // cast to int keeps data1 negative where long is wider than 32 bits.
  m.data1 = long(int(0x80000000));
  m.words[0] = 0x80000000u;
  view->OnMessage(m);
}

// Decodes the pasteboard into dragText or dragImage, then tells the view. A drop with no
// recognised kind, or one the view did not accept in OnDragOver, is handled as a leave and returns
// 0.
int SYST_GRPH::OnDrop(PDRG* info) {
  dragText.Clear();
  if (!dragImage.locked) dragImage.Erase();
  if (!info || !dropKind || !dropOperation) {
    dropOperation = 0;
    OnDragLeave(info);
    return 0;
  }
  for (int i = 0; i < info->pasteboard.count; ++i) {
    const PBIT& item = info->pasteboard.items[i];
    TEXT<char16_t> units;
    if (dropKind == 4 && item.has[TypePng]) {
      TEXT<char> path;
      if (LayFixedTempPath("__DropImage.png", path)) {
        FILE* f = fopen(path.data, "wb");
        if (f) {
          bool ok = fwrite(item.data[TypePng].data, 1, size_t(item.data[TypePng].count), f) == size_t(item.data[TypePng].count);
          // Buffered bytes may fail to reach the disk only at the close, so its result counts
          // before the file is read back.
          if (fclose(f) != 0) ok = false;
          TEXT<char16_t> wide;
          DecodePath(path.data, path.count, wide);
          if (ok) ReadPngFile(wide.data, dragImage, nullptr, 0, 0);
        }
      }
      continue;
    }
    if (dropKind == 2 && item.has[TypeFileUrl]) {
      UNCD::DecodeFileName((const unsigned char*)item.data[TypeFileUrl].data, item.data[TypeFileUrl].count, units);
    } else if (dropKind == 1) {
      int t = item.has[TypeUtf8Text] ? TypeUtf8Text : item.has[TypePlainText] ? TypePlainText : -1;
      if (t < 0) continue;
      UNCD::DecodeUtf8((const unsigned char*)item.data[t].data, int(item.data[t].count), units);
    }
    // The limit holds for each item, not for the joined text.
    if (units.count > 4096) units.Cut(4096);
    if (units.IsEmpty()) continue;
    dragText.Append(units);
    // Each item kept ends in a line feed, the last one too; empty items add no blank line.
    dragText.Append(10);
  }
  // dragText and dropOperation must be complete before this message, because ReadDropData takes
  // its result from both.
  SendMessage(FindWindowView(info->window), MsgDrop, 0, 0);
  return 1;
}

// Hands over the dropped text once: the operation is reset on reading, so a second call returns 0.
// On 0 the caller's text is left as it was. An image drop also gives 0, since it leaves dragText
// empty.
unsigned SYST_GRPH::ReadDropData(void*, WNDW_LSTN*, TEXT<char16_t>& text) {
  unsigned op = dropOperation;
  dropOperation = 0;
  if (!op || dragText.IsEmpty()) return 0;
  // URLs are decoded in a copy, so dragText keeps the form OnDrop gave it.
  TEXT<char16_t> out(dragText);
  if (dropKind == 2) DecodeFileUrls(out);
  text = out;
  return op == DragCopy ? 1046 : op == DragMove ? 1047 : op == DragLink ? 1048 : 0;
}
