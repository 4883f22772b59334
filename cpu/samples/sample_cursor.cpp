/*
 * Locates the samples of one component in memory and prepares their decoding. The constructor
 * turns a format and a start position into byte steps and shift counts. loadContainers then copies
 * containers into the top bytes of the destination's words, where the row kernels decode them in
 * place.
 */
#include "cpu/samples/sample_cursor.h"

#include <cstring>

#include "common/error.h"

namespace velzo::j2k::enc::cpu {
namespace {

constexpr uint32_t kWordBits = 32;

// Copies with memcpy, as a container may lie at any byte offset.
template <class Container, bool kBigEndian>
void loadAs(SampleCursor cursor, size_t row, size_t begin, size_t end) {
  Coefficient* const target = cursor.destination[row];
  uint64_t offset = cursor.offset + row * cursor.stepY + begin * cursor.stepX;
  for (size_t x = begin; x < end; ++x, offset += cursor.stepX) {
    Container container;
    std::memcpy(&container, cursor.source + offset, sizeof(container));
    const uint32_t word = container;
    // Both ways leave the sample's top byte uppermost. Big-endian bytes 12 34 are read as 0x3412,
    // and swapping the whole word gives 0x12340000 with no further shift. Little-endian bytes 34
    // 12 are read as 0x1234 and shifted up by 16 to the same word.
    target[x] = kBigEndian ? __builtin_bswap32(word) : word << (kWordBits - 8 * sizeof(container));
  }
}

}  // namespace

// For unsigned 10-bit samples in 16-bit containers with bitShift 0, containerShift is 16 and
// depthShift 22. Flipping the top bit then maps 0 to -512, 512 to 0 and 1023 to 511. The bit depth
// must be 1 to 32, or depthShift is no valid shift. dataType has to be declared before the members
// initialised from it.
SampleCursor::SampleCursor(const void* samples, const ComponentFormat& format, uint32_t upshift,
                           Point position, Rows rows)
    : source(static_cast<const uint8_t*>(samples)),
      dataType(format.dataType),
      containerSize(bytesPerSample(dataType)),
      bigEndian(isBigEndian(dataType)),
      destination(rows) {
  stepX = static_cast<uint64_t>(format.strideX) * containerSize;
  stepY = static_cast<uint64_t>(format.strideY) * containerSize;
  // With 2-byte containers, offset 1, strides 3 and 6000 and position (2, 1), this is 2 + 12 +
  // 12000 = 12014 bytes.
  offset = format.offset * containerSize + position.x * stepX + position.y * stepY;
  // From 31 on, a shift leaves nothing but copies of the sign.
  decoding = {
      .containerShift = std::min(kWordBits - 8 * containerSize + format.bitShift, kWordBits - 1),
      .depthShift = kWordBits - format.bitDepth,
      .levelShift = format.isSigned ? 0 : 1u << (kWordBits - 1),
      .upshift = upshift};
}

void SampleCursor::loadContainers(size_t row, size_t begin, size_t end) const {
  using enum SampleDataType;
  switch (dataType) {
    case U8:
      return loadAs<uint8_t, false>(*this, row, begin, end);
    case U16Le:
      return loadAs<uint16_t, false>(*this, row, begin, end);
    case U16Be:
      return loadAs<uint16_t, true>(*this, row, begin, end);
    case U32Le:
      return loadAs<uint32_t, false>(*this, row, begin, end);
    case U32Be:
      return loadAs<uint32_t, true>(*this, row, begin, end);
  }
  // Each case returns, so only a data type outside the five gets here.
  fail(ErrorCode::Unsupported, "Unsupported DataType.");
}

}  // namespace velzo::j2k::enc::cpu
