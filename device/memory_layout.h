// Where a batch lies in the encoder's two device buffers.
//
// A batch has its records at the top of one buffer, its "record buffer", and its coefficients at
// the bottom of the other; the next batch takes them the other way round. Areas that are not in use
// at the same time share their room:
//
//   record buffer   | decisions ->     <- input, then rate-control scratch, then output | records |
//   other buffer    | coefficients, then MQ output ->       (the neighbouring batches' records)   |
#pragma once

#include <optional>

#include "device/wavelet_plan.h"

namespace velzo::j2k::enc::device {

inline constexpr uint64_t kAreaAlignment = 32;
// The MQ output begins this far into its area: the coder looks at the byte before a codeword.
inline constexpr uint64_t kMqOutputLead = 16;

constexpr uint64_t alignedSize(uint64_t bytes) {
  return roundDown(saturatingAdd(bytes, kAreaAlignment - 1), kAreaAlignment);
}

// Upper bounds, over the images that may come under device rate control.
struct RateControlSizes {
  uint64_t states = 0;
  uint64_t rateBins = 0;
  uint64_t precincts = 0;
  uint64_t codeblocks = 0;
  uint16_t layers = 0;
};

struct BatchSizes {
  CodingSizes coding;
  RateControlSizes rateControl;
  uint64_t bands = 0;
  uint64_t inputBytes = 0;
  uint64_t preprocessedBytes = 0;
  uint64_t waveletBytes = 0;
  uint8_t maxBitPlanes = 0;
};

struct PhaseLayout {
  DeviceAllocation codeblocks;
  DeviceAllocation truncationPoints;
  DeviceAllocation layerTable;
  DeviceAllocation precincts;
  DeviceAllocation rateBins;
  DeviceAllocation states;
  DeviceAllocation compactedSize;
  DeviceAllocation bands;

  DeviceAllocation input;
  DeviceAllocation preprocessed;
  DeviceAllocation coefficients;
  DeviceAllocation contextOutput;
  DeviceAllocation mqOutput;
  DeviceAllocation passArrayA;
  DeviceAllocation passArrayB;
  DeviceAllocation precinctScratch;
  DeviceAllocation sortScratch;
  DeviceAllocation compactedOutput;

  uint64_t coefficientsEnd = 0;  // Of all that the batch uses of the other buffer.
  uint64_t freeBytes = 0;        // In the record buffer.
};

// Nothing if the batch is too large for the buffers.
std::optional<PhaseLayout> layoutPhase(const BatchSizes& sizes, uint8_t recordBuffer,
                                       uint64_t bufferBytes);

// Whether a batch can be uploaded while the one before it computes, and then compute while that one
// is downloaded.
bool canFollow(const PhaseLayout& batch, const PhaseLayout& previous);

// For one pass of a task that has both buffers to itself. The wavelet windows last from pass to
// pass, so nothing shares their room.
std::optional<PhaseLayout> selectBigImagePart(const BatchSizes& sizes, uint64_t bufferBytes);

}  // namespace velzo::j2k::enc::device
