#include "device/kernels/rate_control/codeblocks.h"
#include "device/kernels/rate_control/packets.h"
#include "device/kernels/rate_control/slope_bins.h"
#include "device/kernels/rate_control/volumes.h"
#include "device/opencl/programs/arguments.h"
#include "device/opencl/programs/group_shapes.h"

// Every kernel takes the same arguments. `phase` is 1 once the level's thresholds are known.
#define ARGUMENTS                                                                                \
  uint8_t phase, CONSTANT const uint8_t *passCounts, ALLOCATION(blocks), ALLOCATION(points),     \
      ALLOCATION(codewords), ALLOCATION(layerTable), ALLOCATION(precincts), ALLOCATION(volumes), \
      ALLOCATION(rateBins), ALLOCATION(slopes), ALLOCATION(prices), ALLOCATION(precinctBlocks),  \
      ALLOCATION(scratch), uint32_t blockCount, uint32_t precinctCount, uint32_t rateBinsCount,  \
      uint8_t maxLayerIndex, uint8_t maxBitPlanes, uint32_t firstVolume, uint32_t endVolume,     \
      BUFFER_TABLE

#define BATCH                                                                                  \
  {                                                                                            \
    RESOLVE(Codeblock, blocks), RESOLVE(TruncationPoint, points), RESOLVE(uint8_t, codewords), \
        RESOLVE(uint8_t, layerTable), RESOLVE(Precinct, precincts),                            \
        RESOLVE(RateControlState, volumes), RESOLVE(ResolutionRateBins, rateBins),             \
        RESOLVE(float, slopes), RESOLVE(Price, prices), RESOLVE(uint32_t, precinctBlocks),     \
        RESOLVE(uint64_t, scratch), blockCount, precinctCount, rateBinsCount, maxLayerIndex,   \
        maxBitPlanes, firstVolume, endVolume                                                   \
  }

__kernel void transformTruncationsKernel(ARGUMENTS) {
  const RateControlBatch batch = BATCH;
  addBlockToBins(&batch);
}

__kernel void rateCodeblockInitKernel(ARGUMENTS) {
  const RateControlBatch batch = BATCH;
  initializeBlock(&batch);
}

__kernel void prefixSumCumulateRateBinsSharedKernel(ARGUMENTS) {
  __local uint64_t scan[GROUP_SCAN_WORDS(kLargeGroup)];
  const RateControlBatch batch = BATCH;
  cumulateBinsInParts(&batch, scan);
}

__kernel void prefixSumCumulateRateBinsUpdateKernel(ARGUMENTS) {
  const RateControlBatch batch = BATCH;
  cumulateBinsAcrossParts(&batch);
}

__kernel void volumeConsiderInterLayerErrorKernel(ARGUMENTS) {
  const RateControlBatch batch = BATCH;
  carryEarlierLayers(&batch);
}

__kernel void precinctRateGroupBeginKernel(ARGUMENTS) {
  const RateControlBatch batch = BATCH;
  assignPrecinctToVolume(&batch);
}

__kernel void applyResolutionRateBinsBoundsKernel(ARGUMENTS) {
  const RateControlBatch batch = BATCH;
  applyBinBounds(&batch);
}

__kernel void initVolumesAndfindVolumeBoundariesKernel(ARGUMENTS) {
  const RateControlBatch batch = BATCH;
  findCandidateBins(&batch);
}

__kernel void determineCodeblockRateKernel(ARGUMENTS) {
  const RateControlBatch batch = BATCH;
  if (phase == 0) {
    offerCandidates(&batch, passCounts);
  } else {
    applyThreshold(&batch);
  }
}

__kernel void precinctAggregateRateKernel(ARGUMENTS) {
  __local TagTrees trees;
  const RateControlBatch batch = BATCH;
  accountForPacket(&batch, phase != 0, passCounts, &trees);
}

__kernel void volumeComputeOverloadedBytesKernel(ARGUMENTS) {
  __local uint64_t scan[GROUP_SCAN_WORDS(kLargeGroup)];
  const RateControlBatch batch = BATCH;
  computeOverload(&batch, scan);
}

__kernel void bitonicSortShmemGlidingKernel(ARGUMENTS) {
  __local uint64_t tile[kSortTile];
  const RateControlBatch batch = BATCH;
  sortCandidateTiles(&batch, tile);
}

__kernel void bitonicMergeGlobalShmemGlidingKernel(ARGUMENTS) {
  __local uint64_t tile[kSortTile];
  const RateControlBatch batch = BATCH;
  mergeCandidateTiles(&batch, tile);
}

__kernel void prefixSumUnloadingTruncationsAndDetermineFinalScoresKernel(ARGUMENTS) {
  __local uint64_t scan[GROUP_SCAN_WORDS(kLargeGroup)];
  const RateControlBatch batch = BATCH;
  findThreshold(&batch, scan);
}

__kernel void updateResolutionRateBinsBoundsKernel(ARGUMENTS) {
  const RateControlBatch batch = BATCH;
  updateBinBounds(&batch);
}
