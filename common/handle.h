// The objects behind the C interface's handles, framed by the tag words that identify their kind.
#pragma once

#include <string_view>
#include <utility>

#include "common/namespaces.h"

namespace velzo::common {

// Eight characters read as a number, the first in the most significant byte.
consteval uint64_t handleKind(std::string_view name) {
  uint64_t kind = 0;
  for (char character : name) kind = kind << 8 | static_cast<uint8_t>(character);
  return kind;
}

// A word that holds its own address XOR the kind while its object lives, and 0 afterwards.
template <uint64_t Kind>
class HandleTag {
 public:
  HandleTag() : word_(expected()) {}
  ~HandleTag() { word_ = 0; }
  HandleTag(const HandleTag&) = delete;
  HandleTag& operator=(const HandleTag&) = delete;

  bool valid() const { return word_ == expected(); }

 private:
  uint64_t expected() const { return reinterpret_cast<uintptr_t>(this) ^ Kind; }

  volatile uint64_t word_;  // Volatile, or the store in the destructor would be dropped as dead.
};

// The base of each public handle struct:
//
//   struct velzo_j2k_enc_cfg : Handle<velzo_j2k_enc_cfg, EncoderConfig, handleKind("velzoecf")> {
//     static constexpr const char* kTypeName = "struct velzo_j2k_enc_cfg";
//     using Handle::Handle;
//   };
//
// The object's constructor receives the handle first, for its log lines and callbacks.
template <class Struct, class Object, uint64_t Kind>
class Handle {
 public:
  template <class... Arguments>
  explicit Handle(Arguments&&... arguments)
      : object_(static_cast<Struct*>(this), std::forward<Arguments>(arguments)...) {
    static_assert(alignof(Object) <= sizeof(uint64_t), "the tags must be the outermost words");
  }

  // The tail is read only behind a matching head: a handle of another kind may be smaller.
  bool valid() const { return head_.valid() && tail_.valid(); }
  Object& object() { return object_; }

 private:
  HandleTag<Kind> head_;
  Object object_;
  HandleTag<Kind> tail_;
};

}  // namespace velzo::common
