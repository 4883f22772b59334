/*
 * Places a tile-component's wavelet levels and bands in device memory, then steps through their
 * rows pass by pass. layOut assigns offsets for a limit on the strips held at once, and
 * assignMemory searches for the largest limit that fits. From then on rowsDone and rowsInFlight of
 * the windows carry the state: nextInputRows reads them, setup advances them and records a pass
 * for each level, and run launches what was recorded. The next setup overwrites those records, so
 * run has to come first.
 */
#include "device/wavelet_plan.h"

namespace velzo::j2k::enc::device {

void CodingSizes::add(Size block, uint8_t magnitudeBitPlanes, uint64_t count) {
  const uint32_t decisions = decisionBound(block.width, block.height, magnitudeBitPlanes);
  *this += {count, count * (magnitudeBitPlanes + 1), count * contextBytesFor(decisions),
            count * mqBytesFor(decisions)};
}

CodingSizes& CodingSizes::operator+=(const CodingSizes& other) {
  codeblocks += other.codeblocks;
  truncationPoints += other.truncationPoints;
  contextBytes += other.contextBytes;
  mqBytes += other.mqBytes;
  return *this;
}

WaveletPlan::Window::Window(const Rect& extent, uint32_t codeblockHeight)
    : area(extent),
      stripHeight(codeblockHeight),
      strips(Grid(extent, {1, codeblockHeight}).rows()),
      pitch(roundUp(extent.width(), 2)) {}

// margin_ is computed from reversible_ and so has to be declared after it. bands_ and bandWindows_
// are filled in step, which lets one index serve both.
WaveletPlan::WaveletPlan(const CommonSettings& settings, uint16_t component, const Rect& area,
                         const HostAllocatorCallbacks& allocator)
    : reversible_(settings.data().lossless),
      margin_(DeviceEncoderDWT::margin(reversible_)),
      bands_(allocator),
      bandWindows_(allocator),
      levels_(allocator) {
  const uint8_t top = settings.getResolutionCount() - 1;
  levels_.reserve(top);
  bands_.reserve(bandCountOf(settings.getResolutionCount()));
  bandWindows_.reserve(bands_.capacity());

  for (uint8_t resolution = 0; resolution <= top; ++resolution) {
    const ResolutionGeometry geometry(settings, area, resolution);
    const uint32_t stripHeight = geometry.codeblockSize().height;
    if (resolution > 0) levels_.push_back({Window(geometry.area(), stripHeight)});
    for (BandType type : geometry.bands()) {
      bands_.push_back({geometry.codeblocks(type), type, resolution,
                        computeBandQuantization(settings, component, resolution, type)});
      bandWindows_.emplace_back(geometry.bandArea(type), stripHeight);
    }
  }
}

// For resolutions above 0 only. Index 0 belongs to the single band of resolution 0, and type
// values 1 to 3 follow it: with three slots, type 1 of resolution 2 is at 3 * 1 + 1 = 4.
uint32_t WaveletPlan::bandIndex(uint8_t resolution, BandType type) {
  return kBandSlots * (resolution - 1) + static_cast<uint32_t>(type);
}

WaveletPlan::Window& WaveletPlan::input(uint8_t resolution) {
  return resolution == 0 ? bandWindows_[0] : level(resolution).input;
}

const WaveletPlan::Window& WaveletPlan::input(uint8_t resolution) const {
  return resolution == 0 ? bandWindows_[0] : level(resolution).input;
}

CodingSizes WaveletPlan::codingSizes() const {
  CodingSizes sizes;
  for (const HostBand& band : bands_) {
    for (const Rect block : band.codeblocks) {
      sizes.add(block.size(), band.quantization.magnitudeBitPlanes);
    }
  }
  return sizes;
}

// A bound, not a count of real blocks: a pass fills at most residentStrips strips of a band, and
// each block is taken to be the largest that fits the band.
CodingSizes WaveletPlan::passCodingSizes() const {
  CodingSizes sizes;
  for (size_t index = 0; index < bands_.size(); ++index) {
    const Grid& grid = bands_[index].codeblocks;
    const Size largest{std::min(grid.cellSize().width, grid.area().width()),
                       std::min(grid.cellSize().height, grid.area().height())};
    sizes.add(largest, bands_[index].quantization.magnitudeBitPlanes,
              uint64_t{grid.columns()} * bandWindows_[index].residentStrips);
  }
  return sizes;
}

uint32_t WaveletPlan::passRows() const {
  const Window& top = input(topResolution());
  return static_cast<uint32_t>(std::min<uint64_t>(top.area.height(), top.residentRows() + margin_));
}

// A level's strips can straddle one more strip in each band than half their number.
uint32_t WaveletPlan::leastStripLimit() const { return levels_.empty() ? 1 : 2; }

uint64_t WaveletPlan::requiredMemory() { return layOut(input(topResolution()).strips); }

// Sliding windows need margins and do not lend their room to lower levels, so the smallest limit
// can take more memory than a single pass.
uint64_t WaveletPlan::minimumMemory() {
  return std::min(layOut(leastStripLimit()), requiredMemory());
}

void WaveletPlan::assignMemory(uint64_t offset, uint64_t available) {
  base_ = offset;
  if (requiredMemory() <= available) return;

  // The minimum is known to fit and the full number of strips is not, and the search keeps it so.
  // Between 2 and 9 it tries 5, then 7 if 5 fits, then 6 if 7 does not, and stops at neighbours.
  uint32_t fitting = leastStripLimit();
  uint32_t tooLarge = input(topResolution()).strips;
  while (fitting + 1 < tooLarge) {
    const uint32_t limit = fitting + (tooLarge - fitting) / 2;
    (layOut(limit) <= available ? fitting : tooLarge) = limit;
  }
  // The last limit tried may have been too large, and the windows still hold its offsets.
  layOut(fitting);
}

uint64_t WaveletPlan::layOut(uint32_t stripLimit) {
  areaBytes_ = {};
  layOutResolution(topResolution(), stripLimit, 0, areaBytes_);
  return saturatingAdd(areaBytes_[0], areaBytes_[1]);
}

void WaveletPlan::layOutResolution(uint8_t resolution, uint32_t stripLimit, uint8_t area,
                                   AreaEnds& ends) {
  if (resolution == 0) return layOutBand(bandWindows_[0], stripLimit, area, ends);

  Window& window = level(resolution).input;
  const bool whole = level(resolution).whole = window.strips <= stripLimit;
  window.residentStrips = std::min(window.strips, stripLimit);
  window.memoryArea = area;
  window.offset = ends[area];
  const uint64_t rows = whole ? window.area.height() : window.residentRows() + 2 * margin_;
  const uint64_t end = saturatingAdd(window.offset, saturatingMul(rows, window.rowBytes()));

  // A whole level is read once, and its room is then free for the bands of the next lower level.
  if (!whole) ends[area] = end;
  // If levels 2 and 1 are both whole, level 2 is read from area 0 and writes to area 1; level 1 is
  // read there and writes to area 0 again, from the offset where level 2's input began. A sliding
  // level needs its rows in later passes, so its outputs go behind it instead.
  const uint8_t outputArea = whole ? area ^ 1 : area;
  const uint32_t outputLimit = stripLimit / 2 + 1;
  layOutResolution(resolution - 1, outputLimit, outputArea, ends);
  for (BandType type : bandsOf(resolution)) {
    layOutBand(bandWindows_[bandIndex(resolution, type)], outputLimit, outputArea, ends);
  }
  // Now a whole level's input counts too. The caller's bands come next in this area, and the
  // transform that fills this input writes them as well.
  ends[area] = std::max(ends[area], end);
}

void WaveletPlan::layOutBand(Window& band, uint32_t stripLimit, uint8_t area, AreaEnds& ends) {
  band.residentStrips = std::min(band.strips, stripLimit);
  band.memoryArea = area;
  band.offset = ends[area];
  const uint64_t rows = std::min<uint64_t>(band.area.height(), band.residentRows());
  ends[area] = saturatingAdd(band.offset, saturatingMul(rows, band.rowBytes()));
}

uint64_t WaveletPlan::address(const Window& window, uint64_t row) const {
  const uint64_t areaStart = base_ + (window.memoryArea == 0 ? 0 : areaBytes_[0]);
  return areaStart + window.offset + row * window.rowBytes();
}

uint64_t WaveletPlan::nextRowAddress(uint8_t resolution) const {
  // A sliding window starts with the rows to look back on, so new rows go below them, even in the
  // first pass.
  const bool slides = resolution > 0 && !level(resolution).whole;
  return address(input(resolution), (slides ? margin_ : 0) + input(resolution).rowsInFlight);
}

// How many more rows a resolution's input takes before it, or something below it, must move on.
uint64_t WaveletPlan::pendingRows(uint8_t resolution) const {
  if (resolution == 0) return pendingBandRows(bandWindows_[0]);

  uint64_t outputRows = pendingRows(resolution - 1);
  for (BandType type : bandsOf(resolution)) {
    const uint64_t rows = pendingBandRows(bandWindows_[bandIndex(resolution, type)]);
    if (rows != 0 && (outputRows == 0 || rows < outputRows)) outputRows = rows;
  }
  if (outputRows == 0) return 0;

  // An even number of rows gives every band the same share.
  const Window& window = level(resolution).input;
  // If the smallest demand is 32 rows and the window holds 64, then 64 are finished: the first
  // pass takes 64 plus the margin, a later one, with the margin in flight, just 64.
  const uint64_t finishedRows = std::min(2 * outputRows, roundDown(window.residentRows(), 2));
  return saturatingSub(finishedRows + margin_, window.rowsInFlight);
}

uint64_t WaveletPlan::pendingBandRows(const Window& band) {
  if (band.done()) return 0;
  // Strips end at multiples of stripHeight, so a band that starts inside one takes fewer rows at
  // first. With two resident strips of 64 and y0 = 48, the end is roundDown(176, 64) = 128, which
  // makes 80 rows; the next fill starts at 128 and can take 128.
  const uint64_t top = band.area.y0 + band.rowsDone;
  const uint64_t stripsEnd = roundDown(top + band.residentRows(), band.stripHeight);
  return std::min<uint64_t>(stripsEnd, band.area.y1) - top - band.rowsInFlight;
}

WaveletPlan::InputRows WaveletPlan::nextInputRows() const {
  const Window& top = input(topResolution());
  // The counters can run past the bottom, but the formatter gets real rows only. Near the end a
  // pass may thus need no input and still have work in lower levels.
  const uint64_t delivered = std::min<uint64_t>(top.rowsDone + top.rowsInFlight, top.area.height());
  const uint64_t count = std::min(top.area.height() - delivered, pendingRows(topResolution()));
  return {static_cast<uint32_t>(delivered), static_cast<uint32_t>(count),
          nextRowAddress(topResolution()), top.pitch};
}

bool WaveletPlan::setup(BlockSink& sink) {
  input(topResolution()).rowsInFlight += pendingRows(topResolution());
  for (uint8_t resolution = topResolution(); resolution > 0; --resolution) setupLevel(resolution);
  for (uint32_t index = 0; index < bands_.size(); ++index) setupBand(index, sink);
  return std::all_of(bandWindows_.begin(), bandWindows_.end(),
                     [](const Window& band) { return band.done(); });
}

void WaveletPlan::setupLevel(uint8_t resolution) {
  auto& [window, whole, pass] = level(resolution);
  Window& lowPass = input(resolution - 1);
  pass = {window.area};
  if (window.done()) {
    // A finished level goes on feeding rows from below the bottom to the next one, which would
    // otherwise hold its last rows back.
    lowPass.rowsInFlight += pendingRows(resolution - 1);
    return;
  }
  if (pendingRows(resolution) != 0) return;

  // A sliding window holds its last rows back until it can look beyond them.
  const uint64_t rows = whole ? window.area.height() : window.rowsInFlight - margin_;
  pass.reversible = reversible_;
  pass.firstRow = static_cast<uint32_t>(window.rowsDone);
  // Clipped because rows can reach below the bottom: 64 rows from row 128 of 150 end at 150, while
  // rowsDone goes on to 192.
  pass.endRow =
      static_cast<uint32_t>(std::min<uint64_t>(window.rowsDone + rows, window.area.height()));
  pass.input = {address(window, whole ? 0 : margin_), window.pitch};
  window.rowsDone += rows;
  window.rowsInFlight = margin_;

  // This must follow the change of rowsDone, from which last is taken. A level's last pass grants
  // its outputs all the rows they wait for, and other passes at most half of its own.
  auto deliver = [&, last = window.done()](Window& output, uint64_t pending) {
    output.rowsInFlight += last ? pending : std::min(pending, rows / 2);
  };
  pass.outputs[0] = {nextRowAddress(resolution - 1), lowPass.pitch};
  deliver(lowPass, pendingRows(resolution - 1));
  for (BandType type : bandsOf(resolution)) {
    Window& band = bandWindows_[bandIndex(resolution, type)];
    pass.outputs[static_cast<size_t>(type)] = {address(band, band.rowsInFlight), band.pitch};
    deliver(band, pendingBandRows(band));
  }
}

void WaveletPlan::setupBand(uint32_t index, BlockSink& sink) {
  Window& band = bandWindows_[index];
  if (band.done() || pendingBandRows(band) != 0) return;

  const uint64_t top = band.area.y0 + band.rowsDone;
  const Rect filled = band.area.clipped(0, top, band.area.x1, top + band.rowsInFlight);
  for (const Rect block : Grid(filled, bands_[index].codeblocks.cellSize())) {
    const uint64_t columnBytes = uint64_t{block.x0 - filled.x0} * kCoefficientBytes;
    sink.addBlock(index, block, address(band, block.y0 - filled.y0) + columnBytes);
  }
  // The next rows start at the top of the window again, so the offsets given to the sink hold for
  // this pass only.
  band.rowsDone += std::exchange(band.rowsInFlight, 0);
}

void WaveletPlan::run(DeviceEncoderDWT& dwt, DeviceBuffer& buffer, DeviceTaskQueue& queue) const {
  for (uint8_t resolution = topResolution(); resolution > 0; --resolution) {
    const DeviceEncoderDWT::Arguments& pass = level(resolution).pass;
    if (pass.firstRow == pass.endRow || pass.area.empty()) continue;
    dwt.transform(pass, buffer, queue);
    if (pass.endRow < pass.area.height()) slide(level(resolution), buffer, queue);
  }
}

// Moves the rows on either side of the pass's end to the top of the window, in pieces short enough
// not to overlap themselves.
void WaveletPlan::slide(const Level& level, DeviceBuffer& buffer, DeviceTaskQueue& queue) const {
  // Not zero, since run() skips passes without rows; the loop would not end otherwise. With a
  // margin of 4 and 6 finished rows, it moves 6 rows, then 2.
  const uint32_t distance = level.pass.endRow - level.pass.firstRow;
  for (uint64_t row = 0; row < 2 * margin_; row += distance) {
    const uint64_t rows = std::min<uint64_t>(distance, 2 * margin_ - row);
    buffer.memcpyToOtherDeviceBuffer(buffer, address(level.input, row + distance),
                                     address(level.input, row), rows * level.input.rowBytes(),
                                     queue, Blocking::No);
  }
}

}  // namespace velzo::j2k::enc::device
