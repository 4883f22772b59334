// A stack and the registers to go on from. swapcontext() would cost a system call for each switch.
#pragma once

#include <cstddef>

namespace velzo::test::cuda_stand_in {

class Fiber {
 public:
  // Stands for whichever thread switches away from it.
  Fiber() = default;

  // Gives it a stack for good, on which it will begin with `body`. That must never return.
  void start(void (*body)());
  bool started() const { return body_ != nullptr; }

  // To be called on the fiber that is running.
  void switchTo(Fiber& next);

 private:
  static void begin();
  void arrive();

  void* stackPointer_ = nullptr;
  void (*body_)() = nullptr;

  // What the address sanitizer wants to be told.
  const void* stackBottom_ = nullptr;
  size_t stackSize_ = 0;
  void* fakeStack_ = nullptr;
};

}  // namespace velzo::test::cuda_stand_in
