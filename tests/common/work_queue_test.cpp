#include <sched.h>

#include <deque>
#include <functional>
#include <latch>
#include <thread>

#include "common/platform/topology.h"
#include "common/work_queue/thread_pool.h"
#include "tests/support/errors.h"
#include "tests/support/log_capture.h"

namespace velzo::common {
namespace {

using test::failsWith;
using testing::ElementsAre;

struct ScriptedWork : Work {
  void run(uint32_t part, WorkQueue&) override { onRun(part); }
  void finish(WorkQueue&) override { onFinish(); }

  std::function<void(uint32_t)> onRun = [](uint32_t) {};
  std::function<void()> onFinish = [] {};
};

struct Variant {
  const char* name;
  CpuFeatures features;
};

class WorkQueueTest : public testing::TestWithParam<Variant> {
 protected:
  // A work that writes its name and each part into the trace, and its name alone at the end.
  Work& traced(char name, WorkPriority priority, uint32_t parts) {
    ScriptedWork& work = works_.emplace_back();
    work.priority = priority;
    work.partCount = parts;
    work.onRun = [=, this](uint32_t part) { trace_ += name + std::to_string(part) + " "; };
    work.onFinish = [=, this] { trace_ += {name, ' '}; };
    return work;
  }

  void drain() {
    while (queue_->runOne(false)) {
    }
  }

