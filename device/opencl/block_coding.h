// The stages from coefficients to compacted codewords, rate control aside.
#pragma once

#include "device/opencl/kernel.h"
#include "device/opencl/object_factory.h"
#include "device/stages.h"

namespace velzo::j2k::enc::device::OpenCL {

// Keeps both variants built, so that successive runs can switch between reversible and
// irreversible coding without compiling again.
class OpenCLEncoderDistortionEstimation final : public DeviceEncoderDistortionEstimation {
 public:
  explicit OpenCLEncoderDistortionEstimation(OpenCLObjectFactory& objects);

  void run(const Arguments&, const BufferTable&, DeviceTaskQueue&) override;

 private:
  ProgramKernel reversible_;
  ProgramKernel irreversible_;
};

// Owns the coding tables along with the kernel, because every run binds the same four buffers
// again.
class OpenCLEncoderContextModeler final : public DeviceEncoderContextModeler {
 public:
  explicit OpenCLEncoderContextModeler(OpenCLObjectFactory& objects);

  void run(const Arguments&, const BufferTable&, DeviceTaskQueue&) override;

 private:
  ProgramKernel modeler_;
  Owned<DeviceBuffer> signCoding_;
  Owned<DeviceBuffer> llZeroCoding_;
  Owned<DeviceBuffer> hlZeroCoding_;
  Owned<DeviceBuffer> hhZeroCoding_;
};

class OpenCLEncoderMQCoder final : public DeviceEncoderMQCoder {
 public:
  explicit OpenCLEncoderMQCoder(OpenCLObjectFactory& objects);

  void run(const Arguments&, const BufferTable&, DeviceTaskQueue&) override;

 private:
  ProgramKernel coder_;
  // Uploaded once by the constructor and bound as the first parameter of every run.
  Owned<DeviceBuffer> states_;
};

// Takes a bare CodeblockRange instead of an Arguments structure, since it needs neither
// coefficients nor codewords.
class OpenCLEncoderNonConvexTruncationPointsRemoval final
    : public DeviceEncoderNonConvexTruncationPointsRemoval {
 public:
  explicit OpenCLEncoderNonConvexTruncationPointsRemoval(OpenCLObjectFactory& objects);

  void run(const CodeblockRange&, const BufferTable&, DeviceTaskQueue&) override;

 private:
  ProgramKernel removal_;
};

class OpenCLEncoderCompactor final : public DeviceEncoderCompactor {
 public:
  explicit OpenCLEncoderCompactor(OpenCLObjectFactory& objects);

  void run(const Arguments&, const BufferTable&, DeviceTaskQueue&) override;

 private:
  // Must stay declared before the two kernels: they are constructed from it, and members are
  // initialized in order of declaration. Destruction runs the other way, so the kernels go before
  // their program.
  OpenCLProgram program_;
  OpenCLKernel initialization_;
  OpenCLKernel compactor_;
};

}  // namespace velzo::j2k::enc::device::OpenCL
