// Device and folder watching over the mount table and inotify.
#include "sys/Watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <cerrno>

#include "core/Clock.h"
#include "core/Services.h"
#include "sys/Events.h"
#include "sys/FileScan.h"
#include "sys/Paths.h"
#include "sys/System.h"

namespace {

// Two worker loops watch for changes, one by comparing the removable lines of the mount table, the
// other by reading inotify events, and both post to the armed entries of System.listeners through
// WatchPost. TrackDevices and TrackFolder enter views in that table and submit the workers. A post
// that succeeds disarms its entry until the view registers again. System.lock guards the table,
// the slot rack and the two job numbers; it is taken again by nested calls, so it has to be
// re-entrant. Stopping goes through an eventfd whose number the worker leaves in its own request.
int PostToView(WNDW_LSTN* view, unsigned code, long data1, unsigned data2) {
  return System.SendMessage(view, code, data1, data2);
}

// Bumped whenever a listener with a folder is added, so that a running folder
// watcher takes up folders it does not watch yet.
unsigned TableGeneration = 0;

// What the watchers have done, for WatchProgress.
long Progress[WatchProgressKinds];

// Pairs with the acquire load in WatchProgress: whoever reads the new count also sees what the
// worker did before it.
void Count(int kind) { __atomic_add_fetch(&Progress[kind], 1, __ATOMIC_ACQ_REL); }

// The longest real wait between looks at the clock: on the test clock the
// watchers look often, so that an advance is seen soon.
long Slice() { return TestClockRuns() ? 10 : 250; }

bool StillRunning(SPWN& w) { return w.IsEnabled() > 0; }

// Waits at most ms on the stop descriptor (and fd when it is not -1, for
// events); returns 1 when fd has something, 0 on time-out, -1 when stopped.
int WaitFor(int stop, int fd, short events, long ms) {
  // With fd at -1 only the first entry is handed to poll. The stop descriptor is never read, so
  // once signalled it makes every later wait return -1 at once.
  pollfd p[2] = {{stop, POLLIN, 0}, {fd, events, 0}};
  int n = poll(p, fd >= 0 ? 2 : 1, int(ms));
  // An interrupted wait counts as a time-out; the callers loop and look at their state again.
  if (n < 0) return errno == EINTR ? 0 : -1;
  // Stop is looked at first, so it wins when an event arrives together with it.
  if (p[0].revents) return -1;
  return n > 0 && fd >= 0 && p[1].revents ? 1 : 0;
}

// Sleeps until end on the clock in slices, watching the stop descriptor and
// the worker's state.
bool Linger(SPWN& w, int stop, long end) {
  // The end lies on ClockMs while poll waits in real time, hence the short slices: with 2500 ms
  // left and a slice of 250, the clock is read again after each 250 ms at most.
  for (;;) {
    if (!StillRunning(w)) return false;
    long left = end - ClockMs();
    if (left <= 0) return true;
    if (WaitFor(stop, -1, 0, left < Slice() ? left : Slice()) < 0) return false;
  }
}

// The hand-over: the watcher keeps its stop descriptor in the first value of
// its worker's request ("WORD"); stopping a watcher signals it.
int OpenHandover(SPWN& w) {
  int stop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop < 0) return -1;
  // StopWatcher reads this value under the same lock, so it finds either no descriptor or a
  // complete one.
  w.lock.On();
  w.request.first = long(stop);
  w.lock.Off();
  return stop;
}

void CloseHandover(SPWN& w, int stop) {
  w.lock.On();
  // The number is withdrawn under the lock before the descriptor is closed. Otherwise StopWatcher
  // could write to a number that the system has meanwhile given to another file.
  if (w.request.first.tag == VRNT::Word && w.request.first.value == long(stop)) w.request.first.SetInt4(0);
  w.lock.Off();
  close(stop);
}

void StopWatcher(unsigned job) {
  if (!job) return;
  SPWN* w = LocateService(job);
  if (!w) return;
  w->lock.On();
  // Between the lookup and the lock the worker may have gone on to another job; only the job asked
  // for is stopped.
  if (w->jobId == job) {
    if (w->request.first.tag == VRNT::Word) {
      uint64_t one = 1;
      ssize_t r = write(int(w->request.first.value), &one, sizeof one);
      (void)r;
    }
    // A watcher not yet started (no stop descriptor handed over) never
    // starts; one starting sees its worker disabled.
    w->Cancel();
  }
  w->lock.Off();
}

