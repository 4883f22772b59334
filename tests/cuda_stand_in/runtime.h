// The stand-in's state, and the frame of its functions.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "common/immortal.h"
#include "tests/cuda_stand_in/control.h"
#include "tests/cuda_stand_in/memory.h"
#include "tests/cuda_stand_in/stream.h"

namespace velzo::test::cuda_stand_in {

struct Event {
  int device;
  Stream::Point point;
};

struct Runtime {
  struct Failure {
    cudaError_t status;
    size_t skip;
    size_t count;
  };

  // Counts the call, and returns the status that a test wants it to fail with.
  cudaError_t admit(std::string_view function);

  cudaError_t checkDevice(int device) const;
  // Null for a handle that is not alive. The null stream is the current device's default one.
  Stream* find(cudaStream_t handle);
  Event* find(cudaEvent_t handle);

  void reach(const Stream::Point& point);
  void drainDevice(int device);

  // Guards everything here, and is held while commands run.
  std::mutex lock;

  std::vector<cudaDeviceProp> devices{kDefaultDevice};
  Memory memory;
  std::map<cudaStream_t, std::shared_ptr<Stream>> streams;
  std::map<int, std::shared_ptr<Stream>> defaultStreams;
  std::map<cudaEvent_t, std::unique_ptr<Event>> events;

  std::map<std::string, size_t, std::less<>> callCounts;
  std::map<std::string, Failure, std::less<>> failures;
  std::optional<std::vector<Launch>> capturedLaunches;
};

inline thread_local int currentDevice = 0;

template <class Body>
auto locked(Body&& body) {
  Runtime& runtime = common::immortal<Runtime>();
  const std::lock_guard guard(runtime.lock);
  return body(runtime);
}

template <class Body>
cudaError_t runtimeCall(std::string_view function, Body&& body) {
  return locked([&](Runtime& runtime) -> cudaError_t {
    const cudaError_t status = runtime.admit(function);
    return status != cudaSuccess ? status : body(runtime);
  });
}

// The body gets the stream as well.
template <class Body>
cudaError_t streamCall(std::string_view function, cudaStream_t handle, Body&& body) {
  return runtimeCall(function, [&](Runtime& runtime) -> cudaError_t {
    Stream* stream = runtime.find(handle);
    return stream ? body(runtime, *stream) : cudaErrorInvalidResourceHandle;
  });
}

}  // namespace velzo::test::cuda_stand_in
