// The arithmetic coder of T.800 Annex C, with a work-item for each code-block. It leaves the
// codeword open, and with each truncation point the snapshot from which MqTerminator ends it.
#pragma once

#include "device/kernels/coding_formats.h"
#include "device/kernels/group_scan.h"
#include "device/kernels/records.h"

BEGIN_DEVICE_NAMESPACE

// The length of the array that a group of this size works in.
#define MQ_CODER_WORDS(groupSize) (kMqEntries + kLabelCount * (groupSize))

enum { kMqHalf = 0x8000, kMqCarry = 1 << 27 };

// CT lies above C, as in MqTerminator::snapshot.
enum { kMqSnapshotShift = 28, kMqSnapshotMask = (1 << kMqSnapshotShift) - 1 };

typedef struct MqRegisters {
  uint32_t a;
  uint32_t c;
  uint32_t ct;
  uint32_t b;  // The codeword's last byte, which a carry may still reach.
} MqRegisters;

typedef struct MqCoder {
  MqRegisters registers;
  uint32_t length;  // Up to and including b.
  uint32_t word;    // The finished bytes that have not been stored.
  uint32_t capacity;
  GLOBAL uint32_t* output;
  LOCAL const uint32_t* table;
  LOCAL uint32_t* contexts;  // A table entry each, interleaved with those of the other work-items.
} MqCoder;

// BYTEOUT (C.2.8). Returns the byte that it finishes.
DEVICE_FUNCTION uint32_t shiftByteOut(MqRegisters* registers) {
  uint32_t finished = registers->b;
  if (finished != 0xFF && (registers->c & kMqCarry)) {
    ++finished;
    registers->c -= kMqCarry;
  }
  const uint32_t kept = finished == 0xFF ? 20 : 19;
  registers->b = registers->c >> kept & 0xFF;
  registers->c &= (1u << kept) - 1;
  registers->ct = 27 - kept;
  return finished;
}

// Before the first byte, b is a place holder that is not part of the codeword.
DEVICE_FUNCTION void storeLastByte(MqCoder* coder, uint32_t byte, bool flush) {
  if (coder->length == 0 || coder->length > coder->capacity) return;
  const uint32_t place = coder->length - 1;
  coder->word |= byte << place % 4 * 8;
  if (place % 4 == 3 || flush) {
    coder->output[place / 4] = coder->word;
    coder->word = 0;
  }
}

// RENORME (C.2.6), in a step for each byte.
DEVICE_FUNCTION void renormalize(MqCoder* coder) {
  MqRegisters* registers = &coder->registers;
  uint32_t shift = leadingZeros(registers->a) - 16;
  registers->a <<= shift;
  while (shift >= registers->ct) {
    shift -= registers->ct;
    registers->c <<= registers->ct;
    storeLastByte(coder, shiftByteOut(registers), false);
    ++coder->length;
  }
  registers->c <<= shift;
  registers->ct -= shift;
}

// CODEMPS and CODELPS (C.2.4).
DEVICE_FUNCTION void codeDecision(MqCoder* coder, uint32_t decision) {
  MqRegisters* registers = &coder->registers;
  LOCAL uint32_t* context = &coder->contexts[(decision >> kLabelShift) * groupSize()];
  const uint32_t entry = *context;
  const uint32_t qe = entry & kMqQeMask;
  const bool isLps = ((entry >> kMqSenseShift ^ decision) & 1) != 0;

  const uint32_t rest = registers->a - qe;
  const bool takesRest = (rest < qe) == isLps;
  registers->a = takesRest ? rest : qe;
  registers->c += takesRest ? qe : 0;
  if (registers->a >= kMqHalf) return;

  *context = coder->table[entry >> (isLps ? kMqAfterLpsShift : kMqAfterMpsShift) & kMqEntryMask];
  renormalize(coder);
}

