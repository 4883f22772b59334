/*
 * Wraps a POSIX thread whose state decides which calls are valid: it moves from Created to Running
 * to Joined and never back, so the handle is joined at most once.
 */
#include "common/thread/thread.h"

#include <sched.h>

#include "common/error.h"
#include "common/platform/topology.h"

namespace velzo::common::thread {

Thread::~Thread() {
  if (state_ == State::Running) pthread_join(handle_, nullptr);
}

void Thread::start() {
  if (started()) fail(ErrorCode::InvalidState, "Thread has been already started.");
  auto threadProc = [](void* self) -> void* {
    static_cast<Thread*>(self)->procedure_();
    return nullptr;
  };
  if (const int status = pthread_create(&handle_, nullptr, threadProc, this)) {
    fail(ErrorCode::System, "Thread cannot be created (error ", status, ").");
  }
  // Set only after creation succeeded, so that a failed start leaves nothing for the destructor to
  // join.
  state_ = State::Running;
}

void Thread::join() {
  ensureStarted();
  if (state_ == State::Running) pthread_join(handle_, nullptr);
  state_ = State::Joined;
}

void Thread::setAffinity(uint64_t mask) {
  ensureStarted();
  // A joined thread's handle is no longer valid.
  if (state_ != State::Running) return;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  for (const auto& processor : ProcessorTopology::system().processors()) {
    // Mask 5 allows the first and third processors in the topology's order, each by its system
    // number.
    if (mask & 1) CPU_SET(processor.number, &allowed);
    mask >>= 1;
  }
  pthread_setaffinity_np(handle_, sizeof(allowed), &allowed);
}

void Thread::ensureStarted() const {
  if (!started()) fail(ErrorCode::InvalidState, "Thread wasn't started yet.");
}

}  // namespace velzo::common::thread
