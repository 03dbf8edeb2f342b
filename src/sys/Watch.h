// Device and folder watching. Views register as listeners; the first listener
// starts a watcher on a pooled worker (service 5 for removable media, service
// 6 for folders), which posts message 322 or 323 with the listener's slot. A
// listener hears one change and is then disarmed until it registers again.
//
// On Linux the media watcher follows the mount table (priority events on
// "/proc/self/mounts"; removable media are block devices marked removable or
// mount points under "/media/" and "/run/media/"), and the folder watcher
// follows each listener's folder with inotify, changes gathered over 0.5 s.
// The listener table is the one of System (System.h).
#pragma once
#include "core/Spawner.h"

class WNDW_LSTN;
class FILE_SCAN;

// Registers (on != 0) the view as device listener and returns its slot (-1
// when the rack is full), or removes it and returns -1.
int TrackDevices(WNDW_LSTN* view, int on);
// Registers the view as listener of the scan's folder (the scan's open folder
// gives the key) and returns its slot; -1 without view, open folder or free
// slot. With on 0 removes it and returns -1.
int TrackFolder(FILE_SCAN& scan, WNDW_LSTN* view, int on);
int AddFileListener(WNDW_LSTN* view, int key);
void RemoveFileListener(WNDW_LSTN* view, int key);
// A closing view leaves the table and frees its slots.
void ForgetClosingView(WNDW_LSTN* view);

// The bodies of services 5, 6 and 7.
int DeviceTrackingProcedure(SPWN& worker);
int FolderTrackingProcedure(SPWN& worker);
int NotifyFileChange(SPWN& worker, int slot);
// Attaches services 5, 6 and 7 to the service pool (done by the two Track
// operations before they submit).
void RegisterWatchServices();

// How the watchers reach views: by default SYST_GRPH::SendMessage of System.
// Tests may point it elsewhere; a post that fails leaves the listener armed.
extern int (*WatchPost)(WNDW_LSTN* view, unsigned code, long data1, unsigned data2);
// The mount table and the block-device folder the media watcher reads.
extern const char* WatchMountsPath;
extern const char* WatchBlockFolder;
// Waits of the watchers, in milliseconds of ClockMs (core/Clock.h): after a
// media change, and the gathering time of folder changes.
extern long WatchDeviceDelay;
extern long WatchFolderLatency;

// How often, so far, a media watcher has read its first table, a media change
// was seen, a folder watcher set up its watches, folder changes began to
// gather, and gathered changes were told; tests wait on these around their
// moves of the test clock.
enum {
  WatchDeviceStarts,
  WatchDeviceChanges,
  WatchFolderSyncs,
  WatchFolderGathers,
  WatchFolderTells,
  WatchProgressKinds
};
long WatchProgress(int kind);
