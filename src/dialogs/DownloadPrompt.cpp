// The download prompt (form 25).
#include "dialogs/DownloadPrompt.h"

#include "core/Literals.h"
#include "core/Tag.h"
#include "core/Unicode.h"
#include "dialogs/DialogIds.h"
#include "docs/DocumentRecord.h"
#include "net/BrowsingStore.h"
#include "widgets/Globals.h"

namespace {
// Asks whether a download is to be saved or opened, and with which path. Configure accepts only a
// document record as value and builds the controls; LoadFields fills in the file line, the usual
// folder and a matching application. A path entered in either picker selects the choice beside it,
// and DumpFields turns the selected choice into the form's value and result bits.
enum : int { LiteralFileDownload = 402, LiteralFile = 286, LiteralSaveToFolder = 643, LiteralOpenWith = 644 };
enum : int { PromptWidth = 500, PromptHeight = 300 };
}  // namespace

DWNL_FORM::~DWNL_FORM() {
  // The two buttons point at each other. The links are cut while both still exist, since members
  // are destroyed after this body, one before the other.
  save_choice.next = nullptr;
  open_choice.previous = nullptr;
}

void DWNL_FORM::FileLine(const DCMT& d, TEXT<char16_t>& out) {
  TEXT<char> raw;
  d.address.LayFileName(raw);
  TEXT<char16_t> name;
  // A name that is not valid UTF-8 is dropped whole, so no half-decoded text is shown.
  if (raw.count && !UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(raw.data), int(raw.count), name))
    name.Clear();
  // Adding 1023 rounds up: 1 and 1024 bytes give 1 KB, 1025 give 2, and 0 stays 0.
  long kilobytes = long((d.ReceivedSize() + 1023) / 1024);
  out.Format(u"%ls  %ls   (%d KB)", Literals[LiteralFile], name.data ? name.data : u"", int(kilobytes));
}

int DWNL_FORM::Configure(unsigned newId, char16_t const* caption, VRNT value, WDGT_HLDR* h, unsigned flags) {
  // Reset first, so that a refused value leaves no earlier document for LoadFields to use.
  document = nullptr;
  WDGT_MNGR::Configure(newId, caption, value, h, flags | McDialog);
  if (label.IsEmpty()) SetLabel(Literals[LiteralFileDownload], 0);
  if (value.tag != Tag4("DCMT") || !(value.flags & VRNT::Record) || !value.pointer) return 0;
  document = static_cast<DCMT*>(value.pointer);
  SetArea(AREA(0, 0, PromptWidth, PromptHeight), 0);
  frame.Configure(0, nullptr, VRNT(), this, 0);
  AddMember(&frame, 12, 12, 476, 230, 0);
  file_line.Configure(0, nullptr, VRNT(), this, WhFollower);
  AddMember(&file_line, 30, 32, 440, 20, 0);
  save_choice.Configure(DownloadSave, Literals[LiteralSaveToFolder], VRNT(), this, WhSignaled);
  AddMember(&save_choice, 30, 70, 0, 0, 0);
  target.Configure(DownloadTarget, nullptr, VRNT(), this, 0);
  target.pickerKind = SNAP_WDGT::FolderKind;
  // With this flag the 6 is a gap below the previous member, not a position in the form.
  AddMember(&target, 50, 6, 420, 0, MfBottomOfPrevious);
  open_choice.Configure(DownloadOpen, Literals[LiteralOpenWith], VRNT(), this, 0);
  AddMember(&open_choice, 30, 20, 0, 0, MfBottomOfPrevious);
  opener.Configure(DownloadOpener, nullptr, VRNT(), this, 0);
  opener.pickerKind = SNAP_WDGT::PathKind;
  AddMember(&opener, 50, 6, 420, 0, MfBottomOfPrevious);
  save_choice.next = &open_choice;
  open_choice.previous = &save_choice;
  ok_button.Configure(DialogOk, Literals[LiteralOk], VRNT(), this, WhDefault);
  AddMember(&ok_button, 236, 255, 120, 30, 0);
  cancel_button.Configure(DialogCancel, Literals[LiteralCancel], VRNT(), this, 0);
  AddMember(&cancel_button, 368, 255, 120, 30, 0);
  return 1;
}

void DWNL_FORM::LoadFields(unsigned phase) {
  if (document) {
    TEXT<char16_t> line;
    // FileLine takes no lock itself, so its caller must hold the document's while the address and
    // size are read.
    document->dataLock.On();
    FileLine(*document, line);
    document->dataLock.Off();
    file_line.SetLabel(line.data, 0);
    Global.lock.On();
    // Copied under the lock, so the picker can be filled after it is released.
    TEXT<char16_t> folder(Global.folderSettings[GLBL_DATA::SaveFolder]);
    Global.lock.Off();
    VRNT v;
    if (folder.count) target.SetValue(v.Assign(folder), 0);
    const TEXT<char>& extension = document->address.extension;
    if (extension.count) {
      TEXT<char16_t> suffix, application;
      suffix.Load(reinterpret_cast<const unsigned char*>(extension.data), extension.count);
      // Without a known opener for the extension the picker stays empty and the user has to name
      // one.
      if (Global.FindOpener(nullptr, suffix.data, application) && application.count)
        opener.SetValue(v.Assign(application), 0);
    }
  }
  WDGT_MNGR::LoadFields(phase);
}

unsigned DWNL_FORM::DumpFields(unsigned) {
  // The value carries only the path; the returned bits tell whether to save or open. With neither
  // choice signaled the path is empty and the result 0.
  if (save_choice.state & WsSignaled) {
    value.Assign(target.text.text);
    return SURF_RESULT_SAVE;
  }
  if (open_choice.state & WsSignaled) {
    value.Assign(opener.text.text);
    return SURF_RESULT_OPEN;
  }
  value.Assign(TEXT<char16_t>());
  return 0;
}

void DWNL_FORM::OnWidgetNotify(WDGT* widget, unsigned memberId, VRNT const& v, void* data, unsigned code) {
  WDGT_MNGR::OnWidgetNotify(widget, memberId, v, data, code);
  if (memberId == DialogOk && (code & WnClick)) {
    Conclude(CbAccepted);
  } else if (memberId == DialogCancel && (code & WnClick)) {
    Conclude(CbCancelled);
  } else if ((memberId == DownloadTarget || memberId == DownloadOpener) && (code & WnValue)) {
    // The picker tells before its field shows the text: the value is the new one.
    TEXT<char16_t> given;
    given.Load(v);
    // Giving a path selects the choice it belongs to; emptying a field leaves the choice as it is.
    if (given.count) (memberId == DownloadTarget ? save_choice : open_choice).SetSignaled(1, WfRender);
  }
}

WDGT_MNGR* MakeDownloadPrompt() { return new DWNL_FORM; }
