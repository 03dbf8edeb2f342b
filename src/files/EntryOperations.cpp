// The folder model's changes to files: moving, copying, linking and
// deleting a path together with its metadata file, renaming an entry,
// discarding paths to the trash or to the deleted-items folder and bringing
// them back, and the paste job (service 10).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/Services.h"
#include "files/Directory.h"
#include "files/FolderJobs.h"
#include "sys/FileCopy.h"
#include "sys/Paths.h"
#include "sys/System.h"
#include "widgets/Globals.h"

namespace {

bool Exists(const TEXT<char16_t>& path) {
  TEXT<char> name;
  struct stat st;
  return EncodePath(path.data, name) && lstat(name.data, &st) == 0;
}

bool IsFolder(const TEXT<char16_t>& path) {
  TEXT<char> name;
  struct stat st;
  return EncodePath(path.data, name) && lstat(name.data, &st) == 0 && S_ISDIR(st.st_mode);
}

// The units after the last '/'.
const char16_t* LastName(const TEXT<char16_t>& path) {
  long slash = path.FindLast('/');
  return path.data + slash + 1;
}

void TrimSlashes(TEXT<char16_t>& path) {
  while (path.count > 1 && path.data[path.count - 1] == '/') path.Cut(path.count - 1);
}

// A rename that also crosses file systems: on EXDEV the item is copied (its
// data, modes, times and attributes) and the source deleted only once the
// copy is complete; a partial copy is removed again.
bool Relocate(const char16_t* from, const char16_t* to) {
  TEXT<char> a, b;
  if (!EncodePath(from, a) || !EncodePath(to, b)) return false;
  if (rename(a.data, b.data) == 0) return true;
  if (errno != EXDEV) return false;
  struct stat st;
  bool existed = lstat(b.data, &st) == 0;
  SPWN copier;  // no thread: marked running so that the copy goes on
  copier.state = SPWN::Running;
  bool copied = CopyFileNode(from, to, copier) != 0;
  copier.state = SPWN::Idle;
  if (!copied) {
    if (!existed) DeleteFileNode(to);
    return false;
  }
  return DeleteFileNode(from) != 0;
}

// Metadata path of an entry that has a metadata file; false without one.
bool ExistingMetadata(TEXT<char16_t>& path, TEXT<char16_t>& meta) {
  return DRCT::MakeMetadataPath(path, meta, MetadataExists);
}

// Metadata path for an entry, its folders created.
bool GrantedMetadata(TEXT<char16_t>& path, TEXT<char16_t>& meta) {
  return DRCT::MakeMetadataPath(path, meta, MetadataGrant);
}

// ---- the freedesktop trash

// The byte form of a path for a .trashinfo file: every byte outside the
// unreserved characters and '/' as %XX.
void EscapeTrashPath(const TEXT<char16_t>& path, TEXT<char>& out) {
  static const char Hex[] = "0123456789ABCDEF";
  TEXT<char> bytes;
  EncodePath(path.data, bytes);
  out.Clear();
  for (long i = 0; i < bytes.count; ++i) {
    unsigned char c = (unsigned char)bytes.data[i];
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                 c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      out.Append(int(c));
    } else {
      out.Append('%');
      out.Append(Hex[c >> 4]);
      out.Append(Hex[c & 15]);
    }
  }
}

// The name with a counter before its suffix: "name.2.ext".
void NumberedName(const char16_t* name, int n, TEXT<char16_t>& out) {
  TEXT<char16_t> whole(name);
  long dot = whole.FindLast('.');
  if (dot <= 0) dot = whole.count;
  out.Load(whole.data, dot);
  if (n > 1) {
    TEXT<char16_t> counter;
    counter.Format(u".%d", n);
    out.Append(counter);
  }
  out.Append(whole.data + dot, whole.count - dot);
}

// Moves a path into the trash under a free name and writes its .trashinfo,
// so that an item of the same name already there stays, and other tools can
// restore both. The info file is made exclusively first: it reserves the name.
bool MoveToTrash(TEXT<char16_t>& path, const TEXT<char16_t>& files) {
  TEXT<char16_t> info(files);
  info.Cut(info.count - 1);  // ".../Trash/files"
  info.Cut(info.FindLast('/') + 1);
  info.Append(u"info/");
  TEXT<char> escaped;
  EscapeTrashPath(path, escaped);
  char when[32];
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &local);
  TEXT<char> body;
  body.Load("[Trash Info]\nPath=").Append(escaped).Append("\nDeletionDate=").Append(when).Append("\n");
  TEXT<char16_t> name, target, record;
  TEXT<char> record8;
  for (int n = 1; n < 10000; ++n) {
    NumberedName(LastName(path), n, name);
    target.Load(files).Append(name);
    if (Exists(target)) continue;
    record.Load(info).Append(name).Append(u".trashinfo");
    if (!EncodePath(record.data, record8)) return false;
    int fd = open(record8.data, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    bool written = write(fd, body.data, size_t(body.count)) == ssize_t(body.count);
    if (close(fd) != 0) written = false;
    if (written && DRCT::MoveFileEntry(path, target)) return true;
    // The entry itself may have moved while its metadata could not follow.
    if (!Exists(target)) unlink(record8.data);
    return Exists(target);
  }
  return false;
}

}  // namespace

