// Which of the processors that this process may use share a core or a package.
#pragma once

#include <array>
#include <span>

#include "common/namespaces.h"

namespace velzo::common::thread {

class ProcessorTopology {
 public:
  static constexpr size_t kMaxPackages = 32;
  static constexpr size_t kMaxProcessors = 256;
  static constexpr size_t kMaskBits = 64;

  struct Processor {
    uint32_t packageId = 0;
    uint32_t coreId = 0;
    uint32_t number = 0;  // The operating system's, which may leave gaps.
  };

  struct Package {
    uint32_t firstProcessor = 0;
    uint32_t processorCount = 0;
  };

  // Keeps the processors that fit, sorted by package and core.
  explicit ProcessorTopology(std::span<const Processor> processors);

  // The processors that the calling thread may use: an application that pins its threads chooses.
  static ProcessorTopology ofCallingThread();
  // Those of the first thread that asks, which is the one that loads the library.
  static const ProcessorTopology& system();

  std::span<const Processor> processors() const { return {processors_.data(), processorCount_}; }
  std::span<const Package> packages() const { return {packages_.data(), packageCount_}; }
  uint32_t processorCount() const { return processorCount_; }
  uint32_t coreCount() const { return coreCount_; }

  // The affinity mask of a whole package: bit n stands for processors()[n]. 0 if the package
  // reaches beyond what a mask can name.
  static uint64_t affinityMask(const Package& package);

 private:
  std::array<Processor, kMaxProcessors> processors_{};
  std::array<Package, kMaxPackages> packages_{};
  uint32_t processorCount_ = 0;
  uint32_t packageCount_ = 0;
  uint32_t coreCount_ = 0;
};

// The number of logical processors that this process may use.
uint32_t getSystemInfo();

uint32_t getCacheLineSize();

}  // namespace velzo::common::thread
