/*
 * Finds the processors that the calling thread may run on and reads the package and core of each
 * from sysfs. The constructor sorts them into one table and counts packages and cores in a single
 * pass. Package ranges and affinity masks refer to positions in that table, not to the system's
 * processor numbers. The cache line size is asked of sysconf first, then sysfs, then CPUID.
 */
#include "common/platform/topology.h"

#include <cpuid.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <tuple>

#include "common/error.h"

namespace velzo::common::thread {
namespace {

using Processor = ProcessorTopology::Processor;

// The system's answer about one processor, if it has one: containers and emulators may not.
std::optional<uint32_t> readAttribute(uint32_t processor, const char* name) {
  const StaticBufferStream<128> path("/sys/devices/system/cpu/cpu", processor, "/", name);
  FILE* file = std::fopen(path.text(), "re");
  if (!file) return std::nullopt;
  int value = -1;
  // A negative number, like an unreadable one, counts as no answer.
  const bool known = std::fscanf(file, "%d", &value) == 1 && value >= 0;
  std::fclose(file);
  return known ? std::optional<uint32_t>(value) : std::nullopt;
}

uint32_t cacheLineSizeFromCpuid() {
  constexpr uint32_t kUnitBytes = 8;
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
  __get_cpuid(1, &eax, &ebx, &ecx, &edx);
  // Bits 8 to 15 give the line size in units of 8 bytes, so 8 means 64. Without the leaf the
  // result is 0.
  return (ebx >> 8 & 0xFF) * kUnitBytes;
}

}  // namespace

ProcessorTopology::ProcessorTopology(std::span<const Processor> processors) {
  // Cut before sorting, so what does not fit is dropped in the order of the input.
  processors = processors.first(std::min(processors.size(), kMaxProcessors));
  const auto sorted = std::span(processors_).first(processors.size());
  std::copy(processors.begin(), processors.end(), sorted.begin());
  std::sort(sorted.begin(), sorted.end(), [](const Processor& a, const Processor& b) {
    // Package comes first because core numbers may repeat between packages. The processor number
    // settles ties, which puts the threads of a core in a fixed order.
    return std::tie(a.packageId, a.coreId, a.number) < std::tie(b.packageId, b.coreId, b.number);
  });

  const Processor* previous = nullptr;
  // Equal neighbours share a core. The package and core pairs (0,0), (0,0), (1,0), (1,1) give 2
  // packages, starting at 0 and 2 with 2 processors each, and 3 cores.
  for (const Processor& processor : sorted) {
    const bool newPackage = !previous || previous->packageId != processor.packageId;
    if (newPackage) {
      // The order is by package, so all that follow belong to further packages too. They stay
      // outside processorCount_.
      if (packageCount_ == kMaxPackages) break;
      packages_[packageCount_++].firstProcessor = processorCount_;
    }
    if (newPackage || previous->coreId != processor.coreId) ++coreCount_;
    ++packages_[packageCount_ - 1].processorCount;
    ++processorCount_;
    previous = &processor;
  }
}

ProcessorTopology ProcessorTopology::ofCallingThread() {
  // The kernel refuses a set smaller than its own, which holds at most 8192 processors.
  constexpr uint32_t kSystemProcessors = 8192;
  cpu_set_t allowed[kSystemProcessors / CPU_SETSIZE] = {};
  const bool restricted = sched_getaffinity(0, sizeof(allowed), allowed) == 0;
  const auto end = restricted ? long{kSystemProcessors} : sysconf(_SC_NPROCESSORS_ONLN);

  std::array<Processor, ProcessorTopology::kMaxProcessors> found;
  size_t count = 0;
  for (uint32_t id = 0; id < end && count < found.size(); ++id) {
    if (restricted && !CPU_ISSET_S(id, sizeof(allowed), allowed)) continue;
    // Without an answer, a processor counts as a core of its own in package 0.
    found[count++] = {readAttribute(id, "topology/physical_package_id").value_or(0),
                      readAttribute(id, "topology/core_id").value_or(id), id};
  }
  // At least one entry, a default one if none was found, so that processors().front() exists.
  return ProcessorTopology(std::span(found).first(std::max<size_t>(count, 1)));
}

const ProcessorTopology& ProcessorTopology::system() {
  static const ProcessorTopology topology = ofCallingThread();
  return topology;
}

uint64_t ProcessorTopology::affinityMask(const Package& package) {
  if (package.firstProcessor + package.processorCount > kMaskBits) return 0;
  // For 4 processors from position 8 this is 0xF << 8, or 0xF00. The count must not be 0, since a
  // shift by 64 is undefined.
  return UINT64_MAX >> (kMaskBits - package.processorCount) << package.firstProcessor;
}

uint32_t getSystemInfo() { return ProcessorTopology::system().processorCount(); }

uint32_t getCacheLineSize() {
  if (const long size = sysconf(_SC_LEVEL1_DCACHE_LINESIZE); size > 0) return size;
  const uint32_t processor = ProcessorTopology::system().processors().front().number;
  // An empty optional compares as less than any number, so a missing answer and a 0 both move on
  // to CPUID.
  if (auto size = readAttribute(processor, "cache/index0/coherency_line_size"); size > 0u) {
    return *size;
  }
  if (const uint32_t size = cacheLineSizeFromCpuid()) return size;
  fail(ErrorCode::InvalidState, "Cannot determine cache line size.");
}

}  // namespace velzo::common::thread
