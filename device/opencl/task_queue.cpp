#include "device/opencl/task_queue.h"

#include "device/opencl/cl_error.h"

namespace velzo::j2k::enc::device::OpenCL {

OpenCLTaskQueue::OpenCLTaskQueue(const ClDecoderObjectFactory& deviceContext) {
  cl_int status = kUnansweredStatus;
  queue_.reset(clCreateCommandQueue(deviceContext.context(), deviceContext.device(), 0, &status));
  checkClCall(status, "In clCreateCommandQueue()::clCreateCommandQueue() - clCreateCommandQueue()");
}

void OpenCLTaskQueue::synchronize() {
  checkClCall(clFlush(getQueue()), "In OpenCLTaskQueue::synchronize() - clFlush()");
  checkClCall(clFinish(getQueue()), "In OpenCLTaskQueue::synchronize() - clFinish()");
}

void OpenCLTaskQueue::waitFor(DeviceTaskQueue& other) {
  const auto check = [](cl_int status, const char* call) {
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
