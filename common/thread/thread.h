// A thread that is started once.
#pragma once

#include <pthread.h>

#include <functional>

#include "common/namespaces.h"

namespace velzo::common::thread {

// Used by its owner only. Destroying it waits for the thread to end.
class Thread {
 public:
  // The procedure lets no exception escape.
  explicit Thread(std::function<void()> procedure) : procedure_(std::move(procedure)) {}
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread();

  void start();
  // Returns at once when the thread has been joined before.
  void join();
  // Bit n allows processor n of the topology. A mask that the system refuses is ignored.
  void setAffinity(uint64_t mask);

  bool started() const { return state_ != State::Created; }

 private:
  enum class State { Created, Running, Joined };

  void ensureStarted() const;

  std::function<void()> procedure_;
  pthread_t handle_{};
  State state_ = State::Created;
};

}  // namespace velzo::common::thread