// Under System.lock: stops both watchers when no listener remains.
void StopWhenEmpty() {
  // Listeners of both kinds count, so a single folder listener also keeps the media watcher
  // running. Clearing the job numbers lets the next registration submit new watchers.
  if (System.listeners.LayItemCount() > 0) return;
  StopWatcher(System.deviceJob);
  StopWatcher(System.folderJob);
  System.deviceJob = System.folderJob = 0;
}

unsigned SubmitWatcher(unsigned code, int slot) {
  RegisterWatchServices();
  VRNT zero, zero2;
  // The first value starts as an integer, not a "WORD", so StopWatcher writes to no descriptor
  // before OpenHandover has stored one.
  zero.SetInt4(0);
  zero2.SetInt4(0);
  return SubmitService(code, nullptr, zero, zero2, slot, 0, 0, nullptr);
}

// ---- removable media ------------------------------------------------------------

bool StartsWith(const char* s, const char* prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

bool IsRemovableDevice(const char* device) {
  if (!StartsWith(device, "/dev/")) return false;
  // The prefix test guarantees a slash, so strrchr finds one. "/dev/sdb" leads to
  // "/sys/class/block/sdb/removable", whose first character decides; a file that cannot be read
  // means not removable.
  const char* name = strrchr(device, '/') + 1;
  TEXT<char> path(WatchBlockFolder);
  path.Append(name).Append("/removable");
  TEXT<char16_t> wide;
  DecodePath(path.data, path.count, wide);
  TEXT<char> flag;
  return flag.FromFile(wide.data) && flag.count > 0 && flag.data[0] == '1';
}

// The lines of the mount table that name removable media, in table order.
void ReadRemovableMounts(TEXT<char>& out) {
  out.Clear();
  TEXT<char16_t> wide;
  DecodePath(WatchMountsPath, long(strlen(WatchMountsPath)), wide);
  TEXT<char> table;
  if (!table.FromFile(wide.data)) return;
  long pos = 0;
  while (pos < table.count) {
    long end = table.Find('\n', pos);
    // A last line without a newline still counts.
    if (end < 0) end = table.count;
    TEXT<char> line(table.data + pos, end - pos);
    pos = end + 1;
    // In "/dev/sdb1 /media/stick vfat rw 0 0" the first blank is at 9 and the next at 22, so the
    // mount point takes 22 - 9 - 1 = 12 characters. The whole line is kept, so a change of mount
    // options shows as a difference too.
    long blank = line.Find(' ');
    if (blank <= 0) continue;
    TEXT<char> device(line.data, blank);
    long next = line.Find(' ', blank + 1);
    TEXT<char> point(line.data + blank + 1, (next < 0 ? line.count : next) - blank - 1);
    if (StartsWith(point.data, "/media/") || StartsWith(point.data, "/run/media/") ||
        IsRemovableDevice(device.data))
      out.Append(line).Append('\n');
  }
}

// After a change: waits, then tells every armed device listener once.
void OnDeviceChange(SPWN& w, int stop) {
  // The end is fixed before the count goes up: a test that sees the count and then advances the
  // clock by the delay is sure to reach this end.
  long end = ClockMs() + WatchDeviceDelay;
  Count(WatchDeviceChanges);
  if (!Linger(w, stop, end)) return;
  System.lock.On();
  // Key 0 marks a device listener; TrackFolder admits only keys above 0.
  for (LSTN* e = System.listeners.FirstItem(); e; e = System.listeners.NextItem())
    if (e->view && e->key == 0 && e->armed && WatchPost(e->view, MsgDeviceChanged, e->slot, MsgCoalesce | MsgSameData)) e->armed = 0;
  System.lock.Off();
}

// ---- folders ----------------------------------------------------------------------

struct WTCH_DIR {
  // Stays -1 when inotify refuses the folder; the entry then only keeps SyncWatches from trying
  // again.
  int wd;
  TEXT<char16_t> folder;
  WTCH_DIR() : wd(-1) {}
};

// Adds a watch for every listed folder not watched yet (at most 64).
void SyncWatches(int in, LIST<WTCH_DIR>& watched) {
  System.lock.On();
  for (LSTN* e = System.listeners.FirstItem(); e; e = System.listeners.NextItem()) {
    // Refused folders count towards the 64 as well. Watches are only added here: a folder whose
    // listeners have left stays watched until the watcher ends, and its changes then find nobody
    // in DeliverFolderChanges.
    if (e->folder.IsEmpty() || watched.LayItemCount() >= 64) continue;
    bool known = false;
    for (WTCH_DIR* d = watched.FirstItem(); d && !known; d = watched.NextItem()) known = d->folder == e->folder;
    if (known) continue;
    TEXT<char> path;
    // A path that cannot be encoded is not recorded, so the next sync tries it again.
    if (!EncodePath(e->folder.data, path)) continue;
    WTCH_DIR d;
    d.wd = inotify_add_watch(in, path.data, IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                                IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF);
    d.folder = e->folder;
    watched.AppendItem(&d);  // a folder that cannot be watched is not tried again
  }
  System.lock.Off();
  Count(WatchFolderSyncs);
}

// Tells each armed listener whose folder equals a changed one. The gathered list is emptied
// whether or not anyone was told, so a change met by disarmed listeners only is not kept for them.
void DeliverFolderChanges(LIST<TEXT<char16_t> >& changed) {
  System.lock.On();
  for (TEXT<char16_t>* f = changed.FirstItem(); f; f = changed.NextItem())
    for (LSTN* e = System.listeners.FirstItem(); e; e = System.listeners.NextItem())
      if (e->view && e->armed && e->folder == *f && WatchPost(e->view, MsgFolderChanged, e->slot, MsgCoalesce | MsgSameData)) e->armed = 0;
  System.lock.Off();
  changed.Erase();
}

int ServeDevices(SPWN& w, SPWN::RQST&) { DeviceTrackingProcedure(w); return ServiceMalformed; }
int ServeFolders(SPWN& w, SPWN::RQST&) { FolderTrackingProcedure(w); return ServiceMalformed; }
int ServeNotice(SPWN& w, SPWN::RQST& job) { NotifyFileChange(w, job.a); return ServiceMalformed; }

}  // namespace

