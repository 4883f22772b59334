// Narrows a volume's threshold down to a range of slope bins, from the bytes of the bodies alone.
#pragma once

#include "device/kernels/rate_control/batch.h"

BEGIN_DEVICE_NAMESPACE

// Each ResolutionRateBins has a row in the scratch: for each bin the most bytes that a threshold at
// its end can give, then by how much that may be too high.
enum { kUncertaintyWord = kRateBinCount, kScratchRowWords = kSortScratchBytesPerRateBins / 8 };

DEVICE_FUNCTION GLOBAL uint64_t* scratchRow(const RateControlBatch* batch, uint32_t rateBins) {
  return batch->scratch + (uint64_t)rateBins * kScratchRowWords;
}

// The bins of every record that this work-group sums.
DEVICE_FUNCTION Share binsOfGroup(void) { return partOf(kRateBinCount, groupIdX(), groupCountX()); }

// Turns the bins into running sums within each work-group's part. A row of work-groups.
DEVICE_FUNCTION void cumulateBinsInParts(const RateControlBatch* batch, LOCAL uint64_t* scan) {
  const Share part = binsOfGroup();
  const Share share = shareOf(part.end - part.begin);
  for (uint32_t record = 0; record < batch->rateBinsCount; ++record) {
    GLOBAL uint64_t* bins = batch->rateBins[record].bins + part.begin;
    uint64_t sum = 0;
    for (uint32_t bin = share.begin; bin < share.end; ++bin) sum += bins[bin];
    const GroupSums sums = groupScan(scan, sum);
    sum = sums.before;
    for (uint32_t bin = share.begin; bin < share.end; ++bin) bins[bin] = sum += bins[bin];
    if (localIndex() == 0) scratchRow(batch, record)[groupIdX()] = sums.total;
  }
}

// Adds the totals of the parts before. As many work-groups again.
DEVICE_FUNCTION void cumulateBinsAcrossParts(const RateControlBatch* batch) {
  const Share part = binsOfGroup();
  for (uint32_t record = 0; record < batch->rateBinsCount; ++record) {
    uint64_t before = 0;
    for (uint32_t group = 0; group < groupIdX(); ++group) {
      before += scratchRow(batch, record)[group];
    }
    for (uint32_t bin = part.begin + localIndex(); bin < part.end; bin += groupSize()) {
      batch->rateBins[record].bins[bin] += before;
    }
  }
}

DEVICE_FUNCTION uint64_t bytesInLowest(GLOBAL const ResolutionRateBins* record, uint32_t bins) {
  return bins != 0 ? record->bins[bins - 1] : 0;
}

DEVICE_FUNCTION uint64_t bytesInLastOf(GLOBAL const ResolutionRateBins* record, uint32_t bins) {
  return bins != 0 ? record->bins[bins - 1] - bytesInLowest(record, bins - 1) : 0;
}

// Fills the scratch rows, within what earlier volumes have decided. A work-item for each bin.
DEVICE_FUNCTION void applyBinBounds(const RateControlBatch* batch) {
  const uint32_t bin = globalIndex();
  if (bin >= kRateBinCount) return;
  for (uint32_t index = 0; index < batch->rateBinsCount; ++index) {
    GLOBAL const ResolutionRateBins* record = &batch->rateBins[index];
    GLOBAL uint64_t* row = scratchRow(batch, index);
    const uint32_t openBins = kRateBinCount - record->closedBins;
    row[bin] = bytesInLowest(record, max(min(bin + 1, openBins), record->takenBins));
    if (bin == 0) {
      row[kUncertaintyWord] =
          bytesInLastOf(record, openBins) + bytesInLastOf(record, record->takenBins);
    }
  }
}

// Sums one word of each of a volume's components and resolutions, from rows `stride` words apart.
DEVICE_FUNCTION uint64_t sumOverVolume(GLOBAL const RateControlState* volume,
                                       GLOBAL const uint64_t* column, uint64_t stride) {
  uint64_t sum = 0;
  uint32_t record = volume->firstRateBins;
  for (uint32_t component = 0; component < volume->componentCount; ++component) {
    for (uint32_t resolution = 0; resolution < volume->resolutionCount; ++resolution, ++record) {
      if (volume->componentMask >> component & volume->resolutionMask >> resolution & 1) {
        sum += column[record * stride];
      }
    }
  }
  return sum;
}

// The bins know nothing of the earlier layers' packet headers. A work-item for each volume.
DEVICE_FUNCTION void carryEarlierLayers(const RateControlBatch* batch) {
  const uint32_t index = batch->firstVolume + globalIndex();
  if (index >= batch->endVolume) return;
  GLOBAL RateControlState* volume = &batch->volumes[index];
  if (volume->layer == 0) return;
  volume->carriedBytes =
      sumOverVolume(volume, &batch->rateBins->headerBytes, sizeof(ResolutionRateBins) / 8);
}

// Whether a sum that only rises passes a limit in this bin. The last bin stands in for none.
DEVICE_FUNCTION bool passesIn(uint32_t bin, uint64_t before, uint64_t after, uint64_t limit) {
  return (bin == 0 || before <= limit) && (after > limit || bin == kRateBinCount - 1);
}

// Below firstBin everything fits whatever the headers take, and with lastBin the bodies alone are
// too long. A work-item for each bin.
DEVICE_FUNCTION void findCandidateBins(const RateControlBatch* batch) {
  const uint32_t bin = globalIndex();
  if (bin >= kRateBinCount) return;
  for (uint32_t index = batch->firstVolume; index < batch->endVolume; ++index) {
    GLOBAL RateControlState* volume = &batch->volumes[index];
    GLOBAL const uint64_t* row = batch->scratch;
    const uint64_t carried = volume->carriedBytes;
    const uint64_t after = carried + sumOverVolume(volume, row + bin, kScratchRowWords);
    const uint64_t before =
        bin != 0 ? carried + sumOverVolume(volume, row + bin - 1, kScratchRowWords) : 0;
    const uint64_t doubt = sumOverVolume(volume, row + kUncertaintyWord, kScratchRowWords);

    if (passesIn(bin, before, after, volume->bodyBudget)) volume->firstBin = (uint16_t)bin;
    if (passesIn(bin, excessOver(before, doubt), excessOver(after, doubt), volume->budget)) {
      volume->lastBin = (uint16_t)bin;
    }
    if (bin == 0) volume->baseBytes = carried;
  }
}

// Notes the level's thresholds for the levels after it. A work-item for each ResolutionRateBins.
DEVICE_FUNCTION void updateBinBounds(const RateControlBatch* batch) {
  const uint32_t index = globalIndex();
  if (index >= batch->rateBinsCount) return;
  const uint32_t volumeIndex = volumeWith(batch, index);
  if (volumeIndex == kNoVolume) return;
  GLOBAL const RateControlState* volume = &batch->volumes[volumeIndex];
  GLOBAL ResolutionRateBins* record = &batch->rateBins[index];

  const uint32_t thresholdBin = min(binOf(volume->thresholdKey), (uint32_t)volume->lastBin);
  record->closedBins = max(record->closedBins, kRateBinCount - 1 - thresholdBin);
  if (closesLayer(volume)) {
    record->takenBins = max(record->takenBins, kRateBinCount - record->closedBins);
    record->closedBins = 0;
  }
}

END_DEVICE_NAMESPACE
