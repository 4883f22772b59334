/*
 * Codes made-up blocks with a backend's stages and with the CPU's coder, and expects the same
 * results bit for bit. A batch draws the coefficients and assigns each block its room, and two
 * arenas lay everything out as buffers that are uploaded, worked on by the stages in turn, and
 * downloaded again. The stages update the block records in place, so the batch on the host keeps
 * the original offsets for the checks. Gaps with a known filling lie behind the rooms, and any
 * change to them betrays a write out of bounds.
 */
#include "tests/device/block_coding_check.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>

#include "cpu/tier1/ebcot.h"
#include "cpu/tier1/truncation_hull.h"

namespace velzo::j2k::enc::device {
namespace {

// Must equal the number of enumerators in Texture, since randomBlocks() casts an index below it to
// a texture.
constexpr uint32_t kTextureCount = 7;
constexpr uint8_t kUnwritten = 0xA5;
// The length of the gap behind each room. A write that lands further away than this may go
// unnoticed.
constexpr uint32_t kGuardBytes = 32;

uint32_t drawMagnitude(const TestBlock& block, uint32_t x, uint32_t y, std::mt19937& random) {
  // Computed in 64 bits, so that 32 bit-planes give all ones rather than an undefined shift. With
  // 3 bit-planes it is 7.
  const auto all = static_cast<uint32_t>((uint64_t{1} << block.bitPlanes) - 1);
  const uint32_t noise = random() & all;
  switch (block.texture) {
    case Texture::Noise:
      return noise;
    case Texture::Peaked:
      // The set bit 7 limits the count of trailing zeros to 7, so the shift is from 0 to 7. Half
      // of the draws are odd and shift by 7, a quarter shift by 6, and one in 128 keeps its full
      // size.
      return noise >> (7 - std::countr_zero(random() | 0x80));
    case Texture::Sparse:
      return random() % 40 == 0 ? noise : 0;
    case Texture::Zero:
      return 0;
    case Texture::Saturated:
      return all;
    case Texture::Fuse:
      // With 8 bit-planes the corner is 255 and all others are 127, so the corner is alone in the
      // highest bit-plane.
      return x + y == 0 ? all : all / 2;
    case Texture::SpacedColumns:
      return x % 2 == 0 || y % 4 != 3 ? all : noise;
  }
  return 0;
}

// A cramped block claims a single bit-plane in its record and for its codeword, whatever its
// samples hold.
uint8_t codewordPlanesOf(const TestBlock& block) {
  return block.cramped ? 1 : block.magnitudeBitPlanes;
}

uint32_t codewordRoomOf(const TestBlock& block) {
  return mqBytesFor(decisionBound(block.size.width, block.size.height, codewordPlanesOf(block)));
}

// This counts the real bit-planes even for a cramped block, so its decisions fit and only its
// codeword runs out of room.
uint32_t decisionRoomOf(const TestBlock& block) {
  return contextBytesFor(
      decisionBound(block.size.width, block.size.height, block.magnitudeBitPlanes));
}

// Everything on the host that a batch of blocks needs. Each block has a band of its own.
struct Batch {
  Batch(const std::vector<TestBlock>& tests, bool isReversible) : reversible(isReversible) {
    // A fixed seed makes a batch of the same tests come out the same in every run.
    std::mt19937 random(static_cast<uint32_t>(tests.size()));
    for (const TestBlock& test : tests) add(test, random);
  }

