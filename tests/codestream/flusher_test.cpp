/*
 * Drives a Flusher with made-up code-blocks and checks the codestream, the commits, the release of
 * codewords, the use of memory and the errors. Settings are prepared first, then beginImage() ties
 * the flusher to an output, and batches follow until the last block completes the image and the
 * output is committed. Several tests take the bytes of a plain single-batch run as their
 * expectation, which works because equal settings and seeds give equal blocks. Others keep one
 * flusher across images, so that anything left over from an earlier image would show in the next.
 */
#include <set>

#include "tests/codestream/fixtures.h"
#include "tests/support/codestream_check.h"
#include "tests/support/counting_allocator.h"
#include "tests/support/errors.h"
#include "tests/support/log_capture.h"

namespace velzo::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Pair;
using testing::SizeIs;

enum class Limits { None, OneComponent, Layers };
constexpr Limits kAllLimits[] = {Limits::None, Limits::OneComponent, Limits::Layers};

// The 90 x 70 image splits into 2 x 2 tiles, the right ones 40 samples wide and the lower ones 29
// high, so tiles of unequal size are covered. With Limits::Layers, the three layers are limited to
// 5000, 10000 and 20000 bytes.
Ref<EncoderSettings> tiledSettings(Limits limits = Limits::None) {
  auto settings = makeSettings({90, 70}, VELZO_J2K_ENC_444_U8_P012);
  settings->setTileSize({50, 41});
  settings->setResolutions(3);
  settings->setPrecinctSize({32, 32});
  settings->setCodeblockSize({4, 8});
  if (limits == Limits::OneComponent) settings->addRateLimit({.componentMask = 2, .bytes = 5000});
  if (limits == Limits::Layers) {
    for (uint16_t layer = 0; layer < 3; ++layer) addLayer(*settings, layer, 5000 << layer);
  }
  return settings;
}

// The callbacks keep a pointer to the allocator, which must therefore be declared before the
// flusher that uses them.
HostAllocatorCallbacks callbacksOf(CountingAllocator& allocator) {
  return {CountingAllocator::allocate, CountingAllocator::deallocate, &allocator};
}

TEST(Flusher, WritesTheSameBytesHoweverTheBlocksArrive) {
  for (Limits limits : kAllLimits) {
    const auto settings = prepare(tiledSettings(limits));
    const Bytes expected = assemble(*settings);
    checkCodestream(expected);

    // Uses the default seed, as assemble() did for the expected bytes, so both runs have the same
    // blocks.
    MadeUpBlocks image(*settings);
    std::mt19937 random;
    // A threshold of 0 makes this small image count as a large one, so both ways of keeping its
    // data must give the same bytes.
    for (uint64_t sampleThreshold : {kLargeImageSamples, uint64_t{0}}) {
      Flusher flusher({}, sampleThreshold);
      // The estimate of header bytes, whether far too low or far too high, may not change the
      // codestream.
      for (uint64_t estimate : {0, 100, 1000000}) {
        // Chunks of 7 and 1 bytes split markers and headers at many places.
        ChunkedOutput output({7, 1, 300});
        flusher.beginImage(*settings, output, GlobalLogger());
        flusher.addHeaderEstimate(1, 2, estimate);
        std::ranges::shuffle(image.blocks, random);
        for (std::span<const CodedBlock> rest = image.blocks; !rest.empty();) {
          // The count can be 0, so empty batches are covered as well; they must not report a
          // complete image while blocks are left.
          const size_t count = std::min<size_t>(random() % 50, rest.size());
          EXPECT_EQ(flush(flusher, rest.first(count)), count == rest.size());
          rest = rest.subspan(count);
        }
        EXPECT_THAT(output.commits, ElementsAre(expected));
      }
    }
  }
}

TEST(Flusher, StreamsPacketsAndLetsGoOfTheirData) {
  const auto settings = prepare(tiledSettings());
  MadeUpBlocks image(*settings);
  // The blocks were made tile by tile, so the first one of tile 1 separates the first tile from
  // the rest.
  const auto secondTile = std::ranges::find(image.blocks, 1u, &CodedBlock::tile);
  ChunkedOutput output({100});
  Flusher flusher({});
  flusher.beginImage(*settings, output, GlobalLogger());
  EXPECT_FALSE(flush(flusher, {image.blocks.begin(), secondTile}));
  // All blocks share one owner of codewords, so a release means that no block of the first tile is
  // held any longer, although the image is unfinished.
  EXPECT_EQ(image.releases(), 1);
  // More than ten chunks of 100 bytes have been handed over before the other three tiles arrive.
  EXPECT_GT(output.filledCount, 10);
  EXPECT_FALSE(flusher.isComplete());
  EXPECT_TRUE(flush(flusher, {secondTile, image.blocks.end()}));
  EXPECT_EQ(image.releases(), 2);
}

