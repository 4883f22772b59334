// Tier 2 of one image at a time: turns batches of coded code-blocks into its codestream.
// Without rate limits packets are written as soon as their turn and their code-blocks have come;
// with them, all at once after the last code-block.
#pragma once

#include "codestream/coded_block.h"
#include "codestream/host_rate_control.h"
#include "codestream/output_buffer_block_source.h"
#include "codestream/tile_part_writer.h"

namespace velzo::j2k::enc::common {

// Images without rate limits and with more samples release their nodes as they are written.
inline constexpr uint64_t kLargeImageSamples = 192'000'000;

// Who chooses the truncation points of an image's layers.
enum class RateControlSource { Host, Device };

// Any thread may call any function. A failure aborts the codestream before it is thrown.
class Flusher {
 public:
  explicit Flusher(const HostAllocatorCallbacks& allocator,
                   uint64_t sampleThreshold = kLargeImageSamples);

  // Writes the main header. The settings and the output are borrowed until the codestream is
  // complete or aborted.
  void beginImage(const CommonSettings& settings, OutputBufferBlockSource& output,
                  const Logger& logger);

  // Takes code-blocks in any order, each once, and writes what has become ready. Returns whether
  // the codestream is complete. Batches that arrive after an abort are ignored.
  bool flushCodeblockBatch(CodedBlockSource& batch,
                           RateControlSource source = RateControlSource::Host);

  // Commits what has been written and lets go of all coded data. Harmless at any time.
  void abort() noexcept;

  bool isComplete() const;

  // Estimates of packet-header bytes tell rate control where to start its search. They never change
  // its result, so one that is added twice does no harm.
  void addHeaderEstimate(uint16_t component, uint8_t resolution, uint64_t bytes);

 private:
  template <class Step>
  void abortOnFailure(Step step);

  bool isLargeImage(const CommonSettings& settings) const;
  void checkBatch(RateControlSource source);
  void collectCodeblocks(CodedBlockSource& batch);
  void writeWhatIsReady();
  void finishCodestream();

  const uint64_t sampleThreshold_;

  mutable CriticalSection flushLock_;  // Guards everything below.
  CodestreamWriter writer_;
  CodestreamStructure structure_;
  TilePartWriter tileParts_;
  HostRateControl rateControl_;
  Logger logger_ = GlobalLogger();
  // The settings whose tree can serve the next image. They may be gone by then.
  std::optional<uint64_t> reusableSettingsId_;
  std::optional<RateControlSource> rateControlSource_;  // That of the image's first batch.
  bool complete_ = false;
  bool terminated_ = false;
};

}  // namespace velzo::j2k::enc::common
