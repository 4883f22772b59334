/*
 * Checks that samples staged from host memory arrive intact, whatever their strides, and that no
 * more bytes are staged than needed. The fixture keeps its own list of requests beside the staging
 * object's, so that a request's position in the list is also its ticket. Once a batch is built and
 * uploaded to a plain buffer, each sample is looked up twice, through the staged format and
 * through the requested one, and the bytes are compared.
 */
#include "device/input_staging.h"

#include <random>

#include "tests/device/plain_buffer.h"

namespace velzo::j2k::enc::device {
namespace {

class Staging : public testing::Test {
 protected:
  struct Request {
    ComponentFormat format;
    Size size;
  };

  // std::ref matters: a copied generator would leave random_ at its start, and the tests would
  // draw again the numbers that filled host_.
  Staging() { std::generate(host_.begin(), host_.end(), std::ref(random_)); }

  void request(const ComponentFormat& format, Size size, bool direct = false) {
    staging_.requestSamples({host_.data(), direct}, format, size);
    requests_.push_back({format, size});
  }

  // Drops this ticket and all later ones from both lists, so the next request gets this ticket
  // again.
  void withdrawFrom(size_t ticket) {
    staging_.withdrawFrom(ticket);
    requests_.resize(ticket);
  }

  void expectEverySampleArrives() {
    PlainBuffer buffer(staging_.stagedBytes());
    PlainQueue queue;
    staging_.buildBatchInput();
    staging_.uploadInputSamples(buffer, 0, queue);
    for (size_t ticket = 0; const auto& [format, size] : requests_) {
      const ComponentFormat staged = staging_.stagedFormat(ticket++);
      const uint32_t bytes = bytesPerSample(format.dataType);
      for (uint32_t y = 0; y < size.height; ++y) {
        for (uint32_t x = 0; x < size.width; ++x) {
          // Offsets and strides count samples, hence the factor: sample 2000 of a U32Le format
          // starts at byte 8000.
          ASSERT_EQ(memcmp(buffer.at(startingAt(staged, {x, y}).offset * bytes, bytes),
                           &host_[startingAt(format, {x, y}).offset * bytes], bytes),
                    0);
        }
      }
    }
  }

  std::mt19937 random_;
  std::vector<uint8_t> host_ = std::vector<uint8_t>(1 << 16);
  InputStaging staging_{makeOwned<HostNonPinnedBuffer>({}), {}};
  std::vector<Request> requests_;
};

TEST_F(Staging, FindsSamplesUnderAnyStrides) {
  constexpr int64_t kStrides[] = {0, 1, -1, 2, 3, -3, 7, 20, -20, 20, 41, -41};
  constexpr SampleDataType kTypes[] = {SampleDataType::U8, SampleDataType::U16Be,
                                       SampleDataType::U32Le};
  auto below = [&](size_t end) { return static_cast<uint32_t>(random_() % end); };
  auto stride = [&] { return kStrides[below(std::size(kStrides))]; };

  // A failed ASSERT only leaves the helper, so the loop has to look for failures itself.
  for (int round = 0; round < 3000 && !HasFailure(); ++round) {
    SCOPED_TRACE(round);
    withdrawFrom(0);
    const bool direct = below(2);
    ComponentFormat format{kTypes[below(3)], 0, stride(), stride()};
    Size size{1 + below(9), 1 + below(9)};
    // Mostly alike and close together, so that many regions merge and many just fail to.
    for (int count = 0; count < 8; ++count) {
      // Keeps every access within host_. The lowest sample is 2000 - 2 * 8 * 41 = 1344, the
      // highest 2024 + 656 = 2680, which ends before byte 10,724 of 65,536 even with four bytes
      // per sample.
      format.offset = 2000 + below(25);
      if (below(4) == 0) format.strideX = stride();
      if (below(4) == 0) format.strideY = -format.strideY;
      if (below(8) == 0) format.dataType = kTypes[below(3)];
      if (below(4) == 0) size.width = 1 + below(9);
      request(format, size, direct);
      if (below(6) == 0) withdrawFrom(below(requests_.size()));
    }
    expectEverySampleArrives();
  }
}

TEST_F(Staging, TakesInterleavedNeighbouringTilesOnceAndNothingElse) {
  constexpr Size kTile{16, 8};
  constexpr uint64_t kTileBytes = 3 * kTile.width * kTile.height;
  for (uint32_t tile = 0; tile < 2; ++tile) {
    for (uint64_t component = 0; component < 3; ++component) {
      request(startingAt({SampleDataType::U8, component, 3, 300}, {tile * kTile.width, 5}), kTile);
    }
  }
  // Six requests share two regions of 16 * 8 * 3 = 384 bytes; the rest of each 300-byte row is not
  // staged. Withdrawing from ticket 3 then removes the second tile's three components.
  EXPECT_EQ(staging_.stagedBytes(), 2 * kTileBytes);
  withdrawFrom(3);
  EXPECT_EQ(staging_.stagedBytes(), kTileBytes);
  expectEverySampleArrives();
}

}  // namespace
}  // namespace velzo::j2k::enc::device
