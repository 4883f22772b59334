#include "tests/cuda_stand_in/fiber.h"

#include "tests/cuda_stand_in/mapping.h"

// Null unless the address sanitizer is linked.
extern "C" [[gnu::weak, gnu::visibility("default")]] void __sanitizer_start_switch_fiber(
    void** fakeStack, const void* nextBottom, size_t nextSize);
extern "C" [[gnu::weak, gnu::visibility("default")]] void __sanitizer_finish_switch_fiber(
    void* fakeStack, const void** previousBottom, size_t* previousSize);

// Leaves the registers that a callee must preserve (System V x86-64) on one stack, and takes them
// from the other.
extern "C" void velzoSwitchStack(void** saved, void* next);
asm(R"(
  .pushsection .text
  .type velzoSwitchStack, @function
velzoSwitchStack:
  .irp register, rbp, rbx, r12, r13, r14, r15
  push %\register
  .endr
  mov %rsp, (%rdi)
  mov %rsi, %rsp
  .irp register, r15, r14, r13, r12, rbx, rbp
  pop %\register
  .endr
  ret
  .size velzoSwitchStack, . - velzoSwitchStack
  .popsection
)");

namespace velzo::test::cuda_stand_in {
namespace {

constexpr size_t kStackSize = 128 << 10;
constexpr size_t kSavedRegisters = 6;

// Stacks that ended at the same place in a page would all compete for the same cache sets.
constexpr size_t kStaggerStep = 448;
size_t stagger = 0;

Fiber* leaving = nullptr;
Fiber* arriving = nullptr;

}  // namespace

void Fiber::start(void (*body)()) {
  uint8_t* stack = mapBetweenGuards(kStackSize);
  body_ = body;
  stackBottom_ = stack;
  stackSize_ = kStackSize;
  stagger = (stagger + kStaggerStep) % kPageSize;

  // As if begin() had been called from address 0, and had then called velzoSwitchStack().
  auto* top = reinterpret_cast<void**>(stack + kStackSize - stagger);
  *--top = nullptr;
  *--top = reinterpret_cast<void*>(begin);
  stackPointer_ = top - kSavedRegisters;
}

void Fiber::switchTo(Fiber& next) {
  leaving = this;
  arriving = &next;
  if (__sanitizer_start_switch_fiber) {
    __sanitizer_start_switch_fiber(&fakeStack_, next.stackBottom_, next.stackSize_);
  }
  velzoSwitchStack(&stackPointer_, next.stackPointer_);
  arrive();
}

void Fiber::begin() {
  arriving->arrive();
  arriving->body_();
}

void Fiber::arrive() {
  if (__sanitizer_finish_switch_fiber) {
    __sanitizer_finish_switch_fiber(fakeStack_, &leaving->stackBottom_, &leaving->stackSize_);
  }
}

}  // namespace velzo::test::cuda_stand_in
