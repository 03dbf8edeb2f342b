// The properties dialog of one file or folder (form 18).
#include "files/PropertiesForm.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "core/FormatCodes.h"
#include "core/Literals.h"
#include "core/Services.h"
#include "core/Tag.h"
#include "files/Previews.h"
#include "forms/Form.h"
#include "imaging/Alpha.h"
#include "imaging/FreeType.h"
#include "imaging/ImageFile.h"
#include "sys/Events.h"
#include "sys/Paths.h"
#include "sys/Watch.h"
#include "widgets/Globals.h"

namespace {

// Literal numbers of the dialog's texts.
enum : int {
  // These values index the Literals table, so each must match the place of its text there.
  LiteralRead = 8, LiteralWrite = 9, LiteralExecute = 21, LiteralPropertiesOf = 318, LiteralFileSize = 320,
  LiteralLocation = 343, LiteralType = 344, LiteralOwner = 345, LiteralAccessed = 346, LiteralModified = 347,
  LiteralCategories = 348, LiteralTagGuide = 349, LiteralCategoriesGuide = 350, LiteralComment = 351,
  LiteralFolder = 352, LiteralLinkTo = 353, LiteralDevice = 354, LiteralDataFile = 355, LiteralText = 356,
  LiteralSourceCode = 357, LiteralWebPage = 358, LiteralImage = 359, LiteralAudio = 360, LiteralVideo = 361,
  LiteralFont = 362, LiteralExecutable = 363, LiteralDocument = 364, LiteralArchive = 365, LiteralResource = 366,
  LiteralItems = 367, LiteralBytes = 368, LiteralOwnerRow = 464, LiteralGroupRow = 465, LiteralWorldRow = 466,
  LiteralRights = 467,
};

// Colours of the dialog.
enum : int { LabelInk = 0x603030, RightsInk = 0x202020, ValueInk = 0x0A0000, TagGround = 0xF4F2F8 };

// Placement flags of AddMember as the layout uses them.
constexpr unsigned Below = MfBottomOfPrevious, Beside = MfTopOfPrevious, After = MfTopOfPrevious | MfRightOfPrevious;

// Stat mode types the type text tells apart.
enum : unsigned { BlockDevice = 0x6000, SocketEntry = 0xC000 };

constexpr unsigned FormatSvgPicture = 0x20010003;
constexpr unsigned FormatSourceCode = 0x10001003;

VRNT TextValue(const TEXT<char16_t>& text) {
  VRNT v;
  v.Assign(text);
  return v;
}

// The word for a format: the first rule that matches.
int FormatWord(unsigned format) {
  // The order decides when several bits are set: 0x10002001 carries both the web page bit and the
  // text bit and is named a web page, because the text rule comes last.
  static const struct {
    unsigned bits;
    int literal;
  } words[] = {
      {0x2000, LiteralWebPage},   {0x30000, LiteralImage},      {0x80000, LiteralAudio},
      {0x40000, LiteralVideo},    {0x100000, LiteralFont},      {0x200000, LiteralExecutable},
      {0x1000000, LiteralDocument}, {0x800000, LiteralArchive}, {0x2000000, LiteralResource},
      {0x10000000, LiteralText},
  };
  // Source code is tested before the table, since 0x10001003 also has the bit 0x10000000 and would
  // otherwise be called plain text.
  if (format == FormatSourceCode || (format & 0xC000)) return LiteralSourceCode;
  for (const auto& w : words)
    if (format & w.bits) return w.literal;
  // With no matching rule, TypeText leaves the word out but can still add the MIME type and
  // picture size.
  return 0;
}

// The size of a picture file; false when it cannot be read.
bool PictureSize(const char16_t* path, int& width, int& height) {
  // The picture is read into a local pixmap just for its dimensions and is dropped on return.
  PXMP picture;
  if (!ReadImageFile(path, picture, nullptr, AREA(), nullptr, 0) || !picture.IsValid()) return false;
  width = picture.width, height = picture.height;
  return width > 0 && height > 0;
}

// Conclude takes WsChanged to mean an edit by the user, so values the dialog itself fills in must
// have it cleared.
void ClearChanged(WDGT& w) { w.SetState(WsChanged, 0, 0); }

}  // namespace

FILE_FORM::~FILE_FORM() {
  // After Conclude this finds both watch ids at -1 and does nothing; it matters when the dialog is
  // destroyed without having been concluded.
  Unwatch();
  if (label_font) label_font->Detach();
  if (value_font) value_font->Detach();
  tag_palette.Drop();
}

