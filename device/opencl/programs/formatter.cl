// The entry points of the formatter. Its source alone may be in the application's own buffer.

#include "device/kernels/formatter.h"
#include "device/opencl/programs/arguments.h"

#define FORMATTER_KERNEL __kernel WORK_GROUP(kFormatterGroupWidth, kFormatterGroupHeight) void

FORMATTER_KERNEL formatter(FormatterParameters job, GLOBAL const uint8_t* source,
                           uint64_t sourceOffset, ALLOCATION(target), BUFFER_TABLE) {
  formatComponent(&job, source + sourceOffset, RESOLVE(uint32_t, target));
}

FORMATTER_KERNEL MCT(FormatterParameters job, GLOBAL const uint8_t* source, uint64_t sourceOffset,
                     ALLOCATION(luma), ALLOCATION(blue), ALLOCATION(red), BUFFER_TABLE) {
  formatWithMct(&job, source + sourceOffset, RESOLVE(uint32_t, luma), RESOLVE(uint32_t, blue),
                RESOLVE(uint32_t, red));
}

FORMATTER_KERNEL V210(FormatterParameters job, GLOBAL const uint8_t* source, uint64_t sourceOffset,
                      ALLOCATION(luma), ALLOCATION(blue), ALLOCATION(red), BUFFER_TABLE) {
  formatV210Pixels(&job, source + sourceOffset, RESOLVE(uint32_t, luma), RESOLVE(uint32_t, blue),
                   RESOLVE(uint32_t, red), 1);
}
