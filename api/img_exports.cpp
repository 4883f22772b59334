// The C interface of images.

#include "api/encoder_context.h"
#include "api/encoder_image.h"
#include "common/api_call.h"
#include "config/encoder_config.h"

using namespace velzo::j2k::enc;
using namespace velzo::j2k::enc::api;
using namespace velzo::common;

namespace {

template <class Callback, class Release>
int setSamplesCallback(const char* function, velzo_j2k_enc_img* img, Callback callback,
                       Release release_callback) {
  return apiCall(function, {img, callback, release_callback}, [&] {
    auto& image = CHECK_HANDLE(img);
    CHECK_NOT_NULL(callback);
    image.setSamplesCallback(callback, release_callback);
  });
}

// True if it is done, false if it has failed.
bool checkFinished(const Image& image) {
  if (!image.isFinished()) fail(ErrorCode::InvalidState, "Image wasn't encoded yet.");
  return image.state() == ImageState::Done;
}

}  // namespace

int velzo_j2k_enc_img_create(velzo_j2k_enc_ctx* ctx, velzo_j2k_enc_img** img) {
  return apiCall(__func__, {ctx, img}, [&] {
    auto& context = CHECK_HANDLE(ctx);
    CHECK_NOT_NULL(img);
    *img = EncoderImage::create(context);
  });
}

int velzo_j2k_enc_img_destroy(velzo_j2k_enc_img* img) {
  return apiCall(__func__, {img}, [&] {
    auto& image = CHECK_HANDLE(img);
    image.context().queue().remove(image);
  });
}

int velzo_j2k_enc_img_set_samples(velzo_j2k_enc_img* img, const void* samples, size_t samples_size,
                                  velzo_j2k_enc_samples_release_callback release_callback) {
  return apiCall(__func__, {img, samples, samples_size, release_callback}, [&] {
    auto& image = CHECK_HANDLE(img);
    CHECK_NOT_NULL(samples);
    CHECK_NON_ZERO(samples_size);
    const MemoryKind kind = image.context().kindOfHostSamples(samples);
    image.setSamples({static_cast<const uint8_t*>(samples), samples_size, kind}, release_callback);
  });
}

int velzo_j2k_enc_img_set_samples_cuda(
    velzo_j2k_enc_img* img, int32_t device_id, const void* samples, size_t samples_size,
    velzo_j2k_enc_samples_release_cuda_callback release_callback) {
  return apiCall(__func__, {img, device_id, samples, samples_size, release_callback}, [&] {
    auto& image = CHECK_HANDLE(img);
    CHECK_NOT_NULL(samples);
    CHECK_NON_ZERO(samples_size);
    image.context().checkCudaDevice(
        device_id,
        "Cannot configure input samples in CUDA buffer because argument 'device_id' doesn't match "
        "the configured CUDA device in encoder.");
    image.setSamples({static_cast<const uint8_t*>(samples), samples_size, MemoryKind::CudaDevice},
                     release_callback);
  });
}

int velzo_j2k_enc_img_set_samples_opencl(
    velzo_j2k_enc_img* img, velzo_j2k_enc_cl_mem samples, size_t samples_size,
    velzo_j2k_enc_samples_release_opencl_callback release_callback) {
  return apiCall(__func__, {img, samples, samples_size, release_callback}, [&] {
    auto& image = CHECK_HANDLE(img);
    CHECK_NOT_NULL(samples);
    CHECK_NON_ZERO(samples_size);
    image.context().checkClContext(
        device::OpenCL::getClMemContext(samples),
        "Cannot configure input samples in OpenCL buffer because the OpenCL context of buffer "
        "doesn't match the configured OpenCL context in encoder");
    image.setSamples({reinterpret_cast<uint8_t*>(samples), samples_size, MemoryKind::OpenClDevice},
                     release_callback);
  });
}

int velzo_j2k_enc_img_set_samples_callback(
    velzo_j2k_enc_img* img, velzo_j2k_enc_samples_callback callback,
    velzo_j2k_enc_samples_release_callback release_callback) {
  return setSamplesCallback(__func__, img, callback, release_callback);
}

int velzo_j2k_enc_img_set_samples_callback_cuda(
    velzo_j2k_enc_img* img, velzo_j2k_enc_samples_cuda_callback callback,
    velzo_j2k_enc_samples_release_cuda_callback release_callback) {
  return setSamplesCallback(__func__, img, callback, release_callback);
}

