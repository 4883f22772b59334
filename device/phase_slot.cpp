/*
 * Keeps the book of a batch while images and tasks are added to it. Images, tasks and components
 * lie in three flat lists, and an item finds its own part by the index at which that begins.
 * mark() notes how far the slot has come, planTaskInput() adds staging requests, and rollback()
 * takes back what was added since.
 */
#include "device/phase_slot.h"

namespace velzo::j2k::enc::device {
namespace {

template <class T>
void truncate(Vector<T>& items, size_t count) noexcept {
  while (items.size() > count) items.pop_back();
}

}  // namespace

PhaseSlot::PhaseSlot(DeviceObjectFactory& factory)
    : images(factory.allocator()),
      tasks(factory.allocator()),
      components(factory.allocator()),
      input(factory.createHostPinnedBuffer(), factory.allocator()),
      bands(factory.createHostPinnedBuffer()),
      codeblocks(factory.createHostPinnedBuffer()),
      truncationPoints(factory.createHostPinnedBuffer()),
      layerTable(factory.createHostPinnedBuffer()),
      precincts(factory.createHostPinnedBuffer()),
      states(factory.createHostPinnedBuffer()),
      precinctRanks(factory.allocator()) {}

std::span<const TaskWork> PhaseSlot::tasksOf(const ImageWork& image) const {
  // An image's start holds the count of images before it, which is its own index. With task starts
  // at 0 and 3 among 5 tasks, two images have 3 and 2.
  const size_t next = image.start.images + 1;
  const size_t end = next < images.size() ? images[next].start.tasks : tasks.size();
  return std::span(tasks).subspan(image.start.tasks, end - image.start.tasks);
}

bool PhaseSlot::hasAllTasks(const ImageWork& image) const {
  return tasksOf(image).size() == image.image->taskCount();
}

std::span<TileComponent> PhaseSlot::componentsOf(const TaskWork& work) {
  return std::span(components).subspan(work.firstComponent, work.task->componentCount);
}

void PhaseSlot::planTaskInput(TileComponent& component) {
  const ImageWork& image = images[component.image];
  component.rows = component.plan.nextInputRows();
  // A ticket of the previous pass must not outlive it: the formatter takes the rows for staged
  // whenever one is present.
  component.stagedRows.reset();
  if (image.userSamples || image.wholeInput || !component.hasInput()) return;
  component.stagedRows =
      input.requestSamples(image.hostSamples(), component.rowsFormat(), component.rowsSize());
}

SlotMark PhaseSlot::mark() const {
  return {images.size(), tasks.size(), components.size(), input.nextTicket(), sizes, gpuEligible};
}

void PhaseSlot::rollback(SlotMark mark) noexcept {
  truncate(images, mark.images);
  truncate(tasks, mark.tasks);
  truncate(components, mark.components);
  input.withdrawFrom(mark.ticket);
  sizes = mark.sizes;
  gpuEligible = mark.gpuEligible;
}

void PhaseSlot::reset() noexcept {
  // A default mark describes an empty slot. The records below need their own clearing, as
  // rollback() leaves them alone.
  rollback({});
  largeImageMode = false;
  bands.clear();
  codeblocks.clear();
  truncationPoints.clear();
  layerTable.clear();
  precincts.clear();
  states.clear();
  rateBinsCount = 0;
  output.reset();
}

}  // namespace velzo::j2k::enc::device