  void add(const TestBlock& test, std::mt19937& random) {
    std::uniform_real_distribution<float> unit(0, 1);
    const float step = reversible ? 1 : 0.001f + 4 * unit(random);
    // Up to two columns of padding follow each row, so a stage that takes the width for the pitch
    // reads the wrong samples.
    const DeviceBand band{.orientation = static_cast<uint32_t>(random() % 4),
                          .pitch = test.size.width + static_cast<uint32_t>(random() % 3),
                          .distortionWeight = 0.01f + 30 * unit(random),
                          .stepSize = step,
                          .inverseStepSize = 1 / step,
                          .magnitudeBitPlanes = test.magnitudeBitPlanes};
    // The offsets are the running totals before this block is counted, so the totals must be
    // advanced after this.
    blocks.push_back(
        {.x0 = 3,
         .y0 = 5,
         .x1 = 3 + test.size.width,
         .y1 = 5 + test.size.height,
         .codedOffset = codedBytes,
         .contextOffset = contextBytes,
         .band = static_cast<uint32_t>(bands.size()),
         .coefficientOffset = coefficients.size() * kCoefficientBytes,
         .firstTruncation = pointCount,
         .layerMode = static_cast<uint8_t>(test.rateLimited ? kLayerModeHost : kLayerModeUnlimited),
         .magnitudeBitPlanes = codewordPlanesOf(test)});
    bands.push_back(band);
    codedBytes += codewordRoomOf(test) + kGuardBytes;
    contextBytes += decisionRoomOf(test) + kGuardBytes;
    // One point for each bit-plane and the empty one in front: 9 for 8 bit-planes.
    pointCount += test.magnitudeBitPlanes + 1;

    for (uint32_t y = 0; y < test.size.height; ++y) {
      for (uint32_t x = 0; x < band.pitch; ++x) {
        // A reversible sample is in two's complement, where no magnitude above 2^31 fits, while 32
        // bit-planes could draw more.
        const uint32_t magnitude = std::min(drawMagnitude(test, x, y, random), 1u << 31);
        const bool negative = random() % 2;
        // The fraction stays below one, so quantization should give the magnitude back. Magnitude
        // 5 with step 0.5 gives a value from 2.5 to just under 3.
        const float value = (static_cast<float>(magnitude) + 0.99f * unit(random)) * step;
        const uint32_t sample = reversible ? (negative ? 0 - magnitude : magnitude)
                                           : std::bit_cast<uint32_t>(negative ? -value : value);
        // Padding is huge both as an integer and as a float, so a stage that takes it for a sample
        // changes its results visibly.
        coefficients.push_back(x < test.size.width ? sample : 0x7F000000);
      }
    }
  }

  bool reversible;
  std::vector<uint32_t> coefficients;
  std::vector<DeviceBand> bands;
  std::vector<Codeblock> blocks;
  uint64_t codedBytes = 16;
  uint64_t contextBytes = 0;
  uint64_t pointCount = 0;
};

// A buffer that is laid out from the bottom up.
class Arena {
 public:
  // The index is the buffer's position in the BufferTable, by which the stages find an allocation.
  explicit Arena(uint8_t index) : index_(index) {}

  DeviceAllocation reserve(uint64_t size) {
    const DeviceAllocation place{index_, bytes_.size()};
    // Every place starts at a multiple of 32 with a gap behind it. Reserving 10 bytes in an empty
    // arena returns offset 0 and grows it to 64, where the next place begins. Growing may move the
    // bytes, so pointers from at() do not outlast a reservation.
    bytes_.resize(roundUp(bytes_.size() + size + kGuardBytes, 32), kUnwritten);
    return place;
  }
  template <class T>
  DeviceAllocation add(const std::vector<T>& values) {
    const DeviceAllocation place = reserve(values.size() * sizeof(T));
    std::memcpy(at<T>(place), values.data(), values.size() * sizeof(T));
    return place;
  }
  template <class T>
  T* at(DeviceAllocation place) {
    return reinterpret_cast<T*>(bytes_.data() + place.offset);
  }

  // To be called after the last reservation, since the buffer has the size of that moment. The
  // arena keeps the ownership and must outlive the use of the returned pointer.
  DeviceBuffer* upload(DeviceObjectFactory& objects, DeviceTaskQueue& queue) {
    buffer_ = objects.createDeviceBuffer(bytes_.size());
    buffer_->loadData(bytes_.data(), 0, bytes_.size(), queue, Blocking::Yes);
    return buffer_.get();
  }
  void download(DeviceTaskQueue& queue) {
    // Overwrites the host's bytes at the same offsets, so allocations from before the upload now
    // lead to the results.
    buffer_->saveData(bytes_.data(), 0, bytes_.size(), queue, Blocking::Yes);
  }

  // The place is the end of a room, where its gap begins, and need not be aligned.
  bool isUnwritten(DeviceAllocation place) {
    return std::count(at<uint8_t>(place), at<uint8_t>(place + kGuardBytes), kUnwritten) ==
           kGuardBytes;
  }

