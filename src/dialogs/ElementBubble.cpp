// The element information bubble (form 14).
#include "dialogs/ElementBubble.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/FormatCodes.h"
#include "core/Literals.h"
#include "core/Tag.h"
#include "core/Unicode.h"
#include "dialogs/AddressText.h"
#include "docs/ContentHandlers.h"
#include "docs/DocumentRecord.h"
#include "docs/FilmHandler.h"
#include "docs/PictureHandler.h"
#include "forms/FontChain.h"
#include "forms/Form.h"
#include "imaging/FreeType.h"
#include "net/Navigator.h"
#include "sys/System.h"
#include "widgets/Globals.h"

namespace {
// Builds a property sheet for one document record and carries out what its buttons ask. Configure
// takes the record out of the value, turns its facts into texts through the static formatters and
// lays out a label and a value field per row. Clicks come to OnWidgetNotify, which closes the
// bubble, asks for a gallery page, runs ShowSource or opens the file manager, whose answer arrives
// later in OnFormResult. All of them work on the document pointer and do nothing useful when it is
// null. The byte buffer is read under the record's dataLock.
enum : int {
  LiteralPropertiesOf = 318, LiteralAddressRow = 279, LiteralFileFormat = 319, LiteralFileSize = 320,
  LiteralDimensions = 321, LiteralColourDepth = 322, LiteralFrameRate = 323, LiteralAnimatedIn = 324,
  LiteralFrames = 325, LiteralSourceCode = 314, LiteralView = 6, LiteralSave = 15, LiteralClose = 2
};
enum : int {
  BubbleWidth = 650, BubbleHeight = 260, FrameInk = 0x001700, LabelInk = 0x603030, Dithered = -6, ValueX = 146,
  ValueWidth = 480, ButtonRow = 218, ButtonHeight = 30, ButtonMinimum = 120, SniffBytes = 1024, BinaryLimit = 9,
  DumpLine = 32
};
constexpr uint32_t GalleryFlags = 0x20000000;
// Null until RegisterAnimationFacts runs, so Configure tests it before each use. Only the pointer
// is kept: the structure must outlive every bubble.
const ANIMATION_FACTS* Facts = nullptr;

// Leaves out empty when the name is missing or is not valid UTF-8, so that no half-decoded name
// shows. The save button relies on this and does nothing for an empty name.
void FileName(const DCMT& d, TEXT<char16_t>& out) {
  TEXT<char> raw;
  d.address.LayFileName(raw);
  out.Clear();
  if (raw.count && !UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(raw.data), int(raw.count), out))
    out.Clear();
}
}  // namespace

void RegisterAnimationFacts(const ANIMATION_FACTS* facts) { Facts = facts; }

BBBL_FORM::~BBBL_FORM() {
  CloseConsultants();
  ReleaseFontChain(label_font);
  ReleaseFontChain(value_font);
}

void BBBL_FORM::SizeText(long bytes, TEXT<char16_t>& out) {
  out.Clear();
  // Adding 1023 before the division rounds up: 1 byte gives 1 KB, 1024 bytes give 1 KB and 1025
  // give 2 KB.
  if (bytes > 0) out.Format(u"%d KB", int((bytes + 1023) / 1024));
}

void BBBL_FORM::DimensionsText(int planned, AREA size, bool vector, TEXT<char16_t>& out) {
  out.Clear();
  // A successful plan carries the pixel size in left and top. The vector branch reads right and
  // bottom instead and cuts off the remainder, so 12850 becomes 128.
  if (planned && size.left > 0 && size.top > 0)
    out.Format(u"%d x %d px", size.left, size.top);
  else if (vector && size.right > 0 && size.bottom > 0)
    out.Format(u"%d x %d px", size.right / 100, size.bottom / 100);
}

void BBBL_FORM::FormatText(const char* mime, int frames, TEXT<char16_t>& out) {
  out.Clear();
  // An unknown format may come without a type; both branches below read the pointer, so it must
  // not stay null.
  if (!mime) mime = "";
  if (frames)
    out.Format(u"%s %ls %d %ls", mime, Literals[LiteralAnimatedIn], frames, Literals[LiteralFrames]);
  else
    out.Load(reinterpret_cast<const unsigned char*>(mime), -1);
}

