// The runtime's functions on streams and events, and those that enqueue commands.
#include <cstring>

#include "tests/cuda_stand_in/fault.h"
#include "tests/cuda_stand_in/grid_runner.h"
#include "tests/cuda_stand_in/runtime.h"

using namespace velzo::test::cuda_stand_in;

namespace {

// The body gets the event as well.
template <class Body>
cudaError_t eventCall(std::string_view function, cudaEvent_t handle, Body&& body) {
  // The handle is looked up inside the runtime call, so the body runs only with an event that
  // exists. An unknown handle ends here with the handle error.
  return runtimeCall(function, [&](Runtime& runtime) -> cudaError_t {
    Event* event = runtime.find(handle);
    return event ? body(runtime, *event) : cudaErrorInvalidResourceHandle;
  });
}

// A point without a stream counts as passed and gives success.
cudaError_t statusOf(const Stream::Point& point) {
  return point.passed() ? cudaSuccess : cudaErrorNotReady;
}

// A rectangle of bytes in two buffers. Each row starts a pitch after the one before it, and a
// plain copy is a single row.
struct Copy {
  void* target;
  size_t targetPitch;
  const void* source;
  size_t sourcePitch;
  size_t width;
  size_t height;

  // The last row counts with its width alone, so a buffer may end right behind its data. With
  // width 10, pitch 16 and height 3 this is 2 * 16 + 10 = 42 bytes, not 48. The height must not be
  // zero, or the subtraction wraps around.
  size_t extent(size_t pitch) const { return (height - 1) * pitch + width; }

  void run() const {
    for (size_t row = 0; row < height; ++row) {
      // Row by row, so the padding between the rows of the target keeps its content.
      std::memcpy(static_cast<uint8_t*>(target) + row * targetPitch,
                  static_cast<const uint8_t*>(source) + row * sourcePitch, width);
    }
  }
};

// A range that begins in an allocation must end in it.
bool isPlacedRight(const Memory& memory, const void* first, size_t size, bool onDevice) {
  // The first byte decides the kind of memory. Any kind but device memory passes as host memory,
  // page-locked or not.
  const cudaMemoryType type = memory.typeOf(first, 1);
  return (type == cudaMemoryTypeDevice) == onDevice && memory.typeOf(first, size) == type;
}

// Pageable memory too is touched only when the command runs: the runtime promises no more.
cudaError_t enqueueCopy(std::string_view function, const Copy& copy, cudaMemcpyKind kind,
                        cudaStream_t handle) {
  return streamCall(function, handle, [&](Runtime& runtime, Stream& stream) {
    // An empty copy succeeds before its pitches and pointers are looked at. This must come first,
    // as extent() cannot take a height of zero.
    if (copy.width == 0 || copy.height == 0) return cudaSuccess;
    if (copy.width > std::min(copy.targetPitch, copy.sourcePitch))
      return cudaErrorInvalidPitchValue;
    const Memory& memory = runtime.memory;
    // The target is in device memory unless this is a download, and the source unless it is an
    // upload. A copy within the device thus needs both there.
    const bool download = kind == cudaMemcpyDeviceToHost;
    if (!isPlacedRight(memory, copy.target, copy.extent(copy.targetPitch), !download) ||
        !isPlacedRight(memory, copy.source, copy.extent(copy.sourcePitch),
                       kind != cudaMemcpyHostToDevice)) {
      return cudaErrorInvalidValue;
    }
    // The command outlives this call, so it holds the copy by value. What memory.use() returned
    // lives as long as the command, which runNext() drops once it has run.
    stream.enqueue(
        [copy, inUse = memory.use(download ? copy.target : copy.source)] { copy.run(); });
    return cudaSuccess;
  });
}

// The source has been read when this returns, but the symbol has not been written.
cudaError_t enqueueCopyToSymbol(std::string_view function, const void* symbol, const void* source,
                                size_t size, size_t offset, cudaStream_t handle) {
  return streamCall(function, handle, [&](Runtime&, Stream& stream) {
    // The offset is in bytes. The runtime's interface passes the symbol as a pointer to const,
    // although it is written to.
    char* target = static_cast<char*>(const_cast<void*>(symbol)) + offset;
    // The string takes the bytes now, so the caller may change the source at once. With an
    // explicit size, zero bytes do not end it.
    stream.enqueue([target, content = std::string(static_cast<const char*>(source), size)] {
      content.copy(target, content.size());
    });
    return cudaSuccess;
  });
}

}  // namespace

