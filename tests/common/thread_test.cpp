#include "common/thread/thread.h"

#include <latch>
#include <thread>

#include "common/platform/topology.h"
#include "common/thread/drain_lock.h"
#include "common/thread/thread_number.h"
#include "tests/support/errors.h"

namespace velzo::common {
namespace {

using test::failsWith;

TEST(Thread, StartsOnceAndRunsWhereItsMaskSays) {
  std::latch pinned(1);
  cpu_set_t allowed{};
  Thread thread([&] {
    pinned.wait();
    sched_getaffinity(0, sizeof allowed, &allowed);
  });
  EXPECT_THAT([&] { thread.join(); },
              failsWith(ErrorCode::InvalidState, "Thread wasn't started yet."));
  thread.start();
  EXPECT_THAT([&] { thread.start(); },
              failsWith(ErrorCode::InvalidState, "Thread has been already started."));
  thread.setAffinity(1);
  pinned.count_down();
  thread.join();
  thread.join();
  EXPECT_EQ(CPU_COUNT(&allowed), 1);
  EXPECT_TRUE(CPU_ISSET(ProcessorTopology::system().processors()[0].number, &allowed));
}

TEST(Thread, ReportsThatItCannotBeCreated) {
  pthread_attr_t usual, impossible;
  pthread_getattr_default_np(&usual);
  pthread_attr_init(&impossible);
  pthread_attr_setstacksize(&impossible, size_t{1} << 60);
  pthread_setattr_default_np(&impossible);
  Thread thread([] {});
  EXPECT_THAT([&] { thread.start(); }, failsWith(ErrorCode::System, testing::_));
  pthread_setattr_default_np(&usual);
}

TEST(ThreadNumber, FollowsTheOrderOfAsking) {
  const int32_t own = getCurrentThreadNumber();
  int32_t next = 0, last = 0;
  std::thread([&] {
    next = getCurrentThreadNumber();
    std::thread([&] { last = getCurrentThreadNumber(); }).join();
  }).join();
  EXPECT_GT(next, own);
  EXPECT_EQ(last, next + 1);
  EXPECT_EQ(getCurrentThreadNumber(), own);
}

TEST(DrainLock, KeepsReadersFromHalfDoneWrites) {
  DrainLock lock;
  int first = 0, second = 0;
  std::vector<std::jthread> threads(4);
  for (auto& thread : threads) {
    thread = std::jthread([&] {
      for (int round = 0; round < 500; ++round) {
        {
          ScopedExclusiveLock writing(lock);
          ++first;
          std::this_thread::yield();
          ++second;
        }
        ScopedSharedLock reading(lock);
        EXPECT_EQ(first, second);
      }
    });
  }
  threads.clear();
  EXPECT_EQ(second, 2000);
}

}  // namespace
}  // namespace velzo::common