int (*WatchPost)(WNDW_LSTN*, unsigned, long, unsigned) = PostToView;
const char* WatchMountsPath = "/proc/self/mounts";
const char* WatchBlockFolder = "/sys/class/block/";
long WatchDeviceDelay = 2500;
long WatchFolderLatency = 500;

long WatchProgress(int kind) {
  return kind >= 0 && kind < WatchProgressKinds ? __atomic_load_n(&Progress[kind], __ATOMIC_ACQUIRE) : 0;
}

// Runs before each submission, so attaching the same services repeatedly must do no harm.
void RegisterWatchServices() {
  RegisterService(ServiceTrackDevices, ServeDevices);
  RegisterService(ServiceTrackFolders, ServeFolders);
  RegisterService(ServiceFileNotice, ServeNotice);
}

// A view and key already in the table are armed again and keep their slot, so there is one entry
// per pair. Otherwise a slot is taken, and given back if the entry cannot be appended; the result
// is then -1, as with a full rack.
int AddFileListener(WNDW_LSTN* view, int key) {
  System.lock.On();
  for (LSTN* e = System.listeners.FirstItem(); e; e = System.listeners.NextItem())
    if (e->view == view && e->key == key) {
      e->armed = 1;
      int slot = e->slot;
      System.lock.Off();
      return slot;
    }
  int slot = System.rack.TakeFreeSlot();
  if (slot >= 0) {
    LSTN entry;
    entry.view = view;
    entry.key = key;
    entry.slot = slot;
    entry.armed = 1;
    if (!System.listeners.AppendItem(&entry)) {
      System.rack.FreeSlot(slot);
      slot = -1;
    }
  }
  System.lock.Off();
  return slot;
}

void RemoveFileListener(WNDW_LSTN* view, int key) {
  System.lock.On();
  for (LSTN* e = System.listeners.FirstItem(); e; e = System.listeners.NextItem())
    if (e->view == view && e->key == key) {
      System.rack.FreeSlot(e->slot);
      // RemoveNode works on the list's cursor, which the loop has left on the matching entry. The
      // slot is freed first, while the entry can still be read.
      System.listeners.RemoveNode(System.listeners.cursor);
      break;
    }
  System.lock.Off();
}

