// The kernels as host code sees them. Each module defines the handles of its own.
#pragma once

#include <cuda_runtime.h>

#include <array>

#include "device/kernels/coding_formats.h"
#include "device/kernels/formatter.h"
#include "device/kernels/rate_control/arguments.h"
#include "device/kernels/records.h"
#include "device/kernels/wavelet.h"

namespace velzo::j2k::enc::device::CUDA {

// An entry point, and the block that its shared memory and its registers are laid out for.
template <class... Parameters>
struct Kernel {
  const char* name;
  void (*entry)(Parameters...);
  dim3 block;
  size_t dynamicSharedBytes = 0;

  const void* address() const { return reinterpret_cast<const void*>(entry); }
};

template <class T>
struct ByReversibility {
  T reversible;
  T irreversible;

  const T& operator[](bool isReversible) const { return isReversible ? reversible : irreversible; }
};

// Destination, source and bytes.
inline constexpr uint32_t kCopyBytesPerBlock = 2048;
extern const Kernel<uint8_t*, const uint8_t*, uint64_t> kCopyKernel;

// The source, then the planes.
using ThreePlaneFormatter =
    Kernel<FormatterParameters, const uint8_t*, uint32_t*, uint32_t*, uint32_t*>;
extern const Kernel<FormatterParameters, const uint8_t*, uint32_t*> kFormatter;
extern const ThreePlaneFormatter kMCTFormatter;
extern const ByReversibility<ThreePlaneFormatter> kV210Formatter;

// Each filter has a kernel for every combination of these bits.
enum WaveletVariant : uint32_t { kXOdd = 1, kYOdd = 2, kOneColumn = 4, kOneRow = 8 };
using WaveletKernels = std::array<Kernel<FDWTParams, uint8_t*>, 2 * kOneRow>;
extern const ByReversibility<WaveletKernels> kFdwtTransformKernels;

// From here on the parameters are those of the bodies in device/kernels.

extern const ByReversibility<
    Kernel<const uint8_t*, TruncationPoint*, const DeviceBand*, Codeblock*, uint32_t>>
    kDistortionEstimation;

using CUDACodingLUTs = CodingTables;
using ContextModelerKernel = Kernel<const uint8_t*, uint8_t*, const DeviceBand*, const Codeblock*,
                                    uint32_t, const CUDACodingLUTs*>;
struct SizedContextModeler {
  uint32_t width;
  uint32_t height;
  ContextModelerKernel kernel;
};
extern const std::array<SizedContextModeler, 11> kContextModelers;

extern const Kernel<uint8_t*, const uint8_t*, TruncationPoint*, Codeblock*, uint32_t> kMQCoder;
extern const Kernel<TruncationPoint*, Codeblock*, uint32_t> kRemoveNonconvexTruncations;

// The grid that a step of rate control takes.
enum class RateControlGrid {
  ThreadPerCodeblock,
  ThreadPerPrecinct,
  ThreadPerVolume,
  ThreadPerBin,
  ThreadPerBinsRecord,
  BlockPerPrecinct,
  BlockPerVolume,
  Row,
  RowPerVolume
};

struct RateControlKernel {
  Kernel<RateControlBatch> kernel;
  RateControlGrid grid;
};

// By RateControlStep.
extern const std::array<RateControlKernel, 17> kRateControlKernels;

extern const Kernel<CompactedSize*> kCompactorInitialization;
extern const Kernel<CompactedSize*, const uint4*, uint4*, const TruncationPoint*, Codeblock*,
                    uint32_t>
    kCompactor;

// The symbols of the tables in constant memory.
const void* mqCoderPackedLUTSymbol();
const void* passCountPackedCwdLUTSymbol();

}  // namespace velzo::j2k::enc::device::CUDA
