// One batch on its way through the device: its tasks, their records and their places.
#pragma once

#include "device/input_staging.h"
#include "device/object_factory.h"
#include "engine/image.h"

namespace velzo::j2k::enc::device {

// The state of a slot between two tasks, to which it can go back.
struct SlotMark {
  size_t images = 0;
  size_t tasks = 0;
  size_t components = 0;
  InputStaging::Ticket ticket = 0;
  BatchSizes sizes;
  bool gpuEligible = true;
};

// Consecutive tasks of one image. The image lives for as long as one of them is unfinished.
struct ImageWork {
  Image* image = nullptr;
  SlotMark start;
  InputSamples input;
  Owned<DeviceBuffer> userSamples;  // If the input is on the device.
  // If it is on the host and is staged just as it stands, not tile by tile.
  std::optional<InputStaging::Ticket> wholeInput;
  bool gpuRateControl = false;

  const CommonSettings& settings() const { return image->settings(); }
  HostSamples hostSamples() const { return {input.data, input.kind != MemoryKind::Host}; }
};

struct TaskWork {
  ImageTask* task = nullptr;
  size_t image = 0;
  size_t firstComponent = 0;  // Of the slot's.
};

struct TileComponent {
  size_t image = 0;
  uint16_t component = 0;
  Rect area;
  ComponentFormat format;  // Leads to the area's first sample in the image's input.
  WaveletPlan plan;
  uint32_t firstBand = 0;

  // These describe the coming pass.
  WaveletPlan::InputRows rows;
  std::optional<InputStaging::Ticket> stagedRows;
  uint32_t firstCodeblock = 0;
  uint32_t codeblockCount = 0;

  Size rowsSize() const { return {area.width(), rows.count}; }
  bool hasInput() const { return area.width() != 0 && rows.count != 0; }
  ComponentFormat rowsFormat() const { return startingAt(format, {0, rows.first}); }
};

// Where the code-blocks of one band of a precinct begin in tier 2's numbering; they follow each
// other row by row.
struct BandRanks {
  uint32_t first = 0;
  uint32_t columns = 0;
};
using PrecinctRanks = std::array<BandRanks, kBandSlots>;

// The slot holds its tasks but never ends them: whoever takes one out finishes or returns it.
struct PhaseSlot {
  explicit PhaseSlot(DeviceObjectFactory& factory);

  bool empty() const { return tasks.empty(); }
  std::span<const TaskWork> tasksOf(const ImageWork& image) const;
  bool hasAllTasks(const ImageWork& image) const;
  std::span<TileComponent> componentsOf(const TaskWork& work);

  // Finds the rows of a component's coming pass and, if they need it, has them staged.
  void planTaskInput(TileComponent& component);

  SlotMark mark() const;
  void rollback(SlotMark mark) noexcept;
  void reset() noexcept;

  Vector<ImageWork> images;
  Vector<TaskWork> tasks;
  Vector<TileComponent> components;
  InputStaging input;
  BatchSizes sizes;
  bool gpuEligible = true;  // Until a task has precincts too large for device rate control.
  bool largeImageMode = false;
  PhaseLayout layout;

  // Filled when the batch is closed.
  HostTypedBuffer<DeviceBand> bands;
  HostTypedBuffer<Codeblock> codeblocks;
  HostTypedBuffer<TruncationPoint> truncationPoints;
  // Empty unless an image is under device rate control.
  HostTypedBuffer<uint8_t> layerTable;
  HostTypedBuffer<Precinct> precincts;
  HostTypedBuffer<RateControlState> states;
  uint32_t rateBinsCount = 0;
  Vector<PrecinctRanks> precinctRanks;  // Of one resolution at a time, while records are written.

  uint64_t outputBytes = 0;
  Ref<PooledByteBuffer> output;  // The downloaded codewords; null if there are none.
};

}  // namespace velzo::j2k::enc::device
