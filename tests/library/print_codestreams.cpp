// Writes the codestreams of some random cases to the standard output, for comparison across
// processors. An argument is the number of the InstructionSet that this one must offer.
#include <iostream>

#include "common/platform/cpu_features.h"
#include "tests/support/random_case.h"

int main(int argc, char** argv) {
  using namespace velzo::test;
  constexpr uint32_t kCases = 40;

  const int offered = static_cast<int>(velzo::common::bestInstructionSet());
  if (argc > 1 && offered != std::stoi(argv[1])) {
    std::cerr << "The processor offers instruction set " << offered << ".\n";
    return 1;
  }

  const ContextHandle context = createCpuContext(4);
  for (uint32_t seed = 0; seed < kCases; ++seed) {
    const RandomCase drawn = drawCase(seed);
    if (hasTileWithoutSamples(drawn.recipe)) continue;
    // Some limits cannot be kept, and then the failure is what must not differ.
    try {
      const Bytes codestream = encode(context, drawn.recipe, drawn.samples);
      std::cout.write(reinterpret_cast<const char*>(codestream.data()), std::ssize(codestream));
    } catch (const Failure& failure) {
      std::cout << failure.code << failure.what();
    }
  }
}
