#include <gtest/gtest.h>

#include <bit>
#include <thread>
#include <vector>

#include "common/platform/cpu_features.h"
#include "common/platform/topology.h"

namespace velzo::common {
namespace {

using Processors = std::vector<ProcessorTopology::Processor>;

TEST(Topology, GroupsSiblingsThatAreNumberedApartAndWithGaps) {
  const ProcessorTopology topology(
      Processors{{3, 0, 2}, {0, 8, 4}, {0, 9, 5}, {3, 0, 66}, {0, 8, 68}});
  ASSERT_EQ(topology.packages().size(), 2u);
  EXPECT_EQ(topology.coreCount(), 3u);
  EXPECT_EQ(topology.processors()[1].number, 68u);
  EXPECT_EQ(ProcessorTopology::affinityMask(topology.packages()[0]), 0b00111u);
  EXPECT_EQ(ProcessorTopology::affinityMask(topology.packages()[1]), 0b11000u);
}

TEST(Topology, KeepsWhatFitsOfAHugeMachine) {
  Processors onePackage, manyPackages;
  for (uint32_t id = 0; id < 1000; ++id) {
    onePackage.push_back({0, id, id});
    manyPackages.push_back({id, 0, id});
  }
  const ProcessorTopology topology(onePackage);
  EXPECT_EQ(topology.processorCount(), 256u);
  EXPECT_EQ(ProcessorTopology::affinityMask(topology.packages()[0]), 0u);
  EXPECT_EQ(ProcessorTopology(manyPackages).processorCount(), 32u);
}

TEST(Platform, AgreesWithTheSystemAboutThisMachine) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  EXPECT_EQ(getSystemInfo(), std::min(CPU_COUNT(&allowed), 256));
  EXPECT_TRUE(std::has_single_bit(getCacheLineSize()));
  EXPECT_EQ(cpuFeatures().sse41, __builtin_cpu_supports("sse4.1") != 0);
  EXPECT_EQ(cpuFeatures().avx2, __builtin_cpu_supports("avx2") != 0);
  EXPECT_EQ(cpuFeatures().avx512vbmi2, __builtin_cpu_supports("avx512vbmi2") != 0);
}

TEST(Platform, TakesTheProcessorsOfTheCallingThread) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  if (CPU_COUNT(&allowed) < 2) GTEST_SKIP() << "needs two processors";
  int first = 0;
  while (!CPU_ISSET(first, &allowed)) ++first;

  uint32_t seen = 0;
  std::thread loader([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    seen = ProcessorTopology::ofCallingThread().processorCount();
  });
  loader.join();
  EXPECT_EQ(seen, 1u);
}

}  // namespace
}  // namespace velzo::common