void FILE_FORM::Unwatch() {
  VIEW* v = LayView();
  if (folder_watch >= 0 && folder_model.scan.handle) TrackFolder(folder_model.scan, v, 0);
  if (metadata_watch >= 0 && metadata_model.scan.handle) TrackFolder(metadata_model.scan, v, 0);
  // The value -1 means no watch, which makes a second call harmless and lets OnMessage ignore late
  // events.
  folder_watch = metadata_watch = -1;
}

void FILE_FORM::SizeText(const FILE_DSCR& e, TEXT<char16_t>& out) {
  int64_t size = LayEntrySize(e);
  out.Clear();
  if (size < 0) {
    out.Load(u"?");
    return;
  }
  char digits[32];
  // The trailing blank separates the number from the unit appended below.
  snprintf(digits, sizeof digits, "%lld ", static_cast<long long>(size));
  out.Load(digits);
  // The unit follows targetType, so a link to a folder is counted in items like the folder itself.
  out.Append(Literals[e.targetType == FILE_SCAN::Folders ? LiteralItems : LiteralBytes]);
}

void FILE_FORM::TypeText(const FILE_DSCR& e, TEXT<char16_t>& out) {
  out.Clear();
  unsigned type = e.targetType;
  if (type == FILE_SCAN::Folders) {
    out.Load(Literals[LiteralFolder]);
  } else if (type == BlockDevice || type == SocketEntry) {
    out.Load(Literals[LiteralDevice]);
  } else {
    // The suffix decides first; the file itself is consulted only when the suffix is absent or
    // unknown.
    TEXT<char16_t> suffix = PreviewSuffix(e.LayName());
    unsigned format = suffix.IsValid() ? SuffixToFormat(suffix.data) : 0;
    if (!format) format = GuessFileFormat(e.path.data, GuessPlainText);
    if (!format) {
      out.Load(Literals[LiteralDataFile]);
    } else {
      if (int word = FormatWord(format)) out.Load(Literals[word]);
      if (const char* mime = FormatToMime(format)) out.Append(u" (").Append(mime).Append(u") ");
      if (format & (FormatPicture | FormatAnimation)) {
        int w = 0, h = 0;
        if (PictureSize(e.path.data, w, h)) {
          char size[48];
          snprintf(size, sizeof size, " %d x %d px ", w, h);
          out.Append(size);
        }
      }
    }
  }
  // The text so far describes the target, as it was chosen by targetType. For a link it is placed
  // behind the link wording.
  if (e.type == FILE_SCAN::Link) {
    TEXT<char16_t> link(Literals[LiteralLinkTo]);
    link.Append(' ').Append(out);
    out.Take(link);
  }
}

// Row 0, column 0 is bit 8 and row 2, column 2 is bit 0. With boxes 0, 1, 3 and 6 ticked, bits 8,
// 7, 5 and 2 give octal 0644. ShowEntry uses the same mapping the other way, so the two must
// change together.
unsigned FILE_FORM::CheckedRights() const {
  unsigned bits = 0;
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column)
      if (rights_checks[row * 3 + column].state & WsSignaled) bits |= 1u << ((2 - row) * 3 + (2 - column));
  return bits;
}

