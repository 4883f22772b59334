#include "device/cuda/modules/entry_points.h"
#include "device/kernels/mq_coder.h"

namespace velzo::j2k::enc::device::CUDA {

constexpr uint32_t kThreads = 128;

__constant__ uint32_t MQCoderPackedLUT[kMqEntries];

__global__ void __launch_bounds__(kThreads)
    MQCoder(uint8_t* output, const uint8_t* input, TruncationPoint* points, Codeblock* blocks,
            uint32_t count) {
  static __shared__ uint32_t memory[MQ_CODER_WORDS(kThreads)];
  codeDecisions(output, input, points, blocks, count, MQCoderPackedLUT, memory);
}

decltype(kMQCoder) kMQCoder = {"MQCoder", MQCoder, kThreads};

const void* mqCoderPackedLUTSymbol() { return MQCoderPackedLUT; }

}  // namespace velzo::j2k::enc::device::CUDA
