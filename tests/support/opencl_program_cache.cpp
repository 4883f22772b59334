#include "tests/support/opencl_program_cache.h"

#include <CL/cl_icd.h>
#include <sys/file.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

namespace velzo::test::opencl_layer {
namespace {

using Path = std::filesystem::path;

cl_icd_dispatch driver;

std::mutex mutex;  // Guards the twins.
// A program that is found in the cache stays unbuilt, and a twin made from the binary acts for it.
std::map<cl_program, cl_program> twins;

cl_program builtFormOf(cl_program program) {
  std::scoped_lock lock(mutex);
  const auto found = twins.find(program);
  return found == twins.end() ? program : found->second;
}

template <class T>
T property(cl_program program, cl_program_info name) {
  T value = {};
  driver.clGetProgramInfo(program, name, sizeof(value), &value, nullptr);
  return value;
}

// Empty for a program that was made from a binary.
std::string sourceOf(cl_program program) {
  size_t size = 0;
  driver.clGetProgramInfo(program, CL_PROGRAM_SOURCE, 0, nullptr, &size);
  std::string source(size, '\0');
  driver.clGetProgramInfo(program, CL_PROGRAM_SOURCE, size, source.data(), nullptr);
  return source.c_str();
}

void store(cl_program program, const Path& file) {
  std::string binary(property<size_t>(program, CL_PROGRAM_BINARY_SIZES), '\0');
  char* target = binary.data();
  driver.clGetProgramInfo(program, CL_PROGRAM_BINARIES, sizeof(target), &target, nullptr);
  const Path unfinished = Path(file) += ".new";
  if (std::ofstream(unfinished) << binary << std::flush) std::filesystem::rename(unfinished, file);
}

// False if there is no binary, or the driver that is installed now refuses it.
bool load(cl_program program, cl_device_id device, const char* options, const Path& file) {
  const std::string binary = (std::ostringstream() << std::ifstream(file).rdbuf()).str();
  const size_t size = binary.size();
  auto* bytes = reinterpret_cast<const unsigned char*>(binary.data());
  const cl_program twin =
      driver.clCreateProgramWithBinary(property<cl_context>(program, CL_PROGRAM_CONTEXT), 1,
                                       &device, &size, &bytes, nullptr, nullptr);
  if (!twin) return false;
  if (driver.clBuildProgram(twin, 1, &device, options, nullptr, nullptr) != CL_SUCCESS) {
    driver.clReleaseProgram(twin);
    return false;
  }
  std::scoped_lock lock(mutex);
  twins[program] = twin;
  return true;
}

cl_int buildProgram(cl_program program, cl_uint deviceCount, const cl_device_id* devices,
                    const char* options, void (*notify)(cl_program, void*), void* userData) {
  const auto build = [&] {
    return driver.clBuildProgram(program, deviceCount, devices, options, notify, userData);
  };
  const char* directory = std::getenv(kProgramCacheVariable);
  const std::string source = sourceOf(program);
  if (!directory || source.empty() || deviceCount != 1 || !options || notify) return build();

  std::filesystem::create_directories(directory);
  const Path file = Path(directory) / std::to_string(std::hash<std::string>()(options + source));
  // Of the tests that start together, one builds and the others wait for its binary.
  const std::unique_ptr<FILE, int (*)(FILE*)> turn(fopen((Path(file) += ".lock").c_str(), "w"),
                                                   fclose);
  if (turn) flock(fileno(turn.get()), LOCK_EX);
  if (load(program, *devices, options, file)) return CL_SUCCESS;

  const cl_int status = build();
  if (status == CL_SUCCESS) store(program, file);
  return status;
}

// The library holds a single reference to each of its programs.
cl_int releaseProgram(cl_program program) {
  std::scoped_lock lock(mutex);
  if (const auto twin = twins.extract(program)) driver.clReleaseProgram(twin.mapped());
  return driver.clReleaseProgram(program);
}

}  // namespace

void installProgramCache(cl_icd_dispatch& calls) {
  driver = calls;
  calls.clBuildProgram = buildProgram;
  calls.clReleaseProgram = releaseProgram;
  calls.clCreateKernel = [](cl_program program, auto... others) {
    return driver.clCreateKernel(builtFormOf(program), others...);
  };
  calls.clGetProgramInfo = [](cl_program program, auto... others) {
    return driver.clGetProgramInfo(builtFormOf(program), others...);
  };
}

}  // namespace velzo::test::opencl_layer
