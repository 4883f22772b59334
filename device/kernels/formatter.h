// From input samples to level-shifted coefficients, with one work-item for each pixel. The results
// are those of the CPU's sample readers, bit for bit.
#pragma once

#include "device/kernels/prelude.h"

BEGIN_DEVICE_NAMESPACE

enum { kFormatterGroupWidth = 32, kFormatterGroupHeight = 8, kFormatterComponents = 3 };

// So many pixels fill four words.
enum { kV210GroupPixels = 6 };

typedef struct FormatterComponent {
  uint64_t offset;  // In containers, like the strides.
  int64_t strideX;
  int64_t strideY;
  uint32_t targetPitch;  // In coefficients.
  uint8_t containerBytes;
  uint8_t bigEndian;
  uint8_t bitDepth;
  uint8_t bitShift;  // At most 31.
  uint8_t isSigned;
  uint8_t upshift;
} FormatterComponent;

typedef struct FormatterParameters {
  FormatterComponent components[kFormatterComponents];
  uint32_t width;
  uint32_t height;
  uint32_t reversible;
} FormatterParameters;

#if defined(VELZO_DEVICE_CODE)

// Byte by byte, because the application's samples need not be aligned. Extends the sign.
DEVICE_FUNCTION int32_t readContainer(GLOBAL const uint8_t* bytes, uint32_t size, bool bigEndian) {
  uint32_t value = 0;
  UNROLL
  for (uint32_t index = 0; index < 4; ++index) {
    if (index < size)
      value |= (uint32_t)bytes[bigEndian ? index : size - 1 - index] << (24 - 8 * index);
  }
  return (int32_t)value >> (32 - 8 * size);
}

// The low bits of `field` as a signed number. Flipping the top one is the level shift (T.800 G.1).
DEVICE_FUNCTION int32_t levelShifted(int32_t field, uint32_t bitDepth, bool isSigned,
                                     uint32_t upshift) {
  const uint32_t unused = 32 - bitDepth;
  const uint32_t atTop = ((uint32_t)field << unused) ^ (isSigned ? 0u : 0x80000000u);
  return (int32_t)((uint32_t)((int32_t)atTop >> unused) << upshift);
}

DEVICE_FUNCTION int32_t readSample(GLOBAL const uint8_t* source, const FormatterComponent* format,
                                   uint32_t x, uint64_t y) {
  const uint64_t index =
      format->offset + x * (uint64_t)format->strideX + y * (uint64_t)format->strideY;
  const int32_t container = readContainer(source + (int64_t)(index * format->containerBytes),
                                          format->containerBytes, format->bigEndian);
  return levelShifted(container >> format->bitShift, format->bitDepth, format->isSigned,
                      format->upshift);
}

// A v210 row is a run of 10-bit fields, three to a word, in the order Cb, Y, Cr, Y.
DEVICE_FUNCTION int32_t readV210Field(GLOBAL const uint8_t* row, uint64_t field, uint32_t upshift) {
  const int32_t word = readContainer(row + field / 3 * 4, 4, false);
  return levelShifted(word >> (field % 3 * 10), 10, false, upshift);
}

DEVICE_FUNCTION uint32_t toCoefficient(int32_t sample, bool reversible) {
  return reversible ? (uint32_t)sample : floatBits((float)sample);
}

// T.800 G.2.1. The sums wrap around.
DEVICE_FUNCTION void forwardRct(uint32_t red, uint32_t green, uint32_t blue, uint32_t* result) {
  result[0] = (uint32_t)((int32_t)(red + 2 * green + blue) >> 2);
  result[1] = blue - green;
  result[2] = red - green;
}

// T.800 G.3.1. The order of the operations is part of the result.
DEVICE_FUNCTION void forwardIct(float red, float green, float blue, uint32_t* result) {
  result[0] = floatBits((red * 0.299f + green * 0.587f) + blue * 0.114f);
  result[1] = floatBits(blue * 0.5f - (green * 0.33126f + red * 0.16875f));
  result[2] = floatBits((red * 0.5f - green * 0.41869f) - blue * 0.08131f);
}

