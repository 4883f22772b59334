/*
 * Holds the logic behind the runtime's functions: failures on demand, lookup of handles, and the
 * order in which queued commands run. Work is driven by waiting: reach() runs commands one at a
 * time until a point in a stream has passed, and drainDevice() does so for the end of each stream
 * of a device. The free functions are the controls for tests, and go through locked(), which
 * guards the shared Runtime.
 */
#include "tests/cuda_stand_in/runtime.h"

namespace velzo::test::cuda_stand_in {

cudaError_t Runtime::admit(std::string_view function) {
  ++callCounts[std::string(function)];
  // An entry for the function itself goes first. While it skips, or once it is used up, the entry
  // for every function gets its say. With skip 2 and count 1, the first two calls pass, the third
  // fails, and later ones pass again.
  for (const std::string_view name : {function, kEveryFunction}) {
    const auto entry = failures.find(name);
    if (entry == failures.end()) continue;
    Failure& failure = entry->second;
    if (failure.skip != 0) {
      --failure.skip;
    } else if (failure.count != 0) {
      --failure.count;
      return failure.status;
    }
  }
  return cudaSuccess;
}

cudaError_t Runtime::checkDevice(int device) const {
  if (devices.empty()) return cudaErrorNoDevice;
  // The cast turns a negative number into a huge one, so -1 is refused by the same comparison.
  return static_cast<size_t>(device) < devices.size() ? cudaSuccess : cudaErrorInvalidDevice;
}

Stream* Runtime::find(cudaStream_t handle) {
  // Asking contains() first keeps the lookup from adding an empty entry for an unknown handle.
  if (handle) return streams.contains(handle) ? streams[handle].get() : nullptr;
  std::shared_ptr<Stream>& stream = defaultStreams[currentDevice];
  if (!stream) stream = std::make_shared<Stream>(currentDevice);
  return stream.get();
}

Event* Runtime::find(cudaEvent_t handle) {
  return events.contains(handle) ? events[handle].get() : nullptr;
}

// The youngest command goes first: a reader before its writer, and a writer before an earlier
// reader, wherever no wait forbids it.
void Runtime::reach(const Stream::Point& point) {
  if (point.passed()) return;
  // Opening and closing all blocks costs system calls and a check of their surroundings, so it is
  // done once around the whole run of commands.
  memory.whileExposed([&] {
    while (!point.passed()) {
      Stream* next = &point.stream->bottleneck();
      for (const auto& [handle, other] : streams) {
        if (other->canRun() && other->isYoungerThan(*next)) next = other.get();
      }
      next->runNext();
    }
  });
}

void Runtime::drainDevice(int device) {
  for (const auto& [handle, stream] : streams) {
    if (stream->device() == device) reach(stream->end());
  }
  if (defaultStreams.contains(device)) reach(defaultStreams[device]->end());
}

void setDevices(std::vector<cudaDeviceProp> devices) {
  locked([&](Runtime& runtime) { runtime.devices = std::move(devices); });
}

void failCalls(std::string_view function, cudaError_t status, size_t skip, size_t count) {
  locked([&](Runtime& runtime) {
    runtime.failures[std::string(function)] = {status, skip, count};
  });
}

void stopFailing() {
  locked([](Runtime& runtime) { runtime.failures.clear(); });
}

size_t callCount(std::string_view function) {
  return locked([&](Runtime& runtime) { return runtime.callCounts[std::string(function)]; });
}

// Default streams are left out: they are made on first use, and have no handle to destroy them by.
size_t liveObjects() {
  return locked([](Runtime& runtime) {
    return runtime.memory.blockCount() + runtime.streams.size() + runtime.events.size();
  });
}

std::vector<Launch> captureLaunches(const std::function<void()>& action) {
  // The lock is released before the action runs, because runtime calls inside it take the same
  // mutex, which is not recursive.
  locked([](Runtime& runtime) { runtime.capturedLaunches.emplace(); });
  action();
  return locked([](Runtime& runtime) { return *std::exchange(runtime.capturedLaunches, {}); });
}

}  // namespace velzo::test::cuda_stand_in
