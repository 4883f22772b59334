/*
 * Readers hold the gate only while they are counted; a writer keeps it and waits until the readers
 * already counted have left.
 */
#include "common/thread/drain_lock.h"

namespace velzo::common::thread {

void DrainLock::lockShared() {
  ScopedLock gate(gate_);
  ScopedLock count(countLock_);
  ++readers_;
}

void DrainLock::unlockShared() {
  // Leaves the gate alone, since a waiting writer holds it.
  ScopedLock count(countLock_);
  if (--readers_ == 0) drained_.notifyOne();
}

void DrainLock::lockExclusive() {
  gate_.enter();
  ScopedLock count(countLock_);
  drained_.wait(count, [&] { return readers_ == 0; });
}

}  // namespace velzo::common::thread
