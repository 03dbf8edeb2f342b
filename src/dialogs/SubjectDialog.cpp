// The subject properties dialog (form 5).
#include "dialogs/SubjectDialog.h"

#include <ctime>

#include "core/Literals.h"
#include "core/Tag.h"
#include "dialogs/DialogIds.h"
#include "forms/Form.h"
#include "widgets/Globals.h"

namespace {
enum : int {
  LiteralNewSubject = 267, LiteralSubjectProperties = 268, LiteralDescription = 272, LiteralAuthor = 273,
  LiteralDataFolder = 274, LiteralCreated = 275, LiteralLastModified = 276
};
enum : int { SubjectWidth = 520, SubjectHeight = 400, CaptionColumn = 125, FieldWidth = 460, DateWidth = 270 };
// The workspace's own subjects.
void ReadSubject(void* subject, PRJH& fields, int64_t& created, int64_t& modified) {
  PRJC* s = static_cast<PRJC*>(subject);
  fields.name = s->name;
  fields.description = s->description;
  fields.author = s->author;
  fields.folder = s->baseFolder;
  created = s->created;
  modified = s->modified;
}
void WriteSubject(void* subject, const PRJH& fields) {
  PRJC* s = static_cast<PRJC*>(subject);
  s->SetName(fields.name.data);
  s->SetDescription(fields.description.data);
  s->SetAuthor(fields.author.data);
  s->SetBaseFolder(fields.folder.data);
}
const SUBJECT_ACCESS WorkspaceSubjects = {ReadSubject, WriteSubject};
// This is never null, because registering null goes back to the workspace's pair. Only the pointer
// is kept, so a registered pair must outlive its use by the dialogs.
const SUBJECT_ACCESS* Access = &WorkspaceSubjects;

bool Reserved(char16_t c) {
  // The loop over the literal also meets its closing zero, which the test of r leaves out; a zero
  // character thus doesn't count as reserved.
  for (char16_t r : u"?*\"'\\/:;<>|&")
    if (r && c == r) return true;
  return false;
}

void ShowDate(TEXT_WDGT& field, int64_t t) {
  TEXT<char16_t> text;
  // A time of 0 means no date and shows as an empty field.
  if (t) text.Format(u"%t[%x]", long(t));
  VRNT v;
  field.SetValue(v.Assign(text), WfSilent);
}
}  // namespace

void RegisterSubjectAccess(const SUBJECT_ACCESS* access) { Access = access ? access : &WorkspaceSubjects; }

bool PRJH_FORM::LayImplicitFolder(const TEXT<char16_t>& name, TEXT<char16_t>& out) {
  // The name is joined on without a separator, so the data folder has to end in '/'. With "/data/"
  // the name "a/b" gives "/data/a_b/", ".." gives "/data/__/" and an empty name gives
  // "/data/___/".
  out = Global.dataFolder;
  TEXT<char16_t> part;
  // Starts true only for a name with characters and stays so while each one is a dot; "..a" ends
  // it at the third.
  bool dots = name.count > 0;
  for (long i = 0; i < name.count; ++i) {
    dots = dots && name.data[i] == u'.';
    part.Append(Reserved(name.data[i]) ? u'_' : name.data[i]);
  }
  if (!name.count) part = u"___";
  if (dots)  // "." and ".." name no folder of their own
    for (long i = 0; i < part.count; ++i) part.data[i] = u'_';
  out.Append(part);
  if (!out.count || out.data[out.count - 1] != u'/') out.Append(u'/');
  return out.count > 0;
}

void PRJH_FORM::TrimFolder(const TEXT<char16_t>& folder, TEXT<char16_t>& out) {
  long n = folder.count;
  // The length is tested once, before the loop, and not at each step: "/a/b//" becomes "/a/b" and
  // a lone "/" is kept, but "//" is stripped to nothing.
  if (n > 1)
    while (n > 0 && folder.data[n - 1] == u'/') --n;
  out.Clear();
  if (n) out.Load(folder.data, n);
}

