/*
 * Codes a packet from the step between each code-block's `included` and `next`: a header for the
 * whole precinct, then the new codeword bytes. Measuring and writing share one header template and
 * differ only in the sink. Only the writer moves `included` and Lblock on, so a header must be
 * measured before its packet is written.
 */
#include "codestream/packet_encoder.h"

namespace velzo::j2k::enc::common {
namespace {

Inclusion inclusionOf(const Codeblock& block) {
  if (block.included.passes) return Inclusion::Earlier;
  return block.next.passes ? Inclusion::Now : Inclusion::Later;
}

// T.800 B.10.6 and B.10.7.1.
template <class Sink>
void putPassesAndLength(Sink& sink, const Codeblock& block) {
  // With Lblock at 3, three passes of 60 bytes have 4 length bits and need 6, so the increment is
  // 2: 1100 for the passes, 110 for the increment, then 60 in 6 bits.
  const PassCountCode passes = kPassCountCodes[block.newPasses()];
  const uint32_t increment = block.lblockIncrement();
  const uint64_t incrementCode = (uint64_t{2} << increment) - 2;  // So many ones, then a zero.
  sink.putBits(uint64_t{passes.codeword} << (increment + 1) | incrementCode,
               passes.length + increment + 1);
  sink.putBits(block.newBytes(), block.lblock + increment + passes.log2Passes);
}

}  // namespace

template <class Sink>
uint64_t PacketEncoder::encodeBand(Sink& sink, const Codeblock* codeblocks, Size grid) {
  auto forEachCodeblock = [&](auto visit) {
    const Codeblock* block = codeblocks;
    for (uint32_t y = 0; y < grid.height; ++y) {
      for (uint32_t x = 0; x < grid.width; ++x) visit(*block++, Point{x, y});
    }
  };

  // The tree needs all its leaves before the first is coded, as an inner node stands for the least
  // value below it.
  tagTree_.reset(grid);
  forEachCodeblock([&](const Codeblock& block, Point leaf) {
    tagTree_.setLeaf(leaf, inclusionOf(block), block.zeroBitPlanes);
  });

  uint64_t idleBits = 0;
  forEachCodeblock([&](const Codeblock& block, Point leaf) {
    const bool contributes = block.newPasses() > 0;
    if (block.included.passes) {
      sink.putBit(contributes);
    } else {
      idleBits += tagTree_.encodeInclusion(sink, leaf);
      if (contributes) tagTree_.encodeZeroBitplanes(sink, leaf);
    }
    if (contributes) putPassesAndLength(sink, block);
    // A block included by now costs one zero bit in a packet that it adds nothing to.
    idleBits += block.next.passes > 0;
  });
  return idleBits;
}

template <class Sink>
uint64_t PacketEncoder::encodeHeader(Sink& sink, const Precinct& precinct) {
  sink.putBit(true);  // Never the zero-length form: the tag trees rely on it.
  uint64_t idleBits = 0;
  for (const Precinct::BandGrid& band : precinct.bandGrids()) {
    // The first code-block of an empty band may lie past the end of the array.
    if (band.size.width == 0 || band.size.height == 0) continue;
    idleBits += encodeBand(sink, &precinct.codeblocks()[band.firstCodeblock], band.size);
  }
  sink.flushBits();
  return idleBits;
}

PacketHeaderSize PacketEncoder::measureHeader(const Precinct& precinct) {
  ByteCounter counter;
  const uint64_t idleBits = encodeHeader(counter, precinct);
  return {counter.offset(), ceilDiv(1 + idleBits, 8)};
}

void PacketEncoder::writePacket(CodestreamWriter& writer, const CommonSettings& settings,
                                Precinct& precinct, uint16_t layer, uint16_t sequenceNumber) {
  if (settings.data().sop) {
    writer.beginSegment(Marker::SOP, sizeof(sequenceNumber));
    writer.putU16(sequenceNumber);
  }
  encodeHeader(writer, precinct);
  if (settings.data().eph) writer.putMarker(Marker::EPH);

  for (Codeblock& block : precinct.codeblocks()) {
    if (block.newPasses() > 0) {
      block.codeword().write(writer, block.included.bytes, block.next.bytes);
      block.includeNext();
    }
    // Outside the test above, since a block may add nothing in its last layer.
    if (layer == block.lastLayer) block.data.reset();
  }
}

}  // namespace velzo::j2k::enc::common
