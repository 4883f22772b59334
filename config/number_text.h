// Numbers in the notations that the text streams don't have.
#pragma once

#include <charconv>
#include <string_view>

#include "common/namespaces.h"

namespace velzo::j2k::enc::common {

class NumberText {
 public:
  static NumberText fixed(float value, int decimals) {
    return NumberText(value, std::chars_format::fixed, decimals);
  }
  static NumberText hexadecimal(uint32_t value) { return NumberText(value, 16); }

  // Up to ten decimals: 0.25, 2, 1.1000000238.
  static NumberText formatFloat(float value) {
    NumberText text = fixed(value, 10);
    while (text.view().ends_with('0')) --text.length_;
    if (text.view().ends_with('.')) --text.length_;
    return text;
  }

  std::string_view view() const { return {digits_, length_}; }

 private:
  template <class... Arguments>
  explicit NumberText(Arguments... arguments)
      : length_(std::to_chars(digits_, std::end(digits_), arguments...).ptr - digits_) {}

  char digits_[64] = {};  // The largest float has 39 digits before the point.
  size_t length_;
};

}  // namespace velzo::j2k::enc::common
