// What happens when the library is loaded and unloaded. The coding tables are constants, and the
// CUDA runtime registers its own modules.
#include "api/version.h"
#include "common/log_file.h"
#include "common/platform/cpu_features.h"
#include "common/platform/topology.h"
#include "common/thread/thread_number.h"
#include "device/opencl/library_binding.h"

// Asks a hybrid-graphics driver to run the process on the discrete GPU.
extern "C" VELZO_J2K_ENC_API const uint32_t NvOptimusEnablementCuda = 1;

namespace velzo::j2k::enc::api {
namespace {

[[gnu::constructor]] void load() {
  ProcessorTopology::system();
  versionInfo();
  cpuFeatures();
  device::OpenCL::loadOpenClLibrary();
}

// This also runs at process exit, when other threads may still be inside the library. It therefore
// empties objects under their locks, and destroys none.
[[gnu::destructor]] void unload() {
  device::OpenCL::releaseOpenClLibrary();
  releaseThreadNumbers();
  LogFile::instance().close();
}

}  // namespace
}  // namespace velzo::j2k::enc::api
