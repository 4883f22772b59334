#include "api/encoder_image.h"

#include "api/encoder_context.h"
#include "config/encoder_config.h"

namespace velzo::j2k::enc::api {
namespace {

constexpr const char* kSamplesAreFixed = "Cannot configure image input samples.";

}  // namespace

velzo_j2k_enc_img* EncoderImage::create(EncoderContext& context) {
  velzo_j2k_enc_img* handle = makeOwned<velzo_j2k_enc_img>(context.allocator(), context).release();
  context.imageCreated();
  handle->object().logger().info("New instance of encoder image was created.");
  return handle;
}

EncoderImage::EncoderImage(velzo_j2k_enc_img* handle, EncoderContext& context)
    : Image(context.pools(), ObjectLogger(context.handle(), handle)),
      handle_(handle),
      context_(context),
      dataHandler_(context, customData()) {}

void EncoderImage::destroy() noexcept {
  logger().info("Destroying image.");
  EncoderContext& context = context_;
  destroyWithAllocator(context.allocator(), handle_);
  context.imageDestroyed();
}

void EncoderImage::setSamples(const InputSamples& samples, ReleaseCallback release) {
  ensureConfigurable(kSamplesAreFixed);
  dataHandler_.setReleaseCallback(release);
  input_.setSamples(samples, dataHandler_);
}

void EncoderImage::setSamplesCallback(SamplesCallback callback, ReleaseCallback release) {
  ensureConfigurable("Cannot configure callback for image input samples.");
  dataHandler_.setSamplesCallback(callback);
  dataHandler_.setReleaseCallback(release);
  input_.setCallback(dataHandler_, dataHandler_);
}

void* EncoderImage::getSamplesBuffer(size_t size) {
  ensureConfigurable(kSamplesAreFixed);
  return input_.allocateFromPool(pools_, size);
}

void EncoderImage::setCodestreamBuffer(std::span<uint8_t> buffer) {
  ensureConfigurable("Cannot configure buffer for image output codestream.");
  output_.setUserBuffer(buffer);
}

void EncoderImage::setCodestreamCallback(velzo_j2k_enc_cstream_callback callback) {
  ensureConfigurable("Cannot configure callback for image output codestream buffer.");
  dataHandler_.setCodestreamCallback(callback);
  output_.setCallback(dataHandler_);
}

// The image may be gone, and its configuration with it, as soon as it is queued. So the snapshot is
// taken first, and the configuration is not locked beyond that.
void EncoderImage::encode(EncoderConfig& config) {
  PreparedSettings settings = config.getPreparedSettings();
  context_.customData().check();
  customData().check();
  const Rect& area = settings->data().imageArea;
  logger().info("Image (", area.width(), "x", area.height(),
                ") was requested to be encoded (encoding configuration ",
                static_cast<const void*>(settings.get()), ").");
  context_.queue().add(*this, std::move(settings));
}

}  // namespace velzo::j2k::enc::api
