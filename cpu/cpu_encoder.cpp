#include "cpu/cpu_encoder.h"

#include "common/platform/topology.h"
#include "cpu/encoding_context.h"

namespace velzo::j2k::enc::cpu {

CpuEncoder::CpuEncoder(const EncoderEnvironment& environment, CpuImageContextPool& imageContexts,
                       uint32_t imageLimit)
    : Encoder(environment),
      WorkQueueCoder(allocator(), logger(), "CPU encoder", "CPU encoder working thread"),
      cacheLineSize_(getCacheLineSize()),
      threadCount_(getSystemInfo()),
      threadAffinities_(allocator(), "thread-affinities"),
      imageContexts_(imageContexts),
      blockCoders_(allocator()),
      encodingContexts_("EncodingContext", allocator(), imageLimit, *this) {
  setCapacity(imageLimit);
}

CpuEncoder::~CpuEncoder() = default;

void CpuEncoder::start() {
  threadPool().start(threadCount_, threadAffinities_);
  Encoder::start();
}

void CpuEncoder::stop() {
  if (std::exchange(stopped_, true)) return;
  Encoder::stop();
  threadPool().stop();
}

// Only this thread takes contexts, so the one it has waited for is still free when a task comes.
void CpuEncoder::run() {
  while (true) {
    encodingContexts_.waitUntilAnyFree();
    ImageTask* const task = takeTask(/*blocking=*/true);
    if (!task) return;
    startTask(*task);
  }
}

void CpuEncoder::startTask(ImageTask& task) {
  Image& image = *task.image;
  ImageContext* shared = nullptr;
  image.guard([&] {
    shared = &image.imageContext([&]() -> ImageContext& {
      return CpuEncodingImageContext::bindImage(imageContexts_, image);
    });
  });
  if (!shared) return queue().finishTask(task);

  EncodingContext& context = *encodingContexts_.tryAcquire();
  context.bindTask(task, static_cast<CpuEncodingImageContext&>(*shared));
  context.start();
}

// The next task may start while this thread completes the image and runs the caller's callbacks.
void CpuEncoder::taskFinished(EncodingContext& context) {
  ImageTask& task = context.task();
  encodingContexts_.release(&context);
  queue().finishTask(task);
}

}  // namespace velzo::j2k::enc::cpu
