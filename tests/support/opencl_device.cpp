#include "tests/support/opencl_device.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/support/opencl_program_cache.h"

namespace velzo::test {
namespace {

void check(cl_int status, const char* call) {
  if (status != CL_SUCCESS) throw std::runtime_error(call + (" gave " + std::to_string(status)));
}

// The loader and the drivers read their settings at the first OpenCL call, so it is enough to make
// them before the first test.
class DeviceWatch : public testing::EmptyTestEventListener {
 public:
  void OnTestProgramStart(const testing::UnitTest&) override {
    setenv("OPENCL_LAYERS", VELZO_OPENCL_LAYER, true);
    if (runsOnOclgrind()) {
      log_ = testing::TempDir() + "velzo_oclgrind_" + std::to_string(getpid()) + ".log";
      setenv("OCL_ICD_VENDORS", VELZO_OCLGRIND_ICD, true);
      setenv("OCLGRIND_LOG", log_.c_str(), true);
      setenv("OCLGRIND_DATA_RACES", "1", true);
      setenv("OCLGRIND_MAX_WGSIZE", "256", true);
      setenv("OCLGRIND_LOCAL_MEM_SIZE", "32768", true);
      // Optimizing and inlining bring in intrinsics that its interpreter does not know.
      setenv("OCLGRIND_BUILD_OPTIONS", "-cl-opt-disable -Dalways_inline=", true);
    } else {
      setenv("OCL_ICD_VENDORS", "pocl.icd", true);
      setenv("POCL_CACHE_DIR", VELZO_POCL_CACHE, false);
      setenv(opencl_layer::kProgramCacheVariable, VELZO_POCL_CACHE "/binaries", false);
      // Otherwise each kernel is compiled anew for every shape of its work-groups and its grid.
      setenv("POCL_WORK_GROUP_SPECIALIZATION", "0", false);
    }
  }

  void OnTestEnd(const testing::TestInfo&) override {
    EXPECT_EQ(opencl_layer::liveReferences(), 0) << "references to OpenCL objects are left";
    opencl_layer::reset();
    if (log_.empty()) return;
    // Oclgrind's exit status says nothing.
    std::ifstream file(log_);
    const std::string report(std::istreambuf_iterator<char>(file), {});
    if (!report.empty()) ADD_FAILURE() << "Oclgrind reports:\n" << report.substr(0, kReportLimit);
    std::filesystem::remove(log_);
  }

 private:
  static constexpr size_t kReportLimit = 4000;

  std::string log_;
};

[[maybe_unused]] const bool watching =
    (testing::UnitTest::GetInstance()->listeners().Append(new DeviceWatch), true);

cl_context createContext() {
  const cl_device_id device = openClDevice().device;
  cl_int status = CL_SUCCESS;
  const cl_context context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &status);
  check(status, "clCreateContext");
  return context;
}

}  // namespace

OpenClDevice openClDevice() {
  OpenClDevice found = {};
  check(clGetPlatformIDs(1, &found.platform, nullptr), "clGetPlatformIDs");
  check(clGetDeviceIDs(found.platform, CL_DEVICE_TYPE_ALL, 1, &found.device, nullptr),
        "clGetDeviceIDs");
  return found;
}

bool runsOnOclgrind() { return std::getenv("VELZO_TEST_OCLGRIND") != nullptr; }

OpenClContext::OpenClContext() : context_(createContext(), clReleaseContext) {}

OpenClMemory OpenClContext::createBuffer(std::span<const uint8_t> content,
                                         cl_mem_flags access) const {
  cl_int status = CL_SUCCESS;
  OpenClMemory buffer(clCreateBuffer(get(), access | CL_MEM_COPY_HOST_PTR, content.size(),
                                     const_cast<uint8_t*>(content.data()), &status),
                      clReleaseMemObject);
  check(status, "clCreateBuffer");
  return buffer;
}

}  // namespace velzo::test

// PoCL and its compiler keep memory until the process ends. Objects that we forget to
// release would hide behind these lines, which is why the layer counts them.
extern "C" [[gnu::visibility("default")]] const char* __lsan_default_suppressions() {
  return "leak:libpocl\nleak:libLLVM\nleak:libclang-cpp\n";
}

// PoCL's threads never end, so each test would otherwise wait a second for them.
extern "C" [[gnu::visibility("default")]] const char* __tsan_default_options() {
  return "atexit_sleep_ms=0";
}

// The sanitizer guesses where a library loaded at run time has its thread-local storage. For PoCL's
// libraries it is wrong now and then, and the leak check crashes on what it takes for that storage.
extern "C" [[gnu::visibility("default")]] const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}
