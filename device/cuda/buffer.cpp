#include "device/cuda/buffer.h"

#include "device/cuda/launch.h"

namespace velzo::j2k::enc::device::CUDA {
namespace {

constexpr char kClassName[] = "CudaDeviceBuffer";

}  // namespace

CUDABuffer::CUDABuffer(uint64_t size) : DeviceBuffer(kClassName), size_(size), owned_(true) {
  if (size == 0) return;
  void* memory = nullptr;
  const cudaError_t status = cudaMalloc(&memory, size);
  if (status == cudaErrorMemoryAllocation || (status == cudaSuccess && !memory)) {
    fail(ErrorCode::OutOfMemory, "CUDA buffer allocation failed (size: ", size, " bytes).");
  }
  checkCuda(status, "cudaMalloc");
  memory_ = static_cast<uint8_t*>(memory);
}

CUDABuffer::CUDABuffer(void* userMemory, uint64_t size)
    : DeviceBuffer(kClassName),
      size_(size),
      memory_(static_cast<uint8_t*>(userMemory)),
      owned_(false) {
  if (!userMemory && size != 0) {
    fail(ErrorCode::InvalidArgument,
         "Cannot use NULL pointer for user defined CUDA device buffer with size ", size, " bytes.");
  }
}

CUDABuffer::~CUDABuffer() {
  if (owned_ && memory_) cudaFree(memory_);
}

template <class Command>
void CUDABuffer::enqueue(const char* operation, uint64_t offset, uint64_t bytes,
                         DeviceTaskQueue& queue, Blocking blocking, Command&& command) {
  if (!dynamic_cast<CUDATaskQueue*>(&queue)) {
    fail(ErrorCode::InvalidArgument, kClassName, "::", operation,
         ": taskQueue argument is not a CudaTaskQueue!");
  }
  checkRange(operation, offset, bytes);
  if (bytes != 0) command(cudaQueue(queue).getStream());
  if (blocking == Blocking::Yes) queue.synchronize();
}

void CUDABuffer::loadData(const void* host, uint64_t offset, uint64_t bytes, DeviceTaskQueue& queue,
                          Blocking blocking) {
  enqueue("loadData", offset, bytes, queue, blocking, [&](cudaStream_t stream) {
    checkCuda(cudaMemcpyAsync(memory_ + offset, host, bytes, cudaMemcpyHostToDevice, stream),
              "cudaMemcpyAsync (host to device)");
  });
}

void CUDABuffer::loadData2D(const HostRows& host, uint64_t offset, DeviceTaskQueue& queue,
                            Blocking blocking) {
  enqueue("loadData2D", offset, host.packedBytes(), queue, blocking, [&](cudaStream_t stream) {
    checkCuda(cudaMemcpy2DAsync(memory_ + offset, host.rowBytes, host.first, host.pitch,
                                host.rowBytes, host.rows, cudaMemcpyHostToDevice, stream),
              "cudaMemcpy2DAsync (host to device)");
  });
}

void CUDABuffer::saveData(void* host, uint64_t offset, uint64_t bytes, DeviceTaskQueue& queue,
                          Blocking blocking) {
  enqueue("saveData", offset, bytes, queue, blocking, [&](cudaStream_t stream) {
    checkCuda(cudaMemcpyAsync(host, memory_ + offset, bytes, cudaMemcpyDeviceToHost, stream),
              "cudaMemcpyAsync (device to host)");
  });
}

void CUDABuffer::memcpyToOtherDeviceBuffer(DeviceBuffer& destination, uint64_t sourceOffset,
                                           uint64_t destinationOffset, uint64_t bytes,
                                           DeviceTaskQueue& queue, Blocking blocking) {
  constexpr const char* kOperation = "memcpyToOtherDeviceBuffer";
  enqueue(kOperation, sourceOffset, bytes, queue, blocking, [&](cudaStream_t) {
    const auto* target = dynamic_cast<const CUDABuffer*>(&destination);
    if (!target) {
      fail(ErrorCode::InvalidArgument, kClassName, "::", kOperation,
           ": destination argument is not a CudaDeviceBuffer!");
    }
    target->checkRange(kOperation, destinationOffset, bytes);
    if (target->memory_ == memory_ && sourceOffset < destinationOffset + bytes &&
        destinationOffset < sourceOffset + bytes) {
      fail(ErrorCode::InvalidArgument, kClassName, "::", kOperation,
           ": src and dst areas are overlapping: srcOffset: ", sourceOffset,
           " dstOffset: ", destinationOffset, " byteSize: ", bytes);
    }
    launch(kCopyKernel, foldedGrid(ceilDiv(bytes, kCopyBytesPerBlock)), queue,
           target->memory_ + destinationOffset, memory_ + sourceOffset, bytes);
  });
}

void CUDABuffer::memsetZero(uint64_t offset, uint64_t bytes, DeviceTaskQueue& queue,
                            Blocking blocking) {
  enqueue("memsetZero", offset, bytes, queue, blocking, [&](cudaStream_t stream) {
    checkCuda(cudaMemsetAsync(memory_ + offset, 0, bytes, stream), "cudaMemsetAsync");
  });
}

}  // namespace velzo::j2k::enc::device::CUDA
