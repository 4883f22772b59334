// One kernel of a program, with its arguments and launches.
#pragma once

#include <initializer_list>
#include <type_traits>

#include "device/device_buffer.h"
#include "device/opencl/program.h"

namespace velzo::j2k::enc::device::OpenCL {

// One dimension of a launch. The items are rounded up to whole work-groups, so kernels have to
// ignore the surplus.
struct WorkSize {
  size_t items;
  size_t groupSize;

  static constexpr WorkSize groups(size_t count, size_t groupSize) {
    return {count * groupSize, groupSize};
  }
};

// A record of device/kernels/ as an argument.
template <class Record>
struct ByValue {
  explicit ByValue(const Record& value) : record(value) {}

  const Record& record;
};

// Holds its arguments between launches, so only one thread may use it.
class OpenCLKernel {
 public:
  // The name is a literal.
  OpenCLKernel(const OpenCLProgram& program, const char* name);

  // Sets the arguments from the first on. A number stands for itself, with its own width, and
  //   a DeviceBuffer      for a pointer,
  //   a DeviceBuffer*     for a pointer that may be null,
  //   a DeviceAllocation  for an ALLOCATION (programs/arguments.h),
  //   a BufferTable       for the BUFFER_TABLE, which is its first two entries.
  template <class... Arguments>
  OpenCLKernel& setParams(const Arguments&... arguments) {
    nextIndex_ = 0;
    return addParams(arguments...);
  }

  // Continues where the last call ended.
  template <class... Arguments>
  OpenCLKernel& addParams(const Arguments&... arguments) {
    (add(arguments), ...);
    return *this;
  }

  // Over one to three dimensions. Does nothing if one of them has no items.
  void enqueue(DeviceTaskQueue& queue, std::initializer_list<WorkSize> dimensions);

 private:
  // OpenCL has no boolean arguments: the caller chooses a width.
  template <class T>
  requires std::is_arithmetic_v<T> || std::is_enum_v<T>
  void add(T number) {
    static_assert(!std::is_same_v<T, bool>);
    setParam(nextIndex_++, &number, sizeof(number));
  }
  template <class Record>
  void add(ByValue<Record> argument) {
    setParam(nextIndex_++, &argument.record, sizeof(Record));
  }
  void add(const DeviceBuffer* buffer);
  void add(const DeviceBuffer& buffer) { add(&buffer); }
  void add(const DeviceAllocation& allocation) { addParams(allocation.buffer, allocation.offset); }
  void add(const BufferTable& table) { addParams(table[0], table[1]); }

  void setParam(cl_uint index, const void* value, size_t size);

  ClObject<cl_kernel> kernel_;
  const char* name_;
  size_t workGroupLimit_ = 0;
  cl_uint nextIndex_ = 0;
};

// A program that is built for one kernel.
class ProgramKernel {
 public:
  ProgramKernel(const ClDecoderObjectFactory& deviceContext, const char* programName,
                const KernelSource* source, const char* kernelName, std::string_view defines = "")
      : program_(deviceContext, programName, source, defines), kernel_(program_, kernelName) {}

  OpenCLKernel& kernel() { return kernel_; }

 private:
  OpenCLProgram program_;
  OpenCLKernel kernel_;
};

}  // namespace velzo::j2k::enc::device::OpenCL
