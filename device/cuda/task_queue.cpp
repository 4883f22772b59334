/*
 * Wraps one CUDA stream, with one event through which it waits for other streams. Work is ordered
 * within the stream, and waitFor() orders it after what another queue holds at the time of the
 * call.
 */
#include "device/cuda/task_queue.h"

#include "device/cuda/cuda_error.h"
#include "device/cuda/device_scope.h"

namespace velzo::j2k::enc::device::CUDA {

CUDATaskQueue::CUDATaskQueue(int32_t device) : device_(device) {
  // Stream and event have to be made on this device, while the calling thread gets its own device
  // back at the end.
  const DeviceScope scope(device);
  cudaStream_t stream = nullptr;
  checkCuda(cudaStreamCreateWithFlags(&stream, cudaStreamNonBlocking), "cudaStreamCreateWithFlags");
  // Owned before the event is made, so that a failure there still destroys the stream.
  stream_.reset(stream);
  cudaEvent_t event = nullptr;
  checkCuda(cudaEventCreateWithFlags(&event, cudaEventDisableTiming), "cudaEventCreateWithFlags");
  event_.reset(event);
}

void CUDATaskQueue::synchronize() {
  checkCuda(cudaStreamSynchronize(getStream()), "cudaStreamSynchronize");
}

void CUDATaskQueue::waitFor(DeviceTaskQueue& other) {
  const auto* awaited = dynamic_cast<const CUDATaskQueue*>(&other);
  if (!awaited) {
    fail(ErrorCode::InvalidArgument,
         "CudaTaskQueue::waitFor: Other task queue is not CudaTaskQueue!");
  }
  const cudaEvent_t event = event_.get();
  // An event that was never recorded counts as complete, so the first wait does not block the
  // host.
  if (const cudaError_t status = cudaEventQuery(event); status == cudaErrorNotReady) {
    checkCuda(cudaEventSynchronize(event), "cudaEventSynchronize");
  } else {
    checkCuda(status, "cudaEventQuery");
  }
  // The order matters: the event marks the present end of the other stream, and only then can this
  // stream wait for that mark.
  checkCuda(cudaEventRecord(event, awaited->getStream()), "cudaEventRecord");
  checkCuda(cudaStreamWaitEvent(getStream(), event, 0), "cudaStreamWaitEvent");
}

// A driver that batches commands submits them when it is asked about them.
void CUDATaskQueue::flush() {
  const cudaError_t status = cudaStreamQuery(getStream());
  // Not ready just means that work is still running, so it is no error here.
  if (status != cudaErrorNotReady) checkCuda(status, "cudaStreamQuery for flush");
}

cudaStream_t CUDATaskQueue::prepareLaunch() const {
  makeCurrent(device_);
  return getStream();
}

}  // namespace velzo::j2k::enc::device::CUDA
