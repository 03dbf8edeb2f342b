// The window's side of uploading: the prompt for the FTP server, user name
// and password (masked), and the upload job of the selected rows waited for
// in the job wait. The password is remembered in memory for the run only
// and wiped when the program ends.
#include <cstdlib>

#include "core/Literals.h"
#include "core/Services.h"
#include "core/Tag.h"
#include "files/FolderJobs.h"
#include "files/PathSelect.h"
#include "files/Upload.h"
#include "forms/Form.h"
#include "forms/Prompt.h"
#include "widgets/Globals.h"

namespace {

enum : int { LiteralUploadTitle = 264, LiteralFtpHost = 282, LiteralUserName = 283, LiteralPassword = 284 };
enum : unsigned { PromptViewFlags = 8 };

void Wipe(TEXT<char16_t>& t) {
  // Must run before Clear, while count still gives the number of units to overwrite.
  for (long i = 0; i < t.count; ++i) t.data[i] = 0;
  t.Clear();
}

// Takes no arguments so that it can be handed to atexit.
void WipeRememberedPassword() { Wipe(Global.ftpPassword); }

// The three fields of the prompt's answer.
void SplitAnswer(const TEXT<char16_t>& answer, TEXT<char16_t>& host, TEXT<char16_t>& user, TEXT<char16_t>& password) {
  // With "|" as separator, "h|u|p" gives a = 1 and b = 3, so one unit for each field. Later
  // separators stay in the password, and a field that is missing leaves its output untouched.
  long a = answer.Find(UploadSeparator);
  long b = a >= 0 ? answer.Find(UploadSeparator, a + 1) : -1;
  host.Load(answer.data, a >= 0 ? a : answer.count);
  if (a >= 0) user.Load(answer.data + a + 1, (b >= 0 ? b : answer.count) - a - 1);
  if (b >= 0) password.Load(answer.data + b + 1, answer.count - b - 1);
}

}  // namespace

// Labels and values are joined in the same order, which SplitAnswer also expects. The password
// must stay last, because PoMaskLast masks the last field.
void PATH_SLCT::AskRemoteAddress() {
  TEXT<char16_t> caption(Literals[LiteralUploadTitle]);
  caption.Append(0x000B).Append(Literals[LiteralFtpHost]).Append(int(UploadSeparator));
  caption.Append(Literals[LiteralUserName]).Append(int(UploadSeparator)).Append(Literals[LiteralPassword]);
  Global.lock.On();
  upload_fields = Global.ftpHost;
  upload_fields.Append(int(UploadSeparator)).Append(Global.ftpUser).Append(int(UploadSeparator));
  upload_fields.Append(Global.ftpPassword);
  Global.lock.Off();
  VRNT initial;
  initial.SetUnits(upload_fields.data ? upload_fields.data : u"");
  LaunchForm(FormPrompt, caption.data, initial, view, PromptViewFlags, this, PrUploadAddress, PoMaskLast);
  // The joined text contains the remembered password, so it is wiped as soon as the form is
  // launched.
  Wipe(upload_fields);
}

// Returns 1 if the job call gave an id, otherwise 0. Each way out wipes the local password, and
// the login is remembered only after the address and the selection have passed.
int PATH_SLCT::UploadFiles(const TEXT<char16_t>& answer) {
  TEXT<char16_t> host, user, password, address;
  SplitAnswer(answer, host, user, password);
  if (!MakeUploadFolder(host, user, address)) {
    Wipe(password);
    drct.reports->Notice(LiteralBadAccess, nullptr, view, NoticeFound);
    return 0;
  }
  POOL<int> rows;
  if (leaf_grid.LaySelection(rows) <= 0) {
    Wipe(password);
    return 0;
  }
  static bool wipeAtExit = false;
  Global.lock.On();
  Global.ftpHost = host;
  Global.ftpUser = user;
  Global.ftpPassword = password;
  // Registers the exit handler once; if atexit fails, the flag stays false and the next upload
  // tries again.
  if (!wipeAtExit) wipeAtExit = atexit(WipeRememberedPassword) == 0;
  Global.lock.Off();
  TEXT<char16_t> request(address);
  request.Append(int(UploadSeparator)).Append(user).Append(int(UploadSeparator)).Append(password);
  // The request now carries the password, so this copy can go; the request is wiped after the job
  // call.
  Wipe(password);
  int status = ServicePending;
  unsigned id = RunJobWait(ServiceUploadItems, request, VRNT(&drct, Tag4("DRCT"), VRNT::Record),
                           VRNT(&rows, Tag4("QUAd"), VRNT::Record), 0, 0, 0, &status, upload_job);
  Wipe(request);
  return id ? 1 : 0;
}