TEST(Flusher, AllocatesNothingOnceWarmAndKeepsNoTreeOfALargeImage) {
  for (Limits limits : kAllLimits) {
    const auto settings = prepare(tiledSettings(limits));
    const MadeUpBlocks image(*settings);
    CountingAllocator allocator;
    Flusher flusher(callbacksOf(allocator));
    assemble(flusher, *settings, image.blocks);
    // The first image may allocate what it needs. The second has the same settings and blocks, so
    // it must get by with the memory already held.
    const int64_t requests = allocator.requests;
    assemble(flusher, *settings, image.blocks);
    EXPECT_EQ(allocator.requests, requests);
  }

  const auto settings = prepare(tiledSettings());
  const MadeUpBlocks image(*settings);
  // Counts the allocations still held after the image is complete, while the flusher is alive.
  auto blocksKept = [&](uint64_t sampleThreshold) {
    CountingAllocator allocator;
    Flusher flusher(callbacksOf(allocator), sampleThreshold);
    assemble(flusher, *settings, image.blocks);
    return allocator.liveBlocks.load();
  };
  // The image has 90 * 70 * 3 = 18900 samples. A threshold of 18899 makes it large and one of
  // 18900 does not, so this also fixes the boundary: only an image above the threshold drops its
  // memory.
  EXPECT_LT(blocksKept(90 * 70 * 3 - 1) * 5, blocksKept(90 * 70 * 3));
}

// The failure moves through the whole codestream, and so through packet headers too.
TEST(Flusher, AFailureAbortsTheImageAndSparesTheNext) {
  for (Limits limits : kAllLimits) {
    const auto settings = prepare(tiledSettings(limits));
    const Bytes expected = assemble(*settings);
    const MadeUpBlocks image(*settings);
    Flusher flusher({});
    // The step grows with the length, as in 7, 8, 10, 12, 14, 16, 19, which tries every short
    // length but keeps the number of runs small. The length stays below the full size, so the one
    // chunk can't hold the codestream.
    for (size_t length = 1; length < expected.size(); length += 1 + length / 8) {
      ChunkedOutput output({length});
      output.chunkLimit = 1;
      const int releases = image.releases();
      // A very short chunk can already fail in beginImage(), while the headers are written. No
      // block has been handed over then, so no release may be counted.
      bool hasBegun = false;
      EXPECT_THAT(
          [&] {
            flusher.beginImage(*settings, output, GlobalLogger());
            hasBegun = true;
            flush(flusher, image.blocks);
          },
          failsWith(ErrorCode::InvalidArgument, HasSubstr("NULL pointer")));
      // The failure itself commits what was written, without a call of abort().
      EXPECT_THAT(output.commits, SizeIs(1));
      EXPECT_EQ(image.releases(), releases + hasBegun);
      // Later batches of the failed image are turned away with false and no exception.
      EXPECT_FALSE(flush(flusher, image.blocks));
      flusher.abort();
      // The explicit abort() adds no second commit, and the one there has the length of the single
      // chunk.
      EXPECT_THAT(output.commits, ElementsAre(SizeIs(length)));
      ASSERT_EQ(assemble(flusher, *settings, image.blocks), expected);
    }
  }
}

TEST(Flusher, SurvivesEveryRefusedAllocation) {
  const auto settings = tiledSettings(Limits::Layers);
  // The image is coded once for each allocation, so blocks of 16 x 16 instead of 4 x 8 keep the
  // loop short.
  settings->setPrecinctSize({128, 128});
  settings->setCodeblockSize({16, 16});
  // prepare() works on the settings in place, so the blocks made below see the prepared values.
  const Bytes expected = assemble(*prepare(settings));
  const MadeUpBlocks image(*settings);
  // Refuses the first request, then the second, and so on. The loop has no bound of its own: it
  // ends with the first run that finishes before the refused request is reached.
  for (int64_t request = 0;; ++request) {
    CountingAllocator allocator;
    allocator.refusedRequest = request;
    {
      Flusher flusher(callbacksOf(allocator));
      try {
        assemble(flusher, *settings, image.blocks);
        // A run may succeed only if the refused request was never made. Otherwise a failed
        // allocation has been swallowed.
        ASSERT_LE(allocator.requests, request);
        break;
      } catch (const Exception&) {
        // The refused request has passed by now, so the same flusher must manage the image at the
        // second try.
        ASSERT_EQ(assemble(flusher, *settings, image.blocks), expected);
      }
    }
    // The inner scope has destroyed the flusher, so anything still alive is a leak.
    ASSERT_EQ(allocator.liveBlocks, 0);
  }
}

