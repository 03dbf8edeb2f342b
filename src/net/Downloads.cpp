// Downloads of the browsing store: documents no handler shows, or that the
// user asked to save, handled by the download rules on the store's worker.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstring>
#include <memory>

#include "core/FormatCodes.h"
#include "core/Literals.h"
#include "core/Tag.h"
#include "core/Unicode.h"
#include "docs/ContentHandlers.h"
#include "docs/DocumentRecord.h"
#include "forms/Form.h"
#include "html/HtmlElement.h"
#include "net/BrowsingStore.h"
#include "net/Navigator.h"
#include "net/NetworkEngine.h"
#include "sys/System.h"
#include "widgets/Globals.h"

namespace {
// Setting bit 0x20 folds ASCII letters: "P" (0x50) and "p" (0x70) both give 0x70, while digits,
// ".", "/" and "-" have the bit already. An empty part matches nothing, so that it can't select
// the first rule at hand.
bool ContainsIgnoringCase(const TEXT<char16_t>& text, const TEXT<char16_t>& part) {
  if (!part.count) return false;
  for (long i = 0; i + part.count <= text.count; i++) {
    long k = 0;
    while (k < part.count && (TextUnit(text.data[i + k]) | 0x20) == (TextUnit(part.data[k]) | 0x20)) k++;
    if (k == part.count) return true;
  }
  return false;
}

// Matches only whole words between spaces: "gz" is found in "zip gz" but not in "zip tgz". The
// caller passes a word that is not empty.
bool HasWordIgnoringCase(const TEXT<char16_t>& text, const TEXT<char16_t>& word) {
  for (long start = 0; start < text.count;) {
    long end = start;
    while (end < text.count && text.data[end] != ' ') end++;
    if (end - start == word.count) {
      long k = 0;
      while (k < word.count && (TextUnit(text.data[start + k]) | 0x20) == (TextUnit(word.data[k]) | 0x20)) k++;
      if (k == word.count) return true;
    }
    start = end + 1;
  }
  return false;
}

// A path that can't be encoded counts as absent, and so does a link to nothing; the exclusive
// write that follows in HandleDownload refuses the latter.
bool FileExists(const TEXT<char16_t>& path) {
  TEXT<char> p;
  return path.count && UNCD::EncodeFileName(path.data, path.count, p) && access(p.data, F_OK) == 0;
}

// stat follows links, so a link to a folder counts as a folder.
bool IsFolder(const TEXT<char16_t>& path) {
  TEXT<char> p;
  struct stat st;
  return path.count && UNCD::EncodeFileName(path.data, path.count, p) && stat(p.data, &st) == 0 &&
         S_ISDIR(st.st_mode);
}

// Writes the received bytes (its spool's, else the kept ones) to the path,
// complete before the name shows them: created anew (never over another
// file, never through a link) when exclusive, else replacing the file.
bool WriteBytes(DCMT* document, const TEXT<char16_t>& path, bool exclusive, mode_t mode) {
  TEXT<char> p;
  if (!path.count || !UNCD::EncodeFileName(path.data, path.count, p)) return false;
  // Held for the whole write, so that the spool or the bytes don't change under it.
  document->dataLock.On();
  bool ok = document->spool ? document->spool->Publish(p, exclusive, mode)
                            : WriteFileWhole(p, document->bytes.data, document->bytes.count, exclusive, mode);
  // Unlocking may change errno, and OnFormResult needs the write's own error to tell a taken name
  // (EEXIST) from a real failure.
  int error = errno;
  document->dataLock.Off();
  errno = error;
  return ok;
}

// The program's forms.
class PROGRAM_FORMS : public SURF_FORMS, public VIEW_CLNT {
public:
  // Where the answers of the forms go; set before each use, as the form objects are static.
  SURF_MNGR* store = nullptr;
  // The answer comes back through OnFormResult with SURF_DOWNLOAD_RESULT, and the store then finds
  // the document by inHand_.
  void RunDownloadDialog(DCMT* document) override {
    RunForm(25, nullptr, VRNT(document, Tag4("DCMT"), VRNT::Record), nullptr, 8, this, SURF_DOWNLOAD_RESULT,
            nullptr, 0);
  }
  void ChoosePath(const TEXT<char16_t>& proposed) override {
    VRNT value;
    value.Assign(proposed);
    RunForm(35, nullptr, value, nullptr, 0, this, SURF_SAVE_RESULT, nullptr, 0x8000);
  }
  void ShowDiscarded(const TEXT<char>& address) override {
    TEXT<char16_t> wide, text;
    wide.Decode(address.data, int(address.count));
    text.Format(Literals[LiteralDocumentDiscarded], wide.data ? wide.data : u"");
    DisplayNotice(text.data, nullptr, nullptr, 0, 16);
  }
  void ShowWriteFailure(const TEXT<char16_t>& path) override {
    TEXT<char16_t> text(Literals[LiteralDownloadNotWritten]);
    // The path is passed as an argument of "%ls" and not joined to the text, so a percent sign in
    // a file name is not read as a format.
    text.Append(u"\n\n\r%ls");
    DisplayNotice(text.data, path.data ? path.data : u"", nullptr, 0, 16);
  }
  void OnFormResult(unsigned code, VRNT const& value, unsigned bits) override {
    TEXT<char16_t> text;
    text.Load(value);
    if (store) store->OnFormResult(code, text, bits);
  }
};
}  // namespace

