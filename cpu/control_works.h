// The works that steer a task: from its initialisation, group by group of tile-components and
// strip by strip, to its finalisation. They keep step 0 and so go before the image's other works.
#pragma once

#include "cpu/ebcot_block_work.h"
#include "cpu/sample_parser_work.h"

namespace velzo::j2k::enc::cpu {

class EncodingFinalizationWork final : public Work {
 public:
  explicit EncodingFinalizationWork(EncodingContext& context) : Work(context) {}

  void describe(BufferStream& text) const override { text << "Encoding-Finalization"; }

 private:
  void finish(WorkQueue& queue) override;
};

// The join of a strip's parser and wavelet works, which schedules the next strip. Block coding
// holds it up only while every block encoder is busy.
class EncodingWork final : public Work {
 public:
  EncodingWork(EncodingContext& context, EncodingFinalizationWork& finalization);

  void start();
  void describe(BufferStream& text) const override { text << "Encoding-Iterate"; }

 private:
  // Follows a group's last strip and all of its block coding.
  class NextTileComponentWork final : public Work {
   public:
    NextTileComponentWork(EncodingContext& context, EncodingWork& owner)
        : Work(context), owner_(owner) {}

    void describe(BufferStream& text) const override { text << "Finalize-TileComponent"; }

   private:
    void finish(WorkQueue&) override { owner_.nextTileComponent(); }

    EncodingWork& owner_;
  };

  void finish(WorkQueue&) override { nextStrip(); }
  void nextTileComponent();
  void nextStrip();

  EncodingFinalizationWork& finalization_;
  NextTileComponentWork nextTileComponentWork_;
  SampleParserWork parser_;
  BlockEncoderPool blockEncoders_;
  size_t nextTileComponent_ = 0;
};

class EncodingInitializationWork final : public Work {
 public:
  explicit EncodingInitializationWork(EncodingContext& context)
      : Work(context), finalization_(context), encoding_(context, finalization_) {}

  void describe(BufferStream& text) const override { text << "Encoding-Initialization"; }

 private:
  void runPart(uint32_t) override { context_.buildTileStructures(); }
  void finish(WorkQueue&) override { encoding_.start(); }

  EncodingFinalizationWork finalization_;
  EncodingWork encoding_;
};

}  // namespace velzo::j2k::enc::cpu