void BBBL_FORM::SourceText(const unsigned char* bytes, long count, TEXT<unsigned char>& out) {
  out.Clear();
  // The smaller of the two counts keeps the loop below from reading past short content.
  long sniff = std::min(count, long(SniffBytes)), low = 0;
  for (long i = 0; i < sniff; ++i) low += bytes[i] <= 8;
  // Tab, line feed and carriage return lie above 8 and are not counted. Nine low bytes still pass
  // as text and the tenth switches to the dump, so two-byte text with a zero in every character
  // soon ends up as hexadecimal.
  if (low <= BinaryLimit) {
    out.Load(bytes, count);
    return;
  }
  static const char digits[] = "0123456789ABCDEF";
  // The dump covers the whole content, not just the sniffed start. Byte 0x3F becomes 3 and F; a
  // full line has 64 digits, and 1000 bytes give 2000 digits and 31 line feeds.
  for (long i = 0; i < count; ++i) {
    out.Append(static_cast<unsigned char>(digits[bytes[i] >> 4]));
    out.Append(static_cast<unsigned char>(digits[bytes[i] & 15]));
    if ((i + 1) % DumpLine == 0) out.Append(static_cast<unsigned char>('\n'));
  }
}

// Takes the source from the stored file if there is one, else from memory, converts it with
// SourceText, writes it out and launches the editor. Every failure on the way returns 0.
int BBBL_FORM::ShowSource() {
  if (!document) return 0;
  TEXT<unsigned char> source;
  if (document->storagePath.count) source.FromFile(document->storagePath.data);
  // Reached both without a storage path and when the file yielded nothing. State and bytes are
  // looked at under one lock, so that the bytes taken are those of a finished document.
  if (!source.count) {
    document->dataLock.On();
    if (document->state == DocumentComplete) source.Load(document->bytes.data, document->bytes.count);
    document->dataLock.Off();
  }
  if (!source.count) return 0;
  TEXT<unsigned char> shown;
  SourceText(source.data, source.count, shown);
  TEXT<char16_t> folder, path;
  if (Global.dataFolder.count)
    Global.LayTemporaryFolder(folder);
  else if (!SYST::LayTemporaryFolder(folder))
    return 0;
  // A new private file named by the address's signature (hexadecimal only).
  TEXT<char16_t> name;
  name.Load(reinterpret_cast<const unsigned char*>(document->address.signature.bytes), 32);
  bool written = false;
  // The same address gives the same name, so a second look at a document meets the earlier file.
  // The attempts run through the plain name, then name-1 up to name-99, and give up after that.
  for (int attempt = 0; attempt < 100 && !written; ++attempt) {
    // No separator is put in between, so the folder text has to end with one.
    path = folder;
    path.Append(name);
    if (attempt) path.Format(u"%ls%ls-%d", folder.data, name.data, attempt);
    TEXT<char> p;
    if (!UNCD::EncodeFileName(path.data, path.count, p)) return 0;
    // O_EXCL makes the call fail if anything already bears the name, a symbolic link included, so
    // an existing file is never overwritten. Mode 0600 keeps other users out, and O_CLOEXEC keeps
    // the descriptor from the editor process.
    int fd = open(p.data, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      // Only a taken name is worth another attempt; any other error would meet the next name as
      // well.
      if (errno == EEXIST) continue;
      return 0;
    }
    long done = 0;
    bool ok = true;
    // One write may take just part of the data, so done advances by what was accepted. An
    // interrupted call is repeated, while a result of 0 counts as failure and so cannot loop
    // forever.
    while (ok && done < shown.count) {
      ssize_t n = write(fd, shown.data + done, size_t(shown.count - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ok = false;
      else done += n;
    }
    ok = ok && fsync(fd) == 0;
    // close stands on the left of the && so that it runs even after a failed write; the other way
    // round the descriptor would leak.
    ok = close(fd) == 0 && ok;
    if (!ok) {
      // A partial file is removed, so the editor never opens one and its name is free again.
      unlink(p.data);
      return 0;
    }
    written = true;
  }
  if (!written) return 0;
  TEXT<char16_t> editor;
  if (!Global.FindEditor(path.data, editor) || !editor.count) return 0;
  const char16_t* arguments[] = {path.data, nullptr};
  return SYST::LaunchProcess(editor.data, arguments, nullptr) > 0 ? 1 : 0;
}

int BBBL_FORM::Configure(unsigned newId, char16_t const* caption, VRNT value, WDGT_HLDR* h, unsigned flags) {
  WDGT_MNGR::Configure(newId, caption, value, h, flags | McDialog);
  // The tag and the Record flag are both checked before the cast, since the pointer is only a DCMT
  // under that tag. Otherwise the bubble stays without members and Configure returns 0.
  document = value.tag == Tag4("DCMT") && (value.flags & VRNT::Record) ? static_cast<DCMT*>(value.pointer) : nullptr;
  if (!document) return 0;
  DCMT& d = *document;
  TEXT<char16_t> name;
  FileName(d, name);
  // A caption that came with the call replaces the standard title; the file name follows in either
  // case.
  TEXT<char16_t> title(label.count ? label : TEXT<char16_t>(Literals[LiteralPropertiesOf]));
  title.Append(u' ').Append(name);
  SetLabel(title.data, 0);
  // The test keeps a second Configure from granting the fonts again, as the destructor releases
  // each just once.
  if (!label_font) label_font = Global.fontEngine.GrantFont(u"HelveticaNeue", 2, 0x407, 13, nullptr);
  if (!value_font) value_font = Global.fontEngine.GrantFont(u"HelveticaNeue", 2, 0x1004, 13, nullptr);
  SetArea(AREA(0, 0, BubbleWidth, BubbleHeight), 0);
  SetColors(NoCoordinate, Dithered, NoCoordinate, 0);
  frame.Configure(0, nullptr, VRNT(), this, 0);
  frame.SetColors(FrameInk, Dithered, NoCoordinate, 0);
  AddMember(&frame, 12, 12, 626, 183, 0);

  FGRT* handler = d.handler;
  TEXT<char16_t> texts[Rows];
  // Entry i is the label for texts[i], so both arrays must keep the same order. The last row
  // changes its meaning with the kind of document.
  int literals[Rows] = {LiteralNamePrompt, LiteralAddressRow, LiteralFileFormat, LiteralFileSize, LiteralDimensions,
                        d.IsPicture() ? LiteralColourDepth : LiteralFrameRate};
  texts[0] = name;
  TEXT<char> full;
  d.address.LayFullAddress(full);
  if (full.count && !UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(full.data), int(full.count), texts[1]))
    texts[1].Clear();
  // Done before the text reaches its field, which therefore gets only the treated address.
  HidePassword(texts[1]);
  FILM* film = handler ? static_cast<FILM*>(*handler) : nullptr;
  // Without a film or registered facts the count is 0, and FormatText then shows the bare type.
  int frames = film && Facts ? Facts->frameCount(handler) : 0;
  FormatText(FormatToMime(d.format), frames, texts[2]);
  d.dataLock.On();
  long size = d.bytes.count;
  d.dataLock.Off();
  SizeText(size, texts[3]);
  AREA planned;
  int ok = handler ? handler->Planify(planned) : 0;
  DimensionsText(ok, planned, d.format == FormatSvg, texts[4]);
  // A depth or delay of 0 leaves the text blank, which drops the row below.
  if (PCTR* picture = handler ? static_cast<PCTR*>(*handler) : nullptr) {
    if (picture->image.LayDepth()) texts[5].Format(u"%d bpp", picture->image.LayDepth());
  } else if (film && Facts) {
    if (int delay = Facts->frameDelay(handler)) texts[5].Format(u"%d ms", delay);
  }
  shown_rows = 0;
  for (int i = 0; i < Rows; ++i) {
    // The first four rows stay even when blank; only dimensions and depth or delay can go, so
    // shown_rows ends between 4 and 6.
    if (i >= 4 && !texts[i].count) continue;
    WDGT& l = labels[i];
    l.Configure(0, Literals[literals[i]], VRNT(), this, WhFollower);
    l.SetFont(label_font, 0);
    l.SetColors(LabelInk, Dithered, NoCoordinate, 0);
    // Placement hangs on the order of adding: the value aligns with the label added just before
    // it, and the next label goes 10 below that value, however tall it is.
    AddMember(&l, 24, shown_rows ? 10 : 27, 0, 0, shown_rows ? MfBottomOfPrevious : 0);
    TEXT_WDGT& v = values[i];
    v.Configure(0, nullptr, VRNT(), this, ThReadOnly);
    v.SetFont(value_font, 0);
    v.SetColors(FrameInk, Dithered, NoCoordinate, 0);
    v.SetBorder(0, 0, 0);
    VRNT t;
    v.SetValue(t.Assign(texts[i]), 0);
    PAIR s;
    // Measures the height the text needs at the fixed width, so that a long address can push the
    // later rows down.
    v.Planify(s, ValueWidth);
    AddMember(&v, ValueX, 0, ValueWidth, s.y, MfTopOfPrevious);
    ++shown_rows;
  }
  // An unfinished document gets the close button only.
  if (d.state == DocumentComplete) {
    GATE_WDGT* buttons[3] = {&source_button, &view_button, &save_button};
    static const unsigned ids[3] = {BubbleSource, BubbleView, BubbleSave};
    static const int names[3] = {LiteralSourceCode, LiteralView, LiteralSave};
    int x = 12;
    for (int i = 0; i < 3; ++i) {
      buttons[i]->Configure(ids[i], Literals[names[i]], VRNT(), this, 0);
      PAIR s;
      buttons[i]->Planify(s, 0);
      // Wider captions push the later buttons right. At the minimum width they start at 12, 144
      // and 276 and end at 396, clear of the close button at 518.
      int w = s.x > ButtonMinimum ? s.x : ButtonMinimum;
      AddMember(buttons[i], x, ButtonRow, w, ButtonHeight, 0);
      x += w + 12;
    }
  }
  close_button.Configure(BubbleClose, Literals[LiteralClose], VRNT(), this, 0);
  AddMember(&close_button, 518, ButtonRow, 120, ButtonHeight, 0);
  return 1;
}

void BBBL_FORM::OnWidgetNotify(WDGT* widget, unsigned memberId, VRNT const& v, void* data, unsigned code) {
  WDGT_MNGR::OnWidgetNotify(widget, memberId, v, data, code);
  if (!(code & WnClick) || !document) return;
  switch (memberId) {
    case BubbleClose: Conclude(CbAccepted); break;
    case BubbleView:
      if (document->navigator && document->navigator->owner)
        document->navigator->owner->LaunchGalleryPage(document, GalleryFlags);
      break;
    case BubbleSource: ShowSource(); break;
    case BubbleSave: {
      TEXT<char16_t> name;
      FileName(*document, name);
      if (!name.count) break;
      // The lock covers just the reading of the setting and is released before the form runs.
      Global.lock.On();
      TEXT<char16_t> path(Global.folderSettings[GLBL_DATA::SaveFolder]);
      Global.lock.Off();
      path.Append(name);
      VRNT proposed;
      proposed.Assign(path);
      RunForm(FormFileManager, nullptr, proposed, LayView(), FfAtPointer, this, BubbleSaveResult, nullptr, 0x8000);
      break;
    }
  }
}

void BBBL_FORM::OnFormResult(unsigned code, VRNT const& v, unsigned bits) {
  VIEW_CLNT::OnFormResult(code, v, bits);
  // A cancelled file manager, or the result of some other form, must not export anything.
  if (code != BubbleSaveResult || !(bits & CbAccepted) || !document) return;
  TEXT<char16_t> path;
  path.Load(v);
  if (path.count) document->Export(path);
}

WDGT_MNGR* MakeElementBubble() { return new BBBL_FORM; }
