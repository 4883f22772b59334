/*
 * Keeps track of allocations by address, and catches kernels that write outside theirs. Device
 * blocks sit in mapped pages filled with a known byte, which stay inaccessible except while
 * Memory::whileExposed() runs its work; hide() then checks the bytes around each block before it
 * closes the pages again. Page-locked blocks are plain vectors under shared ownership, so that
 * freePinned() can tell whether a copy still holds one. Lookups go through findRange(), which
 * relies on blocks that do not overlap.
 */
#include "tests/cuda_stand_in/memory.h"

#include <algorithm>
#include <cstring>

#include "common/arithmetic.h"
#include "tests/cuda_stand_in/mapping.h"

namespace velzo::test::cuda_stand_in {
namespace {

using common::roundUp;

constexpr size_t kAlignment = 256;

// Encoders work from both ends of their buffers. The middle of a large one is left untouched, and
// so takes no host memory.
constexpr size_t kGarbageAtEachEnd = 1 << 20;

uintptr_t addressOf(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

bool isGarbage(const uint8_t* first, const uint8_t* end) {
  return std::all_of(first, end, [](uint8_t byte) { return byte == kGarbage; });
}

// Null if no block holds the whole range.
template <class Blocks>
const typename Blocks::mapped_type* findRange(const Blocks& blocks, const void* first,
                                              size_t size) {
  // The only candidate is the last block that starts at or before `first`. In a block of 100
  // bytes, a range at offset 16 may have 84 bytes, but not 85. A plain sum could wrap around for a
  // huge size and seem to fit.
  const auto next = blocks.upper_bound(addressOf(first));
  if (next == blocks.begin()) return nullptr;
  const auto& [address, block] = *std::prev(next);
  return common::saturatingAdd(addressOf(first) - address, size) <= block->size() ? &block
                                                                                  : nullptr;
}

}  // namespace

// The members are initialized in the order of their declaration, and each builds on those before
// it. For 1000 bytes, one page is mapped and data_ lies at 4096 - 1024 = 3072, which leaves 24
// bytes of garbage before the guard page.
DeviceBlock::DeviceBlock(int device, size_t size)
    : device_(device),
      size_(size),
      mappedSize_(roundUp(size, kPageSize)),
      pages_(mapBetweenGuards(mappedSize_)),
      data_(pages_ + mappedSize_ - roundUp(size, kAlignment)) {
  const size_t filled = std::min(mappedSize_, kGarbageAtEachEnd);
  std::memset(pages_, kGarbage, filled);
  std::memset(pages_ + mappedSize_ - filled, kGarbage, filled);
  hide();
}

DeviceBlock::~DeviceBlock() { unmapWithGuards(pages_, mappedSize_); }

void DeviceBlock::expose() { mprotect(pages_, mappedSize_, PROT_READ | PROT_WRITE); }

void DeviceBlock::hide() {
  // Has to come before the pages are closed, as reading them afterwards would crash. In front, up
  // to 256 bytes are checked, or fewer if the block starts nearer to its first page's start;
  // behind, everything up to the guard page.
  if (!isGarbage(data_ - std::min<size_t>(data_ - pages_, kAlignment), data_) ||
      !isGarbage(data_ + size_, pages_ + mappedSize_)) {
    fault("a kernel wrote outside its device memory");
  }
  mprotect(pages_, mappedSize_, PROT_NONE);
}

void* Memory::allocateOnDevice(int device, size_t size) {
  auto block = std::make_unique<DeviceBlock>(device, size);
  void* data = block->data();
  onDevice_[addressOf(data)] = std::move(block);
  return data;
}

void* Memory::allocatePinned(size_t size) {
  auto block = std::make_shared<std::vector<uint8_t>>(size, kGarbage);
  void* data = block->data();
  pinned_[addressOf(data)] = std::move(block);
  return data;
}

bool Memory::freeOnDevice(const void* block) { return onDevice_.erase(addressOf(block)) != 0; }

bool Memory::freePinned(const void* block) {
  // Once extracted, the entry holds the map's own reference, so a count above 1 means that a token
  // from use() is still alive.
  const auto entry = pinned_.extract(addressOf(block));
  if (!entry) return false;
  if (entry.mapped().use_count() > 1) fault("page-locked memory was freed under a pending copy");
  return true;
}

cudaMemoryType Memory::typeOf(const void* first, size_t size) const {
  if (findRange(onDevice_, first, size)) return cudaMemoryTypeDevice;
  return findRange(pinned_, first, size) ? cudaMemoryTypeHost : cudaMemoryTypeUnregistered;
}

int Memory::deviceOf(const void* pointer) const {
  const auto* block = findRange(onDevice_, pointer, 0);
  return block ? (*block)->device() : -1;
}

std::shared_ptr<const void> Memory::use(const void* first) const {
  // The size of 1 demands a byte inside the block, so the address just behind it yields no token.
  const auto* block = findRange(pinned_, first, 1);
  return block ? *block : nullptr;
}

// Adds up the sizes asked for, not the pages mapped: a block of 1000 bytes counts as 1000, not
// 4096.
size_t Memory::bytesOn(int device) const {
  size_t bytes = 0;
  for (const auto& [address, block] : onDevice_) {
    if (block->device() == device) bytes += block->size();
  }
  return bytes;
}

}  // namespace velzo::test::cuda_stand_in
