// What the folder jobs share: their registration with the service pool, the
// end of a failed job (DismissService), the standard reports through the
// forms and the system, and the simplest job, the exploration of folder
// sizes (service 4).
#include "files/FolderJobs.h"

#include "core/Literals.h"
#include "core/Services.h"
#include "core/Tag.h"
#include "files/Directory.h"
#include "files/FindCard.h"
#include "files/Upload.h"
#include "files/Previews.h"
#include "forms/Form.h"
#include "forms/Notice.h"
#include "sys/System.h"

namespace {

// Connects the service pool to the folder model and the model to its user. The Serve functions
// turn a request's first and second objects back into a model and a path list, then call the
// model's method on the worker. The methods report through FOLDER_REPORTS, whose virtual members
// let a model be given other reports; this class takes the defaults as they are. A job that cannot
// run ends through DismissService, which shows the reason and posts the end message.
class STANDARD_REPORTS : public FOLDER_REPORTS {};

DRCT* ModelOf(SPWN::RQST& job) { return static_cast<DRCT*>(ServiceObject(job.first, Tag4("DRCT"))); }
LIST<TEXT<char16_t> >* ListOf(SPWN::RQST& job) {
  return static_cast<LIST<TEXT<char16_t> >*>(ServiceObject(job.second, Tag4("LIST")));
}

int ServeExplore(SPWN& worker, SPWN::RQST& job) {
  DRCT* model = ModelOf(job);
  // The model's true and false become 1 and 0, which stay apart from the negative job codes.
  return model ? (model->ExploreFolders(worker) ? 1 : 0) : JobNothingToDo;
}

int ServeUpgrade(SPWN& worker, SPWN::RQST& job) {
  DRCT* model = ModelOf(job);
  LIST<TEXT<char16_t> >* paths = ListOf(job);
  if (!model || !paths) return JobNothingToDo;
  return model->UpgradeItems(*paths, job.text, worker);
}

int ServePaste(SPWN& worker, SPWN::RQST& job) {
  DRCT* model = ModelOf(job);
  LIST<TEXT<char16_t> >* paths = ListOf(job);
  if (!model || !paths) return JobNothingToDo;
  return model->PasteItems(*paths, unsigned(job.a), job.text, worker);
}

}  // namespace

void FOLDER_REPORTS::Notice(int literal, const char16_t* argument, VIEW* view, unsigned flags) {
  DisplayNotice(Literals[literal], argument, view, flags, 0);
}

int FOLDER_REPORTS::Question(int literal, const char16_t* argument, VIEW* view, SPWN* worker, unsigned flags) {
  if (!view) return AnswerNo;
  if (!ConfirmQuestion(Literals[literal], argument, view, worker, flags)) return AnswerNo;
  VIEW_CLNT* client = view;
  // All the bits of QaYesToAll must be set, as a plain nonzero test would also accept a result
  // that shares just some of them.
  return (client->resultBits & QaYesToAll) == QaYesToAll ? AnswerYesToAll : AnswerYes;
}

void FOLDER_REPORTS::Post(VIEW* view, unsigned code, long data1, unsigned data2) {
  if (view) System.SendMessage(view, code, data1, data2);
}

int FOLDER_REPORTS::RunModal(unsigned form, const char16_t* caption, const VRNT& value, VIEW* view,
                             unsigned viewFlags, VIEW_CLNT* client, unsigned code) {
  return RunForm(form, caption, value, view, viewFlags, client, code, nullptr, 0);
}

FOLDER_REPORTS& StandardFolderReports() {
  // One object made on first use and returned by reference, so callers must not delete it.
  static STANDARD_REPORTS reports;
  return reports;
}

void RegisterFolderServices() {
  RegisterService(ServiceExploreFolders, ServeExplore);
  RegisterService(ServiceUpgradeItems, ServeUpgrade);
  RegisterService(ServicePasteItems, ServePaste);
  RegisterService(ServicePreviewFile, ServePreviewFile);
  RegisterFindService();
  RegisterUploadService();
}

// Codes without a literal, such as JobStopped, end silently, while JobBadExpression shows its
// notice first. The end message is posted in either case, and the code comes back unchanged so a
// caller can return it directly.
int DRCT::DismissService(unsigned job, int code) {
  int literal = 0;
  switch (code) {
    case JobNothingToDo: literal = LiteralNothingToPaste; break;
    case JobNoDestination: literal = LiteralChooseDestination; break;
    case JobBadExpression: literal = LiteralBadExpression; break;
    case JobNotWritable: literal = LiteralNotWritable; break;
    default: break;
  }
  if (literal) reports->Notice(literal, nullptr, view, NoticeJob);
  reports->Post(view, MsgJobEnded, long(job), JobEndedData2);
  return code;
}

bool DRCT::ExploreFolders(SPWN& worker) {
  lock.On();
  // Without an open scan there is nothing to explore; the lock is released by hand on this path.
  if (!scan.handle) {
    lock.Off();
    return false;
  }
  FILE_SCAN sub;
  FILE_DSCR found;
  TEXT<char16_t> path;
  for (auto* n = entries.first; n && worker.IsEnabled(); n = n->next) {
    FILE_DSCR& e = n->item;
    if (e.type != FILE_SCAN::Folders || (LayMarks(e) & MarkExplored)) continue;
    // Marked before the folder is opened, so one that cannot be opened is passed over by later
    // explorations too.
    AddMarks(e, MarkExplored);
    path.Load(e.path).Append('/');
    if (!sub.Open(path.data, pattern.data, type_flags)) continue;
    // Counts direct entries that the model's own pattern and type flags let through, not bytes and
    // not deeper levels.
    int64_t count = 0;
    while (worker.IsEnabled() && sub.FindNext(found)) ++count;
    // Atomic stores let a reader that loads these fields atomically without the lock see a whole
    // number, though relaxed order promises nothing about the two together.
    __atomic_store_n(&e.targetSize, count, __ATOMIC_RELAXED);
    __atomic_store_n(&e.size, count, __ATOMIC_RELAXED);
    reports->Post(view, MsgFolderExplored, long(ExploredData1), ExploredData2);
    sub.Close();
  }
  lock.Off();
  return true;
}