// Turns the last part of the address into a single file name. "a%2Fb" unescapes to "a/b" and is
// refused, as is a name with a zero byte or of dots alone; "..x" loses its leading dots and
// becomes "x". An address without a name gives true with an empty name, so callers test for that
// as well.
bool SURF_MNGR::ProposeFileName(const WURI& address, TEXT<char16_t>& name) {
  TEXT<char> raw;
  address.LayFileName(raw);
  WURI::Unescape(raw, 0);
  name.Clear();
  for (long i = 0; i < raw.count; i++)
    if (raw.data[i] == '/' || raw.data[i] == 0) return false;
  long start = 0;
  while (start < raw.count && raw.data[start] == '.') start++;
  if (raw.count && start == raw.count) return false;  // "." and ".." name no file
  name.Decode(raw.data + start, int(raw.count - start));
  return true;
}

// The result points into the rule list, so for the global rules the caller holds Global.lock until
// it has copied the rule. Null means that no rule fits.
const DWNL* SURF_MNGR::FindDownloadRule(const DCMT* document) {
  const LIST<DWNL>& list = rules ? *rules : Global.downloads;
  TEXT<char16_t> type;
  if (document->mime.count) {
    type.Decode(document->mime.data, int(document->mime.count));
  } else if (document->address.extension.count) {
    if (const char* mime = FormatToMime(SuffixToFormat(document->address.extension.data))) type.Decode(mime);
  }
  // The type is tried against every rule before the suffix is, so a later rule that lists the type
  // wins over an earlier one that lists only the suffix.
  if (type.count)
    for (auto it = list.Top(); it; ++it)
      if (ContainsIgnoringCase(it->type, type)) return &*it;
  // Each of the two keys is derived from the other when the document lacks it: the type from the
  // address's extension above, the suffix from the MIME type here.
  TEXT<char16_t> suffix;
  if (document->address.extension.count) {
    suffix.Decode(document->address.extension.data, int(document->address.extension.count));
  } else if (document->mime.count) {
    if (const char16_t* s = FormatToSuffix(MimeToFormat(document->mime.data))) suffix = s;
  }
  if (suffix.count)
    for (auto it = list.Top(); it; ++it)
      if (HasWordIgnoringCase(it->type, suffix)) return &*it;
  return nullptr;
}