cudaError_t cudaStreamCreateWithFlags(cudaStream_t* handle, unsigned flags) {
  return runtimeCall(__func__, [&](Runtime& runtime) {
    if (flags != cudaStreamNonBlocking) return cudaErrorInvalidValue;
    // The stream stays on the device that is current now. It has to be owned by a shared pointer,
    // because end() calls shared_from_this().
    auto stream = std::make_shared<Stream>(currentDevice);
    *handle = reinterpret_cast<cudaStream_t>(stream.get());
    runtime.streams[*handle] = std::move(stream);
    return cudaSuccess;
  });
}

cudaError_t cudaStreamDestroy(cudaStream_t handle) {
  return streamCall(__func__, handle, [&](Runtime& runtime, Stream& stream) {
    // Pending commands are run to the end before the map gives up its share of the stream.
    runtime.reach(stream.end());
    // The stream may be gone after this, so nothing may use the reference any more. A handle that
    // the map does not hold erases nothing and is an error.
    return runtime.streams.erase(handle) ? cudaSuccess : cudaErrorInvalidResourceHandle;
  });
}

cudaError_t cudaStreamQuery(cudaStream_t handle) {
  // The end is taken at this moment, so the status is success exactly when no command is pending.
  return streamCall(__func__, handle,
                    [](Runtime&, Stream& stream) { return statusOf(stream.end()); });
}

// On a device this fails only once all work has ended, for better or worse.
cudaError_t cudaStreamSynchronize(cudaStream_t handle) {
  // This does not go through streamCall(), since the work has to be run before admit() decides on
  // the status. The name is captured because __func__ inside the lambda would be that of its call
  // operator.
  return locked([&, function = __func__](Runtime& runtime) {
    Stream* stream = runtime.find(handle);
    if (!stream) return cudaErrorInvalidResourceHandle;
    runtime.reach(stream->end());
    return runtime.admit(function);
  });
}

cudaError_t cudaStreamWaitEvent(cudaStream_t handle, cudaEvent_t awaited, unsigned flags) {
  return streamCall(__func__, handle, [&](Runtime& runtime, Stream& stream) {
    const Event* event = runtime.find(awaited);
    if (!event) return cudaErrorInvalidResourceHandle;
    if (flags != 0) return cudaErrorInvalidValue;
    // The command gets a copy of the point. Recording the event anew later does not change what
    // this stream waits for.
    stream.enqueueWait(event->point);
    return cudaSuccess;
  });
}

cudaError_t cudaEventCreateWithFlags(cudaEvent_t* handle, unsigned flags) {
  return runtimeCall(__func__, [&](Runtime& runtime) {
    if (flags != cudaEventDisableTiming) return cudaErrorInvalidValue;
    // The device is kept for cudaEventRecord(), which takes streams of this device only.
    auto event = std::make_unique<Event>(Event{currentDevice});
    *handle = reinterpret_cast<cudaEvent_t>(event.get());
    runtime.events[*handle] = std::move(event);
    return cudaSuccess;
  });
}

cudaError_t cudaEventDestroy(cudaEvent_t handle) {
  return runtimeCall(__func__, [&](Runtime& runtime) {
    // Streams that wait for the event are not disturbed, as their commands have points of their
    // own.
    return runtime.events.erase(handle) ? cudaSuccess : cudaErrorInvalidResourceHandle;
  });
}

