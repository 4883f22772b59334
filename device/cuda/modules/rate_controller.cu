#include "device/cuda/modules/entry_points.h"
#include "device/kernels/rate_control/codeblocks.h"
#include "device/kernels/rate_control/packets.h"
#include "device/kernels/rate_control/slope_bins.h"
#include "device/kernels/rate_control/volumes.h"

namespace velzo::j2k::enc::device::CUDA {

constexpr uint32_t kPacketThreads = 64;
constexpr uint32_t kThreads = 256;
constexpr uint32_t kScanThreads = 512;
constexpr uint32_t kSortThreads = 512;
constexpr uint32_t kSumThreads = 1024;

__constant__ uint8_t passCountPackedCwdLUT[kPassCountEntries];

__global__ void __launch_bounds__(kThreads)
    transformTruncationsAndAddRateToBinsKernel(RateControlBatch batch) {
  addBlockToBins(&batch);
}

__global__ void __launch_bounds__(kThreads) rateCodeblockInitKernel(RateControlBatch batch) {
  initializeBlock(&batch);
}

__global__ void __launch_bounds__(kScanThreads)
    prefixSumCumulateRateBinsShared(RateControlBatch batch) {
  static __shared__ uint64_t scan[GROUP_SCAN_WORDS(kScanThreads)];
  cumulateBinsInParts(&batch, scan);
}

__global__ void __launch_bounds__(kScanThreads)
    prefixSumCumulateRateBinsUpdate(RateControlBatch batch) {
  cumulateBinsAcrossParts(&batch);
}

__global__ void __launch_bounds__(kThreads)
    volumeConsiderInterLayerErrorKernel(RateControlBatch batch) {
  carryEarlierLayers(&batch);
}

__global__ void __launch_bounds__(kThreads) precinctRateGroupBeginKernel(RateControlBatch batch) {
  assignPrecinctToVolume(&batch);
}

__global__ void __launch_bounds__(kThreads)
    applyResolutionRateBinsBoundsKernel(RateControlBatch batch) {
  applyBinBounds(&batch);
}

__global__ void __launch_bounds__(kThreads)
    initVolumesAndfindVolumeBoundariesKernel(RateControlBatch batch) {
  findCandidateBins(&batch);
}

__global__ void __launch_bounds__(kThreads)
    codeblockSetRateAndComposeUnloadingTruncationsKernel(RateControlBatch batch) {
  offerCandidates(&batch, passCountPackedCwdLUT);
}

// Asks for no more than one resident block, or the compiler spills to make room for more.
template <bool AfterThreshold>
__global__ void __launch_bounds__(kPacketThreads, 1)
    precinctAggregateRateKernel(RateControlBatch batch) {
  static __shared__ TagTrees trees;
  accountForPacket(&batch, AfterThreshold, passCountPackedCwdLUT, &trees);
}

__global__ void __launch_bounds__(kSumThreads)
    volumeComputeOverloadedBytesKernel(RateControlBatch batch) {
  static __shared__ uint64_t scan[GROUP_SCAN_WORDS(kSumThreads)];
  computeOverload(&batch, scan);
}

__global__ void __launch_bounds__(kSortThreads) bitonicSortShmemGliding(RateControlBatch batch) {
  static __shared__ uint64_t tile[kSortTile];
  sortCandidateTiles(&batch, tile);
}

__global__ void __launch_bounds__(kSortThreads)
    bitonicMergeGlobalShmemGliding(RateControlBatch batch) {
  static __shared__ uint64_t tile[kSortTile];
  mergeCandidateTiles(&batch, tile);
}

__global__ void __launch_bounds__(kScanThreads) scanSharedGlidingKernel(RateControlBatch batch) {
  static __shared__ uint64_t scan[GROUP_SCAN_WORDS(kScanThreads)];
  findThreshold(&batch, scan);
}

__global__ void __launch_bounds__(kThreads) codeblockRateGroupEndKernel(RateControlBatch batch) {
  applyThreshold(&batch);
}

__global__ void __launch_bounds__(kThreads)
    updateResolutionRateBinsBoundsKernel(RateControlBatch batch) {
  updateBinBounds(&batch);
}

#define STEP(entry, threads, grid) \
  RateControlKernel { {#entry, entry, threads}, RateControlGrid::grid }

decltype(kRateControlKernels) kRateControlKernels = {
    STEP(transformTruncationsAndAddRateToBinsKernel, kThreads, ThreadPerCodeblock),
    STEP(rateCodeblockInitKernel, kThreads, ThreadPerCodeblock),
    STEP(prefixSumCumulateRateBinsShared, kScanThreads, Row),
    STEP(prefixSumCumulateRateBinsUpdate, kScanThreads, Row),
    STEP(volumeConsiderInterLayerErrorKernel, kThreads, ThreadPerVolume),
    STEP(precinctRateGroupBeginKernel, kThreads, ThreadPerPrecinct),
    STEP(applyResolutionRateBinsBoundsKernel, kThreads, ThreadPerBin),
    STEP(initVolumesAndfindVolumeBoundariesKernel, kThreads, ThreadPerBin),
    STEP(codeblockSetRateAndComposeUnloadingTruncationsKernel, kThreads, ThreadPerCodeblock),
    STEP(precinctAggregateRateKernel<false>, kPacketThreads, BlockPerPrecinct),
    STEP(volumeComputeOverloadedBytesKernel, kSumThreads, BlockPerVolume),
    STEP(bitonicSortShmemGliding, kSortThreads, RowPerVolume),
    STEP(bitonicMergeGlobalShmemGliding, kSortThreads, BlockPerVolume),
    STEP(scanSharedGlidingKernel, kScanThreads, BlockPerVolume),
    STEP(codeblockRateGroupEndKernel, kThreads, ThreadPerCodeblock),
    STEP(precinctAggregateRateKernel<true>, kPacketThreads, BlockPerPrecinct),
    STEP(updateResolutionRateBinsBoundsKernel, kThreads, ThreadPerBinsRecord)};

const void* passCountPackedCwdLUTSymbol() { return passCountPackedCwdLUT; }

}  // namespace velzo::j2k::enc::device::CUDA
