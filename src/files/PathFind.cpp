// The window's side of finding files: the search of the current folder on the
// service pool while the job wait shows, the results dialog after it, and
// the actions of the results and clipboard windows carried out on their
// paths.
#include "core/Services.h"
#include "core/Tag.h"
#include "files/ClipboardForm.h"
#include "files/FindCard.h"
#include "files/FolderJobs.h"
#include "files/PathSelect.h"
#include "forms/Form.h"

int PATH_SLCT::FindMatchingFiles(LIST<TEXT<char16_t> >& list) {
  // The job may write to this local because RunJobWait joins it before returning. By then a status
  // still pending has become JobStopped.
  int status = ServicePending;
  TEXT<char16_t> none;
  unsigned id = RunJobWait(ServiceFindItems, none, VRNT(&drct, Tag4("DRCT"), VRNT::Record),
                           VRNT(&list, Tag4("LIST"), VRNT::Record), 0, 0, 0, &status, find_job);
  if (!id) return 0;
  // A stopped search still shows what it found until then.
  return status > 0 || (status == JobStopped && list.IsValid()) ? 1 : 0;
}

void PATH_SLCT::StartFileSearch(unsigned formFlags) {
  FILE_CARD& card = FindCriteria();
  // Without a name, content or tag criterion no search starts.
  if (!(card.has_name || card.has_content || card.has_tags)) return;
  // The results go into a member, so the form can be given their address and PcLastResults can
  // show them again.
  if (!FindMatchingFiles(last_results)) return;
  LaunchForm(FormFindResults, nullptr, VRNT(&last_results, Tag4("LIST"), VRNT::Record), view, 0, this, PrFindResults,
             formFlags);
}

void PATH_SLCT::OnClipboardResult(VRNT const& value, unsigned bits) {
  // The pointer is cast only after the tag confirms a list.
  auto* list = static_cast<LIST<TEXT<char16_t> >*>(value.tag == Tag4("LIST") ? value.pointer : nullptr);
  if (list && list->IsValid()) {
    // CbAccepted is masked out of each group; left in, it would let any accepted answer match the
    // first test.
    if (bits & (ClipPasteBits & ~CbAccepted)) PasteClipboard(list, 0, nullptr);
    else if (bits & (ClipCompressBits & ~CbAccepted)) CreateArchive(ArchiveFromClipboard, list);
    else if (bits & (ClipRemoveBits & ~CbAccepted)) DeleteLeaves(DiscardToTrash, list);
    return;
  }
  if (bits & ClipResetBits) ResetClipboard(0);
}

void PATH_SLCT::OnFindResults(VRNT const& value, unsigned bits) {
  auto* list = static_cast<LIST<TEXT<char16_t> >*>(value.tag == Tag4("LIST") ? value.pointer : nullptr);
  if (list && list->IsValid()) {
    if (bits & FrSelect) {
      // Each path is added to the selection, so the earlier ones stay selected.
      for (auto p = list->Top(); p; ++p) {
        TEXT<char16_t> path(*p);
        ChangeCurrent(path, CcAddToSelection);
      }
      return;
    }
    if (bits & FrOpen) {
      LaunchOpener(nullptr, nullptr, list);
      return;
    }
    // Pairs each result bit with its clipboard operation; if several are set, the first in the
    // table wins.
    const struct {
      unsigned bit, operation;
    } clipboard[] = {{FrCopy, OperationCopy}, {FrCut, OperationMove}, {FrLink, OperationLink}};
    for (const auto& c : clipboard)
      if (bits & c.bit) {
        LoadClipboard(c.operation, list, 0);
        return;
      }
    if (bits & FrNewVariant) {
      UpgradeSelection(list);
      return;
    }
    if (bits & FrCompress) {
      CreateArchive(ArchiveFromResults, list);
      return;
    }
    if (bits & FrRemove) {
      DeleteLeaves(DiscardToTrash, list);
      return;
    }
  }
  // Reached without a usable list, or when none of the actions above applied.
  if (bits & FindAgain)
    LaunchForm(FormFindFiles, nullptr, VRNT(&FindCriteria(), Tag4("GLOB"), VRNT::Record), view, 0, this,
               PrFindCriteria, FfStoredPosition);
}
