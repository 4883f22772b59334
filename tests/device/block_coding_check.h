// Runs any backend's block-coding stages on made-up code-blocks, and compares with the CPU's coder.
#pragma once

#include <vector>

#include "device/object_factory.h"
#include "device/stages.h"

namespace velzo::j2k::enc::device {

struct BlockCodingStages {
  DeviceObjectFactory& objects;
  DeviceEncoderDistortionEstimation& distortionEstimation;
  DeviceEncoderContextModeler& contextModeler;
  DeviceEncoderMQCoder& mqCoder;
  DeviceEncoderNonConvexTruncationPointsRemoval& nonConvexRemoval;
  DeviceEncoderCompactor& compactor;
};

enum class Texture {
  Noise,
  Peaked,  // Mostly small with a long tail, like wavelet coefficients.
  Sparse,
  Zero,
  Saturated,     // Every magnitude has all bits set: the most decisions that a block can have.
  Fuse,          // One high sample, from which significance spreads across the block in one pass.
  SpacedColumns  // Every other column interrupts a run at its first row.
};

struct TestBlock {
  Size size;
  Texture texture = Texture::Noise;
  uint32_t bitPlanes = 8;  // At most.
  uint8_t magnitudeBitPlanes = 8;
  bool rateLimited = true;
  bool cramped = false;  // Its codeword has the room of one bit-plane only, and outgrows it.
};

// Blocks of every texture, whole and clipped, with up to so many bit-planes.
std::vector<TestBlock> randomBlocks(Size nominal, uint32_t count, uint32_t maxBitPlanes,
                                    uint32_t seed);

// Expects the CPU's bytes and truncation points, reversible and irreversible, and that no block
// writes outside its own room.
void expectSameAsCpu(const BlockCodingStages& stages, Size nominal,
                     const std::vector<TestBlock>& blocks);

}  // namespace velzo::j2k::enc::device
