// The text that describes a prepared snapshot in the log.
#include "config/encoder_settings.h"
#include "config/number_text.h"

namespace velzo::j2k::enc::common {
namespace {

constexpr int kQuantizationDecimals = 5;

const char* yesNo(bool value) { return value ? "yes" : "no"; }

// Each line is bounded, but with thousands of components the whole is not.
class DumpWriter {
 public:
  explicit DumpWriter(const HostAllocatorCallbacks& allocator) : text_(allocator) {}

  // Formats the pieces into one bounded line and appends its characters, so a long text has to be
  // split over several calls.
  template <class... Pieces>
  void write(const Pieces&... pieces) {
    const LogLine line(pieces...);
    for (char character : line.view()) text_.append(character);
  }

  // The line break comes first, so the caller can go on writing on the same line.
  template <class... Pieces>
  void key(const char* name, const Pieces&... value) {
    write("\n    ", name, ": ", value...);
  }

  // Nothing for an empty list.
  template <class List>
  void list(const char* name, const List& entries) {
    if (entries.empty()) return;
    write("\n    ", name, "s:");
    for (size_t index = 0; index < entries.size(); ++index) {
      // Two tile parts give the heading tile-parts: and below it the lines tile-part#0 (...) and
      // tile-part#1 (...). The element type selects the overload of entry.
      write("\n        ", name, "#", index, " (");
      entry(entries[index]);
      write(")");
    }
  }

  // To be called once, after the last write, as a second call would append another zero. The
  // result refers to this writer's own buffer, so it must be copied before the writer is
  // destroyed.
  const NamedBuffer<char>& finish() {
    text_.append('\0');
    return text_;
  }

 private:
  // Five short writes keep each piece within the bound of a line.
  void entry(const ComponentFormat& format) {
    write("data-type: ", dataTypeName(format.dataType), ", offset: ", format.offset);
    write(", stride-x: ", format.strideX, ", stride-y: ", format.strideY);
    write(", bitdepth: ", format.bitDepth, ", shift: ", format.bitShift);
    write(", signed: ", yesNo(format.isSigned));
    write(", sampling: ", format.samplingFactorX, "x", format.samplingFactorY);
  }

  void entry(const ProgressionOrderVolume& volume) {
    write(progressionOrderName(volume.progressionOrder), ", ");
    componentsAndResolutions(volume);
    write(", layer-end: ", volume.layerEnd);
  }

  // Shows the masks as given, so 0 stands for all. Limits that validation folded into sharedLimits
  // do not appear.
  void entry(const RateControlVolume& volume) {
    write("comp-mask: ", volume.componentMask, ", res-mask: ", volume.resolutionMask);
    write(", layer: ", volume.layer, ", limit: ", volume.rateBytes, " bytes");
  }

  void entry(const TilePartVolume& volume) {
    componentsAndResolutions(volume);
    write(", layer-begin: ", volume.layerBegin, ", layer-end: ", volume.layerEnd);
  }

  // Gives the length alone; the text may be far longer than a line and has no terminator.
  void entry(const Comment& comment) { write(comment.size(), " bytes"); }

  template <class Volume>
  void componentsAndResolutions(const Volume& volume) {
    write("comp-begin: ", volume.componentBegin, ", comp-end: ", volume.componentEnd);
    write(", res-begin: ", volume.resolutionBegin, ", res-end: ", volume.resolutionEnd);
  }

  NamedBuffer<char> text_;
};

void dumpImage(DumpWriter& dump, const CommonSettings& settings) {
  const EncoderSettingsData& data = settings.data();
  // Without a named layout, dumpLists shows the component formats instead. The test also keeps
  // None away from samplesFormatName, which would refuse it.
  if (data.samplesFormatType != SamplesFormatType::None) {
    dump.key("samples-format", samplesFormatName(data.samplesFormatType));
  }
  const Rect& area = data.imageArea;
  dump.key("image-size", area.width(), "x", area.height());
  if (area.origin() != Point{}) dump.key("image-origin", area.x0, ",", area.y0);
  // A size of 0 on both axes means a single tile, and then the tile origin is left out too. With 0
  // on one axis, both numbers are shown.
  if (data.tileSize != Size{}) {
    const Point origin = data.tileOrigin;
    dump.key("tile-size", data.tileSize.width, "x", data.tileSize.height);
    if (origin != Point{}) dump.key("tile-origin", origin.x, ",", origin.y);
  }
  dump.key("comp-count", settings.getComponentCount());
}

void dumpCoding(DumpWriter& dump, const EncoderSettingsData& data) {
  dump.key("lossless", yesNo(data.lossless));
  dump.key("resolutions", data.resolutionCount);
  dump.key("codeblock-size", data.codeblockSize.width, "x", data.codeblockSize.height);
  dump.key("precinct-size", data.precinctSize.width, "x", data.precinctSize.height);
  dump.key("layers", data.layerCount);
  // Either this line or the list of progression volumes in dumpLists describes the order,
  // depending on the same flag.
  if (data.defaultProgressionAdded) {
    dump.key("progression", progressionOrderName(data.progressionOrder));
  }
  dump.key("mct", yesNo(data.mct));
  // A lossless snapshot gets neither of these lines, though dumpLists still shows any rate limits
  // it has.
  if (!data.lossless) {
    dump.key("quantization", NumberText::fixed(data.quantization, kQuantizationDecimals).view());
    if (!data.rateControlVolumes.empty()) dump.key("fast-mode-rate-hint", data.fastMode);
  }
  if (data.signalledBitDepth != 0) dump.key("signalized-bitdepth", data.signalledBitDepth);
  dump.key("sop", yesNo(data.sop));
  dump.key("eph", yesNo(data.eph));
  dump.key("tlm", yesNo(data.tlm));
  dump.key("guard-bits", data.guardBits);
  dump.key("capabilities", data.capabilities);
}

void dumpLists(DumpWriter& dump, const EncoderSettingsData& data) {
  // With a named layout the formats follow from its name and the image size, so the samples-format
  // line is enough.
  if (data.samplesFormatType == SamplesFormatType::None) {
    dump.list("component-format", data.componentFormats);
  }
  if (!data.defaultProgressionAdded) dump.list("progression-volume", data.progressionOrderVolumes);
  dump.list("rate-volume", data.rateControlVolumes);
  dump.list("tile-part", data.tileParts);
  dump.list("comment", data.comments);
}

}  // namespace

// Builds the text on the first call and returns the stored one afterwards. The pointer leads into
// dumpText_, so it holds only as long as this object lives and that buffer is unchanged.
const char* EncoderSettings::toString() {
  if (!prepared_) {
    fail(ErrorCode::InvalidState,
         "Cannot format encoder settings to string because it wasn't initialized yet.");
  }
  // A finished text has at least its terminator, so an empty buffer means that none has been
  // built.
  if (dumpText_.empty()) {
    DumpWriter dump(owner_.allocator);
    dump.write("Prepared encoding configuration ", static_cast<const void*>(this), ":");
    dump.key("profile", profileName_);
    dumpImage(dump, *this);
    dumpCoding(dump, data_);
    dumpLists(dump, data_);
    // Stored as the last step, so that a failure on the way leaves the buffer empty and the next
    // call starts afresh. This copies the text, since the writer ends with the block.
    dumpText_ = dump.finish();
  }
  return dumpText_.data();
}

}  // namespace velzo::j2k::enc::common
