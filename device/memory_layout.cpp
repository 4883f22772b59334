/*
 * Computes where a batch's areas lie in the two buffers, without touching device memory. A Carver
 * only adds up what the areas need, so its users check once, at the end, whether all of it fitted.
 * layoutPhase() copies the Carver after the records to let later areas overlap, whereas
 * selectBigImagePart() takes its areas from a single one. canFollow() compares two finished
 * layouts.
 */
#include "device/memory_layout.h"

namespace velzo::j2k::enc::device {
namespace {

constexpr uint64_t kLayerTableSlack = 64;

// Hands out areas downward from the top of a buffer.
class Carver {
 public:
  Carver(uint8_t buffer, uint64_t bytes) : buffer_(buffer), bytes_(bytes) {}

  DeviceAllocation take(uint64_t bytes) {
    // Saturation keeps a huge request from wrapping round to a small total. In a buffer of 1024
    // bytes, take(100) uses 128 and returns offset 896. Once the total exceeds the buffer, offsets
    // are 0 and fits() stays false.
    used_ = saturatingAdd(used_, alignedSize(bytes));
    return {buffer_, left()};
  }
  template <class Record>
  DeviceAllocation takeRecords(uint64_t count) {
    return take(saturatingMul(count, sizeof(Record)));
  }

  uint64_t left() const { return saturatingSub(bytes_, used_); }
  bool fits() const { return used_ <= bytes_; }

 private:
  uint8_t buffer_;
  uint64_t bytes_;
  uint64_t used_ = 0;
};

void layoutCodingRecords(PhaseLayout& layout, const BatchSizes& sizes, Carver& carver) {
  layout.codeblocks = carver.takeRecords<Codeblock>(sizes.coding.codeblocks);
  layout.truncationPoints = carver.takeRecords<TruncationPoint>(sizes.coding.truncationPoints);
  if (const RateControlSizes& rated = sizes.rateControl; rated.states != 0) {
    layout.layerTable = carver.take(rated.codeblocks * rated.layers + kLayerTableSlack);
    layout.precincts = carver.takeRecords<Precinct>(rated.precincts);
    layout.rateBins = carver.takeRecords<ResolutionRateBins>(rated.rateBins);
    layout.states = carver.takeRecords<RateControlState>(rated.states);
  }
  layout.compactedSize = carver.takeRecords<CompactedSize>(1);
  layout.bands = carver.takeRecords<DeviceBand>(sizes.bands);
}

// A volume sorts one key for each of its truncation points, in a section rounded up to a power of
// two. Before that, the same room serves the rate bins.
uint64_t sortScratchBytes(const BatchSizes& sizes) {
  // Rounding up less than doubles a section, and the minimum covers small ones: 1500 points become
  // 2048 entries, within the 2 x 1500 + 1024 counted here.
  const uint64_t keys =
      2 * sizes.coding.truncationPoints + sizes.rateControl.states * kMinSortEntries;
  return std::max(keys * sizeof(uint64_t),
                  sizes.rateControl.rateBins * kSortScratchBytesPerRateBins);
}

void layoutRateControlRecords(PhaseLayout& layout, const BatchSizes& sizes, Carver& carver) {
  if (sizes.rateControl.states == 0) return;
  const uint64_t passEntries = sizes.maxBitPlanes * sizes.coding.codeblocks;
  layout.passArrayA = carver.takeRecords<uint32_t>(passEntries);
  layout.passArrayB = carver.takeRecords<uint32_t>(passEntries);
  layout.precinctScratch =
      carver.takeRecords<uint32_t>(sizes.rateControl.precincts * kPrecinctScratchWords);
  layout.sortScratch = carver.take(sortScratchBytes(sizes));
}

}  // namespace

std::optional<PhaseLayout> layoutPhase(const BatchSizes& sizes, uint8_t recordBuffer,
                                       uint64_t bufferBytes) {
  PhaseLayout layout;
  Carver records(recordBuffer, bufferBytes);
  layoutCodingRecords(layout, sizes, records);

  // Input, scratch and output each start from the same state, right below the records, and so
  // overlap.
  Carver input = records;
  layout.input = input.take(sizes.inputBytes);
  layout.preprocessed = input.take(sizes.preprocessedBytes);
  Carver scratch = records;
  layoutRateControlRecords(layout, sizes, scratch);
  Carver output = records;
  layout.compactedOutput = output.take(sizes.coding.mqBytes);
  layout.contextOutput = {recordBuffer, 0};

  layout.coefficients = layout.mqOutput = {static_cast<uint8_t>(recordBuffer ^ 1), 0};
  layout.coefficientsEnd = std::max(sizes.waveletBytes, kMqOutputLead + sizes.coding.mqBytes);

  if (!input.fits() || !scratch.fits() || !output.fits() ||
      sizes.coding.contextBytes >= records.left() || layout.coefficientsEnd >= bufferBytes) {
    return std::nullopt;
  }
  // The check above has made sure that this difference cannot wrap.
  layout.freeBytes = std::min(scratch.left(), records.left() - sizes.coding.contextBytes);
  return layout;
}

bool canFollow(const PhaseLayout& batch, const PhaseLayout& previous) {
  // The two must have opposite record buffers, so that each comparison stays within one buffer.
  // The first keeps the upload clear of coefficients still in use, the second keeps new
  // coefficients clear of output still being downloaded.
  return previous.coefficientsEnd < batch.input.offset &&
         batch.coefficientsEnd < previous.compactedOutput.offset;
}

std::optional<PhaseLayout> selectBigImagePart(const BatchSizes& sizes, uint64_t bufferBytes) {
  PhaseLayout layout;
  Carver first(0, bufferBytes);
  layout.mqOutput = first.take(kMqOutputLead + sizes.coding.mqBytes);
  layout.input = first.take(sizes.inputBytes);
  layoutCodingRecords(layout, sizes, first);
  layout.coefficients = {0, 0};
  // The compacted output takes the place of the decisions, which the MQ coder has used up by then.
  layout.contextOutput = layout.compactedOutput = {1, 0};

  // The MQ area, which fits, is as large as the compacted output can be.
  if (!first.fits() || sizes.waveletBytes > first.left() ||
      sizes.coding.contextBytes > bufferBytes) {
    return std::nullopt;
  }
  return layout;
}

}  // namespace velzo::j2k::enc::device
