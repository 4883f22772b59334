// What every rate-control kernel is given.
#pragma once

#include "device/kernels/records.h"

BEGIN_DEVICE_NAMESPACE

// What a candidate adds to the point before it.
typedef struct Price {
  uint16_t bytes;      // To its packet, header and body.
  uint16_t idleBytes;  // To each later packet of its precinct that carries nothing.
} Price;

typedef struct RateControlBatch {
  GLOBAL Codeblock* blocks;
  GLOBAL const TruncationPoint* points;
  GLOBAL const uint8_t* codewords;
  GLOBAL uint8_t* layerTable;
  GLOBAL Precinct* precincts;
  GLOBAL RateControlState* volumes;
  GLOBAL ResolutionRateBins* rateBins;
  GLOBAL float* slopes;  // By passIndex.
  GLOBAL Price* prices;  // By rankedIndex.
  GLOBAL uint32_t* precinctBlocks;
  GLOBAL uint64_t* scratch;  // The bins' sums, and later on each level the candidates' keys.
  uint32_t blockCount;
  uint32_t precinctCount;
  uint32_t rateBinsCount;
  uint32_t maxLayerIndex;
  uint32_t maxBitPlanes;  // No block has more points than these, beside the empty one.

  // The volumes of the current level.
  uint32_t firstVolume;
  uint32_t endVolume;
} RateControlBatch;

END_DEVICE_NAMESPACE