int FILE_FORM::Configure(unsigned newId, char16_t const* caption, VRNT value, WDGT_HLDR* h, unsigned flags) {
  FILE_DSCR* given = static_cast<FILE_DSCR*>(ServiceObject(value, Tag4("FDSC")));
  // A call without an entry is accepted only if an earlier one has already supplied it.
  if (!given && entry.path.IsEmpty()) return 0;
  // outer_frame has no holder until Build configures it, so a repeated Configure refreshes the
  // values without adding the members again.
  bool first = outer_frame.holder == nullptr;
  WDGT_MNGR::Configure(newId, caption, VRNT(), h, flags | McDialog);
  if (given) entry = *given;
  // For "/home/a.txt" the last slash is at 5, so nameIndex is 6 and folder_part becomes "/home/",
  // with its slash.
  entry.nameIndex = int(entry.path.FindLast('/') + 1);
  folder_part.Load(entry.path.data, entry.nameIndex);
  if (label.IsEmpty()) {
    TEXT<char16_t> title(Literals[LiteralPropertiesOf]);
    title.Append(' ').Append(entry.LayName());
    SetLabel(title.data, 0);
  }
  VIEW* v = LayView();
  // The handle test keeps a repeated Configure from scanning and watching twice. If the scan
  // fails, folder_watch stays -1.
  if (!folder_model.scan.handle && folder_model.Scan(folder_part.data, u"", 0, 0, 0))
    folder_watch = TrackFolder(folder_model.scan, v, 1);
  TEXT<char16_t> metaFolder;
  if (!metadata_model.scan.handle && DRCT::MakeMetadataPath(folder_part, metaFolder, MetadataFolder | MetadataExists) &&
      metadata_model.Scan(metaFolder.data, u"", 0, 0, 0))
    metadata_watch = TrackFolder(metadata_model.scan, v, 1);
  // Only a metadata file modified after this moment counts as newer in OnMessage, because
  // ShowEntry below shows what the entry already holds.
  metadata_time = int64_t(time(nullptr));
  // Each font is granted once, kept through repeated calls and detached in the destructor.
  if (!label_font) label_font = Global.fontEngine.GrantFont(u"HelveticaNeue", 2, 0x407, 13, nullptr);
  if (!value_font) value_font = Global.fontEngine.GrantFont(u"HelveticaNeue", 2, 0x1004, 13, nullptr);
  // The members must be configured before ShowEntry puts values into them.
  if (first) Build();
  ShowEntry(true);
  return 1;
}

