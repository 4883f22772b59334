// Packet order and rate limits over shapes that would be slow, or impossible, to really encode.
#include "codestream/main_header.h"
#include "codestream/rate_budget.h"
#include "tests/codestream/fixtures.h"
#include "tests/support/codestream_check.h"
#include "tests/support/errors.h"

namespace velzo::test {
namespace {

// Draws one random but repeatable encoder setup from a seed and keeps, beside the settings, the
// limits and tile-parts that the finished codestream is checked against. Geometry comes first,
// then limits, then packet order, all from one generator, so an added or moved draw changes what
// every later draw yields for the same seed.
class SettingsDrawer {
 public:
  explicit SettingsDrawer(uint32_t seed) : random_(seed) {
    drawGeometry();
    drawLimits();
    drawPacketOrder();
  }

  // Which validation refuses, since decoders cannot read the codestream.
  bool hasTileWithoutSamples() const {
    // A tile passes as soon as one component has a sample in it. Sampling factors of up to 7 on
    // images as narrow as one column make tiles without any fairly common.
    for (const Rect tile : tileGrid(*settings)) {
      bool holdsSamples = false;
      for (uint16_t component = 0; component < components_; ++component) {
        holdsSamples |= !tileComponentArea(*settings, tile, component).empty();
      }
      if (!holdsSamples) return true;
    }
    return false;
  }

  Ref<EncoderSettings> settings = makeSettings({1, 1});
  std::vector<RateLimit> limits;
  std::vector<TilePart> tileParts;

 private:
  // Both ends are included, and low must not exceed high. The plain remainder gives the same
  // numbers with every standard library, which std::uniform_int_distribution does not promise.
  uint32_t between(uint32_t low, uint32_t high) { return low + random_() % (high - low + 1); }
  bool oneIn(uint32_t count) { return between(1, count) == 1; }

  void drawGeometry() {
    // Some images lie at the very end of the reference grid.
    const uint32_t far = oneIn(4) ? INT32_MAX - 150 : 0;
    const Point origin{far + between(0, 50), far + between(0, 50)};
    settings->setImageArea(
        {origin.x, origin.y, origin.x + between(1, 90), origin.y + between(1, 90)});
    if (oneIn(2)) {
      // The tile grid starts at most 10 columns left of the image, never below zero, and tiles are
      // at least 11 wide. The first tile therefore always reaches into the image.
      settings->setTileOrigin({origin.x - std::min(origin.x, between(0, 10)), origin.y});
      settings->setTileSize({between(11, 70), between(11, 70)});
    }
    std::vector<ComponentFormat> formats(components_);
    for (ComponentFormat& format : formats) {
      format.samplingFactorX = oneIn(2) ? 1 : between(2, 7);
      format.samplingFactorY = oneIn(2) ? 1 : between(2, 7);
    }
    settings->setComponentFormats(formats);
    settings->setResolutions(resolutions_);
    // Widths run from 8 to 128, and in one draw of five may go down to 2; heights run from 8 to
    // 128.
    settings->setPrecinctSize({2u << between(oneIn(5) ? 0 : 2, 6), 2u << between(2, 6)});
    settings->setCodeblockSize({4u << between(0, 2), 4u << between(0, 2)});
    settings->setSop(oneIn(3));
    settings->setEph(oneIn(3));
    settings->setTlm(oneIn(3));
  }

  void drawLimits() {
    uint32_t bytes = between(100, 6000);
    // A mask with one bit set, which selects a single component.
    const uint32_t component = 1u << between(0, components_ - 1);
    const bool isNested = layers_ <= 2 && oneIn(2);
    if (isNested) {
      limits.push_back({between(1, bytes), component});
      // Here the third value is the resolution mask: this limit lies inside the one above, covers
      // only the lowest resolution and gets at most half of the first whole-image size.
      if (oneIn(2)) limits.push_back({between(1, bytes / 2), component, 1});
    }
    // Layer 0 may go without a limit on the whole image.
    for (uint32_t layer = (isNested || layers_ == 1) && oneIn(3); layer < layers_; ++layer) {
      limits.push_back({.bytes = bytes, .layer = layer});
      // Limits count from the start of the codestream, so they may stay equal from layer to layer
      // but never shrink.
      bytes += oneIn(3) ? 0 : between(0, bytes);
    }
    for (const RateLimit& limit : limits) {
      // Tests whether a layer is set, not its number, so layer 0 also goes to addLayer.
      limit.layer
          ? addLayer(*settings, *limit.layer, limit.bytes)
          : settings->addRateLimit({limit.componentMask, limit.resolutionMask, limit.bytes});
    }
  }

