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

typedef struct Codeblock {
  uint32_t x0;  // Relative to the band's origin.
  uint32_t y0;
  uint32_t x1;
  uint32_t y1;
  uint64_t codedOffset;    // Into the MQ output; the compactor moves it into its own.
  uint64_t contextOffset;  // Into the context modeler's output.
  uint32_t deviceUse32;
  uint32_t band;
  uint64_t coefficientOffset;  // In bytes from the start of the coefficients' buffer.
  uint64_t firstTruncation;    // Of Mb + 1. The first is the empty point.
  uint8_t truncationCount;     // Written by the device, like the next. Counts the empty point.
  uint8_t bitPlanes;
  uint8_t deviceUse58;
  uint8_t layerMode;

  // These three only with kLayerModeTable.
  uint32_t precinct;
  uint16_t orderKey;  // Morton code of its place in the precinct + kOrderKeysPerBand x band slot.
  uint64_t layerTableOffset;

  uint32_t deviceUse80;
  uint16_t deviceUse84;
  uint8_t magnitudeBitPlanes;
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
  uint16_t component;
  uint32_t image;
  uint32_t deviceUse36;
  uint32_t deviceUse40;
  uint32_t deviceUse44;
  uint64_t scratchOffset;  // In words.
  uint32_t rateBins;
  float deviceUse60;
} Precinct;

// A rate-control volume of one image. A batch's are sorted by level, layer and image.
typedef struct RateControlState {
  uint64_t budget;      // For packets, beyond what they cost when empty.
  uint64_t bodyBudget;  // What is left of it after the estimated packet headers.
  uint16_t layer;
  uint32_t level;
  uint32_t resolutionMask;
  uint32_t componentMask;
  uint32_t image;
  uint64_t deviceUse40;
  uint64_t deviceUse48;
  uint32_t deviceUse56;
  float deviceUse60;
  uint32_t sortOffset;   // In entries of the sort scratch.
  uint64_t sortEntries;  // A power of two, at least kMinSortEntries.
  uint64_t deviceUse80;
  uint64_t deviceUse88;
  uint32_t firstRateBins;  // The image's, which follow by component, then by resolution.
  uint16_t componentCount;
  uint8_t resolutionCount;
  uint8_t outermost;
} RateControlState;

// The slope histogram of one component and resolution. It lives on the device only, and is zeroed
// before each batch.
typedef struct ResolutionRateBins {
  uint64_t deviceUse0;
  uint64_t deviceUse8;
  uint64_t bins[kRateBinCount];
} ResolutionRateBins;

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
              offsetof(Codeblock, precinct) == 60 && offsetof(Codeblock, layerTableOffset) == 72 &&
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