// Most members are placed relative to the one added just before, so the order of the AddMember
// calls is part of the layout. Moving or inserting one shifts those after it.
void FILE_FORM::Build() {
  SetArea(AREA(0, 0, FileFormWidth, FileFormHeight), 0);
  SetColors(WidgetInk, CheckPattern, NoCoordinate, 0);
  outer_frame.Configure(0, nullptr, VRNT(), this, 0);
  outer_frame.SetColors(ValueInk, CheckPattern, NoCoordinate, 0);
  AddMember(&outer_frame, 12, 12, 476, 574, 0);
  // This table and fields below run in parallel: entry i of one labels entry i of the other, and
  // both must have Fields entries.
  static const int labelLiterals[Fields] = {LiteralNamePrompt, LiteralLocation, LiteralType,   LiteralFileSize,
                                            LiteralOwner,      LiteralAccessed, LiteralModified};
  TEXT_WDGT* fields[Fields] = {&name_field,  &location_field, &type_field,    &size_field,
                               &owner_field, &accessed_field, &modified_field};
  for (int i = 0; i < Fields; ++i) {
    WDGT& l = field_labels[i];
    l.Configure(0, Literals[labelLiterals[i]], VRNT(), this, WhFollower);
    l.SetFont(label_font, 0);
    l.SetColors(LabelInk, CheckPattern, NoCoordinate, 0);
    AddMember(&l, 24, i == 0 ? 36 : (i == 1 ? 24 : 12), 0, 0, i == 0 ? 0u : Below);
    // Only the name can be edited. The other six fields are read-only and lose their border below,
    // so they look like plain text.
    fields[i]->Configure(0, nullptr, VRNT(), this, i == 0 ? 0u : unsigned(ThReadOnly));
    fields[i]->SetFont(value_font, 0);
    if (i > 0) {
      fields[i]->SetColors(ValueInk, CheckPattern, NoCoordinate, 0);
      fields[i]->SetBorder(0, 0, 0);
    }
    AddMember(fields[i], 155, 0, 321, 0, Beside);
  }
  rights_frame.Configure(0, Literals[LiteralRights], VRNT(), this, WhFollower);
  rights_frame.SetFont(label_font, 0);
  rights_frame.SetColors(LabelInk, CheckPattern, NoCoordinate, 0);
  AddMember(&rights_frame, 24, 24, 452, 136, Below);
  static const int headingLiterals[3] = {LiteralRead, LiteralWrite, LiteralExecute};
  static const int columnX[3] = {168, 248, 328};
  for (int c = 0; c < 3; ++c) {
    WDGT& hd = headings[c];
    hd.Configure(0, Literals[headingLiterals[c]], VRNT(), this, WhFollower);
    hd.SetColors(RightsInk, CheckPattern, NoCoordinate, 0);
    PAIR size;
    // The heading is measured before it is added so that it can be centred on its column: 60 wide
    // at column 168 gives x = 138.
    hd.Planify(size, 0);
    AddMember(&hd, columnX[c] - size.x / 2, c == 0 ? 16 : 0, 0, 0, Beside);
  }
  static const int rowLiterals[3] = {LiteralOwnerRow, LiteralGroupRow, LiteralWorldRow};
  for (int r = 0; r < 3; ++r) {
    row_labels[r].Configure(0, Literals[rowLiterals[r]], VRNT(), this, WhFollower);
    row_labels[r].SetColors(RightsInk, CheckPattern, NoCoordinate, 0);
    AddMember(&row_labels[r], 40, 12, 0, 0, Below);
    for (int c = 0; c < 3; ++c) {
      FLAG_WDGT& box = rights_checks[r * 3 + c];
      box.Configure(0, nullptr, VRNT(), this, WhFollower | WhNoTab | WhCheckStyle);
      // Boxes start at 160, 240 and 320, each 8 to the left of the centre of its heading in
      // columnX.
      AddMember(&box, 160 + 80 * c, 0, 0, 0, Beside);
    }
  }
  categories_label.Configure(0, Literals[LiteralCategories], VRNT(), this, WhFollower);
  categories_label.SetFont(label_font, 0);
  categories_label.SetColors(LabelInk, CheckPattern, NoCoordinate, 0);
  PAIR labelSize;
  categories_label.Planify(labelSize, 0);
  AddMember(&categories_label, 24, 42, labelSize.x, 0, Below);
  tag_button.Configure(FfTagButton, Literals[LiteralTagGuide], VRNT(), this, WhFollower | WhNoClickFocus);
  tag_button.SetColors(WidgetInk, TagGround, NoCoordinate, 0);
  tag_button.SetBorder(1, 1, WidgetInk);
  AddMember(&tag_button, 0, 0, 23, 21, After);
  categories_field.Configure(0, Literals[LiteralCategoriesGuide], VRNT(), this, 0);
  categories_field.SetFont(value_font, 0);
  // The width makes up for the label's, so the right edge always falls at 476, in line with the
  // fields above. With a label 80 wide: 24 + 80 + 23 + 12 + 337 = 476.
  AddMember(&categories_field, 12, 0, 417 - labelSize.x, 0, After);
  comment_label.Configure(0, Literals[LiteralComment], VRNT(), this, WhFollower);
  comment_label.SetFont(label_font, 0);
  comment_label.SetColors(LabelInk, CheckPattern, NoCoordinate, 0);
  AddMember(&comment_label, 24, 12, 0, 0, Below);
  comment_field.Configure(0, nullptr, VRNT(), this, ThMultiLine);
  comment_field.SetFont(value_font, 0);
  AddMember(&comment_field, 24, 3, 452, 90, Below);
  ok_button.Configure(GateOk, Literals[LiteralOk], VRNT(), this, WhDefault);
  ok_button.SetColors(ValueInk, CheckPattern, NoCoordinate, 0);
  // The two buttons have fixed positions: 604 + 30 leaves 12 below in a form 646 high, and Cancel
  // ends at 488, 12 from the right.
  AddMember(&ok_button, 236, 604, 120, 30, 0);
  cancel_button.Configure(GateCancel, Literals[LiteralCancel], VRNT(), this, 0);
  cancel_button.SetColors(ValueInk, CheckPattern, NoCoordinate, 0);
  AddMember(&cancel_button, 368, 604, 120, 30, 0);
}

void FILE_FORM::ShowTag(int tag, unsigned flags) {
  VRNT v;
  // The tag is kept as the button's value, from which Conclude reads it back.
  v.SetInt4(tag);
  tag_button.SetValue(v, flags);
  // Tag 3 shows stock image 104; a tag below 1 shows no emblem.
  if (tag >= 1) tag_button.SetEmblem(STCK_INDX(TagEmblemBase + tag), 1, 0);
  else tag_button.SetEmblem(STCK_INDX(0), 0, 0);
  tag_button.SelectEmblem(0, flags);
}