  const Owned<WorkQueue> queue_ = createWorkQueue({}, GetParam().features);
  std::deque<ScriptedWork> works_;
  std::string trace_;
};

TEST_P(WorkQueueTest, RunsTheMostUrgentAndAmongEqualsTheOldest) {
  queue_->push(traced('e', {2, 0}, 1));
  queue_->push(traced('b', {1, 5}, 2));
  queue_->push(traced('c', {1, 5}, 1));
  queue_->push(traced('a', {1, 4}, 0));
  queue_->push(traced('d', {1, 5}, 1));
  drain();
  EXPECT_EQ(trace_, "a b1 b0 b c0 c d0 d e0 e ");
}

TEST_P(WorkQueueTest, OnlyTheWideWordLetsAWorkOvertakeTheCurrentOne) {
  queue_->push(traced('b', {5, 0}, 3));
  queue_->runOne(false);
  queue_->push(traced('a', {4, 0}, 2));
  drain();
  EXPECT_EQ(trace_, GetParam().features.cmpxchg16b ? "b2 a1 a0 a b1 b0 b " : "b2 b1 b0 b a1 a0 a ");
}

TEST_P(WorkQueueTest, CallsTheCallbackThatAWorkHadBeforeItFinished) {
  ScriptedWork work;
  work.onFinish = [&] { work.completionCallback = nullptr; };
  work.onRun = [&](uint32_t) { trace_ += work.completionCallback ? "part " : "callback"; };
  work.completionCallback = [](Work& finished) { static_cast<ScriptedWork&>(finished).onRun(0); };
  queue_->push(work);
  drain();
  EXPECT_EQ(trace_, "part callback");
}

TEST_P(WorkQueueTest, RunsEveryPartOnceUnderContentionAndDrainsAfterStop) {
  constexpr uint32_t kPartCounts[] = {1, 0, 7, 2, 33};
  constexpr uint32_t kMoreThanClaims = 70'001;
  constexpr uint32_t kChains = 16, kRounds = 100;
  struct Chain {
    ScriptedWork work;
    std::vector<uint8_t> runs;
    uint32_t round = 0;
  };
  std::vector<Chain> chains(kChains);
  auto arm = [&](Chain& chain) {
    const auto index = static_cast<uint32_t>(&chain - chains.data());
    const bool huge = index == 0 && chain.round == 1;
    chain.work.partCount = huge ? kMoreThanClaims : kPartCounts[(index + chain.round) % 5];
    chain.work.priority = {(index * 7 + chain.round * 3) % 5, index % 2};
    chain.runs.assign(chain.work.partCount, 0);
    queue_->push(chain.work);
  };

  const GlobalLogger logger;
  WorkQueueThreadPool pool({}, *queue_, logger, "owner", "thread");
  pool.start(6);
  for (Chain& chain : chains) {
    chain.work.onRun = [&](uint32_t part) { ++chain.runs[part]; };
    chain.work.onFinish = [&] {
      EXPECT_EQ(std::ranges::count(chain.runs, 1), std::ssize(chain.runs));
      if (++chain.round < kRounds) arm(chain);
    };
    arm(chain);
  }
  pool.stop();
  for (const Chain& chain : chains) EXPECT_EQ(chain.round, kRounds);
}

TEST_P(WorkQueueTest, APartThatThrowsDoesNotHoldUpTheStop) {
  test::LogCapture log(VELZO_J2K_ENC_LOG_ERROR);
  ScriptedWork work;
  work.onRun = [](uint32_t) { fail(ErrorCode::System, "broken"); };
  const GlobalLogger logger;
  WorkQueueThreadPool pool({}, *queue_, logger, "owner", "thread");
  pool.start(3);
  queue_->push(work);
  pool.stop();
  EXPECT_THAT(log.takeMessages(), ElementsAre("Exited thread with error: broken"));
}

TEST_P(WorkQueueTest, ACancelledWaiterLeaves) {
  std::atomic<bool> cancelled = false;
  std::jthread waiter([&] { EXPECT_FALSE(queue_->runOne(true, &cancelled)); });
  cancelled = true;
  queue_->wakeWaiters();
}

INSTANTIATE_TEST_SUITE_P(, WorkQueueTest,
                         testing::Values(Variant{"Cas128", {.cmpxchg16b = true}},
                                         Variant{"Cas64", {.cmpxchg8b = true}},
                                         Variant{"Lock", {}}),
                         [](const auto& each) { return each.param.name; });

// Contexts give masks only on machines with several packages.
TEST(ThreadPool, PinsItsThreadsWithOneMaskOrOneEach) {
  const auto processors = ProcessorTopology::system().processors();
  if (processors.size() < 2) GTEST_SKIP() << "There is only one processor.";

  // For each of two threads, the processors that it may run on.
  const auto placesWith = [&](const std::vector<uint64_t>& masks) {
    std::vector<uint64_t> places(2);
    std::latch bothRunning(2);
    ScriptedWork work;
    work.partCount = 2;
    work.onRun = [&](uint32_t part) {
      bothRunning.arrive_and_wait();
      cpu_set_t allowed;
      sched_getaffinity(0, sizeof allowed, &allowed);
      for (int bit : {0, 1}) places[part] |= CPU_ISSET(processors[bit].number, &allowed) << bit;
    };
    const GlobalLogger logger;
    WorkQueueCoder coder({}, logger, "owner", "worker");
    coder.threadPool().start(2, masks);
    coder.workQueue().push(work);
    coder.threadPool().stop();
    return places;
  };
  EXPECT_THAT(placesWith({}), ElementsAre(0b11, 0b11));
  EXPECT_THAT(placesWith({0b10}), ElementsAre(0b10, 0b10));
  EXPECT_THAT(placesWith({0b01, 0b10}), testing::UnorderedElementsAre(0b01, 0b10));
}

TEST(ThreadPool, WarnsAndRefuses) {
  test::LogCapture log(VELZO_J2K_ENC_LOG_INFO);
  const GlobalLogger logger;
  WorkQueueCoder coder({}, logger, "owner", "worker");
  const uint32_t count = getSystemInfo() + 2;
  const uint64_t masks[] = {1, 1};
  EXPECT_THAT([&] { coder.threadPool().start(count, masks); },
              failsWith(ErrorCode::InvalidArgument,
                        "Number of thread affinity should be 1 or equal to number of threads."));
  EXPECT_THAT([&] { coder.threadPool().resize(1); }, failsWith(ErrorCode::Unsupported, testing::_));
  coder.threadPool().stop();
  EXPECT_THAT(
      log.takeMessages(),
      ElementsAre(testing::StartsWith("More workers ("),
                  "Starting " + std::to_string(count) + " workers for owner.", "Stopped owner."));
}

}  // namespace
}  // namespace velzo::common
