/*
 * Runs the block coder on synthetic code-blocks and checks the codewords, truncation points and
 * records it leaves. Block owns the memory that a CodeblockJob points into: fill writes the
 * coefficients, job hands out the pointers, and encode passes a batch of jobs to the coder. The
 * BlockCoder fixture creates the coder for one instruction set, and its coded method runs copies
 * of a block and returns one of them. Random blocks are compared with the scalar coder, while the
 * other tests compute or state the expected result. The limit on codeword room is tested on
 * BlockRecorder directly.
 */
#include "cpu/tier1/ebcot.h"

#include <gmock/gmock.h>

#include <cmath>
#include <random>
#include <vector>

#include "cpu/tier1/block_recorder.h"
#include "tests/support/errors.h"

namespace velzo::j2k::enc::cpu {
namespace {

using test::failsWith;
using testing::Each;
using testing::ElementsAre;
using testing::HasSubstr;

// Marks codeword bytes that the coder has not written.
constexpr uint8_t kUntouched = 0xA5;

// A block with exactly the memory it is due, so that the address sanitizer sees any step outside.
struct Block {
  // The last row has no gap after it: a 4x3 block with a gap of 2 has stride 6 and 6 * 2 + 4 = 16
  // coefficients. The gaps keep the 0x7F7F7F7F that fill never overwrites. Output starts at byte
  // 1, which is why bytes has one more than the codeword needs.
  Block(Size size, CpuBand blockBand, size_t rowGap = 0)
      : band(blockBand),
        record{.area = {0, 0, size.width, size.height}, .outputOffset = 1},
        stride(size.width + rowGap),
        coefficients(stride * (size.height - 1) + size.width, 0x7F7F7F7F),
        points(maxTruncationPoints(band.quantization.magnitudeBitPlanes)),
        bytes(1 + maxCodewordBytes(size, band.quantization.magnitudeBitPlanes), kUntouched) {}

  // `value` gives each coefficient in steps.
  template <class Value>
  Block& fill(Value value) {
    // Goes row by row, so a `value` that draws random numbers gives the same block for the same
    // seed.
    for (uint32_t y = 0; y < record.area.y1; ++y) {
      for (uint32_t x = 0; x < record.area.x1; ++x) {
        const double steps = value(x, y);
        // A reversible band holds integers and the other kind holds floats scaled by the step
        // size. The integer goes through int64_t because converting a negative double directly to
        // an unsigned type is undefined; -3 ends up as 0xFFFFFFFD.
        coefficients[y * stride + x] =
            band.reversible
                ? static_cast<uint32_t>(static_cast<int64_t>(steps))
                : std::bit_cast<uint32_t>(static_cast<float>(steps * band.quantization.stepSize));
      }
    }
    return *this;
  }

  // The job points into this block, so the block must stay where it is, with its vectors
  // unresized, until the coder is done.
  CodeblockJob job(CounterTable* table = nullptr) {
    return {&band, &record, coefficients.data(), stride, points.data(), bytes.data(), table};
  }

