/*
 * Checks and names progression orders, and copies a comment's text into a buffer that uses the
 * given allocator.
 */
#include "config/settings_data.h"

namespace velzo::j2k::enc::common {

void checkProgressionOrder(ProgressionOrder order) {
  if (!isKnown(order)) fail(ErrorCode::InvalidArgument, "Unknown progression order ", order);
}

const char* progressionOrderName(ProgressionOrder order) {
  static constexpr const char* kNames[] = {"LRCP", "RLCP", "RPCL", "PCRL", "CPRL"};
  // Must come first, since an unknown order would index past the five names.
  checkProgressionOrder(order);
  return kNames[static_cast<size_t>(order)];
}

Comment::Comment(const HostAllocatorCallbacks& allocator, std::string_view text)
    : NamedBuffer(allocator) {
  resize(text.size());
  std::copy(text.begin(), text.end(), begin());
}

}  // namespace velzo::j2k::enc::common
