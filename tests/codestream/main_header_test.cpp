/*
 * Compares the marker segments of assembled codestreams with bytes worked out by hand. The tests
 * build settings and pass them to inspect, which prepares, assembles and parses them and checks
 * the predicted size on the way; segments then picks out the parameters of one marker. Expected
 * bytes start after the marker's length field, and numbers wider than a byte are big-endian.
 */
#include "codestream/main_header.h"

#include "tests/codestream/fixtures.h"
#include "tests/support/codestream_check.h"
#include "tests/support/errors.h"

namespace velzo::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Also holds the predicted size to the real one.
CodestreamInfo inspect(const Ref<EncoderSettings>& settings) {
  CodestreamInfo info = checkCodestream(assemble(*prepare(settings)));
  // Taking away the packets leaves the main header, the tile-part headers and the end marker, so
  // computeMainHeaderSize must count all of these.
  uint64_t outsidePackets = info.bytes;
  for (const TilePartInfo& part : info.tileParts) {
    for (const PacketInfo& packet : part.packets) outsidePackets -= packet.bytes;
  }
  EXPECT_EQ(computeMainHeaderSize(*settings), outsidePackets);
  return info;
}

std::vector<Bytes> segments(const CodestreamInfo& info, Marker marker) {
  std::vector<Bytes> found;
  for (const auto& [code, parameters] : info.segments) {
    if (code == static_cast<uint16_t>(marker)) found.push_back(parameters);
  }
  return found;
}

TEST(MainHeader, StatesTheSettings) {
  auto settings = makeSettings({300, 20});
  const ComponentFormat formats[] = {
      {}, {.bitDepth = 5, .isSigned = true, .samplingFactorX = 2}, {}};
  settings->setComponentFormats(formats);
  // A height of 0 comes out as the image's own, 20, in SIZ.
  settings->setTileSize({256, 0});
  settings->setLossless(true);
  settings->setResolutions(2);
  settings->setCodeblockSize({64, 16});
  settings->setPrecinctSize({128, 32});
  settings->setProgressionOrder(ProgressionOrder::RPCL);
  settings->setCapabilities(0x0102);
  settings->setEph(true);
  settings->addComment("ab");

  const CodestreamInfo info = inspect(settings);
  // 1, 44 is 300 = 256 + 44. The signed component's 0x84 is the sign bit 0x80 plus its depth less
  // one, 4.
  const Bytes siz{1, 2,                         // Rsiz
                  0, 0, 1, 44, 0, 0,    0, 20,  // The image's end
                  0, 0, 0, 0,  0, 0,    0, 0,   // and origin,
                  0, 0, 1, 0,  0, 0,    0, 20,  // the tiles' size
                  0, 0, 0, 0,  0, 0,    0, 0,   // and origin.
                  0, 3, 7, 1,  1, 0x84, 2, 1,  7, 1, 1};
  EXPECT_THAT(segments(info, Marker::SIZ), ElementsAre(siz));
  // The first 5 is 1 for explicit precincts plus 4 for EPH. Code-block sides are exponents less
  // two: 64 = 2^(4+2), 16 = 2^(2+2). Precincts pack the height's exponent above the width's: 0x57
  // is 128 x 32, and 0x46 halves both for the lowest resolution.
  EXPECT_THAT(segments(info, Marker::COD),
              ElementsAre(Bytes{5, 2, 0, 1, 0, 1, 4, 2, 0, 1, 0x46, 0x57}));
  // 0x40 holds two guard bits above bit 5. The exponents follow, shifted by three: 8, 9, 9 and 10
  // for LL, HL, LH and HH.
  EXPECT_THAT(segments(info, Marker::QCD), ElementsAre(Bytes{0x40, 0x40, 0x48, 0x48, 0x50}));
  EXPECT_THAT(segments(info, Marker::QCC), ElementsAre(Bytes{1, 0x40, 0x28, 0x30, 0x30, 0x38}));
  EXPECT_THAT(segments(info, Marker::POC), IsEmpty());
  EXPECT_THAT(segments(info, Marker::COM), ElementsAre(testing::_, Bytes{0, 1, 'a', 'b'}));
}

TEST(MainHeader, ClampsProgressionChangesToTheComponents) {
  // The end 258 is cut to the number of components. Up to 256 components an index takes one byte,
  // in which 0 stands for 256; from 257 on it takes two, so the entry grows from 7 to 9 bytes.
  const std::pair<size_t, Bytes> cases[] = {{3, {0, 0, 0, 1, 11, 3, 4}},
                                            {256, {0, 0, 0, 1, 11, 0, 4}},
                                            {257, {0, 0, 0, 0, 1, 11, 1, 1, 4}}};
  for (const auto& [components, entry] : cases) {
    auto settings = makeSettings({4, 4});
    setComponents(*settings, components);
    settings->addProgressionOrderVolume({0, 258, 0, 11, 1, ProgressionOrder::CPRL});
    // Begins past the last component in each case, so it must leave no entry.
    settings->addProgressionOrderVolume({257, 300});
    EXPECT_THAT(segments(inspect(settings), Marker::POC), ElementsAre(entry));
  }
}

TEST(MainHeader, TlmGrowsWithTheTilesUntilItsSegmentIsFull) {
  auto withTiles = [](uint32_t count) {
    auto settings = makeSettings({count, 1});
    settings->setTileSize({1, 1});
    settings->setResolutions(1);
    settings->setTlm(true);
    return settings;
  };
  EXPECT_EQ(segments(inspect(withTiles(254)), Marker::TLM).at(0).at(1), 0x50);
  // Tile indices widen from one byte to two here, which moves the size field in bits 4 and 5 from
  // 1 to 2.
  EXPECT_EQ(segments(inspect(withTiles(255)), Marker::TLM).at(0).at(1), 0x60);
  // Each entry takes 6 bytes after 4 fixed ones: 4 + 6 * 10921 = 65530 fits the 16-bit length, but
  // one entry more makes 65536.
  EXPECT_EQ(inspect(withTiles(10921)).tileParts.size(), 10921);
  EXPECT_THAT([&] { inspect(withTiles(10922)); },
              failsWith(ErrorCode::Unsupported,
                        "Maximum supported number of tile-parts in TLM marker segment exceeded."));
}

}  // namespace
}  // namespace velzo::test
