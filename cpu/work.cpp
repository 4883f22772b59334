#include "cpu/work.h"

#include "cpu/encoding_context.h"

namespace velzo::j2k::enc::cpu {
namespace {

// A smaller part is over before another thread has woken up for it.
constexpr uint64_t kCoefficientsPerPart = 64 * 1024;

}  // namespace

void Work::addFollower(Work& work) {
  if (followerCount_ == followerLimit_) {
    if (!name_) fail(ErrorCode::InvalidState, "Follower cannot be modified.");
    fail(ErrorCode::InvalidState, "Maximum number of followers in ", name_, " reached.");
  }
  followers_[followerCount_++] = &work;
  work.addDependency();
}

void Work::releaseDependency() {
  if (pendingDependencies_.fetch_sub(1, std::memory_order_acq_rel) == 1) push();
}

void Work::push() {
  priority.imageNumber = context_.image().number();
  context_.workQueue().push(*this);
}

void Work::run(uint32_t part, WorkQueue&) {
  Image& image = context_.image();
  if (!image.hasFailed()) image.guard([&] { runPart(part); });
}

void Work::finish(WorkQueue&) {
  const auto followers = followers_;
  for (uint32_t index = std::exchange(followerCount_, 0); index-- > 0;) {
    followers[index]->releaseDependency();
  }
}

void Work::arm(uint32_t step, uint64_t coefficients, uint32_t maxParts) {
  priority.step = step;
  const uint64_t parts = std::min<uint64_t>(coefficients / kCoefficientsPerPart, maxParts);
  partCount = std::max(static_cast<uint32_t>(parts), 1u);
}

void Work::describeStep(BufferStream& text) const {
  text << '-';
  for (uint32_t place = 1000; place > 1 && priority.step < place; place /= 10) text << '0';
  text << priority.step;
}

}  // namespace velzo::j2k::enc::cpu