void FILE_FORM::ShowEntry(bool metadata) {
  TEXT<char16_t> text(entry.LayName());
  name_field.SetValue(TextValue(text), WfReset);
  // The slash at the end is cut for display, so "/home/" reads "/home", while the root folder
  // keeps its only one.
  text = folder_part;
  while (text.count > 1 && text.data[text.count - 1] == '/') text.Cut(text.count - 1);
  location_field.SetValue(TextValue(text), WfReset);
  TypeText(entry, text);
  type_field.SetValue(TextValue(text), WfReset);
  SizeText(entry, text);
  size_field.SetValue(TextValue(text), WfReset);
  text.Clear();
  struct passwd record, *found = nullptr;
  char buffer[4096];
  // An owner without an account entry, such as an id left by a deleted user, leaves the field
  // empty.
  if (getpwuid_r(entry.targetOwner, &record, buffer, sizeof buffer, &found) == 0 && found)
    for (const char* c = found->pw_name; *c; ++c) text.Append(int((unsigned char)*c));
  owner_field.SetValue(TextValue(text), WfReset);
  text.Format(u"%t[%x %H:%M]", long(entry.targetAccessTime));
  accessed_field.SetValue(TextValue(text), WfReset);
  text.Format(u"%t[%x %H:%M]", long(entry.targetModificationTime));
  modified_field.SetValue(TextValue(text), WfReset);
  for (int i = 0; i < 9; ++i) {
    // Box 0 is bit 8, the owner's read right, and box 8 is bit 0, the world's execute right.
    int bit = (2 - i / 3) * 3 + (2 - i % 3);
    rights_checks[i].SetSignaled((entry.targetPermissions >> bit) & 1, WfReset);
  }
  // A refresh of the attributes alone passes false, so tag, categories and comment keep what the
  // user has entered.
  if (metadata) {
    ShowTag(entry.label, WfReset);
    ClearChanged(tag_button);
    // Without metadata read for the entry, both fields stay as they are.
    if (LayMarks(entry) & MarkMetadataRead) {
      categories_field.SetValue(TextValue(Categories(entry)), WfReset);
      comment_field.SetValue(TextValue(Comment(entry)), WfReset);
      ClearChanged(categories_field);
      ClearChanged(comment_field);
    }
  }
  ClearChanged(name_field);
}

int FILE_FORM::OnMessage(MSSG_EVNT& e) {
  if (WDGT_MNGR::OnMessage(e)) return 1;
  if (e.code != MsgFolderChanged) return 0;
  VIEW* v = LayView();
  // The message carries the id of the watch that fired, which tells the two folders apart.
  if (folder_watch >= 0 && e.data1 == folder_watch) {
    TEXT<char16_t> path(entry.path);
    TrackFolder(folder_model.scan, v, 0);  // the rescan opens the folder anew
    folder_watch = -1;
    // A null result means that the folder could not be scanned or no longer holds the entry;
    // either way the dialog has nothing left to show.
    FILE_DSCR* now = folder_model.Scan(folder_part.data, u"", 0, 0, 0) ? folder_model.FindEntry(path) : nullptr;
    if (!now) {
      Conclude(CbCancelled);
      return 1;
    }
    // The watch covers the whole folder, so the message may concern another entry. The fields are
    // redrawn only if something shown here, or the group, differs.
    if (now->targetType != entry.targetType || now->targetPermissions != entry.targetPermissions ||
        now->targetOwner != entry.targetOwner || now->targetGroup != entry.targetGroup ||
        LayEntrySize(*now) != LayEntrySize(entry) || now->targetAccessTime != entry.targetAccessTime ||
        now->targetModificationTime != entry.targetModificationTime) {
      // The attributes change; the user's metadata edits stay.
      FILE_DSCR kept(entry);
      // The assignment replaces the whole descriptor, including the metadata, which is why the old
      // one is copied first and its parts are put back below.
      entry = *now;
      entry.label = kept.label;
      Categories(entry) = Categories(kept);
      Comment(entry) = Comment(kept);
      SetMarks(entry, LayMarks(kept));
      entry.nameIndex = kept.nameIndex;
      ShowEntry(false);
      update |= WuRedraw;
      Render(AREA());
    }
    // The old watch was given up before the rescan, so a new one is needed even when nothing
    // changed.
    folder_watch = TrackFolder(folder_model.scan, v, 1);
  } else if (metadata_watch >= 0 && e.data1 == metadata_watch) {
    TEXT<char16_t> metaFolder, metaFile;
    DRCT::MakeMetadataPath(folder_part, metaFolder, MetadataFolder);
    DRCT::MakeMetadataPath(entry.path, metaFile, 0);
    TEXT<char> name;
    struct stat st;
    TrackFolder(metadata_model.scan, v, 0);
    metadata_watch = -1;
    // The conditions run in order, so ReadMetadata touches entry only once the file is known to
    // exist and to be newer than the last one loaded.
    if (metadata_model.Scan(metaFolder.data, u"", 0, 0, 0) && EncodePath(metaFile.data, name) &&
        stat(name.data, &st) == 0 && int64_t(st.st_mtime) > metadata_time && DRCT::ReadMetadata(entry)) {
      ShowTag(entry.label, WfRender);
      // The tag now equals the one in the file, so OK need not write it unless the user picks
      // again.
      ClearChanged(tag_button);
      categories_field.SetValue(TextValue(Categories(entry)), WfRender | WfReset);
      comment_field.SetValue(TextValue(Comment(entry)), WfRender | WfReset);
      // Keeps later events from loading the same file again: once a file of time 1005 is loaded,
      // another message with 1005 fails the comparison above.
      metadata_time = int64_t(st.st_mtime);
    }
    metadata_watch = TrackFolder(metadata_model.scan, v, 1);
  }
  return 1;
}

