#include <gmock/gmock.h>

#include <cstring>
#include <numeric>

#include "device/cuda/block_coding.h"
#include "device/cuda/buffer.h"
#include "device/cuda/compute_capability.h"
#include "device/cuda/cuda_backend.h"
#include "device/cuda/object_factory.h"
#include "device/cuda/rate_controller.h"
#include "tests/device/cuda/stand_in_guard.h"
#include "tests/device/plain_buffer.h"
#include "tests/support/errors.h"

namespace velzo::j2k::enc::device::CUDA {
namespace {

namespace stand_in = test::cuda_stand_in;
using test::failsWith;
using testing::ElementsAre;
using testing::HasSubstr;

using Bytes = std::vector<uint8_t>;

// The values run from 1 to 251 and then start again, so a cleared byte can't pass for content, and
// a copy that is off by 256 bytes shows too: index 0 gives 1, but index 256 gives 6.
Bytes countingBytes(size_t count) {
  Bytes bytes(count);
  for (size_t index = 0; index < count; ++index) bytes[index] = index % 251 + 1;
  return bytes;
}

class Objects : public testing::Test {
 protected:
  // The blocking read is enqueued after the work already in queue_, so it sees the results of that
  // work and the bytes are there on return.
  Bytes download(DeviceBuffer& buffer, uint64_t offset, size_t count) {
    Bytes bytes(count);
    buffer.saveData(bytes.data(), offset, count, queue_, Blocking::Yes);
    return bytes;
  }

