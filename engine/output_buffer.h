// Where an image's codestream goes: a first chunk, further ones as it grows, joined at the end.
#pragma once

#include "codestream/output_buffer_block_source.h"
#include "config/common_settings.h"
#include "engine/image_pools.h"

namespace velzo::j2k::enc::common {

using OutputChunks = Vector<Pool<PinnableHostBuffer>::Lease>;

// While the image is encoded, the Flusher's lock guards it.
class OutputBuffer final : public OutputBufferBlockSource {
 public:
  class DataAcquireCallback {
   public:
    // Null if the caller stored no buffer.
    virtual void* acquireCodestreamBuffer(size_t size) = 0;

   protected:
    ~DataAcquireCallback() = default;
  };

  explicit OutputBuffer(ImagePools& pools) : pools_(pools) {}

  void setUserBuffer(std::span<uint8_t> buffer) { first_ = buffer; }
  void setCallback(DataAcquireCallback& callback) { callback_ = &callback; }

  // The list, which is lent until `close`, receives the chunks after the first.
  void open(const CommonSettings& settings, OutputChunks& extraChunks);
  // Gives back those chunks. Any later commit is ignored.
  void close() noexcept;
  // Closes, and gives back the first chunk too.
  void discard() noexcept;

  OutputBlock nextBlock() override;
  void blockFilled(const OutputBlock&) override {}
  void commit(uint64_t length) override;

  std::span<uint8_t> codestream() const { return first_.first(length_); }
  void copyToCallback() const;

 private:
  Pool<PinnableHostBuffer>::Lease acquireChunk(uint64_t size);
  void resizeOutput(uint64_t size);

  ImagePools& pools_;
  DataAcquireCallback* callback_ = nullptr;
  std::span<uint8_t> first_;
  Pool<PinnableHostBuffer>::Lease pooled_;  // Behind `first_`, unless that is the caller's.
  OutputChunks* extraChunks_ = nullptr;
  uint64_t firstRequest_ = 0;
  uint64_t handedOut_ = 0;
  uint64_t length_ = 0;
};

}  // namespace velzo::j2k::enc::common