  // The order of the members matters: the initialiser of coefficients reads stride, and those of
  // points and bytes read band.
  CpuBand band;
  CpuCodeblock record;
  size_t stride;
  std::vector<uint32_t> coefficients;
  std::vector<CpuTruncationPoint> points;
  std::vector<uint8_t> bytes;
};

CpuBand reversibleBand(BandType orientation, uint8_t planes) {
  return {orientation, true, {.magnitudeBitPlanes = planes}};
}

Size drawSize(std::mt19937& random) {
  // The logarithms run from 2 to 10 and add up to 12 at most, so a block has no more than 4096
  // coefficients. A widthLog of 10 leaves only a heightLog of 2, which is 1024x4.
  const uint32_t widthLog = 2 + random() % 9;
  const uint32_t heightLog = random() % 2 ? 12 - widthLog : 2 + random() % (11 - widthLog);
  // Half of the sides are cut to a random length, down to 1, like blocks at the edge of a band.
  const auto clip = [&](uint32_t side) { return random() % 2 ? side : 1 + random() % side; };
  return {static_cast<uint32_t>(clip(1 << widthLog)), static_cast<uint32_t>(clip(1 << heightLog))};
}

Block drawBlock(std::mt19937& random) {
  // Mostly 0 to 9 bitplanes, which keeps the test quick, and in a quarter of the draws up to 32.
  const auto planes = static_cast<uint8_t>(random() % 4 ? random() % 10 : random() % 33);
  const bool reversible = random() % 2;
  const CpuBand band{static_cast<BandType>(random() % 4),
                     reversible,
                     {.stepSize = reversible ? 1.0f : 0.37f,
                      .distortionWeight = 0.3f,
                      .magnitudeBitPlanes = planes}};
  Block block(drawSize(random), band, random() % 3);
  block.record.volumeMask = random() % 4 != 0;

  // Just below 2^planes, so that no coefficient calls for more bitplanes than the band declares.
  const double largest = std::ldexp(0.999, planes);
  const uint32_t texture = random() % 5;
  // A power of two from 1 to 2048. Texture 2 keeps about one coefficient in this many.
  const uint32_t rarity = 1 << random() % 12;
  // fill returns a reference, so this returns a copy of the block. No job points into it yet.
  return block.fill([&](uint32_t x, uint32_t y) {
    const double noise = std::uniform_real_distribution(-largest, largest)(random);
    switch (texture) {
      case 0:
        return noise;
      case 1:  // Every magnitude class.
        // Divides by a power of two from 1 to 2^planes. The + 1 also avoids a remainder by zero
        // when there are no bitplanes.
        return std::ldexp(noise, -static_cast<int>(random() % (planes + 1)));
      case 2:  // Long runs, which skew the contexts until one symbol shifts out two bytes.
        return random() % rarity == 0 ? noise : 0;
      case 3:  // Long chains of significance.
        // About one coefficient in `rarity` is zero and breaks the chain. With a rarity of 1 the
        // remainder is never 1, so the chain is unbroken.
        return x + y == 0 ? -largest : random() % rarity == 1 ? 0 : largest / 2;
      default:
        // One coefficient in seven along a row is strong; the rest are four bitplanes weaker.
        return (x + 2 * y) % 7 == 0 ? noise : noise / 16;
    }
  });
}

void encode(EBCOT& coder, std::span<Block> blocks, CounterTable* table = nullptr) {
  std::vector<CodeblockJob> jobs;
  // Taken by reference, since a job made from a copy would point into memory that is gone after
  // the iteration.
  for (Block& block : blocks) jobs.push_back(block.job(table));
  coder.encode(jobs);
}

class BlockCoder : public testing::TestWithParam<InstructionSet> {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so no test sees the empty coder_.
    if (GetParam() > bestInstructionSet())
      GTEST_SKIP() << "The processor lacks these instructions.";
    coder_ = createBlockCoder({}, GetParam());
  }

  // With enough copies to occupy the lanes.
  Block coded(const Block& block, CounterTable* table = nullptr) {
    std::vector<Block> copies(8, block);
    encode(*coder_, copies, table);
    return copies.back();
  }

