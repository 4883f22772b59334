/*
 * Wraps one cl_mem, either created here or shared with the application, and moves data between it,
 * the host and other buffers. Both constructors leave a reference in memory_ that the destructor
 * gives back. A buffer created here is written to once at its end, so that a lack of device memory
 * shows during construction and not in a later kernel. Transfers are enqueued on the queue passed
 * in, and Blocking decides whether the call waits. Without waiting, host memory must stay valid
 * and unchanged until the queue has finished with it.
 */
#include "device/opencl/buffer.h"

#include "device/opencl/cl_error.h"
#include "device/opencl/object_factory.h"

namespace velzo::j2k::enc::device::OpenCL {
namespace {

constexpr char kClassName[] = "OpenCLBuffer";

cl_bool toClBool(Blocking blocking) { return blocking == Blocking::Yes ? CL_TRUE : CL_FALSE; }

// T must be at least as large as the type OpenCL defines for the property, or the query fails with
// CL_INVALID_VALUE.
template <class T>
T getMemoryInfo(cl_mem memory, cl_mem_info property) {
  T value = {};
  checkClCall(clGetMemObjectInfo(memory, property, sizeof(value), &value, nullptr),
              "In OpenCLBuffer::OpenCLBuffer() - clGetMemObjectInfo()");
  return value;
}

// How refusals name a buffer of the application's, and the access that rules out its use.
struct UserBufferRule {
  const char* name;
  cl_mem_flags forbiddenAccess;
  const char* forbiddenMode;
};

// Input samples are read by kernels, so write-only memory is ruled out. An output buffer is
// written, so read-only memory is.
UserBufferRule ruleOf(UserBufferUse use) {
  if (use == UserBufferUse::InputSamples) {
    return {"input samples buffer", CL_MEM_WRITE_ONLY, "WRITE ONLY"};
  }
  return {"output buffer", CL_MEM_READ_ONLY, "READ ONLY"};
}

}  // namespace

OpenCLBuffer::OpenCLBuffer(OpenCLObjectFactory& objects, uint64_t size, cl_mem_flags access)
    : DeviceBuffer(kClassName), objects_(objects), size_(size) {
  // OpenCL refuses to create a buffer of zero bytes. An empty one therefore keeps a null memory_,
  // and getMem() returns null for it.
  if (size == 0) return;
  cl_int status = kUnansweredStatus;
  memory_.reset(clCreateBuffer(objects.deviceContext().context(), access, size, nullptr, &status));
  checkClCall(status, "In OpenCLBuffer::OpenCLBuffer() - clCreateBuffer()");
  commitMemory();
}

OpenCLBuffer::OpenCLBuffer(OpenCLObjectFactory& objects, cl_mem userMemory, UserBufferUse use)
    : DeviceBuffer(kClassName), objects_(objects) {
  const UserBufferRule rule = ruleOf(use);
  // Tested ahead of the queries, so that a null handle is reported with the use it was meant for
  // and not as a failed OpenCL call.
  if (!userMemory) {
    fail(ErrorCode::MissingPointer, "Requested NULL as user defined device ", rule.name, " !");
  }
  const auto type = getMemoryInfo<cl_mem_object_type>(userMemory, CL_MEM_TYPE);
  const auto flags = getMemoryInfo<cl_mem_flags>(userMemory, CL_MEM_FLAGS);
  // OpenCL answers this query with a size_t, so it is asked for as one and widened to 64 bits
  // afterwards.
  size_ = getMemoryInfo<size_t>(userMemory, CL_MEM_SIZE);
  const auto context = getMemoryInfo<cl_context>(userMemory, CL_MEM_CONTEXT);

  if (type != CL_MEM_OBJECT_BUFFER) {
    fail(ErrorCode::WrongMemoryKind, "Passing OpenCL Image objects as device ", rule.name,
         " is not supported !");
  }
  // A buffer that names no access is a read-write one.
  if (flags & rule.forbiddenAccess) {
    fail(ErrorCode::WrongMemoryKind, "User specified device ", rule.name, " is in ",
         rule.forbiddenMode, " mode !");
  }
  // Compares handles, so a buffer from another context is refused even if that context holds the
  // same device.
  if (context != objects.deviceContext().context()) {
    fail(ErrorCode::WrongMemoryKind, "User specified device ", rule.name,
         " is not part of user specified context !");
  }
  // The reference has to be taken before memory_ owns the handle. The other way round, a failed
  // retain would make the destructor release a reference that belongs to the application.
  checkClCall(clRetainMemObject(userMemory),
              "In OpenCLBuffer::OpenCLBuffer() - clRetainMemObject()");
  memory_.reset(userMemory);
}

// Drivers allocate on first use. Writing to the end makes a buffer that does not fit fail here.
void OpenCLBuffer::commitMemory() {
  static constexpr uint32_t kMarker = 0;
  const cl_command_queue queue = objects_.queue().getQueue();
  // The marker covers the last four bytes: a buffer of 4096 bytes is written at offset 4092, one
  // of 4 bytes at offset 0. For a size below 4 the unsigned subtraction would wrap around, so it
  // is turned into CL_INVALID_VALUE without a write.
  const cl_int status =
      size_ < sizeof(kMarker)
          ? CL_INVALID_VALUE
          : clEnqueueWriteBuffer(queue, getMem(), CL_TRUE, size_ - sizeof(kMarker), sizeof(kMarker),
                                 &kMarker, 0, nullptr, nullptr);
  checkClCall(clFlush(queue), "OpenCLBuffer::OpenCLBuffer: clFlush");
  if (status == CL_SUCCESS) return;
  // Released by hand so that a failing release is reported, which the destructor would not do.
  // release() empties memory_ first, so the handle is not released a second time when the
  // exception unwinds.
  checkClCall(clReleaseMemObject(memory_.release()),
              "In OpenCLBuffer::OpenCLBuffer() - clReleaseMemObject()");
  checkClCall(status, "In OpenCLBuffer::OpenCLBuffer() - clEnqueueWriteBuffer()");
}

void OpenCLBuffer::loadData(const void* host, uint64_t offset, uint64_t bytes,
                            DeviceTaskQueue& queue, Blocking blocking) {
  checkRange("loadData", offset, bytes);
  // Follows the range check, so the offset of an empty transfer is checked too.
  if (bytes == 0) return;
  checkClCall(clEnqueueWriteBuffer(getQueue(queue), getMem(), toClBool(blocking), offset, bytes,
                                   host, 0, nullptr, nullptr),
              "In OpenCLBuffer::loadData() - clEnqueueWriteBuffer()");
}

void OpenCLBuffer::loadData2D(const HostRows& host, uint64_t offset, DeviceTaskQueue& queue,
                              Blocking blocking) {
  checkRange("loadData2D", offset, host.packedBytes());
  if (host.packedBytes() == 0) return;
  // Rows without gaps in host memory form one block, for which the plain copy is enough.
  if (host.rowBytes == host.pitch) {
    loadData(host.first, offset, host.packedBytes(), queue, blocking);
    return;
  }
  // Positions along the first axis count in bytes, so the offset goes there. The zero buffer
  // pitches below make OpenCL pack the rows: 3 rows of 100 bytes at a host pitch of 128 fill 300
  // consecutive bytes of the buffer.
  const size_t bufferOrigin[] = {offset, 0, 0};
  const size_t hostOrigin[] = {0, 0, 0};
  const size_t region[] = {host.rowBytes, host.rows, 1};
  checkClCall(clEnqueueWriteBufferRect(getQueue(queue), getMem(), toClBool(blocking), bufferOrigin,
                                       hostOrigin, region, 0, 0, host.pitch, 0, host.first, 0,
                                       nullptr, nullptr),
              "In OpenCLBuffer::loadData2D() - clEnqueueWriteBufferRect()");
}

void OpenCLBuffer::saveData(void* host, uint64_t offset, uint64_t bytes, DeviceTaskQueue& queue,
                            Blocking blocking) {
  checkRange("saveData", offset, bytes);
  if (bytes == 0) return;
  checkClCall(clEnqueueReadBuffer(getQueue(queue), getMem(), toClBool(blocking), offset, bytes,
                                  host, 0, nullptr, nullptr),
              "In OpenCLBuffer::saveData() - clEnqueueReadBuffer()");
}

void OpenCLBuffer::memcpyToOtherDeviceBuffer(DeviceBuffer& destination, uint64_t sourceOffset,
                                             uint64_t destinationOffset, uint64_t bytes,
                                             DeviceTaskQueue& queue, Blocking blocking) {
  if (bytes != 0) {
    checkClCall(clEnqueueCopyBuffer(getQueue(queue), getMem(), OpenCL::getMem(destination),
                                    sourceOffset, destinationOffset, bytes, 0, nullptr, nullptr),
                "In OpenCLBuffer::memcpyToOtherDeviceBuffer() - clEnqueueCopyBuffer()");
  }
  // The copy call has no blocking flag of its own, so waiting means draining the queue. That
  // happens for zero bytes as well, and covers work enqueued earlier.
  if (blocking == Blocking::Yes) queue.synchronize();
}

void OpenCLBuffer::memsetZero(uint64_t offset, uint64_t bytes, DeviceTaskQueue& queue,
                              Blocking blocking) {
  checkRange("memsetZero", offset, bytes);
  // The zeros are written by a kernel on the device, so nothing is transferred from the host, and
  // only the synchronization below makes the call wait.
  objects_.bufferKernels().memsetZero(*this, offset, bytes, queue);
  if (blocking == Blocking::Yes) queue.synchronize();
}

}  // namespace velzo::j2k::enc::device::OpenCL
