#include "api/encoder_factory.h"

#include <cinttypes>
#include <cstdio>

#include "api/default_shares.h"
#include "common/platform/topology.h"
#include "cpu/cpu_encoder.h"
#include "device/cuda/cuda_backend.h"

namespace velzo::j2k::enc::api {
namespace {

namespace CUDA = device::CUDA;
namespace OpenCL = device::OpenCL;

constexpr uint32_t kDefaultImageLimit = 2;
constexpr uint32_t kThreadsPerDefaultEncoder = 4;

// Of the address space, for all CUDA encoders together.
constexpr uint64_t kCudaBudget = threeQuarters(UINT64_MAX);

void checkPreprocessor(const char* backend, size_t backendEntries, const ContextConfig& config) {
  if (backendEntries == 1 && config.entryCount() == 1) return;
  fail(ErrorCode::Unsupported, backend, " postprocessor is supported only when single ", backend,
       " device is configured.");
}

template <class Array, class T>
bool contains(const Array& array, const T& value) {
  return std::find(array.begin(), array.end(), value) != array.end();
}

void budgetCudaDeviceMemory(std::span<CudaEntry> entries) {
  assignDefaultShares(
      entries, [](const CudaEntry& entry) { return CUDA::getCudaMemoryBudget(entry.device); });
}

}  // namespace

EncoderFactory::EncoderFactory(const EncoderEnvironment& environment, const CustomData& customData)
    : environment_(environment),
      logger_(environment.context),
      customData_(customData),
      imageContexts_(environment.allocator),
      allocators_{environment.allocator} {}

void EncoderFactory::addEncoders(ContextConfig& config, EncoderSet& encoders) {
  if (config.cudaPreprocessor.run) checkPreprocessor("CUDA", config.cudaDevices.size(), config);
  if (config.openClPreprocessor.run) {
    checkPreprocessor("OpenCL", config.openClDevices.size(), config);
  }
  for (const CpuEntry& entry : config.cpus) addCpuEncoders(entry, encoders);
  if (!config.cudaDevices.empty()) addCudaEncoders(config, encoders);
  if (!config.openClDevices.empty()) addOpenClEncoders(config, encoders);
}

Owned<cpu::CpuEncoder> EncoderFactory::createCpuEncoder(const CpuEncoderOptions& options) {
  const uint32_t imageLimit = options.imageLimit ? options.imageLimit : kDefaultImageLimit;
  auto encoder =
      makeOwned<cpu::CpuEncoder>(environment_.allocator, environment_, imageContexts_, imageLimit);
  encoder->setThreadCount(options.threadCount);

  char affinity[sizeof("0xffffffffffffffff")] = "default";
  if (options.affinityMask) {
    encoder->setThreadAffinity(options.affinityMask);
    std::snprintf(affinity, sizeof(affinity), "0x%" PRIx64, options.affinityMask);
  }
  logger_.info("Created CPU encoder (threads: ", options.threadCount,
               ", thread-affinity: ", affinity, ", image-limit: ", imageLimit, ").");
  return encoder;
}

void EncoderFactory::addCpuEncoders(const CpuEntry& entry, EncoderSet& encoders) {
  CpuEncoderOptions options{.imageLimit = entry.imageLimit};
  if (entry.threadCount == VELZO_J2K_ENC_THREADS_DEFAULT) {
    if (entry.imageLimit == 0) return addDefaultCpuEncoders(encoders);
    options.threadCount = getSystemInfo();
  } else if (entry.threadCount != VELZO_J2K_ENC_THREADS_LENT) {
    options.threadCount = entry.threadCount;
  }
  encoders.addCpuEncoder(createCpuEncoder(options), /*isDefault=*/false);
}

void EncoderFactory::addDefaultCpuEncoders(EncoderSet& encoders) {
  const ProcessorTopology& topology = ProcessorTopology::system();
  logger_.info("Default number of threads specified, creating CPU encoder for each group of ",
               kThreadsPerDefaultEncoder, " threads to best utilize ", topology.processorCount(),
               " cores.");
  for (const ProcessorTopology::Package& package : topology.packages()) {
    const uint64_t mask =
        topology.packages().size() > 1 ? ProcessorTopology::affinityMask(package) : 0;
    const uint32_t encoderCount = ceilDiv(package.processorCount, kThreadsPerDefaultEncoder);
    const uint32_t share = ceilDiv(package.processorCount, encoderCount);
    for (uint32_t taken = 0; taken < package.processorCount; taken += share) {
      const uint32_t threadCount = std::min(share, package.processorCount - taken);
      encoders.addCpuEncoder(createCpuEncoder({threadCount, mask}), /*isDefault=*/true);
    }
  }
}

void EncoderFactory::addCudaEncoders(ContextConfig& config, EncoderSet& encoders) {
  const std::span<CudaEntry> entries = config.cudaDevices;
  budgetCudaDeviceMemory(entries);
  for (const CudaEntry& entry : entries) {
    encoders.addEncoder(
        CUDA::createCudaEncoder(environment_, {.device = entry.device,
                                               .budget = kCudaBudget / entries.size(),
                                               .memoryLimit = entry.memoryLimit,
                                               .tileLimit = entry.tileLimit,
                                               .preprocessor = config.cudaPreprocessor,
                                               .customData = &customData_}));
  }
  allocators_.cuda = &CUDA::pinnedAllocator();
  if (config.entryCount() == 1) soleCudaDevice_ = entries[0].device;
}

void EncoderFactory::addOpenClEncoders(ContextConfig& config, EncoderSet& encoders) {
  const std::span<OpenClEntry> entries = config.openClDevices;
  openCl_ = OpenCL::createOpenClObjects(environment_.allocator);
  createClContexts(entries);
  budgetOpenCLDeviceMemory(entries);
  for (const OpenClEntry& entry : entries) {
    const OpenCL::ClEncoderOptions options{.context = clContextOf(entry),
                                           .device = entry.device,
                                           .memoryLimit = entry.memoryLimit,
                                           .tileLimit = entry.tileLimit,
                                           .preprocessor = config.openClPreprocessor,
                                           .customData = &customData_};
    encoders.addEncoder(openCl_->createClEncoderForContext(environment_, options));
    if (config.entryCount() == 1) soleClContext_ = options.context;
  }
  allocators_.openCl = &openCl_->pinnedAllocator();
}

void EncoderFactory::budgetOpenCLDeviceMemory(std::span<OpenClEntry> entries) {
  assignDefaultShares(entries, [&](const OpenClEntry& entry) {
    return OpenCL::getClMemoryBudget(clContextOf(entry), entry.device);
  });
}

// One OpenCL context for each platform, over all of its configured devices.
void EncoderFactory::createClContexts(std::span<const OpenClEntry> entries) {
  StaticArray<velzo_j2k_enc_cl_platform_id, OpenCL::kMaxCreatedContexts> platforms("platforms");
  for (const OpenClEntry& entry : entries) {
    if (!entry.platform || contains(platforms, entry.platform)) continue;
    if (platforms.full()) {
      fail(ErrorCode::OutOfRange, "Maximum number of OpenCL platforms exceeded.");
    }
    platforms.push(entry.platform);
  }
  for (velzo_j2k_enc_cl_platform_id platform : platforms) {
    StaticArray<velzo_j2k_enc_cl_device_id, kMaxDeviceEntries> devices("devices");
    for (const OpenClEntry& entry : entries) {
      if (entry.platform == platform && !contains(devices, entry.device)) {
        devices.push(entry.device);
      }
    }
    openCl_->createClContext(platform, devices);
  }
}

velzo_j2k_enc_cl_context EncoderFactory::clContextOf(const OpenClEntry& entry) {
  return entry.context ? entry.context
                       : openCl_->getOrCreateClContext(entry.platform, entry.device);
}

}  // namespace velzo::j2k::enc::api
