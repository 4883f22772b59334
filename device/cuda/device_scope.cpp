/*
 * Switches the calling thread's current CUDA device, either for good or for the life of a scope
 * that first notes which device to bring back.
 */
#include "device/cuda/device_scope.h"

#include "device/cuda/cuda_error.h"

namespace velzo::j2k::enc::device::CUDA {

void makeCurrent(int32_t device) {
  checkCuda(cudaSetDevice(device), "Selecting CUDA device #", device);
}

DeviceScope::DeviceScope(int32_t device) : device_(device) {
  checkCuda(cudaGetDevice(&previous_), "Cannot get CUDA device info.");
  checkCuda(cudaSetDevice(device), "Cannot set CUDA device #", device, ".");
}

DeviceScope::~DeviceScope() {
  if (!restored_) cudaSetDevice(previous_);
}

void DeviceScope::restore() {
  // Set first, so that the destructor does not try again when the check below throws.
  restored_ = true;
  checkCuda(cudaSetDevice(previous_), "Cannot restore CUDA device #", device_, ".");
}

}  // namespace velzo::j2k::enc::device::CUDA
