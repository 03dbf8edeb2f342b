/*
 * Keeps fetched documents on disk, one file per address signature, and finds them again. A fetch
 * goes through OpenStorage, the writing of the bytes and CloseStorage, which records the
 * descriptor that FindStorage later asks for. Separately, DeprecateStorage queues a key and a
 * time, and a worker thread started on first use runs UpdateStorage to flag matching descriptors.
 * mutex_ covers the pending keys and the reading and writing of descriptors; jobLock_ covers the
 * job list and the worker's flags.
 */
#include "net/Repository.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <cstring>

#include "core/Tag.h"
#include "core/Unicode.h"
#include "docs/DocumentRecord.h"
#include "net/Navigator.h"
#include "net/StoredFiles.h"

namespace {
// An empty path fails here, so the helpers below touch no file for it.
bool Encode(const TEXT<char16_t>& path, TEXT<char>& out) {
  return path.count && UNCD::EncodeFileName(path.data, path.count, out);
}

bool Exists(const TEXT<char16_t>& path) {
  TEXT<char> p;
  struct stat st;
  return Encode(path, p) && stat(p.data, &st) == 0 && S_ISREG(st.st_mode);
}

void Remove(const TEXT<char16_t>& path) {
  TEXT<char> p;
  if (Encode(path, p)) unlink(p.data);
}

// The cast matters: isxdigit is undefined for negative char values.
bool IsSignature(const char* s, long n) {
  if (n != RPST_SIGNATURE) return false;
  for (long i = 0; i < n; i++)
    if (!isxdigit((unsigned char)s[i])) return false;
  return true;
}

// The signature text of an address given as text.
bool SignatureOf(const char* address, char out[RPST_SIGNATURE]) {
  WURI u;
  if (!address || !u.Configure(address, nullptr, 0)) return false;
  // Exactly 32 characters are copied with no terminator, so the result must be used with its
  // length and not as a C string.
  memcpy(out, u.signature.bytes, RPST_SIGNATURE);
  return out[0] != 0;
}

// Writes a whole small file through a temporary name.
bool WriteWhole(const TEXT<char16_t>& path, const void* bytes, size_t n) {
  TEXT<char> p;
  if (!Encode(path, p)) return false;
  // The temporary file lies in the same folder, so the rename stays on one file system and
  // replaces the old file in one step.
  std::string temporary = std::string(p.data, size_t(p.count)) + ".tmp";
  FILE* f = fopen(temporary.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes, 1, n, f) == n && fflush(f) == 0;
  // fclose stands first so that it runs even after a failed write.
  ok = fclose(f) == 0 && ok;
  if (ok && rename(temporary.c_str(), p.data) == 0) return true;
  unlink(temporary.c_str());
  return false;
}
}  // namespace

