/*
 * Encodes a group of code-blocks with one block in each lane of a vector MQ coder. For every
 * bit-plane of a block, the kernels first write a list of symbols, which the lanes then code in
 * step until one runs out. That lane records its plane and gets the next plane, the next waiting
 * block or idle symbols. Once few lanes are busy, a scalar encoder takes over their registers and
 * contexts and finishes them one after the other.
 */
#include "cpu/tier1/vector/lane_coder.h"

#include <cstring>

namespace velzo::j2k::enc::cpu {
namespace {

// What a lane without a block codes, over and over.
constexpr auto kIdleSymbols = [] {
  // Lasts an idle lane 128 rounds, after which advance() starts it from the front again.
  std::array<uint8_t, 128 * kRoundSymbols> symbols{};
  symbols.fill(kIdleSymbol);
  return symbols;
}();

template <class Step>
void forEachLane(uint32_t lanes, Step step) {
  // Clears the lowest set bit each time: 0b1010 gives lanes 1 and 3. The mask is a copy, so step
  // may change busyLanes_.
  for (; lanes != 0; lanes &= lanes - 1) step(std::countr_zero(lanes));
}

// A block's rows are too short and too far apart for the processor to fetch them on its own.
// Inlined, or the compiler would drop the call as having no effect.
[[gnu::always_inline]] inline void prefetch(const CodeblockJob& job) {
  const auto* row = static_cast<const uint32_t*>(job.coefficients);
  const Size size = job.block->area.size();
  for (uint32_t y = 0; y < size.height; ++y) {
    for (uint32_t x = 0; x < size.width; x += kCacheLineAlignment / sizeof(*row)) {
      __builtin_prefetch(row + y * job.stride + x, 0, 2);
    }
  }
}

void resetEncoder(MqLanes& mq, uint32_t lane) {
  constexpr MqRegisters kInitial;
  mq.a[lane] = kInitial.a;
  // Both halves can take C whole, because an MQ coder starts with C at 0.
  mq.cLow[lane] = mq.cHigh[lane] = kInitial.c;
  mq.ct[lane] = kInitial.ct;
  mq.lastByte[lane] = kInitial.lastByte;
  for (uint8_t pair = 0; pair < kContextPairs; ++pair) {
    const uint8_t odd = 2 * pair + 1;
    // The byte left over in the last pair belongs to the context of kIdleSymbol.
    const uint8_t oddState = odd < kContextCount ? initialMqState(odd) : kIdleState;
    mq.contexts[pair][lane] = static_cast<uint16_t>(initialMqState(2 * pair) | oddState << 8);
  }
}

MqRegisters registersOf(const MqLanes& mq, uint32_t lane) {
  return {mq.a[lane], uint32_t{mq.cHigh[lane]} << 16 | mq.cLow[lane], mq.ct[lane],
          mq.lastByte[lane]};
}

MqEncoder encoderOf(const MqLanes& mq, uint32_t lane) {
  MqEncoder encoder;
  encoder.registers = registersOf(mq, lane);
  for (uint32_t context = 0; context < kContextCount; ++context) {
    // The reverse of the packing in resetEncoder: context 5 is the high byte of pair 2.
    encoder.contexts[context] =
        static_cast<uint8_t>(mq.contexts[context / 2][lane] >> (context % 2 * 8));
  }
  return encoder;
}

void setSymbols(MqLanes& mq, uint32_t lane, std::span<const uint8_t> symbols) {
  mq.symbols[lane] = symbols.data();
  // Rounds up, so 33 symbols make 3 rounds and the lane reads 48. What follows the symbols must
  // therefore be idle ones, and the span must not be empty.
  mq.roundsLeft[lane] = static_cast<uint16_t>(ceilDiv(symbols.size(), kRoundSymbols));
}

}  // namespace

void LaneCoder::encode(std::span<const CodeblockJob> group) {
  waiting_ = group;
  // finishAlone leaves its bits set, and advance() would try to close a plane for them.
  busyLanes_ = 0;
  for (uint32_t index = 0; index < kernels_.laneCount; ++index) {
    resetEncoder(mq_, index);
    advance(index);
  }
  // A lane goes idle only when no block is waiting, so none is left behind here as long as
  // scalarLanes is less than laneCount.
  while (static_cast<uint32_t>(std::popcount(busyLanes_)) > kernels_.scalarLanes) {
    forEachLane(kernels_.codeRounds(mq_), [&](uint32_t index) { advance(index); });
  }
  forEachLane(busyLanes_, [&](uint32_t index) { finishAlone(index); });
  // Once for all: a scan of the histogram costs a good part of what a block does.
  updateThresholds(group);
}

void LaneCoder::advance(uint32_t index) {
  Lane& lane = lanes_[index];
  const uint32_t bit = 1u << index;
  if (busyLanes_ & bit) {
    // The lane was busy and is back, so all symbols of its plane are coded.
    closePlane(lane, mq_.bytes[index], registersOf(mq_, index));
    if (lane.recorder.planesLeft() == 0) {
      busyLanes_ &= ~bit;
      // Only between blocks: registers and contexts carry over from plane to plane.
      resetEncoder(mq_, index);
    }
  }
  // Goes on past blocks that need no lane. The step also runs after a block is taken, which
  // removes it from the waiting ones.
  for (; !(busyLanes_ & bit) && !waiting_.empty(); waiting_ = waiting_.subspan(1)) {
    if (waiting_.size() > 1) prefetch(waiting_[1]);
    if (beginBlock(lane, waiting_.front())) busyLanes_ |= bit;
  }
  if (!(busyLanes_ & bit)) return setSymbols(mq_, index, kIdleSymbols);

  modelPlane(lane);
  setSymbols(mq_, index, {lane.symbols, lane.symbolsEnd});
  // Every plane reuses the buffer from its start, so the last one has to be closed before this.
  mq_.bytes[index] = lane.bytes;
}

bool LaneCoder::beginBlock(Lane& lane, const CodeblockJob& job) {
  SlicedBlock& block = lane.block;
  block.orientation = job.band->orientation;
  block.reversible = job.band->reversible;
  block.pitch = ceilDiv(job.block->area.width(), kWordColumns);
  block.wordCount = block.pitch * ceilDiv(job.block->area.height(), kStripeRows);
  // Every stripe starts a new word, so a block of 4 by 1024 takes 256 words, though its 4096
  // samples would fill only 64. The scalar coder does all of such a block.
  if (block.wordCount > kMaxBitmapWords) {
    scalarCoder_.encode(job);
    return false;
  }
  lane.recorder = BlockRecorder(job, kernels_.load(block, job));
  // The error with every plane left out. It reads the absolutes, so it has to follow the load.
  lane.recorder.recordEmptyPoint(measureError(lane, lane.recorder.planesLeft()));
  return lane.recorder.planesLeft() > 0;
}

void LaneCoder::modelPlane(Lane& lane) const {
  const uint32_t planes = lane.recorder.planesLeft();
  const bool isTopPlane = planes == lane.recorder.job().block->bitPlanes;
  // Planes count from 0 at the bottom: with 5 left, the next is plane 4.
  uint8_t* end = kernels_.modelPlane(lane.block, planes - 1, isTopPlane, lane.symbols);
  // Fills up the last round. symbolsEnd stays in front of this padding, so the scalar coder never
  // sees it.
  std::memset(end, kIdleSymbol, kRoundSymbols);
  lane.symbolsEnd = end;
}

void LaneCoder::closePlane(Lane& lane, const uint8_t* bytesEnd, const MqRegisters& mq) const {
  lane.recorder.recordPass({lane.bytes, bytesEnd}, mq,
                           measureError(lane, lane.recorder.planesLeft() - 1));
}

uint32_t LaneCoder::measureError(const Lane& lane, uint32_t planesLeftOut) const {
  if (!lane.recorder.measuresDistortion()) return 0;
  return kernels_.sumErrorTerms(lane.block, DistortionLevel(planesLeftOut));
}

// Takes over from a lane in the middle of a bit-plane.
void LaneCoder::finishAlone(uint32_t index) {
  Lane& lane = lanes_[index];
  MqEncoder encoder = encoderOf(mq_, index);
  auto codePlane = [&](const uint8_t* symbols, uint8_t* bytes) {
    const uint8_t* end = encoder.codeSymbols({symbols, lane.symbolsEnd}, bytes);
    closePlane(lane, end, encoder.registers);
  };
  // codeRounds has moved both pointers on, so this codes just the rest of the plane, and the bytes
  // join those already in lane.bytes.
  codePlane(mq_.symbols[index], mq_.bytes[index]);
  while (lane.recorder.planesLeft() > 0) {
    modelPlane(lane);
    codePlane(lane.symbols, lane.bytes);
  }
}

}  // namespace velzo::j2k::enc::cpu
