// The records that describe a batch to the kernels. Host and device exchange them as raw bytes, and
// they refer to each other by index into the batch's arrays.
#pragma once

#include "device/kernels/prelude.h"

BEGIN_DEVICE_NAMESPACE

enum {
  kBandSlots = 3,  // In a precinct: LL or HL, then LH and HH.

  // Device rate control takes precincts of at most this many code-blocks a side in each band.
  kMaxPrecinctBlocksPerSide = 16,
  kOrderKeysPerBand = kMaxPrecinctBlocksPerSide * kMaxPrecinctBlocksPerSide,
  kPrecinctScratchWords = kBandSlots * kOrderKeysPerBand,

  kRateBinCount = 8160,
  kMinSortEntries = 1024,
  kSortScratchBytesPerRateBins = 65408,

  // The values of Codeblock::layerMode.
  kLayerModeTable = 0,       // The layer table has an entry for each of its layers.
  kLayerModeHost = 126,      // In a rate-control volume that the host will enforce.
  kLayerModeUnlimited = 127  // In no volume.
};

typedef struct DeviceBand {
  uint32_t orientation;  // A BandType.
  uint32_t x0;
  uint32_t y0;
  uint32_t x1;
  uint32_t y1;
  uint32_t pitch;  // In coefficients.
  float distortionWeight;
  float stepSize;
  float inverseStepSize;
  uint8_t magnitudeBitPlanes;
} DeviceBand;

// Where device rate control stands with a code-block, as ascending indices of truncation points.
typedef struct PointRanges {
  uint8_t settled;  // The end of the layers that are closed.
  uint8_t base;     // The current volume takes all up to here, if it takes anything.
  uint8_t top;      // And none beyond here.
  uint8_t allowed;  // The most that the open layer's volumes so far have left.
} PointRanges;

typedef struct Codeblock {
  uint32_t x0;  // Relative to the band's origin.
  uint32_t y0;
  uint32_t x1;
  uint32_t y1;
  uint64_t codedOffset;    // Into the MQ output; the compactor moves it into its own.
  uint64_t contextOffset;  // Into the context modeler's output.
  PointRanges points;
  uint32_t band;
  uint64_t coefficientOffset;  // In bytes from the start of the coefficients' buffer.
  uint64_t firstTruncation;    // Of Mb + 1. The first is the empty point.
  uint8_t truncationCount;     // Counts the empty point. The device writes it and the next two.
  uint8_t bitPlanes;
  uint8_t reversible;
  uint8_t layerMode;

  // These four only with kLayerModeTable.
  uint32_t precinct;
  uint16_t orderKey;  // Morton code of its place in the precinct + kOrderKeysPerBand x band slot.
  uint32_t rank;      // In the batch, in the order in which tier 2 numbers an image's code-blocks.
  uint64_t layerTableOffset;

  // Device rate control's: where the closed layers have left the codeword and its length fields.
  uint32_t settledBytes;
  uint16_t lblock;

  uint8_t magnitudeBitPlanes;
  uint8_t overflowed;  // Set by the device if the codeword outgrew mqBytesFor(), and is lost.
} Codeblock;

// Written by the device alone, and not cleared beforehand.
typedef struct TruncationPoint {
  uint32_t mqState;
  uint32_t length;  // With the termination bytes.
  float distortion;
  float slope;
  uint8_t terminationBytes;
  uint8_t passCount;
} TruncationPoint;

typedef struct GridOrigin {
  uint32_t x;
  uint32_t y;
} GridOrigin;

// A precinct under device rate control.
typedef struct Precinct {
  uint8_t bandCount;
  uint8_t tagTreeLevels[kBandSlots];  // 0 for a band without code-blocks here.
  GridOrigin codeblockOrigins[kBandSlots];
  uint8_t resolution;
  uint8_t skipsFirstLayer;  // If only the limits of later layers cover it.
  uint16_t component;
  uint32_t image;
  uint32_t blockCount;     // 0 at first. The device lists the code-blocks in the precinct scratch.
  uint32_t volume;         // The RateControlState that it is in on the current level, if any.
  uint64_t scratchOffset;  // In words.
  uint32_t rateBins;
} Precinct;

