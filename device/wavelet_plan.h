// Where the levels and bands of one tile-component lie in device memory, and in which passes they
// are transformed.
//
// With room for everything there is one pass: two areas are used in turn, so that a level's bands
// overwrite the input of the level above. With less, a band holds only a few strips (rows of
// code-blocks) and a level a sliding window of rows. Each pass then takes just so many input rows
// that some band fills up and none overflows.
#pragma once

#include "codestream/quantization.h"
#include "device/stages.h"

namespace velzo::j2k::enc::device {

// What a number of code-blocks need of the coding stages' memory, at worst.
struct CodingSizes {
  uint64_t codeblocks = 0;
  uint64_t truncationPoints = 0;
  uint64_t contextBytes = 0;
  uint64_t mqBytes = 0;

  void add(Size block, uint8_t magnitudeBitPlanes, uint64_t count = 1);
  CodingSizes& operator+=(const CodingSizes& other);
};

struct HostBand {
  Grid codeblocks;
  BandType type = BandType::LL;
  uint8_t resolution = 0;
  BandQuantization quantization;

  uint32_t pitch() const { return roundUp(codeblocks.area().width(), 2); }
};

class WaveletPlan {
 public:
  // The rows that the formatter has to deliver for a pass, counted from the top, and their place.
  struct InputRows {
    uint32_t first = 0;
    uint32_t count = 0;
    uint64_t offset = 0;
    uint32_t pitch = 0;
  };

  // Learns of the code-blocks that a pass completes.
  class BlockSink {
   public:
    // The band is an index into bands(); the block is in band coordinates.
    virtual void addBlock(uint32_t band, const Rect& block, uint64_t coefficientOffset) = 0;

   protected:
    ~BlockSink() = default;
  };

  WaveletPlan(const CommonSettings& settings, uint16_t component, const Rect& area,
              const HostAllocatorCallbacks& allocator);

  // By resolution, then by type.
  std::span<const HostBand> bands() const { return bands_; }
  CodingSizes codingSizes() const;

  // The bytes needed for a single pass, and for as many passes as it takes. Both undo assignMemory.
  uint64_t requiredMemory();
  uint64_t minimumMemory();
  // Takes the layout with the fewest passes. At least minimumMemory() must be available.
  void assignMemory(uint64_t offset, uint64_t available);

  // No pass of the assigned layout exceeds these.
  CodingSizes passCodingSizes() const;
  uint32_t passRows() const;

  // A pass is these three, in order, with the formatter's work enqueued before that of `run`.
  InputRows nextInputRows() const;
  // Returns whether this pass is the last.
  bool setup(BlockSink& sink);
  void run(DeviceEncoderDWT& dwt, DeviceBuffer& buffer, DeviceTaskQueue& queue) const;

 private:
  // The rows of a band or of a level's input that are in device memory.
  struct Window {
    Rect area;
    uint32_t stripHeight = 0;
    uint32_t strips = 0;
    uint32_t pitch = 0;

    uint32_t residentStrips = 0;
    uint8_t memoryArea = 0;
    uint64_t offset = 0;  // Within the memory area.

    // Rows below the bottom count too: they push a level's last rows through.
    uint64_t rowsDone = 0;
    uint64_t rowsInFlight = 0;

    Window(const Rect& extent, uint32_t codeblockHeight);
    uint64_t rowBytes() const { return uint64_t{pitch} * kCoefficientBytes; }
    uint64_t residentRows() const { return uint64_t{residentStrips} * stripHeight; }
    bool done() const { return rowsDone >= area.height(); }
  };

  // A resolution above 0, which is decomposed into the next lower one and three bands.
  struct Level {
    Window input;
    bool whole = true;  // Otherwise the window slides, and opens with the rows to look back on.
    DeviceEncoderDWT::Arguments pass;  // Without rows if this pass leaves the level alone.
  };

  using AreaEnds = std::array<uint64_t, 2>;

  uint8_t topResolution() const { return static_cast<uint8_t>(levels_.size()); }
  static uint32_t bandIndex(uint8_t resolution, BandType type);
  Level& level(uint8_t resolution) { return levels_[resolution - 1]; }
  const Level& level(uint8_t resolution) const { return levels_[resolution - 1]; }
  Window& input(uint8_t resolution);
  const Window& input(uint8_t resolution) const;

  uint32_t leastStripLimit() const;
  uint64_t layOut(uint32_t stripLimit);
  void layOutResolution(uint8_t resolution, uint32_t stripLimit, uint8_t area, AreaEnds& ends);
  static void layOutBand(Window& band, uint32_t stripLimit, uint8_t area, AreaEnds& ends);

  uint64_t address(const Window& window, uint64_t row) const;
  uint64_t nextRowAddress(uint8_t resolution) const;
  uint64_t pendingRows(uint8_t resolution) const;
  static uint64_t pendingBandRows(const Window& band);

  void setupLevel(uint8_t resolution);
  void setupBand(uint32_t index, BlockSink& sink);
  void slide(const Level& level, DeviceBuffer& buffer, DeviceTaskQueue& queue) const;

  bool reversible_;
  uint32_t margin_;
  Vector<HostBand> bands_;
  Vector<Window> bandWindows_;
  Vector<Level> levels_;
  AreaEnds areaBytes_{};
  uint64_t base_ = 0;
};

}  // namespace velzo::j2k::enc::device
