// The C interface of context configurations.

#include "api/context_config.h"
#include "common/api_call.h"
#include "device/cuda/cuda_backend.h"
#include "device/opencl/opencl_backend.h"

using namespace velzo::j2k::enc;
using namespace velzo::j2k::enc::api;
using namespace velzo::common;

namespace {

using DeviceName = char[255];

template <class Entries, class Entry>
void addEntry(Entries& entries, const Entry& entry, const char* what) {
  if (entries.full()) fail(ErrorCode::Unsupported, "Cannot add anymore ", what, ".");
  entries.push(entry);
}

void addOpenClEntry(ContextConfig& config, const OpenClEntry& entry) {
  if (!device::OpenCL::isPreferredClDevice(entry.device)) {
    DeviceName name;
    device::OpenCL::getOpenclDeviceName(entry.device, name);
    fail(ErrorCode::Unsupported, "OpenCL device ", name, " isn't supported.");
  }
  addEntry(config.openClDevices, entry, "OpenCL devices");
}

int refuseDeviceAllocator(const char* function, const char* backend, velzo_j2k_enc_ctx_cfg* ctx_cfg,
                          velzo_j2k_enc_allocate_callback allocate_callback,
                          velzo_j2k_enc_deallocate_callback deallocate_callback,
                          void* custom_data) {
  return apiCall(function, {ctx_cfg, allocate_callback, deallocate_callback, custom_data}, [&] {
    CHECK_HANDLE(ctx_cfg);
    CHECK_NOT_NULL(allocate_callback);
    CHECK_NOT_NULL(deallocate_callback);
    fail(ErrorCode::Unsupported, "Custom allocation of memory in ", backend,
         " device isn't supported yet.");
  });
}

}  // namespace

int velzo_j2k_enc_ctx_cfg_create(velzo_j2k_enc_ctx_cfg** ctx_cfg) {
  return apiCall(__func__, {ctx_cfg}, [&] {
    CHECK_NOT_NULL(ctx_cfg);
    *ctx_cfg = new velzo_j2k_enc_ctx_cfg;
    GlobalLogger().info("New instance of encoder context configuration (", *ctx_cfg,
                        ") was created.");
  });
}

int velzo_j2k_enc_ctx_cfg_destroy(velzo_j2k_enc_ctx_cfg* ctx_cfg) {
  return apiCall(__func__, {ctx_cfg}, [&] {
    CHECK_HANDLE(ctx_cfg);
    GlobalLogger().info("Destroying encoder context configuration (", ctx_cfg, ").");
    delete ctx_cfg;
  });
}

int velzo_j2k_enc_ctx_cfg_set_allocator(velzo_j2k_enc_ctx_cfg* ctx_cfg,
                                        velzo_j2k_enc_allocate_callback allocate_callback,
                                        velzo_j2k_enc_deallocate_callback deallocate_callback,
                                        void* custom_data) {
  return apiCall(__func__, {ctx_cfg, allocate_callback, deallocate_callback, custom_data}, [&] {
    auto& config = CHECK_HANDLE(ctx_cfg);
    CHECK_NOT_NULL(allocate_callback);
    CHECK_NOT_NULL(deallocate_callback);
    config.allocator = {allocate_callback, deallocate_callback, custom_data};
  });
}

int velzo_j2k_enc_ctx_cfg_set_allocator_cuda(velzo_j2k_enc_ctx_cfg* ctx_cfg,
                                             velzo_j2k_enc_allocate_callback allocate_callback,
                                             velzo_j2k_enc_deallocate_callback deallocate_callback,
                                             void* custom_data) {
  return refuseDeviceAllocator(__func__, "CUDA", ctx_cfg, allocate_callback, deallocate_callback,
                               custom_data);
}

int velzo_j2k_enc_ctx_cfg_set_allocator_opencl(
    velzo_j2k_enc_ctx_cfg* ctx_cfg, velzo_j2k_enc_allocate_callback allocate_callback,
    velzo_j2k_enc_deallocate_callback deallocate_callback, void* custom_data) {
  return refuseDeviceAllocator(__func__, "OpenCL", ctx_cfg, allocate_callback, deallocate_callback,
                               custom_data);
}

int velzo_j2k_enc_ctx_cfg_set_img_limit(velzo_j2k_enc_ctx_cfg* ctx_cfg, int32_t img_limit) {
  return apiCall(__func__, {ctx_cfg, img_limit}, [&] {
    auto& config = CHECK_HANDLE(ctx_cfg);
    CHECK_NON_NEGATIVE(img_limit);
    config.imageLimit = img_limit;
  });
}

int velzo_j2k_enc_ctx_cfg_add_cpu(velzo_j2k_enc_ctx_cfg* ctx_cfg, int32_t thread_count,
                                  uint64_t memory_limit, uint32_t img_limit) {
  return apiCall(__func__, {ctx_cfg, thread_count, memory_limit, img_limit}, [&] {
    auto& config = CHECK_HANDLE(ctx_cfg);
    if (thread_count != VELZO_J2K_ENC_THREADS_LENT) {
      CHECK_RANGE(thread_count, 0, kMaxCpuThreads);
      CHECK_RANGE(img_limit, 0, thread_count ? thread_count : kMaxCpuThreads);
    }
    if (memory_limit != 0) {
      fail(ErrorCode::InvalidArgument, "Memory limit for CPU encoder is not supported yet.");
    }
    addEntry(config.cpus, CpuEntry{thread_count, img_limit}, "CPU encoder");
  });
}

