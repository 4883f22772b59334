#include "api/encoder_set.h"

#include <chrono>
#include <thread>

#include "api/encoder_context.h"
#include "api/encoder_image.h"
#include "cpu/cpu_encoder.h"
#include "engine/callback_wait.h"

namespace velzo::j2k::enc::api {

// Keeps the encoders alive while a caller's thread works for them.
class EncoderSet::Loan {
 public:
  explicit Loan(EncoderSet& set) : set_(set) {
    ScopedLock lock(set_.loanLock_);
    taken_ = set_.takesLoans_;
    if (taken_) ++set_.loans_;
  }
  ~Loan() {
    ScopedLock lock(set_.loanLock_);
    if (taken_ && --set_.loans_ == 0) set_.loanEnded_.notifyAll();
  }

  bool taken() const { return taken_; }

 private:
  EncoderSet& set_;
  bool taken_;
};

void EncoderSet::addEncoder(Owned<Encoder> encoder) { encoders_.push(std::move(encoder)); }

void EncoderSet::addCpuEncoder(Owned<cpu::CpuEncoder> encoder, bool isDefault) {
  cpu::CpuEncoder* added = encoder.get();
  addEncoder(std::move(encoder));
  cpuEncoders_.push(added);
  hasDefaultCpuEncoders_ |= isDefault;
}

MemoryKind EncoderSet::memoryKind() const {
  MemoryKind kind = MemoryKind::None;
  for (const auto& encoder : encoders_) kind = kind | encoder->getMemoryKind();
  return kind;
}

// Devices are set up side by side.
void EncoderSet::start() {
  for (const auto& encoder : encoders_) encoder->start();
  for (const auto& encoder : encoders_) encoder->waitUntilReady();
}

std::optional<Error> EncoderSet::stop() noexcept {
  drainThreadlessEncoders();
  queue_.stop();
  std::optional<Error> failure;
  for (const auto& encoder : encoders_) {
    encoder->stop();
    if (!failure) failure = encoder->failure();
  }

  {
    ScopedLock lock(loanLock_);
    takesLoans_ = false;
    loanEnded_.wait(lock, [&] { return loans_ == 0; });
  }
  cpuEncoders_.clear();
  for (auto& encoder : encoders_) encoder.reset();
  encoders_.clear();
  return failure;
}

// Each of these encoders has a work queue of its own, so there is no one place to sleep on.
void EncoderSet::drainThreadlessEncoders() {
  constexpr std::chrono::microseconds kPause{200};
  auto isThreadless = [](const cpu::CpuEncoder* encoder) { return encoder->workerThreads() == 0; };
  if (std::none_of(cpuEncoders_.begin(), cpuEncoders_.end(), isThreadless)) return;
  const CallbackScope::Lending lending;
  while (!queue_.beginStop()) {
    if (!runPendingWork()) std::this_thread::sleep_for(kPause);
  }
}

bool EncoderSet::runPendingWork() {
  return std::any_of(cpuEncoders_.begin(), cpuEncoders_.end(), [](cpu::CpuEncoder* encoder) {
    return encoder->workQueue().runOne(/*wait=*/false);
  });
}

uint64_t EncoderSet::waitForCpuTask(const EncoderImage* image, bool blocking) {
  if (image && blocking) image->ensureAwaitable();
  // The work might be that image's, and need the samples that the callback has yet to supply.
  if (CallbackScope::holdsUpAnImageOf(queue_)) {
    fail(ErrorCode::InvalidState, "Cannot execute encoding tasks from a callback of an image.");
  }
  // Only further images bring work, and stopping the context would wait for this callback first.
  if (!image && blocking && CallbackScope::holdsUp(queue_)) {
    fail(ErrorCode::InvalidState,
         "Cannot wait for encoding tasks from a callback of its context, which stopping the "
         "context would wait for.");
  }
  const Loan loan(*this);
  if (!loan.taken() || cpuEncoders_.empty()) return 0;
  const CallbackScope::Lending lending;

  WorkQueue& workQueue = cpuEncoders_[0]->workQueue();
  std::optional<ImageQueue::Watch> watch;
  // The image may be another context's.
  if (image) watch.emplace(image->context().queue(), *image, &workQueue);

  // Inside callbacks a stop of a context that the wait is registered with calls it off, also
  // while it runs the work that it finds at once, which may be what holds up that stop.
  std::optional<CallbackWait> wait;
  if (CallbackScope::any()) wait.emplace(queue_, workQueue, watch ? &*watch : nullptr);
  auto calledOff = [&] { return wait && wait->calledOff(); };

  uint64_t count = 0;
  auto countAndTestDone = [&] {
    ++count;
    return !watch || watch->over() || calledOff();
  };
  bool done = false;
  while (!done && runPendingWork()) done = countAndTestDone();
  if (!done) {
    if (!blocking) return 0;
    if (cpuEncoders_.size() != 1 || hasDefaultCpuEncoders_) {
      fail(ErrorCode::Unsupported,
           "Waiting for CPU encoding task to be executed is supported only when single CPU "
           "decoder is present.");
    }
    const std::atomic<bool>* over = watch ? &watch->over() : wait ? &wait->calledOff() : nullptr;
    while (workQueue.runOne(/*wait=*/true, over)) {
      if (countAndTestDone()) break;
    }
  }
  // As for every wait inside callbacks, the call-off ends it before an answer that comes with it.
  if (blocking && calledOff()) {
    if (image) wait->failStopped("Cannot execute encoding tasks until the image is finished");
    wait->failCalledOff("Cannot wait for encoding tasks");
  }
  return watch && !watch->finished() ? 0 : count;
}

}  // namespace velzo::j2k::enc::api
