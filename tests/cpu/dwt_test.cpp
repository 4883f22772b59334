// Every variant of the wavelet kernels against the definition in T.800 F.4.8, bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <random>

#include "cpu/dwt/dwt_strip.h"
#include "tests/cpu/instruction_sets.h"

namespace velzo::j2k::enc::cpu {
namespace {

using Signal = std::vector<Coefficient>;

// Integers take the whole range, so that sums wrap.
Signal randomSignal(std::mt19937& random, size_t length, bool reversible) {
  Signal signal(length);
  std::uniform_real_distribution<float> real(-2048, 2048);
  // A coefficient is a 32-bit word that holds either an integer or the bits of a float, so both
  // transforms share one signal type and results compare bit for bit.
  for (Coefficient& x : signal) x = reversible ? random() : std::bit_cast<uint32_t>(real(random));
  return signal;
}

// 1D_SD: extends the signal, filters it whole and leaves the outputs interleaved.
Signal referenceTransform(const Signal& signal, uint32_t start, bool reversible) {
  auto real = [](Coefficient x) { return std::bit_cast<float>(x); };
  auto bits = [](float x) { return std::bit_cast<Coefficient>(x); };
  const int length = static_cast<int>(signal.size());
  // A lone sample has no neighbours to be filtered with. It passes unchanged at an even position
  // and is doubled at an odd one.
  if (length == 0 || (length == 1 && start % 2 == 0)) return signal;
  if (length == 1) return {reversible ? 2 * signal[0] : bits(2 * real(signal[0]))};

  // Adding the parity of start gives each sample an index in y of the same parity as its position:
  // with start 1 the first sample lands on index 7. Each lifting step lets the unfiltered ends
  // spoil at most one more sample, so the four steps of the 9/7 filter stay inside the margin.
  const int margin = 6 + start % 2;
  Signal y;
  for (int i = -margin; i < length + margin; ++i) {
    // Mirrors about the end samples without repeating them, as often as a short signal needs. With
    // length 3, index 5 becomes -1 and then 1. Length 1 would never settle, which is why it is
    // handled above.
    int k = i;
    while (k < 0 || k >= length) k = k < 0 ? -k : 2 * length - 2 - k;
    y.push_back(signal[k]);
  }
  // Changes the samples of one parity and reads only those of the other, so it can work in place.
  // Even samples start at 2, since index 0 has no left neighbour.
  auto filter = [&](size_t parity, auto step) {
    for (size_t i = 2 - parity; i + 1 < y.size(); i += 2) y[i] = step(y[i], y[i - 1], y[i + 1]);
  };
  if (reversible) {
    // The cast makes the shift arithmetic, so it rounds down: a sum of -3 gives -2.
    filter(1, [](auto x, auto a, auto b) { return x - (static_cast<int32_t>(a + b) >> 1); });
    filter(0, [](auto x, auto a, auto b) { return x + (static_cast<int32_t>(a + b + 2) >> 2); });
  } else {
    size_t parity = 0;
    for (float weight : {-1.586134342f, -0.052980118f, 0.882911075f, 0.443506852f}) {
      // Parity flips before each use, so the weights go to odd, even, odd and even samples in
      // turn.
      filter(parity ^= 1,
             [&](auto x, auto a, auto b) { return bits(real(x) + weight * (real(a) + real(b))); });
    }
    filter(0, [&](auto x, auto, auto) { return bits(real(x) * 0.8128931f); });
    filter(1, [&](auto x, auto, auto) { return bits(real(x) * 1.230174105f); });
  }
  return {y.begin() + margin, y.end() - margin};
}

void checkRow(const DWT& dwt, const Signal& row, uint32_t start, bool reversible) {
  const Signal interleaved = referenceTransform(row, start, reversible);
  Signal expected[2];
  // Even positions are low-pass and odd ones high-pass. Three samples from start 1 sit at 1, 2 and
  // 3, so low gets one and high gets two.
  for (size_t x = 0; x < row.size(); ++x) expected[(start + x) % 2].push_back(interleaved[x]);

  Signal low(expected[0].size());
  Signal high(expected[1].size());
  (reversible ? dwt.horizontal53 : dwt.horizontal97)(row.data(), low.data(), high.data(),
                                                     row.size(), start % 2);
  EXPECT_EQ(low, expected[0]);
  EXPECT_EQ(high, expected[1]);
}

// Streams random columns through strips of random heights, each in two parts.
void checkColumns(DwtStrip& strip, std::mt19937& random, const Rect& area, bool reversible) {
  std::vector<Signal> inputs;
  std::vector<Signal> outputs(area.width());
  while (inputs.size() < area.width()) {
    inputs.push_back(randomSignal(random, area.height(), reversible));
  }

  strip.init(area, reversible);
  for (uint32_t inputRow = area.y0, outputRow = area.y0; outputRow < area.y1;) {
    // Strips end on even rows unless they end the area: from row 5 the end is 6, 8, 10 or 12. It
    // is held in 64 bits because the addition below can pass UINT32_MAX.
    uint64_t end = roundDown(outputRow, 2) + 2 * (1 + random() % 4);
    // Takes the rest into this strip when fewer than kMinRowsLeft rows would remain.
    if (end + DwtStrip::kMinRowsLeft > area.y1) end = area.y1;
    strip.advance(end);
    // Every row before inputEnd() must be filled before transform, and rows fed for an earlier
    // strip are not fed again.
    for (; inputRow < strip.inputEnd(); ++inputRow) {
      for (uint32_t x = 0; x < area.width(); ++x) {
        strip.input(inputRow).data[x] = inputs[x][inputRow - area.y0];
      }
    }
    // The middle may be 0, which makes the left part empty. The right part goes first, so neither
    // may depend on the other.
    const uint32_t middle = random() % area.width();
    strip.transform(middle, area.width() - middle);
    strip.transform(0, middle);
    for (; outputRow < end; ++outputRow) {
      for (uint32_t x = 0; x < area.width(); ++x) {
        outputs[x].push_back(strip.output(outputRow).data[x]);
      }
    }
  }
  for (uint32_t x = 0; x < area.width(); ++x) {
    ASSERT_EQ(outputs[x], referenceTransform(inputs[x], area.y0, reversible)) << "column " << x;
  }
}

TEST(Dwt, RowsFollowTheStandard) {
  std::mt19937 random(1);
  for (InstructionSet set : runnableInstructionSets()) {
    for (bool reversible : {true, false}) {
      for (uint32_t width = 0; width <= 100; ++width) {
        SCOPED_TRACE(testing::Message() << "set " << static_cast<int>(set) << " width " << width);
        for (uint32_t start : {0, 1}) {
          checkRow(DWT::forInstructionSet(set), randomSignal(random, width, reversible), start,
                   reversible);
        }
      }
    }
  }
}

TEST(Dwt, ColumnsFollowTheStandardWhereverStripsEnd) {
  std::mt19937 random(2);
  for (InstructionSet set : runnableInstructionSets()) {
    // One strip serves every size and both filters, so init must leave nothing behind from the
    // area before.
    DwtStrip strip({}, DWT::forInstructionSet(set));
    for (bool reversible : {true, false}) {
      for (uint32_t height = 1; height <= 32; ++height) {
        SCOPED_TRACE(testing::Message() << "set " << static_cast<int>(set) << " height " << height);
        // Covers an even start, an odd one and an area that ends exactly at UINT32_MAX, where
        // 32-bit row arithmetic has no room left.
        for (uint32_t y0 : {0u, 1u, UINT32_MAX - height}) {
          const auto width = static_cast<uint32_t>(1 + random() % 70);
          checkColumns(strip, random, {0, y0, width, y0 + height}, reversible);
        }
      }
    }
  }
}

}  // namespace
}  // namespace velzo::j2k::enc::cpu
