#include "device/coding_tables.h"

#include <bit>

#include "codestream/coding_contexts.h"
#include "codestream/layer_contribution.h"
#include "codestream/mq_states.h"
#include "codestream/pass_count_codes.h"
#include "common/tabulate.h"

namespace velzo::j2k::enc::device {
namespace {

static_assert(kLabelCount == kContextCount && kMqEntries == 2 * kMqStates.size() &&
              kPassCountEntries == kPassCountCodes.size());
static_assert(kOverlapBytes == kLayerOverlapBytes && kFirstLblock == kInitialLblock);
static_assert(BandType{kOrientationHL} == BandType::HL && BandType{kOrientationHH} == BandType::HH);

constexpr uint32_t kFirstSignLabel = 9;
constexpr uint32_t kFirstRefinementLabel = 14;

constexpr uint32_t signCodingEntry(uint32_t index) {
  auto sumOf = [](uint32_t digit) { return static_cast<int>(digit) - kSignSums / 2; };
  const SignCoding coding = signCodingContext(sumOf(index / kSignSums), sumOf(index % kSignSums));
  return (coding.context - kFirstSignContext + kFirstSignLabel) << kLabelShift | coding.inverted;
}

constexpr uint32_t labelOf(uint32_t neighbourhood, BandType band) {
  auto count = [&](uint32_t bits) { return std::popcount(neighbourhood & bits); };
  const int horizontal = count(kLeftBit | kRightBit);
  const int vertical = count(kAboveBit | kBelowBit);
  const int diagonal = count(kUpperLeftBit | kUpperRightBit | kLowerLeftBit | kLowerRightBit);
  if (!count(kSignificantBit)) return zeroCodingLabel(horizontal, vertical, diagonal, band);
  return refinementContext(count(kRefinedBit), horizontal + vertical + diagonal > 0) -
         kFirstRefinementContext + kFirstRefinementLabel;
}

constexpr ZeroCodingLUT zeroCodingTable(BandType band) {
  return tabulate<uint8_t, kZeroCodingEntries>([band](uint32_t neighbourhood) {
    return labelOf(neighbourhood, band) << kLabelShift | 2 | ((neighbourhood & kDecisionBit) != 0);
  });
}

constexpr uint32_t mqEntry(uint32_t index) {
  const MqState& state = kMqStates[index / 2];
  const uint32_t sense = index % 2;
  return state.qe | sense << kMqSenseShift | (2 * state.nextMps + sense) << kMqAfterMpsShift |
         (2 * state.nextLps + (sense ^ state.switchesMps)) << kMqAfterLpsShift;
}

constexpr uint32_t passCountEntry(uint32_t passes) {
  const PassCountCode& code = kPassCountCodes[passes];
  return code.length << kCodewordLengthShift | code.log2Passes;
}

}  // namespace

constexpr decltype(kSignCodingLUT) kSignCodingLUT =
    tabulate<uint8_t, kSignCodingEntries>(signCodingEntry);
constexpr ZeroCodingLUT kLLZeroCodingLUT = zeroCodingTable(BandType::LL);
constexpr ZeroCodingLUT kHLZeroCodingLUT = zeroCodingTable(BandType::HL);
constexpr ZeroCodingLUT kHHZeroCodingLUT = zeroCodingTable(BandType::HH);
constexpr decltype(kMQCoderPackedLUT) kMQCoderPackedLUT = tabulate<uint32_t, kMqEntries>(mqEntry);
constexpr decltype(kPassCountPackedCwdLUT) kPassCountPackedCwdLUT =
    tabulate<uint8_t, kPassCountEntries>(passCountEntry);

static_assert(kSignCodingLUT[12] == 36 && kSignCodingLUT[7] == 49);
static_assert(kLLZeroCodingLUT[0] == 2 && kLLZeroCodingLUT[kLeftBit] == 22 &&
              kLLZeroCodingLUT[kSignificantBit] == 58);
static_assert(kMQCoderPackedLUT[0] == 0x01825601);
static_assert(kPassCountPackedCwdLUT[3] == 33 && kPassCountPackedCwdLUT[37] == 133);

}  // namespace velzo::j2k::enc::device
