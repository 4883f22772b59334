#include "common/thread/locks.h"

#include "common/error.h"

namespace velzo::common::thread {

// std::condition_variable takes no recursive mutex, and condition_variable_any allocates.
void ConditionVariable::wait(ScopedLock& lock) {
  CriticalSection& section = lock.section_;
  section.noteLeaving();
  const int result = pthread_cond_wait(&condition_, section.mutex_.native_handle());
  section.noteEntered();
  if (result != 0) fail(ErrorCode::InvalidState, "SleepConditionVariableCS failed.");
}

}  // namespace velzo::common::thread
