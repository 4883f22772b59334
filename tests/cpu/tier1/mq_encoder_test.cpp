/*
 * Checks the arithmetic coder and its terminator on whole codewords. The helper code runs the
 * symbols through an encoder and adds the byte still held in its registers; terminatedCodeword
 * then has the tail written from a snapshot of those registers. The tests compare the result with
 * published and fixed bytes, and look for forbidden byte pairs in random codewords.
 */
#include "cpu/tier1/mq_encoder.h"

#include <gmock/gmock.h>

#include <random>
#include <vector>

namespace velzo::j2k::enc::cpu {
namespace {

using Bytes = std::vector<uint8_t>;

// The bytes of the codeword so far, after the reserved one.
Bytes code(MqEncoder& encoder, const Bytes& symbols) {
  Bytes bytes(2 * symbols.size());
  // codeSymbols returns the end of what it wrote, which gives the length to cut to.
  bytes.resize(encoder.codeSymbols(symbols, bytes.data()) - bytes.data());
  bytes.push_back(static_cast<uint8_t>(encoder.registers.lastByte));
  return bytes;
}

Bytes terminatedCodeword(const Bytes& symbols) {
  MqEncoder encoder;
  Bytes bytes = code(encoder, symbols);
  // Changing the byte shows that writeTail restores it from the snapshot. With length 0 it is the
  // reserved byte, which has to stay 0.
  const size_t length = bytes.size() - 1;
  // A later carry may have changed the last byte.
  if (length > 0) ++bytes.back();
  bytes.resize(bytes.size() + MqTerminator::kMaxBytes);
  const uint32_t added =
      MqTerminator::writeTail(&bytes[length], encoder.registers.snapshot(), length == 0);
  EXPECT_EQ(bytes[0], 0);
  return {&bytes[1], &bytes[1] + length + added};
}

// The arithmetic coder's test sequence of ITU-T T.88 H.2, without the marker that ends it there.
TEST(MqEncoder, CodesThePublishedTestSequence) {
  const Bytes input = {0x00, 0x02, 0x00, 0x51, 0x00, 0x00, 0x00, 0xC0, 0x03, 0x52, 0x87,
                       0x2A, 0xAA, 0xAA, 0xAA, 0xAA, 0x82, 0xC0, 0x20, 0x00, 0xFC, 0xD7,
                       0x9E, 0xF6, 0xBF, 0x7F, 0xED, 0x90, 0x4F, 0x46, 0xA3, 0xBF};
  Bytes symbols;
  for (const uint8_t byte : input) {
    for (int bit = 7; bit >= 0; --bit) {
      // One context serves the whole sequence, with the highest bit first: 0x51 gives 0, 1, 0, 1,
      // 0, 0, 0, 1.
      symbols.push_back(codingSymbol(kFirstSignContext, byte >> bit & 1));
    }
  }
  EXPECT_EQ(
      terminatedCodeword(symbols),
      (Bytes{0x84, 0xC7, 0x3B, 0xFC, 0xE1, 0xA1, 0x43, 0x04, 0x02, 0x20, 0x00, 0x00, 0x41, 0x0D,
             0xBB, 0x86, 0xF4, 0x31, 0x7F, 0xFF, 0x88, 0xFF, 0x37, 0x47, 0x1A, 0xDB, 0x6A, 0xDF}));
}

TEST(MqTerminator, EndsAnEmptyCodeword) {
  EXPECT_EQ(MqRegisters().snapshot(), 12u << 28 | 0x7FFF);
  EXPECT_EQ(terminatedCodeword({}), (Bytes{0xFF, 0x7F}));
}

TEST(MqTerminator, LeavesNoMarkerAndNoFinalFf) {
  std::mt19937 random(1);
  for (int round = 0; round < 20000; ++round) {
    Bytes symbols(random() % 60);
    // Any context with either decision.
    for (uint8_t& symbol : symbols) symbol = random() % (2 * kContextCount);
    const Bytes codeword = terminatedCodeword(symbols);
    ASSERT_NE(codeword.back(), 0xFF);
    for (size_t index = 1; index < codeword.size(); ++index) {
      // After 0xFF, a byte above 0x8F would be read as a marker.
      ASSERT_FALSE(codeword[index - 1] == 0xFF && codeword[index] > 0x8F);
    }
  }
}

}  // namespace
}  // namespace velzo::j2k::enc::cpu