int TrackDevices(WNDW_LSTN* view, int on) {
  System.lock.On();
  if (on) {
    int slot = AddFileListener(view, 0);
    // One media watcher serves all device listeners, so it is submitted only when none is
    // recorded.
    if (!System.deviceJob) System.deviceJob = SubmitWatcher(ServiceTrackDevices, slot);
    System.lock.Off();
    return slot;
  }
  RemoveFileListener(view, 0);
  // Comes after the removal, since it looks at how many entries remain.
  StopWhenEmpty();
  System.lock.Off();
  return -1;
}

int TrackFolder(FILE_SCAN& scan, WNDW_LSTN* view, int on) {
  if (!view) return -1;
  // Takes the scan's open descriptor as key or has the scan open one. Zero is refused because it
  // would mark a device listener.
  int key = scan.descriptor > 0 ? scan.descriptor : scan.LayDescriptor();
  if (key <= 0) return -1;
  System.lock.On();
  if (!on) {
    RemoveFileListener(view, key);
    StopWhenEmpty();
    System.lock.Off();
    return -1;
  }
  const TEXT<char16_t>& folder = scan.folder;
  bool covered = false;
  for (LSTN* e = System.listeners.FirstItem(); e; e = System.listeners.NextItem()) {
    // Registering again only arms the entry; the running watcher already knows the folder.
    if (e->view == view && e->key == key) {
      e->armed = 1;
      int slot = e->slot;
      System.lock.Off();
      return slot;
    }
    // A listed folder that is a prefix of the new one counts as covering it: "/home/a" has 7
    // units, and they equal the first 7 of "/home/a/b". The running watcher is then kept and picks
    // the folder up through TableGeneration; without cover it is replaced by a new one, which
    // reads the whole table at its start.
    if (e->folder.IsValid() && e->folder.count <= folder.count &&
        memcmp(e->folder.data, folder.data, size_t(e->folder.count) * sizeof(char16_t)) == 0)
      covered = true;
  }
  int slot = System.rack.TakeFreeSlot();
  if (slot >= 0) {
    LSTN entry;
    entry.view = view;
    entry.key = key;
    entry.folder = folder;
    entry.slot = slot;
    entry.armed = 1;
    if (System.listeners.AppendItem(&entry)) {
      // Raised after the entry is in the table and still under the lock, so a watcher that sees
      // the new number also finds the entry.
      __atomic_add_fetch(&TableGeneration, 1, __ATOMIC_ACQ_REL);
    } else {
      System.rack.FreeSlot(slot);
      slot = -1;
    }
  }
  if (!covered || !System.folderJob) {
    StopWatcher(System.folderJob);
    System.folderJob = SubmitWatcher(ServiceTrackFolders, 0);
  }
  System.lock.Off();
  return slot;
}

void ForgetClosingView(WNDW_LSTN* view) {
  if (!view) return;
  System.lock.On();
  for (LSTN* e = System.listeners.FirstItem(); e;) {
    if (e->view == view) {
      System.rack.FreeSlot(e->slot);
      System.listeners.RemoveNode(System.listeners.cursor);
      // Removal disturbs the cursor, so the walk begins again. A view may hold several entries,
      // one for devices and one per folder.
      e = System.listeners.FirstItem();
    } else {
      e = System.listeners.NextItem();
    }
  }
  StopWhenEmpty();
  System.lock.Off();
}

int DeviceTrackingProcedure(SPWN& w) {
  int stop = OpenHandover(w);
  if (stop < 0) return 0;
  TEXT<char> seen, now;
  // Media mounted before the start are the baseline and are not reported. It is read before the
  // start is counted, so a table changed after that count differs from it.
  ReadRemovableMounts(seen);
  Count(WatchDeviceStarts);
  TEXT<char16_t> wide;
  DecodePath(WatchMountsPath, long(strlen(WatchMountsPath)), wide);
  TEXT<char> path;
  EncodePath(wide.data, path);
  // If the table cannot be opened, the loop waits on the stop descriptor alone and still compares
  // every 500 ms.
  int table = open(path.data, O_RDONLY | O_CLOEXEC);
  while (StillRunning(w)) {
    // The kernel's table raises a priority event when it changes; other
    // tables are compared at each time-out.
    int got = WaitFor(stop, table, POLLPRI, 500);
    if (got < 0) break;
    if (got > 0 && table >= 0) lseek(table, 0, SEEK_SET);
    ReadRemovableMounts(now);
    if (now == seen) continue;
    // Stored before the delay, so a change that falls within it is found on the next turn.
    seen = now;
    OnDeviceChange(w, stop);
  }
  if (table >= 0) close(table);
  CloseHandover(w, stop);
  return 1;
}

