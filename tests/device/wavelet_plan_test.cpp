// Runs plans on coefficients that only say where they belong, so that a misplaced row shows.
#include "device/wavelet_plan.h"

#include <random>
#include <set>

#include "tests/device/plain_buffer.h"
#include "tests/support/settings.h"

namespace velzo::j2k::enc::device {
namespace {

// Stands in for both the wavelet and the receiver of code-blocks, so that a plan can be run
// without a device and its bookkeeping checked. Every coefficient is a tag packing resolution,
// band and position, with 13 bits for each coordinate. Each pass writes tagged input rows, lets
// the plan set up and run its transforms, which check the tags they read and write those of their
// bands, and then checks the blocks delivered. The test repeats this for random geometries and
// amounts of memory.
uint32_t tag(uint32_t resolution, BandType band, uint32_t x, uint32_t y) {
  return resolution << 28 | static_cast<uint32_t>(band) << 26 | (x & 0x1FFF) << 13 | (y & 0x1FFF);
}

class Simulation final : DeviceEncoderDWT, WaveletPlan::BlockSink {
 public:
  // The plan's memory starts this far into the buffer, so that an access just before it is
  // noticed.
  static constexpr uint64_t kOffset = 64;

  Simulation(const CommonSettings& settings, const Rect& area, WaveletPlan& plan, uint64_t bytes)
      : settings_(settings), area_(area), plan_(plan), buffer_(kOffset + bytes) {
    plan.assignMemory(kOffset, bytes);
  }

  // Returns the number of passes.
  uint32_t run() {
    uint32_t passes = 0;
    for (bool last = false; !last && !testing::Test::HasFailure(); ++passes) {
      // Ends the loop, through the failure it raises, if a plan never reports its last pass.
      EXPECT_LE(passes, area_.height() + kMaxResolutions);
      format(plan_.nextInputRows());
      last = plan_.setup(*this);
      plan_.run(*this, buffer_, queue_);
      // Has to come before the next pass, whose input and bands may take the same memory.
      checkBlocks();
    }
    // As addBlock rejects repeats, equal counts mean that no code-block was left out.
    EXPECT_EQ(seen_.size(), plan_.codingSizes().codeblocks);
    return passes;
  }

 private:
  struct Block {
    uint32_t band;
    Rect area;
    uint64_t offset;
  };

  // Rows are signed because a transform also reads above its first row: row -2, column 3 at pitch
  // 10 lies 17 coefficients before the offset.
  uint32_t& coefficient(uint64_t offset, uint32_t pitch, int64_t column, int64_t row) {
    const uint64_t position = offset + (row * pitch + column) * kCoefficientBytes;
    EXPECT_GE(position, kOffset);
    return *reinterpret_cast<uint32_t*>(buffer_.at(position, kCoefficientBytes));
  }

  void format(const WaveletPlan::InputRows& rows) {
    EXPECT_LE(rows.count, plan_.passRows());
    for (uint32_t row = 0; row < rows.count; ++row) {
      for (uint32_t x = area_.x0; x < area_.x1; ++x) {
        coefficient(rows.offset, rows.pitch, x - area_.x0, row) =
            tag(settings_.getResolutionCount() - 1, BandType::LL, x, area_.y0 + rows.first + row);
      }
    }
  }

  void transform(const Arguments& pass, DeviceBuffer&, DeviceTaskQueue&) override {
    // A level's input says which level it is.
    const uint32_t resolution = coefficient(pass.input.offset, 0, 0, 0) >> 28;
    const Rect& level = pass.area;
    ASSERT_EQ(level, ResolutionGeometry(settings_, area_, resolution).area());
    const uint32_t first = level.y0 + pass.firstRow;
    const uint32_t end = level.y0 + pass.endRow;
    const uint32_t reach = margin(pass.reversible);

    // Written before the input is read, so that any overlap of the two shows.
    for (uint32_t y = first; y < end; ++y) {
      for (uint32_t x = level.x0; x < level.x1; ++x) {
        const auto band = static_cast<BandType>(x % 2 + y % 2 * 2);
        const Plane& plane = pass.outputs[static_cast<size_t>(band)];
        // Columns count from the level's left edge and rows from the first row of the pass, while
        // the tag holds the position in the band. At x0 = 3, positions 3 and 4 both go to column 0
        // of their bands, tagged 1 and 2. LL is tagged one resolution lower, as it is the input of
        // the next level.
        coefficient(plane.offset, plane.pitch, (x - level.x0) / 2, (y - first) / 2) =
            tag(resolution - (band == BandType::LL), band, x / 2, y / 2);
      }
    }
    // The margin is cut off at the level's edges, so rows outside the level are never expected in
    // memory.
    const Rect read = level.clipped(0, saturatingSub(first, reach), level.x1, end + reach);
    for (uint32_t y = read.y0; y < read.y1; ++y) {
      for (uint32_t x = read.x0; x < read.x1; ++x) {
        ASSERT_EQ(
            coefficient(pass.input.offset, pass.input.pitch, x - level.x0, int64_t{y} - first),
            tag(resolution, BandType::LL, x, y));
      }
    }
  }