// Treats one document at a time and returns 0 while another is in hand. inHand_ stays set through
// the whole treatment, because OnFormResult takes its document from there; an answer that comes
// after it is cleared is ignored.
int SURF_MNGR::HandleDownload(DCMT* document) {
  if (!document) return 0;
  mutex.On();
  if (inHand_) {
    mutex.Off();
    return 0;
  }
  inHand_ = document;
  mutex.Off();
  static PROGRAM_FORMS programForms;
  programForms.store = this;
  SURF_FORMS& f = forms ? *forms : programForms;
  // The preferences may replace the rules meanwhile: a copy, taken under
  // the global lock.
  DWNL ruleCopy;
  Global.lock.On();
  const DWNL* found = FindDownloadRule(document);
  if (found) ruleCopy = *found;
  Global.lock.Off();
  // After the unlock "found" serves only as a yes or no; what it points to may be gone by now.
  const DWNL* rule = found ? &ruleCopy : nullptr;
  // Without a rule the user is asked. The branches below that read the rule can't be reached then,
  // as they need another mode.
  uint32_t mode = rule ? rule->handling : DOWNLOAD_ASK;
  if (mode == DOWNLOAD_ASK || mode == DOWNLOAD_ASK_ALSO) {
    f.RunDownloadDialog(document);
  } else if (mode == DOWNLOAD_SAVE || mode == DOWNLOAD_SAVE_TO_FOLDER) {
    // The first folder that is set wins: the rule's, then the store's, then the save folder of the
    // settings.
    TEXT<char16_t> path = rule->folder.count ? rule->folder : downloadFolder;
    if (path.IsEmpty()) path = Global.folderSettings[GLBL_DATA::SaveFolder];
    if (!path.count || path.data[path.count - 1] != u'/') path.Append(u'/');
    TEXT<char16_t> name;
    bool named = ProposeFileName(document->address, name);
    if (named) path.Append(name);
    // Straight into the folder only with a name of one segment.
    if (mode == DOWNLOAD_SAVE_TO_FOLDER && named && name.count && !FileExists(path)) {
      // Exclusive, so a file that appeared since the check makes the write fail and is not
      // replaced.
      if (!WriteBytes(document, path, true, 0666)) f.ShowWriteFailure(path);
    } else {
      f.ChoosePath(path);
    }
  } else if (mode == DOWNLOAD_OPEN) {
    // Goes the way of a dialog's answer, with the rule's application as the text. A rule that
    // names no application has an empty text, and nothing is opened.
    OnFormResult(SURF_DOWNLOAD_RESULT, rule->application, SURF_RESULT_OPEN | 0x1);
  } else if (mode == DOWNLOAD_IGNORE) {
    TEXT<char> full;
    document->address.LayFullAddress(full);
    f.ShowDiscarded(full);
  }
  mutex.On();
  inHand_ = nullptr;
  mutex.Off();
  return 1;
}

// The text is the chosen path when saving and the application when opening. Empty text, a missing
// SURF_RESULT_OK bit or no document in hand ends it without effect.
void SURF_MNGR::OnFormResult(unsigned code, const TEXT<char16_t>& text, unsigned bits) {
  if ((code != SURF_SAVE_RESULT && code != SURF_DOWNLOAD_RESULT) || !text.count) return;
  if (!(bits & SURF_RESULT_OK)) return;
  DCMT* document = inHand_;
  if (!document) return;
  static PROGRAM_FORMS programForms;
  programForms.store = this;
  SURF_FORMS& f = forms ? *forms : programForms;
  TEXT<char16_t> name;
  // A refused or empty name doesn't stop the download here; it gets a plain one instead.
  if (!ProposeFileName(document->address, name) || name.IsEmpty()) name = u"download";
  if (code == SURF_SAVE_RESULT || (bits & SURF_RESULT_SAVE)) {
    // A folder (the prompt starts on the save folder) gets the file name.
    TEXT<char16_t> path(text);
    if (IsFolder(path)) {
      if (path.data[path.count - 1] != u'/') path.Append(u'/');
      path.Append(name);
    }
    // Not exclusive, unlike the save by rule: the user chose this path, so a file there is
    // replaced.
    if (!WriteBytes(document, path, false, 0666)) f.ShowWriteFailure(path);
  } else if (bits & SURF_RESULT_OPEN) {
    // Into the private temporary folder under a new name; the application
    // starts only on a complete file.
    TEXT<char16_t> folder, path;
    if (Global.dataFolder.count)
      Global.LayTemporaryFolder(folder);
    else
      SYST::LayTemporaryFolder(folder);
    bool written = false;
    // A taken name is tried again with a number in front: "a.pdf", then "1-a.pdf", up to
    // "99-a.pdf". Errors other than EEXIST would repeat under each name, so they end the loop at
    // once. Mode 0600 keeps the file to its owner.
    for (int attempt = 0; attempt < 100 && !written; attempt++) {
      path = folder;
      if (attempt) path.Format(u"%ls%d-", folder.data, attempt);
      path.Append(name);
      written = WriteBytes(document, path, true, 0600);
      if (!written && errno != EEXIST) break;
    }
    if (!written) {
      f.ShowWriteFailure(path);
      return;
    }
    const char16_t* arguments[] = {path.data, nullptr};
    SYST::LaunchProcess(text.data, arguments, nullptr);
  }
}