// FLUSH (C.2.9) on a copy of the registers.
DEVICE_FUNCTION void recordTruncation(const MqCoder* coder, GLOBAL TruncationPoint* point) {
  MqRegisters end = coder->registers;
  const uint32_t limit = end.c + end.a;
  end.c |= 0xFFFF;
  if (end.c >= limit) end.c -= kMqHalf;
  point->mqState = ((end.c ^ end.b) & kMqSnapshotMask) | end.ct << kMqSnapshotShift;

  for (uint32_t byte = 0; byte < 2; ++byte) {
    end.c <<= end.ct;
    shiftByteOut(&end);
  }
  const uint32_t terminationBytes = end.b == 0xFF ? 1 : 2;
  point->terminationBytes = (uint8_t)terminationBytes;
  point->length = coder->length + terminationBytes;
}

// The last byte before the termination bytes (0) or the first of them (1), from the snapshot.
DEVICE_FUNCTION uint32_t tailByte(GLOBAL const TruncationPoint* point, uint32_t index) {
  const uint32_t state = point->mqState;
  MqRegisters end = {0, (state & kMqSnapshotMask) | 0xFF, state >> kMqSnapshotShift, ~state & 0xFF};
  uint32_t byte = 0;
  for (uint32_t count = 0; count <= index; ++count) {
    end.c <<= end.ct;
    byte = shiftByteOut(&end);
  }
  return byte;
}

// T.800 Table D.7.
DEVICE_FUNCTION uint32_t initialState(uint32_t label) {
  if (label == kUniformLabel) return 46;
  if (label == kRunLengthLabel) return 3;
  return label == 0 ? 4 : 0;
}

DEVICE_FUNCTION void codeBlock(MqCoder* coder, GLOBAL const uint64_t* decisions,
                               GLOBAL TruncationPoint* points, uint32_t pointCount) {
  for (uint32_t label = 0; label < kLabelCount; ++label) {
    coder->contexts[label * groupSize()] = coder->table[2 * initialState(label)];
  }

  uint64_t waiting = 0;
  uint32_t next = 1;
  for (uint32_t position = 0; next < pointCount; ++position) {
    waiting = position % 8 == 0 ? decisions[position / 8] : waiting >> 8;
    const uint32_t decision = (uint32_t)waiting & 0xFF;
    if (decision == kEndOfPlaneMark) {
      recordTruncation(coder, &points[next++]);
    } else {
      codeDecision(coder, decision);
    }
  }
  storeLastByte(coder, coder->registers.b, true);
}

// A work-item for each code-block. `memory` has MQ_CODER_WORDS.
DEVICE_FUNCTION void codeDecisions(GLOBAL uint8_t* output, GLOBAL const uint8_t* input,
                                   GLOBAL TruncationPoint* points, GLOBAL Codeblock* blocks,
                                   uint32_t count, CONSTANT const uint32_t* table,
                                   LOCAL uint32_t* memory) {
  // Constant memory serves work-items that want different entries one after another.
  for (uint32_t i = localIndex(); i < kMqEntries; i += groupSize()) memory[i] = table[i];
  groupBarrier();
  if (globalIndex() >= count) return;

  GLOBAL Codeblock* block = &blocks[globalIndex()];
  const MqRegisters initial = {kMqHalf, 0, 12, 0};
  MqCoder coder;
  coder.registers = initial;
  coder.length = 0;
  coder.word = 0;
  coder.capacity = mqBytesFor(
      decisionBound(block->x1 - block->x0, block->y1 - block->y0, block->magnitudeBitPlanes));
  coder.output = (GLOBAL uint32_t*)(output + block->codedOffset);
  coder.table = memory;
  coder.contexts = memory + kMqEntries + localIndex();
  codeBlock(&coder, (GLOBAL const uint64_t*)(input + block->contextOffset),
            points + block->firstTruncation, block->truncationCount);

  block->overflowed = coder.length > coder.capacity;
  if (block->overflowed) block->truncationCount = 1;
}

END_DEVICE_NAMESPACE
