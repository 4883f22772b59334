// A list of images through their own links. An image is on at most one.
#pragma once

#include "engine/image.h"

namespace velzo::j2k::enc::common {

class ImageList {
 public:
  bool empty() const { return !head_; }
  Image* head() const { return head_; }

  void append(Image& image) {
    image.previous_ = tail_;
    image.next_ = nullptr;
    (tail_ ? tail_->next_ : head_) = &image;
    tail_ = &image;
  }

  void remove(Image& image) {
    (image.previous_ ? image.previous_->next_ : head_) = image.next_;
    (image.next_ ? image.next_->previous_ : tail_) = image.previous_;
  }

 private:
  Image* head_ = nullptr;
  Image* tail_ = nullptr;
};

}  // namespace velzo::j2k::enc::common
