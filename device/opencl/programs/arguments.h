// How entry points receive places in device memory. OpenCL 1.2 cannot pass a pointer into the
// middle of a buffer, so a place is an index into the buffer table and a byte offset.
#pragma once

#include "device/kernels/prelude.h"

#define ALLOCATION(name) uint8_t name##Buffer, uint64_t name##Offset
#define BUFFER_TABLE GLOBAL uint8_t *buffer0, GLOBAL uint8_t *buffer1

// The pointer to `Type` that an ALLOCATION stands for.
#define RESOLVE(Type, name) ((GLOBAL Type*)((name##Buffer == 0 ? buffer0 : buffer1) + name##Offset))

#define WORK_GROUP(x, y) __attribute__((reqd_work_group_size(x, y, 1)))