int velzo_j2k_enc_img_set_samples_callback_opencl(
    velzo_j2k_enc_img* img, velzo_j2k_enc_samples_opencl_callback callback,
    velzo_j2k_enc_samples_release_opencl_callback release_callback) {
  return setSamplesCallback(__func__, img, callback, release_callback);
}

int velzo_j2k_enc_img_get_samples_buffer(velzo_j2k_enc_img* img, size_t samples_buffer_size,
                                         void** samples_buffer) {
  return apiCall(__func__, {img, samples_buffer_size, samples_buffer}, [&] {
    auto& image = CHECK_HANDLE(img);
    CHECK_NON_ZERO(samples_buffer_size);
    CHECK_NOT_NULL(samples_buffer);
    *samples_buffer = image.getSamplesBuffer(samples_buffer_size);
  });
}

int velzo_j2k_enc_img_set_cstream_buffer(velzo_j2k_enc_img* img, void* cstream_buffer,
                                         size_t cstream_buffer_size) {
  return apiCall(__func__, {img, cstream_buffer, cstream_buffer_size}, [&] {
    auto& image = CHECK_HANDLE(img);
    CHECK_NOT_NULL(cstream_buffer);
    CHECK_NON_ZERO(cstream_buffer_size);
    image.setCodestreamBuffer({static_cast<uint8_t*>(cstream_buffer), cstream_buffer_size});
  });
}

int velzo_j2k_enc_img_set_cstream_callback(velzo_j2k_enc_img* img,
                                           velzo_j2k_enc_cstream_callback callback) {
  return apiCall(__func__, {img, callback}, [&] {
    auto& image = CHECK_HANDLE(img);
    CHECK_NOT_NULL(callback);
    image.setCodestreamCallback(callback);
  });
}

int velzo_j2k_enc_img_encode(velzo_j2k_enc_img* img, velzo_j2k_enc_cfg* cfg) {
  return apiCall(__func__, {img, cfg}, [&] {
    auto& image = CHECK_HANDLE(img);
    image.encode(CHECK_HANDLE(cfg));
  });
}

int velzo_j2k_enc_img_get_status(velzo_j2k_enc_img* img, uint32_t blocking, int* img_status) {
  return apiCall(__func__, {img, blocking, img_status}, [&] {
    auto& image = CHECK_HANDLE(img);
    const bool wait = CHECK_FLAG(blocking);
    CHECK_NOT_NULL(img_status);
    if (wait) image.waitUntilFinished();
    *img_status = image.isFinished() ? image.status() : VELZO_J2K_ENC_IMG_STATUS_UNFINISHED;
  });
}

int velzo_j2k_enc_img_get_error(velzo_j2k_enc_img* img, const char** error) {
  return apiCall(__func__, {img, error}, [&] {
    auto& image = CHECK_HANDLE(img);
    CHECK_NOT_NULL(error);
    if (checkFinished(image)) {
      fail(ErrorCode::InvalidState, "Image was succesfully encoded and thus no error exists.");
    }
    *error = image.error().message();
  });
}

int velzo_j2k_enc_img_get_cstream(velzo_j2k_enc_img* img, void** cstream, size_t* cstream_size) {
  return apiCall(__func__, {img, cstream, cstream_size}, [&] {
    auto& image = CHECK_HANDLE(img);
    CHECK_NOT_NULL(cstream_size);
    if (!checkFinished(image)) {
      fail(ErrorCode::InvalidState, "Image wasn't succesfully encoded (", image.error().message(),
           ").");
    }
    if (cstream) *cstream = image.getOutputCodestream().data();
    *cstream_size = image.getOutputCodestream().size();
  });
}

int velzo_j2k_enc_img_allocate_custom_data(velzo_j2k_enc_img* img, size_t custom_data_size,
                                           void** custom_data) {
  return apiCall(__func__, {img, custom_data_size, custom_data}, [&] {
    auto& image = CHECK_HANDLE(img);
    CHECK_NON_ZERO(custom_data_size);
    CHECK_NOT_NULL(custom_data);
    *custom_data = image.allocateCustomData(custom_data_size);
  });
}

int velzo_j2k_enc_img_get_custom_data(velzo_j2k_enc_img* img, void** custom_data, size_t* size) {
  return apiCall(__func__, {img, custom_data, size}, [&] {
    auto& image = CHECK_HANDLE(img);
    CHECK_NOT_NULL(custom_data);
    const CustomData::View custom = image.customData().view();
    *custom_data = custom.data;
    if (size) *size = custom.size;
  });
}
