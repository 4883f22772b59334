// The sample kernels at any vector width. Each component is loaded and decoded by its own format,
// so those of a transform may differ in type and layout at no cost.
#pragma once

#include "cpu/samples/container_loader.h"
#include "cpu/samples/sample_kernels.h"

namespace velzo::j2k::enc::cpu {
namespace {

// Containers of one component, and where their coefficients go.
template <class L>
struct Samples {
  using Words = typename L::Words;

  Words readSampleInt() const {
    const Words top = L::floorShift(containers, decoding.containerShift) << decoding.depthShift;
    return L::floorShift(top ^ decoding.levelShift, decoding.depthShift) << decoding.upshift;
  }
  auto readSampleFloat() const { return L::toFloats(readSampleInt()); }

  void write(Words words) const { L::store(target, words); }
  void write(typename L::Floats floats) const { L::store(target, L::asWords(floats)); }

  Words containers;
  SampleDecoding decoding;
  Coefficient* target;
};

struct ConvertComponentInt {
  static void apply(const auto& samples) { samples.write(samples.readSampleInt()); }
};

struct ConvertComponentFloat {
  static void apply(const auto& samples) { samples.write(samples.readSampleFloat()); }
};

// T.800 G.2.1.
struct ForwardRct {
  template <class L>
  static void apply(const Samples<L>& red, const Samples<L>& green, const Samples<L>& blue) {
    const auto r = red.readSampleInt();
    const auto g = green.readSampleInt();
    const auto b = blue.readSampleInt();
    red.write(L::floorShift(r + g + g + b, 2));
    green.write(b - g);
    blue.write(r - g);
  }
};

// T.800 G.3.1. The devices give the same floats, so the order of operations is fixed.
struct ForwardIct {
  template <class L>
  static void apply(const Samples<L>& red, const Samples<L>& green, const Samples<L>& blue) {
    const auto r = red.readSampleFloat();
    const auto g = green.readSampleFloat();
    const auto b = blue.readSampleFloat();
    red.write((r * 0.299f + g * 0.587f) + b * 0.114f);
    green.write(b * 0.5f - (g * 0.33126f + r * 0.16875f));
    blue.write((r * 0.5f - g * 0.41869f) - b * 0.08131f);
  }
};

// Converts the columns that shuffles can load, and returns how many those are.
template <size_t N, class Conversion, size_t... C>
size_t parseShuffled(const SampleCursor* cursors, Size size) {
  const ContainerLoader<N> loaders[] = {{cursors[C], size.width}...};
  const SampleDecoding decodings[] = {cursors[C].decoding...};
  size_t end = size.width;
  ((end = loaders[C].end() < end ? loaders[C].end() : end), ...);

  for (size_t y = 0; y < size.height; ++y) {
    const uint8_t* const sources[] = {cursors[C].source +
                                      (cursors[C].offset + y * cursors[C].stepY)...};
    Coefficient* const targets[] = {cursors[C].destination[y]...};
    for (size_t x = 0; x < end; x += N) {
      Conversion::apply(
          Samples<Lanes<N>>{loaders[C].load(sources[C], x), decodings[C], targets[C] + x}...);
    }
  }
  return end;
}

// Any other containers are loaded one by one into the destination, and converted there.
template <size_t N, class Conversion, size_t... C>
[[gnu::flatten]] void parse(const SampleCursor* cursors, Size size) {
  if (size.width == 0) return;
  size_t begin = 0;
  if constexpr (N > 1) begin = parseShuffled<N, Conversion, C...>(cursors, size);

  const SampleDecoding decodings[] = {cursors[C].decoding...};
  for (size_t y = 0; y < size.height && begin < size.width; ++y) {
    (cursors[C].loadContainers(y, begin, size.width), ...);
    Coefficient* const targets[] = {cursors[C].destination[y]...};
    forEachVector<N>(begin, size.width, [&]<class L>(L, size_t x) {
      Conversion::apply(Samples<L>{L::load(targets[C] + x), decodings[C], targets[C] + x}...);
    });
  }
}

template <size_t N>
constexpr SampleKernels kSampleKernelsOfWidth{
    parse<N, ConvertComponentInt, 0>, parse<N, ConvertComponentFloat, 0>,
    parse<N, ForwardRct, 0, 1, 2>, parse<N, ForwardIct, 0, 1, 2>};

}  // namespace
}  // namespace velzo::j2k::enc::cpu
