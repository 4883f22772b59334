// Contexts with device encoders: what they share, and whose device memory they take as input.

#include "tests/api/scene.h"
#include "tests/support/decoder.h"
#include "tests/support/log_capture.h"
#include "tests/support/opencl_device.h"

namespace velzo::test {
namespace {

using testing::ElementsAre;
using testing::EndsWith;
using testing::StartsWith;

constexpr uint64_t kMemoryLimit = 4'000'000;

void addDevice(velzo_j2k_enc_ctx_cfg* config, uint64_t memoryLimit, uint32_t tileLimit = 0) {
  const auto [platform, device] = openClDevice();
  check(velzo_j2k_enc_ctx_cfg_add_opencl_device(config, platform, device, memoryLimit, tileLimit));
}

// An empty cpuThreads overrides the default of ContextOptions, which is one CPU encoder, so the
// OpenCL device is then the only encoder. With {1} a CPU encoder stands beside it.
ContextHandle createContextIn(const OpenClContext& owner, std::vector<int> cpuThreads = {}) {
  const ContextConfigHandle config = describe({.threads = std::move(cpuThreads)});
  check(velzo_j2k_enc_ctx_cfg_add_opencl_device_for_context(
      config, owner.get(), openClDevice().device, kMemoryLimit, 0));
  return createContext(config);
}

TEST(OpenClContexts, EncodersShareOneContextAndWhatIsLeftOfTheBudget) {
  const ContextConfigHandle config = createContextConfig();
  addDevice(config, 0);
  // Only this device has a limit of its own. With 16,000,000 bytes of memory the three get
  // 12,000,000 in all, and what remains after these 2,000,000 is halved: 5,000,000 for each device
  // with limit 0.
  addDevice(config, 2'000'000, 3);
  addDevice(config, 0);
  check(velzo_j2k_enc_ctx_cfg_add_cpu_threads(config, 1));

  // The second time the shares count as explicit limits, whatever the device then has.
  for (cl_ulong memory : {16'000'000, 64'000'000}) {
    // Has to be set before createContext. Shared out afresh in the same proportion, 64,000,000
    // would give each of the two 23,000,000, so the unchanged 5,000,000 shows that the first round
    // stored its shares in the configuration.
    opencl_layer::overrideValue(CL_DEVICE_GLOBAL_MEM_SIZE, memory);
    LogCapture log(VELZO_J2K_ENC_LOG_INFO);
    createContext(config);
    std::vector<std::string> lines = log.takeMessages();
    std::erase_if(lines, [](const std::string& line) { return !line.starts_with("Created "); });
    // Exactly these lines in this order: the CPU encoder comes first although it was added last,
    // and the single context line stands for all three devices.
    EXPECT_THAT(lines, ElementsAre(StartsWith("Created CPU"), StartsWith("Created OpenCL context"),
                                   EndsWith("memory-limit: 5000000, tile-limit: 0)."),
                                   EndsWith("memory-limit: 2000000, tile-limit: 3)."),
                                   EndsWith("memory-limit: 5000000, tile-limit: 0).")));
  }
}

TEST(OpenClContexts, ImpossibleCombinationsAreRefused) {
  const ContextConfigHandle config = createContextConfig();
  // Only the addresses of these bytes matter: they pass for 256 different platforms, which is
  // enough for adding a device.
  char platforms[256];
  auto addOn = [&](char& platform) {
    return velzo_j2k_enc_ctx_cfg_add_opencl_device(
        config, reinterpret_cast<cl_platform_id>(&platform), openClDevice().device, 0, 0);
  };
  for (char& platform : platforms) check(addOn(platform));
  // The platform is one already in use, so it is the number of devices, 257, that is refused here.
  EXPECT_THAT(addOn(platforms[0]), isRefusal(kUnsupported, "Cannot add anymore OpenCL devices."));

  velzo_j2k_enc_ctx* context = nullptr;
  EXPECT_THAT(
      velzo_j2k_enc_ctx_create(config, &context),
      isRefusal(VELZO_J2K_ENC_ERROR_OUT_OF_RANGE, "Maximum number of OpenCL platforms exceeded."));
  // The configuration still has too many platforms, but the answer changes, as the rule of a
  // single device is checked first.
  check(velzo_j2k_enc_ctx_cfg_set_preprocessor_opencl(config, nullptr, nullptr, [](auto...) {}));
  EXPECT_THAT(velzo_j2k_enc_ctx_create(config, &context),
              isRefusal(kUnsupported,
                        "OpenCL postprocessor is supported only when single OpenCL device is "
                        "configured."));
}

struct DeviceSamples {
  cl_mem memory;
  size_t size;
  int releases = 0;