// ---- path operations ----------------------------------------------------------------

bool DRCT::MoveFileEntry(TEXT<char16_t>& from, TEXT<char16_t>& to) {
  if (!Relocate(from.data, to.data)) return false;
  TEXT<char16_t> meta, moved;
  if (!ExistingMetadata(from, meta)) return true;
  return GrantedMetadata(to, moved) && Relocate(meta.data, moved.data);
}

bool DRCT::CopyFileEntry(TEXT<char16_t>& from, TEXT<char16_t>& to, SPWN& worker, COPY_CONTEXT* context) {
  if (!CopyFileNode(from.data, to.data, worker, context)) return false;
  TEXT<char16_t> meta, copy;
  if (!ExistingMetadata(from, meta)) return true;
  return GrantedMetadata(to, copy) && SYST::CopyFile(meta.data, copy.data);
}

bool DRCT::LinkFileEntry(TEXT<char16_t>& from, TEXT<char16_t>& to) {
  if (!SYST::WriteFileLink(from.data, to.data)) return false;
  TEXT<char16_t> meta, copy;
  if (!ExistingMetadata(from, meta)) return true;
  return GrantedMetadata(to, copy) && SYST::CopyFile(meta.data, copy.data);
}

bool DRCT::DeleteFileEntry(TEXT<char16_t>& path) {
  if (!DeleteFileNode(path.data)) return false;
  TEXT<char16_t> meta;
  if (!ExistingMetadata(path, meta)) return true;
  return DeleteFileNode(meta.data) != 0;
}

// ---- entry operations -------------------------------------------------------------

int DRCT::RenameItem(FILE_DSCR* entry, TEXT<char16_t>& name) {
  if (!entry || name.IsEmpty() || (LayMarks(*entry) & MarkTransition)) return 0;
  TEXT<char16_t> renamed(entry->path.data, entry->nameIndex);
  renamed.Append(name);
  if (renamed == entry->path) return 0;
  // A name is one path segment: "/", "." and ".." would move the entry elsewhere.
  bool plain = name.Find('/') < 0 && name != u"." && name != u"..";
  if (plain && Exists(renamed) &&
      reports->Question(LiteralExistsOverwrite, renamed.data, view, nullptr, AskNoDefault) == AnswerNo)
    return -1;
  if (plain && MoveFileEntry(entry->path, renamed)) {
    entry->path = renamed;
    return 1;
  }
  return reports->Question(LiteralCannotRename, renamed.data, view, nullptr, AskYesDefault) == AnswerNo ? 0 : -1;
}

bool DRCT::MakeStoredPath(const TEXT<char16_t>& path, TEXT<char16_t>& stored) {
  Global.LayTemporaryFolder(stored);
  if (stored.IsEmpty()) return false;
  long start = 0;
  while (start < path.count && path.data[start] == '/') ++start;
  if (start >= path.count) return false;
  long from = stored.count;
  stored.Append(path.data + start, path.count - start);
  for (long i = from; i < stored.count; ++i)
    if (stored.data[i] == ':') stored.data[i] = '_';
  TrimSlashes(stored);
  return true;
}

bool DRCT::IsTransient(TEXT<char16_t>& path) {
  if (operation != OperationMove) return false;
  for (auto* c = clipboard.first; c; c = c->next)
    if (c->item == path) return true;
  return false;
}

bool DRCT::DiscardItems(unsigned kind, LIST<TEXT<char16_t> >& paths) {
  TEXT<char16_t> bin;
  if (kind == DiscardToTrash) {
    if (!SYST::LayTrashFolder(bin)) return false;
  } else if (kind == DiscardToDeleted) {
    Global.LayTemporaryFolder(bin);
  } else {
    return false;
  }
  if (bin.IsEmpty()) return false;
  TEXT<char16_t> target;
  for (auto* n = paths.first; n; n = n->next) {
    TEXT<char16_t> path(n->item);
    TrimSlashes(path);
    if (path.IsEmpty() || IsTransient(n->item) || IsTransient(path)) continue;
    bool moved;
    if (kind == DiscardToTrash) {
      moved = MoveToTrash(path, bin);
    } else {
      moved = MakeStoredPath(path, target) && GrantPathTrunkFor(target.data, bin.count - 1) &&
              MoveFileEntry(path, target);
    }
    if (!moved) reports->Notice(LiteralCannotDelete, path.data, view, NoticeItem);
  }
  return true;
}

