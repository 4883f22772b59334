// The first work of every strip: converts input samples into the rows of its consumers.
#pragma once

#include "config/settings_data.h"
#include "cpu/dwt_works.h"
#include "cpu/samples/sample_kernels.h"

namespace velzo::j2k::enc::cpu {

class SampleParserWork final : public SampleProviderWork {
 public:
  explicit SampleParserWork(EncodingContext& context)
      : SampleProviderWork(context, kMaxFollowers, "SampleParserWork") {}

  // Starts a task.
  void reset();
  // Starts the group at the head of the tile-components, and returns how many it takes.
  size_t init(std::span<const TileComponentRecord> tileComponents);
  // Arms every work of the next strip: as many rows as all consumers have room for.
  void scheduleStrip(Work& join, BlockEncoderPool& blockEncoders);
  bool allStripsDone() const;

  void describe(BufferStream& text) const override;

 private:
  struct ParserComponent {
    const TileComponentRecord* tileComponent = nullptr;
    Point origin;  // Of the tile-component, counted from the component's first sample.
    ResolutionConsumer consumer;
    Rows target;
  };

  size_t groupSize(std::span<const TileComponentRecord> tileComponents) const;
  void runPart(uint32_t part) override;
  void parseV210Rows(uint32_t first, uint32_t count) const;
  void parseRows(uint32_t first, uint32_t count) const;

  const SampleKernels& kernels_ = SampleKernels::forInstructionSet();
  const uint8_t* input_ = nullptr;
  std::array<ParserComponent, kJointComponents> components_;
  std::span<ParserComponent> group_;
  uint32_t nextStep_ = 0;
  uint32_t stripRow_ = 0;  // Counted from the tile-component's first row.
  uint32_t stripRows_ = 0;
};

}  // namespace velzo::j2k::enc::cpu
