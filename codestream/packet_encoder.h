// Packets (T.800 B.9, B.10): what takes a precinct's code-blocks from `included` to `next`.
#pragma once

#include "codestream/precinct.h"
#include "codestream/tag_tree.h"

namespace velzo::j2k::enc::common {

// Of a packet to which no code-block has ever contributed: its first bit, then the root of each
// band's inclusion tree.
inline constexpr uint32_t kEmptyPacketHeaderBytes = 1;

struct PacketHeaderSize {
  uint64_t bytes = 0;
  uint64_t idleBytes = 0;  // Of each packet after this one, as long as they carry nothing.
};

class PacketEncoder {
 public:
  explicit PacketEncoder(const HostAllocatorCallbacks& allocator) : tagTree_(allocator) {}

  // Exact, and without SOP and EPH.
  PacketHeaderSize measureHeader(const Precinct& precinct);

  // Moves the code-blocks on to `next`, and lets go of the data of those that end in this layer.
  void writePacket(CodestreamWriter& writer, const CommonSettings& settings, Precinct& precinct,
                   uint16_t layer, uint16_t sequenceNumber);

 private:
  // Both return how many zero bits would say that the next packet adds nothing.
  template <class Sink>
  uint64_t encodeHeader(Sink& sink, const Precinct& precinct);
  template <class Sink>
  uint64_t encodeBand(Sink& sink, const Codeblock* codeblocks, Size grid);

  TagTree tagTree_;
};

}  // namespace velzo::j2k::enc::common
