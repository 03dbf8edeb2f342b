// The window's long jobs: a job submitted to the service pool and waited for
// in the modal wait form, which stops the job when the user closes it; and
// the replacement in files that writes a new variant folder (service 8).
#include "core/Literals.h"
#include "core/Services.h"
#include "core/Tag.h"
#include "files/FolderJobs.h"
#include "files/PathSelect.h"
#include "forms/Form.h"
#include "sys/Events.h"
#include "sys/Paths.h"

namespace {

constexpr char16_t FieldSeparator = 0x000C;
constexpr char16_t CaptionSeparator = 0x000B;

}  // namespace

unsigned PATH_SLCT::RunJobWait(unsigned service, const TEXT<char16_t>& text, VRNT first, VRNT second, int a, int b,
                               int c, int* status, int32_t& job, const TEXT<char16_t>* subject) {
  unsigned id = SubmitService(service, text.data, first, second, a, b, c, status);
  job = int32_t(id);
  if (!id) return 0;
  TEXT<char16_t> message(Literals[LiteralPleaseWait]);
  if (subject && subject->IsValid()) message.Append(u"\n\n").Append(*subject);
  drct.reports->RunModal(FormWait, message.data, VRNT(view, Tag4("VIEW"), VRNT::Record), view, WaitViewFlags, view,
                         PrJobWait);
  if (job == int32_t(id)) {
    // Closed before the job reported its end: the job stops before its next
    // item and is given the pool's grace time.
    TerminateService(service, id);
    job = 0;
  }
  // The job posts its end just before it returns: its status, its list and
  // the model are the window's again only once it has left.
  JoinService(service, id, -1);
  // A question the stopped job had open has nobody to answer it any more.
  if (VIEW* left = view ? view->FindConsultant(QuestionResultCode) : nullptr) left->Close();
  if (status && *status == ServicePending) *status = JobStopped;
  if (close_after_job) {
    close_after_job = 0;
    // Closed from outside during the job: the window goes now that the job
    // has ended and cleaned up.
    drct.reports->Post(view, MsgMenuCommand, PcClose, 0);
  }
  return id;
}

int PATH_SLCT::MayClose() {
  struct {
    unsigned service;
    int32_t* job;
  } const jobs[] = {{ServicePasteItems, &paste_job},
                    {ServiceUpgradeItems, &upgrade_job},
                    {ServiceUploadItems, &upload_job},
                    {ServiceFindItems, &find_job}};
  for (const auto& j : jobs) {
    if (!*j.job) continue;
    if (close_after_job) return 0;  // already stopping
    // The job's wait asks, shown at once.
    VIEW* wait = view ? view->FindConsultant(PrJobWait) : nullptr;
    if (wait && !(wait->state & VIEW::Visible)) wait->Show(0);
    if (drct.reports->Question(LiteralExitQuestion, u"", wait ? wait : view, nullptr, AskNoDefault) == AnswerNo)
      return 0;
    if (!*j.job) return 1;  // it ended while the question was open
    close_after_job = 1;
    CancelService(j.service, unsigned(*j.job));
    return 0;
  }
  return 1;
}

int PATH_SLCT::EndJobWait(unsigned id) {
  if (!id || (unsigned(upgrade_job) != id && unsigned(upload_job) != id && unsigned(paste_job) != id &&
              unsigned(find_job) != id))
    return 0;
  upgrade_job = upload_job = paste_job = find_job = 0;
  // The wait runs for the view's own client part.
  if (VIEW* wait = view ? view->FindConsultant(PrJobWait) : nullptr) wait->Close();
  return 1;
}

void PATH_SLCT::UpgradeSelection(LIST<TEXT<char16_t> >* list) {
  LIST<TEXT<char16_t> > paths;
  if (list) paths = *list;
  else TakeLeafSelection(paths, PtFullPaths);
  if (!paths.first) return;
  TEXT<char16_t> caption;
  caption.Load(Literals[LiteralNewVariant]).Append(int(CaptionSeparator));
  caption.Append(Literals[LiteralFindTextField]).Append(int(FieldSeparator)).Append(Literals[LiteralReplaceWithField]);
  resultCode = resultBits = 0;
  int ran = drct.reports->RunModal(FormPrompt, caption.data, VRNT(), view, WNDW_LSTN::Modal, this, PrFindReplace);
  if (!ran || resultCode != PrFindReplace || !(resultBits & CbAccepted)) return;
  long first = prompt_text.Find(FieldSeparator);
  if (first <= 0) return;
  TEXT<char16_t> output(folder);
  output.Append(u".var");
  if (!DuplicatePath(output)) return;
  TEXT<char16_t> job(prompt_text);
  job.Append(int(FieldSeparator)).Append(output);
  int status = ServicePending;
  if (!RunJobWait(ServiceUpgradeItems, job, VRNT(&drct, Tag4("DRCT"), VRNT::Record),
                  VRNT(&paths, Tag4("LIST"), VRNT::Record), 0, 0, 0, &status, upgrade_job))
    return;
  if (status > 0 && status != ServicePending) {
    LoadDirectory();
    leaf_grid.update |= GRID_WDGT::Reload;
    leaf_grid.Distribute();
    TEXT<char16_t> name(output.data + output.FindLast('/') + 1);
    LocateLeaf(name, WfRender | GsOffset);
    ignored_changes = 1;
    Focalize(&leaf_grid, WfRender);
    GrantDiscovered(AREA(0, 0, 400, 200));
    if (leaf_row >= 0) leaf_grid.EditField(leaf_row, ColumnName);
  } else if (status == 0) {
    drct.reports->Notice(LiteralNothingFound, nullptr, view, NoticeFound);
  }
}
