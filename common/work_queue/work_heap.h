// The works that wait their turn, most urgent on top.
#pragma once

#include <tuple>

#include "common/work_queue/work_queue.h"

namespace velzo::common::work_queue {

// A pairing heap linked through the works themselves: a push that could fail for lack of memory
// would leave a work graph waiting for ever.
class WorkHeap {
 public:
  bool empty() const { return !top_; }

  void push(Work& work) {
    work.firstChild_ = work.nextSibling_ = nullptr;
    top_ = meld(top_, &work);
  }

  Work& top() const { return *top_; }

  void pop() {
    Work* pairs = nullptr;
    for (Work* child = top_->firstChild_; child;) {
      Work* second = child->nextSibling_;
      Work* rest = second ? second->nextSibling_ : nullptr;
      Work* pair = meld(child, second);
      pair->nextSibling_ = std::exchange(pairs, pair);
      child = rest;
    }
    top_ = nullptr;
    while (pairs) top_ = meld(top_, std::exchange(pairs, pairs->nextSibling_));
  }

 private:
  static Work* meld(Work* a, Work* b) {
    if (!a || !b) return a ? a : b;
    if (std::tie(b->priority, b->age_) < std::tie(a->priority, a->age_)) std::swap(a, b);
    b->nextSibling_ = std::exchange(a->firstChild_, b);
    return a;
  }

  Work* top_ = nullptr;
};

}  // namespace velzo::common::work_queue
