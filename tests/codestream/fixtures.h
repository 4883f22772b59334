// Stand-ins for what surrounds tier 2: an image's output, and an encoder's code-blocks.
#pragma once

#include <deque>
#include <random>

#include "codestream/flusher.h"
#include "codestream/quantization.h"
#include "tests/support/pictures.h"
#include "tests/support/settings.h"

namespace velzo::test {

// Hands out chunks of the given sizes in turn. Their bytes are taken when they are declared filled,
// so a chunk that is handed over too early shows in the codestream.
class ChunkedOutput final : public OutputBufferBlockSource {
 public:
  // The sizes repeat in a cycle, so with {7, 1, 300} the fourth chunk has 7 bytes again. The list
  // must not be empty, as its size is used as a divisor.
  explicit ChunkedOutput(std::vector<size_t> sizes = {1 << 16}) : sizes_(std::move(sizes)) {}

  OutputBlock nextBlock() override {
    // An empty block stands for an output that has run out of memory; tests set chunkLimit to
    // provoke it.
    if (chunks_.size() == chunkLimit) return {};
    Chunk& chunk = chunks_.emplace_back(Chunk{Bytes(sizes_[chunks_.size() % sizes_.size()])});
    // The handle is the chunk's index in chunks_, which blockFilled() uses to find its entry
    // again.
    return {chunk.open.data(), chunk.open.size(), chunks_.size() - 1};
  }

  void blockFilled(const OutputBlock& block) override {
    chunks_[block.handle].filled.assign(block.data, block.data + block.size);
    ++filledCount;
  }

  void commit(uint64_t length) override {
    // Every call adds an entry, so a test can tell a missing or repeated commit from a single one.
    Bytes& bytes = commits.emplace_back();
    for (const Chunk& chunk : chunks_) {
      bytes.insert(bytes.end(), chunk.filled.begin(), chunk.filled.end());
    }
    // The last chunk is copied whole, so its unused tail is cut here: two chunks of 300 bytes and
    // a length of 350 leave 350 bytes.
    bytes.resize(length);
  }

  size_t chunkCount() const { return chunks_.size(); }

  size_t chunkLimit = SIZE_MAX;
  size_t filledCount = 0;
  std::vector<Bytes> commits;

 private:
  struct Chunk {
    Bytes open;
    Bytes filled;
  };

  std::vector<size_t> sizes_;
  std::deque<Chunk> chunks_;
};

// Keeps a view and no copy, so the blocks must outlive the batch.
class Batch final : public CodedBlockSource {
 public:
  explicit Batch(std::span<const CodedBlock> blocks) : blocks_(blocks) {}

  uint32_t count() const override { return static_cast<uint32_t>(blocks_.size()); }
  CodedBlock block(uint32_t index) override { return blocks_[index]; }

 private:
  std::span<const CodedBlock> blocks_;
};

// Every code-block of an image, with made-up codewords that are rich in 0xFF.
class MadeUpBlocks final : private SharedBytes {
 public:
  // The same settings and seed give the same blocks, which lets a test compare its own run with
  // the result of assemble(settings).
  explicit MadeUpBlocks(const CommonSettings& settings, uint32_t seed = 1) : random_(seed) {
    for (size_t index = 0; index < bytes_.size(); ++index) {
      const bool followsFF = index > 0 && bytes_[index - 1] == 0xFF;
      // A byte after 0xFF stays below 0x80, so the codewords contain no marker. Elsewhere one draw
      // in four gives 0xFF and the others give 0 to 0xFE.
      bytes_[index] = followsFF ? random_() % 0x80 : random_() % 4 ? random_() % 0xFF : 0xFF;
    }
    uint32_t tile = 0;
    for (const Rect area : tileGrid(settings)) {
      forEachResolution(
          settings, area, [&](uint16_t component, const ResolutionGeometry& geometry) {
            for (BandType band : geometry.bands()) {
              const uint8_t resolution = geometry.resolution();
              const uint8_t bitPlanes =
                  computeBandQuantization(settings, component, resolution, band).magnitudeBitPlanes;
              for (const Rect block : geometry.codeblocks(band)) {
                add({tile, component, resolution, band, block.origin(), bitPlanes});
              }
            }
          });
      ++tile;
    }
  }