// A rate-control volume of one image. A batch's are sorted by level, layer and image.
typedef struct RateControlState {
  uint64_t budget;      // For the headers and bodies of its packets, up to its layer.
  uint64_t bodyBudget;  // What is left if its and the later layers' headers are at their longest.
  uint16_t layer;
  uint16_t lastLayer;  // The image's.
  uint32_t level;
  uint32_t resolutionMask;
  uint32_t componentMask;
  uint32_t image;

  // The device's, 0 at first: the bins in which the budget runs out, and the points in them.
  uint16_t firstBin;
  uint16_t lastBin;
  uint64_t thresholdKey;   // Points with lower keys are taken.
  uint64_t baseBytes;      // What the volume takes with none of the candidates.
  uint32_t baseIdleBytes;  // And then each later layer, if it adds nothing.
  uint32_t candidateCount;

  uint32_t sortOffset;       // In entries of the sort scratch.
  uint32_t nextLayerVolume;  // The image's, if this is the outermost of a layer before the last.
  uint64_t sortEntries;      // A power of two, at least kMinSortEntries.
  uint64_t carriedBytes;     // The device's, 0 at first: the packet headers of earlier layers.
  uint64_t overloadedBytes;  // Likewise: the excess if every candidate were taken.
  uint32_t firstRateBins;    // The image's, which follow by component, then by resolution.
  uint16_t componentCount;
  uint8_t resolutionCount;
  uint8_t outermost;  // No later volume of its layer overlaps it.
} RateControlState;

// The slope histogram of one component and resolution. It lives on the device only, and is zeroed
// before each batch.
typedef struct ResolutionRateBins {
  uint32_t takenBins;    // Earlier layers have all but the last of the lowest so many.
  uint32_t closedBins;   // The open layer can have nothing of the highest so many.
  uint64_t headerBytes;  // Of the closed layers' packets.
  uint64_t bins[kRateBinCount];
} ResolutionRateBins;

// The size of the compactor's output.
typedef struct CompactedSize {
  uint64_t bytes;
  uint32_t units;  // Hands out the places, which needs a counter that every device can read back.
} CompactedSize;

// The room that a code-block has for its decisions, one byte each. A stripe's first cleanup pass
// takes up to nine a column; every further bit-plane one a sample, and every pass an end mark.
SHARED_FUNCTION uint32_t decisionBound(uint32_t width, uint32_t height, uint32_t bitPlanes) {
  const uint32_t furtherPlanes = bitPlanes > 0 ? bitPlanes - 1 : 0;
  return (height + 3) / 4 * (9 * width + 2) + furtherPlanes * (width * height + 3) + 1;
}

SHARED_FUNCTION uint32_t contextBytesFor(uint32_t decisions) { return (decisions + 31) / 32 * 32; }
SHARED_FUNCTION uint32_t mqBytesFor(uint32_t decisions) {
  return (decisions / 8 * 2 + 96) / 32 * 32;
}

#ifdef __cplusplus
static_assert(sizeof(DeviceBand) == 40 && offsetof(DeviceBand, pitch) == 20 &&
              offsetof(DeviceBand, magnitudeBitPlanes) == 36);
static_assert(sizeof(Codeblock) == 88 && offsetof(Codeblock, codedOffset) == 16 &&
              offsetof(Codeblock, band) == 36 && offsetof(Codeblock, truncationCount) == 56 &&
              offsetof(Codeblock, precinct) == 60 && offsetof(Codeblock, rank) == 68 &&
              offsetof(Codeblock, layerTableOffset) == 72 &&
              offsetof(Codeblock, magnitudeBitPlanes) == 86);
static_assert(sizeof(TruncationPoint) == 20 && offsetof(TruncationPoint, slope) == 12 &&
              offsetof(TruncationPoint, passCount) == 17);
static_assert(sizeof(Precinct) == 64 && offsetof(Precinct, codeblockOrigins) == 4 &&
              offsetof(Precinct, resolution) == 28 && offsetof(Precinct, image) == 32 &&
              offsetof(Precinct, scratchOffset) == 48 && offsetof(Precinct, rateBins) == 56);
static_assert(sizeof(RateControlState) == 104 && offsetof(RateControlState, level) == 20 &&
              offsetof(RateControlState, image) == 32 &&
              offsetof(RateControlState, sortOffset) == 64 &&
              offsetof(RateControlState, sortEntries) == 72 &&
              offsetof(RateControlState, firstRateBins) == 96 &&
              offsetof(RateControlState, outermost) == 103);
static_assert(sizeof(ResolutionRateBins) == 65296 && offsetof(ResolutionRateBins, bins) == 16);
#endif

END_DEVICE_NAMESPACE