  Owned<EBCOT> coder_;
};

using VectorBlockCoder = BlockCoder;

TEST_P(VectorBlockCoder, WritesWhatTheScalarCoderWrites) {
  const Owned<EBCOT> scalar = createBlockCoder({}, InstructionSet::Baseline);
  std::mt19937 random(1);
  // Covers an empty batch, the counts just around 16 and 32, and a batch far larger than these.
  for (const size_t count : {0, 1, 2, 3, 4, 5, 15, 16, 17, 31, 32, 33, 70, 1000}) {
    std::vector<Block> actual;
    while (actual.size() < count) actual.push_back(drawBlock(random));
    // Copied before either coder runs, so both start from the same coefficients and the same
    // filler bytes.
    std::vector<Block> expected = actual;
    encode(*coder_, actual);
    encode(*scalar, expected);
    for (size_t index = 0; index < count; ++index) {
      SCOPED_TRACE(testing::Message() << "block " << index << " of " << count);
      ASSERT_EQ(actual[index].record.bitPlanes, expected[index].record.bitPlanes);
      ASSERT_EQ(actual[index].record.truncationCount, expected[index].record.truncationCount);
      ASSERT_EQ(actual[index].record.usedBytes, expected[index].record.usedBytes);
      // Compares the whole buffer, so bytes that only one of the coders touched count as a
      // difference too.
      ASSERT_TRUE(actual[index].bytes == expected[index].bytes);
      ASSERT_TRUE(actual[index].points == expected[index].points);
    }
  }
}

// The code-block of T.800 J.10.1, whose encoder terminated differently.
TEST_P(BlockCoder, CodesTheExampleOfTheStandard) {
  const int samples[] = {-26, -22, -30, -32, -19};
  Block block = coded(
      Block({1, 5}, reversibleBand(BandType::LL, 9)).fill([&](int, int y) { return samples[y]; }));
  // The last of the seven points, at the end of the whole codeword.
  const CpuTruncationPoint& end = block.points[6];
  // The coder leaves the codeword open and keeps its register state in the point. The tail is
  // written from that state over the last terminationBytes of the point's length.
  MqTerminator::writeTail(&block.bytes[end.length - end.terminationBytes], end.mqState, false);
  EXPECT_THAT(std::span(block.bytes).first(6), ElementsAre(0, 0x01, 0x8F, 0x0D, 0xC8, 0x75));
  // The largest magnitude, 32, is 100000 in binary and takes six bitplanes, although the band
  // allows nine.
  ASSERT_EQ(block.record.bitPlanes, 6);
  ASSERT_EQ(block.record.truncationCount, 7);
  EXPECT_EQ(block.points[0], CpuTruncationPoint{});
  for (uint32_t index = 1; index < 7; ++index) {
    // The first bitplane has one coding pass and the later ones three, with a point after each
    // bitplane: 1, 4, 7 and so on up to 16 passes.
    EXPECT_EQ(block.points[index].passCount, 3 * index - 2);
    EXPECT_EQ(block.points[index].distortion, 0);
  }
}

TEST_P(BlockCoder, MeasuresTheErrorThatADecoderWouldLeave) {
  for (const bool reversible : {true, false}) {
    const float step = reversible ? 1.0f : 0.25f;
    const auto steps = [&](uint32_t x, uint32_t y) {
      const double value = 100 * std::sin(x * 1.7 + y * y);
      return reversible ? std::trunc(value) : value;
    };
    Block source({30, 21}, {BandType::LH, reversible, {step, 0, 0, 3.0f, 8}});
    source.record.volumeMask = 1;
    const Block block = coded(source.fill(steps));

    // Magnitudes reach 64 but not 128, hence seven bitplanes of the eight allowed.
    ASSERT_EQ(block.record.bitPlanes, 7);
    // `level` counts the low bitplanes that are left out. At 7 nothing is decoded, which is point
    // 0; at 0 the block is complete, which is point 7.
    for (int level = 0; level <= 7; ++level) {
      const double interval = 1 << level;
      double expected = 0;
      for (uint32_t sample = 0; sample < 30 * 21; ++sample) {
        const double value = std::abs(steps(sample % 30, sample / 30));
        const double index = std::floor(value / interval);
        // A decoder puts a nonzero value in the middle of its interval. For 37 at level 3 the
        // interval is 8 and the index 4, so it decodes to 36 and errs by 1.
        const double decoded = index == 0 ? 0 : (index + 0.5) * interval;
        // A complete reversible block is exact. The sum then stays 0, and so does the tolerance
        // below, which demands a distortion of exactly 0.
        if (level > 0 || !reversible) expected += 3 * std::pow((value - decoded) * step, 2);
      }
      EXPECT_NEAR(block.points[7 - level].distortion, expected, expected * 1e-3) << level;
    }
  }
}

TEST_P(BlockCoder, LeavesABlockBelowOneStepEmpty) {
  Block source({8, 8}, {BandType::HH, false, {.stepSize = 2, .magnitudeBitPlanes = 0}});
  source.record.volumeMask = 1;
  const Block block = coded(source.fill([](int, int) { return -0.5; }));
  EXPECT_EQ(block.record.bitPlanes, 0);
  EXPECT_EQ(block.record.truncationCount, 1);
  EXPECT_EQ(block.record.usedBytes, 0u);
  // Half a step of size 2 is an amplitude of 1, lost in all 64 coefficients: 64 * 1 * 1.
  EXPECT_EQ(block.points[0].distortion, 64);
}

TEST_P(BlockCoder, StopsAfterThePointThatFastModeRefuses) {
  std::mt19937 random(2);
  Block source({32, 32}, reversibleBand(BandType::HL, 10));
  source.band.quantization.distortionWeight = 0.001f;
  source.record.volumeMask = 2;
  source.fill([&](int, int) { return static_cast<int>(random() % 1000) - 500; });
  const Block whole = coded(source);

  const auto table = std::make_unique<CounterTable>();
  const RateControlVolume volumes[] = {{}, {.rateBytes = 1'000'000}};
  table->reset(volumes);
  // Uses up the whole limit of volume 1 with a slope of 1, but does not exceed it.
  CpuTruncationPoint filler{.length = 1'000'000};
  table->acceptTruncationPoint({.distortion = 1e6}, filler, 1);
  // Run only for its effect on the table: the bytes that it adds push the volume over its limit
  // and so raise the threshold.
  coded(source, table.get());
  ASSERT_EQ(table->threshold(1), filler.slopeIndex - 1);

  const Block block = coded(source, table.get());
  const uint32_t last = block.record.truncationCount - 1;
  // A block coded to the end has as many points after the empty one as it has bitplanes. Fewer
  // means that the coder stopped early.
  ASSERT_LT(last, block.record.bitPlanes);
  for (uint32_t index = 1; index < last; ++index) {
    EXPECT_GE(block.points[index].slopeIndex, table->threshold(1));
  }
  // The refused point itself is still recorded, as the last one.
  EXPECT_LT(block.points[last].slopeIndex, table->threshold(1));
  // Stopping early must not alter what was coded before it, so the state matches that of the
  // unrestricted run.
  EXPECT_EQ(block.points[last].mqState, whole.points[last].mqState);
  EXPECT_THAT(std::span(block.bytes).subspan(block.points[last].length), Each(kUntouched));
}

TEST_P(BlockCoder, RefusesABlockBeforeWritingAndStaysUsable) {
  const auto block = [](CpuBand band, double value) {
    return Block({16, 16}, band).fill([&](int x, int y) { return x == y ? value : 1; });
  };
  // 15 is the largest magnitude that four bitplanes hold.
  const Block good = block(reversibleBand(BandType::LL, 4), 15);
  const std::vector<uint8_t> goodBytes = coded(good).bytes;
  const CpuBand irreversible{.quantization = {.magnitudeBitPlanes = 31}};
  // -16 needs five bitplanes where four are declared, and INT32_MIN has the magnitude 2^31, which
  // needs 32 where 31 are declared. The float cases are a value far out of range and one that is
  // not a number.
  const std::pair<Block, const char*> cases[] = {
      {block(reversibleBand(BandType::LL, 4), -16), "Too many bitplanes"},
      {block(reversibleBand(BandType::LL, 31), INT32_MIN), "Too many bitplanes"},
      {block(irreversible, 1e20), "Too many bitplanes"},
      {block(irreversible, NAN), "Too many bitplanes"},
      {block(reversibleBand(BandType{4}, 4), 1), "Illegal band type #4"}};
  for (const auto& [bad, message] : cases) {
    // The bad block follows 40 good ones, so the refusal has to work in the middle of a batch.
    std::vector<Block> group(40, good);
    group.push_back(bad);
    EXPECT_THAT([&] { encode(*coder_, group); },
                failsWith(ErrorCode::InvalidState, HasSubstr(message)));
    EXPECT_THAT(group.back().bytes, Each(kUntouched));
    // Uses the same coder after the exception; leftovers of the abandoned batch would change these
    // bytes.
    EXPECT_EQ(coded(good).bytes, goodBytes);
  }
}

TEST(BlockRecorder, RefusesACodewordBeyondItsRoom) {
  Block block({4, 4}, reversibleBand(BandType::LL, 2));
  const CodeblockJob job = block.job();
  BlockRecorder recorder(job, 3);
  recorder.recordEmptyPoint(0);
  // Exactly the room for a codeword: the buffer without its first byte and without the space kept
  // for the tail. The first pass fills it, so a single further byte must be refused.
  const std::vector<uint8_t> bytes(block.bytes.size() - 1 - MqTerminator::kMaxBytes);
  recorder.recordPass(bytes, {}, 0);
  EXPECT_THAT([&] { recorder.recordPass(std::span(bytes).first(1), {}, 0); },
              failsWith(ErrorCode::InvalidState, HasSubstr("reserved")));
}

std::string nameOf(const testing::TestParamInfo<InstructionSet>& info) {
  if (info.param == InstructionSet::Baseline) return "Scalar";
  return info.param == InstructionSet::Avx2 ? "Avx2" : "Avx512";
}

INSTANTIATE_TEST_SUITE_P(, BlockCoder,
                         testing::Values(InstructionSet::Baseline, InstructionSet::Avx2,
                                         InstructionSet::Avx512),
                         nameOf);
// The alias of the fixture gives a suite of its own, which leaves out Baseline because that is the
// reference it compares with.
INSTANTIATE_TEST_SUITE_P(, VectorBlockCoder,
                         testing::Values(InstructionSet::Avx2, InstructionSet::Avx512), nameOf);

}  // namespace
}  // namespace velzo::j2k::enc::cpu