 private:
  uint8_t index_;
  std::vector<uint8_t> bytes_;
  Owned<DeviceBuffer> buffer_;
};

struct CpuResult {
  uint8_t bitPlanes;
  std::vector<cpu::CpuTruncationPoint> points;  // Without the empty one.
  std::vector<uint8_t> bytes;
};

CpuResult codeOnCpu(cpu::EBCOT& coder, const Batch& batch, const Codeblock& block) {
  const DeviceBand& band = batch.bands[block.band];
  // The CPU gets the largest number of bit-planes, not the band's own, so that its room suffices
  // for cramped blocks too.
  const cpu::CpuBand cpuBand{BandType{band.orientation},
                             batch.reversible,
                             {.stepSize = band.stepSize,
                              .distortionWeight = band.distortionWeight,
                              .magnitudeBitPlanes = kMaxBitPlanes}};
  const bool rateLimited = block.layerMode != kLayerModeUnlimited;
  cpu::CpuCodeblock cpuBlock{{block.x0, block.y0, block.x1, block.y1}, 1, rateLimited};
  std::vector<cpu::CpuTruncationPoint> points(cpu::maxTruncationPoints(kMaxBitPlanes));
  std::vector<uint8_t> bytes(1 + cpu::maxCodewordBytes(cpuBlock.area.size(), kMaxBitPlanes));
  const cpu::CodeblockJob job{
      &cpuBand,   &cpuBlock,     &batch.coefficients[block.coefficientOffset / kCoefficientBytes],
      band.pitch, points.data(), bytes.data()};
  coder.encode({&job, 1});

  // The hull is computed from the points that encode() has filled in. Blocks without a rate limit
  // keep all of their points.
  if (rateLimited) cpu::computeTruncationHull(cpuBlock, points.data());
  const auto end = points.begin() + cpuBlock.firstTruncation + cpuBlock.truncationCount;
  // Drops the empty first point, and the byte in front that the buffer was given beyond the
  // maximum.
  return {cpuBlock.bitPlanes, {points.begin() + 1, end}, {bytes.begin() + 1, bytes.end()}};
}

// Makes points of the CPU and of the device comparable. Floats are compared by their bits, so not
// even a rounding difference passes. The plus turns small integers into int, which gives both
// tuples the same type and prints numbers instead of characters.
auto fieldsOf(const auto& point) {
  return std::tuple(point.mqState, point.length, std::bit_cast<uint32_t>(point.distortion),
                    std::bit_cast<uint32_t>(point.slope), +point.passCount,
                    +point.terminationBytes);
}

void expectSame(const CpuResult& expected, const Codeblock& block, const TruncationPoint* points,
                const uint8_t* bytes) {
  ASSERT_EQ(block.bitPlanes, expected.bitPlanes);
  // A block that outgrew its room or has more bit-planes than its record allows is left with the
  // empty point alone.
  const bool refused = block.overflowed || block.bitPlanes > block.magnitudeBitPlanes;
  ASSERT_EQ(block.truncationCount, refused ? 1 : expected.points.size() + 1);
  // Also keeps back() below from being called on an empty list.
  if (block.truncationCount == 1) return;

  for (size_t index = 0; index < expected.points.size(); ++index) {
    ASSERT_EQ(fieldsOf(points[index + 1]), fieldsOf(expected.points[index])) << "point " << index;
  }
  // The bytes that terminate the last pass are not compared. With a length of 40, of which 2 are
  // for termination, the first 38 must agree.
  const uint32_t length = expected.points.back().length - expected.points.back().terminationBytes;
  ASSERT_TRUE(std::equal(bytes, bytes + length, expected.bytes.begin()));
}

void expectOnePathSameAsCpu(const BlockCodingStages& stages, Size nominal, bool reversible,
                            const std::vector<TestBlock>& tests) {
  const Batch batch(tests, reversible);
  Arena work(0);
  Arena records(1);
  const DeviceAllocation coefficients = work.add(batch.coefficients);
  const DeviceAllocation coded = work.reserve(batch.codedBytes);
  const DeviceAllocation decisions = records.reserve(batch.contextBytes);
  const DeviceAllocation compacted = records.reserve(batch.codedBytes);
  const DeviceAllocation size = records.reserve(sizeof(CompactedSize));
  const uint64_t pointBytes = batch.pointCount * sizeof(TruncationPoint);
  // Braces evaluate their elements from left to right, so the order of the places in the arena is
  // fixed.
  const CodeblockRange range{records.add(batch.blocks), static_cast<uint32_t>(tests.size()),
                             records.add(batch.bands), records.reserve(pointBytes)};

  const Owned<DeviceTaskQueue> queue = stages.objects.createTaskQueue();
  // All reservations are done by now, as the uploads fix the sizes of the buffers.
  const BufferTable table{work.upload(stages.objects, *queue),
                          records.upload(stages.objects, *queue)};
  // The order matters: the MQ coder reads the decisions of the context modeler, and the compactor
  // gathers codewords once the truncation points are settled.
  stages.distortionEstimation.run({range, coefficients, reversible}, table, *queue);
  stages.contextModeler.run({range, coefficients, decisions, nominal}, table, *queue);
  stages.mqCoder.run({range, decisions, coded}, table, *queue);
  stages.nonConvexRemoval.run(range, table, *queue);
  stages.compactor.run({range, coded, compacted, size}, table, *queue);
  work.download(*queue);
  records.download(*queue);

  // The device itself says how many bytes it has compacted, and the gap must be intact from there
  // on, not just behind the reserved room.
  const uint64_t totalBytes = records.at<CompactedSize>(size)->bytes;
  ASSERT_TRUE(records.isUnwritten(compacted + totalBytes));
  ASSERT_TRUE(records.isUnwritten(range.truncationPoints + pointBytes));
  const Owned<cpu::EBCOT> coder = cpu::createBlockCoder({});
  for (size_t index = 0; index < tests.size(); ++index) {
    SCOPED_TRACE(testing::Message() << "block " << index << " of size " << tests[index].size.width
                                    << "x" << tests[index].size.height);
    // The record as it was uploaded. The downloaded one has the codeword's offset among the
    // compacted bytes instead.
    const Codeblock& before = batch.blocks[index];
    ASSERT_TRUE(
        records.isUnwritten(decisions + before.contextOffset + decisionRoomOf(tests[index])));
    ASSERT_TRUE(work.isUnwritten(coded + before.codedOffset + codewordRoomOf(tests[index])));

    const Codeblock& block = records.at<Codeblock>(range.codeblocks)[index];
    ASSERT_EQ(block.overflowed, tests[index].cramped);
    const auto* points =
        records.at<TruncationPoint>(range.truncationPoints) + block.firstTruncation;
    const TruncationPoint& last = points[block.truncationCount - 1];
    ASSERT_LE(block.codedOffset + last.length - last.terminationBytes, totalBytes);
    // A failed assertion in expectSame() returns only from there, so the macro is needed to end
    // this function as well.
    ASSERT_NO_FATAL_FAILURE(expectSame(codeOnCpu(*coder, batch, before), block, points,
                                       records.at<uint8_t>(compacted + block.codedOffset)));
  }
}

}  // namespace

std::vector<TestBlock> randomBlocks(Size nominal, uint32_t count, uint32_t maxBitPlanes,
                                    uint32_t seed) {
  std::mt19937 random(seed);
  const auto upTo = [&](uint32_t most) { return 1 + static_cast<uint32_t>(random() % most); };
  // Half of the sides are whole and the others are from 1 up to the whole length.
  const auto side = [&](uint32_t whole) { return random() % 2 ? whole : upTo(whole); };
  std::vector<TestBlock> blocks;
  for (uint32_t index = 0; index < count; ++index) {
    const uint32_t bitPlanes = upTo(maxBitPlanes);
    // The textures take turns. The last elements are one spare bit-plane for half of the blocks,
    // and a rate limit for four in five.
    blocks.push_back({{side(nominal.width), side(nominal.height)},
                      static_cast<Texture>(index % kTextureCount),
                      bitPlanes,
                      static_cast<uint8_t>(bitPlanes + random() % 2),
                      random() % 5 != 0});
  }
  return blocks;
}

void expectSameAsCpu(const BlockCodingStages& stages, Size nominal,
                     const std::vector<TestBlock>& blocks) {
  // Both paths get the same blocks, but the batch draws new samples for each.
  for (const bool reversible : {true, false}) {
    SCOPED_TRACE(testing::Message()
                 << nominal.width << "x" << nominal.height << ", reversible " << reversible);
    expectOnePathSameAsCpu(stages, nominal, reversible, blocks);
  }
}

}  // namespace velzo::j2k::enc::device
