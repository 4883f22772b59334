// The scalar block coder: one block at a time, on any processor and for any block size.
#pragma once

#include "cpu/tier1/block_recorder.h"
#include "cpu/tier1/context_tables.h"

namespace velzo::j2k::enc::cpu {

class EBCOTu32v2 final : public EBCOT {
 public:
  // Leaves the working memory untouched.
  EBCOTu32v2() {}

  void encode(std::span<const CodeblockJob> group) override;
  void encode(const CodeblockJob& job);

 private:
  static constexpr uint32_t kMaxColumns = kMaxCodeblockArea / kStripeRows;
  static constexpr uint32_t kChunkPlanes = 8;

  template <class Coefficient>
  uint32_t load(const CodeblockJob& job);
  // Calls step(state, column), with the columns counted through all stripes.
  template <class Step>
  void forEachColumn(Step step);
  ColumnState planeBits(uint32_t column, uint32_t plane) const;

  // The passes return the end of their symbols.
  uint8_t* propagateSignificance(const ContextTables& tables, uint32_t plane, uint8_t* symbols);
  uint8_t* refine(uint8_t* symbols);
  uint8_t* cleanUp(const ContextTables& tables, uint8_t* symbols);
  uint8_t* modelPlane(const CodeblockJob& job, uint32_t plane);

  Size size_;
  // Bit 4j + r of a column's word in chunk k is bit 8k + j of the magnitude in its row r.
  uint32_t planeChunks_[kMaxBitPlanes / kChunkPlanes][kMaxColumns];
  // A border word follows each stripe, and a row of them lies above and below the block. They take
  // the updates that fall outside and are never coded. A single wide stripe needs the most.
  ColumnState states_[3 * (kMaxCodeblockSide + 1) + 1];
  uint8_t symbols_[kMaxPlaneSymbols + sizeof(RunStep::symbols)];
  uint8_t bytes_[kMaxPlaneBytes];
};

}  // namespace velzo::j2k::enc::cpu
