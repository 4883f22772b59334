/*
 * Keeps the OpenCL contexts, the command queue and the page-locked allocator that a group of
 * encoders shares, and builds those encoders. Contexts made here are recorded with their platform,
 * so that a later request for a device can reuse one. The queue is made with the first encoder and
 * handed to the pinned allocator, which cannot allocate before that. On destruction the queue is
 * finished and released first and the recorded contexts after it. The free functions answer single
 * questions about a device or memory object.
 */
#include "device/opencl/opencl_backend.h"

#include "common/memory/static_array.h"
#include "device/device_encoder.h"
#include "device/opencl/cl_error.h"
#include "device/opencl/encoder_object_factory.h"
#include "device/opencl/pinned_memory.h"

namespace velzo::j2k::enc::device::OpenCL {
namespace {

// A context with more devices than this makes the query in holdsDevice fail, because OpenCL
// refuses a result buffer that is too small.
constexpr size_t kMaxContextDevices = 256;

bool holdsDevice(cl_context context, cl_device_id device) {
  // OpenCL fills only as many entries as the context has devices. The rest stay null and match no
  // real device, so the number returned is not needed.
  std::array<cl_device_id, kMaxContextDevices> devices = {};
  checkClError(
      clGetContextInfo(context, CL_CONTEXT_DEVICES, sizeof(devices), devices.data(), nullptr),
      "EncoderFactory::getOrCreateClContext: clGetContextInfo");
  return std::ranges::count(devices, device) != 0;
}

void logContextCreation(cl_context context, std::span<const cl_device_id> devices) {
  LogLine list;
  // The separator is empty while nothing has been written, so two devices are listed as "A, B"
  // with no leading comma.
  for (const cl_device_id device : devices) list.write(list.view().empty() ? "" : ", ", device);
  GlobalLogger().info("Created OpenCL context ", context, " for device(s): ", list.view(), ".");
}

class SharedObjects final : public OpenClObjects {
 public:
  ~SharedObjects() override;

  cl_context createClContext(cl_platform_id platform,
                             std::span<const cl_device_id> devices) override;
  cl_context getOrCreateClContext(cl_platform_id platform, cl_device_id device) override;
  Owned<Encoder> createClEncoderForContext(const EncoderEnvironment& environment,
                                           const ClEncoderOptions& options) override;
  HostAllocatorImpl& pinnedAllocator() override { return pinnedAllocator_; }

 private:
  // The platform is kept beside the context so that a lookup can rule out an entry without
  // querying OpenCL.
  struct CreatedContext {
    cl_platform_id platform;
    cl_context context;
  };

  void createQueue(cl_context context, cl_device_id device);

