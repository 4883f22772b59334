/*
 * Checks how the slopes of truncation points turn into a rate limit, and how a block's points are
 * cut down to the useful ones. Accepted points add their bytes to the counters of a volume in
 * CounterTable, and updating the thresholds turns the counters into the lowest slope index still
 * wanted. computeTruncationHull and trimTruncationPoints then shorten a block's list in place, the
 * latter by such a threshold. Most expected values follow from a slope of 1 having the index 500.
 */
#include <gmock/gmock.h>

#include <memory>
#include <thread>
#include <vector>

#include "cpu/tier1/truncation_hull.h"

namespace velzo::j2k::enc::cpu {
namespace {

using Points = std::vector<CpuTruncationPoint>;
using testing::ElementsAre;
using testing::IsEmpty;

std::unique_ptr<CounterTable> tableFor(uint64_t firstLimit, uint64_t secondLimit) {
  auto table = std::make_unique<CounterTable>();
  const RateControlVolume volumes[] = {{.rateBytes = firstLimit}, {.rateBytes = secondLimit}};
  table->reset(volumes);
  return table;
}

// Offers a point that costs `bytes` and lowers the distortion by `decrease`, measured from an
// empty start. Returns whether the table accepts it.
bool offer(CounterTable& table, uint32_t volume, float decrease, uint32_t bytes) {
  CpuTruncationPoint point{.length = bytes};
  return table.acceptTruncationPoint({.distortion = decrease}, point, volume);
}

CpuCodeblock blockWith(const Points& points) {
  return {.volumeMask = 1, .truncationCount = static_cast<uint8_t>(points.size())};
}

std::vector<uint32_t> lengthsOf(const CpuCodeblock& block, const Points& points) {
  std::vector<uint32_t> lengths;
  for (uint32_t index = 0; index < block.truncationCount; ++index) {
    // Starts at firstTruncation, since the surviving points need not begin at the front of the
    // list.
    lengths.push_back(points[block.firstTruncation + index].length);
  }
  return lengths;
}

TEST(SlopeIndex, GrowsWithSteepnessWithinItsRange) {
  EXPECT_EQ(slopeIndex(100, 100), 500u);
  // The scale is logarithmic: doubling the slope adds 73 and halving it takes 73 away.
  EXPECT_EQ(slopeIndex(200, 100), 573u);
  EXPECT_EQ(slopeIndex(50, 100), 427u);
  EXPECT_EQ(slopeIndex(1e30f, 1), kMaxSlopeIndex);
  EXPECT_EQ(slopeIndex(1e-30f, 1), 0u);
}

TEST(CounterTable, RefusesWhatIsBelowTheBinThatBreaksTheLimit) {
  const auto table = tableFor(1000, 200);
  EXPECT_TRUE(offer(*table, 1, 200, 100));
  EXPECT_TRUE(offer(*table, 1, 100, 100));
  table->updateThresholds();
  // 100 bytes at index 573 and 100 at 500 meet the limit of 200 exactly, which does not break it.
  EXPECT_EQ(table->threshold(1), 0u);

  // The 201st byte falls into bin 500 and breaks the limit, so the threshold becomes 499, one
  // below that bin.
  EXPECT_TRUE(offer(*table, 1, 1, 1));
  table->updateThresholds();
  EXPECT_EQ(table->threshold(1), 499u);
  // Half the slope has index 427, below 499. Volume 0 has a limit of its own and still accepts it.
  EXPECT_FALSE(offer(*table, 1, 50, 100));
  EXPECT_TRUE(offer(*table, 0, 50, 100));

  // Without a gain or without a cost there is no slope to refuse.
  EXPECT_TRUE(offer(*table, 1, 0, 100));
  CpuTruncationPoint shorter{.length = 9};
  EXPECT_TRUE(table->acceptTruncationPoint({.length = 10, .distortion = 1}, shorter, 1));
  EXPECT_EQ(shorter.slopeIndex, kMaxSlopeIndex);
  table->computeRateThresholds();
  EXPECT_EQ(table->threshold(1), 499u);

  const RateControlVolume next[] = {{.rateBytes = 1}, {.rateBytes = 1}};
  table->reset(next);
  table->computeRateThresholds();
  // The old counts would exceed the new limit of one byte, so a threshold of 0 shows that reset
  // cleared them.
  EXPECT_EQ(table->threshold(1), 0u);
}

TEST(CounterTable, AnInnerVolumeCostsTheOuterNoMoreThanItsLimit) {
  const auto table = std::make_unique<CounterTable>();
  const RateControlVolume volumes[] = {{.rateBytes = 80, .enclosingIndex = 2},
                                       {.rateBytes = 80, .enclosingIndex = 2},
                                       {.rateBytes = 100}};
  table->reset(volumes);
  auto thresholds = [&] {
    table->updateThresholds();
    return std::array{table->threshold(0), table->threshold(1), table->threshold(2)};
  };
  offer(*table, 0, 400, 200);
  offer(*table, 1, 20, 20);
  // Volume 0 spends 200 bytes at index 573 and exceeds its 80. The outer volume counts only those
  // 80 plus the 20 of volume 1, which is just its limit of 100.
  EXPECT_THAT(thresholds(), ElementsAre(572, 0, 0));
  offer(*table, 1, 1, 2);
  // Two more bytes at index 427 bring the outer volume to 102. Volume 1 has spent only 22 of its
  // 80, but takes over the higher threshold of the volume around it.
  EXPECT_THAT(thresholds(), ElementsAre(572, 426, 426));
}

TEST(CounterTable, LosesNoBytesBetweenThreads) {
  // One byte less than the threads offer together. Losing a single byte would keep the total
  // within the limit and the threshold at 0.
  const auto table = tableFor(4 * 1000 - 1, 0);
  {
    // The threads join at the end of this scope, before the final thresholds are computed.
    std::vector<std::jthread> threads;
    for (int thread = 0; thread < 4; ++thread) {
      threads.emplace_back([&] {
        for (int pass = 0; pass < 1000; ++pass) {
          offer(*table, 0, 1, 1);
          table->updateThresholds();
        }
      });
    }
  }
  table->computeRateThresholds();
  EXPECT_EQ(table->threshold(0), 499u);
}

TEST(TruncationHull, KeepsTheConvexPointsWithRisingSlopes) {
  Points points = {{.distortion = 1000},
                   {.length = 10, .distortion = 990},  // Outdone by the next.
                   {.length = 20, .distortion = 500},
                   {.length = 25, .distortion = 600},  // Worse than the last.
                   {.length = 41, .distortion = 300},
                   {.length = 40, .distortion = 300},  // A byte shorter.
                   {.length = 90, .distortion = 200}};
  CpuCodeblock block = blockWith(points);
  computeTruncationHull(block, points.data());
  EXPECT_THAT(lengthsOf(block, points), ElementsAre(20, 40, 90));
  // The stored slope is bytes per unit of distortion, so it rises along the hull: 20 / 500, then
  // 20 / 200, then 50 / 100.
  EXPECT_NEAR(points[1].slope, 0.04f, 1e-5);
  EXPECT_NEAR(points[2].slope, 0.1f, 1e-5);
  EXPECT_NEAR(points[3].slope, 0.5f, 1e-5);

  Points onlyEmpty(1);
  block = blockWith(onlyEmpty);
  computeTruncationHull(block, onlyEmpty.data());
  // The empty point is never part of the result, so nothing remains.
  EXPECT_THAT(lengthsOf(block, onlyEmpty), IsEmpty());
}

TEST(TruncationHull, TrimsToTheFirstPointBelowTheThreshold) {
  const auto table = tableFor(0, 0);
  // A single byte at index 500 breaks the limit of 0 and sets the threshold to 499.
  offer(*table, 0, 1, 1);
  table->computeRateThresholds();
  Points points = {{.distortion = 1000},
                   {.length = 10, .distortion = 500, .slopeIndex = 499},
                   {.length = 20, .distortion = 200, .slopeIndex = 498},
                   {.length = 30, .distortion = 100, .slopeIndex = 600}};
  CpuCodeblock block = blockWith(points);
  trimTruncationPoints(block, points.data(), *table);
  // 499 meets the threshold. 498 is the first below it and is kept as the last point; the one
  // after it goes, in spite of its index of 600.
  EXPECT_THAT(lengthsOf(block, points), ElementsAre(10, 20));
}

}  // namespace
}  // namespace velzo::j2k::enc::cpu
