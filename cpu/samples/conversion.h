// The sample kernels at any vector width. A row's containers are loaded into its destination and
// converted there, so the components of a transform may differ in type and layout at no cost.
#pragma once

#include "cpu/samples/container_loader.h"
#include "cpu/samples/sample_kernels.h"

namespace velzo::j2k::enc::cpu {
namespace {

// One row of one component, between loading and conversion.
struct LoadedRow {
  Coefficient* data;
  SampleDecoding decoding;

  template <class L>
  auto readInt(L, size_t x) const {
    const auto top = L::floorShift(L::load(data + x), decoding.containerShift)
                     << decoding.depthShift;
    return L::floorShift(top ^ decoding.levelShift, decoding.depthShift) << decoding.upshift;
  }

  template <class L>
  auto readFloat(L lanes, size_t x) const {
    return L::toFloats(readInt(lanes, x));
  }
};

struct ConvertComponentInt {
  template <class L>
  static void apply(L lanes, size_t x, const LoadedRow& row) {
    L::store(row.data + x, row.readInt(lanes, x));
  }
};

struct ConvertComponentFloat {
  template <class L>
  static void apply(L lanes, size_t x, const LoadedRow& row) {
    L::store(row.data + x, L::asWords(row.readFloat(lanes, x)));
  }
};

// T.800 G.2.1.
struct ForwardRct {
  template <class L>
  static void apply(L lanes, size_t x, const LoadedRow& red, const LoadedRow& green,
                    const LoadedRow& blue) {
    const auto r = red.readInt(lanes, x);
    const auto g = green.readInt(lanes, x);
    const auto b = blue.readInt(lanes, x);
    L::store(red.data + x, L::floorShift(r + g + g + b, 2));
    L::store(green.data + x, b - g);
    L::store(blue.data + x, r - g);
  }
};

// T.800 G.3.1. The devices give the same floats, so the order of the operations is fixed.
struct ForwardIct {
  template <class L>
  static void apply(L lanes, size_t x, const LoadedRow& red, const LoadedRow& green,
                    const LoadedRow& blue) {
    const auto r = red.readFloat(lanes, x);
    const auto g = green.readFloat(lanes, x);
    const auto b = blue.readFloat(lanes, x);
    L::store(red.data + x, L::asWords((r * 0.299f + g * 0.587f) + b * 0.114f));
    L::store(green.data + x, L::asWords(b * 0.5f - (g * 0.33126f + r * 0.16875f)));
    L::store(blue.data + x, L::asWords((r * 0.5f - g * 0.41869f) - b * 0.08131f));
  }
};

template <size_t N, class Conversion, size_t... Component>
void parse(const SampleCursor* cursors, Size size) {
  if (size.width == 0) return;
  const ContainerLoader<N> loaders[] = {{cursors[Component], size.width}...};
  for (size_t y = 0; y < size.height; ++y) {
    (loaders[Component].load(y), ...);
    const LoadedRow rows[] = {{cursors[Component].destination[y], cursors[Component].decoding}...};
    forEachVector<N>(0, size.width, [=](auto lanes, size_t x) {
      Conversion::apply(lanes, x, rows[Component]...);
    });
  }
}

template <size_t N>
constexpr SampleKernels kSampleKernelsOfWidth{
    parse<N, ConvertComponentInt, 0>, parse<N, ConvertComponentFloat, 0>,
    parse<N, ForwardRct, 0, 1, 2>, parse<N, ForwardIct, 0, 1, 2>};

}  // namespace
}  // namespace velzo::j2k::enc::cpu
