// One level of the wavelet transform as three works: a vertical one, whose low-pass and high-pass
// rows two horizontal ones split into the three bands and the next lower resolution.
#pragma once

#include "cpu/dwt/dwt_strip.h"
#include "cpu/ebcot_work.h"

namespace velzo::j2k::enc::cpu {

class DwtVerticalWork;

// Whatever takes the rows of a resolution: a wavelet level, or the LL band's work at level 0.
// Each is made when it is first needed and then kept.
class ResolutionConsumer {
 public:
  ResolutionConsumer();
  ~ResolutionConsumer();

  void init(EncodingContext& context, const ResolutionRecord& resolution);
  BandEncoderWork* operator->() const { return current_; }
  BandEncoderWork& operator*() const { return *current_; }

 private:
  Owned<DwtVerticalWork> verticalWork_;
  Owned<EBCOTWork> bandWork_;
  BandEncoderWork* current_ = nullptr;
};

class DwtHorizontalWork final : public SampleProviderWork {
 public:
  enum class Side { Low, High };

  DwtHorizontalWork(EncodingContext& context, Side side);

  void init(const ResolutionRecord& resolution, BandEncoderWork& lowPass,
            BandEncoderWork& highPass);
  // The fewer of the rows that its two consumers lack.
  uint32_t rowsNeeded();
  void startStrip(const StripSchedule& strip, Work& vertical, Rows source, uint32_t rows);
  bool isDone() const { return lowPass_->isDone() && highPass_->isDone(); }

  void describe(BufferStream& text) const override;

 private:
  void runPart(uint32_t part) override;

  const DWT& dwt_ = DWT::forInstructionSet();
  const Side side_;
  const ResolutionRecord* resolution_ = nullptr;
  BandEncoderWork* lowPass_ = nullptr;
  BandEncoderWork* highPass_ = nullptr;
  Rows lowTarget_;
  Rows highTarget_;
  Rows source_;
  uint32_t sourceRows_ = 0;
};

class DwtVerticalWork final : public Work, public BandEncoderWork {
 public:
  explicit DwtVerticalWork(EncodingContext& context);

  // Binds this level and all below it.
  void init(const ResolutionRecord& resolution);

  RowRequest rowsNeeded() override;
  void acceptRows(const StripSchedule& strip, SampleProviderWork& provider, uint32_t rows) override;
  bool isDone() const override { return low_.isDone() && high_.isDone(); }

  void describe(BufferStream& text) const override;

 private:
  void planStrip();
  void startHorizontalWorks(const StripSchedule& strip);
  void runPart(uint32_t part) override;

  const ResolutionRecord* resolution_ = nullptr;
  DwtStrip strip_;
  // Rows of the resolution. No strip is being collected while the last two are equal.
  uint32_t inputRow_ = 0;
  uint32_t outputRow_ = 0;
  uint32_t outputEnd_ = 0;

  DwtHorizontalWork low_;
  DwtHorizontalWork high_;
  ResolutionConsumer lowerResolution_;
  EBCOTWork hl_;
  EBCOTWork lh_;
  EBCOTWork hh_;
};

}  // namespace velzo::j2k::enc::cpu
