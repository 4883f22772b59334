#include <cstring>

#include "common/memory/host_buffer.h"
#include "common/memory/shared_bytes.h"
#include "common/memory/static_array.h"
#include "common/memory/static_pool.h"
#include "tests/support/counting_allocator.h"
#include "tests/support/errors.h"

namespace velzo::common {
namespace {

using test::CountingAllocator;
using test::failsWith;
using testing::ElementsAre;

class MemoryTest : public testing::Test {
 protected:
  ~MemoryTest() override { EXPECT_EQ(counter_.liveBlocks, 0); }

  void refuseNext() { counter_.refusedRequest = counter_.requests.load(); }

  CountingAllocator counter_;
  const HostAllocatorCallbacks allocator_{CountingAllocator::allocate,
                                          CountingAllocator::deallocate, &counter_};
};

// Like the OpenCL allocator, keeps a word of its own in front of each block.
struct HeaderAllocator : HostAllocatorImpl {
  size_t headerSize() const override { return 8; }
  void* allocateImpl(size_t size) override { return std::strcpy(new char[size], "header!"); }
  void deallocateImpl(void* block) noexcept override {
    EXPECT_STREQ(static_cast<char*>(block), "header!");
    delete[] static_cast<char*>(block);
    ++freed;
  }

  int freed = 0;
};

TEST_F(MemoryTest, AlignsBlocksOfAnyAllocator) {
  for (size_t alignment = 1; alignment <= 256; alignment *= 2) {
    void* block = AlignedHostAllocator::allocate(allocator_, 100, alignment);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u);
    std::memset(block, 0xFF, 100);
    AlignedHostAllocator::deallocate(allocator_, block);
  }
}

TEST_F(MemoryTest, ReportsWhatCannotBeAllocated) {
  HeaderAllocator pinned;
  EXPECT_THAT(
      [&] { AlignedHostAllocator::allocate(pinned, 5, 256); },
      failsWith(ErrorCode::AllocationRefused,
                "Cannot allocate 5 bytes aligned to 256. Maximum allowed alignment is 248."));
  refuseNext();
  EXPECT_THAT(
      [&] { AlignedHostAllocator::allocate(allocator_, 5, 8); },
      failsWith(ErrorCode::OutOfMemory, "Memory allocation of 13 bytes by callback failed."));
  const volatile size_t wrapsAround = SIZE_MAX / sizeof(uint64_t) + 2;
  EXPECT_THAT(
      [&] { NamedBuffer<uint64_t>(allocator_).reserve(wrapsAround); },
      failsWith(ErrorCode::OutOfMemory, "Memory allocation of 18446744073709551615 bytes failed."));
}

TEST_F(MemoryTest, PinnableBufferTakesTheAllocatorOfItsKind) {
  HeaderAllocator cuda, openCl;
  const HostAllocators all{allocator_, &cuda, &openCl};
  for (MemoryKind kind : {MemoryKind::Host, MemoryKind::CudaPinned, MemoryKind::OpenClPinned,
                          MemoryKind::CudaPinned | MemoryKind::OpenClPinned}) {
    std::memset(PinnableHostBuffer(all, kind).reserve(10), 0, 10);
  }
  EXPECT_EQ(counter_.requests, 1);
  EXPECT_EQ(cuda.freed, 1);
  EXPECT_EQ(openCl.freed, 2);
  EXPECT_THAT([&] { PinnableHostBuffer(all, MemoryKind::CudaDevice); },
              failsWith(ErrorCode::InvalidArgument, "Only host memory can be allocated."));
}

TEST_F(MemoryTest, HostBufferKeepsItsContentThroughResizes) {
  HostNonPinnedBuffer buffer(allocator_);
  buffer.resize(4);
  std::memcpy(buffer.getData(), "abc", 4);
  buffer.resize(1000);
  buffer.resize(2);
  refuseNext();
  EXPECT_THAT([&] { buffer.resize(2000); }, failsWith(ErrorCode::OutOfMemory, testing::_));
  EXPECT_EQ(buffer.size(), 1000u);
  EXPECT_STREQ(static_cast<char*>(buffer.getData()), "abc");
}

TEST_F(MemoryTest, NamedBufferDoublesUntilItIsLocked) {
  NamedBuffer<int> buffer(allocator_, "ints");
  buffer.resize(5);
  buffer.append(7);
  EXPECT_THAT(std::span(buffer), ElementsAre(0, 0, 0, 0, 0, 7));
  EXPECT_EQ(buffer.capacity(), 10u);
  buffer.reserve(21);
  buffer.lock();
  buffer.reserve(40);
  EXPECT_THAT([&] { buffer.reserve(41); },
              failsWith(ErrorCode::InvalidState,
                        "Buffer [ints] cannot be reallocated from 40 to 41 because it is locked."));
  buffer.remove(1, 4);
  EXPECT_THAT(std::span(buffer), ElementsAre(0, 7));
}

TEST_F(MemoryTest, ListsRefuseByName) {
  NamedBuffer<int> buffer(allocator_, "ints");
  buffer.resize(2);
  EXPECT_THAT(
      [&] { buffer.at(2); },
      failsWith(ErrorCode::OutOfRange, "Index 2 for buffer [ints] of size 2 is out of range."));
  EXPECT_THAT([&] { buffer.truncate(3); },
              failsWith(ErrorCode::InvalidState,
                        "Buffer [ints] cannot be truncated from 2 to bigger number (3)."));
  EXPECT_THAT(
      [&] { buffer.remove(2, 1); },
      failsWith(ErrorCode::InvalidState,
                "Cannot remove 1 items at index 2 from ints because it contains only 2 items."));
  StaticArray<int, 1> array("comments");
  array.push(1);
  EXPECT_THAT([&] { array.push(2); },
              failsWith(ErrorCode::InvalidState, "Maximum number of comments exceeded."));
}

TEST_F(MemoryTest, PoolReusesItemsAndClearsOnlyFreeOnes) {
  Pool<int> pool("flusher", allocator_);
  auto first = pool.acquire(1);
  auto second = pool.acquire(2);
  first.reset();
  EXPECT_EQ(*pool.acquire(3), 1);

  pool.clear(false);
  EXPECT_EQ(*pool.acquire(4), 4);
  EXPECT_THAT([&] { pool.clear(true); },
              failsWith(ErrorCode::InvalidState,
                        "Cannot clear pool because flusher #1 is still referenced."));
  EXPECT_EQ(*second, 2);
  second.reset();
  pool.clear(true);
}

TEST_F(MemoryTest, SharedBytesReturnToTheirPoolWithTheLastReference) {
  Pool<PooledByteBuffer> pool("codestream buffer", allocator_);
  EXPECT_FALSE(PooledByteBuffer::acquireSized(pool, 0));
  auto bytes = PooledByteBuffer::acquireSized(pool, 100);
  Ref<SharedBytes> held = bytes;
  bytes.reset();
  EXPECT_NE(PooledByteBuffer::acquireSized(pool, 10).get(), held.get());
  held.reset();

  refuseNext();
  EXPECT_THAT([&] { PooledByteBuffer::acquireSized(pool, 1000); },
              failsWith(ErrorCode::OutOfMemory, testing::_));
  pool.clear(true);
}

TEST_F(MemoryTest, StaticPoolLendsTheLowestFreeRecord) {
  for (size_t size : {3, 32}) {
    StaticPool<int> pool("ints", allocator_, size);
    for (size_t index = 0; index < size; ++index) EXPECT_EQ(pool.tryAcquire(), &pool[index]);
    EXPECT_EQ(pool.tryAcquire(), nullptr);
    pool.release(&pool[2]);
    pool.release(&pool[1]);
    EXPECT_EQ(pool.tryAcquire(), &pool[1]);
    const int stranger = 0;
    EXPECT_THAT([&] { pool.release(&stranger); },
                failsWith(ErrorCode::InvalidArgument, "Illegal object to be released from pool."));
  }
  EXPECT_THAT([&] { StaticPool<int>("ints", allocator_, 256); },
              failsWith(ErrorCode::InvalidArgument, "Cannot create pool of ints of size 256."));
}

}  // namespace
}  // namespace velzo::common