TEST(Flusher, NeverCommitsToAnEarlierImage) {
  const auto settings = prepare(tiledSettings());
  const auto other = prepare(tiledSettings(Limits::Layers));
  CountingAllocator allocator;
  Flusher flusher(callbacksOf(allocator));
  ChunkedOutput earlier, later;
  flusher.beginImage(*settings, earlier, GlobalLogger());
  // Requests count from 0, so the number made so far is the index of the next one. The second
  // beginImage() has to allocate for its layers and fails there.
  allocator.refusedRequest = allocator.requests.load();
  EXPECT_THROW(flusher.beginImage(*other, later, GlobalLogger()), Exception);
  // The first image was begun but got no blocks. After the failed beginImage(), abort() may not
  // fall back to its output.
  flusher.abort();
  EXPECT_THAT(earlier.commits, IsEmpty());
}

TEST(Flusher, RefusesBatchesThatCannotBelongToTheImage) {
  const auto settings = prepare(tiledSettings(Limits::OneComponent));
  const MadeUpBlocks image(*settings);
  const std::span<const CodedBlock> blocks = image.blocks;
  auto after = [&](std::span<const CodedBlock> first, std::span<const CodedBlock> second,
                   RateControlSource source) {
    // Copies the spans and the source, because the parameters of the outer lambda are gone when
    // the inner one runs. What the spans point to must still live then.
    return [=] {
      ChunkedOutput output;
      Flusher flusher({});
      flusher.beginImage(*settings, output, GlobalLogger());
      flush(flusher, first);
      flush(flusher, second, source);
    };
  };
  // Ten planes in a band of nine are one too many. The other fields keep their defaults.
  const CodedBlock tooDeep[] = {{.magnitudeBitPlanes = 9, .bitPlanes = 10}};
  EXPECT_THAT(after({}, tooDeep, RateControlSource::Host),
              failsWith(ErrorCode::InvalidState,
                        "Too many bitplanes found (band-bitdepth: 9, codeblock-bitplanes: 10)"));
  // The first batch completes the image, so the second has nowhere to go.
  EXPECT_THAT(after(blocks, blocks, RateControlSource::Host),
              failsWith(ErrorCode::InvalidState, HasSubstr("data is fully written")));
  // One block arrives under host rate control and the rest under that of the device, which may not
  // be mixed within an image.
  EXPECT_THAT(after(blocks.first(1), blocks.subspan(1), RateControlSource::Device),
              failsWith(ErrorCode::InvalidState, HasSubstr("on GPU and some not")));
  // The made-up blocks have no layerEnds, which device rate control has to supply here.
  EXPECT_THAT(after({}, blocks, RateControlSource::Device),
              failsWith(ErrorCode::Unsupported, HasSubstr("getTruncationByLayer()")));
}