DEVICE_FUNCTION uint32_t formatterColumn(void) { return groupIdX() * localSizeX() + localIdX(); }
DEVICE_FUNCTION uint64_t formatterFirstRow(void) { return groupIdY() * localSizeY() + localIdY(); }
// A launch may have fewer rows of work-items than there are rows.
DEVICE_FUNCTION uint64_t formatterRowStep(void) { return (uint64_t)groupCountY() * localSizeY(); }

DEVICE_FUNCTION void formatComponent(const FormatterParameters* job, GLOBAL const uint8_t* source,
                                     GLOBAL uint32_t* target) {
  const FormatterComponent* format = &job->components[0];
  const uint32_t x = formatterColumn();
  if (x >= job->width) return;
  for (uint64_t y = formatterFirstRow(); y < job->height; y += formatterRowStep()) {
    target[y * format->targetPitch + x] =
        toCoefficient(readSample(source, format, x, y), job->reversible);
  }
}

DEVICE_FUNCTION void formatWithMct(const FormatterParameters* job, GLOBAL const uint8_t* source,
                                   GLOBAL uint32_t* luma, GLOBAL uint32_t* blueChroma,
                                   GLOBAL uint32_t* redChroma) {
  const FormatterComponent* formats = job->components;
  const uint32_t x = formatterColumn();
  if (x >= job->width) return;
  for (uint64_t y = formatterFirstRow(); y < job->height; y += formatterRowStep()) {
    const int32_t red = readSample(source, &formats[0], x, y);
    const int32_t green = readSample(source, &formats[1], x, y);
    const int32_t blue = readSample(source, &formats[2], x, y);
    uint32_t result[kFormatterComponents];
    if (job->reversible) {
      forwardRct((uint32_t)red, (uint32_t)green, (uint32_t)blue, result);
    } else {
      forwardIct((float)red, (float)green, (float)blue, result);
    }
    luma[y * formats[0].targetPitch + x] = result[0];
    blueChroma[y * formats[1].targetPitch + x] = result[1];
    redChroma[y * formats[2].targetPitch + x] = result[2];
  }
}

DEVICE_FUNCTION void formatV210Column(const FormatterParameters* job, GLOBAL const uint8_t* source,
                                      GLOBAL uint32_t* luma, GLOBAL uint32_t* blueChroma,
                                      GLOBAL uint32_t* redChroma, uint32_t x) {
  enum { kBlockPixels = 48, kBlockBytes = 128 };
  const FormatterComponent* formats = job->components;
  // The last pair of an odd width has both differences too.
  if (x / 2 > (job->width - 1) / 2) return;
  const uint64_t rowBytes = ((uint64_t)job->width + kBlockPixels - 1) / kBlockPixels * kBlockBytes;

  // Even pixels bring the blue difference of their pair, odd ones the red.
  const bool even = x % 2 == 0;
  GLOBAL uint32_t* chroma = even ? blueChroma : redChroma;
  const uint32_t chromaPitch = even ? formats[1].targetPitch : formats[2].targetPitch;
  const uint32_t chromaUpshift = even ? formats[1].upshift : formats[2].upshift;
  const uint64_t chromaField = 2 * (uint64_t)x;

  for (uint64_t y = formatterFirstRow(); y < job->height; y += formatterRowStep()) {
    GLOBAL const uint8_t* row = source + y * rowBytes;
    chroma[y * chromaPitch + x / 2] =
        toCoefficient(readV210Field(row, chromaField, chromaUpshift), job->reversible);
    if (x < job->width) {
      luma[y * formats[0].targetPitch + x] =
          toCoefficient(readV210Field(row, chromaField + 1, formats[0].upshift), job->reversible);
    }
  }
}

// Each work-item takes so many neighbouring pixels.
DEVICE_FUNCTION void formatV210Pixels(const FormatterParameters* job, GLOBAL const uint8_t* source,
                                      GLOBAL uint32_t* luma, GLOBAL uint32_t* blueChroma,
                                      GLOBAL uint32_t* redChroma, uint32_t pixels) {
  for (uint32_t own = 0; own < pixels; ++own) {
    formatV210Column(job, source, luma, blueChroma, redChroma, formatterColumn() * pixels + own);
  }
}

#endif

END_DEVICE_NAMESPACE
