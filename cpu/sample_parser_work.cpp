/*
 * Converts input samples into coefficients, strip by strip, straight into the buffers of the
 * consumers. After reset, init takes a group of tile-components that have to be parsed together,
 * and scheduleStrip is then called once per strip until allStripsDone. It sizes the strip by the
 * consumer with the least room and arms this work, whose parts each convert a share of the rows.
 * The position in the input lives in stripRow_, which moves on only when the next strip is
 * scheduled.
 */
#include "cpu/sample_parser_work.h"

#include "cpu/samples/v210.h"

namespace velzo::j2k::enc::cpu {
namespace {

constexpr uint32_t kStepsPerStrip = 2;
constexpr uint32_t kStepsBetweenGroups = 1000;
constexpr uint32_t kMaxParts = 8;

}  // namespace

// An empty group counts as done in allStripsDone. A zero nextStep_ tells init that no strip came
// before, so the first group starts at step 0.
void SampleParserWork::reset() {
  group_ = {};
  nextStep_ = 0;
}

// The span must not be empty. Samples in v210 are packed together, so they form a joint group even
// without MCT. With MCT and four components, 0 to 2 form the first group and component 3 is parsed
// alone.
size_t SampleParserWork::groupSize(std::span<const TileComponentRecord> tileComponents) const {
  const CommonSettings& settings = context_.image().settings();
  const uint16_t first = tileComponents.front().component;
  const size_t count = tileComponents.size();
  if (settings.isV210()) {
    if (first != 0) {
      fail(ErrorCode::InvalidState, "Cannot parse samples in v210 format starting at component #",
           first, ".");
    }
    if (count < kJointComponents) {
      fail(ErrorCode::InvalidState, "Cannot parse samples in v210 format when only ", count,
           " components are provided.");
    }
    return kJointComponents;
  }
  if (!settings.data().mct || first != 0) return 1;
  if (count < kJointComponents) {
    fail(ErrorCode::InvalidState, "Cannot parse samples when MCT is enabled but only ", count,
         " components are provided.");
  }
  return kJointComponents;
}

size_t SampleParserWork::init(std::span<const TileComponentRecord> tileComponents) {
  // If the group before took 5 strips, nextStep_ is 10 and this group starts at step 1010.
  if (nextStep_ != 0) nextStep_ += kStepsBetweenGroups;
  // Both have to be 0, as scheduleStrip adds the rows of the previous strip before it starts a new
  // one.
  stripRow_ = stripRows_ = 0;
  group_ = std::span(components_).first(groupSize(tileComponents));
  input_ = context_.image().acquireInputSamples(context_.task().holder).data;

  const CommonSettings& settings = context_.image().settings();
  for (size_t index = 0; index < group_.size(); ++index) {
    const TileComponentRecord& record = tileComponents[index];
    // Only a pointer is kept, so the records must stay in place until the group is done.
    group_[index].tileComponent = &record;
    group_[index].origin = inputOrigin(settings, record.area, record.component);
    group_[index].consumer.init(context_, context_.highestResolution(record));
  }
  return group_.size();
}

bool SampleParserWork::allStripsDone() const {
  return std::all_of(group_.begin(), group_.end(),
                     [](const ParserComponent& component) { return component.consumer->isDone(); });
}

// Call it only while allStripsDone() is false: a consumer that is done misses 0 rows, which would
// make the strip empty.
void SampleParserWork::scheduleStrip(Work& join, BlockEncoderPool& blockEncoders) {
  stripRow_ += stripRows_;
  stripRows_ = UINT32_MAX;
  uint64_t width = 0;
  for (ParserComponent& component : group_) {
    // The smallest request wins. If the consumers miss 40, 40 and 24 rows, the strip has 24, and
    // the first two still lack 16 afterwards. The targets are fetched here, before acceptRows lets
    // the consumers move on.
    const auto [missing, target] = component.consumer->rowsNeeded();
    component.target = target;
    stripRows_ = std::min(stripRows_, missing);
    width += component.tileComponent->area.width();
  }

  const StripSchedule strip{nextStep_, join, blockEncoders};
  nextStep_ += kStepsPerStrip;
  // There are never more parts than rows: 5 rows make 5 parts, 20 rows make 8. The width is summed
  // in 64 bits, so the product is not cut to 32.
  arm(strip.step, width * stripRows_, std::min(stripRows_, kMaxParts));
  for (ParserComponent& component : group_) {
    component.consumer->acceptRows(strip, *this, stripRows_);
  }
}

void SampleParserWork::runPart(uint32_t part) {
  const uint32_t first = shareBegin(part, stripRows_);
  // A part ends where the next one begins, by the same formula, so the parts neither overlap nor
  // leave gaps.
  const uint32_t count = shareBegin(part + 1, stripRows_) - first;
  context_.image().settings().isV210() ? parseV210Rows(first, count) : parseRows(first, count);
}

void SampleParserWork::parseV210Rows(uint32_t first, uint32_t count) const {
  const CommonSettings& settings = context_.image().settings();
  std::array<V210Component, kJointComponents> targets;
  for (size_t index = 0; index < group_.size(); ++index) {
    const TileComponentRecord& record = *group_[index].tileComponent;
    targets[index] = {group_[index].target.from(first), record.area.width(),
                      settings.getSampleUpshift(record.component)};
  }
  // One pitch serves all components because they share the packed rows. It is added to a byte
  // pointer, so strideY counts bytes here, whereas SampleCursor scales it by the container size.
  const auto pitch = static_cast<size_t>(settings.data().componentFormats[0].strideY);
  parseV210(input_ + (stripRow_ + first) * pitch, pitch, count, group_[0].tileComponent->reversible,
            targets);
}

void SampleParserWork::parseRows(uint32_t first, uint32_t count) const {
  const CommonSettings& settings = context_.image().settings();
  std::array<SampleCursor, kJointComponents> cursors;
  for (size_t index = 0; index < group_.size(); ++index) {
    const ParserComponent& entry = group_[index];
    const uint16_t component = entry.tileComponent->component;
    // The input position counts from the start of the component, but the target already points at
    // the strip's first row. With origin.y 0, stripRow_ 64 and first 8, input row 72 goes to
    // target row 8.
    cursors[index] = {
        input_, settings.data().componentFormats[component], settings.getSampleUpshift(component),
        Point{entry.origin.x, entry.origin.y + stripRow_ + first}, entry.target.from(first)};
  }

  const TileComponentRecord& record = *group_[0].tileComponent;
  // Packed v210 groups never get here, so a joint group means MCT. The first record's width and
  // reversibility stand for the whole group.
  SampleKernels::Parser* const parse =
      group_.size() == 1
          ? (record.reversible ? kernels_.parseComponentInt : kernels_.parseComponentFloat)
          : (record.reversible ? kernels_.parseComponentsRct : kernels_.parseComponentsIct);
  parse(cursors.data(), {record.area.width(), count});
}

void SampleParserWork::describe(BufferStream& text) const { describeStep(text << "SamplesParser"); }

}  // namespace velzo::j2k::enc::cpu
