// Drives the C interface with arbitrary settings, buffers and call orders. Every call must succeed
// or fail cleanly, and every image that is reported as done must be right.
#include <array>
#include <cstdio>
#include <random>

#include "tests/fuzz/fuzzed_config.h"
#include "tests/support/counting_allocator.h"

namespace velzo::test {
namespace {

// Refuses what a small machine would, so that huge images fail quickly.
struct BoundedAllocator : CountingAllocator {
  // The total never shrinks when memory is freed, so it bounds a whole run and not just what is
  // live. A refused request of up to 256 MiB is counted too: after 200 MiB, a request for 100 MiB
  // fails and leaves 300, and from then on even one byte is refused.
  static int allocate(void* self, size_t size, void** block) {
    constexpr size_t kMaxTotalBytes = 256 << 20;
    auto& allocator = *static_cast<BoundedAllocator*>(self);
    if (size > kMaxTotalBytes || (allocator.totalBytes += size) > kMaxTotalBytes) return 1;
    return CountingAllocator::allocate(self, size, block);
  }

  std::atomic<size_t> totalBytes = 0;
};

// One image with buffers of exactly the sizes that the library was told.
class FuzzedImage {
 public:
  // Creation may fail and leave handle_ null; the setters are tried all the same, and must then be
  // refused with a clear error.
  FuzzedImage(velzo_j2k_enc_ctx* context, Choices& choices) : context_(context), in_(choices) {
    succeeded(velzo_j2k_enc_img_create(context, &handle_));
    if (!in_.oneIn(16)) setInput();
    if (in_.oneIn(4)) setOutput();
  }
  FuzzedImage(const FuzzedImage&) = delete;
  FuzzedImage& operator=(const FuzzedImage&) = delete;
  // A queued image may still use the buffers, so it is finished and destroyed before the members
  // that own them go.
  ~FuzzedImage() {
    finish();
    if (handle_) check(velzo_j2k_enc_img_destroy(handle_));
  }

  void setInput() {
    Bytes samples = drawSamples();
    void* lent = nullptr;
    if (!in_.oneIn(4)) {
      if (!succeeded(velzo_j2k_enc_img_set_samples(handle_, samples.data(), samples.size(), {}))) {
        return;
      }
    } else if (succeeded(velzo_j2k_enc_img_get_samples_buffer(handle_, samples.size(), &lent))) {
      std::copy(samples.begin(), samples.end(), static_cast<uint8_t*>(lent));
    } else {
      return;
    }
    // Kept only once the library has accepted it; the move leaves the block at the address that
    // the library was told. After a refusal the previous buffer stays, as the image may still
    // refer to it.
    samples_ = std::move(samples);
  }

  void setOutput() {
    Bytes output(in_.between(0, 30000));
    if (succeeded(velzo_j2k_enc_img_set_cstream_buffer(handle_, output.data(), output.size()))) {
      output_ = std::move(output);
    }
  }

  void encode(const FuzzedConfig& config) {
    if (config.expectation().tooMuchWork()) return;
    if (succeeded(velzo_j2k_enc_img_encode(handle_, config.handle()))) {
      // A copy, so that later changes to the configuration do not alter what this image is checked
      // against. A refused call keeps the expectation of an earlier one that is still queued.
      expected_ = config.expectation();
    }
  }

  // Lends this thread until the image is finished, and checks the result.
  void finish() {
    if (!expected_) return;
    succeeded(velzo_j2k_enc_ctx_execute(context_, handle_, 1, nullptr));
    try {
      expected_->verify(samples_, codestreamOf(handle_));
    } catch (const Failure& failure) {
      // An image may fail, but only with a code and message that succeeded() would accept too. The
      // std::runtime_error that verify() throws for a wrong result is not caught here.
      if (failure.code < VELZO_J2K_ENC_ERROR_INVALID_STATE || !*failure.what()) throw;
    }
    expected_.reset();
  }