RPST::~RPST() {
  {
    // The flag is set under the lock so that the worker cannot miss it between testing its
    // condition and going to sleep. The lock is released before the join, because the worker needs
    // it to leave. Waiting jobs are dropped, but one already running is finished.
    std::lock_guard<std::mutex> hold(jobLock_);
    stopping_ = true;
    jobs_.Erase();
  }
  jobWake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void RPST::SetUbication(const char16_t* path) {
  std::lock_guard<std::mutex> hold(mutex_);
  root_ = path ? path : u"";
  // PathOf appends folder names directly, so the root must end in a slash: "/d" becomes "/d/".
  if (root_.count && root_.data[root_.count - 1] != u'/') root_.Append(u'/');
}

int RPST::AcquireStorage(DCMT* document) {
  if (!document || !document->navigator) return 0;
  TEXT<char16_t> folder;
  {
    // The root is copied so that the lock is not held while the navigator stores the document.
    std::lock_guard<std::mutex> hold(mutex_);
    if (root_.IsEmpty()) return 0;
    folder = root_;
  }
  folder.Append(RPST_KEPT);
  return document->navigator->StoreCacheDocument(document, folder);
}

// With root "/d/" this gives "/d/nav/", the 32 signature characters, then the suffix if there is
// one. The signature needs no terminator.
TEXT<char16_t> RPST::PathOf(const char16_t* folder, const char* signature, const char16_t* suffix) const {
  TEXT<char16_t> path = root_;
  path.Append(folder);
  path.Append(signature, RPST_SIGNATURE);
  if (suffix) path.Append(suffix);
  return path;
}

bool RPST::ReadDescriptor(const TEXT<char16_t>& path, DCMT_DSCR& d) {
  ARCH a;
  return a.Open(path.data, 1) && TransferDescriptorFile(a, d);
}

// Through a temporary name: a crash never leaves half a descriptor.
bool RPST::WriteDescriptor(const TEXT<char16_t>& path, DCMT_DSCR& d) {
  // Each descriptor has a single temporary name, so two writers at once would collide; the callers
  // hold mutex_.
  TEXT<char16_t> temporary = path;
  temporary.Append(u".tmp");
  ARCH a;
  if (!a.Open(temporary.data, 2)) return false;
  bool ok = TransferDescriptorFile(a, d);
  // Closed before the rename, and whatever the transfer gave, so that a failure on closing also
  // keeps the old descriptor in place.
  ok = a.Close() && ok;
  TEXT<char> from, to;
  if (ok && Encode(temporary, from) && Encode(path, to) && rename(from.data, to.data) == 0) return true;
  Remove(temporary);
  return false;
}

int RPST::OpenStorage(DCMT* document) {
  if (!document || root_.IsEmpty()) return 0;
  const char* signature = reinterpret_cast<const char*>(document->address.signature.bytes);
  if (!signature[0]) return 0;
  // The path is set before the file is opened, so after a failed open CloseStorage still finds it,
  // and clears it.
  document->storagePath = PathOf(RPST_STORED, signature);
  // The earlier copy's descriptor goes before its file is overwritten: until
  // the new one closes whole, the file does not count as stored.
  Remove(PathOf(RPST_STORED, signature, RPST_DESCRIPTOR));
  return document->storage.Open(document->storagePath.data, 2) ? 1 : 0;
}

int RPST::CloseStorage(DCMT* document) {
  if (!document) return 0;
  // A file is recorded only once all of its bytes reached it: a short write
  // or a failed flush (a full disk) leaves no file, as a failed fetch does.
  bool whole = false;
  if (document->storage.IsValid()) {
    // A file without a single byte written is treated like a failed one.
    whole = document->storage.LayWritten() > 0;
    whole = document->storage.Close() && whole;
  }
  if (document->storagePath.IsEmpty()) return 0;
  if (document->state != DocumentComplete || !whole) {
    Remove(document->storagePath);
    document->storagePath.Clear();
    return 0;
  }
  DCMT_DSCR d;
  document->ExportDescriptor(d);
  TEXT<char16_t> descriptor = document->storagePath;
  descriptor.Append(RPST_DESCRIPTOR);
  {
    std::lock_guard<std::mutex> hold(mutex_);
    WriteDescriptor(descriptor, d);
  }
  char first[RPST_SIGNATURE];
  // When the address first asked for has another signature, it gets an alias to this one. Its own
  // stored copy must go, since FindStorage looks under "nav/" before "ref/" and would never reach
  // the alias.
  if (document->first.IsValid() && !(document->stateFlags & StateFirstByElement) &&
      SignatureOf(document->first.LayData(), first) &&
      memcmp(first, document->address.signature.bytes, RPST_SIGNATURE) != 0) {
    Remove(PathOf(RPST_STORED, first));
    Remove(PathOf(RPST_STORED, first, RPST_DESCRIPTOR));
    WriteWhole(PathOf(RPST_ALIASES, first), document->address.signature.bytes, RPST_SIGNATURE);
  }
  return 1;
}

int RPST::FindStorage(const char* signature, DCMT* document) {
  if (!signature || !signature[0] || root_.IsEmpty()) return 0;
  TEXT<char16_t> candidate;
  bool found = false, kept = false;
  // Kept copies are considered only for a document that is flagged as kept or whose root is, and
  // then come before the stored ones.
  if (document) {
    DCMT* top = document->LayRootScope();
    if ((document->stateFlags & StateKept) || (top && (top->stateFlags & StateKept))) {
      candidate = PathOf(RPST_KEPT, signature);
      found = kept = Exists(candidate);
    }
  }
  if (!found) {
    candidate = PathOf(RPST_STORED, signature);
    found = Exists(candidate);
  }
  if (!found) {
    // An alias is used only when it is exactly a signature.
    TEXT<char> path;
    if (!Encode(PathOf(RPST_ALIASES, signature), path)) return 0;
    FILE* f = fopen(path.data, "rb");
    if (!f) return 0;
    // One character more than a signature: a longer file reads as 33 and is refused, where a
    // buffer of 32 would accept its beginning.
    char text[RPST_SIGNATURE + 1];
    size_t n = fread(text, 1, sizeof text, f);
    fclose(f);
    if (!IsSignature(text, long(n))) return 0;
    // Only one step is followed: an alias must lead to a stored file, not to another alias.
    candidate = PathOf(RPST_STORED, text);
    if (!Exists(candidate)) return 0;
  }
  TEXT<char16_t> descriptor = candidate;
  descriptor.Append(RPST_DESCRIPTOR);
  // A stored file gets its descriptor only once it closed whole: one without
  // is half written (a fetch under way or cut short) or stray. A panel's
  // kept copies of a page's parts have none.
  DCMT_DSCR d;
  std::lock_guard<std::mutex> hold(mutex_);
  bool described = ReadDescriptor(descriptor, d);
  // A kept copy may lack a descriptor, but an outdated one is refused wherever it lies.
  if ((!described && !kept) || (described && (d.flags & DCMT_DSCR::Outdated))) {
    if (document) document->storagePath.Clear();
    return 0;
  }
  // Without a document the call only answers whether a copy is there.
  if (!document) return 1;
  if (described) document->ImportDescriptor(d);
  document->storagePath = candidate;
  return 1;
}

int RPST::QueueKey(const char* key) {
  if (!key || !*key) return 0;
  TEXT<char> text(key);
  std::lock_guard<std::mutex> hold(mutex_);
  for (auto it = pending_.Top(); it; ++it)
    if (*it == text) return 0;
  pending_.AppendItem(&text);
  return 1;
}

int RPST::LayPendingCount() {
  std::lock_guard<std::mutex> hold(mutex_);
  return pending_.count;
}

// The time is queued even if the key was already pending, as it may be later than the earlier one.
void RPST::DeprecateStorage(const char* key, int64_t time) {
  QueueKey(key);
  std::lock_guard<std::mutex> hold(jobLock_);
  if (stopping_) return;
  jobs_.AppendItem(&time);
  // The thread stays joinable until the destructor joins it, so it is started once.
  if (!worker_.joinable()) worker_ = std::thread([this] { Work(); });
  jobWake_.notify_one();
}

void RPST::Work() {
  std::unique_lock<std::mutex> hold(jobLock_);
  for (;;) {
    jobWake_.wait(hold, [this] { return stopping_ || jobs_.count > 0; });
    if (stopping_) return;
    int64_t time = *jobs_.Top();
    jobs_.RemoveNode(jobs_.first);
    // The job has already left the list, so this flag is what tells Settle that work is still
    // going on. The lock is dropped meanwhile, so new jobs can be queued during the scan.
    busy_ = true;
    hold.unlock();
    UpdateStorage(time);
    hold.lock();
    busy_ = false;
    if (!jobs_.count) idleWake_.notify_all();
  }
}

void RPST::Settle() {
  std::unique_lock<std::mutex> hold(jobLock_);
  idleWake_.wait(hold, [this] { return stopping_ || (!busy_ && !jobs_.count); });
}

int RPST::UpdateStorage(int64_t time) {
  if (root_.IsEmpty()) return 0;
  TEXT<char> folder;
  TEXT<char16_t> stored = root_;
  stored.Append(RPST_STORED);
  if (!Encode(stored, folder)) return 1;
  // Each turn takes the whole batch of keys, and turns repeat until none is pending. Keys added
  // during a scan are thus handled with this job's time, and a later job may find nothing to do.
  for (;;) {
    LIST<TEXT<char> > keys;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (!pending_.count) break;
      keys.Replicate(pending_);
      pending_.Erase();
    }
    DIR* dir = opendir(folder.data);
    // With no folder to scan, the batch is dropped.
    if (!dir) continue;
    while (dirent* e = readdir(dir)) {
      size_t n = strlen(e->d_name);
      // Takes only names of 36 characters, which leaves out the documents themselves and the
      // ".dsc.tmp" files.
      if (n != RPST_SIGNATURE + 4 || strcmp(e->d_name + RPST_SIGNATURE, ".dsc") != 0) continue;
      TEXT<char16_t> path = stored;
      path.Append(e->d_name);
      DCMT_DSCR d;
      bool candidate;
      {
        std::lock_guard<std::mutex> hold(mutex_);
        // The comparison is strict: a page received at 100 is not marked by a job with time 100.
        candidate = ReadDescriptor(path, d) && d.format == FormatHtml && d.received < time &&
                    !(d.flags & DCMT_DSCR::Outdated);
      }
      if (!candidate) continue;
      bool matches = false;
      for (auto k = keys.Top(); k && !matches; ++k)
        matches = k->count && d.address.count && d.address.Find(k->data) >= 0;
      if (!matches) continue;
      std::lock_guard<std::mutex> hold(mutex_);
      // Read afresh because the lock was released after the first look: writing the older copy
      // back could undo a newer record.
      DCMT_DSCR again;
      if (ReadDescriptor(path, again)) {
        again.flags |= DCMT_DSCR::Outdated;
        WriteDescriptor(path, again);
      }
    }
    closedir(dir);
  }
  return 1;
}
