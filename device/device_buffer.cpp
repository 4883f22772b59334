/*
 * Checks ranges for device buffers and dumps their contents for inspection. A dump cuts the
 * selection to the buffer, copies it to host memory, and then prints it as hexadecimal or writes
 * the raw bytes to a file. A selection with nothing in it yields a line of explanation instead.
 */
#include "device/device_buffer.h"

#include <cinttypes>
#include <cstdio>

#include "common/memory/named_buffer.h"

namespace velzo::j2k::enc::device {
namespace {

constexpr size_t kDumpLineBytes = 16;

void printHexadecimal(std::span<const uint8_t> bytes) {
  for (size_t line = 0; line < bytes.size(); line += kDumpLineBytes) {
    std::printf("%08zX\t", line);
    for (uint8_t byte : bytes.subspan(line, std::min(kDumpLineBytes, bytes.size() - line))) {
      std::printf("%02X ", byte);
    }
    std::printf("\n");
  }
  std::printf("\n");
}

bool explainEmptyDump(FILE* output, uint64_t bufferSize) {
  if (bufferSize == 0) return std::fputs("Buffer is empty!\n", output) >= 0;
  return std::fprintf(output, "Dump selection out of buffer region (offset >= %" PRIu64 ")!\n",
                      bufferSize) >= 0;
}

}  // namespace

void DeviceBuffer::checkRange(const char* operation, uint64_t offset, uint64_t bytes) const {
  // The sum saturates, since a huge offset would otherwise wrap round to a small number and pass.
  // An empty range right at the end is accepted.
  if (saturatingAdd(offset, bytes) > size()) {
    fail(ErrorCode::InvalidArgument, className_, "::", operation, ": offset ", offset, " and size ",
         bytes, " points outside of device buffer with size ", size(), "!");
  }
}

void DeviceBuffer::dump(uint64_t offset, uint64_t bytes, const char* path, DeviceTaskQueue& queue) {
  ScratchBuffer<uint8_t> selection(HostAllocatorCallbacks{});
  // With a size of 100, offset 90 and 32 bytes asked for, 10 are left. An offset at or past the
  // end leaves 0 instead of wrapping.
  selection.resize(std::min(bytes, saturatingSub(size(), offset)));
  if (!selection.empty()) {
    if (selection.size() < bytes) {
      std::printf("Selection reaches out of buffer region and will be truncated to %zu Bytes\n",
                  selection.size());
    }
    // Has to block, because the bytes are read on the host right after.
    saveData(selection.data(), offset, selection.size(), queue, Blocking::Yes);
  }

  if (!path) {
    if (selection.empty()) {
      explainEmptyDump(stdout, size());
    } else {
      printHexadecimal(selection);
    }
    return;
  }

  const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "wb"), std::fclose);
  if (!file) {
    fail(ErrorCode::MissingPointer, "In ", className_, "::dump() - fopen() failed to open file: '",
         path, "' !");
  }
  if (selection.empty()) {
    if (explainEmptyDump(file.get(), size()) && std::fflush(file.get()) == 0) return;
    fail(ErrorCode::System, "In ", className_,
         "::dump() - fprintf() failed while writing into file '", path, "' !");
  }
  // Written as a single item, so a result of 1 means that all of it was taken. The flush brings
  // out errors that would otherwise appear only at fclose(), whose result is not looked at.
  if (std::fwrite(selection.data(), selection.size(), 1, file.get()) != 1 ||
      std::fflush(file.get()) != 0) {
    fail(ErrorCode::System, "In ", className_, "::dump() - fwrite() failed to write ",
         selection.size(), "Bytes into file '", path, "' !");
  }
}

}  // namespace velzo::j2k::enc::device
