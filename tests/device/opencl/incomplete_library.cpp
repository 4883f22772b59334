// Has the names of an OpenCL library, with clEnqueueMarkerWithWaitList left hidden.
#include "device/opencl/library_binding.h"

#define DEFINE(name)                                           \
  [[gnu::visibility("default")]] void name##Stub() asm(#name); \
  void name##Stub() {}
VELZO_OPENCL_ENTRY_POINTS(DEFINE)

asm(".hidden clEnqueueMarkerWithWaitList");
