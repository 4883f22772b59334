// What the kernels share, at sizes that only images too large for a test would bring about.
#include <gtest/gtest.h>

#include <random>

#include "device/cuda/launch.h"
#include "device/cuda/object_factory.h"
#include "device/kernels/bitonic_sort.h"
#include "tests/device/cuda/stand_in_guard.h"

namespace velzo::j2k::enc::device::CUDA {
namespace {

using Values = std::vector<uint64_t>;
using Entry = void(uint64_t* values, uint32_t count);

// Scratch memory that the threads of a group share; both sorting kernels work in it.
__shared__ uint64_t tile[kSortTile];

__global__ void sortKernel(uint64_t* keys, uint32_t count) { sortTiles(keys, count, tile); }

__global__ void mergeKernel(uint64_t* keys, uint32_t count) { mergeTiles(keys, count, tile); }

// Thread i adds values[i + 1] to values[0], which holds the first summand and ends up as the sum.
// With 5 values, threads 0 to 3 add and the rest do nothing.
__global__ void sumKernel(uint64_t* values, uint32_t count) {
  if (localIndex() + 1 < count) atomicAccumulate64(values, values[localIndex() + 1]);
}

class Primitives : public testing::Test {
 protected:
  // Replaces the values with the kernel's result. The blocking read comes after the launch in the
  // same queue, so it waits for the kernel.
  void run(Entry* entry, uint32_t groups, Values& values) {
    constexpr uint32_t kThreads = 32;
    const size_t bytes = values.size() * sizeof(uint64_t);
    CUDATaskQueue& queue = objects_.queue();
    CUDABuffer buffer(bytes);
    buffer.loadData(values.data(), 0, bytes, queue, Blocking::Yes);
    launch(Kernel<uint64_t*, uint32_t>{"primitive", entry, kThreads}, groups, queue,
           DevicePointer{getDevicePointer(buffer)}, values.size());
    buffer.saveData(values.data(), 0, bytes, queue, Blocking::Yes);
  }

  test::StandInGuard guard_;
  CUDAObjectFactory objects_{{}, 0};
};

TEST_F(Primitives, SortAnyNumberOfTiles) {
  std::mt19937_64 random;
  for (const uint32_t count : {1, 1023, 1024, 1025, 2049, 4096, 9001}) {
    Values keys(count);
    // Shifting by 0 to 63 bits mixes small and large keys. The generator keeps its default seed,
    // so each run sorts the same keys.
    for (uint64_t& key : keys) key = random() >> random() % 64;
    Values sorted = keys;
    std::ranges::sort(sorted);
    // Tiles must be sorted before they are merged.
    run(sortKernel, 3, keys);
    run(mergeKernel, 1, keys);
    EXPECT_TRUE(keys == sorted) << count << " keys";
  }
}

TEST_F(Primitives, CarryIntoTheUpperHalfOfASum) {
  // The lower halves add up to 0x2'7FFF'FFFF, so two carries join the 5 in the upper half,
  // whatever order the threads add in.
  Values values = {0xFFFF'FFFE, 1, 1, 0xFFFF'FFFF, 0x5'8000'0000};
  run(sumKernel, 1, values);
  EXPECT_EQ(values[0], 0x7'7FFF'FFFFu);
}

}  // namespace
}  // namespace velzo::j2k::enc::device::CUDA