  // How often tier 2 has let go of its last reference to the codewords.
  int releases() const { return releases_; }

  // The entries point into this object for their codewords and truncation points, so it must
  // outlive their use. Tests may reorder or change them.
  std::vector<CodedBlock> blocks;

 private:
  static constexpr uint32_t kMaxPlaneBytes = 40;

  uint8_t* data() override { return bytes_.data(); }
  // Counts instead of freeing, because the bytes are a member of this object.
  void dispose() noexcept override { ++releases_; }

  void add(CodedBlock block) {
    // Draws 0 to 9 bit planes, or fewer if the band has fewer, so blocks without any data occur
    // too.
    block.bitPlanes = random_() % (std::min<int>(block.magnitudeBitPlanes, 9) + 1);
    block.data = this;
    // The offset is at most 2047 and nine planes add at most 9 * 39 = 351 bytes, so a codeword
    // ends well within the 4096 bytes.
    block.dataOffset = random_() % (bytes_.size() / 2);
    auto& points = truncations_.emplace_back();
    uint32_t length = 0;
    float slope = 1.0f / static_cast<float>(1 + random_() % 100);
    for (uint32_t plane = 1; plane <= block.bitPlanes; ++plane) {
      // A plane may add no bytes, so neighbouring truncation points can share a length, and the
      // first ones can have length 0.
      length += random_() % (random_() % 2 ? 4 : kMaxPlaneBytes);
      slope *= 2 + static_cast<float>(random_() % 300) / 100;
      // Without any bytes there is no last one, and the index would point before the codeword.
      const uint8_t lastByte = length ? bytes_[block.dataOffset + length - 1] : 0;
      const uint32_t state = MqTerminator::snapshot(0x8000, random_() % (1 << 19), 7, lastByte);
      points.push_back({slope, state, length, static_cast<uint8_t>(passCountOf(plane)),
                        MqTerminator::terminationBytes(state, length == 0)});
    }
    // Set after the loop, since push_back() may move the records while they are being added.
    block.truncations = points;
    blocks.push_back(block);
  }

  std::mt19937 random_;
  std::array<uint8_t, 4096> bytes_;
  std::deque<std::vector<TruncationRecord>> truncations_;
  int releases_ = 0;
};

inline bool flush(Flusher& flusher, std::span<const CodedBlock> blocks,
                  RateControlSource source = RateControlSource::Host) {
  Batch batch(blocks);
  return flusher.flushCodeblockBatch(batch, source);
}

// Sends the image as one batch to a fresh output. If that batch does not complete the image there
// is no commit, and at(0) throws.
inline Bytes assemble(Flusher& flusher, const CommonSettings& settings,
                      std::span<const CodedBlock> blocks,
                      RateControlSource source = RateControlSource::Host) {
  ChunkedOutput output;
  flusher.beginImage(settings, output, GlobalLogger());
  flush(flusher, blocks, source);
  return output.commits.at(0);
}

// The codestream of made-up code-blocks.
inline Bytes assemble(const CommonSettings& settings, uint32_t seed = 1) {
  // Declared before the flusher, so the codewords are still there when the flusher is destroyed.
  const MadeUpBlocks image(settings, seed);
  Flusher flusher({});
  return assemble(flusher, settings, image.blocks);
}

inline void setComponents(EncoderSettings& settings, size_t count, uint8_t bitDepth = 8) {
  settings.setComponentFormats(std::vector<ComponentFormat>(
      count, {.dataType = SampleDataType::U32Le, .bitDepth = bitDepth}));
}

inline void addLayer(EncoderSettings& settings, uint16_t layer, uint64_t bytes) {
  settings.addRateLimit(
      {.bytes = bytes, .isLayerLimit = true, .layer = layer, .globalRequest = true});
}

}  // namespace velzo::test
