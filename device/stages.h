// The stages of the device pipeline, in the order they run. A backend implements each by launching
// kernels: a call only enqueues, and reports a failure by throwing. No call is made for zero
// samples or code-blocks.
#pragma once

#include <span>

#include "common/rect.h"
#include "config/sample_format.h"
#include "config/settings_data.h"
#include "device/device_buffer.h"
#include "device/kernels/records.h"
#include "device/kernels/wavelet.h"

namespace velzo::j2k::enc::device {

// Coefficients are 32-bit integers when coding is reversible, and floats otherwise.
inline constexpr uint32_t kCoefficientBytes = 4;

struct CoefficientPlane {
  DeviceAllocation start;
  uint32_t pitch = 0;  // In coefficients.
};

// Turns input samples into level-shifted coefficients.
class DeviceEncoderFormatter {
 public:
  struct Component {
    // Relative to the source: its offset leads to the first sample to convert.
    ComponentFormat format;
    uint32_t upshift = 0;  // See CommonSettings::getSampleUpshift.
    CoefficientPlane target;
  };

  struct Arguments {
    DeviceAllocation source;
    Size size;  // Of the first component.
    bool reversible = false;
    std::array<Component, kJointComponents> components;
  };

  virtual ~DeviceEncoderFormatter() = default;

  // Uses the first component only.
  virtual void format(const Arguments&, const BufferTable&, DeviceTaskQueue&) = 0;
  // With the multi-component transform (T.800 G.2, G.3).
  virtual void formatMct(const Arguments&, const BufferTable&, DeviceTaskQueue&) = 0;
  // The source is the first packed row, and the formats do not apply.
  virtual void formatV210(const Arguments&, const BufferTable&, DeviceTaskQueue&) = 0;
};

// Decomposes some rows of one level into its four bands (T.800 F.4).
class DeviceEncoderDWT {
 public:
  struct Plane {
    uint64_t offset = 0;  // In bytes.
    uint32_t pitch = 0;   // In coefficients.
  };

  struct Arguments {
    Rect area;  // The whole level; even coordinates are low-pass.
    // The rows to finish, counted from the level's top. The first is even.
    uint32_t firstRow = 0;
    uint32_t endRow = 0;
    bool reversible = false;
    // Addresses `firstRow`. As far as the level has them, margin() more rows lie above it and
    // below the last; nothing else may be read.
    Plane input;
    // By BandType. Each addresses the first row that this call produces in its band.
    std::array<Plane, 4> outputs;
  };

  static uint32_t margin(bool reversible) { return waveletMargin(reversible); }

  virtual ~DeviceEncoderDWT() = default;

  virtual void transform(const Arguments&, DeviceBuffer&, DeviceTaskQueue&) = 0;
};

// Consecutive code-blocks, and the whole arrays that their records index.
struct CodeblockRange {
  DeviceAllocation codeblocks;
  uint32_t count = 0;
  DeviceAllocation bands;
  DeviceAllocation truncationPoints;
};

// Finds each code-block's bit-planes and the distortion that each of them removes.
class DeviceEncoderDistortionEstimation {
 public:
  struct Arguments {
    CodeblockRange blocks;
    DeviceAllocation coefficients;  // Always the start of a buffer.
    bool reversible = false;
  };

  virtual ~DeviceEncoderDistortionEstimation() = default;
  virtual void run(const Arguments&, const BufferTable&, DeviceTaskQueue&) = 0;
};

// Writes the contexts and decisions of each code-block's coding passes (T.800 Annex D).
class DeviceEncoderContextModeler {
 public:
  struct Arguments {
    CodeblockRange blocks;
    DeviceAllocation coefficients;  // Always the start of a buffer.
    DeviceAllocation output;
    Size codeblockSize;  // The nominal one, which no block exceeds.
  };

  virtual ~DeviceEncoderContextModeler() = default;
  virtual void run(const Arguments&, const BufferTable&, DeviceTaskQueue&) = 0;
};

// Codes the decisions (T.800 Annex C) and records the rate of each truncation point. Its output
// overwrites the coefficients.
class DeviceEncoderMQCoder {
 public:
  struct Arguments {
    CodeblockRange blocks;
    DeviceAllocation input;
    DeviceAllocation output;
  };

  virtual ~DeviceEncoderMQCoder() = default;
  virtual void run(const Arguments&, const BufferTable&, DeviceTaskQueue&) = 0;
};

// Keeps the truncation points on the convex hull of rate and distortion, each with its slope.
class DeviceEncoderNonConvexTruncationPointsRemoval {
 public:
  virtual ~DeviceEncoderNonConvexTruncationPointsRemoval() = default;
  virtual void run(const CodeblockRange&, const BufferTable&, DeviceTaskQueue&) = 0;
};

// Chooses where each layer of each code-block ends, so that every volume keeps its budget. It is
// given all of a batch's code-blocks, and acts on those with kLayerModeTable.
class DeviceEncoderRateController {
 public:
  struct Arguments {
    CodeblockRange blocks;
    DeviceAllocation codewords;  // The MQ coder's output.
    uint8_t maxBitPlanes = 0;
    // Every block has maxLayerIndex + 1 entries in the layer table, whatever its image's layers.
    uint8_t maxLayerIndex = 0;
    DeviceAllocation layerTable;
    DeviceAllocation precincts;
    uint32_t precinctCount = 0;
    DeviceAllocation states;
    std::span<const RateControlState> hostStates;  // The same records.
    DeviceAllocation rateBins;
    uint32_t rateBinsCount = 0;

    // Working memory, which holds no particular values at first.
    DeviceAllocation passArrayA;  // maxBitPlanes words a code-block, like the next.
    DeviceAllocation passArrayB;
    DeviceAllocation precinctScratch;
    DeviceAllocation sortScratch;
  };

  virtual ~DeviceEncoderRateController() = default;
  virtual void run(const Arguments&, const BufferTable&, DeviceTaskQueue&) = 0;
};

// Gathers the coded bytes, and points each code-block at its new place. The output has room for
// mqBytesFor() of every block.
class DeviceEncoderCompactor {
 public:
  struct Arguments {
    CodeblockRange blocks;
    DeviceAllocation input;
    DeviceAllocation output;
    DeviceAllocation totalBytes;  // Receives a CompactedSize.
  };

  virtual ~DeviceEncoderCompactor() = default;
  virtual void run(const Arguments&, const BufferTable&, DeviceTaskQueue&) = 0;
};

}  // namespace velzo::j2k::enc::device
