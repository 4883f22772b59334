// The fixture of tests that use the backend's objects directly.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "device/opencl/buffer.h"
#include "device/opencl/object_factory.h"
#include "tests/support/opencl_device.h"

namespace velzo::j2k::enc::device::OpenCL {

// Each test gets its own context and queue. The library is loaded once per suite, before the first
// fixture is constructed.
class BackendTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { loadOpenClLibrary(); }

  template <class T>
  void upload(DeviceBuffer& buffer, uint64_t offset, const std::vector<T>& values) {
    // Blocking, so the caller may pass a temporary vector. The offset is in bytes.
    buffer.loadData(values.data(), offset, values.size() * sizeof(T), queue_, Blocking::Yes);
  }

  template <class T>
  std::vector<T> download(DeviceBuffer& buffer, uint64_t offset, size_t count) {
    std::vector<T> values(count);
    buffer.saveData(values.data(), offset, count * sizeof(T), queue_, Blocking::Yes);
    return values;
  }

  // The order counts: objects_ is built from context_, and queue_ refers into objects_.
  test::OpenClContext context_;
  OpenCLObjectFactory objects_{{}, context_.get(), test::openClDevice().device};
  OpenCLTaskQueue& queue_ = objects_.queue();
};

}  // namespace velzo::j2k::enc::device::OpenCL
