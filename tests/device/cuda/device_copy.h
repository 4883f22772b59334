// Samples that the application has put into CUDA device memory.
#pragma once

#include <gtest/gtest.h>

#include "tests/cuda_stand_in/control.h"
#include "tests/support/pictures.h"

namespace velzo::test {

// Owns one device allocation, which get() lends out. Copying is deleted because two owners would
// free the same memory.
class DeviceCopy {
 public:
  explicit DeviceCopy(const Bytes& content) {
    EXPECT_EQ(cudaMalloc(&memory_, content.size()), cudaSuccess);
    EXPECT_EQ(
        cudaMemcpyAsync(memory_, content.data(), content.size(), cudaMemcpyHostToDevice, nullptr),
        cudaSuccess);
    // Waits for the copy, so the caller may change or drop content as soon as the constructor
    // returns.
    EXPECT_EQ(cudaStreamSynchronize(nullptr), cudaSuccess);
  }
  DeviceCopy(const DeviceCopy&) = delete;
  DeviceCopy& operator=(const DeviceCopy&) = delete;
  ~DeviceCopy() { EXPECT_EQ(cudaFree(memory_), cudaSuccess); }

  void* get() const { return memory_; }

 private:
  void* memory_ = nullptr;
};

}  // namespace velzo::test