 private:
  // Random bytes, of which a mask keeps a few bits or all.
  Bytes drawSamples() {
    constexpr int kAmple = 140'000;
    Bytes samples(in_.oneIn(4) ? in_.between(0, 20000) : kAmple);
    std::minstd_rand random(in_.between(1, 255));
    const auto mask = static_cast<uint8_t>(~in_.between(0, 255));
    const bool extremes = in_.oneIn(4);
    std::array<uint8_t, 1021> pattern;
    // Extremes ignore the mask: a bit of 0 or 1 is negated, which gives the bytes 0 and 255.
    for (uint8_t& byte : pattern) byte = extremes ? -(random() >> 8 & 1) : random() >> 8 & mask;
    // 140,000 bytes take 137 whole patterns and 123 bytes of another.
    for (size_t at = 0; at < samples.size(); at += pattern.size()) {
      std::copy_n(pattern.begin(), std::min(pattern.size(), samples.size() - at), &samples[at]);
    }
    return samples;
  }

  velzo_j2k_enc_ctx* context_;
  Choices& in_;
  velzo_j2k_enc_img* handle_ = nullptr;
  Bytes samples_;
  Bytes output_;
  std::optional<Expectation> expected_;  // While it is queued and not yet checked.
};

velzo_j2k_enc_ctx* createFuzzedContext(Choices& in, BoundedAllocator& allocator) {
  const ContextConfigHandle contextConfig = createContextConfig();
  check(velzo_j2k_enc_ctx_cfg_set_allocator(contextConfig, BoundedAllocator::allocate,
                                            BoundedAllocator::deallocate, &allocator));
  const int threads = in.oneIn(4) ? 2 : VELZO_J2K_ENC_THREADS_LENT;
  check(velzo_j2k_enc_ctx_cfg_add_cpu(contextConfig, threads, 0, in.between(0, 2)));
  const auto callback = in.oneIn(4) ? velzo_j2k_enc_encoded_img_callback_enqueue_none : nullptr;
  check(velzo_j2k_enc_ctx_cfg_set_encoded_img_callback(contextConfig, callback, in.between(0, 1)));
  velzo_j2k_enc_ctx* context = nullptr;
  succeeded(velzo_j2k_enc_ctx_create(contextConfig, &context));
  return context;
}

void useContext(velzo_j2k_enc_ctx* context, Choices& in) {
  constexpr int kMaxImages = 4;
  std::optional<FuzzedConfig> config(std::in_place, context, in);
  // Declared after the configuration, so the images are finished and destroyed before it. Step 30,
  // though, may replace the configuration while images encoded with it are still queued.
  std::array<std::optional<FuzzedImage>, 2> images;
  int imageCount = 0;
  auto encodeNew = [&](std::optional<FuzzedImage>& image) {
    image.emplace(context, in).encode(*config);
    ++imageCount;
  };

  while (!in.exhausted() && imageCount < kMaxImages) {
    const int step = in.between(0, 31);
    auto& image = images[step % 2];
    // An empty slot takes precedence over the steps from 26 on: step 31 stops the context only if
    // images[1] holds an image, and otherwise encodes one there.
    if (step < 22) {
      config->change();
    } else if (step < 26 || !image) {
      encodeNew(image);
    } else if (step < 30) {
      const int call = in.between(0, 3);
      if (call == 0) image->encode(*config);
      if (call == 1) image->setInput();
      if (call == 2) image->setOutput();
      if (call == 3) image->finish();
    } else if (step == 30) {
      config.emplace(context, in);
    } else {
      succeeded(velzo_j2k_enc_ctx_stop(context));
    }
  }
  // Even an empty input encodes an image. An image already in the slot is finished and checked as
  // it is replaced.
  encodeNew(images[0]);
}

}  // namespace
}  // namespace velzo::test

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velzo::test;
  Choices in(data, size);
  BoundedAllocator allocator;
  if (in.oneIn(8)) allocator.refusedRequest = in.between(0, 400);

  if (velzo_j2k_enc_ctx* context = createFuzzedContext(in, allocator)) {
    useContext(context, in);
    check(velzo_j2k_enc_ctx_destroy(context));
  }
  if (allocator.liveBlocks != 0) throw std::runtime_error("memory was not given back");
  return 0;
}
