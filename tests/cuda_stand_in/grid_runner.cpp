/*
 * Executes a launch on the calling thread, by switching between fibers that each play one thread
 * of a block. run() sets the globals that kernels read and goes through the grid; for each block,
 * runBlock() starts a chain in which every fiber hands over to the next in yield(), and the last
 * returns to the caller. __syncthreads() enters that chain through barrier(). The arrays have
 * fixed sizes, so a launch must have passed hasValidShape() before it gets to runGrid().
 */
#include "tests/cuda_stand_in/grid_runner.h"

#include <algorithm>
#include <array>
#include <span>

#include "tests/cuda_stand_in/device_language.h"
#include "tests/cuda_stand_in/fault.h"
#include "tests/cuda_stand_in/fiber.h"

constexpr size_t kMaxDynamicSharedBytes = 48 << 10;

dim3 threadIdx, blockIdx, blockDim, gridDim;

// By the name under which the kernels declare it.
uint4 dynamicSharedMemory[kMaxDynamicSharedBytes / sizeof(uint4)];

namespace velzo::test::cuda_stand_in {
namespace {

constexpr uint32_t kMaxThreads = 1024;
constexpr dim3 kMaxBlock(1024, 1024, 64);
constexpr dim3 kMaxGrid(INT32_MAX, 65535, 65535);

// So much of what lies behind a launch's dynamic shared memory must stay untouched.
constexpr size_t kWatchedSharedBytes = 1024;

uint64_t volumeOf(dim3 size) { return uint64_t{size.x} * size.y * size.z; }

bool isWithin(dim3 size, dim3 limit) {
  return volumeOf(size) != 0 && size.x <= limit.x && size.y <= limit.y && size.z <= limit.z;
}

// Counts along x first, then y, then z. In a size of 4 x 3 x 2, index 17 gives x = 17 % 4 = 1, y =
// 4 % 3 = 1 and z = 4 / 3 = 1.
dim3 positionIn(dim3 size, uint64_t index) {
  return dim3(index % size.x, index / size.x % size.y, index / size.x / size.y);
}

// In a round every thread of the block runs up to its next barrier, or to its end. Blocks and
// threads take turns forwards and backwards, because a kernel must not depend on either order.
class GridRunner {
 public:
  void run(const Launch& launch) {
    prepare(launch);
    const auto shared = std::as_writable_bytes(std::span(dynamicSharedMemory));
    const auto granted = shared.first(launch.dynamicSharedBytes);
    const auto watched = shared.subspan(
        granted.size(), std::min(kWatchedSharedBytes, shared.size() - granted.size()));
    std::ranges::fill(watched, std::byte{kGarbage});

    const uint64_t blocks = volumeOf(gridDim);
    // Together with backwards_, this takes four launches in a row through all four pairings of
    // block order and the first block's thread order.
    const bool blocksBackwards = ++launches_ % 2 != 0;
    for (uint64_t done = 0; done < blocks; ++done) {
      blockIdx = positionIn(gridDim, blocksBackwards ? blocks - 1 - done : done);
      backwards_ = (done + launches_ / 2) % 2 != 0;
      std::ranges::fill(granted, std::byte{kGarbage});
      runBlock();
    }
    if (std::ranges::any_of(watched, [](std::byte byte) { return byte != std::byte{kGarbage}; })) {
      fault("a kernel wrote beyond its dynamic shared memory");
    }
  }

  void barrier() {
    ++waiting_;
    yield();
  }

 private:
  static void runThreads();

  void prepare(const Launch& launch) {
    launch_ = &launch;
    gridDim = launch.grid;
    blockDim = launch.block;
    threadCount_ = volumeOf(blockDim);
    for (uint32_t index = 0; index < threadCount_; ++index) {
      positions_[index] = positionIn(blockDim, index);
      if (!fibers_[index].started()) fibers_[index].start(runThreads);
    }
  }

  // Each pass is one round. With 4 threads, waiting_ ends at 4 if all stopped at a barrier, which
  // calls for another round, or at 0 if all finished. From 1 to 3, some finished while others
  // still wait.
  void runBlock() {
    do {
      waiting_ = 0;
      turn_ = 0;
      caller_.switchTo(takeTurn());
    } while (waiting_ == threadCount_);
    if (waiting_ != 0) fault("only some threads of a block reached a barrier");
  }

  Fiber& takeTurn() {
    threadIdx = positions_[backwards_ ? threadCount_ - 1 - turn_ : turn_];
    return fibers_[turn_];
  }

  // `own` must be taken before turn_ moves on. All fibers share threadIdx, so takeTurn() sets it
  // anew ahead of each switch.
  void yield() {
    Fiber& own = fibers_[turn_];
    own.switchTo(++turn_ < threadCount_ ? takeTurn() : caller_);
  }

  Fiber caller_;
  std::array<Fiber, kMaxThreads> fibers_;
  std::array<dim3, kMaxThreads> positions_;
  uint64_t launches_ = 0;

  const Launch* launch_ = nullptr;
  uint32_t threadCount_ = 0;
  bool backwards_ = false;
  uint32_t turn_ = 0;
  uint32_t waiting_ = 0;
};

constinit GridRunner runner;

// A fiber whose thread has ended rests in yield() without raising waiting_, and goes on from there
// with the next block or launch.
void GridRunner::runThreads() {
  for (;;) {
    runner.launch_->thread();
    runner.yield();
  }
}

}  // namespace

// The limits of each axis are not enough: 64 x 32 x 1 lies within kMaxBlock, but its 2048 threads
// would overrun fibers_.
bool hasValidShape(const Launch& launch) {
  return isWithin(launch.grid, kMaxGrid) && isWithin(launch.block, kMaxBlock) &&
         volumeOf(launch.block) <= kMaxThreads &&
         launch.dynamicSharedBytes <= kMaxDynamicSharedBytes;
}

void runGrid(const Launch& launch) { runner.run(launch); }

}  // namespace velzo::test::cuda_stand_in

void __syncthreads() { velzo::test::cuda_stand_in::runner.barrier(); }
