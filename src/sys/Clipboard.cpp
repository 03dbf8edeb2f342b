// The clipboard: text, file paths and images through the pasteboard.
#include <cstring>
#include "core/Unicode.h"
#include "core/Uri.h"
#include "sys/Graphics.h"
#include "sys/ImageFiles.h"
#include "sys/Paths.h"
#include "sys/WindowListener.h"

// Paths of a text, one a line: leading newlines and blanks skipped, trailing
// blanks cut, at most 64.
int SYST_GRPH::SplitPaths(const char16_t* text, long count, void (*take)(const char*, void*), void* data) {
  int taken = 0;
  long i = 0;
  while (i < count && taken < 64) {
    while (i < count && (text[i] == 10 || text[i] == 32)) ++i;
    // A zero unit ends the whole text, even when `count` reaches further.
    if (i >= count || text[i] == 0) break;
    long start = i;
    while (i < count && text[i] != 10 && text[i] != 0) ++i;
    // Blanks inside a path stay: "  a b \nc" gives "a b" and "c".
    long end = i;
    while (end > start && text[end - 1] == 32) --end;
    TEXT<char> path;
    UNCD::EncodeFileName(text + start, end - start, path);
    // `path` lives for this round only, so `take` must use or copy the bytes before it returns.
    take(path.data, data);
    ++taken;
  }
  return taken;
}

int SYST_GRPH::HasClipboardChange(WNDW_LSTN* view) {
  // Without a view there is no remembered count to compare, so the answer is "changed".
  if (!view) return 1;
  long now = Platform ? Platform->ChangeCount() : 0;
  if (now == view->clipboardCount) return 0;
  // Remembering the count makes each change show up once per view.
  view->clipboardCount = now;
  return 1;
}

// Uses Platform unchecked; WriteClipboard has tested it before passing this function on.
static void TakeFileUrl(const char* path, void*) { Platform->WriteFileUrl(path); }

int SYST_GRPH::WriteClipboard(const TEXT<char16_t>& text, unsigned kind, unsigned code, WNDW_LSTN* view) {
  if (text.IsEmpty() || !Platform) return 0;
  long count = Platform->ClearContents();
  if (kind == 1) Platform->WriteString(text.data, text.count);
  else if (kind == 2) SplitPaths(text.data, text.count, TakeFileUrl, nullptr);
  Platform->boardCode = code;
  // The former owner is told before `clipboardOwner` is replaced; a view that writes again over
  // its own contents gets no message.
  if (clipboardOwner && clipboardOwner != view) SendMessage(clipboardOwner, MsgClipboardTaken, 0, 0);
  clipboardOwner = view;
  // Stores the larger of the two counts, so that the view's own write is not reported to it as a
  // change.
  if (view) view->clipboardCount = Platform->board.changeCount > count ? Platform->board.changeCount : count;
  clipboardCode = code;
  return 1;
}

int SYST_GRPH::WriteClipboard(PXMP& image, unsigned code, WNDW_LSTN* view) {
  if (!image.IsValid() || !Platform) return 0;
  long count = Platform->ClearContents();
  TEXT<char> path;
  if (LayFixedTempPath("__ClipboardImage.png", path)) {
    TEXT<char16_t> wide;
    DecodePath(path.data, path.count, wide);
    // The image goes through a PNG file at a fixed temporary path, and the board is given that
    // file only if writing it worked.
    if (WritePngFile(image, wide.data, 0, 0)) Platform->WritePngFile(path.data);
  }
  if (clipboardOwner && clipboardOwner != view) SendMessage(clipboardOwner, MsgClipboardTaken, 0, 0);
  clipboardOwner = view;
  if (view) view->clipboardCount = Platform->board.changeCount > count ? Platform->board.changeCount : count;
  clipboardCode = code;
  return 1;
}

void SYST_GRPH::ResetClipboard(WNDW_LSTN* view) {
  long count = Platform ? Platform->ClearContents() : 0;
  if (clipboardOwner && clipboardOwner != view) SendMessage(clipboardOwner, MsgClipboardReset, 0, 0);
  clipboardOwner = nullptr;
  if (view) view->clipboardCount = count;
  // With the code at 0, ReadClipboard answers 1046 for whatever it finds next.
  clipboardCode = 0;
}

// "file://" removed everywhere, then percent-unescaped: the bytes are file
// names, so they decode as such and keep every byte.
int SYST_GRPH::DecodeFileUrls(TEXT<char16_t>& text) {
  if (text.count <= 6 || !text.Matches(u"file://", 0, 7)) return 1;
  long at;
  while ((at = text.Find(u"file://")) >= 0) text.Discard(at, 7);
  TEXT<char> bytes;
  if (!UNCD::EncodeFileName(text.data, text.count, bytes)) {
    text.Clear();
    return 0;
  }
  WURI::Unescape(bytes, WURI::UnescapeAll);
  text.Clear();
  if (!UNCD::DecodeFileName((const unsigned char*)bytes.data, bytes.count, text)) {
    text.Clear();
    return 0;
  }
  return 1;
}

// Appends an item's bytes and a line feed; file addresses decode as file
// names (they may hold any byte), other texts as UTF-8.
static void AppendItemText(const TEXT<char>& bytes, bool names, TEXT<char16_t>& text) {
  TEXT<char16_t> units;
  if (names) UNCD::DecodeFileName((const unsigned char*)bytes.data, bytes.count, units);
  else UNCD::DecodeUtf8((const unsigned char*)bytes.data, int(bytes.count), units);
  // Each item contributes at most 4096 units, plus the line feed.
  if (units.count > 4096) units.Cut(4096);
  if (units.IsEmpty()) return;
  text.Append(units);
  text.Append(10);
}

unsigned SYST_GRPH::ReadClipboard(WNDW_LSTN*, EVNT_LSTN*, unsigned kind, TEXT<char16_t>& text, unsigned) {
  if (!Platform) return 0;
  int n = Platform->ItemCount();
  TEXT<char16_t> read;
  for (int i = 0; i < n; ++i) {
    const PBIT* item = Platform->Item(i);
    // An item gets one class, the first match in the order PNG, file, UTF-8 text, plain text. One
    // holding both a PNG and text is class 3 and is passed over when text is asked for.
    int cls = item->has[TypePng] ? 3 : item->has[TypeFileUrl] ? 2 : item->has[TypeUtf8Text] ? 1
              : item->has[TypePlainText] ? 0 : -1;
    if (kind == 2 && cls == 2) AppendItemText(item->data[TypeFileUrl], true, read);
    else if (kind == 1 && (cls == 1 || cls == 0))
      AppendItemText(item->data[cls == 1 ? TypeUtf8Text : TypePlainText], false, read);
  }
  if (kind == 2) DecodeFileUrls(read);
  text.Append(read);
  if (text.IsEmpty()) return 0;
  return clipboardCode ? clipboardCode : 1046;
}
