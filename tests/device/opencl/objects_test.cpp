#include <gmock/gmock.h>

#include <cstring>
#include <numeric>

#include "device/opencl/cl_error.h"
#include "device/opencl/pinned_memory.h"
#include "tests/device/opencl/backend_test.h"
#include "tests/support/errors.h"

namespace velzo::j2k::enc::device::OpenCL {
namespace {

namespace layer = test::opencl_layer;
using test::failsWith;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

using Bytes = std::vector<uint8_t>;

Bytes countingBytes(size_t count) {
  Bytes bytes(count);
  std::iota(bytes.begin(), bytes.end(), 1);
  return bytes;
}

using Buffers = BackendTest;

TEST_F(Buffers, MoveCopyAndClearRanges) {
  const auto [first, second] = objects_.createDoubleBuffer(2 * 600);
  ASSERT_EQ(second->size(), 600u);
  Bytes expected = countingBytes(600);
  upload(*first, 0, expected);
  upload(*second, 0, Bytes(600, 0xEE));

  first->memsetZero(3, 300, queue_, Blocking::No);
  std::fill_n(&expected[3], 300, 0);
  first->memcpyToOtherDeviceBuffer(*first, 500, 10, 7, queue_, Blocking::No);
  std::copy_n(&expected[500], 7, &expected[10]);
  EXPECT_EQ(download<uint8_t>(*first, 0, 600), expected);

  objects_.bufferKernels().copy(*first, 1, *second, 5, 3, queue_);
  EXPECT_THAT(download<uint8_t>(*second, 4, 5), ElementsAre(0xEE, 2, 3, 0, 0xEE));
}

TEST_F(Buffers, RowsArePacked) {
  const auto buffer = objects_.createDeviceBuffer(13);
  const Bytes host = countingBytes(16);
  buffer->loadData2D({&host[1], 2, 3, 5}, 7, queue_, Blocking::Yes);
  buffer->loadData2D({&host[0], 3, 2, 3}, 1, queue_, Blocking::Yes);
  EXPECT_THAT(download<uint8_t>(*buffer, 1, 12), ElementsAre(1, 2, 3, 4, 5, 6, 2, 3, 7, 8, 12, 13));
  EXPECT_EQ(layer::callCount("clEnqueueWriteBufferRect"), 1u);
}

TEST_F(Buffers, RangesAreChecked) {
  uint8_t host[8] = {};
  const auto empty = objects_.createDeviceBuffer(0);
  empty->loadData(host, 0, 0, queue_, Blocking::Yes);
  EXPECT_THAT([&] { empty->loadData(host, 0, 1, queue_, Blocking::Yes); },
              failsWith(ErrorCode::InvalidArgument,
                        "OpenCLBuffer::loadData: offset 0 and size 1 points outside of device "
                        "buffer with size 0!"));

  const auto buffer = objects_.createDeviceBuffer(8);
  const auto refused = failsWith(ErrorCode::InvalidArgument, HasSubstr("points outside"));
  EXPECT_THAT([&] { buffer->saveData(host, UINT64_MAX, 2, queue_, Blocking::Yes); }, refused);
  EXPECT_THAT([&] { buffer->loadData2D({host, 2, 2, 4}, 5, queue_, Blocking::Yes); }, refused);
  EXPECT_THAT([&] { buffer->memsetZero(4, 5, queue_, Blocking::Yes); }, refused);
  EXPECT_THAT([&] { objects_.createDeviceBuffer(3); },
              failsWith(ErrorCode::InvalidArgument, HasSubstr("clEnqueueWriteBuffer()")));
}

// Kernels only read input samples, so a read-only buffer serves for them, and only a buffer that
// they write must be writable. A refusal names the buffer.
TEST_F(Buffers, UserMemoryIsCheckedForItsUseAndRetained) {
  using enum UserBufferUse;
  const auto wrap = [&](cl_mem memory, UserBufferUse use) {
    return [=, this] { OpenCLBuffer(objects_, memory, use); };
  };
  const auto refused = [](const char* text) { return failsWith(ErrorCode::WrongMemoryKind, text); };
  const Bytes content = countingBytes(8);
  const test::OpenClMemory readOnly = context_.createBuffer(content, CL_MEM_READ_ONLY);
  const test::OpenClMemory writeOnly = context_.createBuffer(content, CL_MEM_WRITE_ONLY);
  EXPECT_THAT(wrap(nullptr, InputSamples),
              failsWith(ErrorCode::MissingPointer,
                        "Requested NULL as user defined device input samples buffer !"));
  EXPECT_THAT(wrap(readOnly.get(), Output),
              refused("User specified device output buffer is in READ ONLY mode !"));
  EXPECT_THAT(wrap(writeOnly.get(), InputSamples),
              refused("User specified device input samples buffer is in WRITE ONLY mode !"));
  EXPECT_THAT(
      wrap(test::OpenClContext().createBuffer(content).get(), Output),
      refused("User specified device output buffer is not part of user specified context !"));

  const cl_image_format format = {CL_RGBA, CL_UNSIGNED_INT8};
  const cl_image_desc shape = {CL_MEM_OBJECT_IMAGE2D, 4, 4};
  const ClObject<cl_mem> image(
      clCreateImage(context_.get(), CL_MEM_READ_WRITE, &format, &shape, nullptr, nullptr));
  EXPECT_THAT(wrap(image.get(), InputSamples),
              refused("Passing OpenCL Image objects as device input samples buffer is not "
                      "supported !"));

  const test::OpenClMemory unnamed = context_.createBuffer(content, 0);
  const std::pair<cl_mem, UserBufferUse> accepted[] = {{readOnly.get(), InputSamples},
                                                       {unnamed.get(), InputSamples},
                                                       {writeOnly.get(), Output},
                                                       {unnamed.get(), Output}};
  for (const auto& [memory, use] : accepted) {
    OpenCLBuffer wrapped(objects_, memory, use);
    EXPECT_EQ(download<uint8_t>(wrapped, 0, wrapped.size()), content);
  }
}

TEST_F(Buffers, AQueueWaitsForAnother) {
  const auto other = objects_.createTaskQueue();
  const auto buffer = objects_.createDeviceBuffer(4);
  upload(*buffer, 0, Bytes(4, 0));
  const Bytes content = countingBytes(4);
  buffer->loadData(content.data(), 0, 4, *other, Blocking::No);
  queue_.waitFor(*other);
  EXPECT_EQ(download<uint8_t>(*buffer, 0, 4), content);
}

using PinnedMemory = BackendTest;

TEST_F(PinnedMemory, ABufferKeepsItsContentWhetherOrNotItCanGrow) {
  const auto buffer = objects_.createHostPinnedBuffer();
  ASSERT_EQ(buffer->size(), 512u);
  const Bytes content = countingBytes(512);
  void* first = std::memcpy(buffer->getData(), content.data(), 512);

  buffer->resize(100);
  for (const char* call : {"clCreateBuffer", "clEnqueueMapBuffer", "clEnqueueUnmapMemObject"}) {
    layer::failCalls(call, CL_OUT_OF_RESOURCES);
    EXPECT_THAT([&] { buffer->resize(4096); }, failsWith(ErrorCode::OutOfMemory, HasSubstr(call)));
  }
  EXPECT_EQ(buffer->getData(), first);
  EXPECT_EQ(buffer->size(), 512u);

  buffer->resize(4096);
  EXPECT_EQ(buffer->size(), 4096u);
  EXPECT_EQ(std::memcmp(buffer->getData(), content.data(), 512), 0);
}

TEST_F(PinnedMemory, TheAllocatorNeedsAContext) {
  ClHostAllocatorImpl allocator;
  PinnableHostBuffer buffer({.openCl = &allocator}, MemoryKind::OpenClPinned);
  EXPECT_THAT([&] { buffer.reserve(100); },
              failsWith(ErrorCode::Unsupported, HasSubstr("wasn't configured")));

  allocator.configure(context_.get(), queue_.getQueue());
  std::memset(buffer.reserve(100), 0xFF, 100);
  layer::failCalls("clEnqueueMapBuffer", CL_MAP_FAILURE);
  EXPECT_THAT([&] { buffer.resize(200); },
              failsWith(ErrorCode::OpenCl,
                        "ClHostAllocatorImpl::allocateImpl: clEnqueueMapBuffer failed with error "
                        "code: -12(Map failure)"));
}

using Programs = BackendTest;

TEST_F(Programs, TheTextIsChosenByAddressWidthAndDefines) {
  const KernelSource source = {KernelSource::Type::Source,
                               "kernel void k(global int* out) { *out = 32 + EXTRA; }",
                               "kernel void k(global int* out) { *out = 64 + EXTRA; }"};
  const auto buffer = objects_.createDeviceBuffer(4);
  for (const cl_uint bits : {32, 64}) {
    layer::overrideValue(CL_DEVICE_ADDRESS_BITS, bits);
    const ClDecoderObjectFactory deviceContext(context_.get(), test::openClDevice().device);
    ProgramKernel program(deviceContext, "Test", &source, "k", "-D EXTRA=100");
    program.kernel().setParams(*buffer).enqueue(queue_, {{1, 1}});
    EXPECT_THAT(download<uint32_t>(*buffer, 0, 1), ElementsAre(bits + 100));
  }
}

// The driver's own kind of binary stands in for SPIR.
TEST_F(Programs, ABinaryRecordIsBuiltAndRuns) {
  constexpr char kText[] = "kernel void k(global int* out) { *out = 7; }";
  const KernelSource source = {KernelSource::Type::Source, kText, kText};
  const OpenCLProgram compiled(objects_.deviceContext(), "Test", &source);
  size_t size = 0;
  clGetProgramInfo(compiled.get(), CL_PROGRAM_BINARY_SIZES, sizeof(size), &size, nullptr);
  std::string bytes(size, '\0');
  char* target = bytes.data();
  clGetProgramInfo(compiled.get(), CL_PROGRAM_BINARIES, sizeof(target), &target, nullptr);

  const KernelSource binary = {KernelSource::Type::Spir, "", bytes};
  const OpenCLProgram program(objects_.deviceContext(), "Test", &binary);
  const auto buffer = objects_.createDeviceBuffer(4);
  OpenCLKernel(program, "k").setParams(*buffer).enqueue(queue_, {{1, 1}});
  EXPECT_THAT(download<uint32_t>(*buffer, 0, 1), ElementsAre(7));

  testing::internal::CaptureStdout();
  program.showLog();
  EXPECT_THAT(testing::internal::GetCapturedStdout(),
              testing::EndsWith("Build finished successfully.\n"));
}

TEST_F(Programs, BadRecordsAreRefused) {
  const auto build = [&](const KernelSource* source) {
    return [=, this] { OpenCLProgram(objects_.deviceContext(), "Test", source); };
  };
  EXPECT_THAT(build(nullptr),
              failsWith(ErrorCode::MissingPointer, "Invalid input kernel source (Test == NULL)"));
  const KernelSource unknown = {KernelSource::Type{2}};
  EXPECT_THAT(build(&unknown), failsWith(ErrorCode::InvalidArgument, "Invalid input kernel type."));

  const KernelSource binary = {KernelSource::Type::Spir, "BC", "BC"};
  layer::failCalls("clCreateProgramWithBinary", CL_INVALID_BINARY);
  EXPECT_THAT(build(&binary), failsWith(ErrorCode::InvalidArgument, HasSubstr("Invalid binary")));

  const KernelSource broken = {KernelSource::Type::Source, "nonsense", "nonsense"};
  testing::internal::CaptureStdout();
  EXPECT_THAT(build(&broken), failsWith(ErrorCode::OpenCl,
                                        "In OpenCLProgram::OpenCLProgram() - clBuildProgram() "
                                        "failed with error code: -11(Build program failure)"));
  EXPECT_THAT(testing::internal::GetCapturedStdout(),
              AllOf(StartsWith("-cl-std=CL1.2"), HasSubstr("nonsense"),
                    testing::EndsWith("Build failed, see error log(s) above!\n")));
}

using Failures = BackendTest;

TEST_F(Failures, ADeviceOutsideTheContextIsRefused) {
  const cl_device_id device = test::openClDevice().device;
  const cl_device_partition_property equally[] = {CL_DEVICE_PARTITION_EQUALLY, 1, 0};
  cl_uint count = 0;
  ASSERT_EQ(clCreateSubDevices(device, equally, 0, nullptr, &count), CL_SUCCESS);
  std::vector<cl_device_id> parts(count);
  ASSERT_EQ(clCreateSubDevices(device, equally, count, parts.data(), nullptr), CL_SUCCESS);
  EXPECT_THAT(
      [&] { ClDecoderObjectFactory(context_.get(), parts[0]); },
      failsWith(ErrorCode::InvalidArgument, "Selected OpenCL does not contain requested device!"));
  std::ranges::for_each(parts, clReleaseDevice);
}

// The layer also sees to it that no failure leaves an object behind.
TEST_F(Failures, EveryCallIsCheckedAndNamed) {
  const auto useEverything = [&] {
    OpenCLObjectFactory objects({}, context_.get(), test::openClDevice().device);
    const auto buffers = objects.createDoubleBuffer(64);
    const auto queue = objects.createTaskQueue();
    objects.createHostPinnedBuffer();
    uint8_t host[8] = {};
    buffers[0]->loadData2D({host, 2, 2, 4}, 0, *queue, Blocking::Yes);
    buffers[0]->memcpyToOtherDeviceBuffer(*buffers[1], 0, 0, 4, *queue, Blocking::Yes);
    objects.queue().waitFor(*queue);
    buffers[1]->saveData(host, 0, 4, objects.queue(), Blocking::Yes);
    OpenCLBuffer(objects, getMem(*buffers[0]), UserBufferUse::InputSamples);
  };
  for (const std::string call : {"clGetDeviceInfo",
                                 "clRetainContext",
                                 "clGetContextInfo",
                                 "clGetPlatformInfo",
                                 "clCreateCommandQueue",
                                 "clCreateProgramWithSource",
                                 "clCreateKernel",
                                 "clGetKernelWorkGroupInfo",
                                 "clCreateBuffer",
                                 "clEnqueueWriteBuffer",
                                 "clFlush",
                                 "clSetKernelArg",
                                 "clEnqueueNDRangeKernel",
                                 "clFinish",
                                 "clEnqueueMapBuffer",
                                 "clEnqueueWriteBufferRect",
                                 "clEnqueueCopyBuffer",
                                 "clEnqueueMarker",
                                 "clEnqueueWaitForEvents",
                                 "clReleaseEvent",
                                 "clEnqueueReadBuffer",
                                 "clGetMemObjectInfo",
                                 "clRetainMemObject"}) {
    layer::failCalls(call, CL_OUT_OF_RESOURCES);
    EXPECT_THAT(
        useEverything,
        failsWith(ErrorCode::OutOfMemory,
                  AllOf(HasSubstr(call),
                        testing::EndsWith(" failed with error code: -5(Out of resources)"))));
  }
}

TEST(Statuses, MapToCodesByRange) {
  const std::pair<cl_int, ErrorCode> cases[] = {
      {-64, ErrorCode::System},          {-63, ErrorCode::InvalidArgument},
      {-30, ErrorCode::InvalidArgument}, {-29, ErrorCode::System},
      {-13, ErrorCode::System},          {-12, ErrorCode::OutOfMemory},
      {-11, ErrorCode::OpenCl},          {-7, ErrorCode::OpenCl},
      {-6, ErrorCode::OutOfMemory},      {-4, ErrorCode::OutOfMemory},
      {-3, ErrorCode::OpenCl},           {1, ErrorCode::System}};
  for (const auto& [status, code] : cases) EXPECT_EQ(clErrorToErrorCode(status), code) << status;
  EXPECT_STREQ(getClErrorString(-20), "Unknown error");
}

}  // namespace
}  // namespace velzo::j2k::enc::device::OpenCL
