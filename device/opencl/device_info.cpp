/*
 * Reads the properties of a device into two maps, numbers by value and everything else as byte
 * arrays, and answers later questions from these alone. The constructor works through two tables:
 * standard properties, which must succeed, and vendor attributes, which may be refused. The
 * extension list is itself one of the standard properties and decides which of the later ones are
 * asked for, so it has to be read early. PlatformInfo holds the corresponding texts of a platform
 * and insists on each of them.
 */
#include "device/opencl/device_info.h"

#include "device/opencl/cl_error.h"

namespace velzo::j2k::enc::device::OpenCL {
namespace {

// The type sets how many bytes are asked for and which map takes the answer: U32 and U64 go to the
// numbers, Array to the byte arrays.
enum class Type { U32, U64, Array };
enum class Errors { Fail, Ignore };

struct Property {
  cl_device_info name;
  Type type;
  const char* extension = nullptr;  // Without which the property is not asked for.
};

// CL_DEVICE_EXTENSIONS must stay ahead of every entry that names an extension, because
// hasExtension() searches the text stored so far. If CL_DEVICE_HALF_FP_CONFIG came first, it would
// be skipped on every device. Properties that OpenCL defines as size_t are listed as U64.
constexpr Property kProperties[] = {
    {CL_DEVICE_ADDRESS_BITS, Type::U32},
    {CL_DEVICE_AVAILABLE, Type::U32},
    {CL_DEVICE_COMPILER_AVAILABLE, Type::U32},
    {CL_DEVICE_DOUBLE_FP_CONFIG, Type::U64},
    {CL_DEVICE_ENDIAN_LITTLE, Type::U32},
    {CL_DEVICE_ERROR_CORRECTION_SUPPORT, Type::U32},
    {CL_DEVICE_EXECUTION_CAPABILITIES, Type::U64},
    {CL_DEVICE_EXTENSIONS, Type::Array},
    {CL_DEVICE_GLOBAL_MEM_CACHE_SIZE, Type::U64},
    {CL_DEVICE_GLOBAL_MEM_CACHE_TYPE, Type::U32},
    {CL_DEVICE_GLOBAL_MEM_CACHELINE_SIZE, Type::U32},
    {CL_DEVICE_GLOBAL_MEM_SIZE, Type::U64},
    {CL_DEVICE_HALF_FP_CONFIG, Type::U64, "cl_khr_fp16"},
    {CL_DEVICE_HOST_UNIFIED_MEMORY, Type::U32},
    {CL_DEVICE_IMAGE_SUPPORT, Type::U32},
    {CL_DEVICE_IMAGE2D_MAX_HEIGHT, Type::U64},
    {CL_DEVICE_IMAGE2D_MAX_WIDTH, Type::U64},
    {CL_DEVICE_IMAGE3D_MAX_DEPTH, Type::U64},
    {CL_DEVICE_IMAGE3D_MAX_HEIGHT, Type::U64},
    {CL_DEVICE_IMAGE3D_MAX_WIDTH, Type::U64},
    {CL_DEVICE_LOCAL_MEM_SIZE, Type::U64},
    {CL_DEVICE_LOCAL_MEM_TYPE, Type::U32},
    {CL_DEVICE_MAX_CLOCK_FREQUENCY, Type::U32},
    {CL_DEVICE_MAX_COMPUTE_UNITS, Type::U32},
    {CL_DEVICE_MAX_CONSTANT_ARGS, Type::U32},
    {CL_DEVICE_MAX_CONSTANT_BUFFER_SIZE, Type::U64},
    {CL_DEVICE_MAX_MEM_ALLOC_SIZE, Type::U64},
    {CL_DEVICE_MAX_PARAMETER_SIZE, Type::U64},
    {CL_DEVICE_MAX_READ_IMAGE_ARGS, Type::U32},
    {CL_DEVICE_MAX_SAMPLERS, Type::U32},
    {CL_DEVICE_MAX_WORK_GROUP_SIZE, Type::U64},
    {CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS, Type::U32},
    {CL_DEVICE_MAX_WRITE_IMAGE_ARGS, Type::U32},
    {CL_DEVICE_MEM_BASE_ADDR_ALIGN, Type::U32},
    {CL_DEVICE_MIN_DATA_TYPE_ALIGN_SIZE, Type::U32},
    {CL_DEVICE_NATIVE_VECTOR_WIDTH_CHAR, Type::U32},
    {CL_DEVICE_NATIVE_VECTOR_WIDTH_SHORT, Type::U32},
    {CL_DEVICE_NATIVE_VECTOR_WIDTH_INT, Type::U32},
    {CL_DEVICE_NATIVE_VECTOR_WIDTH_LONG, Type::U32},
    {CL_DEVICE_NATIVE_VECTOR_WIDTH_FLOAT, Type::U32},
    {CL_DEVICE_NATIVE_VECTOR_WIDTH_DOUBLE, Type::U32},
    {CL_DEVICE_NATIVE_VECTOR_WIDTH_HALF, Type::U32},
    {CL_DEVICE_PLATFORM, Type::U64},
    {CL_DEVICE_PREFERRED_VECTOR_WIDTH_CHAR, Type::U32},
    {CL_DEVICE_PREFERRED_VECTOR_WIDTH_SHORT, Type::U32},
    {CL_DEVICE_PREFERRED_VECTOR_WIDTH_INT, Type::U32},
    {CL_DEVICE_PREFERRED_VECTOR_WIDTH_LONG, Type::U32},
    {CL_DEVICE_PREFERRED_VECTOR_WIDTH_FLOAT, Type::U32},
    {CL_DEVICE_PREFERRED_VECTOR_WIDTH_DOUBLE, Type::U32},
    {CL_DEVICE_PREFERRED_VECTOR_WIDTH_HALF, Type::U32},
    {CL_DEVICE_PROFILING_TIMER_RESOLUTION, Type::U64},
    {CL_DEVICE_QUEUE_PROPERTIES, Type::U64},
    {CL_DEVICE_SINGLE_FP_CONFIG, Type::U64},
    {CL_DEVICE_TYPE, Type::U64},
    {CL_DEVICE_VENDOR_ID, Type::U32},
    {CL_DEVICE_MAX_WORK_ITEM_SIZES, Type::Array},
    {CL_DEVICE_NAME, Type::Array},
    {CL_DEVICE_OPENCL_C_VERSION, Type::Array},
    {CL_DEVICE_PROFILE, Type::Array},
    {CL_DEVICE_VENDOR, Type::Array},
    {CL_DEVICE_VERSION, Type::Array},
    {CL_DRIVER_VERSION, Type::Array},
};

// The vendors number their attributes consecutively. A driver may refuse any of them.
struct AttributeRange {
  const char* extension;
  // Both ends are queried, so a range with a single attribute names it twice.
  cl_device_info first;
  cl_device_info last;
  Type type;
};

constexpr char kAmdAttributes[] = "cl_amd_device_attribute_query";
constexpr char kNvidiaAttributes[] = "cl_nv_device_attribute_query";
constexpr cl_device_info kPciSlotIdNv = 0x4009;

// All attributes of a range are read with the same type, so a neighbour of another type needs an
// entry of its own.
constexpr AttributeRange kAttributeRanges[] = {
    {kAmdAttributes, CL_DEVICE_PROFILING_TIMER_OFFSET_AMD, CL_DEVICE_PROFILING_TIMER_OFFSET_AMD,
     Type::U64},
    {kAmdAttributes, CL_DEVICE_TOPOLOGY_AMD, CL_DEVICE_BOARD_NAME_AMD, Type::Array},
    {kAmdAttributes, CL_DEVICE_GLOBAL_FREE_MEMORY_AMD, CL_DEVICE_GLOBAL_FREE_MEMORY_AMD, Type::U64},
    {kAmdAttributes, CL_DEVICE_SIMD_PER_COMPUTE_UNIT_AMD, CL_DEVICE_AVAILABLE_ASYNC_QUEUES_AMD,
     Type::U32},
    {kNvidiaAttributes, CL_DEVICE_COMPUTE_CAPABILITY_MAJOR_NV, kPciSlotIdNv, Type::U32},
};

template <class T>
T getInfo(cl_device_id device, cl_device_info property, Errors errors) {
  // Starts at zero, so that an answer shorter than T leaves no stray bytes in the value.
  T value = 0;
  const cl_int status = clGetDeviceInfo(device, property, sizeof(value), &value, nullptr);
  if (errors == Errors::Fail) {
    checkClCall(status, "In ::getInfo(", property, ") - clGetDeviceInfo()");
  }
  // A refused attribute reads as 0, whatever the driver may have left in the value.
  return status == CL_SUCCESS ? value : 0;
}

// An 8-byte property asked for as 32 bits would fail, since OpenCL refuses room that is too small.
// Arrays are sorted out by the constructor and do not come here.
uint64_t getNumber(cl_device_id device, cl_device_info property, Type type, Errors errors) {
  return type == Type::U32 ? getInfo<uint32_t>(device, property, errors)
                           : getInfo<uint64_t>(device, property, errors);
}

// Works for devices and platforms alike, as both query functions have the same shape. Returns null
// only if the query fails and errors are ignored; a failed allocation throws in either case.
template <class Query, class Object>
std::unique_ptr<char[]> allocInfoArray(Query query, const char* queryName, Object object,
                                       cl_uint property, Errors errors) {
  size_t size = 0;
  cl_int status = query(object, property, 0, nullptr, &size);
  if (status == CL_SUCCESS) {
    // The extra byte stays zero, so the array ends in a terminator even if the answer brings none.
    // An answer of 4 bytes gets 5, and an empty one becomes an empty string.
    auto array = allocateAnswer<char>(size + 1, "::allocInfoArray()");
    status = query(object, property, size, array.get(), nullptr);
    if (status == CL_SUCCESS) return array;
  }
  // Reached by a failure of either query, with status holding the one that failed.
  if (errors == Errors::Fail) checkClCall(status, "In ::allocInfoArray() - ", queryName);
  return nullptr;
}

std::unique_ptr<char[]> allocInfoArray(cl_device_id device, cl_device_info property,
                                       Errors errors) {
  return allocInfoArray(clGetDeviceInfo, "clGetDeviceInfo()", device, property, errors);
}

std::unique_ptr<char[]> allocInfoArray(cl_platform_id platform, cl_platform_info property) {
  return allocInfoArray(clGetPlatformInfo, "clGetPlatformInfo()", platform, property, Errors::Fail);
}

}  // namespace

DeviceInfo::DeviceInfo(cl_device_id device) {
  // Stores an entry even for a refused attribute, as 0 or a null array. The lookups below have to
  // cope with both.
  auto read = [&](cl_device_info property, Type type, Errors errors) {
    if (type == Type::Array) {
      arrays_[property] = allocInfoArray(device, property, errors);
    } else {
      numbers_[property] = getNumber(device, property, type, errors);
    }
  };
  for (const auto& [property, type, extension] : kProperties) {
    // A refusal here throws out of the constructor, so a DeviceInfo that exists has all the
    // standard properties that apply to its device.
    if (!extension || hasExtension(extension)) read(property, type, Errors::Fail);
  }
  for (const auto& [extension, first, last, type] : kAttributeRanges) {
    // One vendor's attribute numbers mean nothing to another's driver, so the whole range depends
    // on the extension.
    if (!hasExtension(extension)) continue;
    for (cl_device_info property = first; property <= last; ++property) {
      read(property, type, Errors::Ignore);
    }
  }
}

// Returns 0 for a property that was not asked for, was refused, or really is 0; the caller cannot
// tell these apart.
uint64_t DeviceInfo::number(cl_device_info property) const {
  const auto found = numbers_.find(property);
  return found == numbers_.end() ? 0 : found->second;
}

// The view points into the stored array, so it is valid only as long as this object. It ends at
// the first zero byte, which makes it unfit for arrays that hold binary values, such as
// CL_DEVICE_MAX_WORK_ITEM_SIZES.
std::string_view DeviceInfo::text(cl_device_info property) const {
  const auto found = arrays_.find(property);
  return found == arrays_.end() || !found->second ? "" : found->second.get();
}

bool DeviceInfo::hasAmdAttributes() const { return hasExtension(kAmdAttributes); }

void DeviceInfo::writeDisplayName(std::span<char> name) const {
  // Needs a span of at least one byte. The last one is kept for the terminator and withheld from
  // the stream, so a span of 64 bytes offers room for 63 characters.
  name.back() = '\0';
  BufferStream stream(name.data(), name.size() - 1);
  const std::string_view board = text(CL_DEVICE_BOARD_NAME_AMD);
  // The board name is known only where the AMD attributes were read. Elsewhere the text is empty,
  // and the separator is left out with it.
  if (!board.empty()) stream.write(board, " - ");
  stream.write(text(CL_DEVICE_NAME));
}

// Relies on the extension list being stored already, and answers false until then, since text() is
// empty for an unknown property.
bool DeviceInfo::hasExtension(std::string_view name) const {
  return text(CL_DEVICE_EXTENSIONS).find(name) != std::string_view::npos;
}

// Any refused query throws, so none of the texts is null once construction has succeeded.
PlatformInfo::PlatformInfo(cl_platform_id platform)
    : profile(allocInfoArray(platform, CL_PLATFORM_PROFILE)),
      version(allocInfoArray(platform, CL_PLATFORM_VERSION)),
      name(allocInfoArray(platform, CL_PLATFORM_NAME)),
      vendor(allocInfoArray(platform, CL_PLATFORM_VENDOR)),
      extensions(allocInfoArray(platform, CL_PLATFORM_EXTENSIONS)) {}

}  // namespace velzo::j2k::enc::device::OpenCL
