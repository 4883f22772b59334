// Every way for samples to come in and for a codestream to go out, and each way's failures.

#include <atomic>
#include <cstring>
#include <future>

#include "tests/api/scene.h"
#include "tests/support/codestream_check.h"
#include "tests/support/decoder.h"

namespace velzo::test {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

// What the callbacks of an image are to do, and what they saw.
struct Host {
  velzo_j2k_enc_img* image = nullptr;
  void* samples = nullptr;
  size_t size = 0;
  int result = 0;
  bool storesBuffer = true;

  // Atomic because the encoders' threads count here, and a callback wrongly made twice at the same
  // moment must still count as two.
  std::atomic<int> acquisitions = 0;
  std::atomic<int> releases = 0;
  Bytes copy;

  // The custom data block holds a Host*, put there by attach, and not a Host, hence the two
  // dereferences and the check against the size of a pointer. The Host itself must stay at one
  // address until its image is finished.
  static Host& of(void* data, size_t size) {
    EXPECT_EQ(size, sizeof(Host*));
    Host& host = **static_cast<Host**>(data);
    host.callLibrary();
    return host;
  }

  // These take the queue's lock and the image's.
  void callLibrary() {
    int status = 0;
    EXPECT_EQ(velzo_j2k_enc_img_get_status(image, 0, &status), 0);
    EXPECT_EQ(status, VELZO_J2K_ENC_IMG_STATUS_UNFINISHED);
    EXPECT_THAT(velzo_j2k_enc_img_destroy(image),
                isRefusal(kInvalidState, "Cannot delete image because it is being coded."));
  }

  static int acquire(void* data, size_t dataSize, void** samples, size_t* size) {
    Host& host = of(data, dataSize);
    ++host.acquisitions;
    *samples = host.samples;
    *size = host.size;
    return host.result;
  }

  static void release(void* data, size_t dataSize, void* samples, size_t size) {
    Host& host = of(data, dataSize);
    ++host.releases;
    EXPECT_EQ(samples, host.samples);
    EXPECT_EQ(size, host.size);
    // Wiping the samples exposes a read after the release: it would find zeros, and the codestream
    // would no longer match the scene.
    std::memset(samples, 0, size);
  }

  static void provideBuffer(void* data, size_t dataSize, void** buffer, size_t size) {
    Host& host = of(data, dataSize);
    // The library fills this memory after the callback has returned, so copy must not be resized
    // again before the image is finished.
    host.copy.resize(size);
    if (host.storesBuffer) *buffer = host.copy.data();
  }
};

Recipe tiledRecipe() {
  Recipe recipe = smallRecipe();
  // The 40 by 24 picture falls into 3 by 2 tiles, as partial tiles count, and 6 tiles of 3
  // components give the fixture's eighteen tasks.
  recipe.tile = {16, 16};
  return recipe;
}

// Its image has eighteen tasks, for two encoders.
class InputOutput : public testing::Test {
 protected:
  InputOutput() { attach(image, &host); }

  // Success here means only that the image was accepted. What goes wrong with its samples or
  // buffers later shows in the image's status, which hasFailedWith waits for.
  void start() { check(velzo_j2k_enc_img_encode(image, config)); }