  // Each entry holds the reference that clCreateContext returned; the destructor gives it up.
  StaticArray<CreatedContext, kMaxCreatedContexts> contexts_{"created OpenCL contexts"};
  // Null until the first encoder is created. It stays tied to that encoder's context and device,
  // whatever later encoders use.
  cl_command_queue queue_ = nullptr;
  ClHostAllocatorImpl pinnedAllocator_;
};

SharedObjects::~SharedObjects() {
  if (queue_) {
    clFinish(queue_);  // Page-locked blocks are freed only once their unmapping has run.
    logClError(clReleaseCommandQueue(queue_),
               "EncoderFactory::~EncoderFactory: clReleaseCommandQueue");
  }
  for (const CreatedContext& created : contexts_) {
    logClError(clReleaseContext(created.context),
               "EncoderFactory::~EncoderFactory: clReleaseContext");
  }
}

cl_context SharedObjects::createClContext(cl_platform_id platform,
                                          std::span<const cl_device_id> devices) {
  // Checked before the context is created, so that a new context always has a slot to be recorded
  // in and released from. With 16 recorded, the next call fails.
  if (contexts_.full()) {
    fail(ErrorCode::OutOfRange, "Maximum number of created OpenCL contexts exceeded.");
  }
  // The list is made of name and value pairs and ends with a zero.
  const cl_context_properties properties[] = {CL_CONTEXT_PLATFORM,
                                              reinterpret_cast<cl_context_properties>(platform), 0};
  cl_int status = kUnansweredStatus;
  const cl_context context = clCreateContext(properties, static_cast<cl_uint>(devices.size()),
                                             devices.data(), nullptr, nullptr, &status);
  checkClError(status, "EncoderFactory::createClContext: clCreateContext");
  contexts_.push({platform, context});
  logContextCreation(context, devices);
  return context;
}

// A context made for several devices serves each of them: after one was created for A and B, a
// request for B on the same platform returns it. The context stays owned by this object.
cl_context SharedObjects::getOrCreateClContext(cl_platform_id platform, cl_device_id device) {
  for (const CreatedContext& created : contexts_) {
    if (created.platform == platform && holdsDevice(created.context, device)) {
      return created.context;
    }
  }
  return createClContext(platform, {&device, 1});
}

Owned<Encoder> SharedObjects::createClEncoderForContext(const EncoderEnvironment& environment,
                                                        const ClEncoderOptions& options) {
  if (!queue_) createQueue(options.context, options.device);
  auto factory =
      makeOwned<OpenCLEncoderObjectFactory>(environment.allocator, environment.allocator, options);
  // The name and core count are read while the factory is still held here; the encoder takes it
  // over below.
  const std::string_view deviceName = factory->getDeviceName();
  const DeviceEncoder::Options limits = {options.memoryLimit, factory->coreCount(),
                                         options.tileLimit};
  auto encoder =
      makeOwned<DeviceEncoder>(environment.allocator, environment, std::move(factory), limits);
  encoder->logger().info("Created OpenCL encoder (context: ", options.context,
                         ", device: ", options.device, " ", deviceName,
                         ", memory-limit: ", options.memoryLimit,
                         ", tile-limit: ", options.tileLimit, ").");
  return encoder;
}

void SharedObjects::createQueue(cl_context context, cl_device_id device) {
  cl_int status = kUnansweredStatus;
  queue_ = clCreateCommandQueue(context, device, 0, &status);
  checkClError(status, "EncoderFactory::createClEncoderForContext: clCreateCommandQueue");
  // Reached only with a valid queue, so a failed creation leaves the allocator unconfigured and
  // the next encoder tries again.
  pinnedAllocator_.configure(context, queue_);
}

}  // namespace

// With 8 GiB in total and buffers of at most 2 GiB, the two buffers are the tighter bound and the
// result is 4 GiB. If one buffer may take 4 GiB, the share of the total decides and gives 6 GiB.
// The saturating product keeps a huge buffer limit from wrapping round to a small budget.
uint64_t getClMemoryBudget(cl_context context, cl_device_id device) {
  const ClDecoderObjectFactory deviceContext(context, device);
  const uint64_t total = deviceContext.deviceInfo().number(CL_DEVICE_GLOBAL_MEM_SIZE);
  const uint64_t largestBuffer = deviceContext.deviceInfo().number(CL_DEVICE_MAX_MEM_ALLOC_SIZE);
  // An encoder's memory is two buffers.
  return std::min(threeQuarters(total), saturatingMul(largestBuffer, 2));
}

// The query adds no reference, so the caller must not release the result and may rely on it only
// while something else keeps the context alive.
cl_context getClMemContext(cl_mem memory) {
  cl_context context = nullptr;
  checkClError(clGetMemObjectInfo(memory, CL_MEM_CONTEXT, sizeof(context), &context, nullptr),
               "Cannot obtain OpenCL context from OpenCL memory object.");
  return context;
}

Owned<OpenClObjects> createOpenClObjects(const HostAllocatorCallbacks& allocator) {
  return makeOwned<SharedObjects>(allocator);
}

}  // namespace velzo::j2k::enc::device::OpenCL
