// Bounded text streams. Composing a message never allocates and ignores the host's locale.
#pragma once

#include <concepts>
#include <string_view>
#include <type_traits>

#include "common/namespaces.h"

namespace velzo::common {

template <class T>
concept Enumeration = std::is_enum_v<T>;

// Writes into a caller's array, which always holds a terminated text. What does not fit is dropped.
class BufferStream {
 public:
  // Keeps at most `capacity` characters; the array holds one more for the terminator.
  BufferStream(char* text, size_t capacity) : text_(text), capacity_(capacity) { text_[0] = '\0'; }
  BufferStream(const BufferStream&) = delete;
  BufferStream& operator=(const BufferStream&) = delete;

  BufferStream& operator<<(std::string_view text);
  BufferStream& operator<<(const char* text) { return *this << std::string_view(text); }
  BufferStream& operator<<(char character) { return *this << std::string_view(&character, 1); }
  BufferStream& operator<<(double value);         // Six significant digits.
  BufferStream& operator<<(const void* pointer);  // Sixteen upper-case hexadecimal digits.

  // Bytes and booleans print as numbers too.
  template <std::integral T>
  BufferStream& operator<<(T value) {
    if constexpr (std::is_signed_v<T>) {
      return writeSigned(value);
    } else {
      return writeUnsigned(value);
    }
  }

  template <Enumeration T>
  BufferStream& operator<<(T value) {
    return *this << static_cast<std::underlying_type_t<T>>(value);
  }

  template <class Result, class... Arguments>
  BufferStream& operator<<(Result (*function)(Arguments...)) {
    return *this << reinterpret_cast<const void*>(function);
  }

  template <class... Pieces>
  BufferStream& write(const Pieces&... pieces) {
    return (*this << ... << pieces);
  }

  const char* text() const { return text_; }
  std::string_view view() const { return {text_, length_}; }

 private:
  BufferStream& writeSigned(int64_t value);
  BufferStream& writeUnsigned(uint64_t value);

  char* text_;
  size_t capacity_;
  size_t length_ = 0;
};

// A stream with its own array of N characters, the terminator included.
template <size_t N>
class StaticBufferStream : public BufferStream {
 public:
  template <class... Pieces>
  explicit StaticBufferStream(const Pieces&... pieces) : BufferStream(storage_, N - 1) {
    write(pieces...);
  }

 private:
  char storage_[N];
};

}  // namespace velzo::common
