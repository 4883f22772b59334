// The unit of work that an encoder takes from the image queue.
#pragma once

#include "common/rect.h"

namespace velzo::j2k::enc::common {

class Encoder;
class Image;

enum class TaskState : uint32_t { Pending = 1, Processing, Finished };

// One component of one tile, or its first three with the colour transform or the v210 layout.
struct ImageTask {
  Image* image = nullptr;
  uint32_t tileIndex = 0;
  Rect area;  // The tile on the reference grid, clipped to the image.
  uint16_t firstComponent = 0;
  uint16_t componentCount = 0;

  // Not for encoders. The queue's lock guards the first two.
  TaskState state = TaskState::Pending;
  const Encoder* holder = nullptr;
  bool needsInput = true;
};

}  // namespace velzo::j2k::enc::common
