/*
 * Computes how many bytes the sample formats address on either side of the input's start, refuses
 * memory that is too small or misaligned, and tracks where the samples come from. They are set
 * directly, fetched from a callback by acquire, or written into pool memory. Each choice replaces
 * the one before, and release leaves the buffer without data.
 */
#include "engine/input_buffer.h"

#include "codestream/geometry.h"

namespace velzo::j2k::enc::common {
namespace {

constexpr const char* kName = "input samples buffer";

// The bytes that a format addresses on either side of the buffer's start.
struct Reach {
  uint64_t below = 0;
  uint64_t above = 0;
};

// Negative and positive strides are summed apart, which gives the lowest and highest positions
// addressed. A 4 by 3 area of one-byte samples with offset 8, strideX 1 and strideY -4 has
// backwards 8 and forwards 8 + 3 = 11, so 0 bytes lie below the start and 12 above. Sums saturate,
// so a huge stride cannot wrap round to a small size.
Reach componentReach(const ComponentFormat& format, const Rect& area) {
  if (area.empty()) return {};
  uint64_t backwards = 0;
  uint64_t forwards = format.offset;
  auto walk = [&](uint32_t count, int64_t stride) {
    uint64_t& sum = stride < 0 ? backwards : forwards;
    sum = saturatingAdd(sum, saturatingMul(count - 1, magnitude(stride)));
  };
  walk(area.width(), format.strideX);
  walk(area.height(), format.strideY);

  const uint32_t bytes = bytesPerSample(format.dataType);
  return {saturatingMul(saturatingSub(backwards, format.offset), bytes),
          saturatingMul(saturatingAdd(forwards, 1), bytes)};
}

Reach imageReach(const CommonSettings& settings) {
  const EncoderSettingsData& data = settings.data();
  if (settings.isV210()) {
    const auto rowBytes = static_cast<uint64_t>(data.componentFormats[0].strideY);
    return {0, saturatingMul(rowBytes, data.imageArea.height())};
  }
  Reach reach;
  for (uint16_t component = 0; component < settings.getComponentCount(); ++component) {
    // Components share one buffer, so the furthest reach counts, not the sum.
    const Reach own = componentReach(data.componentFormats[component],
                                     tileComponentArea(settings, data.imageArea, component));
    reach = {std::max(reach.below, own.below), std::max(reach.above, own.above)};
  }
  return reach;
}

}  // namespace

uint64_t requiredInputSize(const CommonSettings& settings) { return imageReach(settings).above; }

void checkInputSize(const CommonSettings& settings, const InputSamples& samples) {
  const Reach reach = imageReach(settings);
  // A saturated reach is refused whatever the size, because the true need is then unknown.
  if (reach.below == 0 && reach.above <= samples.size && reach.above != UINT64_MAX) return;
  // What lies below the buffer is missing however long the buffer is.
  const uint64_t required = saturatingAdd(reach.below, std::max(reach.above, samples.size));
  fail(ErrorCode::InvalidState, "Sample formats which requires ", required,
       " bytes are invalid for image with input samples of size ", samples.size, " bytes.");
}

void checkInputAlignment(const CommonSettings& settings, const InputSamples& samples) {
  // Here the pointer is the memory object itself, so its value says nothing about sample
  // alignment.
  if (samples.kind == MemoryKind::OpenClDevice) return;
  for (uint16_t component = 0; component < settings.getComponentCount(); ++component) {
    const uint32_t bytes = bytesPerSample(settings.data().componentFormats[component].dataType);
    if (reinterpret_cast<uintptr_t>(samples.data) % bytes != 0) {
      fail(ErrorCode::InvalidState, "Input samples buffer must be aligned to ", bytes,
           " bytes because the format for component #", component, " requires it.");
    }
  }
}

void InputBuffer::setSamples(const InputSamples& samples, DataReleaseCallback& release) {
  samples_ = samples;
  acquireCallback_ = nullptr;
  releaseCallback_ = &release;
}

void InputBuffer::setCallback(DataAcquireCallback& acquire, DataReleaseCallback& release) {
  // Must come first, since it clears the acquire callback.
  setSamples({}, release);
  acquireCallback_ = &acquire;
}

uint8_t* InputBuffer::allocateFromPool(ImagePools& pools, size_t size) {
  // Growing the buffer frees its memory first, and may then fail.
  if (pooled_ && samples_.data == pooled_->data()) samples_ = {};
  auto buffer =
      pooled_ ? std::move(pooled_) : pools.inputSamples.acquire(pools.allocators, pools.inputKind);
  // If this throws, samples_ no longer points into the memory being replaced.
  uint8_t* data = buffer->reserve(size);
  pooled_ = std::move(buffer);
  samples_ = {data, size, pooled_->kind()};
  acquireCallback_ = nullptr;
  releaseCallback_ = nullptr;
  return data;
}

void InputBuffer::acquire() {
  if (samples_.data) return;
  auto refuse = [](const char* reason) {
    fail(ErrorCode::InvalidState, "Cannot acquire ", kName, " because ", reason);
  };
  if (!acquireCallback_) refuse("neither pointer to data nor data callback was provided.");
  // Checked in a local first, so a refused answer leaves samples_ without data.
  const InputSamples supplied = acquireCallback_->acquireSamples();
  if (!supplied.data) refuse("callback returned NULL data.");
  if (supplied.size == 0) refuse("callback returned empty data.");
  samples_ = supplied;
}

void InputBuffer::release() {
  // The local lease keeps pool memory until this returns, and samples_ is emptied before the
  // callback runs, so a second call hands back nothing.
  const auto pooled = std::move(pooled_);
  const InputSamples released = std::exchange(samples_, {});
  if (released.data && releaseCallback_) releaseCallback_->releaseSamples(released);
}

}  // namespace velzo::j2k::enc::common
