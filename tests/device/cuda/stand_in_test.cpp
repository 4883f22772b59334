// The other tests are worth only as much as the stand-in is strict.
#include <gmock/gmock.h>

#include "tests/cuda_stand_in/device_language.h"
#include "tests/device/cuda/device_copy.h"

// Has no size of its own: each launch sets it through the shared bytes that it passes.
extern __shared__ uint4 dynamicSharedMemory[];

namespace velzo::test {
namespace {

using testing::ElementsAre;

// Each thread stores its byte and then takes the one that its mirror thread stored: of three,
// thread 0 reads what thread 2 wrote. Without the barrier that read may come before the write.
__global__ void reverse(uint8_t* bytes, bool withBarrier) {
  auto* shared = reinterpret_cast<uint8_t*>(dynamicSharedMemory);
  shared[threadIdx.x] = bytes[threadIdx.x];
  if (withBarrier) __syncthreads();
  bytes[threadIdx.x] = shared[blockDim.x - 1 - threadIdx.x];
}

// Thread 0 waits at a barrier that the others never reach. The unused parameters give it the
// signature that launch() takes.
__global__ void diverge(uint8_t*, bool) {
  if (threadIdx.x == 0) __syncthreads();
}

class StandIn : public testing::Test {
 protected:
  StandIn() {
    cudaStreamCreateWithFlags(&stream_, cudaStreamNonBlocking);
    cudaEventCreateWithFlags(&event_, cudaEventDisableTiming);
  }
  ~StandIn() override {
    cudaEventDestroy(event_);
    cudaStreamDestroy(stream_);
  }

  cudaError_t launch(void (*kernel)(uint8_t*, bool), dim3 grid, dim3 block, void* bytes,
                     size_t sharedBytes, bool withBarrier = true) {
    void* arguments[] = {&bytes, &withBarrier};
    return cudaLaunchKernel(kernel, grid, block, arguments, sharedBytes, stream_);
  }

  // Waits for the given stream alone. Work pending in another stream is seen only if an event has
  // ordered it before the copy.
  Bytes download(cudaStream_t stream) {
    Bytes bytes(3);
    cudaMemcpyAsync(bytes.data(), memory_.get(), bytes.size(), cudaMemcpyDeviceToHost, stream);
    cudaStreamSynchronize(stream);
    return bytes;
  }

  const DeviceCopy memory_{{1, 2, 3}};
  cudaStream_t stream_ = nullptr;
  cudaEvent_t event_ = nullptr;
};

TEST_F(StandIn, ShowsAMissingWaitAndAMissingBarrier) {
  ASSERT_EQ(launch(reverse, 1, 3, memory_.get(), 3), cudaSuccess);
  cudaEventRecord(event_, stream_);
  // Nothing makes the default stream wait for stream_, so the copy still finds the bytes as they
  // were before the kernel.
  EXPECT_THAT(download(nullptr), ElementsAre(1, 2, 3));
  EXPECT_EQ(cudaEventQuery(event_), cudaErrorNotReady);

  launch(reverse, 1, 3, memory_.get(), 3, false);
  // The event was recorded between the two launches, so this waits for the first reversal and not
  // for the second.
  cudaStreamWaitEvent(nullptr, event_, 0);
  EXPECT_THAT(download(nullptr), ElementsAre(3, 2, 1));
  // A second proper reversal would restore 1, 2, 3. Any other result shows that the missing
  // barrier had an effect.
  EXPECT_NE(download(stream_), (Bytes{1, 2, 3}));
}

TEST_F(StandIn, LetsAWriteOvertakeAnEarlierRead) {
  Bytes read(3);
  cudaMemcpyAsync(read.data(), memory_.get(), read.size(), cudaMemcpyDeviceToHost, nullptr);
  // The read was queued first, but in another stream and without an event between them, so this
  // write may come before it.
  cudaMemsetAsync(memory_.get(), 7, 1, stream_);
  cudaStreamSynchronize(nullptr);
  EXPECT_THAT(read, ElementsAre(7, 2, 3));
}

TEST_F(StandIn, RefusesWhatTheRuntimeRefuses) {
  // In turn: an empty grid, a grid side above 65535, 32 * 33 = 1056 threads where 1024 are the
  // most, and a depth of 65 where 64 is.
  const std::pair<dim3, dim3> shapes[] = {{0, 1}, {{1, 65536}, 1}, {1, {32, 33}}, {1, {1, 1, 65}}};
  for (const auto& [grid, block] : shapes) {
    EXPECT_EQ(launch(reverse, grid, block, memory_.get(), 0), cudaErrorInvalidConfiguration);
  }
  uint8_t host[4];
  EXPECT_EQ(cudaMemcpyAsync(host, memory_.get(), 4, cudaMemcpyDeviceToHost, stream_),
            cudaErrorInvalidValue);
  // The size fits here, but the direction contradicts the two pointers.
  EXPECT_EQ(cudaMemcpyAsync(host, memory_.get(), 3, cudaMemcpyHostToDevice, stream_),
            cudaErrorInvalidValue);
}

using StandInDeathTest = StandIn;

TEST_F(StandInDeathTest, EndsTheProcessOverWhatADeviceWouldNotReport) {
  // A launch only queues the kernel, so the wait is what makes it run, and die, inside the death
  // test's statement.
  const auto run = [&](auto kernel, uint32_t threads, void* bytes, size_t sharedBytes) {
    launch(kernel, 1, threads, bytes, sharedBytes);
    cudaStreamSynchronize(stream_);
  };
  uint8_t host[3] = {};
  EXPECT_DEATH(*static_cast<volatile uint8_t*>(memory_.get()) = 0, "");
  EXPECT_DEATH(run(reverse, 3, host, 3), "not into its device's memory");
  // Four threads have enough shared memory here, but the last one reaches for a fourth byte of
  // three. The next line turns this round: the device memory suffices and the shared memory is a
  // byte short.
  EXPECT_DEATH(run(reverse, 4, memory_.get(), 4), "outside its device memory");
  EXPECT_DEATH(run(reverse, 3, memory_.get(), 2), "beyond its dynamic shared memory");
  EXPECT_DEATH(run(diverge, 2, nullptr, 0), "only some threads");

  const auto freeUnderCopy = [&] {
    void* pinned = nullptr;
    cudaHostAlloc(&pinned, 3, cudaHostAllocPortable);
    cudaMemcpyAsync(pinned, memory_.get(), 3, cudaMemcpyDeviceToHost, stream_);
    // Nothing has waited for stream_ yet, so the copy still has this memory as its target.
    cudaFreeHost(pinned);
  };
  EXPECT_DEATH(freeUnderCopy(), "under a pending copy");
}

}  // namespace
}  // namespace velzo::test