int PRJH_FORM::Configure(unsigned newId, char16_t const* caption, VRNT value, WDGT_HLDR* h, unsigned flags) {
  WDGT_MNGR::Configure(newId, caption, value, h, flags | McDialog);
  if (label.IsEmpty()) SetLabel(Literals[(flags & SubjectIsNew) ? LiteralNewSubject : LiteralSubjectProperties], 0);
  // Only a PRJC record counts as an existing subject. Any other value leaves the pointer null, and
  // LoadFields and DumpFields then follow the path for a new one, whatever SubjectIsNew says.
  subject = Access && value.tag == Tag4("PRJC") && (value.flags & VRNT::Record) ? value.pointer : nullptr;
  SetArea(AREA(0, 0, SubjectWidth, SubjectHeight), 0);
  frame.Configure(0, nullptr, VRNT(), this, 0);
  AddMember(&frame, 12, 12, 496, 323, 0);
  static const int literals[Fields] = {LiteralNamePrompt, LiteralDescription, LiteralAuthor,
                                       LiteralDataFolder, LiteralCreated,     LiteralLastModified};
  for (int i = 0; i < Fields; ++i) {
    unsigned f = 0;
    // The name gets the first focus only when there is no subject to edit.
    if (i == 0 && !subject) f = WhInitialFocus;
    if (i == 1) f = ThMultiLine;
    if (i >= 4) f = ThReadOnly;
    fields[i].Configure(SubjectName + unsigned(i), Literals[literals[i]], VRNT(), this, f);
    fields[i].captionWidth = CaptionColumn;
    fields[i].captionFixed = 1;
    PAIR size;
    fields[i].Planify(size, FieldWidth);
    // The height comes from the field's own plan, except for the description with its fixed 96.
    // The dates, fields 4 and 5, are narrower.
    int width = i >= 4 ? DateWidth : FieldWidth, height = i == 1 ? 96 : size.y;
    if (i == 0)
      AddMember(&fields[i], 27, 28, width, height, 0);
    else
      AddMember(&fields[i], 0, 16, width, height, MfLeftOfPrevious | MfBottomOfPrevious);
  }
  ok_button.Configure(DialogOk, Literals[LiteralOk], VRNT(), this, WhDefault);
  AddMember(&ok_button, 256, 358, 120, 30, 0);
  cancel_button.Configure(DialogCancel, Literals[LiteralCancel], VRNT(), this, 0);
  AddMember(&cancel_button, 388, 358, 120, 30, 0);
  return 1;
}

void PRJH_FORM::LoadFields(unsigned phase) {
  VRNT v;
  if (subject) {
    PRJH shown;
    int64_t created = 0, modified = 0;
    Access->read(subject, shown, created, modified);
    TEXT<char16_t> folder;
    TrimFolder(shown.folder, folder);
    const TEXT<char16_t>* texts[4] = {&shown.name, &shown.description, &shown.author, &folder};
    for (int i = 0; i < 4; ++i) fields[i].SetValue(v.Assign(*texts[i]), WfSilent);
    ShowDate(fields[4], created);
    ShowDate(fields[5], modified);
  } else {
    // Both dates are for show: DumpFields gathers the four texts only, so this time isn't part of
    // the header.
    int64_t now = int64_t(time(nullptr));
    ShowDate(fields[4], now);
    ShowDate(fields[5], now);
  }
  WDGT_MNGR::LoadFields(phase);
}

// The outcome is left in value: the subject itself after its texts were written back, or the
// dialog's own header. A header result points into this object, so it must be read before the
// dialog is destroyed.
unsigned PRJH_FORM::DumpFields(unsigned) {
  PRJH given;
  given.name = fields[0].text, given.description = fields[1].text;
  given.author = fields[2].text, given.folder = fields[3].text;
  if (subject) {
    Access->write(subject, given);
    value.Set(subject, Tag4("PRJC"), VRNT::Record);
  } else {
    header = given;
    value.Set(&header, Tag4("PRJH"), VRNT::Record);
  }
  return 0;
}

int PRJH_FORM::Conclude(unsigned code) {
  // Accepting needs a name and a folder. Otherwise the notice is shown and the base class isn't
  // called, so the dialog doesn't conclude; cancelling skips the test.
  if ((code & CbAccepted) && (!fields[0].text.count || !fields[3].text.count)) {
    DisplayNotice(Literals[LiteralSubjectRequired], nullptr, LayView(), FfBesideParent, 0);
    return 0;
  }
  return WDGT_MNGR::Conclude(code);
}

void PRJH_FORM::OnWidgetNotify(WDGT* widget, unsigned memberId, VRNT const& v, void* data, unsigned code) {
  WDGT_MNGR::OnWidgetNotify(widget, memberId, v, data, code);
  if (memberId == DialogOk && (code & WnClick)) {
    Conclude(CbAccepted);
  } else if (memberId == DialogCancel && (code & WnClick)) {
    Conclude(CbCancelled);
  } else if (memberId == SubjectName && (code & (WnActivate | WnCommit)) && !fields[3].text.count) {
    // Reached only while the folder is empty, so a folder typed by the user isn't overwritten. For
    // the same reason a proposal, once made, doesn't follow later changes of the name.
    TEXT<char16_t> name;
    name.Load(v);
    // The notification may carry no text; the field's own is used then.
    if (!name.count) name = fields[0].text;
    TEXT<char16_t> folder;
    if (name.count && LayImplicitFolder(name, folder)) {
      VRNT shown;
      fields[3].SetValue(shown.Assign(folder), WfSilent);
    }
  }
}

WDGT_MNGR* MakeSubjectDialog() { return new PRJH_FORM; }