  static DeviceSamples& of(void* data) { return **static_cast<DeviceSamples**>(data); }

  static int acquire(void* data, size_t, cl_mem* memory, size_t* size) {
    *memory = of(data).memory;
    *size = of(data).size;
    return 0;
  }

  static void release(void* data, size_t, cl_mem memory, size_t size) {
    EXPECT_EQ(std::pair(memory, size), std::pair(of(data).memory, of(data).size));
    ++of(data).releases;
  }

  ImageHandle submit(velzo_j2k_enc_ctx* context, const Recipe& recipe) {
    ImageHandle image = createImage(context);
    // The custom data must be in place before encode, since acquire may run from then on and looks
    // there for this object.
    attach(image, this);
    check(velzo_j2k_enc_img_set_samples_callback_opencl(image, acquire, release));
    check(velzo_j2k_enc_img_encode(image, createConfig(context, recipe)));
    return image;
  }
};

TEST(OpenClInput, MustBelongToTheOnlyEncodersContext) {
  const Scene scene;
  const OpenClContext owner;
  const OpenClMemory memory = owner.createBuffer(scene.samples);
  DeviceSamples samples{memory.get(), scene.samples.size()};

  const OpenClContext stranger;
  const std::string mismatch = "doesn't match the configured OpenCL context in encoder";
  const std::string notAlone = " Only single OpenCL encoder must be configured.";
  const std::pair<ContextHandle, std::string> refusing[] = {
      {createContextIn(stranger), ""}, {createContextIn(owner, {1}), notAlone}};
  for (const auto& [context, suffix] : refusing) {
    EXPECT_THAT(
        velzo_j2k_enc_img_set_samples_opencl(createImage(context), memory.get(), samples.size, {}),
        isRefusal(kUnsupported, EndsWith(mismatch + suffix)));
    // The direct call above is refused at once. Here the memory is known only after the callback
    // has run, so the image fails instead.
    EXPECT_THAT(samples.submit(context, scene.recipe),
                hasFailedWith(kUnsupported, EndsWith(mismatch + "." + suffix)));
  }
  // Memory of the wrong context is not taken over, so it is not released either.
  EXPECT_EQ(samples.releases, 0);

  const ContextHandle context = createContextIn(owner);
  // The reference was made by a CPU encoder, so the device must produce the same bytes.
  EXPECT_EQ(codestreamOf(samples.submit(context, scene.recipe)), scene.codestream);
  EXPECT_EQ(samples.releases, 1);
}

// The library only reads its input, so the flag that an application would give it serves.
TEST(OpenClInput, MayBeReadOnly) {
  const Scene scene;
  const OpenClContext owner;
  // The flag restricts kernels: one that wrote to its input would break OpenCL's rules for this
  // buffer.
  const OpenClMemory memory = owner.createBuffer(scene.samples, CL_MEM_READ_ONLY);
  const ContextHandle context = createContextIn(owner);
  const ImageHandle image = createImage(context);
  check(velzo_j2k_enc_img_set_samples_opencl(image, memory.get(), scene.samples.size(), {}));
  check(velzo_j2k_enc_img_encode(image, createConfig(context, scene.recipe)));
  const Bytes codestream = codestreamOf(image);
  // Decoding first tells a wrong picture apart from a codestream that merely differs from the
  // CPU's.
  EXPECT_EQ(decode(codestream), scene.picture);
  EXPECT_EQ(codestream, scene.codestream);
}

}  // namespace
}  // namespace velzo::test
