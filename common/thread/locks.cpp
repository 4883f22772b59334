#include "common/thread/locks.h"

#include "common/error.h"

namespace velzo::common::thread {

// std::condition_variable takes no recursive mutex, and condition_variable_any allocates.
void ConditionVariable::wait(ScopedLock& lock) {
  if (pthread_cond_wait(&condition_, lock.section_.mutex_.native_handle()) != 0) {
    fail(ErrorCode::InvalidState, "SleepConditionVariableCS failed.");
  }
}

}  // namespace velzo::common::thread