  // The reference codestream comes from another context, so a match with it also shows that the
  // bytes don't depend on how the encoders here share out the work.
  const Scene scene{tiledRecipe()};
  // A copy, since Host::release overwrites it while the scene must stay intact for the
  // comparisons.
  Bytes samples = scene.samples;
  ContextHandle context = createContext(describe({.threads = {2, 2}}));
  ConfigHandle config = createConfig(context, scene.recipe);
  ImageHandle image = createImage(context);
  Host host{image, samples.data(), samples.size()};
};

TEST_F(InputOutput, DirectSamplesAreReleasedOnceAfterTheirLastUse) {
  check(velzo_j2k_enc_img_set_samples(image, host.samples, host.size, Host::release));
  start();
  EXPECT_EQ(decode(codestreamOf(image)), scene.picture);
  EXPECT_EQ(host.releases, 1);
}

TEST_F(InputOutput, CallbackIsAskedOnceAndReplacesEarlierSamples) {
  const Bytes other(samples.size());
  check(velzo_j2k_enc_img_set_samples(image, other.data(), other.size(), nullptr));
  check(velzo_j2k_enc_img_set_samples_callback(image, Host::acquire, Host::release));
  start();
  EXPECT_EQ(codestreamOf(image), scene.codestream);
  EXPECT_EQ(host.acquisitions, 1);
  EXPECT_EQ(host.releases, 1);
}

TEST_F(InputOutput, PooledBufferIsReusedAndNeverReachesAReleaseCallback) {
  check(velzo_j2k_enc_img_set_samples_callback(image, Host::acquire, Host::release));
  void* larger = nullptr;
  void* buffer = nullptr;
  // Asks for 11520 bytes, then for 5760: the second request fits into the first block, so the same
  // address comes back. Taking a pooled buffer also replaces the callbacks set just above.
  check(velzo_j2k_enc_img_get_samples_buffer(image, 2 * samples.size(), &larger));
  check(velzo_j2k_enc_img_get_samples_buffer(image, samples.size(), &buffer));
  EXPECT_EQ(buffer, larger);
  std::memcpy(buffer, samples.data(), samples.size());
  start();
  EXPECT_EQ(codestreamOf(image), scene.codestream);
  EXPECT_EQ(host.acquisitions + host.releases, 0);

  // The first image still exists at this point, so its buffer must have gone back to the context
  // when the coding ended, without waiting for the image to be destroyed.
  const ImageHandle next = createImage(context);
  check(velzo_j2k_enc_img_get_samples_buffer(next, samples.size(), &buffer));
  EXPECT_EQ(buffer, larger);
}

TEST_F(InputOutput, PooledBufferThatCannotGrowIsGone) {
  void* buffer = nullptr;
  check(velzo_j2k_enc_img_get_samples_buffer(image, samples.size(), &buffer));
  // The failed request doesn't leave the earlier buffer in place. The image then has no input at
  // all, which encode accepts and the coding reports.
  EXPECT_EQ(velzo_j2k_enc_img_get_samples_buffer(image, SIZE_MAX, &buffer), kOutOfMemory);
  start();
  EXPECT_THAT(image, hasFailedWith(kInvalidState,
                                   "Cannot acquire input samples buffer because neither pointer to "
                                   "data nor data callback was provided."));
}

TEST_F(InputOutput, UnusableCallbackResultFailsTheImage) {
  const struct {
    void* samples;
    size_t size;
    int result;
    // A release is owed only for samples that the library took over. A nonzero result, a null
    // pointer or a size of 0 gives it nothing to release, while the 5759 bytes are a real buffer,
    // merely one byte short of 40 * 24 * 3 * 2 = 5760.
    int releases;
    std::string message;
  } cases[] = {
      {samples.data(), samples.size(), 7, 0, "Callback for acquiring of input samples failed."},
      {nullptr, samples.size(), 0, 0,
       "Cannot acquire input samples buffer because callback returned NULL data."},
      {samples.data(), 0, 0, 0,
       "Cannot acquire input samples buffer because callback returned empty data."},
      {samples.data(), 5759, 0, 1,
       "Sample formats which requires 5760 bytes are invalid for image with input samples of size "
       "5759 bytes."},
  };
  for (const auto& [data, size, result, releases, message] : cases) {
    const ImageHandle failing = createImage(context);
    Host own{failing, data, size, result};
    attach(failing, &own);
    check(velzo_j2k_enc_img_set_samples_callback(failing, Host::acquire, Host::release));
    check(velzo_j2k_enc_img_encode(failing, config));
    // This wait also protects own: the callbacks reach it by its address, and it ends with this
    // round of the loop.
    EXPECT_THAT(failing, hasFailedWith(kInvalidState, message));
    EXPECT_EQ(own.acquisitions, 1);
    EXPECT_EQ(own.releases, releases);
  }
}

TEST_F(InputOutput, MisalignedSamplesFailAndAreReleased) {
  // The extra byte leaves room for all 5760 bytes after the shift by one. It must be added before
  // data() is read, as push_back may move the vector. The vector's storage is aligned for 2-byte
  // samples, so data() + 1 is not.
  samples.push_back(0);
  host.samples = samples.data() + 1;
  check(velzo_j2k_enc_img_set_samples(image, host.samples, host.size, Host::release));
  start();
  EXPECT_THAT(image, hasFailedWith(kInvalidState,
                                   "Input samples buffer must be aligned to 2 bytes because the "
                                   "format for component #0 requires it."));
  EXPECT_EQ(host.releases, 1);
}

TEST_F(InputOutput, DeviceSamplesNeedADeviceEncoder) {
  EXPECT_THAT(velzo_j2k_enc_img_set_samples_cuda(image, 0, host.samples, host.size, nullptr),
              isRefusal(kUnsupported,
                        "Cannot configure input samples in CUDA buffer because argument "
                        "'device_id' doesn't match the configured CUDA device in encoder. Single "
                        "CUDA encoder must be configured."));
  // Reports success without writing an output. The setter accepts it, because the device is known
  // only once the callback has run, so this mismatch fails the image and not the call.
  auto acquire = [](void*, size_t, int32_t*, void**, size_t*) { return 0; };
  check(velzo_j2k_enc_img_set_samples_callback_cuda(image, acquire, nullptr));
  start();
  EXPECT_THAT(image, hasFailedWith(kUnsupported, HasSubstr("returned 'device_id' doesn't match")));
}

TEST_F(InputOutput, CallersBufferAndCallbackBothReceiveTheCodestream) {
  // Exactly as large as the codestream, which must be enough.
  Bytes buffer(scene.codestream.size());
  check(velzo_j2k_enc_img_set_samples(image, host.samples, host.size, nullptr));
  check(velzo_j2k_enc_img_set_cstream_buffer(image, buffer.data(), buffer.size()));
  check(velzo_j2k_enc_img_set_cstream_callback(image, Host::provideBuffer));
  start();
  EXPECT_EQ(codestreamOf(image), scene.codestream);
  EXPECT_EQ(buffer, scene.codestream);
  EXPECT_EQ(host.copy, scene.codestream);

  size_t size = 0;
  check(velzo_j2k_enc_img_get_cstream(image, nullptr, &size));
  EXPECT_EQ(size, buffer.size());
}

TEST_F(InputOutput, CodestreamCallbackWithoutABufferFailsTheImage) {
  host.storesBuffer = false;
  check(velzo_j2k_enc_img_set_samples(image, host.samples, host.size, nullptr));
  check(velzo_j2k_enc_img_set_cstream_callback(image, Host::provideBuffer));
  start();
  const std::string message =
      "Cannot acquire output codestream buffer because callback returned NULL data.";
  EXPECT_THAT(image, hasFailedWith(kInvalidState, message));
  size_t size = 0;
  // The refusal wraps the image's own message, so the cause also reaches a caller who never asked
  // for the image's status.
  EXPECT_THAT(velzo_j2k_enc_img_get_cstream(image, nullptr, &size),
              isRefusal(kInvalidState, "Image wasn't succesfully encoded (" + message + ")."));
}

TEST_F(InputOutput, DamagedCustomDataStopsTheCallbacks) {
  auto overrun = [](void* data, size_t dataSize, void** buffer, size_t* size) {
    const int result = Host::acquire(data, dataSize, buffer, size);
    // Flips a bit in the byte just behind the block, after Host::acquire has used the block as
    // usual. The library must notice once the callback returns, and it then leaves out the release
    // callback, which would be given the damaged block.
    static_cast<uint8_t*>(data)[dataSize] ^= 1;
    return result;
  };
  check(velzo_j2k_enc_img_set_samples_callback(image, overrun, Host::release));
  start();
  EXPECT_THAT(image, hasFailedWith(kInvalidState, StartsWith("Custom data are invalid.")));
  EXPECT_EQ(host.releases, 0);
}

// The block stays where the callbacks were given it until the image is finished.
TEST_F(InputOutput, CustomDataKeepsItsSizeWhileTheImageIsCoded) {
  auto reallocateMeanwhile = [](void* data, size_t dataSize, void** samples, size_t* size) {
    velzo_j2k_enc_img* const image = Host::of(data, dataSize).image;
    // std::launch::async forces a second thread; a deferred task would run inside wait() on the
    // callback's own thread. The callback blocks until that thread is done, so the two would
    // deadlock if the library held the image's lock during the callback.
    std::async(std::launch::async, [&] {
      void* block = nullptr;
      EXPECT_THAT(velzo_j2k_enc_img_allocate_custom_data(image, 2 * dataSize, &block),
                  isRefusal(kInvalidState,
                            "Cannot allocate custom data of another size because "
                            "the image is being coded."));
      check(velzo_j2k_enc_img_allocate_custom_data(image, dataSize, &block));
      EXPECT_EQ(block, data);
    }).wait();
    return Host::acquire(data, dataSize, samples, size);
  };
  check(velzo_j2k_enc_img_set_samples_callback(image, reallocateMeanwhile, Host::release));
  start();
  EXPECT_EQ(codestreamOf(image), scene.codestream);
  EXPECT_EQ(host.releases, 1);

  void* block = nullptr;
  // Once the image is finished, the size that was refused during the coding is accepted.
  check(velzo_j2k_enc_img_allocate_custom_data(image, 2 * sizeof(Host*), &block));
}

TEST(ImageCallbacks, CannotWaitForTheirOwnThread) {
  const Scene scene;
  // Static, so that the lambdas below can use them without a capture and still convert to function
  // pointers. The two pointers only borrow from the handles in the loop.
  static velzo_j2k_enc_ctx* context;
  static velzo_j2k_enc_img* image;
  static Bytes samples, copy;
  static int calls;
  static auto misbehave = [] {
    auto isRefused = [](const char* start) { return isRefusal(kInvalidState, StartsWith(start)); };
    int status = 0;
    velzo_j2k_enc_img* next = nullptr;
    // Waiting in these calls would block the very thread that the image needs, so they have to be
    // refused at once or the test would hang.
    EXPECT_THAT(velzo_j2k_enc_ctx_stop(context), isRefused("Cannot stop encoder context"));
    EXPECT_THAT(velzo_j2k_enc_ctx_destroy(context), isRefused("Cannot stop encoder context"));
    EXPECT_THAT(velzo_j2k_enc_img_get_status(image, 1, &status),
                isRefused("Cannot wait for image"));
    EXPECT_THAT(velzo_j2k_enc_ctx_execute(context, image, 1, {}),
                isRefused("Cannot wait for image"));
    EXPECT_THAT(velzo_j2k_enc_ctx_execute(context, nullptr, 0, {}), isRefused("Cannot execute"));
    EXPECT_THAT(velzo_j2k_enc_ctx_get_encoded_img(context, 1, &next, {}),
                isRefused("Cannot wait for encoded image"));
    ++calls;
  };
  auto acquire = [](void*, size_t, void** data, size_t* size) {
    misbehave();
    *data = samples.data();
    *size = samples.size();
    return 0;
  };
  auto provideBuffer = [](void*, size_t, void** buffer, size_t size) {
    misbehave();
    copy.resize(size);
    *buffer = copy.data();
  };

  // On the encoder's threads, and on the one that stops the context.
  for (int threads : {2, int{VELZO_J2K_ENC_THREADS_LENT}}) {
    const ContextHandle ownedContext = createContext(describe({.threads = {threads}}));
    const ImageHandle ownedImage = createImage(ownedContext);
    context = ownedContext;
    image = ownedImage;
    samples = scene.samples;
    calls = 0;
    check(velzo_j2k_enc_img_set_samples_callback(image, acquire, [](auto...) { misbehave(); }));
    check(velzo_j2k_enc_img_set_cstream_callback(image, provideBuffer));
    check(velzo_j2k_enc_img_encode(image, createConfig(context, scene.recipe)));
    // With lent threads the image makes no progress before this call: the stopping thread does the
    // work and runs the callbacks. The codestream is therefore fetched only afterwards.
    check(velzo_j2k_enc_ctx_stop(context));
    EXPECT_EQ(codestreamOf(image), scene.codestream);
    // One call each from acquire, the release callback and provideBuffer.
    EXPECT_EQ(calls, 3);
  }
}

TEST(Output, BufferThatIsTooSmallFailsOnlyItsImage) {
  Recipe limited = smallRecipe();
  limited.limits = {{1500}};
  Recipe fast = limited;
  fast.fastMode = true;
  const ContextHandle context = createCpuContext(1);
  for (const Scene& scene : {Scene(), Scene(limited), Scene(fast)}) {
    const ConfigHandle config = createConfig(context, scene.recipe);
    // The test relies on each scene's codestream being longer than 200 bytes, or the second buffer
    // would be large enough. The last buffer is a single byte short.
    for (size_t size : {size_t{1}, size_t{200}, scene.codestream.size() - 1}) {
      Bytes buffer(size);
      const ImageHandle image = createImage(context);
      check(velzo_j2k_enc_img_set_samples(image, scene.samples.data(), scene.samples.size(), {}));
      check(velzo_j2k_enc_img_set_cstream_buffer(image, buffer.data(), size));
      check(velzo_j2k_enc_img_encode(image, config));
      EXPECT_THAT(image, hasFailedWith(
                             kInvalidState,
                             "Cannot resize output codestream buffer from " + std::to_string(size) +
                                 " to " + std::to_string(scene.codestream.size()) +
                                 " bytes because there is not enough space in user-provided "
                                 "buffer."));
      // Uses the context and configuration of the failed image again, to show that nothing of the
      // failure stays behind in them.
      EXPECT_EQ(encode(context, config, scene.samples), scene.codestream);
    }
  }
}

TEST(Output, ChunksAreJoinedInOrder) {
  // The headers alone are many times the input, half of which is the first chunk.
  const Scene scene({.layout = Layout::planar(5, 3, 1, 8), .lossless = true, .tile = {2, 2}},
                    Content::Noise);
  // The 5 by 3 picture is 15 bytes in 3 by 2 = 6 tiles, each with headers of its own. The scene's
  // codestream is itself under test here, so it is decoded and not compared with another.
  EXPECT_EQ(decode(scene.codestream), scene.picture);
}

TEST(Output, ChunksBeyondFourMebibytesAreJoinedInOrder) {
  // The first chunk is half the input, 1025 bytes; each one after it triples the output until that
  // is past 4 MiB, at 4198400 bytes, and from then on doubles it. The comments are over 4 MiB, and
  // no two of their stretches alike, so that a chunk out of place shows.
  const Scene scene({.layout = Layout::planar(41, 50, 1, 8), .lossless = true});
  const ContextHandle context = createCpuContext(2);
  const ConfigHandle config = createConfig(context, scene.recipe);
  constexpr uint16_t kCom = 0xFF64;  // T.800 A.9.2
  constexpr int kComments = 66;
  // The segment's length field counts itself and the registration value, 2 bytes each, so this
  // text makes 65534, which 16 bits can hold. The 66 texts come to 4324980 bytes, enough by
  // themselves to pass 4198400.
  constexpr size_t kLongestComment = 65530;
  std::vector<std::string> comments;
  for (int index = 0; index < kComments; ++index) {
    std::string& text = comments.emplace_back(kLongestComment, ' ');
    uint32_t state = index + 1;
    for (char& letter : text) {
      state = state * 1664525 + 1013904223;  // A congruential generator, of period 2^32.
      // Takes the top 8 bits, as the low bits of such a generator repeat after short periods; 255
      // % 26 = 21 gives 'v'. With letters only, no zero byte can end c_str() early.
      letter = static_cast<char>('a' + (state >> 24) % 26);
    }
    check(velzo_j2k_enc_cfg_add_comment(config, text.c_str()));
  }

  const Bytes codestream = encode(context, config, scene.samples);
  // An assertion, because a shorter codestream could pass the checks below without ever reaching
  // the chunks that this test is for.
  ASSERT_GT(codestream.size(), 4198400);
  EXPECT_EQ(decode(codestream), scene.picture);
  const CodestreamInfo info = checkCodestream(codestream);
  // The library's own comment comes first.
  const auto written = info.segments.equal_range(kCom);
  // The loop below steps through the range without looking for its end, so the count, 1 + 66 = 67,
  // has to be right first.
  ASSERT_EQ(std::distance(written.first, written.second), 1 + kComments);
  auto segment = std::next(written.first);
  for (const std::string& text : comments) {
    // Behind the registration value, the text alone.
    const Bytes& parameters = (segment++)->second;
    const std::string_view stored(reinterpret_cast<const char*>(parameters.data()) + 2,
                                  parameters.size() - 2);
    // A plain comparison, since EXPECT_EQ would print both texts of 65530 letters on a mismatch.
    EXPECT_TRUE(stored == text);
  }
}

TEST(Input, EveryAddressMustLieInTheBuffer) {
  // Offset and strides count 16-bit samples, not bytes. A sample is at offset + x * strideX + y *
  // strideY, with x up to 7 and y up to 3. So gray(31, -1, -8) runs from 31 down to 31 - 7 - 24 =
  // 0 and needs 32 * 2 = 64 bytes, while gray(23, 1, -8) starts its last row at 23 - 24 = -1,
  // before the buffer.
  auto gray = [](uint64_t offset, int64_t strideX, int64_t strideY) {
    Layout layout = Layout::planar(8, 4, 1, 16);
    layout.formats[0].offset = offset;
    layout.formats[0].stride_x = strideX;
    layout.formats[0].stride_y = strideY;
    return layout;
  };
  Layout oddChroma = Layout::planar(5, 1, 1, 8);
  // Subsampling by 2 rounds up: 5 columns give 3 samples, so 3 bytes are needed and 2 are too few.
  oddChroma.formats[0].sampling_factor_x = 2;
  // A v210 row is padded to whole groups of 48 pixels in 128 bytes: 50 pixels take 256 bytes, and
  // 3 rows take 768.
  const Layout v210 = Layout::predefined(VELZO_J2K_ENC_422_U10_V210, 50, 3);
  // A requirement beyond 64 bits is reported as the largest value. Wrapped arithmetic would let
  // such layouts through: 3 * 0x5555555555555556 leaves 2 in 64 bits, and an offset of UINT64_MAX
  // plus 7 + 24 leaves 30, and both seem to lie within the buffer.
  const std::string overflow = std::to_string(UINT64_MAX);
  const struct {
    Layout layout;
    size_t size;
    std::string required;  // Empty if the buffer will do.
  } cases[] = {
      {gray(31, -1, -8), 64, ""},
      {gray(31, -1, -8), 63, "64"},
      {gray(23, 1, -8), 64, "66"},
      {gray(0, 1, INT64_MAX), 64, overflow},
      {gray(0, 1, INT64_MIN), 64, overflow},
      {gray(0, 1, 0x5555555555555556), 64, overflow},
      {gray(UINT64_MAX, 1, 8), 64, overflow},
      {gray(0, 1, int64_t{1} << 50), 64, std::to_string((int64_t{6} << 50) + 16)},
      {oddChroma, 3, ""},
      {oddChroma, 2, "3"},
      {v210, 768, ""},
      {v210, 767, "768"},
      {Layout::planar(60000, 60000, 1, 8), 64, "3600000000"},
  };
  const ContextHandle context = createCpuContext();
  for (const auto& [layout, size, required] : cases) {
    const Bytes samples(size);
    const ImageHandle image = submit(context, createConfig(context, {.layout = layout}), samples);
    const std::string message = "Sample formats which requires " + required +
                                " bytes are invalid for image with input samples of size " +
                                std::to_string(size) + " bytes.";
    // With status 0 the matcher leaves its text empty, so the first branch stands for success. It
    // is given a std::string because both branches must have the same matcher type.
    EXPECT_THAT(image, required.empty() ? hasFailedWith(0, std::string())
                                        : hasFailedWith(kInvalidState, message));
  }
}

// A sample lies in bits bit_shift to bit_shift + bit_depth - 1 of its container, and the other
// bits of the buffer hold noise.
TEST(Input, EverySampleMustLieInItsContainer) {
  const struct {
    // A sample fits if shift + depth is at most the container's width: 4 + 12 = 16 does for 16
    // bits, 5 + 12 = 17 does not. With shift 32 even a single bit lies outside a 32-bit container.
    int dataType, shift, depth;
    std::string container;  // Empty if the sample fits.
  } cases[] = {
      {VELZO_J2K_ENC_DATA_TYPE_8BIT, 1, 8, "8-bit"},
      {VELZO_J2K_ENC_DATA_TYPE_16BIT_LE, 5, 12, "16-bit (little endian)"},
      {VELZO_J2K_ENC_DATA_TYPE_16BIT_BE, 5, 12, "16-bit (big endian)"},
      {VELZO_J2K_ENC_DATA_TYPE_32BIT_LE, 28, 8, "32-bit (little endian)"},
      {VELZO_J2K_ENC_DATA_TYPE_32BIT_BE, 32, 1, "32-bit (big endian)"},
      {VELZO_J2K_ENC_DATA_TYPE_8BIT, 4, 4, ""},
      {VELZO_J2K_ENC_DATA_TYPE_16BIT_LE, 4, 12, ""},
      {VELZO_J2K_ENC_DATA_TYPE_32BIT_LE, 20, 12, ""},
      {VELZO_J2K_ENC_DATA_TYPE_32BIT_BE, 1, 31, ""},
  };
  const ContextHandle context = createCpuContext();
  for (const auto& [dataType, shift, depth, container] : cases) {
    SCOPED_TRACE(testing::Message()
                 << "data type " << dataType << ", shift " << shift << ", depth " << depth);
    // The first component fits, so the refusal must name the second. Each has bytes of its own.
    const Layout layout{.width = 9,
                        .height = 5,
                        .formats = {{VELZO_J2K_ENC_DATA_TYPE_8BIT, 0, 1, 9, 8, 0, 0, 1, 1},
                                    {dataType, 48, 1, 9, depth, shift, 0, 1, 1}}};
    const Recipe recipe{.layout = layout, .lossless = true, .resolutions = 1};
    const ConfigHandle config = createConfig(context, recipe);
    const Picture picture = draw(layout, Content::Noise);
    const Bytes samples = pack(picture, layout);
    if (container.empty()) {
      check(velzo_j2k_enc_cfg_validate(config));
      // The recipe is lossless, so equality shows that the noise in the other bits was kept out of
      // the samples.
      EXPECT_EQ(decode(encode(context, config, samples)), picture);
      continue;
    }
    const auto refused =
        isRefusal(kInvalidArgument, "Component #1 with bit depth " + std::to_string(depth) +
                                        " and bit shift " + std::to_string(shift) +
                                        " reaches past its " + container + " container.");
    EXPECT_THAT(velzo_j2k_enc_cfg_validate(config), refused);
    const ImageHandle image = createImage(context);
    check(velzo_j2k_enc_img_set_samples(image, samples.data(), samples.size(), nullptr));
    EXPECT_THAT(velzo_j2k_enc_img_encode(image, config), refused);
  }
}

TEST(CustomData, IsKeptReplacedAndGuarded) {
  const Scene scene;
  const ContextHandle context = createCpuContext();
  const ConfigHandle config = createConfig(context, scene.recipe);
  const ImageHandle image = createImage(context);
  check(velzo_j2k_enc_img_set_samples(image, scene.samples.data(), scene.samples.size(), nullptr));

  auto exercise = [&](auto* owner, auto allocate, auto get) {
    // Start values that are neither null nor 0, so that the check below fails unless get writes
    // both.
    void* data = owner;
    size_t size = 1;
    check(get(owner, &data, &size));
    EXPECT_EQ(std::pair(data, size), std::pair(static_cast<void*>(nullptr), size_t{0}));

    void* first = nullptr;
    check(allocate(owner, 5, &first));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 256, 8u);
    std::memcpy(first, "abcd", 5);
    // A size of 0 is refused and must leave the block alone: the next call asks for 5 bytes again
    // and still finds the text.
    EXPECT_EQ(allocate(owner, 0, &data), kInvalidArgument);
    check(allocate(owner, 5, &data));
    EXPECT_STREQ(static_cast<char*>(data), "abcd");

    const auto damaged = isRefusal(
        kInvalidState, "Custom data are invalid. Writing outside of allocated data was detected.");
    // Index -1 is the byte in front of the block and 5 the one behind it. The second XOR restores
    // the byte, or the next round and the later encoding would be refused as well.
    for (int index : {-1, 5}) {
      static_cast<char*>(data)[index] ^= 1;
      EXPECT_THAT(get(owner, &first, &size), damaged);
      // An image is refused for damage to its context's data as well as to its own, as exercise
      // runs once with each owner.
      EXPECT_THAT(velzo_j2k_enc_img_encode(image, config), damaged);
      static_cast<char*>(data)[index] ^= 1;
    }

    // Adding 8 to this size wraps to 0, so a sum left unchecked would ask for next to nothing.
    // Unlike the refused size 0, this failure drops the old block, and get reports null again.
    EXPECT_EQ(allocate(owner, SIZE_MAX - 7, &data), kOutOfMemory);
    check(get(owner, &data, nullptr));
    EXPECT_EQ(data, nullptr);
  };
  exercise(context.get(), velzo_j2k_enc_ctx_allocate_custom_data,
           velzo_j2k_enc_ctx_get_custom_data);
  exercise(image.get(), velzo_j2k_enc_img_allocate_custom_data, velzo_j2k_enc_img_get_custom_data);

  check(velzo_j2k_enc_img_encode(image, config));
  EXPECT_EQ(codestreamOf(image), scene.codestream);
}

}  // namespace
}  // namespace velzo::test
