// The encoders of one context: starting and stopping them, and lending them the caller's threads.
#pragma once

#include "common/memory/static_array.h"
#include "engine/encoder.h"

namespace velzo::j2k::enc::cpu {
class CpuEncoder;
}

namespace velzo::j2k::enc::api {

class EncoderImage;

// Only `waitForCpuTask` may run beside the other operations.
class EncoderSet {
 public:
  explicit EncoderSet(ImageQueue& queue) : queue_(queue) {}
  ~EncoderSet() { stop(); }

  void addEncoder(Owned<Encoder> encoder);
  // A default encoder is one of those among which the machine's processors were split.
  void addCpuEncoder(Owned<cpu::CpuEncoder> encoder, bool isDefault);

  size_t size() const { return encoders_.size(); }
  MemoryKind memoryKind() const;

  void start();
  // Drains the queue, destroys the encoders and returns the first failure among them.
  std::optional<Error> stop() noexcept;

  // Runs work on the calling thread: one item, or until the image is finished. Returns how many.
  uint64_t waitForCpuTask(const EncoderImage* image, bool blocking);

 private:
  static constexpr size_t kMaxEncoders = 256;

  class Loan;

  bool runPendingWork();
  void drainThreadlessEncoders();

  ImageQueue& queue_;
  StaticArray<Owned<Encoder>, kMaxEncoders> encoders_{"encoders"};
  StaticArray<cpu::CpuEncoder*, kMaxEncoders> cpuEncoders_{"encoders"};
  bool hasDefaultCpuEncoders_ = false;

  CriticalSection loanLock_;  // Guards the two fields below.
  uint32_t loans_ = 0;
  bool takesLoans_ = true;
  ConditionVariable loanEnded_;
};

}  // namespace velzo::j2k::enc::api
