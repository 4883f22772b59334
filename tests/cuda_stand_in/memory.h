// The stand-in's allocations: device memory, and page-locked host memory.
#pragma once

#include <cuda_runtime.h>

#include <map>
#include <memory>

namespace velzo::test::cuda_stand_in {

// Pages that can be touched only while they are exposed. The last bytes lie against a guard page,
// as closely as their alignment allows.
class DeviceBlock {
 public:
  DeviceBlock(int device, size_t size);
  DeviceBlock(const DeviceBlock&) = delete;
  DeviceBlock& operator=(const DeviceBlock&) = delete;
  ~DeviceBlock();

  void expose();
  // Also looks whether anything has been written around the block.
  void hide();

  int device() const { return device_; }
  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  int device_;
  size_t size_;
  size_t mappedSize_;
  uint8_t* pages_;
  uint8_t* data_;
};

class Memory {
 public:
  void* allocateOnDevice(int device, size_t size);
  void* allocatePinned(size_t size);
  // False for any pointer that the matching function has not returned.
  bool freeOnDevice(const void* block);
  bool freePinned(const void* block);

  // Of the one allocation that holds the whole range.
  cudaMemoryType typeOf(const void* first, size_t size) const;
  // -1 for host memory. The address behind a block still counts as its own.
  int deviceOf(const void* pointer) const;
  // A token that a pending copy keeps. Freeing page-locked memory under it is a fault.
  std::shared_ptr<const void> use(const void* first) const;

  size_t bytesOn(int device) const;
  size_t blockCount() const { return onDevice_.size() + pinned_.size(); }

  template <class Work>
  void whileExposed(Work&& work) {
    for (auto& [address, block] : onDevice_) block->expose();
    work();
    for (auto& [address, block] : onDevice_) block->hide();
  }

 private:
  // By address.
  std::map<uintptr_t, std::unique_ptr<DeviceBlock>> onDevice_;
  std::map<uintptr_t, std::shared_ptr<std::vector<uint8_t>>> pinned_;
};

}  // namespace velzo::test::cuda_stand_in
