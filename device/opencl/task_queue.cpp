#include "device/opencl/task_queue.h"

#include "device/opencl/cl_error.h"

namespace velzo::j2k::enc::device::OpenCL {

OpenCLTaskQueue::OpenCLTaskQueue(const ClDecoderObjectFactory& deviceContext) {
  cl_int status = kUnansweredStatus;
  queue_.reset(clCreateCommandQueue(deviceContext.context(), deviceContext.device(), 0, &status));
  checkClCall(status, "In clCreateCommandQueue()::clCreateCommandQueue() - clCreateCommandQueue()");
}

// Waits even if the flush fails: the caller may go on to free memory that commands still use.
void OpenCLTaskQueue::synchronize() {
  const cl_int flushed = clFlush(getQueue());
  const cl_int finished = clFinish(getQueue());
  checkClCall(flushed, "In OpenCLTaskQueue::synchronize() - clFlush()");
  checkClCall(finished, "In OpenCLTaskQueue::synchronize() - clFinish()");
}

void OpenCLTaskQueue::waitFor(DeviceTaskQueue& other) {
  auto check = [](cl_int status, const char* call) {
    checkClCall(status, "In OpenCLTaskQueue::waitFor() - ", call, "() failed!");
  };
  cl_event event = nullptr;
  check(clEnqueueMarker(OpenCL::getQueue(other), &event), "clEnqueueMarker");
  ClObject<cl_event> marker(event);
  // A marker that is never submitted would keep this queue waiting for ever.
  check(clFlush(OpenCL::getQueue(other)), "clFlush");
  check(clEnqueueWaitForEvents(getQueue(), 1, &event), "clEnqueueWaitForEvents");
  check(clReleaseEvent(marker.release()), "clReleaseEvent");
}

void OpenCLTaskQueue::flush() {
  checkClCall(clFlush(getQueue()), "In OpenCLTaskQueue::flush() - clFlush()");
}

}  // namespace velzo::j2k::enc::device::OpenCL
