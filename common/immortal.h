// Library-wide objects that are never destroyed: at process exit other threads may still use them.
#pragma once

#include <new>

#include "common/namespaces.h"

namespace velzo::common {

// The one T of the library, made on first use.
template <class T>
T& immortal() {
  alignas(T) static std::byte storage[sizeof(T)];
  static T* const object = new (storage) T();
  return *object;
}

}  // namespace velzo::common
