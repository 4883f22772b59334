/*
 * Formats each value into characters and appends them through the string_view overload, which
 * alone advances the length and restores the terminator.
 */
#include "common/text.h"

#include <algorithm>
#include <charconv>

namespace velzo::common {
namespace {

template <class... Arguments>
BufferStream& writeNumber(BufferStream& stream, Arguments... arguments) {
  // Enough for either use: a 64-bit integer needs at most 20 characters, a double with six digits
  // fewer.
  char digits[32];
  return stream << std::string_view(digits,
                                    std::to_chars(digits, std::end(digits), arguments...).ptr);
}

}  // namespace

BufferStream& BufferStream::operator<<(std::string_view text) {
  // With capacity 5 and length 3, "abcd" adds "ab", and the terminator lands at index 5, the
  // array's extra character.
  length_ += text.copy(text_ + length_, capacity_ - length_);
  text_[length_] = '\0';
  return *this;
}

BufferStream& BufferStream::operator<<(double value) {
  constexpr int kSignificantDigits = 6;
  return writeNumber(*this, value, std::chars_format::general, kSignificantDigits);
}

BufferStream& BufferStream::operator<<(const void* pointer) {
  const auto address = reinterpret_cast<uintptr_t>(pointer);
  for (int shift = 60; shift >= 0; shift -= 4) *this << "0123456789ABCDEF"[address >> shift & 0xF];
  return *this;
}

BufferStream& BufferStream::writeSigned(int64_t value) { return writeNumber(*this, value); }

BufferStream& BufferStream::writeUnsigned(uint64_t value) { return writeNumber(*this, value); }

}  // namespace velzo::common
