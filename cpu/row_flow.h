// How rows pass from work to work. A tile-component is never held whole: it flows through the
// wavelet levels strip by strip, and each provider writes straight into its consumers' buffers.
#pragma once

#include "cpu/rows.h"
#include "cpu/work.h"

namespace velzo::j2k::enc::cpu {

class BlockEncoderPool;

// What the works of one strip share.
struct StripSchedule {
  uint32_t step;
  Work& join;                       // Schedules the next strip.
  BlockEncoderPool& blockEncoders;  // Takes the code-blocks that the strip completes.
};

// The parser and the horizontal wavelet works.
class SampleProviderWork : public Work {
 protected:
  using Work::Work;
};

// Consumes the rows of a band: codes them, or decomposes them further.
class BandEncoderWork {
 public:
  // A request takes all rows that are left or leaves at least so many. No wavelet level is then
  // left with outputs that its consumers have no room for when its inputs end.
  static constexpr uint32_t kMinRowsLeft = 8;

  struct RowRequest {
    uint32_t missing = 0;  // What its strip still lacks; 0 only when it is done.
    Rows target;           // Where the next row goes.
  };

  virtual RowRequest rowsNeeded() = 0;
  // The provider is going to write `rows` of the rows asked for. If they complete the consumer's
  // strip, whatever works on that strip becomes the provider's follower.
  virtual void acceptRows(const StripSchedule& strip, SampleProviderWork& provider,
                          uint32_t rows) = 0;
  virtual bool isDone() const = 0;

 protected:
  ~BandEncoderWork() = default;
};

}  // namespace velzo::j2k::enc::cpu