// The spool is opened before the document sees it, so on 0 the document is as it was and its bytes
// stay in memory.
int SURF_MNGR::OpenSpool(DCMT* document) {
  if (!document) return 0;
  TEXT<char16_t> folder(spoolFolder);
  if (folder.IsEmpty()) {
    if (Global.dataFolder.count)
      Global.LayTemporaryFolder(folder);
    else
      SYST::LayTemporaryFolder(folder);
  }
  TEXT<char> path;
  if (!folder.count || !UNCD::EncodeFileName(folder.data, folder.count, path)) return 0;
  auto spool = std::make_unique<SPOOL>();
  if (!spool->Open(path)) return 0;
  // Under the lock that WriteBytes takes, so a writer finds either no spool or an open one; the
  // state flag follows once it is in place.
  document->dataLock.On();
  document->spool = std::move(spool);
  document->dataLock.Off();
  document->SetStateFlags(StateSpooled);
  return 1;
}

// On 1 the document belongs to the queue, which deletes it after treatment; on 0 it stays with the
// caller.
int SURF_MNGR::AddDownloadItem(DCMT* document) {
  if (!document) return 0;
  {
    // Held over both the append and the thread start: the worker can't miss an item between its
    // test and its sleep, and StopDownloads can't slip in between. Where both locks are needed,
    // downloadLock_ is taken before mutex.
    std::lock_guard<std::mutex> hold(downloadLock_);
    if (downloadStop_) return 0;
    mutex.On();
    downloads_.AppendItem(&document);
    mutex.Off();
    if (!downloader_.joinable()) downloader_ = std::thread([this] { DownloadWorker(); });
  }
  downloadWake_.notify_one();
  return 1;
}

int SURF_MNGR::CheckDownloadTasks() {
  if (!configured) return 0;
  RunDownloads(true);
  return 1;
}

// Takes documents off one by one under the mutex and treats them outside it, since HandleDownload
// takes the mutex itself and may show dialogs. Each is cancelled and deleted afterwards; with
// handle false that is all that happens to it.
void SURF_MNGR::RunDownloads(bool handle) {
  for (;;) {
    mutex.On();
    DCMT* document = downloads_.count ? *downloads_.Top() : nullptr;
    if (document) downloads_.RemoveNode(downloads_.first);
    mutex.Off();
    if (!document) return;
    if (handle) HandleDownload(document);
    NVGT::CancelCacheDocument(document, &NetworkEngine());
    delete document;
  }
}

void SURF_MNGR::DownloadWorker() {
  std::unique_lock<std::mutex> hold(downloadLock_);
  for (;;) {
    downloadWake_.wait(hold, [this] {
      mutex.On();
      bool queued = downloads_.count > 0;
      mutex.Off();
      return downloadStop_ || queued;
    });
    // Stopping wins over a filled queue; StopDownloads deals with the rest after the join.
    if (downloadStop_) return;
    // Set before the lock is released: the queue is empty while the last document is still in
    // work, and without this mark SettleDownloads would return too early.
    downloadBusy_ = true;
    hold.unlock();
    CheckDownloadTasks();
    hold.lock();
    downloadBusy_ = false;
    downloadIdle_.notify_all();
  }
}

// Waits until the queue is empty and the worker idle, or until a stop. It must not be called on
// the worker itself, which would wait for its own mark to fall.
void SURF_MNGR::SettleDownloads() {
  std::unique_lock<std::mutex> hold(downloadLock_);
  downloadIdle_.wait(hold, [this] {
    mutex.On();
    bool queued = downloads_.count > 0;
    mutex.Off();
    return downloadStop_ || (!downloadBusy_ && !queued);
  });
}

// The flag goes up under the lock, so from then on AddDownloadItem refuses. Both conditions are
// signalled: the worker has to leave its wait, and so does a caller in SettleDownloads.
void SURF_MNGR::StopDownloads() {
  {
    std::lock_guard<std::mutex> hold(downloadLock_);
    downloadStop_ = true;
  }
  downloadWake_.notify_all();
  downloadIdle_.notify_all();
  // Only after the join is the queue emptied on this thread, so the two never treat documents side
  // by side.
  if (downloader_.joinable()) downloader_.join();
  // What is still queued is treated here, to its end (only dropped when
  // the store no longer runs).
  RunDownloads(configured);
  std::lock_guard<std::mutex> hold(downloadLock_);
  // Opens the queue again; the next AddDownloadItem finds no joinable thread and starts a new
  // worker.
  downloadStop_ = false;
}
