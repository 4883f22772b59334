/*
 * Decodes a codestream held in memory with OpenJPEG and copies its samples into a Picture. The
 * library pulls its input through callbacks that openStream sets up over a Source, a read position
 * in the caller's bytes. Errors and warnings gather in one string, and any text in it fails the
 * decode even if every call succeeded.
 */
#include "tests/support/decoder.h"

#include <openjpeg.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

namespace velzo::test {
namespace {

template <auto Destroy>
struct Deleter {
  void operator()(auto* object) const { Destroy(object); }
};

using Codec = std::unique_ptr<opj_codec_t, Deleter<opj_destroy_codec>>;
using Stream = std::unique_ptr<opj_stream_t, Deleter<opj_stream_destroy>>;
using Image = std::unique_ptr<opj_image_t, Deleter<opj_image_destroy>>;

struct Source {
  std::span<const uint8_t> bytes;
  size_t position = 0;
};

Stream openStream(Source& source) {
  Stream stream(opj_stream_create(1 << 16, OPJ_TRUE));
  opj_stream_set_user_data(stream.get(), &source, nullptr);
  opj_stream_set_user_data_length(stream.get(), source.bytes.size());
  opj_stream_set_read_function(stream.get(), [](void* target, size_t size, void* data) {
    auto& [bytes, position] = *static_cast<Source*>(data);
    // The library takes a size of all ones as the end of the stream. The comparison also covers a
    // position that a skip has moved past the end, where the subtraction below would wrap around.
    // With 10 bytes and the position at 8, a request for 65536 copies 2.
    if (position >= bytes.size()) return SIZE_MAX;
    size = std::min(size, bytes.size() - position);
    std::copy_n(&bytes[position], size, static_cast<uint8_t*>(target));
    position += size;
    return size;
  });
  opj_stream_set_skip_function(stream.get(), [](OPJ_OFF_T distance, void* data) {
    static_cast<Source*>(data)->position += distance;
    return distance;
  });
  opj_stream_set_seek_function(stream.get(), [](OPJ_OFF_T position, void* data) -> OPJ_BOOL {
    static_cast<Source*>(data)->position = position;
    return OPJ_TRUE;
  });
  return stream;
}

Picture toPicture(const opj_image_t& image) {
  Picture picture;
  for (const opj_image_comp_t& component : std::span(image.comps, image.numcomps)) {
    if (!component.data) throw std::runtime_error("decoder: a component has no samples");
    // The samples are copied, so the picture outlives the image. Widening before the product
    // matters: 65536 by 65536 would give 0 in 32 bits.
    picture.push_back({component.w,
                       component.h,
                       component.prec,
                       component.sgnd != 0,
                       {component.data, component.data + size_t{component.w} * component.h}});
  }
  return picture;
}

}  // namespace

Picture decode(std::span<const uint8_t> codestream, DecodeOptions options) {
  std::string complaints;
  auto complain = [](const char* text, void* all) { *static_cast<std::string*>(all) += text; };
  const Codec codec(opj_create_decompress(OPJ_CODEC_J2K));
  opj_set_error_handler(codec.get(), complain, &complaints);
  opj_set_warning_handler(codec.get(), complain, &complaints);

  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  parameters.cp_layer = options.layers;

  // The stream keeps a pointer to this, so it has to be destroyed after the stream.
  Source source{codestream};
  const Stream stream = openStream(source);
  opj_image_t* header = nullptr;
  const bool opened = opj_setup_decoder(codec.get(), &parameters) &&
                      opj_decoder_set_strict_mode(codec.get(), OPJ_TRUE) &&
                      opj_read_header(stream.get(), codec.get(), &header);
  // Owns the header even if a later step fails. It is null if setup stopped early, and the test of
  // opened then keeps it from opj_decode.
  const Image image(header);
  const bool decoded = opened && opj_decode(codec.get(), stream.get(), image.get()) &&
                       opj_end_decompress(codec.get(), stream.get());
  if (!decoded || !complaints.empty()) throw std::runtime_error("decoder: " + complaints);
  return toPicture(*image);
}

}  // namespace velzo::test