TEST(Flusher, KeepsTheLayersOfADeviceUnlessTheyExceedALimit) {
  const RateLimit limits[] = {{20000}, {.bytes = 25000, .layer = 1}, {.bytes = 30000, .layer = 2}};
  const auto settings = tiledSettings();
  // The first limit names no layer and counts for layer 0.
  for (const RateLimit& limit : limits) addLayer(*settings, limit.layer.value_or(0), limit.bytes);
  MadeUpBlocks image(*prepare(settings));
  Flusher flusher({});
  LogCapture log(VELZO_J2K_ENC_LOG_DEBUG);
  // Gives every block the same layer ends, cut to the number of its truncation points: {0, 1, 2}
  // becomes {0, 1, 1} for a block with one point.
  auto withLayerEnds = [&](std::array<uint8_t, 3> ends) {
    // The blocks refer to these tables, so they must not move as more are added, which a deque
    // ensures. They end with this call, and the blocks need new ones before the next use.
    std::deque<std::array<uint8_t, 3>> tables;
    for (CodedBlock& block : image.blocks) {
      auto& table = tables.emplace_back(ends);
      for (uint8_t& end : table) end = std::min<size_t>(end, block.truncations.size());
      block.layerEnds = table;
    }
    return checkCodestream(assemble(flusher, *settings, image.blocks, RateControlSource::Device));
  };

  std::array<uint32_t, 3> passes{}, expected{};
  // Layer 0 ends before the first truncation point and stays empty, layer 1 takes the first point
  // and layer 2 the second.
  for (const TilePartInfo& part : withLayerEnds({0, 1, 2}).tileParts) {
    for (const PacketInfo& packet : part.packets) passes[packet.layer] += packet.passes;
  }
  for (const CodedBlock& block : image.blocks) {
    // The first bit plane has one coding pass and each later one three. A block with two or more
    // planes thus adds 1 to layer 1 and 3 to layer 2.
    expected[1] += block.bitPlanes >= 1 ? 1 : 0;
    expected[2] += block.bitPlanes >= 2 ? 3 : 0;
  }
  EXPECT_EQ(passes, expected);
  EXPECT_THAT(log.takeMessages(), IsEmpty());

  // No block has more than nine points, so this puts everything into layer 0 and exceeds its
  // limit. The flusher must then choose the layers itself, keep the limits and say so once.
  checkLimits(withLayerEnds({9, 9, 9}), limits);
  EXPECT_THAT(log.takeMessages(), ElementsAre(HasSubstr("Device rate control exceeded a limit")));

  // A slip of the kernels fails the image.
  const std::array<uint8_t, 3> none{};
  for (CodedBlock& block : image.blocks) block.layerEnds = none;
  // Needs at least two points, so that in {2, 1, 2} every end exists and the step back from 2 to 1
  // is the sole mistake.
  CodedBlock& block = *std::ranges::find_if(
      image.blocks, [](const CodedBlock& each) { return each.truncations.size() >= 2; });
  const size_t points = block.truncations.size();
  const std::array<uint8_t, 3> beyondThePoints{0, 0, static_cast<uint8_t>(points + 1)};
  const std::array<uint8_t, 3> fallingBack{2, 1, 2};
  // Pairs each table with the layer and the end that the message must name: layer 2 ends one past
  // the last point, or layer 1 ends at 1 after layer 0 ended at 2.
  for (const auto& [ends, layer, end] :
       {std::tuple{beyondThePoints, 2, points + 1}, {fallingBack, 1, size_t{1}}}) {
    block.layerEnds = ends;
    EXPECT_THAT([&] { assemble(flusher, *settings, image.blocks, RateControlSource::Device); },
                failsWith(ErrorCode::InvalidState,
                          "Device rate control ended layer " + std::to_string(layer) +
                              " of a code-block at truncation point " + std::to_string(end) +
                              " of " + std::to_string(points) + "."));
  }
}

TEST(TileParts, EmptyOnesAreWrittenWithAWarning) {
  // Layers are left out because the expected warning speaks of a single one.
  for (Limits limits : {Limits::None, Limits::OneComponent}) {
    auto settings = tiledSettings(limits);
    settings->setTlm(true);
    settings->addTilePart({.resolutionBegin = 1});
    // This part spans everything, so nothing is left for the third one.
    settings->addTilePart({});
    settings->addTilePart({.componentBegin = 2});
    prepare(settings);
    LogCapture log(VELZO_J2K_ENC_LOG_WARNING);
    const CodestreamInfo info = checkCodestream(assemble(*settings));
    // Four tiles with three parts each.
    ASSERT_THAT(info.tileParts, SizeIs(12));
    EXPECT_FALSE(hasEmptyTile(info));
    for (size_t index = 0; index < 12; ++index) {
      // In each tile the middle part holds all the packets; the first and third are written
      // without any.
      EXPECT_EQ(info.tileParts[index].packets.empty(), index % 3 != 1);
    }
    const auto warnings = log.takeMessages();
    // Two empty parts in each of four tiles give eight warnings, and the last belongs to the third
    // part of tile 3.
    ASSERT_THAT(warnings, SizeIs(8));
    EXPECT_EQ(warnings[7],
              "TilePart of tile 3 (comp_begin-comp_end 2-3; res_begin-res_end 0-3 "
              "layer_begin-layer_end 0-1) is empty but will be written to codestream! "
              "(unnecesarily enlarging the codestream generated!))\n");
  }
}

