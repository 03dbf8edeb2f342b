// The upload job (service 9): each selected entry goes to the FTP folder,
// a folder packed first into a private archive that is removed afterwards.
#include "files/Upload.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

#include "core/Clock.h"
#include "core/Services.h"
#include "core/Tag.h"
#include "core/Unicode.h"
#include "files/Directory.h"
#include "files/FolderJobs.h"
#include "sys/Paths.h"
#include "sys/System.h"
#include "sys/Zip.h"

namespace {

// A request holding a folder address, a user and a password becomes one transfer for each selected
// row that can be made ready. ServeUpload finds the model and the rows and calls UploadItems,
// which picks a file or packs an archive, builds the escaped address and calls the function held
// here. That function must have been registered beforehand, or nothing is sent. An UPLOAD_WATCH
// goes along with each transfer and joins two reasons to give up, a stalled connection and a
// stopped worker. A temporary archive is removed whether its transfer succeeds or not.
std::atomic<UPLOADER> Uploader{nullptr};

bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Appends without clearing out, which lets UploadItems put the name straight after the folder
// address. '#' is 0x23 and becomes "%23".
void PercentEncode(const TEXT<char>& bytes, TEXT<char>& out) {
  static const char digits[] = "0123456789ABCDEF";
  for (long i = 0; i < bytes.count; ++i) {
    // Without the unsigned cast a byte from 0x80 up could be negative, and c >> 4 would index
    // before the digits.
    unsigned char c = (unsigned char)bytes.data[i];
    if (Unreserved(c)) {
      out.Append(int(c));
    } else {
      out.Append('%');
      out.Append(digits[c >> 4]);
      out.Append(digits[c & 15]);
    }
  }
}

bool StartsWithFtp(const TEXT<char16_t>& t) {
  static const char16_t scheme[] = u"ftp://";
  if (t.count < 6) return false;
  for (int i = 0; i < 6; ++i) {
    char16_t c = t.data[i];
    if (c >= 'A' && c <= 'Z') c = char16_t(c + 32);
    if (c != scheme[i]) return false;
  }
  return true;
}

// A new empty archive name in the user's private folder, made exclusively.
bool MakeArchivePath(TEXT<char16_t>& path) {
  // The process id separates running programs and the atomic counter separates uploads within one.
  // A file left by an earlier process with the same id costs one attempt, as the next serial is
  // tried.
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[64];
    snprintf(name, sizeof name, "upload-%d-%u.zip", int(getpid()), serial.fetch_add(1));
    if (!SYST::LayPrivatePath(name, path)) return false;
    TEXT<char> bytes;
    if (!EncodePath(path.data, bytes)) return false;
    // O_EXCL makes creation and the test for existence one step, so the name is reserved for this
    // upload. Mode 0600 keeps the archive to its owner.
    int fd = open(bytes.data, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

void RemoveFile(const TEXT<char16_t>& path) {
  TEXT<char> bytes;
  if (EncodePath(path.data, bytes)) unlink(bytes.data);
}

bool Readable(const TEXT<char16_t>& path) {
  TEXT<char> bytes;
  return EncodePath(path.data, bytes) && access(bytes.data, R_OK) == 0;
}

void Utf8(const TEXT<char16_t>& text, TEXT<char>& out) {
  // Cleared first, so a text that is not valid leaves an empty result and not the previous
  // content.
  out.Clear();
  if (text.IsValid()) UNCD::EncodeUtf8(text.data, int(text.count), out);
}

}  // namespace

UPLOAD_WATCH::UPLOAD_WATCH(SPWN& w) : worker(w), last(ClockMs()) {}

void UPLOAD_WATCH::Progress() { last = ClockMs(); }

// A stall is permanent for this watch: a later Progress resets the clock but not the flag. Time
// counts from construction, so a wait before the first progress is measured too.
bool UPLOAD_WATCH::Alive() {
  if (ClockMs() - last > UploadStallMs) stalled = true;
  return !stalled && worker.IsEnabled();
}

void RegisterUploader(UPLOADER uploader) { Uploader.store(uploader); }

void EncodeAddressPart(const TEXT<char16_t>& text, TEXT<char>& out) {
  TEXT<char> bytes;
  Utf8(text, bytes);
  PercentEncode(bytes, out);
}

bool MakeUploadFolder(const TEXT<char16_t>& host, const TEXT<char16_t>& user, TEXT<char16_t>& folder) {
  // Cleared before the checks, so a refused host or user leaves an empty address.
  folder.Clear();
  if (host.IsEmpty() || user.IsEmpty()) return false;
  TEXT<char16_t> scheme(u"ftp://"), name(host);
  if (StartsWithFtp(host)) {
    scheme.Load(host.data, 6);
    name.Load(host.data + 6, host.count - 6);
  }
  while (name.count && name.data[name.count - 1] == '/') name.Cut(name.count - 1);
  if (name.IsEmpty() || name.Find('/') >= 0 || name.Find('@') >= 0 || name.Find('?') >= 0) return false;
  TEXT<char> encoded;
  EncodeAddressPart(user, encoded);
  folder = scheme;
  // The encoded user is plain ASCII, so its bytes can be widened one by one.
  for (long i = 0; i < encoded.count; ++i) folder.Append(int(encoded.data[i]));
  folder.Append('@').Append(name).Append('/');
  return true;
}

int DRCT::UploadItems(POOL<int>& rows, TEXT<char16_t>& request, SPWN& worker) {
  worker.lock.On();
  unsigned job = worker.jobId;
  worker.lock.Off();
  // With one separator the password stays empty, with none the user does too. In "F", U+000C, "u",
  // U+000C, "pw", a is 1 and b is 3, so the user has 1 character and the password 2.
  long a = request.Find(UploadSeparator), b = a >= 0 ? request.Find(UploadSeparator, a + 1) : -1;
  TEXT<char16_t> folderAddress(request.data, a >= 0 ? a : request.count);
  TEXT<char16_t> user, password;
  if (a >= 0) user.Load(request.data + a + 1, (b >= 0 ? b : request.count) - a - 1);
  if (b >= 0) password.Load(request.data + b + 1, request.count - b - 1);
  TEXT<char> user8, password8;
  Utf8(user, user8);
  Utf8(password, password8);
  int done = 0;
  bool stopped = false;
  for (long i = 0; i < rows.count; ++i) {
    if (!worker.IsEnabled()) {
      stopped = true;
      break;
    }
    FILE_DSCR* e = FindItemAt(rows.data[i]);
    if (!e) continue;
    TEXT<char16_t> source(e->path), name(e->LayName()), archive;
    bool ready = true;
    // The target's type is tested before the entry's own, so a link with a folder as its target is
    // packed and not sent as a file.
    if (e->targetType == FILE_SCAN::Folders) {
      LIST<TEXT<char16_t> > one;
      TEXT<char16_t> item(e->path);
      one.AppendItem(&item);
      AZIP maker;
      // The path is set before packing starts, so when MakeArchive fails the branch below can
      // still remove the file.
      ready = MakeArchivePath(archive) && maker.MakeArchive(archive, one);
      source = archive;
      name.Append(u".zip");
    } else if (e->type == FILE_SCAN::Link) {
      ready = ResolveFileLink(source) != 0 && Readable(source);
    } else {
      ready = Readable(source);
    }
    if (!ready) {
      if (archive.IsValid()) RemoveFile(archive);
      // A No ends the whole job; another answer skips this entry. Either way done falls short and
      // the job does not report full success.
      if (reports->Question(LiteralNotWritten, name.data, view, &worker, AskYesDefault) == AnswerNo) break;
      continue;
    }
    // The name's own bytes, each reserved one escaped: '#', '?', ';' and '%'
    // stay part of the name.
    TEXT<char> nameBytes, address;
    EncodePath(name.data, nameBytes);
    Utf8(folderAddress, address);
    PercentEncode(nameBytes, address);
    // Added after the escaping so that its ';' and '=' stay literal; type=i asks for a binary
    // transfer.
    address.Append(";type=i");
    UPLOAD_WATCH watch(worker);
    // Loaded once, so the null test and the call use the same pointer even if another is
    // registered meanwhile.
    UPLOADER send = Uploader.load();
    if (send && send(address.data, user8.data ? user8.data : "", password8.data ? password8.data : "", source.data,
                     watch) &&
        !watch.Stalled())
      ++done;
    if (archive.IsValid()) RemoveFile(archive);
  }
  if (!worker.IsEnabled()) stopped = true;
  // The password's copy goes before the job ends.
  for (long i = 0; i < password8.count; ++i) password8.data[i] = 0;
  // Compared with the number of rows, so a row without an entry also prevents full success: 2 sent
  // out of 3 gives JobNotAllUploaded.
  bool all = !stopped && done == rows.count;
  reports->Notice(all ? LiteralUploaded : LiteralNotAllUploaded, nullptr, view, NoticeFound);
  reports->Post(view, MsgJobEnded, long(job), JobEndedData2);
  return all ? 1 : stopped ? JobStopped : JobNotAllUploaded;
}

namespace {

int ServeUpload(SPWN& worker, SPWN::RQST& job) {
  DRCT* model = static_cast<DRCT*>(ServiceObject(job.first, Tag4("DRCT")));
  auto* rows = static_cast<POOL<int>*>(ServiceObject(job.second, Tag4("QUAd")));
  if (!model || !rows) return JobNothingToDo;
  return model->UploadItems(*rows, job.text, worker);
}

}  // namespace

void RegisterUploadService() { RegisterService(ServiceUploadItems, ServeUpload); }