  void addBlock(uint32_t band, const Rect& block, uint64_t offset) override {
    EXPECT_TRUE(seen_.insert({band, block.x0, block.y0}).second);
    blocks_.push_back({band, block, offset});
  }

  void checkBlocks() {
    CodingSizes used;
    // Takes the list and leaves it empty for the next pass, whereas seen_ keeps growing over all
    // passes.
    for (const auto& [index, block, offset] : std::exchange(blocks_, {})) {
      const HostBand& band = plan_.bands()[index];
      // The block must be a whole code-block of its band, so one cut short by the end of a pass
      // fails.
      ASSERT_EQ(block, band.codeblocks[band.codeblocks.indexAt(block.origin())]);
      used.add(block.size(), band.quantization.magnitudeBitPlanes);
      for (uint32_t y = block.y0; y < block.y1; ++y) {
        for (uint32_t x = block.x0; x < block.x1; ++x) {
          ASSERT_EQ(coefficient(offset, band.pitch(), x - block.x0, y - block.y0),
                    tag(band.resolution, band.type, x, y));
        }
      }
    }
    // What the blocks of this pass add up to must stay within the bounds the plan gives for a
    // pass.
    const CodingSizes bound = plan_.passCodingSizes();
    EXPECT_LE(used.codeblocks, bound.codeblocks);
    EXPECT_LE(used.truncationPoints, bound.truncationPoints);
    EXPECT_LE(used.contextBytes, bound.contextBytes);
    EXPECT_LE(used.mqBytes, bound.mqBytes);
  }

  const CommonSettings& settings_;
  Rect area_;
  WaveletPlan& plan_;
  PlainBuffer buffer_;
  PlainQueue queue_;
  std::vector<Block> blocks_;
  std::set<std::array<uint32_t, 3>> seen_;
};

TEST(WaveletPlan, DeliversEveryCodeblockOnceInAnyAmountOfMemory) {
  constexpr uint32_t kGeometries = 3000;
  uint32_t inPasses = 0;
  for (uint32_t seed = 0; seed < kGeometries && !HasFailure(); ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    // Draws from 0 to end - 1, so end must not be 0. All choices derive from the seed, which is
    // enough to repeat a failing geometry.
    auto below = [&](uint64_t end) { return static_cast<uint32_t>(random() % end); };
    auto settings = test::makeSettings({4096, 4096});
    settings->setLossless(below(2));
    settings->setResolutions(1 + below(8));
    settings->setCodeblockSize({4u << below(2), 4u << below(4)});
    settings->setPrecinctSize({2u << below(6), 2u << below(7)});
    const PreparedSettings prepared = test::prepare(settings);
    const Point origin{below(2) * below(300), below(2) * below(300)};
    // Width and height may come out as 0, so empty areas are covered too. One height in four or so
    // stays below 9 rows.
    const Rect area{origin.x, origin.y, origin.x + below(14), origin.y + below(below(4) ? 400 : 9)};

    WaveletPlan plan(*prepared, 0, area, {});
    const uint64_t least = plan.minimumMemory();
    const uint64_t whole = plan.requiredMemory();
    const uint64_t choices[] = {least, least + below(whole - least + 1), whole};
    const uint64_t bytes = choices[below(3)];
    const uint32_t passes = Simulation(*prepared, area, plan, bytes).run();
    // With all the memory it asks for, a plan has to finish in one pass.
    EXPECT_TRUE(bytes < whole || passes == 1);
    inPasses += passes > 1;
  }
  // Guards the test itself: unless more than 750 of the 3000 geometries took several passes, it
  // would say little about them.
  EXPECT_GT(inPasses, kGeometries / 4);
}

}  // namespace
}  // namespace velzo::j2k::enc::device
