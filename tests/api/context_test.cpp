// Creating, lending threads to, stopping and destroying contexts, and misusing them.

#include "tests/api/stream.h"
#include "tests/support/log_capture.h"

namespace velzo::test {
namespace {

using testing::ElementsAre;
using testing::EndsWith;
using testing::StartsWith;

// Spells out the whole refusal, so each check pins both the parameter name and the text; `rest`
// begins with the offending value. For "type" and "4 but value in range (0, 3)" it reads
// "Parameter 'type' has value 4 but value in range (0, 3) was expected."
auto isBadParameter(const std::string& name, const std::string& rest) {
  return isRefusal(kInvalidArgument,
                   "Parameter '" + name + "' has value " + rest + " was expected.");
}
auto isNull(const std::string& name) { return isBadParameter(name, "NULL but not-NULL value"); }
auto isZero(const std::string& name) { return isBadParameter(name, "0 but non-zero value"); }
// The 2 is part of the expected text, so a call checked with this has to pass exactly 2 as its
// flag.
auto isNoFlag(const std::string& name) {
  return isBadParameter(name, "2 but value 0 (false) or 1 (true)");
}
// Matches only the end of the message. `type` must be spelled as the called function reports it:
// most calls below say "struct velzo_...", but creating a context reports its config without
// "struct".
auto isNoHandle(const std::string& type) {
  return isRefusal(kInvalidArgument, EndsWith(" but it doesn't point to a valid '" + type + "'."));
}

// One config takes all the refused calls and is then filled and used. A refused call that still
// took up an entry would make one of the eight valid additions at the end fail.
TEST(ContextConfig, RefusesWhatItCannotDescribe) {
  const ContextConfigHandle config = createContextConfig();
  EXPECT_THAT(velzo_j2k_enc_ctx_cfg_add_cpu(config, 70, 5, 0),
              isBadParameter("thread_count", "70 but value in range (0, 64)"));
  // A given thread count also caps the image limit: 9 images are too many for 8 threads. With 0
  // threads, as in the next call, the cap is 64 instead.
  EXPECT_THAT(velzo_j2k_enc_ctx_cfg_add_cpu(config, 8, 5, 9),
              isBadParameter("img_limit", "9 but value in range (0, 8)"));
  EXPECT_THAT(velzo_j2k_enc_ctx_cfg_add_cpu(config, 0, 0, 65),
              isBadParameter("img_limit", "65 but value in range (0, 64)"));
  // The calls with 70 and 9 pass this memory limit of 5 too, yet are refused for their ranges, so
  // the range checks have to come before this one.
  EXPECT_THAT(velzo_j2k_enc_ctx_cfg_add_cpu(config, 4, 5, 0),
              isRefusal(kInvalidArgument, "Memory limit for CPU encoder is not supported yet."));
  // kLent is -1. Here it is an ordinary value out of range, while velzo_j2k_enc_ctx_cfg_add_cpu
  // accepts it in the next test.
  EXPECT_THAT(velzo_j2k_enc_ctx_cfg_add_cpu_threads(config, kLent),
              isBadParameter("thread_count", "-1 but value in range (0, 64)"));
  EXPECT_THAT(velzo_j2k_enc_ctx_cfg_set_img_limit(config, -5),
              isBadParameter("img_limit", "-5 but zero or value greater than zero"));
  EXPECT_THAT(velzo_j2k_enc_ctx_cfg_add_cuda_device(config, -1, 0, 0),
              isBadParameter("device_id", "-1 but zero or value greater than zero"));
  // 999 passes the range check that stops -1 and fails only when the device itself is looked up,
  // hence the system error code. The check relies on the machine having no device of that number.
  EXPECT_THAT(velzo_j2k_enc_ctx_cfg_add_cuda_device(config, 999, 0, 0),
              isRefusal(VELZO_J2K_ENC_ERROR_SYSTEM, "Cannot get properties of CUDA device #999."));
  // Both handles are null, and the message has to name the platform, which is therefore checked
  // first.
  EXPECT_THAT(velzo_j2k_enc_ctx_cfg_add_opencl_device(config, nullptr, nullptr, 0, 0),
              isNull("platform_id"));
  EXPECT_THAT(velzo_j2k_enc_ctx_cfg_add_opencl_device_for_context(config, nullptr, nullptr, 0, 0),
              isNull("context"));
  EXPECT_THAT(velzo_j2k_enc_ctx_cfg_set_encoded_img_callback(config, nullptr, 2),
              isNoFlag("preserve_order"));
  EXPECT_THAT(velzo_j2k_enc_ctx_cfg_set_preprocessor_opencl(config, nullptr, nullptr, nullptr),
              isNull("run_callback"));

  // Lambdas without captures convert to the plain function pointers that the setters take. The
  // first two setters get only one of the pair, so that the message must name the other; the CUDA
  // setter gets both, so its refusal cannot be about a null.
  auto allocate = [](void*, size_t, void**) { return 1; };
  auto deallocate = [](void*, void*) {};
  EXPECT_THAT(velzo_j2k_enc_ctx_cfg_set_allocator(config, allocate, nullptr, nullptr),
              isNull("deallocate_callback"));
  EXPECT_THAT(velzo_j2k_enc_ctx_cfg_set_allocator_opencl(config, nullptr, deallocate, nullptr),
              isNull("allocate_callback"));
  EXPECT_THAT(
      velzo_j2k_enc_ctx_cfg_set_allocator_cuda(config, allocate, deallocate, nullptr),
      isRefusal(kUnsupported, "Custom allocation of memory in CUDA device isn't supported yet."));

  // Eight CPU entries are the most a config holds, so the ninth below is refused although its
  // arguments are valid.
  for (int entry = 0; entry < 8; ++entry) check(velzo_j2k_enc_ctx_cfg_add_cpu_threads(config, 1));
  EXPECT_THAT(velzo_j2k_enc_ctx_cfg_add_cpu(config, 1, 0, 0),
              isRefusal(kUnsupported, "Cannot add anymore CPU encoder."));
  // The refusals must not have spoiled the config: a context can still be made from it.
  createContext(config);
}

TEST(Context, CreationRefusesImpossibleEncoders) {
  velzo_j2k_enc_ctx* context = nullptr;
  // With lent threads neither limit is refused when the encoder is added, not even 256, which is
  // over the cap of 64 that applies to 0 threads. The refusal comes only when the context is
  // created and its pool is sized.
  for (uint32_t limit : {33, 256}) {
    const ContextConfigHandle config = describe({});
    check(velzo_j2k_enc_ctx_cfg_add_cpu(config, kLent, 0, limit));
    EXPECT_THAT(velzo_j2k_enc_ctx_create(config, &context),
                isRefusal(kInvalidArgument, StartsWith("Cannot create pool of EncodingContext of "
                                                       "size " +
                                                       std::to_string(limit))));
  }

  const ContextConfigHandle config = describe({});
  // This setter accepts the callback without knowing the devices. The conflict shows only at
  // creation, because no CUDA device was added to this config.
  check(velzo_j2k_enc_ctx_cfg_set_preprocessor_cuda(config, nullptr, nullptr, [](auto...) {}));
  EXPECT_THAT(velzo_j2k_enc_ctx_create(config, &context),
              isRefusal(kUnsupported,
                        "CUDA postprocessor is supported only when single CUDA device is "
                        "configured."));
  // Three refused creations must have left the output pointer untouched.
  EXPECT_EQ(context, nullptr);
}

TEST(Context, DefaultEncodersShareOutEveryProcessor) {
  LogCapture log(VELZO_J2K_ENC_LOG_INFO);
  const ContextHandle context = createContext(nullptr);
  const std::vector<std::string> lines = log.takeMessages();
  // An assertion that ends the test, because the code below takes the first three lines and reads
  // lines[3]. Five is the least possible: four opening messages and one encoder.
  ASSERT_GE(lines.size(), 5u);
  EXPECT_THAT(
      std::vector(lines.begin(), lines.begin() + 3),
      ElementsAre("New instance of encoder context was created.",
                  "No configuration for encoder context specified, using default configuration.",
                  "No encoder specified in configuration for encoder context, creating default CPU "
                  "encoder."));

  // Adds up the threads of the encoders actually created, so that the test needs no knowledge of
  // the machine. Groups of 4, 4 and 2, for example, would give 10.
  int threads = 0;
  for (const std::string& line : lines) {
    int own = 0;
    // sscanf returns 1 only if the literal text matched and a number followed, which skips the
    // lines about anything else.
    if (std::sscanf(line.c_str(), "Created CPU encoder (threads: %d", &own) != 1) continue;
    EXPECT_LE(own, 4);
    EXPECT_THAT(line, EndsWith(", image-limit: 2)."));
    threads += own;
  }
  // The core count in the message must equal the sum of the threads, so no processor is left out
  // and none is given to two encoders.
  EXPECT_EQ(lines[3],
            "Default number of threads specified, creating CPU encoder for each group of 4 threads "
            "to best utilize " +
                std::to_string(threads) + " cores.");

  EXPECT_THAT(velzo_j2k_enc_ctx_execute(context, nullptr, 1, nullptr),
              isRefusal(kUnsupported,
                        "Waiting for CPU encoding task to be executed is supported only when "
                        "single CPU decoder is present."));
}

TEST(Context, LogsTheLifeOfAnImageUnderItsHandles) {
  const Scene scene;
  const ContextHandle context = createCpuContext();
  const ConfigHandle config = createConfig(context, scene.recipe);
  // Capturing starts after the context and the config exist, which keeps the messages of their
  // creation out of the capture.
  LogCapture log(VELZO_J2K_ENC_LOG_DEBUG);
  ImageHandle image = submit(context, config, scene.samples);
  // Kept because the handle is empty after the reset, while the captured lines still have to be
  // compared with it. The address is only compared, never followed.
  void* const handle = image.get();
  // The codestream itself is not needed here; the encoding has to be over before the image is
  // reset, or the messages would not end with its destruction.
  codestreamOf(image);
  image.reset();

  std::vector<std::string> lines;
  for (const LogCapture::Line& line : log.take()) {
    // Lines about other kinds of object would break the exact list expected below.
    if (line.kind != VELZO_J2K_ENC_LOG_KIND_IMG) continue;
    EXPECT_EQ(std::pair(line.context, line.object), std::pair(context.get(), handle));
    lines.push_back(line.message);
  }
  // The list is exact in content and order: the samples are released before success is reported.
  // The 5760 bytes are 40 x 24 pixels of 6 bytes each.
  EXPECT_THAT(
      lines,
      ElementsAre("New instance of encoder image was created.",
                  StartsWith("Image (40x24) was requested to be encoded (encoding configuration "),
                  "Image encoding started.", "Image input samples acquired (5760 bytes).",
                  "Releasing image input samples (5760 bytes).",
                  "Image encoding successfully completed (" +
                      std::to_string(scene.codestream.size()) + " bytes).",
                  "Destroying image."));
}

// The foreign handles are live objects of the wrong type, not wild pointers, so each call must
// recognise what kind of object it was given.
TEST(Context, RefusesBadArgumentsAndForeignHandles) {
  const ContextHandle context = createCpuContext();
  const ImageHandle image = createImage(context);
  velzo_j2k_enc_ctx* newContext = nullptr;
  velzo_j2k_enc_img* newImage = nullptr;
  // Its own address makes it non-null without a separate buffer, so it can stand for samples, for
  // a codestream buffer and for an output argument.
  void* pointer = &pointer;
  int number = 0;

  void* const foreign = context.get();
  // Both arguments are bad and the null output is the one reported, so it is checked first. The
  // next call passes a real output pointer in order to reach the check of the handle.
  EXPECT_THAT(velzo_j2k_enc_ctx_create(static_cast<velzo_j2k_enc_ctx_cfg*>(foreign), nullptr),
              isNull("ctx"));
  EXPECT_THAT(velzo_j2k_enc_ctx_create(static_cast<velzo_j2k_enc_ctx_cfg*>(foreign), &newContext),
              isNoHandle("velzo_j2k_enc_ctx_cfg"));
  EXPECT_THAT(velzo_j2k_enc_ctx_cfg_destroy(static_cast<velzo_j2k_enc_ctx_cfg*>(foreign)),
              isNoHandle("struct velzo_j2k_enc_ctx_cfg"));
  // The flag 2 is invalid as well, but the image handle is checked first. Further down the same
  // flag with a null image, which is allowed, does reach the flag check.
  EXPECT_THAT(velzo_j2k_enc_ctx_execute(context, static_cast<velzo_j2k_enc_img*>(foreign), 2, {}),
              isNoHandle("struct velzo_j2k_enc_img"));
  EXPECT_THAT(velzo_j2k_enc_img_encode(image, static_cast<velzo_j2k_enc_cfg*>(foreign)),
              isNoHandle("struct velzo_j2k_enc_cfg"));
  EXPECT_THAT(velzo_j2k_enc_ctx_stop(reinterpret_cast<velzo_j2k_enc_ctx*>(image.get())),
              isNoHandle("struct velzo_j2k_enc_ctx"));

  EXPECT_THAT(velzo_j2k_enc_ctx_is_saturated(context, 4, &number),
              isBadParameter("type", "4 but value in range (0, 3)"));
  EXPECT_THAT(velzo_j2k_enc_ctx_execute(context, nullptr, 2, nullptr), isNoFlag("blocking"));
  // Here the flag is checked before the null image pointer, so the following call needs a valid
  // flag to get to "img".
  EXPECT_THAT(velzo_j2k_enc_ctx_get_encoded_img(context, 2, nullptr, {}), isNoFlag("blocking"));
  EXPECT_THAT(velzo_j2k_enc_ctx_get_encoded_img(context, 1, nullptr, {}), isNull("img"));
  EXPECT_THAT(velzo_j2k_enc_img_create(nullptr, &newImage), isNull("ctx"));
  EXPECT_THAT(velzo_j2k_enc_img_create(context, nullptr), isNull("img"));
  EXPECT_THAT(velzo_j2k_enc_img_set_samples(image, nullptr, 0, nullptr), isNull("samples"));
  EXPECT_THAT(velzo_j2k_enc_img_set_samples(image, pointer, 0, nullptr), isZero("samples_size"));
  EXPECT_THAT(velzo_j2k_enc_img_set_samples_callback_opencl(image, nullptr, {}),
              isNull("callback"));
  EXPECT_THAT(velzo_j2k_enc_img_get_samples_buffer(image, 0, {}), isZero("samples_buffer_size"));
  EXPECT_THAT(velzo_j2k_enc_img_set_cstream_buffer(image, pointer, 0),
              isZero("cstream_buffer_size"));
  EXPECT_THAT(velzo_j2k_enc_img_get_status(image, 1, nullptr), isNull("img_status"));
  EXPECT_THAT(velzo_j2k_enc_img_get_cstream(image, &pointer, nullptr), isNull("cstream_size"));
  // Asks with the blocking flag set: a wait for an image that was never queued must be refused,
  // not begun. The null output above is reported before this state.
  EXPECT_THAT(velzo_j2k_enc_img_get_status(image, 1, &number),
              isRefusal(kInvalidState, "Image encoding wasn't started yet."));
}

TEST(Context, QueuedImageCannotBeChangedOrQueuedAgain) {
  const Scene scene;
  // Without threads of its own the context does nothing until one is lent, so the image surely
  // stays queued through all the checks up to the stop. A worker could finish it at any moment and
  // change the messages.
  const ContextHandle context = createThreadlessContext();
  const ConfigHandle config = createConfig(context, scene.recipe);
  const ImageHandle image = submit(context, config, scene.samples);

  void* pointer = &pointer;
  size_t size = 0;
  const char* error = nullptr;
  auto isFixed = [](const std::string& what) {
    return isRefusal(kInvalidState, "Cannot configure " + what + ".");
  };
  // The arguments of these calls are valid, non-null and non-zero, so that only the state of the
  // image can be the reason for refusal.
  EXPECT_THAT(velzo_j2k_enc_img_set_samples(image, pointer, 1, {}), isFixed("image input samples"));
  EXPECT_THAT(velzo_j2k_enc_img_get_samples_buffer(image, 1, &pointer),
              isFixed("image input samples"));
  EXPECT_THAT(velzo_j2k_enc_img_set_samples_callback(
                  image, [](auto...) { return 1; }, nullptr),
              isFixed("callback for image input samples"));
  EXPECT_THAT(velzo_j2k_enc_img_set_cstream_buffer(image, pointer, 1),
              isFixed("buffer for image output codestream"));
  EXPECT_THAT(velzo_j2k_enc_img_set_cstream_callback(image, [](auto...) {}),
              isFixed("callback for image output codestream buffer"));
  EXPECT_THAT(velzo_j2k_enc_img_get_cstream(image, &pointer, &size),
              isRefusal(kInvalidState, "Image wasn't encoded yet."));
  EXPECT_THAT(velzo_j2k_enc_img_get_error(image, &error),
              isRefusal(kInvalidState, "Image wasn't encoded yet."));

  // Changes the config after the image was queued. The codestream compared at the end must still
  // be that of the scene, so the image keeps the settings it had when it was passed to encode.
  check(velzo_j2k_enc_cfg_set_size(config, 4000, 4000));
  EXPECT_THAT(velzo_j2k_enc_img_encode(image, config),
              isRefusal(kInvalidState, "Image #1 was already added some queue."));
  // The same call now gets a different refusal, since a stopped queue is reported before an image
  // queued twice. With no worker around, the stop also encodes the waiting image on this thread.
  check(velzo_j2k_enc_ctx_stop(context));
  EXPECT_THAT(velzo_j2k_enc_img_encode(image, config),
              isRefusal(kInvalidState,
                        "Cannot add image because the ImageQueue has been already stopped."));

  // Results stay readable after the stop. Asking a successful image for its error is a refusal
  // too, not an empty text.
  EXPECT_EQ(codestreamOf(image), scene.codestream);
  EXPECT_THAT(velzo_j2k_enc_img_get_error(image, &error),
              isRefusal(kInvalidState, "Image was succesfully encoded and thus no error exists."));
}

TEST(Context, DestructionWaitsForEveryImageToBeDestroyed) {
  const Scene scene;
  // Declared before the images, so their handles are destroyed first at the end of the test and
  // the context last, as the rule tested here demands.
  const ContextHandle context = createCpuContext();
  const auto isInUse = isRefusal(
      kInvalidState, "Cannot destroy encoder context because some images weren't destroyed yet.");
  ImageHandle encoded = submit(context, createConfig(context, scene.recipe), scene.samples);
  ImageHandle idle = createImage(context);
  void* buffer = nullptr;
  // Makes the idle image hold input samples from the context's pool without ever being encoded.
  check(velzo_j2k_enc_img_get_samples_buffer(idle, 10, &buffer));

  EXPECT_THAT(
      velzo_j2k_enc_ctx_destroy(context),
      isRefusal(kInvalidState, "Cannot clear pool because input samples #0 is still referenced."));
  // Gives the samples back, so the pool no longer objects and the refusal changes to the general
  // one, caused by the image that is left.
  idle.reset();
  EXPECT_THAT(velzo_j2k_enc_ctx_destroy(context), isInUse);
  // A refused destruction must leave the context working: the result can still be read, and a new
  // image can be created below.
  EXPECT_EQ(codestreamOf(encoded), scene.codestream);
  encoded.reset();
  idle = createImage(context);
  EXPECT_THAT(velzo_j2k_enc_ctx_destroy(context), isInUse);
}

TEST(LentThreads, DoAllTheWorkOfAThreadlessEncoder) {
  const Scene scene;
  const ContextHandle context = createThreadlessContext();
  const ConfigHandle config = createConfig(context, scene.recipe);
  // 9 is a value that the call would not give here, so reading 0 afterwards proves that the count
  // was written.
  uint32_t count = 9;
  check(velzo_j2k_enc_ctx_execute(context, nullptr, 0, &count));
  EXPECT_EQ(count, 0u);

  const ImageHandle image = submit(context, config, scene.samples);
  // Without an image, a blocking call does one piece of work and returns. With the image named,
  // the next call goes on until that image is finished, which takes more than one piece.
  check(velzo_j2k_enc_ctx_execute(context, nullptr, 1, &count));
  EXPECT_EQ(count, 1u);
  check(velzo_j2k_enc_ctx_execute(context, image, 1, &count));
  EXPECT_GT(count, 1u);
  EXPECT_EQ(codestreamOf(image), scene.codestream);

  // The image is finished already, so even a blocking call returns at once with nothing done.
  check(velzo_j2k_enc_ctx_execute(context, image, 1, &count));
  EXPECT_EQ(count, 0u);

  // The image belongs to a context with its own workers. The wait has to end when they finish it,
  // though the context that was asked has no work, and a null count is accepted.
  const ContextHandle other = createCpuContext();
  const ImageHandle elsewhere = submit(other, createConfig(other, scene.recipe), scene.samples);
  check(velzo_j2k_enc_ctx_execute(context, elsewhere, 1, nullptr));
}

// Nothing would ever finish an image that was never passed to encode, so a blocking wait for it
// fails at once, wherever the work would come from.
TEST(LentThreads, CannotWaitForAnImageNeverEncoded) {
  // If the refusal were missing, the blocking call would hang instead of failing a check.
  const Watchdog watchdog;
  const struct {
    int threads;
    bool sameContext;
  } cases[] = {{2, true}, {2, false}, {kLent, true}, {kLent, false}};
  for (const auto& [threads, sameContext] : cases) {
    SCOPED_TRACE(testing::Message() << threads << " threads, same context " << sameContext);
    const ContextHandle context = createContext(describe({.threads = {threads}}));
    const ContextHandle other = createContext(describe({.threads = {threads}}));
    // Either the context's own image or one of a second context with the same threads, as the wait
    // must be refused in both cases.
    const ImageHandle image = createImage(sameContext ? context : other);
    uint32_t count = 9;
    // Without blocking there is nothing to refuse: the call succeeds and reports no work.
    check(velzo_j2k_enc_ctx_execute(context, image, 0, &count));
    EXPECT_EQ(count, 0u);
    count = 9;
    EXPECT_THAT(velzo_j2k_enc_ctx_execute(context, image, 1, &count),
                isRefusal(kInvalidState, "Image encoding wasn't started yet."));
    // A refused call must not write the count, so the 9 set just before has to survive.
    EXPECT_EQ(count, 9u);
  }
}

TEST(LentThreads, StoppingThreadRunsWhatIsLeft) {
  const Scene scene;
  // A lone encoder without threads, two of them, and one beside an encoder with a worker: the
  // stopping thread has to serve them all.
  for (const std::vector<int>& threads : {std::vector{kLent}, {kLent, kLent}, {1, kLent}}) {
    const ContextHandle context = createContext(describe({.threads = threads}));
    const ConfigHandle config = createConfig(context, scene.recipe);
    std::vector<ImageHandle> images(6);
    for (ImageHandle& image : images) image = submit(context, config, scene.samples);
    check(velzo_j2k_enc_ctx_stop(context));
    // Stopping a stopped context must succeed and change nothing.
    check(velzo_j2k_enc_ctx_stop(context));
    for (const ImageHandle& image : images) EXPECT_EQ(codestreamOf(image), scene.codestream);

    uint32_t count = 9;
    // After the stop a blocking call returns 0 at once instead of waiting for work that can no
    // longer come. A loop that lends a thread can take this as its signal to end.
    check(velzo_j2k_enc_ctx_execute(context, nullptr, 1, &count));
    EXPECT_EQ(count, 0u);
  }
}

}  // namespace
}  // namespace velzo::test
