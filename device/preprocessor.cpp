/*
 * Describes an image's components in the public C struct and hands them, with both buffer ranges,
 * to the backend's invoke(). The list is a member that is refilled for each image, so the span in
 * a Call holds only until the next preprocess(), and one object cannot serve two images at once.
 */
#include "device/preprocessor.h"

#include "engine/callback_scope.h"

namespace velzo::j2k::enc::device {

// The application's code reads this struct, so a change to its size or to the place of bit_depth
// stops the build.
static_assert(sizeof(ComponentParameters) == 56 && offsetof(ComponentParameters, bit_depth) == 32);

void DeviceEncoderPreprocessor::preprocess(const Image& image, const Range& source,
                                           const Range& target, DeviceTaskQueue& queue) {
  fillComponentParameters(image.settings());
  const Size size = image.settings().data().imageArea.size();
  const CallbackScope scope(CallbackScope::Kind::Image, image, nullptr);
  invoke({image.customData().view(), size, components_, source, target}, queue);
}

void DeviceEncoderPreprocessor::fillComponentParameters(const CommonSettings& settings) {
  components_.clear();
  for (const ComponentFormat& format : settings.data().componentFormats) {
    components_.append({.data_type = static_cast<uint32_t>(format.dataType),
                        .offset = format.offset,
                        .stride_x = format.strideX,
                        .stride_y = format.strideY,
                        .bit_depth = format.bitDepth,
                        .bit_shift = format.bitShift,
                        .is_signed = format.isSigned,
                        .sampling_factor_x = format.samplingFactorX,
                        .sampling_factor_y = format.samplingFactorY});
  }
}

}  // namespace velzo::j2k::enc::device
