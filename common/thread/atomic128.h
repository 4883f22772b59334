// An atomic word of 128 bits; std::atomic would go through a support library for it.
#pragma once

#include "common/namespaces.h"

namespace velzo::common::thread {

__extension__ using Word128 = unsigned __int128;

// Every operation is a full barrier. Needs a processor with CMPXCHG16B, and -mcx16.
class Atomic128 {
 public:
  Word128 load() { return __sync_val_compare_and_swap(&word_, 0, 0); }

  // On failure `expected` receives the value found.
  bool compareExchange(Word128& expected, Word128 desired) {
    const Word128 found = __sync_val_compare_and_swap(&word_, expected, desired);
    const bool exchanged = found == expected;
    expected = found;
    return exchanged;
  }

 private:
  Word128 word_ = 0;
};

}  // namespace velzo::common::thread