void FILE_FORM::OnWidgetNotify(WDGT* widget, unsigned widgetId, VRNT const& v, void* data, unsigned code) {
  WDGT_MNGR::OnWidgetNotify(widget, widgetId, v, data, code);
  if (widgetId == GateOk && (code & WnClick)) {
    Conclude(CbAccepted);
  } else if (widgetId == GateCancel && (code & WnClick)) {
    Conclude(CbCancelled);
  } else if (widgetId == FfTagButton && (code & (WnClick | WnMngrFocusIn))) {
    OpenTagPalette();
  } else if (widgetId == FfTagPalette && widget && widget == tag_palette.strip) {
    int tag = tag_palette.Notice(this, v, code, &name_field, &categories_field);
    // NoValue means that the notice brought no choice of tag, so the button stays as it is.
    if (tag != VRNT::NoValue) {
      ShowTag(tag, WfRender);
      // ShowTag sets the value from code, so the change is marked by hand; Conclude writes the tag
      // only when this state is set.
      tag_button.SetState(WsChanged, 1, WfRender);
    }
  }
}

int FILE_FORM::OpenTagPalette() { return tag_palette.Open(FfTagPalette, this, tag_button); }

int FILE_FORM::Conclude(unsigned code) {
  // The watches end first, so the rename and the other changes below don't come back as folder
  // messages to a closing dialog.
  Unwatch();
  TEXT<char16_t> entered;
  if (code & CbAccepted) {
    entered = name_field.text;
    TEXT<char16_t> current(entry.LayName());
    // An empty or unchanged name renames nothing. The steps below address the file through entry,
    // so they depend on it naming the file after the rename.
    if (entered.IsValid() && !(entered == current)) folder_model.RenameItem(&entry, entered);
    unsigned rights = CheckedRights();
    // Untouched boxes give back the bits that were shown, and chmod is skipped.
    if (rights != (entry.targetPermissions & 0777u)) {
      // Only the nine bits the boxes show change: set-id and sticky stay.
      TEXT<char> name;
      struct stat st;
      // The mode is read afresh, as the entry may be older than the file. With 04755 and the
      // world's execute box cleared, 04000 | 0754 gives 04754. Both stat and chmod follow links,
      // so a link's target is changed.
      if (EncodePath(entry.path.data, name) && stat(name.data, &st) == 0)
        chmod(name.data, (st.st_mode & 07000) | rights);
    }
    bool tagChanged = tag_button.state & WsChanged, categoriesChanged = categories_field.state & WsChanged,
         commentChanged = comment_field.state & WsChanged;
    if (tagChanged || categoriesChanged || commentChanged) {
      // Without an integer value in the button there is no tag to write, and -1 is passed.
      int tag = tag_button.value.tag == VRNT::Int4 ? int(tag_button.value) : -1;
      TEXT<char16_t> categories(categories_field.text), comment(comment_field.text);
      // Unchanged parts are passed as -1 or null, so only the edited ones carry a new value.
      DRCT::WriteMetadata(entry, -1, tagChanged ? tag : -1, categoriesChanged ? &categories : nullptr,
                          commentChanged ? &comment : nullptr);
    }
  }
  tag_palette.Close();
  // After OK the dialog's value is the text of the name field, even if it is unchanged; after
  // Cancel it is empty.
  value.Assign(entered);
  return WDGT_MNGR::Conclude(code);
}

namespace {
// Each call makes a new form, which the caller then owns.
WDGT_MNGR* MakePropertiesForm() { return new FILE_FORM; }
}  // namespace

void RegisterPropertiesForm() { RegisterFormContent(FormFileProperties, MakePropertiesForm); }