int velzo_j2k_enc_ctx_cfg_add_cpu_threads(velzo_j2k_enc_ctx_cfg* ctx_cfg, int32_t thread_count) {
  return apiCall(__func__, {ctx_cfg, thread_count}, [&] {
    auto& config = CHECK_HANDLE(ctx_cfg);
    CHECK_RANGE(thread_count, 0, kMaxCpuThreads);
    addEntry(config.cpus, CpuEntry{thread_count}, "CPU encoder");
  });
}

int velzo_j2k_enc_ctx_cfg_add_cuda_device(velzo_j2k_enc_ctx_cfg* ctx_cfg, int32_t device_id,
                                          uint64_t memory_limit, uint32_t tile_limit) {
  return apiCall(__func__, {ctx_cfg, device_id, memory_limit, tile_limit}, [&] {
    auto& config = CHECK_HANDLE(ctx_cfg);
    CHECK_NON_NEGATIVE(device_id);
    if (!device::CUDA::isCudaDeviceSupported(device_id)) {
      DeviceName name;
      device::CUDA::getCudaDeviceName(device_id, name);
      fail(ErrorCode::Unsupported, "CUDA device ", name, " isn't supported.");
    }
    addEntry(config.cudaDevices, CudaEntry{device_id, memory_limit, tile_limit}, "CUDA devices");
  });
}

int velzo_j2k_enc_ctx_cfg_add_opencl_device(velzo_j2k_enc_ctx_cfg* ctx_cfg,
                                            velzo_j2k_enc_cl_platform_id platform_id,
                                            velzo_j2k_enc_cl_device_id device_id,
                                            uint64_t memory_limit, uint32_t tile_limit) {
  return apiCall(__func__, {ctx_cfg, platform_id, device_id, memory_limit, tile_limit}, [&] {
    auto& config = CHECK_HANDLE(ctx_cfg);
    CHECK_NOT_NULL(platform_id);
    CHECK_NOT_NULL(device_id);
    addOpenClEntry(config, {nullptr, platform_id, device_id, memory_limit, tile_limit});
  });
}

int velzo_j2k_enc_ctx_cfg_add_opencl_device_for_context(velzo_j2k_enc_ctx_cfg* ctx_cfg,
                                                        velzo_j2k_enc_cl_context context,
                                                        velzo_j2k_enc_cl_device_id device_id,
                                                        uint64_t memory_limit,
                                                        uint32_t tile_limit) {
  return apiCall(__func__, {ctx_cfg, context, device_id, memory_limit, tile_limit}, [&] {
    auto& config = CHECK_HANDLE(ctx_cfg);
    CHECK_NOT_NULL(context);
    CHECK_NOT_NULL(device_id);
    addOpenClEntry(config, {context, nullptr, device_id, memory_limit, tile_limit});
  });
}

int velzo_j2k_enc_ctx_cfg_set_encoded_img_callback(velzo_j2k_enc_ctx_cfg* ctx_cfg,
                                                   velzo_j2k_enc_encoded_img_callback callback,
                                                   uint32_t preserve_order) {
  return apiCall(__func__, {ctx_cfg, callback, preserve_order}, [&] {
    auto& config = CHECK_HANDLE(ctx_cfg);
    config.preserveOrder = CHECK_FLAG(preserve_order);
    config.encodedImageCallback = callback;
  });
}

int velzo_j2k_enc_encoded_img_callback_enqueue_none(velzo_j2k_enc_ctx*, velzo_j2k_enc_img*, int) {
  return 0;
}

int velzo_j2k_enc_ctx_cfg_set_preprocessor_cuda(
    velzo_j2k_enc_ctx_cfg* ctx_cfg, velzo_j2k_enc_preprocessor_init_cuda_callback init_callback,
    velzo_j2k_enc_preprocessor_release_callback release_callback,
    velzo_j2k_enc_preprocessor_run_cuda_callback run_callback) {
  return apiCall(__func__, {ctx_cfg, init_callback, release_callback, run_callback}, [&] {
    auto& config = CHECK_HANDLE(ctx_cfg);
    CHECK_NOT_NULL(run_callback);
    config.cudaPreprocessor = {init_callback, release_callback, run_callback};
  });
}

int velzo_j2k_enc_ctx_cfg_set_preprocessor_opencl(
    velzo_j2k_enc_ctx_cfg* ctx_cfg, velzo_j2k_enc_preprocessor_init_opencl_callback init_callback,
    velzo_j2k_enc_preprocessor_release_callback release_callback,
    velzo_j2k_enc_preprocessor_run_opencl_callback run_callback) {
  return apiCall(__func__, {ctx_cfg, init_callback, release_callback, run_callback}, [&] {
    auto& config = CHECK_HANDLE(ctx_cfg);
    CHECK_NOT_NULL(run_callback);
    config.openClPreprocessor = {init_callback, release_callback, run_callback};
  });
}