TEST(TileParts, ATileThatAComponentMissesStillGetsAllOfThem) {
  auto settings = makeSettings({4, 4});
  const ComponentFormat formats[] = {{.samplingFactorX = 2}, {}};
  settings->setComponentFormats(formats);
  // Each tile is one column of the image, which makes four tiles. Halving the first component
  // horizontally leaves it samples in columns 0 and 2.
  settings->setTileSize({1, 4});
  settings->setTlm(true);
  settings->addTilePart({.resolutionEnd = 1});
  settings->addTilePart({});
  const CodestreamInfo info = checkCodestream(assemble(*prepare(settings)));
  // Four tiles with two parts each: tiles 1 and 3 keep both parts although one component is absent
  // there.
  ASSERT_THAT(info.tileParts, SizeIs(8));
  // The first component has no sample in odd columns, the second one some in every column.
  std::set<std::pair<uint32_t, uint32_t>> tileComponents;
  for (const TilePartInfo& part : info.tileParts) {
    for (const PacketInfo& packet : part.packets) {
      tileComponents.emplace(part.tile, packet.component);
    }
  }
  EXPECT_THAT(tileComponents,
              ElementsAre(Pair(0, 0), Pair(0, 1), Pair(1, 1), Pair(2, 0), Pair(2, 1), Pair(3, 1)));
}

TEST(TileParts, OnlyAStreamedLastOneGoesWithoutItsLength) {
  auto lastPsot = [](const Ref<EncoderSettings>& settings) {
    return checkCodestream(assemble(*prepare(settings))).tileParts.back().psot;
  };
  // A length of 0 says that the tile-part runs to the end of the codestream. When packets are
  // streamed, the header has left before the length is known.
  EXPECT_EQ(lastPsot(tiledSettings()), 0);
  // With layer limits the last tile-part must state its real length.
  EXPECT_NE(lastPsot(tiledSettings(Limits::Layers)), 0);
}

TEST(TileParts, MayNotOutgrowTheirLengthField) {
  // One piece of memory serves as every codeword, and another as every chunk.
  struct : SharedBytes, OutputBufferBlockSource {
    uint8_t* data() override { return codeword.data(); }
    void dispose() noexcept override {}
    // Handing out the same chunk again and again lets gigabytes be written with 256 KiB of memory;
    // the content doesn't matter here.
    OutputBlock nextBlock() override { return {chunk.data(), chunk.size()}; }
    void blockFilled(const OutputBlock&) override {}
    void commit(uint64_t) override {}

    Bytes codeword = Bytes(1 << 18);
    Bytes chunk = Bytes(1 << 18);
  } memory;

  auto settings = makeSettings({512, 512});
  settings->setResolutions(1);
  // A single resolution with 4 x 4 blocks gives 128 * 128 = 16384 blocks per component. At 2^18
  // bytes each, one component comes to 2^32 bytes, one more than a 32-bit length can hold.
  settings->setCodeblockSize({4, 4});
  settings->setTlm(true);
  MadeUpBlocks image(*prepare(settings));
  const TruncationRecord point[] = {{.length = 1 << 18, .passCount = 1, .terminationBytes = 2}};
  for (CodedBlock& block : image.blocks) {
    block.data = &memory;
    // The length covers the whole codeword, so any other offset would read past its end.
    block.dataOffset = 0;
    block.truncations = point;
  }
  Flusher flusher({});
  flusher.beginImage(*settings, memory, GlobalLogger());
  EXPECT_THAT([&] { flush(flusher, image.blocks); },
              failsWith(ErrorCode::UnsupportedSize, HasSubstr("maximum tile-part length")));
}

TEST(TileParts, MustStartInTheImageAndCoverIt) {
  // The settings have three components, three resolutions and one layer. The first three parts
  // begin past one of these; the last leaves out component 2, so some packets would belong to no
  // part.
  const std::tuple<TilePartVolume, ErrorCode, const char*> cases[] = {
      {{.componentBegin = 3}, ErrorCode::InvalidArgument, "index 3 but only 3 components"},
      {{.resolutionBegin = 4}, ErrorCode::InvalidArgument, "index 4 but only 3 resolutions"},
      {{.layerBegin = 1}, ErrorCode::InvalidArgument, "index 1 but only 1 layers"},
      {{.componentEnd = 2}, ErrorCode::Unsupported, "Creation of incomplete codestream"},
  };
  for (const auto& [part, code, text] : cases) {
    auto settings = tiledSettings();
    settings->addTilePart(part);
    // Both steps run inside the lambda, so the error may come from preparing the settings or from
    // coding the image.
    EXPECT_THAT([&] { assemble(*prepare(settings)); }, failsWith(code, HasSubstr(text)));
  }
}

}  // namespace
}  // namespace velzo::test
