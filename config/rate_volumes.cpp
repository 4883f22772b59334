/*
 * Keeps the list of byte limits in two stages. While settings are collected, addRateControlVolume
 * compares a new limit with the listed ones, using the masks as given, and then adds, replaces or
 * removes an entry. Once the image is known, validateRateControlVolumes derives effective masks,
 * and on these rest the sort by area, the folding of equal volumes, the levels and the links to
 * enclosing volumes. The order of these steps matters: the level pass needs inner volumes first,
 * and the link pass needs the list in its final order.
 */
#include "config/rate_volumes.h"

#include <algorithm>
#include <bit>
#include <tuple>

namespace velzo::j2k::enc::common {
namespace {

// The count must stay below 32, as a shift by the full width is undefined. lowBits(3) is 0b111.
constexpr uint32_t lowBits(uint32_t count) { return (1u << count) - 1; }
constexpr bool isSubset(uint32_t part, uint32_t whole) { return (part & ~whole) == 0; }

// 0b011 and 0b110 share bit 1 and each has a bit of its own, so they overlap in part; 0b001 and
// 0b011 are nested and pass.
constexpr bool overlapInPart(uint32_t a, uint32_t b) {
  return (a & b) != 0 && !isSubset(a, b) && !isSubset(b, a);
}

// Sees the masks as given: what a mask of 0 overlaps is known only with the image.
void checkOverlap(const RateLimit& limit, const RateControlVolume& volume) {
  if (volume.layer != limit.layer || (volume.componentMask & limit.componentMask) == 0) return;
  // Masks that nest in opposite directions pass here, such as components 0b01 with resolutions
  // 0b11 against components 0b11 with resolutions 0b01. linkToEnclosing refuses such a pair later.
  if (overlapInPart(volume.componentMask, limit.componentMask) ||
      overlapInPart(volume.resolutionMask, limit.resolutionMask)) {
    fail(ErrorCode::Unsupported, "Rate limit to be set (component mask ", limit.componentMask,
         " resolution mask ", limit.resolutionMask, " layer ", limit.layer, " rate ", limit.bytes,
         ") overlaps with previously set rate limit ", volume.sequence, "(component mask ",
         volume.componentMask, " resolution mask ", volume.resolutionMask, " layer ", volume.layer,
         " rate ", volume.rateBytes);
  }
}

struct LayerBytes {
  uint32_t layer;
  uint64_t bytes;
};

void checkLayersGrow(LayerBytes lower, LayerBytes upper) {
  // Compares neighbouring layers only, so 0 with 1 but not 0 with 2. Equal limits pass.
  if (lower.layer + 1 == upper.layer && upper.bytes < lower.bytes) {
    fail(ErrorCode::InvalidArgument, "Layer rate limit for layer no. ", upper.layer, " (",
         upper.bytes, ") is smaller than limit for layer no. ", lower.layer, " (", lower.bytes,
         ")! This is illegal setting.");
  }
}

void checkAgainst(const RateLimit& limit, const RateControlVolume& volume) {
  checkOverlap(limit, volume);
  // A removal carries 0 bytes, which would otherwise look like a limit smaller than that of the
  // layer below.
  if (limit.bytes == 0) return;
  // The new limit may belong just above or just below the listed one, so both orders are tried.
  checkLayersGrow({volume.layer, volume.rateBytes}, {limit.layer, limit.bytes});
  checkLayersGrow({limit.layer, limit.bytes}, {volume.layer, volume.rateBytes});
}

// The masks that name all of an image.
struct ImageMasks {
  uint32_t components;
  uint32_t resolutions;
  bool hasUnmaskedComponents;
};

void applyMasks(RateControlVolume& volume, const ImageMasks& image) {
  // Bits beyond the image are dropped from the effective mask; the mask as given keeps them for
  // checkMaskFitsImage.
  auto effective = [](uint32_t mask, uint32_t all) { return mask == 0 ? all : mask & all; };
  volume.effectiveComponentMask = effective(volume.componentMask, image.components);
  volume.effectiveResolutionMask = effective(volume.resolutionMask, image.resolutions);
  // With 20 components a mask of 0xFFFF still leaves four out, so only 0 covers all. With 3
  // components, 0 and 0b111 mean the same.
  volume.coversAllComponents = image.hasUnmaskedComponents
                                   ? volume.componentMask == 0
                                   : volume.effectiveComponentMask == image.components;

  // The unmasked components count as one, so that an area exceeds those of the volumes inside.
  const int components = std::popcount(volume.effectiveComponentMask) +
                         (image.hasUnmaskedComponents && volume.coversAllComponents);
  // For 20 components and 6 resolutions, no masks give (16 + 1) * 6 = 102, and component mask
  // 0xFFFF gives 16 * 6 = 96, so the inner volume sorts first.
  volume.area = static_cast<uint16_t>(components * std::popcount(volume.effectiveResolutionMask));
  volume.sharedLimits.fill(UINT64_MAX);
}

// Holds both ways round for two equal volumes, which is how foldDuplicates recognises them.
bool encloses(const RateControlVolume& outer, const RateControlVolume& inner) {
  return outer.layer == inner.layer && (outer.coversAllComponents || !inner.coversAllComponents) &&
         isSubset(inner.effectiveComponentMask, outer.effectiveComponentMask) &&
         isSubset(inner.effectiveResolutionMask, outer.effectiveResolutionMask);
}

// The unmasked components need no test: a volume that has them has all the masked ones too.
bool intersect(const RateControlVolume& a, const RateControlVolume& b) {
  return a.layer == b.layer && (a.effectiveComponentMask & b.effectiveComponentMask) != 0 &&
         (a.effectiveResolutionMask & b.effectiveResolutionMask) != 0;
}

// By layer, then by the key, then the limit that was set last first.
template <class Key>
void sortBy(RateControlVolumes& volumes, Key RateControlVolume::*key) {
  std::sort(volumes.begin(), volumes.end(), [key](const auto& a, const auto& b) {
    return std::tie(a.layer, a.*key, b.sequence) < std::tie(b.layer, b.*key, a.sequence);
  });
}

// Of volumes that are equal for this image, the first stays and keeps the limits of the others.
void foldDuplicates(RateControlVolumes& volumes) {
  // Runs from the back, so that a removal shifts only entries already visited. Among equal volumes
  // the limit set last stands first, and is the one kept.
  for (size_t index = volumes.size(); index-- > 0;) {
    const RateControlVolume& duplicate = volumes[index];
    RateControlVolume* kept =
        std::find_if(volumes.begin(), &volumes[index], [&](const auto& other) {
          return encloses(other, duplicate) && encloses(duplicate, other);
        });
    if (kept == &volumes[index]) continue;
    auto& limits = kept->sharedLimits;
    std::ranges::transform(limits, duplicate.sharedLimits, limits.begin(),
                           [](uint64_t a, uint64_t b) { return std::min(a, b); });
    // The two limits may count different bytes, so they are not merged into one number. For 3
    // components, 5000 bytes without masks and then 4000 with component mask 0b111 leave one
    // volume of 4000 bytes, with 5000 in its AllHeaders slot.
    uint64_t& sameOverhead = limits[static_cast<size_t>(duplicate.overhead())];
    sameOverhead = std::min(sameOverhead, duplicate.rateBytes);
    volumes.remove(index, 1);
  }
}

// With one layer seen and layer 3 next, the refusal lists 1 and 2.
void checkNoLayerMissing(uint32_t expected, uint32_t found) {
  if (found <= expected) return;
  ErrorText layers;
  for (uint32_t layer = expected; layer < found; ++layer) layers.write(layer, ",");
  fail(ErrorCode::InvalidArgument, "Layer rate limit for layer(s): ", layers.view(),
       " was not specified!");
}

// Takes the volumes sorted by area, and returns the number of layers.
uint16_t assignLevels(RateControlVolumes& volumes) {
  uint32_t layerCount = 0;
  uint32_t layerLevel = 0;  // The lowest of the current layer.
  uint32_t levelCount = 0;
  for (size_t index = 0; index < volumes.size(); ++index) {
    RateControlVolume& volume = volumes[index];
    if (volume.layer >= layerCount) {
      checkNoLayerMissing(layerCount, volume.layer);
      // More levels than layers mean nested volumes, which only the second layer may follow.
      if (layerCount > 1 && levelCount != layerCount) {
        fail(ErrorCode::InvalidArgument, "Rate control volume ", index,
             "badly specified! Only one global rate limit supported so far!");
      }
      ++layerCount;
      // A layer starts above all levels before it. If layer 0 has one volume inside another, at
      // levels 0 and 1, a single volume in layer 1 gets level 2. A layer 2 is then refused, as
      // there are 3 levels but 2 layers.
      layerLevel = levelCount;
    }
    volume.level = layerLevel;
    // Volumes inside this one have smaller areas, so they stand earlier and their levels are
    // already settled.
    for (const RateControlVolume& inner : std::span(volumes.data(), index)) {
      if (encloses(volume, inner)) volume.level = std::max(volume.level, inner.level + 1);
    }
    levelCount = std::max(levelCount, volume.level + 1);
  }
  // Without any limit there is still one layer.
  return static_cast<uint16_t>(std::max(layerCount, 1u));
}

void checkMaskFitsImage(size_t index, uint32_t mask, uint32_t allowed, const char* what) {
  if (isSubset(mask, allowed)) return;
  ErrorText bits;
  // Clears the lowest set bit on each turn: 0b11001 against an allowed 0b00111 leaves 0b11000,
  // which reports 3 and 4.
  for (uint32_t rest = mask & ~allowed; rest != 0; rest &= rest - 1) {
    bits.write(std::countr_zero(rest), ", ");
  }
  fail(ErrorCode::InvalidArgument, "Rate limit ", index, " badly specified! Limits ", what, ": ",
       bits.view(), " which do(es) not exist in image.");
}

// Rate control settles each volume before the one around it, so the volumes must form a forest.
void linkToEnclosing(RateControlVolumes& volumes, size_t index) {
  RateControlVolume& volume = volumes[index];
  volume.enclosingIndex = kNoEnclosingVolume;
  // Walks back from the end, so that the last match is the nearest. For A in B in C at 0, 1 and 2,
  // A is linked to 2 and then to 1. The walk goes on after a match, because the volumes in between
  // must still be checked for partial overlap.
  for (size_t later = volumes.size() - 1; later > index; --later) {
    const RateControlVolume& other = volumes[later];
    if (encloses(other, volume)) {
      volume.enclosingIndex = static_cast<uint32_t>(later);
    } else if (intersect(other, volume)) {
      fail(ErrorCode::Unsupported, "Rate limit (component mask ", volume.componentMask,
           " resolution mask ", volume.resolutionMask,
           ") overlaps with rate limit (component mask ", other.componentMask, " resolution mask ",
           other.resolutionMask, ") but neither contains the other.");
    }
  }
}

}  // namespace

void addRateControlVolume(EncoderSettingsData& data, const RateLimit& limit) {
  RateControlVolumes& volumes = data.rateControlVolumes;
  // All checks come before the first change, and apply to removals too. The entry about to be
  // replaced passes, having equal masks and the same layer.
  for (const RateControlVolume& volume : volumes) checkAgainst(limit, volume);

  RateControlVolume* volume = std::find_if(volumes.begin(), volumes.end(), [&](const auto& other) {
    return other.layer == limit.layer && other.componentMask == limit.componentMask &&
           other.resolutionMask == limit.resolutionMask;
  });
  if (volume == volumes.end()) {
    // Removing a limit that is not listed is no error.
    if (limit.bytes == 0) return;
    if (volumes.full()) {
      fail(ErrorCode::Unsupported, "Too many (layer) rate limits specified. More than ",
           kMaxRateVolumes, " (layer) rate limits unsupported!");
    }
    volume = &volumes.push({.componentMask = limit.componentMask,
                            .resolutionMask = limit.resolutionMask,
                            .layer = limit.layer});
  }

  volume->rateBytes = limit.bytes;
  // A replaced limit gets a new number as well, and so counts as the one set last when equal
  // volumes are folded.
  volume->sequence = data.rateVolumeSequence++;
  // A limit that has once counted the headers goes on counting them.
  volume->isGlobal |= limit.isLayerLimit ? limit.globalRequest : !limit.hasMasks();
  if (limit.bytes == 0) volumes.remove(volume - volumes.begin(), 1);
}

uint16_t validateRateControlVolumes(RateControlVolumes& volumes, uint32_t componentCount,
                                    uint32_t resolutionCount) {
  const ImageMasks image{lowBits(std::min(componentCount, kMaskedComponents)),
                         lowBits(resolutionCount), componentCount > kMaskedComponents};
  for (RateControlVolume& volume : volumes) applyMasks(volume, image);

  sortBy(volumes, &RateControlVolume::area);
  // Must precede the levels: equal volumes enclose each other, so one would be ranked as if nested
  // in the other.
  foldDuplicates(volumes);
  const uint16_t layerCount = assignLevels(volumes);
  sortBy(volumes, &RateControlVolume::level);

  // The index in a refusal is the position in the sorted list, not the order in which the limits
  // were set.
  for (size_t index = 0; index < volumes.size(); ++index) {
    checkMaskFitsImage(index, volumes[index].componentMask, image.components, "components");
    checkMaskFitsImage(index, volumes[index].resolutionMask, image.resolutions, "resolutions");
  }
  for (size_t index = 0; index < volumes.size(); ++index) linkToEnclosing(volumes, index);
  return layerCount;
}

}  // namespace velzo::j2k::enc::common