cudaError_t cudaEventRecord(cudaEvent_t recorded, cudaStream_t handle) {
  return streamCall(__func__, handle, [&](Runtime& runtime, Stream& stream) {
    Event* event = runtime.find(recorded);
    if (!event || event->device != stream.device()) return cudaErrorInvalidResourceHandle;
    // Recording adds no command, it only notes a position and replaces the earlier one. With 3
    // commands completed and 2 pending the point is at 5, and later commands do not move it.
    event->point = stream.end();
    return cudaSuccess;
  });
}

cudaError_t cudaEventQuery(cudaEvent_t handle) {
  return eventCall(__func__, handle, [](Runtime&, Event& event) { return statusOf(event.point); });
}

cudaError_t cudaEventSynchronize(cudaEvent_t handle) {
  return eventCall(__func__, handle, [](Runtime& runtime, Event& event) {
    // Commands that were enqueued behind the point are not asked for.
    runtime.reach(event.point);
    return cudaSuccess;
  });
}

cudaError_t cudaMemcpyAsync(void* target, const void* source, size_t size, cudaMemcpyKind kind,
                            cudaStream_t stream) {
  // One row whose width is also both pitches, so the pitch check holds for any size.
  return enqueueCopy(__func__, {target, size, source, size, size, 1}, kind, stream);
}

cudaError_t cudaMemcpy2DAsync(void* target, size_t targetPitch, const void* source,
                              size_t sourcePitch, size_t width, size_t height, cudaMemcpyKind kind,
                              cudaStream_t stream) {
  return enqueueCopy(__func__, {target, targetPitch, source, sourcePitch, width, height}, kind,
                     stream);
}

cudaError_t cudaMemsetAsync(void* target, int value, size_t size, cudaStream_t handle) {
  return streamCall(__func__, handle, [&](Runtime& runtime, Stream& stream) {
    if (!isPlacedRight(runtime.memory, target, size, true)) return cudaErrorInvalidValue;
    // The values are captured by copy, as the parameters are gone when the command runs.
    stream.enqueue([=] { std::memset(target, value, size); });
    return cudaSuccess;
  });
}

cudaError_t cudaMemcpyToSymbol(const void* symbol, const void* source, size_t size, size_t offset,
                               cudaMemcpyKind) {
  // The null handle selects the stream here. The kind has no name because it is not looked at.
  return enqueueCopyToSymbol(__func__, symbol, source, size, offset, nullptr);
}

cudaError_t cudaMemcpyToSymbolAsync(const void* symbol, const void* source, size_t size,
                                    size_t offset, cudaMemcpyKind, cudaStream_t stream) {
  return enqueueCopyToSymbol(__func__, symbol, source, size, offset, stream);
}

cudaError_t velzo::test::cuda_stand_in::enqueueLaunch(Launch launch, cudaStream_t handle) {
  // The call goes by the name of the runtime's function, under which tests count launches and make
  // them fail.
  return streamCall("cudaLaunchKernel", handle, [&](Runtime& runtime, Stream& stream) {
    if (stream.device() != currentDevice) return cudaErrorInvalidResourceHandle;
    if (!hasValidShape(launch)) return cudaErrorInvalidConfiguration;
    for (const void* pointer : launch.pointers) {
      // Null pointers are let through. Others must point into memory of the stream's own device,
      // not just of any device.
      if (pointer && runtime.memory.deviceOf(pointer) != stream.device()) {
        fault("a kernel was given a pointer that is not into its device's memory");
      }
    }
    // While launches are captured they pass the same checks, but are stored and not run.
    if (runtime.capturedLaunches) {
      runtime.capturedLaunches->push_back(std::move(launch));
    } else {
      stream.enqueue([deferred = std::move(launch)] { runGrid(deferred); });
    }
    return cudaSuccess;
  });
}