int FolderTrackingProcedure(SPWN& w) {
  int stop = OpenHandover(w);
  if (stop < 0) return 0;
  int in = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (in < 0) {
    CloseHandover(w, stop);
    return 0;
  }
  LIST<WTCH_DIR> watched;
  LIST<TEXT<char16_t> > changed;
  // Read before the first sync: a folder added in between causes one sync too many, which skips
  // known folders. Read afterwards, the addition could be missed.
  unsigned generation = __atomic_load_n(&TableGeneration, __ATOMIC_ACQUIRE);
  SyncWatches(in, watched);
  long due = 0;  // when the gathered changes are told; 0: none gathered
  alignas(inotify_event) char buffer[4096];
  while (StillRunning(w)) {
    unsigned g = __atomic_load_n(&TableGeneration, __ATOMIC_ACQUIRE);
    if (g != generation) {
      generation = g;
      SyncWatches(in, watched);
    }
    long wait = Slice();
    // The wait is cut to the time left until the telling: 120 ms left with a slice of 250 waits
    // 120, and an end already past waits 0.
    if (due) {
      long left = due - ClockMs();
      wait = left < 0 ? 0 : (left < wait ? left : wait);
    }
    int got = WaitFor(stop, in, POLLIN, wait);
    if (got < 0) break;
    if (got > 0) {
      bool fresh = !due;
      // Reads until the non-blocking descriptor has nothing more, so a burst is gathered in one
      // turn.
      for (;;) {
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
          inotify_event* ev = reinterpret_cast<inotify_event*>(buffer + at);
          // Moves on by the header and the padded name before any test, so that the continue below
          // cannot meet the same event again.
          at += ssize_t(sizeof(inotify_event)) + ssize_t(ev->len);
          WTCH_DIR* d = watched.FirstItem();
          while (d && d->wd != ev->wd) d = watched.NextItem();
          // IN_IGNORED only says that a watch has ended; the deletion of the folder itself arrives
          // as its own event.
          if (!d || (ev->mask & IN_IGNORED)) continue;
          bool known = false;
          for (TEXT<char16_t>* f = changed.FirstItem(); f && !known; f = changed.NextItem()) known = *f == d->folder;
          if (!known) changed.AppendItem(&d->folder);
          // Only the first change sets the time, so steady writing cannot put the telling off.
          // With a latency of 500, a change at 1000 is told at 1500 together with one at 1400; one
          // at 1600 starts a new gathering.
          if (!due) due = ClockMs() + WatchFolderLatency;
        }
      }
      if (fresh && due) Count(WatchFolderGathers);
    }
    // Checked after time-outs too, as the telling needs no further event. A stop leaves the loop
    // before this and drops what was gathered.
    if (due && ClockMs() >= due) {
      DeliverFolderChanges(changed);
      due = 0;
      Count(WatchFolderTells);
    }
  }
  close(in);
  CloseHandover(w, stop);
  return 1;
}

int NotifyFileChange(SPWN& w, int slot) {
  // The listeners are looked up again after the wait: a view may have closed.
  int count = 0, device = 0;
  // The first pass only finds out whether the slot has a listener and whether a device is among
  // them. The lock is not held during the wait, so views can come and go.
  System.lock.On();
  for (LSTN* e = System.listeners.FirstItem(); e; e = System.listeners.NextItem())
    if (e->slot == slot && e->view) {
      ++count;
      if (e->key == 0) device = 1;
    }
  System.lock.Off();
  if (!count) return 0;
  if (device) {
    long end = ClockMs() + WatchDeviceDelay;
    while (StillRunning(w) && ClockMs() < end) w.ownWake.OnClock(end - ClockMs());
    if (!StillRunning(w)) return 0;
  }
  System.lock.On();
  count = 0;
  for (LSTN* e = System.listeners.FirstItem(); e && count < 32; e = System.listeners.NextItem())
    if (e->slot == slot && e->view) {
      // Neither asks for nor clears armed, so the listener can still hear the watcher's next
      // change. At most 32 views are told.
      WatchPost(e->view, device ? 322 : 323, slot, 0x10000028);
      ++count;
    }
  System.lock.Off();
  return 1;
}
