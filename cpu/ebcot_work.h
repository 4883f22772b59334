// The end of the row flow: collects one band in strips of whole code-block rows, and hands each to
// the block encoder that codes it together with the strips of other bands.
#pragma once

#include "cpu/encoding_context.h"
#include "cpu/row_flow.h"

namespace velzo::j2k::enc::cpu {

// Of one task, and so also the most strips of one band that exist at a time.
inline constexpr size_t kBlockEncoderCount = 6;

// Some rows of a band's code-blocks, with their coefficients.
struct BandStrip {
  explicit BandStrip(const HostAllocatorCallbacks& allocator) : buffer(allocator) {}

  Rows rows() { return {buffer.data(), rowStride(codeblocks.area().width())}; }

  const BandRecord* band = nullptr;
  Grid codeblocks;
  ScratchBuffer<Coefficient> buffer;
  // Set by the thread that schedules strips, and cleared by the one that has coded it.
  std::atomic<bool> inUse = false;
};

class EBCOTWork final : public BandEncoderWork {
 public:
  explicit EBCOTWork(EncodingContext& context);

  void initBand(const BandRecord& band);

  RowRequest rowsNeeded() override;
  void acceptRows(const StripSchedule& strip, SampleProviderWork& provider, uint32_t rows) override;
  bool isDone() const override { return row_ == band_->codeblocks.area().y1; }

 private:
  BandStrip& takeStrip();

  EncodingContext& context_;
  std::array<BandStrip, kBlockEncoderCount> strips_;
  const BandRecord* band_ = nullptr;
  BandStrip* collecting_ = nullptr;
  uint32_t stripHeight_ = 0;
  uint32_t row_ = 0;  // The next to be received.
};

}  // namespace velzo::j2k::enc::cpu