  void drawPacketOrder() {
    auto order = [&] { return static_cast<ProgressionOrder>(between(0, 4)); };
    // Up to three partial volumes, which may overlap. Each end is drawn from above its begin, so
    // none is empty.
    for (uint32_t count = between(0, 3); count > 0; --count) {
      ProgressionOrderVolume volume{.progressionOrder = order()};
      volume.componentBegin = between(0, components_ - 1);
      volume.componentEnd = between(volume.componentBegin + 1, components_);
      volume.resolutionBegin = between(0, resolutions_ - 1);
      volume.resolutionEnd = between(volume.resolutionBegin + 1, resolutions_);
      volume.layerEnd = between(1, layers_);
      settings->addProgressionOrderVolume(volume);
    }
    // Closes the list with the default bounds, to take the packets that the volumes before it left
    // over.
    settings->addProgressionOrderVolume({.progressionOrder = order()});
    if (oneIn(2)) addTilePart({.componentEnd = 1});
    if (oneIn(2)) addTilePart({.resolutionEnd = 2});
    addTilePart({});
  }

  void addTilePart(const TilePartVolume& part) {
    settings->addTilePart(part);
    tileParts.push_back({part.componentBegin, part.componentEnd});
  }

  // Must stay above the three counts below: members are initialized in the order of declaration,
  // and the counts already draw from the generator.
  std::mt19937 random_;
  uint32_t components_ = between(1, 4);
  uint32_t resolutions_ = between(1, 6);
  uint32_t layers_ = oneIn(3) ? 1 : between(1, 6);
};

// Some limits are drawn too small even for the headers and empty packets, and fail the image.
TEST(Structure, RandomSettingsGiveTheStandardOrderWithinEveryLimit) {
  for (uint32_t seed = 0; seed < 500; ++seed) {
    const SettingsDrawer drawn(seed);
    SCOPED_TRACE(seed);
    if (drawn.hasTileWithoutSamples()) {
      EXPECT_THAT([&] { prepare(drawn.settings); },
                  failsWith(ErrorCode::Unsupported,
                            testing::HasSubstr(" holds no sample of any component.")));
      continue;
    }
    // Stands outside the try block, so that a refusal of settings that should be valid fails the
    // test.
    prepare(drawn.settings);
    Bytes codestream;
    try {
      codestream = assemble(*drawn.settings, seed);
    } catch (const common::Exception& error) {
      // The only failure allowed is a limit that cannot be kept, and the error must state a least
      // size that really exceeds the drawn limit.
      const auto unkept =
          unkeptLimitOf(drawn.limits, Failure(static_cast<int>(error.code()), error.message()));
      ASSERT_TRUE(unkept && unkept->least > drawn.limits[unkept->index].bytes) << error.message();
      continue;
    }
    ASSERT_NO_THROW(checkLimits(checkCodestream(codestream), drawn.limits, drawn.tileParts));
  }
}

TEST(Structure, TakesTheMostComponentsTilesAndLayers) {
  auto components = makeSettings({2, 2});
  setComponents(*components, kMaxComponents);
  components->setResolutions(2);
  components->setProgressionOrder(ProgressionOrder::PCRL);
  components->addRateLimit({.bytes = 400000});
  const size_t bytes = checkCodestream(assemble(*prepare(components))).bytes;
  // Staying under the limit is not enough: the packets must also use all but 1000 bytes of it.
  EXPECT_THAT(bytes, testing::AllOf(testing::Ge(399000), testing::Le(400000)));

  auto tiles = makeSettings({255, 257});
  tiles->setTileSize({1, 1});
  tiles->setResolutions(2);
  // 255 * 257 = 65535 tiles of one sample, the most that the 16-bit tile index allows.
  EXPECT_EQ(checkCodestream(assemble(*prepare(tiles))).tileParts.size(), 65535);

  // More packets in a tile than SOP can number.
  auto layers = makeSettings({40, 40});
  layers->setResolutions(1);
  // Precincts of 2 x 2 cut the image into 20 * 20 = 400 per component, and each has a packet in
  // every layer.
  layers->setPrecinctSize({2, 2});
  layers->setSop(true);
  std::vector<RateLimit> limits;
  for (uint16_t layer = 0; layer + 1u < kMaxRateVolumes; ++layer) {
    limits.push_back({.bytes = 12000u * (layer + 1), .layer = layer});
    addLayer(*layers, layer, limits.back().bytes);
  }
  checkLimits(checkCodestream(assemble(*prepare(layers))), limits);
}

TEST(Structure, RefusesImagesWithTooManyNodes) {
  for (bool isRateLimited : {false, true}) {
    // The refusal must come from the dimensions alone, before there are any samples to encode.
    auto settings = makeSettings({INT32_MAX, INT32_MAX});
    if (isRateLimited) settings->addRateLimit({.bytes = 1000000});
    ChunkedOutput output;
    Flusher flusher({});
    EXPECT_THAT([&] { flusher.beginImage(*prepare(settings), output, GlobalLogger()); },
                failsWith(ErrorCode::UnsupportedSize, testing::_));
  }
}

TEST(RateControl, FillsALimitWithEqualCodeblocks) {
  auto settings = makeSettings({256, 256});
  settings->setResolutions(1);
  settings->setCodeblockSize({4, 4});
  settings->addRateLimit({.bytes = 30000});
  MadeUpBlocks image(*prepare(settings));
  // A copy, since the loop overwrites the blocks, the chosen one included.
  const CodedBlock model = std::ranges::max(image.blocks, {}, &CodedBlock::bitPlanes);
  for (CodedBlock& block : image.blocks) {
    const Point position = block.position;
    block = model;
    // Each block keeps its own place; only the coded content becomes the same. No block is then a
    // better buy than another, so rate control must take some and leave equals out to come within
    // 100 bytes of the limit.
    block.position = position;
  }
  Flusher flusher({});
  EXPECT_THAT(assemble(flusher, *settings, image.blocks).size(),
              testing::AllOf(testing::Ge(29900), testing::Le(30000)));
}

TEST(RateBudget, SetsAsideHeadersMarkersAndLaterLayers) {
  auto settings = makeSettings({64, 64}, VELZO_J2K_ENC_444_U8_P012);
  settings->setResolutions(1);
  settings->setCodeblockSize({16, 16});
  settings->setSop(true);
  settings->addTilePart({.componentEnd = 1});
  settings->addTilePart({.componentBegin = 1});
  settings->addRateLimit({.componentMask = 1, .bytes = 500});
  settings->addRateLimit({.componentMask = 2, .bytes = 500});
  addLayer(*settings, 0, 1000);
  addLayer(*settings, 1, 1000);
  const auto& volumes = prepare(settings)->data().rateControlVolumes;
  const uint64_t headers = computeMainHeaderSize(*settings);

  // A layer has three packets, each of 16 code-blocks.
  EXPECT_EQ(computeVolumeBudget(*settings, volumes[0]), 500 - 6);
  // Component 0 has the first tile-part to itself, so its limit also bears the 12 bytes of SOT and
  // the 2 of SOD.
  EXPECT_EQ(computeVolumeBudget(*settings, volumes[1]), 500 - 6 - 14);
  EXPECT_EQ(computeVolumeBudget(*settings, volumes[2]), 1000 - headers - 3 * 6);
  // The safe budget of layer 0 also sets aside the three packets of layer 1, with 6 bytes of SOP
  // and a 3-byte header each: one bit for the packet and one per code-block are 17 bits, rounded
  // up to 3 bytes.
  EXPECT_EQ(computeSafeVolumeBudget(*settings, volumes[2]), 1000 - headers - 6 * 6 - 3 * 3);
  EXPECT_EQ(computeVolumeBudget(*settings, volumes[3]), 1000 - headers - 6 * 6);
  // The result is a mask of volume indices. Component 0 falls under its own limit, volume 1, and
  // component 2, which has none, under volume 2 for the whole of layer 0.
  EXPECT_EQ(selectRateVolume(*settings, 0, 0), 1 << 1);
  EXPECT_EQ(selectRateVolume(*settings, 2, 0), 1 << 2);

  EXPECT_EQ(estimateBandCodedBytes(12, 16, {32, 32}), 171);
}

}  // namespace
}  // namespace velzo::test
