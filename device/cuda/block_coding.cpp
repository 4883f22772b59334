#include "device/cuda/block_coding.h"

#include "device/coding_tables.h"
#include "device/cuda/device_scope.h"
#include "device/cuda/launch.h"

namespace velzo::j2k::enc::device::CUDA {
namespace {

std::span<const std::byte> bytesOf(const auto& table) {
  return std::as_bytes(std::span(&table, 1));
}

}  // namespace

DeviceTable::DeviceTable(const char* name, std::span<const std::byte> content)
    : memory_(nullptr, {name}) {
  void* memory = nullptr;
  checkCuda(cudaMalloc(&memory, content.size()), "cudaMalloc ", name);
  memory_.reset(memory);
  checkCuda(cudaMemcpyAsync(memory, content.data(), content.size(), cudaMemcpyHostToDevice,
                            kDefaultStream),
            "cudaMemcpyAsync ", name);
}

void DeviceTable::Freer::operator()(void* memory) const noexcept {
  logCudaError(cudaFree(memory), "cudaFree ", name);
}

CachePreference::~CachePreference() {
  try {
    const DeviceScope scope(device_);
    set(cudaFuncCachePreferNone);
  } catch (const Exception&) {
    // A device that cannot be selected runs no more kernels.
  }
}

void CUDAEncoderDistortionEstimation::run(const Arguments& arguments, const BufferTable& table,
                                          DeviceTaskQueue& queue) {
  const Resolver at{table};
  const CodeblockRange& blocks = arguments.blocks;
  const auto& kernel = kDistortionEstimation[arguments.reversible];
  launch(kernel, ceilDiv(blocks.count, kernel.block.y), queue, at(arguments.coefficients),
         at(blocks.truncationPoints), at(blocks.bands), at(blocks.codeblocks), blocks.count);
}

CUDAEncoderContextModeler::CUDAEncoderContextModeler()
    : signCoding_("SignCodingLUT", bytesOf(kSignCodingLUT)),
      llZeroCoding_("LLZeroCodingLUT", bytesOf(kLLZeroCodingLUT)),
      hlZeroCoding_("HLZeroCodingLUT", bytesOf(kHLZeroCodingLUT)),
      hhZeroCoding_("HHZeroCodingLUT", bytesOf(kHHZeroCodingLUT)),
      addresses_{signCoding_.as<uint8_t>(), llZeroCoding_.as<uint8_t>(),
                 hlZeroCoding_.as<uint8_t>(), hhZeroCoding_.as<uint8_t>()},
      codingLUTs_("codingLUTs", bytesOf(addresses_)) {
  checkCuda(cudaStreamSynchronize(kDefaultStream), "cudaStreamSynchronize");
}

const ContextModelerKernel& CUDAEncoderContextModeler::kernelFor(Size size) {
  for (const SizedContextModeler& modeler : kContextModelers) {
    if (Size{modeler.width, modeler.height} == size) return modeler.kernel;
  }
  fail(ErrorCode::UnsupportedSize, "Unsupported code-block size ", size.width, "x", size.height,
       " on CUDA encoder");
}

void CUDAEncoderContextModeler::run(const Arguments& arguments, const BufferTable& table,
                                    DeviceTaskQueue& queue) {
  if (!kernel_ || arguments.codeblockSize != size_) {
    kernel_ = &kernelFor(arguments.codeblockSize);
    size_ = arguments.codeblockSize;
    cudaFuncSetCacheConfig(kernel_->address(), cudaFuncCachePreferShared);
  }
  const Resolver at{table};
  const CodeblockRange& blocks = arguments.blocks;
  launch(*kernel_, foldedGrid(blocks.count), queue, at(arguments.coefficients),
         at(arguments.output), at(blocks.bands), at(blocks.codeblocks), blocks.count,
         codingLUTs_.as<CUDACodingLUTs>());
}

CUDAEncoderMQCoder::CUDAEncoderMQCoder(int32_t device) : cache_(device, kMQCoder.address()) {
  constexpr const char* kUpload = "Copy of MQ coder lookup table to constant failed.";
  checkCuda(cudaMemcpyToSymbol(mqCoderPackedLUTSymbol(), kMQCoderPackedLUT.data(),
                               sizeof(kMQCoderPackedLUT), 0, cudaMemcpyHostToDevice),
            kUpload);
  checkCuda(cudaDeviceSynchronize(), kUpload);
  cache_.set(cudaFuncCachePreferL1);
}

void CUDAEncoderMQCoder::run(const Arguments& arguments, const BufferTable& table,
                             DeviceTaskQueue& queue) {
  const Resolver at{table};
  const CodeblockRange& blocks = arguments.blocks;
  launch(kMQCoder, foldedGrid(ceilDiv(blocks.count, kMQCoder.block.x)), queue, at(arguments.output),
         at(arguments.input), at(blocks.truncationPoints), at(blocks.codeblocks), blocks.count);
}

void CUDAEncoderNonConvexTruncationPointsRemoval::run(const CodeblockRange& blocks,
                                                      const BufferTable& table,
                                                      DeviceTaskQueue& queue) {
  const Resolver at{table};
  launch(kRemoveNonconvexTruncations, ceilDiv(blocks.count, kRemoveNonconvexTruncations.block.x),
         queue, at(blocks.truncationPoints), at(blocks.codeblocks), blocks.count);
}

CUDAEncoderCompactor::CUDAEncoderCompactor(int32_t device)
    : caches_{{{device, kCompactorInitialization.address()}, {device, kCompactor.address()}}} {
  for (CachePreference& cache : caches_) {
    checkCuda(cache.set(cudaFuncCachePreferShared),
              "Could not configure shared memory for compaction kernel.");
  }
}

void CUDAEncoderCompactor::run(const Arguments& arguments, const BufferTable& table,
                               DeviceTaskQueue& queue) {
  const Resolver at{table};
  const CodeblockRange& blocks = arguments.blocks;
  launch(kCompactorInitialization, 1, queue, at(arguments.totalBytes));
  launch(kCompactor, foldedGrid(roundUp(blocks.count, kCompactor.block.y)), queue,
         at(arguments.totalBytes), at(arguments.input), at(arguments.output),
         at(blocks.truncationPoints), at(blocks.codeblocks), blocks.count);
}

}  // namespace velzo::j2k::enc::device::CUDA
