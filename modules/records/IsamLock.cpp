#include "IsamLock.h"
#include "qx.h"

namespace {
// Statically initialised, so the lock works before any constructor has run.
pthread_mutex_t IsamMutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

LOCK& IsamMaster() {
  static LOCK master;
  master.Free();
  master.mutex = &IsamMutex;
  return master;
}
}  // namespace

LOCK IsamLock(IsamMaster());

void IsamLockOn() {
  if (IsamLock.mutex) IsamLock.On();
  else pthread_mutex_lock(&IsamMutex);
}
void IsamLockOff() {
  if (IsamLock.mutex) IsamLock.Off();
  else pthread_mutex_unlock(&IsamMutex);
}