  // The order matters: the factory must exist before queue_ can refer to its queue, and it is
  // destroyed before the guard.
  test::StandInGuard guard_;
  CUDAObjectFactory objects_{{}, 0};
  CUDATaskQueue& queue_ = objects_.queue();
};

TEST_F(Objects, BuffersMoveCopyAndClearRanges) {
  constexpr size_t kSize = 10'000;
  const auto [buffer, other] = objects_.createDoubleBuffer(2 * kSize);
  const Bytes host = countingBytes(kSize);
  Bytes expected = host;
  // None of these steps blocks, so host must stay unchanged until the download. Each step is
  // repeated on expected in the same order.
  buffer->loadData(host.data(), 0, kSize, queue_, Blocking::No);
  buffer->memsetZero(3, 300, queue_, Blocking::No);
  std::fill_n(&expected[3], 300, 0);
  // The source covers bytes 1 to 4097 and the target starts at 4098, so the ranges touch but don't
  // overlap.
  buffer->memcpyToOtherDeviceBuffer(*buffer, 1, 4098, 4097, queue_, Blocking::No);
  std::copy_n(&expected[1], 4097, &expected[4098]);
  buffer->memcpyToOtherDeviceBuffer(*other, 0, 0, kSize, queue_, Blocking::No);
  EXPECT_EQ(download(*other, 0, kSize), expected);

  // Takes 3 rows of 2 bytes that start 5 apart and packs them: host[1], host[6] and host[11] hold
  // 2, 7 and 12, each followed by its successor.
  buffer->loadData2D({&host[1], 2, 3, 5}, kSize - 6, queue_, Blocking::No);
  EXPECT_THAT(download(*buffer, kSize - 6, 6), ElementsAre(2, 3, 7, 8, 12, 13));
}

TEST_F(Objects, BuffersRefuseBeforeTheyEnqueue) {
  const auto refused = [](const char* text) {
    return failsWith(ErrorCode::InvalidArgument, HasSubstr(text));
  };
  uint8_t host[8] = {};
  CUDABuffer buffer(8);
  // Returns a callable for the matchers to run. The offsets and size are captured by value because
  // they are parameters that end with this call.
  const auto copy = [&](DeviceBuffer& target, uint64_t from, uint64_t to, uint64_t bytes) {
    return [&, from, to, bytes] {
      buffer.memcpyToOtherDeviceBuffer(target, from, to, bytes, queue_, Blocking::Yes);
    };
  };
  EXPECT_THAT([&] { buffer.loadData(host, 1, 8, queue_, Blocking::No); },
              refused("CudaDeviceBuffer::loadData: offset 1 and size 8 points outside of device "
                      "buffer with size 8!"));
  // Offset plus size wraps around to 1 here, so a plain comparison of the sum with the buffer size
  // would let it through.
  EXPECT_THAT([&] { buffer.saveData(host, UINT64_MAX, 2, queue_, Blocking::No); },
              refused("points outside"));
  EXPECT_THAT(copy(buffer, 0, 5, 4), refused("points outside"));
  // Bytes 0 to 3 and 3 to 6 share byte 3, and one shared byte is enough for a refusal, in either
  // direction.
  EXPECT_THAT(copy(buffer, 0, 3, 4), refused("overlapping: srcOffset: 0 dstOffset: 3 byteSize: 4"));
  EXPECT_THAT(copy(buffer, 3, 0, 4), refused("overlapping"));
  // Equal offsets would overlap, but an empty range has no bytes to share.
  EXPECT_NO_THROW(copy(buffer, 2, 2, 0)());

  PlainQueue foreignQueue;
  PlainBuffer foreignBuffer(8);
  EXPECT_THAT(copy(foreignBuffer, 0, 0, 4), refused("not a CudaDeviceBuffer"));
  EXPECT_THAT([&] { buffer.memsetZero(0, 1, foreignQueue, Blocking::No); },
              refused("taskQueue argument is not a CudaTaskQueue!"));
  EXPECT_THAT([&] { queue_.waitFor(foreignQueue); }, refused("is not CudaTaskQueue!"));

  // A null pointer is accepted as long as the size is 0.
  CUDABuffer(nullptr, 0).loadData(host, 0, 0, queue_, Blocking::No);
  EXPECT_THAT([] { CUDABuffer(nullptr, 1); }, refused("Cannot use NULL pointer"));
  EXPECT_THAT([] { CUDABuffer(uint64_t{1} << 40); },
              failsWith(ErrorCode::OutOfMemory,
                        "CUDA buffer allocation failed (size: 1099511627776 bytes)."));
  // Success means that the stream has no unfinished work, so no refused call has left any there.
  EXPECT_EQ(cudaStreamQuery(queue_.getStream()), cudaSuccess);
}

// Each source queue delivers one byte of the content. If the second wait replaced the first, the
// download could run before byte 0 had arrived.
TEST_F(Objects, AQueueKeepsEachWaitThoughItHasOneEvent) {
  CUDATaskQueue first(0);
  CUDATaskQueue second(0);
  CUDABuffer buffer(2);
  const Bytes content = countingBytes(2);
  buffer.loadData(&content[0], 0, 1, first, Blocking::No);
  buffer.loadData(&content[1], 1, 1, second, Blocking::No);
  queue_.waitFor(first);
  first.flush();
  // The flush must not finish the work, or the test would pass even with the first wait lost.
  EXPECT_EQ(cudaStreamQuery(first.getStream()), cudaErrorNotReady);
  queue_.waitFor(second);
  EXPECT_EQ(download(buffer, 0, 2), content);
}

TEST_F(Objects, APinnedBufferKeepsItsContentWhetherOrNotItCanBeResized) {
  const auto buffer = objects_.createHostPinnedBuffer();
  const auto content = [&] {
    const auto* data = static_cast<const uint8_t*>(buffer->getData());
    return Bytes(data, data + buffer->size());
  };
  buffer->resize(5);
  std::iota(static_cast<uint8_t*>(buffer->getData()), static_cast<uint8_t*>(buffer->getData()) + 5,
            1);
  // Growing fails first at allocating the new memory, then at freeing memory. Both times the old
  // size and content must survive.
  for (const char* call : {"cudaHostAlloc", "cudaFreeHost"}) {
    stand_in::failCalls(call, cudaErrorInvalidValue);
    EXPECT_THROW(buffer->resize(9), Exception);
    EXPECT_EQ(content(), countingBytes(5));
  }
  buffer->resize(900);
  buffer->resize(3);
  EXPECT_EQ(content(), countingBytes(3));
  EXPECT_EQ(locate(buffer->getData()).kind, MemoryKind::CudaPinned);
  buffer->resize(0);
  EXPECT_EQ(buffer->getData(), nullptr);

  // Calls the allocator directly, where exhausted memory must come out as OutOfMemory and not as a
  // general CUDA error.
  stand_in::failCalls("cudaHostAlloc", cudaErrorMemoryAllocation);
  EXPECT_THAT([] { pinnedAllocator().allocateImpl(1); },
              failsWith(ErrorCode::OutOfMemory, "Cannot allocate CUDA host memory: out of memory"));
}

TEST_F(Objects, AFactorysQueueIsOnItsDeviceWhicheverIsCurrent) {
  stand_in::setDevices({stand_in::kDefaultDevice, stand_in::kDefaultDevice});
  CUDAObjectFactory second({}, 1);
  int current = -1;
  cudaGetDevice(&current);
  EXPECT_EQ(current, 0);

  // The buffer is allocated on the current device, here 1. Switching back to 0 before the copy
  // shows that the queue's own device counts.
  cudaSetDevice(1);
  CUDABuffer buffer(2);
  cudaSetDevice(0);
  EXPECT_NO_THROW(buffer.memcpyToOtherDeviceBuffer(buffer, 0, 1, 1, second.queue(), Blocking::Yes));
  cudaSetDevice(0);
}

// The guard sees to it that no failure leaves an object behind.
TEST_F(Objects, EveryCallIsCheckedAndNamed) {
  // Runs through the calls in a fixed order. The skip values below count earlier calls of the same
  // name, so adding, removing or moving a step here can shift them.
  const auto useEverything = [] {
    getCudaMemoryBudget(0);
    CUDAObjectFactory objects({}, 0);
    CUDAEncoderContextModeler();
    CUDAEncoderMQCoder(0);
    CUDAEncoderRateController();
    CUDAEncoderCompactor(0);
    objects.createHostPinnedBuffer()->resize(7);

    // Static, so the array outlives an exception that leaves this function while copies from it
    // may still be queued.
    static uint8_t host[8];
    CUDATaskQueue queue(0);
    CUDABuffer buffer(8);
    buffer.loadData(host, 0, 4, queue, Blocking::No);
    buffer.loadData2D({host, 2, 2, 4}, 0, queue, Blocking::No);
    buffer.memsetZero(0, 1, queue, Blocking::No);
    buffer.memcpyToOtherDeviceBuffer(buffer, 0, 4, 4, queue, Blocking::No);
    queue.flush();
    objects.queue().waitFor(queue);
    objects.queue().waitFor(queue);
    buffer.saveData(host, 0, 4, objects.queue(), Blocking::Yes);
  };
  // With skip 0 cudaSetDevice fails when the device is set, with skip 1 when it is restored. An
  // entry without a third value expects the name of the call itself as the text.
  const struct {
    const char* call;
    size_t skip;
    const char* what = call;
  } failures[] = {
      {"cudaGetDevice", 0, "Cannot get CUDA device info."},
      {"cudaSetDevice", 0, "Cannot set CUDA device #0."},
      {"cudaMemGetInfo", 0, "Cannot get info about memory of device #0."},
      {"cudaSetDevice", 1, "Cannot restore CUDA device #0."},
      {"cudaGetDeviceProperties", 1, "Failed to obtain device #0properties."},
      {"cudaStreamCreateWithFlags", 0},
      {"cudaEventCreateWithFlags", 0},
      {"cudaMalloc", 2, "cudaMalloc HLZeroCodingLUT"},
      {"cudaMemcpyAsync", 4, "cudaMemcpyAsync codingLUTs"},
      {"cudaStreamSynchronize", 0},
      {"cudaMemcpyToSymbol", 0, "Copy of MQ coder lookup table to constant failed."},
      {"cudaDeviceSynchronize", 0, "Copy of MQ coder lookup table to constant failed."},
      {"cudaMemcpyToSymbolAsync", 0,
       "cudaMemcpyToSymbolAsync of packed passcount codewords lookup table to constant failed."},
      {"cudaStreamSynchronize", 1,
       "cudaStreamSynchronize after copy of packed passcount codewords lookup table to constant "
       "failed."},
      {"cudaFuncSetCacheConfig", 3, "Could not configure shared memory for compaction kernel."},
      {"cudaHostAlloc", 0, "Allocation of CUDA host buffer (7B)."},
      {"cudaMalloc", 5},
      {"cudaMemcpyAsync", 5, "cudaMemcpyAsync (host to device)"},
      {"cudaMemcpy2DAsync", 0, "cudaMemcpy2DAsync (host to device)"},
      {"cudaMemsetAsync", 0},
      {"cudaLaunchKernel", 0, "cudaLaunchKernel (copyKernel)"},
      {"cudaStreamQuery", 0, "cudaStreamQuery for flush"},
      {"cudaEventQuery", 0},
      {"cudaEventRecord", 0},
      {"cudaStreamWaitEvent", 0},
      {"cudaEventSynchronize", 0},
      {"cudaMemcpyAsync", 6, "cudaMemcpyAsync (device to host)"},
      {"cudaStreamSynchronize", 2},
  };
  for (const auto& [call, skip, what] : failures) {
    stand_in::failCalls(call, cudaErrorLaunchFailure, skip);
    EXPECT_THAT(useEverything,
                failsWith(ErrorCode::Cuda, std::string("CUDA ERROR 'launch failure': ") + what));
  }
}

// 8.0 and 8.6 differ, so the major version alone doesn't decide the number.
TEST(Multiprocessors, HaveTheCoresOfTheirGeneration) {
  EXPECT_EQ(coresPerSm({7, 5}), 64u);
  EXPECT_EQ(coresPerSm({8, 0}), 64u);
  EXPECT_EQ(coresPerSm({8, 6}), 128u);
  EXPECT_EQ(coresPerSm({14, 0}), 128u);
}

}  // namespace
}  // namespace velzo::j2k::enc::device::CUDA
