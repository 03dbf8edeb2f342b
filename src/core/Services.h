// The service pool: eight pooled workers that run coded requests. Code 22
// (timers) uses workers 1 to 7, every other code workers 0 to 7. A request's
// status word reads 2049 while it is pending, then the job's result (-90 for a
// malformed request or a code nobody serves).
//
// The core library serves code 12 (a shell command) and code 22 (the timer);
// the subsystems above it attach the routines of their codes with
// RegisterService when they configure.
#pragma once
#include "core/Spawner.h"

enum : unsigned { ServiceCount = 23 };  // codes 1 to 22

// Service codes.
enum : unsigned {
  ServiceDisplayImage = 1,
  ServicePreviewFile = 2,
  ServiceWriteImage = 3,
  ServiceExploreFolders = 4,
  ServiceTrackDevices = 5,
  ServiceTrackFolders = 6,
  ServiceFileNotice = 7,
  ServiceUpgradeItems = 8,
  ServiceUploadItems = 9,
  ServicePasteItems = 10,
  ServiceFindItems = 11,
  ServiceShellCommand = 12,
  ServiceNetworkDispatch = 13,
  ServiceNetworkResolve = 14,
  ServiceNetworkListen = 15,
  ServicePublication = 16,    // its worker's thread ends after the job
  ServiceDownloads = 17,
  ServiceUpdateStorage = 18,
  ServicePlayFilm = 19,
  ServiceWebSearch = 20,
  ServiceFreeLayer = 21,
  ServiceTimer = 22,
};
enum : int { ServicePending = 2049, ServiceMalformed = -90 };

// The routine of a code: runs the job on the worker, returns the result.
typedef int (*SERVICE)(SPWN& worker, SPWN::RQST& job);
// The callback of a timer (code 22): gets the request's second value, returns
// 0 to stop.
typedef int (*SERVICE_TICK)(VRNT* value);

// The eight pooled workers.
extern SPWN ServiceWorkers[8];

// Attaches (or with null detaches) the routine of a code; 0 for codes the
// core serves itself or outside 1..22.
int RegisterService(unsigned code, SERVICE routine);

unsigned SubmitService(unsigned code, const char16_t* text, const VRNT& first, const VRNT& second,
                       int a, int b, int c, int* status);
void* DispatchService(void* worker);
SPWN* LocateService(unsigned jobId);
int RefreshService(unsigned code, unsigned jobId);
int CancelService(unsigned code, unsigned jobId);
int TerminateService(unsigned code, unsigned jobId);
// Cancels the matching jobs (by job id, or every job of the code with id 0),
// queued or running, and waits until none of them runs any more (at most ms
// milliseconds; a negative ms waits without a limit), so that what their
// callbacks touch may be released: a cancelled queued job never starts, and a
// cancelled timer never calls back again. A job running on the calling
// thread is only cancelled. 1 when none of them runs afterwards.
int JoinService(unsigned code, unsigned jobId, long milliseconds);
// From inside a job: whether the pooled job running on the calling thread has
// been cancelled or terminated (0 on other threads).
int ServiceJobStopped();

// An object value of the class tag: its pointer, or null when the value is
// not such an object.
void* ServiceObject(const VRNT& value, unsigned tag);
