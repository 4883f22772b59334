// The names of the works, and the limits on their followers.
#include <gtest/gtest.h>

#include "cpu/control_works.h"
#include "cpu/cpu_encoder.h"
#include "tests/support/errors.h"

namespace velzo::j2k::enc::cpu {
namespace {

class CpuWork : public testing::Test {
 protected:
  // Takes temporaries, so a test can build a work in the call. The text is returned as a string of
  // its own, because the stream's buffer ends with this function.
  static std::string nameAt(Work&& work, uint32_t step) {
    work.priority.step = step;
    StaticBufferStream<64> name;
    work.describe(name);
    return name.text();
  }

  // Declared in order of dependence: the encoder uses the queue and the pool, and the context uses
  // the encoder. They are destroyed in reverse.
  ImageQueue queue_{{}};
  CpuImageContextPool imageContexts_{{}};
  CpuEncoder encoder_{{queue_}, imageContexts_, 1};
  EncodingContext context_{encoder_};
};

TEST_F(CpuWork, NamesCarryThePaddedStep) {
  EXPECT_EQ(nameAt(SampleParserWork(context_), 6), "SamplesParser-0006");
  // Four digits are a minimum, so a longer step is written in full.
  EXPECT_EQ(nameAt(SampleParserWork(context_), 12345), "SamplesParser-12345");
  EXPECT_EQ(nameAt(DwtVerticalWork(context_), 0), "DWT-V-0000");
  EXPECT_EQ(nameAt(DwtHorizontalWork(context_, DwtHorizontalWork::Side::High), 100),
            "DWT-H-HIGH-0100");
}

TEST_F(CpuWork, RefusesOneFollowerTooMany) {
  EncodingFinalizationWork follower(context_);
  auto expectLimit = [&](Work&& work, int limit, const char* message) {
    // The same follower is added again and again, so repeats count towards the limit. Only the
    // addition after the last allowed one may throw.
    for (int count = 0; count < limit; ++count) work.addFollower(follower);
    EXPECT_THAT([&] { work.addFollower(follower); },
                test::failsWith(ErrorCode::InvalidState, message));
  };
  expectLimit(EncodingFinalizationWork(context_), 1, "Follower cannot be modified.");
  expectLimit(SampleParserWork(context_), 6,
              "Maximum number of followers in SampleParserWork reached.");
}

}  // namespace
}  // namespace velzo::j2k::enc::cpu