int DRCT::RestoreItems(LIST<TEXT<char16_t> >& paths) {
  int result = 0;
  TEXT<char16_t> stored;
  for (auto* n = paths.first; n; n = n->next) {
    TEXT<char16_t> path(n->item);
    TrimSlashes(path);
    if (!MakeStoredPath(path, stored) || !Exists(stored) || Exists(path)) continue;
    result = MoveFileEntry(stored, path) ? 1 : 0;
  }
  return result;
}

// ---- the paste job ------------------------------------------------------------------

namespace {

// The paste's copy: a failure inside it is asked about at once, naming the
// item, the step that failed and the system's reason; Yes leaves the item out
// and goes on.
class PASTE_COPY : public COPY_CONTEXT {
public:
  DRCT& model;
  bool declined = false;  // the user chose to end the paste

  explicit PASTE_COPY(DRCT& owner, SPWN& job) : model(owner) { worker = &job; }

  int Decide(int failedStep, const char16_t* path, int failedErrno) override {
    if (!Running()) return CopyStop;
    int literal = failedStep == CopyStepRead     ? LiteralNotRead
                  : failedStep == CopyStepFolder ? LiteralFolderNotMade
                                                 : LiteralNotWritten;
    TEXT<char16_t> argument(path), reason;
    char buffer[256];
    const char* text = strerror_r(failedErrno, buffer, sizeof buffer);
    DecodePath(text, long(strlen(text)), reason);
    argument.Append(u" \n\n\r").Append(reason);
    if (model.reports->Question(literal, argument.data, model.view, worker, AskYesDefault) == AnswerNo) {
      declined = true;
      return CopyStop;
    }
    return CopySkip;
  }
};

}  // namespace

int DRCT::PasteItems(LIST<TEXT<char16_t> >& paths, unsigned op, TEXT<char16_t>& destination, SPWN& worker) {
  worker.lock.On();
  unsigned job = worker.jobId;
  worker.lock.Off();
  if (!paths.first) return DismissService(job, JobNothingToDo);
  if (destination.IsEmpty()) return DismissService(job, JobNoDestination);
  TEXT<char> where;
  if (!EncodePath(destination.data, where) || access(where.data, W_OK) != 0)
    return DismissService(job, JobNotWritable);
  if (op == 0) op = OperationCopy;
  TEXT<char16_t> folder_path(destination);
  if (folder_path.data[folder_path.count - 1] != '/') folder_path.Append('/');
  bool yes_to_all = false;
  bool stopped = false;
  TEXT<char16_t> source, target;
  for (auto* n = paths.first; n; n = n->next) {
    if (!worker.IsEnabled()) {
      stopped = true;
      break;
    }
    source = n->item;
    TrimSlashes(source);
    if (source.IsEmpty() || source == u"/") continue;
    target.Load(folder_path).Append(LastName(source));
    if (target == source) {
      if (op == OperationMove) continue;  // already where it should go
      if (!DuplicatePath(target)) continue;
    }
    // Checked before any question: nothing is asked about an impossible paste.
    bool inside = target.count >= source.count && target.Matches(source.data, 0, source.count) &&
                  (target.count == source.count || target.data[source.count] == '/');
    if (inside) {
      reports->Notice(LiteralIntoItself, source.data, view, NoticeItem);
      continue;
    }
    if (Exists(target) && !yes_to_all) {
      int answer = reports->Question(LiteralExistsOverwrite, target.data, view, &worker, AskYesToAll);
      if (answer == AnswerNo) continue;
      if (answer == AnswerYesToAll) yes_to_all = true;
    }
    // A link cannot be made over an item: a replaced file or link goes first
    // (a folder is never deleted for a link).
    if (op == OperationLink && Exists(target) && !IsFolder(target)) DeleteFileEntry(target);
    bool done;
    PASTE_COPY copy(*this, worker);
    switch (op) {
      case OperationCopy: done = CopyFileEntry(source, target, worker, &copy); break;
      case OperationMove: done = MoveFileEntry(source, target); break;
      case OperationLink: done = LinkFileEntry(source, target); break;
      default: continue;
    }
    if (!done) {
      if (!worker.IsEnabled()) {
        stopped = true;
        break;
      }
      if (copy.declined) break;
      // Failures the copy has not asked about yet.
      if (!copy.step &&
          reports->Question(LiteralNotWritten, target.data, view, &worker, AskYesDefault) == AnswerNo)
        break;
      continue;
    }
    n->item.Load(LastName(target));
    n->remarks = ClipPasted;
  }
  reports->Post(view, MsgJobEnded, long(job), JobEndedData2);
  if (in_transition) ClearTransition();
  return stopped ? JobStopped : 1;
}
